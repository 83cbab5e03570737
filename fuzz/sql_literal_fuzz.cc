// Any key turned into a literal reads back as exactly that key: quoted, every inner quote
// doubled, no quote left alone that could end the literal early.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/accounting/accounting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view key(reinterpret_cast<const char*>(data), size);
  std::string lit = ech31::sqlLiteral(key);
  if (lit.size() < 2 || lit.front() != '\'' || lit.back() != '\'') abort();
  std::string back;
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    if (lit[i] == '\'') {
      if (i + 2 >= lit.size() || lit[i + 1] != '\'') abort();  // a lone quote ends the literal
      ++i;
    }
    back += lit[i];
  }
  if (back != key) abort();
  return 0;
}
