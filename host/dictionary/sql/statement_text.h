// Turning a statement text into a prepared form whose string literals are parameters.
//
// Accepted: one SELECT statement, optionally followed by one ';' and blanks. Every
// single-quoted literal ('...', with '' standing for one quote) is taken out of the text and
// replaced by a placeholder ("?" in SQLite, "$n" in PostgreSQL); its value, unquoted, is
// bound in its place, so no literal can change what the statement selects. Outside literals
// and quoted names every run of blanks (spaces, tabs, line ends) becomes one space, and blanks
// before the text are dropped: statements that differ only in their spacing are one text.
// Refused (kBadStatement): empty text, anything but SELECT, a second statement, comments,
// placeholders or dollar quotes of the caller's own, an unterminated literal, SELECT ... INTO.
// Pure function: safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/dictionary/file_layer.h"
#include "host/dictionary/sql/schema.h"

namespace ech31 {

struct BoundStatement {
  std::string sql;                    // the text with placeholders
  std::vector<std::string> literals;  // values of the placeholders, in order
};

Status bindLiterals(std::string_view statement, SqlDialect d, BoundStatement& out);

}  // namespace ech31
