// ech31 import: tables from CSV files, checked whole before anything is written
// (docs/import-export.md).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cli/commands.h"
#include "cli/database.h"
#include "cli/table_list.h"
#include "data/csv.h"
#include "data/field_text.h"
#include "data/os_error.h"
#include "data/text.h"

namespace ech31::cli {
namespace {

// A line of a file that is not imported: where and why.
struct Refusal {
  std::string file;
  // 0 when the fault is of the file as a whole, as with a stray file name; the report then leaves
  // the line out.
  long line = 0;
  std::string column;  // empty when the fault is of the whole line
  std::string reason;
};

// A row that passed the checks of its file. The line is kept so that a refusal found later,
// against the database, can still point to it.
struct Row {
  long line = 0;
  AnyRecord record;
};

// One file being imported. rows receives only sound lines, and replaced is counted while writing,
// when it is known which rows were already stored.
struct TableFile {
  FileId table;
  std::string path;
  std::vector<Row> rows;
  long replaced = 0;
};

// Gathers one import: read is called once for each file and write once after them all. Faults of
// content from both steps pile up in refusals instead of stopping the work, so that one run shows
// as many as it can; the error strings are for what prevents the run itself.
class Import {
 public:
  explicit Import(bool replace) : replace_(replace) {}

  // Reads and checks the file of table `f`; false when it cannot be read (the reason in
  // `error`); a content fault is a refusal.
  bool read(FileId f, const std::string& path, std::string& error);
  // Checks the rows against the database and writes them in one transaction, kept only when
  // nothing was refused. Empty, or the reason it could not run.
  std::string write(FileLayer& files);

  // Open to the caller, which adds its own for stray files. One entry, from whatever step, is
  // enough to make write roll back.
  std::vector<Refusal> refusals;
  std::vector<TableFile> tables;

