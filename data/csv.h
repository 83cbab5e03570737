// Comma-separated values as the import and export of tables write and read them.
//
// Writing: fields joined by ',', each record ended by CR LF. A field holding a comma, a
// double quote, a CR or a LF (or starting with a byte-order mark) is written between double
// quotes, its quotes doubled; any other field is written as it is. Bytes are copied unchanged (the
// caller gives UTF-8).
//
// Reading: a UTF-8 byte-order mark at the start is skipped; records end at LF or CR LF
// outside quotes; a quoted field keeps every byte between its quotes (line ends included)
// with doubled quotes made one; an empty line (nothing between two line ends) is no record.
// A record that breaks the quoting (a quote inside an unquoted field, anything but a comma
// or a line end after a closing quote, a quote never closed) is returned with `fault` set and
// its fields as far as they were read; reading goes on at the next line end. Each record
// carries the line of the file where it starts (the first line is 1).
// Pure functions: safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ech31 {

// Appends `field` to `out`, quoted when it needs it.
void appendCsvField(std::string& out, std::string_view field);
// Appends a whole record (fields and the CR LF that ends it).
void appendCsvRecord(std::string& out, const std::vector<std::string>& fields);

struct CsvRecord {
  long line = 0;  // line of the file where the record starts
  std::vector<std::string> fields;
  std::string fault;  // empty when the record is well formed; else the reason, in Spanish
};

std::vector<CsvRecord> parseCsv(std::string_view text);

}  // namespace ech31
