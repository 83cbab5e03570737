// What PostgreSQL allows at best, to set the run's figures against:
//
//   postgres_floor fsync DIR SECONDS       write + fdatasync of 8 KiB in DIR: the disk's syncs/s
//   postgres_floor commits URL SECONDS     autocommit INSERTs of one short row: the server's
//                                          commits/s with synchronous_commit on
//   postgres_floor pipeline URL KEYS_FILE  the rows one receipt's transaction writes (the
//                                          movements, their details, the balances, the counter,
//                                          the invoices, the receipt twice and its run record),
//                                          each receipt BEGIN ... COMMIT in one pipeline: one
//                                          round trip per receipt, on a demo database
//
// Prints "NAME SECONDS RATE"; exits 1 on any failure.
#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/records.h"

namespace {

using Clock = std::chrono::steady_clock;

// steady_clock does not move with changes to the system's wall clock, so the timed loops below end
// when they should.
double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// PQerrorMessage already ends in a newline, so the format adds none and the fallback text carries
// its own. The result is 1 in each case, which lets a caller write `return fail(...)`.
int fail(const char* what, PGconn* c) {
  std::fprintf(stderr, "postgres_floor: %s: %s", what, c ? PQerrorMessage(c) : "sin conexión\n");
  return 1;
}

// Writes one 8 KiB block over and over at offset 0. After the first pass the file no longer grows,
// so what is measured is the flush of the data and not the cost of extending a file.
int fsyncProbe(const std::string& dir, double seconds) {
  const std::string path = dir + "/postgres_floor.sync";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    std::perror(path.c_str());
    return 1;
  }
  char block[8192];
  std::memset(block, 'x', sizeof block);
  long n = 0;
  const auto start = Clock::now();
  while (since(start) < seconds) {
    // A short write counts as a failure too. fdatasync runs only after a whole block went in, so n
    // counts blocks that were both written and flushed.
    if (::pwrite(fd, block, sizeof block, 0) != static_cast<ssize_t>(sizeof block) ||
        ::fdatasync(fd) != 0) {
      std::perror(path.c_str());
      ::close(fd);
      return 1;
    }
    ++n;
  }
  const double secs = since(start);
  ::close(fd);
  ::unlink(path.c_str());
  std::printf("fsync_probe %.4f %.1f\n", secs, n / secs);
  return 0;
}

// Accepts a command without rows as well as one that returns rows. The message belongs to the
// result, so it is printed before PQclear frees it.
bool exec(PGconn* c, const char* sql) {
  PGresult* r = PQexec(c, sql);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "postgres_floor: %s: %s", sql, PQresultErrorMessage(r));
  PQclear(r);
  return ok;
}

// No BEGIN is sent, so each INSERT is its own transaction and n counts commits. synchronous_commit
// is set for this session, whatever the server's default is.
int commitProbe(PGconn* c, double seconds) {
  // A table left by a run that stopped halfway is reused and emptied, so the INSERTs start from an
  // empty table.
  if (!exec(c, "SET synchronous_commit = on") ||
      !exec(c, "CREATE TABLE IF NOT EXISTS ech31_probe (id bigserial PRIMARY KEY, v integer)") ||
      !exec(c, "TRUNCATE ech31_probe")) {
    return 1;
  }
  long n = 0;
  const auto start = Clock::now();
  while (since(start) < seconds) {
    if (!exec(c, "INSERT INTO ech31_probe (v) VALUES (1)")) return 1;
    ++n;
  }
  const double secs = since(start);
  exec(c, "DROP TABLE ech31_probe");
  std::printf("server_commits %.4f %.1f\n", secs, n / secs);
  return 0;
}

// A row of every column of `f`'s layout, texts filled to a short value, keys from `key`.
struct Row {
  std::string sql;
  // values[i] is the text for parameter $i+1 of sql, in the order of the layout's fields.
  std::vector<std::string> values;
};

Row insertRow(ech31::FileId f, const std::map<std::string, std::string>& set) {
  const ech31::RecordLayout& l = ech31::fileLayout(f);
  Row row;
  std::string cols, marks;
  for (size_t i = 0; i < l.fields.size(); ++i) {
    const ech31::FieldDesc& fd = l.fields[i];
    if (i) {
      cols += ", ";
      marks += ", ";
    }
    cols += fd.name;
    marks += "$" + std::to_string(i + 1);
    auto it = set.find(fd.name);
    std::string v;
    switch (fd.kind) {
      case ech31::FieldKind::Text:
        // Cuts the filler to the column: a width of 1 or more gives "T", a width of 0 gives an
        // empty text.
        v = std::string("T").substr(0, static_cast<size_t>(fd.width));
        break;
      case ech31::FieldKind::Integer:
        v = "1";
        break;
      case ech31::FieldKind::Real:
        v = "152340.25";
        break;
      case ech31::FieldKind::Date:
        v = "2025-02-21";
        break;
      case ech31::FieldKind::Time:
        v = "10:00:00";
        break;
    }
    // A value in `set` wins over the filler of its column. A name in `set` that the layout lacks
    // has no effect.
    row.values.push_back(it != set.end() ? it->second : v);
  }
  row.sql =
      std::string("INSERT INTO ") + ech31::fileLabel(f) + " (" + cols + ") VALUES (" + marks + ")";
  return row;
}