 private:
  void refuse(const TableFile& t, long line, std::string column, std::string reason) {
    refusals.push_back({t.path, line, std::move(column), std::move(reason)});
  }
  // The field of each column of `header`, or -1 (refused).
  std::vector<int> readHeader(const TableFile& t, const CsvRecord& header);
  // One line of data: a row of `t` when it is sound; `seen` holds each key's values already
  // met in the file and the line that holds them.
  void readRow(TableFile& t, const CsvRecord& rec, size_t columns, const std::vector<int>& fieldOf,
               std::vector<std::map<std::string, long>>& seen);
  bool replace_;
};

// The whole text of the file at `path`; false when it cannot be read (the reason in `error`).
bool readText(const std::string& path, std::string& text, std::string& error) {
  std::error_code ec;
  // Linux lets a directory be opened for reading and fails only at the read itself, so it is
  // caught here with a clearer message.
  if (std::filesystem::is_directory(path, ec)) {
    error = path + " es una carpeta, no un archivo CSV";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "no se puede leer " + path + ": " + osErrorText(errno);
    return false;
  }
  std::ostringstream ss;
  // An empty file inserts nothing and marks only ss as failed, so it comes out as empty text and
  // not as a read error; read then refuses it for its missing header.
  ss << in.rdbuf();
  if (in.bad()) {
    error = "no se pudo leer " + path + ": " + osErrorText(errno);
    return false;
  }
  text = ss.str();
  return true;
}

// The result has one entry for each column of the header, in file order, and readRow relies on
// that. With table fields A and B, a header B,X,B gives 1,-1,-1, with refusals for X and for the
// second B, and one more for A if it is part of the primary key.
std::vector<int> Import::readHeader(const TableFile& t, const CsvRecord& header) {
  const RecordLayout& l = fileLayout(t.table);
  if (!header.fault.empty())
    refuse(t, header.line, "", "el encabezado está mal formado: " + header.fault);
  std::vector<int> fieldOf;
  std::vector<bool> given(l.fields.size(), false);
  for (const std::string& name : header.fields) {
    int i = l.fieldIndex(toUpperAscii(name));
    if (i < 0) {
      std::string known;
      for (const FieldDesc& fd : l.fields)
        known += (known.empty() ? "" : ", ") + std::string(fd.name);
      refuse(t, header.line, name,
             std::string("no es una columna de ") + l.label + " (columnas: " + known + ")");
    } else if (given[static_cast<size_t>(i)]) {
      refuse(t, header.line, name, "la columna está dos veces en el encabezado");
      // The first column of that name stays the one that is loaded.
      i = -1;
    } else {
      given[static_cast<size_t>(i)] = true;
    }
    fieldOf.push_back(i);
  }
  // Only the columns of the primary key are required. Another field whose column is left out stays
  // as a new AnyRecord has it.
  for (int k : l.keys[0].fields) {
    if (!given[static_cast<size_t>(k)]) {
      refuse(t, header.line, l.fields[static_cast<size_t>(k)].name,
             std::string("falta la columna, que es de la llave de ") + l.label);
    }
  }
  return fieldOf;
}

void Import::readRow(TableFile& t, const CsvRecord& rec, size_t columns,
                     const std::vector<int>& fieldOf,
                     std::vector<std::map<std::string, long>>& seen) {
  const FileId f = t.table;
  const RecordLayout& l = fileLayout(f);
  if (!rec.fault.empty()) {
    refuse(t, rec.line, "", "comillas mal puestas: " + rec.fault);
    return;
  }
  // Values are matched to fields by position, so a line of another length cannot be trusted column
  // by column, and a longer one would index fieldOf past its end.
  if (rec.fields.size() != columns) {
    refuse(t, rec.line, "",
           "la línea tiene " + std::to_string(rec.fields.size()) + " campos y el encabezado " +
               std::to_string(columns));
    return;
  }
  Row row{rec.line, AnyRecord(f)};
  bool sound = true;
  // Marked by field, not by column, because the key check below asks by field.
  std::vector<bool> faulty(l.fields.size(), false);
  for (size_t c = 0; c < rec.fields.size(); ++c) {
    const int i = fieldOf[c];
    // A column already refused in the header is skipped, so that it is reported once and not again
    // on each line.
    if (i < 0) continue;
    const FieldDesc& fd = l.fields[static_cast<size_t>(i)];
    std::string fault =
        setFieldFromText(fd, rec.fields[c], row.record.data(), allowsLineBreaks(f, i));
    // Applies to one column of one table, and only when the value was otherwise accepted: IVA
    // passes, while Iva is refused.
    if (fault.empty() && f == FileId::VSV && std::string_view(fd.name) == "CLAVE" &&
        toUpperText(rec.fields[c]) != rec.fields[c]) {
      fault =
          "la clave de una variable del sistema se escribe en mayúsculas (se lee sin "
          "distinguir mayúsculas: \"" +
          rec.fields[c] + "\" sería otra fila de \"" + toUpperText(rec.fields[c]) + "\")";
    }
    if (!fault.empty()) {
      refuse(t, rec.line, fd.name, fault);
      faulty[static_cast<size_t>(i)] = true;
      sound = false;
    }
  }
  for (size_t k = 0; k < l.keys.size(); ++k) {
    // A key is compared once its own fields are sound, whatever the line's other faults.
    bool keySound = true;
    for (int i : l.keys[k].fields) keySound = keySound && !faulty[static_cast<size_t>(i)];
    if (!keySound) continue;
    const std::string key = keyValue(l.keys[k], row.record);
    auto [it, added] = seen[k].emplace(key, rec.line);
    if (!added) {
      refuse(t, rec.line, l.fields[static_cast<size_t>(l.keys[k].fields[0])].name,
             "la llave " + std::string(l.keys[k].name) + " (" + keyShown(l.keys[k], row.record) +
                 ") ya está en la línea " + std::to_string(it->second) + " del archivo");
      sound = false;
    }
  }
  // A line with any fault is left out whole; its refusals already keep the import from being
  // saved.
  if (sound) t.rows.push_back(std::move(row));
}

// True means that the file could be read, not that it is sound: a file with faults also gives true
// and leaves its refusals behind.
bool Import::read(FileId f, const std::string& path, std::string& error) {
  std::string text;
  if (!readText(path, text, error)) return false;
  tables.push_back({f, path, {}, 0});
  // Valid until the next push_back on tables, which happens only in the next call; readRow adds to
  // the rows of t alone.
  TableFile& t = tables.back();
  std::vector<CsvRecord> records = parseCsv(text);
  if (records.empty()) {
    refuse(t, 1, "", "el archivo está vacío: falta el encabezado con los nombres de las columnas");
    return true;
  }
  const CsvRecord& header = records[0];
  const std::vector<int> fieldOf = readHeader(t, header);
  // One map for each key of the table, in the order of its keys. They start empty for each file.
  std::vector<std::map<std::string, long>> seen(fileLayout(f).keys.size());
  for (size_t r = 1; r < records.size(); ++r) {
    readRow(t, records[r], header.fields.size(), fieldOf, seen);
  }
  return true;
}

// The primary key of `rec` copied into a cleared record of its file.
AnyRecord keyOnly(const AnyRecord& rec, const KeyDesc& key) {
  // fetch fills the record it is given with the stored row, so it gets this copy and the row to
  // import stays intact. The key may be any key of the file; write passes the other unique ones
  // too.
  AnyRecord out(rec.file());
  for (int i : key.fields) {
    const FieldDesc& fd = rec.layout().fields[static_cast<size_t>(i)];
    fd.set(out.data(), fd.get(rec.data()));
  }
  return out;
}

// Checks and writes go together, row by row, inside one transaction. A failure of the database
// ends it at once with a rollback and a message, while a refused row only stops further writing
// and the checks go on to the last row.
std::string Import::write(FileLayer& files) {
  std::vector<FileId> written;
  for (const TableFile& t : tables) written.push_back(t.table);
  for (FileId f : written) {
    Status st = files.use(f);
    if (!st.ok())
      return std::string("no se puede usar la tabla ") + fileLabel(f) + ": " + statusText(st);
  }
  Status st = files.begin(written, std::chrono::milliseconds(30000));
  if (!st.ok()) return "no se pudo iniciar la transacción: " + statusText(st);
  for (TableFile& t : tables) {
    const RecordLayout& l = fileLayout(t.table);
    for (Row& row : t.rows) {
      // The primary key: a row already stored is refused, or replaced with --replace.
      AnyRecord found = keyOnly(row.record, l.keys[0]);
      st = files.fetch(t.table, l.keys[0], found.ref());
      // Finding nothing is a normal answer here; any other failure means that the database could
      // not be asked.
      if (!st.ok() && st.code != kNotFound) {
        files.rollback();
        return std::string("no se pudo leer ") + l.label + ": " + statusText(st);
      }
      // Taken now because st is used again for the other keys below.
      const bool exists = st.ok();
      bool sound = true;
      if (exists && !replace_) {
        refuse(t, row.line, l.fields[static_cast<size_t>(l.keys[0].fields[0])].name,
               "la base ya tiene la fila de llave " + keyShown(l.keys[0], row.record) +
                   " (--replace la reemplaza)");
        sound = false;
      }
      // The other unique keys: a stored row of another primary key that holds one is refused.
      for (size_t k = 1; k < l.keys.size(); ++k) {
        AnyRecord other = keyOnly(row.record, l.keys[k]);
        st = files.fetch(t.table, l.keys[k], other.ref());
        if (!st.ok() && st.code != kNotFound) {
          files.rollback();
          return std::string("no se pudo leer ") + l.label + ": " + statusText(st);
        }
        // The holder may be the very row being replaced, which is no conflict. If the row of key 5
        // is imported again with its own unique code, it passes; if the stored row of key 8 has
        // that code, it is refused.
        if (st.ok() && keyValue(l.keys[0], other) != keyValue(l.keys[0], row.record)) {
          refuse(t, row.line, l.fields[static_cast<size_t>(l.keys[k].fields[0])].name,
                 "la llave " + std::string(l.keys[k].name) + " (" +
                     keyShown(l.keys[k], row.record) +
                     ") ya la tiene la fila de la base de llave " + keyShown(l.keys[0], other));
          sound = false;
        }
      }
      // Refusals from reading the files count as well, so one bad line in a file means that no row
      // is written, yet the sound ones are still checked against the database.
      if (!sound || !refusals.empty()) continue;  // nothing more is written
      // A row that exists gets this far only with --replace.
      st =
          exists ? files.update(t.table, row.record.cref()) : files.add(t.table, row.record.cref());
      if (st.code == kDuplicateKey) {
        refuse(t, row.line, "", "la base la rechaza por una llave repetida: " + statusText(st));
        continue;
      }
      if (!st.ok()) {
        files.rollback();
        return std::string("no se pudo grabar en ") + l.label + ": " + statusText(st);
      }
      if (exists) ++t.replaced;
    }
  }
  // Undoes the rows written before the first refusal. The empty result says that the import ran;
  // the caller has to look at refusals to know that nothing was kept.
  if (!refusals.empty()) {
    st = files.rollback();
    if (!st.ok()) return "no se pudo deshacer la transacción: " + statusText(st);
    return {};
  }
  st = files.commit();
  if (!st.ok()) return "no se pudo confirmar la transacción: " + statusText(st);
  return {};
}

// The first number includes the replaced rows: 12 rows of which 3 were already stored read "12
// filas importadas en T (3 reemplazadas)".
std::string summary(const TableFile& t) {
  const long n = static_cast<long>(t.rows.size());
  std::string s = std::to_string(n) + (n == 1 ? " fila importada en " : " filas importadas en ") +
                  fileLabel(t.table);
  if (t.replaced > 0) {
    s += " (" + std::to_string(t.replaced) + (t.replaced == 1 ? " reemplazada)" : " reemplazadas)");
  }
  return s;
}

}  // namespace

// Reads every file first, then opens the database, so a file that cannot be read ends the run
// before the database is touched. Content that was refused returns 3 after the report.
int runImport(const CommandLine& cl) {
  const bool one = cl.has("--table"), folder = cl.has("--dir");
  if (one == folder) return fail("use --table T ARCHIVO o --dir CARPETA (uno de los dos)");
  if (folder && !cl.arguments.empty()) return fail("con --dir no van archivos: " + cl.arguments[0]);
  if (one && cl.arguments.size() != 1) return fail("--table T lleva un archivo CSV, y uno solo");
  Import import(cl.has("--replace"));
  std::string error;
  if (one) {
    FileId table = FileId::CIG;
    if (!transferTable(cl.value("--table"), table)) {
      return fail("tabla desconocida: " + cl.value("--table") +
                  " (tablas: " + transferTableNames() + ")");
    }
    if (!import.read(table, cl.arguments[0], error)) return fail(error);
  } else {
    namespace fs = std::filesystem;
    const fs::path dir = cl.value("--dir");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return fail("la carpeta " + dir.string() + " no existe");
    // A CSV file of the folder that names no table would be left out unseen: refused.
    std::vector<std::string> strays;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const fs::path p = entry.path();
      FileId f;
      // The stem must also match the label exactly, because the loop further down builds the names
      // it opens from the labels; another spelling that transferTable accepts would not be opened
      // there.
      if (p.extension() == ".csv" &&
          !(transferTable(p.stem().string(), f) && p.stem().string() == fileLabel(f))) {
        strays.push_back(p.string());
      }
    }
    if (ec)
      return fail("no se puede leer la carpeta " + dir.string() + ": " + osErrorText(ec.value()));
    // A directory is listed in no fixed order; sorting makes the report the same from run to run.
    std::sort(strays.begin(), strays.end());
    for (const std::string& s : strays) {
      import.refusals.push_back({s, 0, "",
                                 "no es el nombre de una tabla (se esperan T.csv, con T una de: " +
                                     transferTableNames() + ")"});
    }
    // A folder need not hold every table: those without a file are passed over.
    for (FileId f : transferTables()) {
      const fs::path p = dir / (std::string(fileLabel(f)) + ".csv");
      if (!fs::exists(p, ec)) continue;
      if (!import.read(f, p.string(), error)) return fail(error);
    }
    // With stray files alone the run goes on, so that they are reported as refusals.
    if (import.tables.empty() && strays.empty()) {
      return fail("la carpeta " + dir.string() + " no tiene ningún archivo T.csv de una tabla");
    }
  }
  auto files = openDatabase(cl.value("--db"), true, error);
  if (!files) return fail(error);
  // Called even when there are refusals already, so that conflicts with stored rows appear in the
  // same report.
  if (std::string e = import.write(*files); !e.empty()) return fail(e);
  if (!import.refusals.empty()) {
    // By file, in the order they were read, and by line within each.
    std::map<std::string, size_t> rank;
    // emplace leaves a file that is already there alone, so each one keeps the rank of its first
    // refusal: a, b, a gives a 0 and b 1.
    for (const Refusal& r : import.refusals) rank.emplace(r.file, rank.size());
    // write adds its refusals after those of all the files, so the list is mixed. A stable sort
    // keeps faults of the same line in the order they were found.
    std::stable_sort(import.refusals.begin(), import.refusals.end(),
                     [&](const Refusal& a, const Refusal& b) {
                       const size_t ra = rank[a.file], rb = rank[b.file];
                       return ra != rb ? ra < rb : a.line < b.line;
                     });
    for (const Refusal& r : import.refusals) {
      std::string where = r.file;
      if (r.line > 0) where += ", línea " + std::to_string(r.line);
      if (!r.column.empty()) where += ", columna " + r.column;
      std::fprintf(stderr, "ech31: %s: %s\n", where.c_str(), r.reason.c_str());
    }
    const size_t n = import.refusals.size();
    std::fprintf(stderr, "ech31: no se importó nada: %zu %s\n", n, n == 1 ? "rechazo" : "rechazos");
    return 3;
  }
  // Reached only after the commit, so these counts are of rows that were really stored.
  for (const TableFile& t : import.tables) std::fprintf(stderr, "%s\n", summary(t).c_str());
  return 0;
}

}  // namespace ech31::cli
