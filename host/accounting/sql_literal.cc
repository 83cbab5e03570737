#include <string>

#include "host/accounting/accounting.h"

namespace ech31 {

// Only the quote is special inside a standard SQL string literal: SQLite and PostgreSQL with
// standard_conforming_strings (the default since 9.1) take backslashes, percent signs and
// every other byte literally.
std::string sqlLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

}  // namespace ech31
