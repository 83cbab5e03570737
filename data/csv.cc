#include "data/csv.h"

namespace ech31 {

void appendCsvField(std::string& out, std::string_view field) {
  // A field that starts with a byte-order mark is quoted too: at the start of a file the
  // reader would take the mark for the file's own.
  if (field.find_first_of(",\"\r\n") == std::string_view::npos &&
      field.substr(0, 3) != "\xEF\xBB\xBF") {
    out.append(field);
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendCsvRecord(std::string& out, const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    appendCsvField(out, fields[i]);
  }
  out += "\r\n";
}

std::vector<CsvRecord> parseCsv(std::string_view text) {
  std::vector<CsvRecord> records;
  size_t i = 0;
  const size_t n = text.size();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  long line = 1;
  // At a line end (LF or CR LF) at `i`: its length, else 0.
  auto lineEnd = [&](size_t at) -> size_t {
    if (at < n && text[at] == '\n') return 1;
    if (at + 1 < n && text[at] == '\r' && text[at + 1] == '\n') return 2;
    return 0;
  };
  while (i < n) {
    if (size_t e = lineEnd(i)) {  // an empty line
      i += e;
      ++line;
      continue;
    }
    CsvRecord rec;
    rec.line = line;
    std::string field;
    bool done = false;
    while (!done) {
      if (i < n && text[i] == '"') {
        ++i;
        bool closed = false;
        while (i < n) {
          char c = text[i];
          if (c == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          if (c == '\n') ++line;
          field += c;
          ++i;
        }
        if (!closed) {
          rec.fault = "una comilla abierta no se cierra antes del final del archivo";
          rec.fields.push_back(std::move(field));
          break;
        }
        if (i < n && text[i] != ',' && !lineEnd(i)) {
          rec.fault =
              "después de la comilla que cierra un campo solo puede ir una coma o el "
              "fin de la línea";
        }
      } else {
        while (i < n && text[i] != ',' && !lineEnd(i)) {
          if (text[i] == '"' && rec.fault.empty()) {
            rec.fault =
                "hay una comilla dentro de un campo sin comillas (un campo con comillas "
                "debe empezar por una y doblar las de dentro)";
          }
          field += text[i++];
        }
      }
      if (!rec.fault.empty()) {
        // Skip to the end of the line (outside any quotes) and go on with the next record.
        while (i < n && !lineEnd(i)) ++i;
      }
      rec.fields.push_back(std::move(field));
      field.clear();
      if (i < n && text[i] == ',' && rec.fault.empty()) {
        ++i;
        continue;
      }
      if (size_t e = lineEnd(i)) {
        i += e;
        ++line;
      }
      done = true;
    }
    records.push_back(std::move(rec));
  }
  return records;
}

}  // namespace ech31
