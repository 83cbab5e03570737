// ech31 export: tables as CSV files (docs/import-export.md).
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/database.h"
#include "cli/table_list.h"
#include "data/csv.h"
#include "data/field_text.h"
#include "data/os_error.h"

namespace ech31::cli {
namespace {

// The rows of `f` in the order of its primary key, texts by their bytes on both backends.
std::string orderedSelect(FileId f, bool postgres) {
  // For a key of A and B where only B is text, PostgreSQL gets ORDER BY A, B COLLATE "C". Without
  // that collation the order of the rows would follow the locale of the database.
  const RecordLayout& l = fileLayout(f);
  std::string sql = std::string("SELECT * FROM ") + l.label + " ORDER BY ";
  bool first = true;
  for (int i : l.keys[0].fields) {
    const FieldDesc& fd = l.fields[static_cast<size_t>(i)];
    sql += (first ? "" : ", ") + std::string(fd.name);
    if (postgres && fd.kind == FieldKind::Text) sql += " COLLATE \"C\"";
    first = false;
  }
  return sql;
}

// Writes the CSV of table `f` to `out`; the number of rows in `rows`. Empty, or the reason.
std::string writeTable(FileLayer& files, FileId f, std::FILE* out, long& rows) {
  // Reset on each call, so a caller that exports several tables has to add the counts up itself.
  rows = 0;
  Status st = files.use(f);
  if (!st.ok())
    return "no se puede usar la tabla " + std::string(fileLabel(f)) + ": " + statusText(st);
  st = files.setSql(f, orderedSelect(f, files.backend() == "postgresql"));
  if (!st.ok())
    return "no se pudo leer la tabla " + std::string(fileLabel(f)) + ": " + statusText(st);
  AnyRecord rec(f);
  const RecordLayout& l = rec.layout();
  std::string text;
  std::vector<std::string> fields;
  for (const FieldDesc& fd : l.fields) fields.emplace_back(fd.name);
  appendCsvRecord(text, fields);
  for (;;) {
    st = files.next(f, rec.ref());
    // The normal end of the table, told apart from a failure before ok() is asked.
    if (st.code == kNoRow) break;
    if (!st.ok()) {
      // rows counts the rows already converted, so a failure after three of them is reported as
      // row 4.
      return "no se pudo leer la fila " + std::to_string(rows + 1) + " de la tabla " +
             fileLabel(f) + ": " + statusText(st);
    }
    fields.clear();
    for (const FieldDesc& fd : l.fields) fields.push_back(fieldText(fd, rec.data()));
    appendCsvRecord(text, fields);
    ++rows;
    // Text goes out once it reaches 65,536 bytes, which keeps memory to about that much plus one
    // row however large the table is.
    if (text.size() >= 1 << 16) {
      if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
        return std::string("no se pudo escribir: ") + osErrorText(errno);
      }
      text.clear();
    }
  }
  // Whatever is left since the last full block. For an empty table this is the header alone, so
  // its file still names the columns.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
    return std::string("no se pudo escribir: ") + osErrorText(errno);
  }
  return {};
}

// Writes table `f` to the file `path` whole, or leaves it as it was: written beside it and
// renamed once complete.
std::string writeTableFile(FileLayer& files, FileId f, const std::string& path, long& rows) {
  // Kept in the same folder as path, because rename replaces a file in one step only within one
  // file system.
  const std::string temp = path + ".tmp";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return "no se puede crear " + temp + ": " + osErrorText(errno);
  std::string error = writeTable(files, f, out, rows);
  // stdio may accept data that the disk later refuses, so flush and close are checked as well.
  // Both calls stand to the left of the && and therefore run even after an earlier error, which
  // closes the file in every case; the first error is the one kept.
  if (std::fflush(out) != 0 && error.empty())
    error = std::string("no se pudo escribir: ") + osErrorText(errno);
  if (std::fclose(out) != 0 && error.empty())
    error = std::string("no se pudo escribir: ") + osErrorText(errno);
  // Reached only with the file complete and closed, so path never holds part of a table.
  if (error.empty() && std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "no se pudo dejar " + path + ": " + osErrorText(errno);
  }
  if (!error.empty()) {
    std::remove(temp.c_str());
    return path + ": " + error;
  }
  return {};
}

// Only 1 takes the singular: "1 fila exportada", but "0 filas exportadas".
std::string rowsText(long n) {
  return std::to_string(n) + (n == 1 ? " fila exportada" : " filas exportadas");
}

}  // namespace

int runExport(const CommandLine& cl) {
  const bool one = cl.has("--table"), folder = cl.has("--dir");
  // Equal values mean that both options were given or neither was; each is refused with the same
  // message.
  if (one == folder) return fail("use --table T [ARCHIVO] o --dir CARPETA (uno de los dos)");
  if (folder && !cl.arguments.empty()) return fail("con --dir no van archivos: " + cl.arguments[0]);
  if (one && cl.arguments.size() > 1) return fail("--table exporta a un solo archivo");
  // Just a starting value: it is used only with --table, after transferTable has accepted the
  // name.
  FileId table = FileId::CIG;
  if (one && !transferTable(cl.value("--table"), table)) {
    return fail("tabla desconocida: " + cl.value("--table") + " (tablas: " + transferTableNames() +
                ")");
  }
  const std::string dir = cl.value("--dir");
  if (folder) {
    std::error_code ec;
    // create_directory makes a single level, so the parent of the folder must already exist.
    if (!std::filesystem::is_directory(dir, ec) && !std::filesystem::create_directory(dir, ec)) {
      return fail("no se puede crear la carpeta " + dir + ": " + osErrorText(ec.value()));
    }
  }
  std::string error;
  auto files = openDatabase(cl.value("--db"), true, error);
  if (!files) return fail(error);
  long rows = 0;
  // Without a file name the CSV goes to standard output. The count goes to stderr, so that a pipe
  // receives nothing but CSV.
  if (one && cl.arguments.empty()) {
    if (std::string e = writeTable(*files, table, stdout, rows); !e.empty()) return fail(e);
    // Text still in the buffer of stdout would otherwise be written at exit, where a failure would
    // go unnoticed.
    if (std::fflush(stdout) != 0)
      return fail(std::string("no se pudo escribir: ") + osErrorText(errno));
    std::fprintf(stderr, "%s de %s\n", rowsText(rows).c_str(), fileLabel(table));
    return 0;
  }
  if (one) {
    const std::string& path = cl.arguments[0];
    if (std::string e = writeTableFile(*files, table, path, rows); !e.empty()) return fail(e);
    std::fprintf(stderr, "%s de %s a %s\n", rowsText(rows).c_str(), fileLabel(table), path.c_str());
    return 0;
  }
  long total = 0;
  // Each table is put in place on its own and the first failure stops the run: if the third one
  // fails, the first two files are already new and the rest are untouched.
  for (FileId f : transferTables()) {
    const std::string path =
        (std::filesystem::path(dir) / (std::string(fileLabel(f)) + ".csv")).string();
    if (std::string e = writeTableFile(*files, f, path, rows); !e.empty()) return fail(e);
    total += rows;
  }
  std::fprintf(stderr, "%s de %zu tablas a %s\n", rowsText(total).c_str(), transferTables().size(),
               dir.c_str());
  return 0;
}

}  // namespace ech31::cli