struct Receipt {
  std::string key;
  std::vector<std::string> invoices;
};

// Everything that can be done once (reading the keys and invoices, preparing the statements)
// happens before the clock starts. Building each receipt's values and sending them is inside the
// measure.
int pipelineFloor(PGconn* c, const std::string& keysFile) {
  std::ifstream in(keysFile);
  std::vector<Receipt> receipts;
  for (std::string k; std::getline(in, k);) {
    if (!k.empty()) receipts.push_back({k, {}});
  }
  if (receipts.empty()) {
    std::fprintf(stderr, "postgres_floor: no hay claves en %s\n", keysFile.c_str());
    return 1;
  }
  {
    // One query fetches the invoices of all receipts, so no per-receipt read enters the measure. A
    // key with no rows in CIGD gets an empty list from the map's operator[].
    std::map<std::string, std::vector<std::string>> invoices;
    PGresult* r = PQexec(c, "SELECT CNSCIG, CNSFCT FROM CIGD ORDER BY CNSCIG, CNSFCT");
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      // The result can be cleared first because fail reads its message from the connection, not
      // from the result.
      PQclear(r);
      return fail("CIGD", c);
    }
    for (int i = 0; i < PQntuples(r); ++i) {
      invoices[PQgetvalue(r, i, 0)].push_back(PQgetvalue(r, i, 1));
    }
    PQclear(r);
    for (Receipt& rc : receipts) rc.invoices = invoices[rc.key];
  }
  // Sent right after BEGIN in each receipt's transaction and held until its COMMIT. EXCLUSIVE mode
  // still lets plain SELECTs read these tables but makes other writers wait. FCT is not in the
  // list: only the rows its UPDATE touches are locked.
  const char* kLock =
      "LOCK TABLE CIG, CIGD, CIGH, MBC, MBCD, SBC, MCP, MCH, SAC, CBT, CBTN, GCSP, GCSS "
      "IN EXCLUSIVE MODE";
  struct Statement {
    const char* name;
    std::string sql;
  };
  // The upserts insert the row the first time and add to it afterwards. The old value is written
  // as CBTN.CONSECUTIVO or SAC.DEBITOS because in ON CONFLICT a bare column name is ambiguous
  // between the stored row and the proposed one. Setting a column to itself, as in "fct", still
  // makes PostgreSQL write a new row version.
  std::vector<Statement> statements = {
      {"cbtn",
       "INSERT INTO CBTN (COMPANIA, COMPROBANTE, CONSECUTIVO) VALUES ('01', 'FL', 1) "
       "ON CONFLICT (COMPANIA, COMPROBANTE) DO UPDATE SET CONSECUTIVO = CBTN.CONSECUTIVO + 1"},
      {"mcp", insertRow(ech31::FileId::MCP, {}).sql},
      {"mch", insertRow(ech31::FileId::MCH, {}).sql},
      {"fct", "UPDATE FCT SET ACUM_PAG = ACUM_PAG WHERE CNSFCT = $1"},
      {"sac",
       "INSERT INTO SAC (COMPANIA, ANO, MES, CUENTA, DEBITOS, CREDITOS) VALUES ('01', '2025', "
       "'02', $1, 1, 1) ON CONFLICT (COMPANIA, ANO, MES, CUENTA) DO UPDATE SET DEBITOS = "
       "SAC.DEBITOS + 1, CREDITOS = SAC.CREDITOS + 1"},
      {"cig", "UPDATE CIG SET GENERADO = $2, VALOR = VALOR WHERE CNSCIG = $1"},
      {"mbc", insertRow(ech31::FileId::MBC, {}).sql},
      {"mbcd", insertRow(ech31::FileId::MBCD, {}).sql},
      {"sbc",
       "INSERT INTO SBC (COMPANIA, BANCO, SUCURSAL, CTA_BCO, ANO, MES, DEBITOS, CREDITOS) "
       "VALUES ('01', 'FL', '01', '1', '2025', '02', 1, 0) ON CONFLICT (COMPANIA, BANCO, "
       "SUCURSAL, CTA_BCO, ANO, MES) DO UPDATE SET DEBITOS = SBC.DEBITOS + 1"},
      {"cigr", insertRow(ech31::FileId::CIGR, {}).sql},
  };
  for (const Statement& s : statements) {
    // With no parameter types given, the server infers each one from its column, which is why all
    // values can travel as text.
    PGresult* r = PQprepare(c, s.name, s.sql.c_str(), 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) return fail(s.name, c);
  }
  // Drops the SQL text and keeps the values. They fit the prepared INSERT because both come from
  // insertRow, which walks the same layout in the same order.
  auto rowOf = [](ech31::FileId f, std::map<std::string, std::string> set) {
    return insertRow(f, set).values;
  };
  int done = 0;
  const auto start = Clock::now();
  for (size_t n = 0; n < receipts.size(); ++n) {
    const Receipt& rc = receipts[n];
    const std::string key = "FL-" + rc.key;
    std::vector<std::pair<const char*, std::vector<std::string>>> sends;
    sends.push_back({"cbtn", {}});
    sends.push_back({"mcp", rowOf(ech31::FileId::MCP, {{"COMPANIA", "01"},
                                                       {"COMPROBANTE", "CI"},
                                                       {"DOCUMENTO", std::to_string(n)},
                                                       {"MCPCNS", key}})});
    for (int j = 1; j <= 3; ++j) {
      sends.push_back(
          {"mch", rowOf(ech31::FileId::MCH, {{"MCPCNS", key}, {"NROASIENTO", std::to_string(j)}})});
    }
    for (const std::string& inv : rc.invoices) sends.push_back({"fct", {inv}});
    sends.push_back({"sac", {"1105"}});
    sends.push_back({"sac", {"1305"}});
    sends.push_back({"cig", {rc.key, ""}});
    sends.push_back({"mbc", rowOf(ech31::FileId::MBC, {{"CNSMBC", key}, {"CNSCIG", key}})});
    // At least one detail is written: a receipt without invoices gets ITEM 1, one with three gets
    // ITEM 1 to 3.
    for (size_t j = 1; j <= std::max<size_t>(rc.invoices.size(), 1); ++j) {
      sends.push_back(
          {"mbcd", rowOf(ech31::FileId::MBCD, {{"CNSMBC", key}, {"ITEM", std::to_string(j)}})});
    }
    sends.push_back({"sbc", {}});
    sends.push_back({"cig", {rc.key, "1"}});
    sends.push_back({"cigr", rowOf(ech31::FileId::CIGR, {{"CNSCIG", key}})});
    if (PQenterPipelineMode(c) != 1) return fail("pipeline", c);
    // BEGIN, the lock and COMMIT go through PQsendQueryParams with no parameters, since pipeline
    // mode works with the extended query protocol.
    bool sent = PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
                PQsendQueryParams(c, kLock, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    for (const auto& [name, values] : sends) {
      // These pointers refer to the strings in `sends`, which stay alive and unchanged through the
      // send. Null lengths and formats mean zero-terminated text.
      std::vector<const char*> v;
      for (const std::string& s : values) v.push_back(s.c_str());
      sent = sent && PQsendQueryPrepared(c, name, static_cast<int>(v.size()), v.data(), nullptr,
                                         nullptr, 0) == 1;
    }
    sent = sent && PQsendQueryParams(c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
           PQpipelineSync(c) == 1;
    if (!sent) return fail("envío", c);
    bool ok = true;
    // In the pipeline each statement gives its results and then a null, so i advances on the null
    // only. With two invoices `sends` holds 16 statements; BEGIN, the lock and COMMIT make 19
    // nulls to wait for.
    for (size_t i = 0; i < sends.size() + 3;) {
      PGresult* r = PQgetResult(c);
      if (!r) {
        ++i;
        continue;
      }
      ExecStatusType s = PQresultStatus(r);
      if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
        // After an error the server skips the statements up to the sync and reports them as
        // aborted, so only the first message is printed. The loop goes on reading to drain the
        // pipeline.
        if (ok) std::fprintf(stderr, "postgres_floor: %s", PQresultErrorMessage(r));
        ok = false;
      }
      PQclear(r);
    }
    // The sync point has its own result after the last statement's null. It must be read before
    // PQexitPipelineMode, which refuses to leave while results are pending.
    PGresult* sync = PQgetResult(c);
    ok = ok && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    PQexitPipelineMode(c);
    if (!ok) return 1;
    ++done;
  }
  const double secs = since(start);
  std::printf("pipeline_floor %.4f %.1f\n", secs, done / secs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "uso: postgres_floor fsync CARPETA SEGUNDOS | commits URL SEGUNDOS | pipeline "
                 "URL ARCHIVO_DE_CLAVES\n");
    return 1;
  }
  const std::string mode = argv[1];
  // The disk probe needs no server, so it is served before any connection is tried; here argv[2]
  // is a directory, in the other modes a connection URL.
  if (mode == "fsync") return fsyncProbe(argv[2], std::atof(argv[3]));
  PGconn* c = PQconnectdb(argv[2]);
  if (PQstatus(c) != CONNECTION_OK) {
    // The message lives in the connection, so it is printed before PQfinish, which is needed even
    // when connecting failed.
    fail("conexión", c);
    PQfinish(c);
    return 1;
  }
  // Drops server notices, such as the one CREATE TABLE IF NOT EXISTS raises for an existing table,
  // which libpq would print to standard error.
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  // Starts as a failure, so an unknown mode exits with 1.
  int rc = 1;
  if (mode == "commits") {
    rc = commitProbe(c, std::atof(argv[3]));
  } else if (mode == "pipeline") {
    rc = pipelineFloor(c, argv[3]);
  } else {
    std::fprintf(stderr, "postgres_floor: modo desconocido %s\n", mode.c_str());
  }
  PQfinish(c);
  return rc;
}
