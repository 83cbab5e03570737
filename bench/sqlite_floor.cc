// What SQLite allows a client that only writes, to set the run's figures against: the rows one
// receipt's transaction writes (the voucher header and its three lines, the invoices, both
// account balances, the numbering, the receipt twice, the bank movement with its details,
// the bank balance and the run record), each receipt its own transaction, on a demo database,
// with nothing read, drawn or checked.
//
//   sqlite_floor DATABASE KEYS_FILE [EVERY]
//
// The connection is set as the program sets its own (WAL, its checkpoint interval). EVERY is
// the grouping of the commits' durability: 1 syncs every commit (synchronous FULL); N > 1
// commits under synchronous NORMAL and syncs the WAL after every N receipts and at the end,
// as `ech31 run --sync-every N` does (default 64). Prints "sqlite_floor SECONDS RATE";
// exits 1 on any failure.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/records.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program's checkpoint interval (host/dictionary/sqlite/sqlite_file_layer.cc).
constexpr int kCheckpointPages = 4000;

struct Receipt {
  std::string key;
  std::vector<std::string> invoices;
};

class Floor {
 public:
  explicit Floor(sqlite3* db) : db_(db) {}
  ~Floor() {
    for (auto& [name, stmt] : stmts_) sqlite3_finalize(stmt);
  }

  bool exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    std::fprintf(stderr, "sqlite_floor: %s: %s\n", sql, sqlite3_errmsg(db_));
    return false;
  }

  bool prepare(const std::string& name, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
        SQLITE_OK) {
      std::fprintf(stderr, "sqlite_floor: %s: %s\n", name.c_str(), sqlite3_errmsg(db_));
      return false;
    }
    stmts_[name] = s;
    return true;
  }

  // Runs statement `name` with `values` bound in order (texts).
  bool run(const std::string& name, const std::vector<std::string>& values) {
    sqlite3_stmt* s = stmts_.at(name);
    for (size_t i = 0; i < values.size(); ++i) {
      sqlite3_bind_text(s, static_cast<int>(i + 1), values[i].data(),
                        static_cast<int>(values[i].size()), SQLITE_STATIC);
    }
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc == SQLITE_DONE) return true;
    std::fprintf(stderr, "sqlite_floor: %s: %s\n", name.c_str(), sqlite3_errmsg(db_));
    return false;
  }

  // The WAL synced, as the program's barrier does.
  bool sync() {
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK ||
        !wal || !wal->pMethods) {
      return true;
    }
    return wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL) == SQLITE_OK;
  }

 private:
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*> stmts_;
};

// An INSERT of every column of `f`, and its values: texts short, keys from `set`.
std::string insertSql(ech31::FileId f) {
  const ech31::RecordLayout& l = ech31::fileLayout(f);
  std::string cols, marks;
  for (size_t i = 0; i < l.fields.size(); ++i) {
    cols += (i ? ", " : "") + std::string(l.fields[i].name);
    marks += i ? ", ?" : "?";
  }
  return std::string("INSERT INTO ") + ech31::fileLabel(f) + " (" + cols + ") VALUES (" + marks +
         ")";
}

// The values of a row of `f`: every column short and fixed (made once a file), the fields
// named in `set` from it.
using Set = std::initializer_list<std::pair<std::string_view, std::string>>;
std::vector<std::string> rowOf(ech31::FileId f, Set set) {
  static std::map<ech31::FileId, std::vector<std::string>> fixed;
  const ech31::RecordLayout& l = ech31::fileLayout(f);
  auto [it, made] = fixed.try_emplace(f);
  if (made) {
    for (const ech31::FieldDesc& fd : l.fields) {
      switch (fd.kind) {
        case ech31::FieldKind::Text:
          it->second.push_back(std::string("T").substr(0, static_cast<size_t>(fd.width)));
          break;
        case ech31::FieldKind::Integer:
          it->second.push_back("1");
          break;
        case ech31::FieldKind::Real:
          it->second.push_back("152340.25");
          break;
        case ech31::FieldKind::Date:
          it->second.push_back("2025-02-21");
          break;
        case ech31::FieldKind::Time:
          it->second.push_back("10:00:00");
          break;
      }
    }
  }
  std::vector<std::string> values = it->second;
  for (const auto& [name, value] : set) {
    for (size_t i = 0; i < l.fields.size(); ++i) {
      if (name == l.fields[i].name) values[i] = value;
    }
  }
  return values;
}

bool readReceipts(sqlite3* db, const char* keysFile, std::vector<Receipt>& receipts) {
  std::ifstream in(keysFile);
  for (std::string k; std::getline(in, k);) {
    if (!k.empty()) receipts.push_back({k, {}});
  }
  if (receipts.empty()) {
    std::fprintf(stderr, "sqlite_floor: no hay claves en %s\n", keysFile);
    return false;
  }
  std::map<std::string, std::vector<std::string>> invoices;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT CNSCIG, CNSFCT FROM CIGD ORDER BY CNSCIG, CNSFCT", -1, &s,
                         nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite_floor: CIGD: %s\n", sqlite3_errmsg(db));
    return false;
  }
  while (sqlite3_step(s) == SQLITE_ROW) {
    invoices[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))].push_back(
        reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
  }
  sqlite3_finalize(s);
  for (Receipt& r : receipts) r.invoices = invoices[r.key];
  return true;
}

bool prepareAll(Floor& fl) {
  using ech31::FileId;
  return fl.prepare("cbtn",
                    "INSERT INTO CBTN (COMPANIA, COMPROBANTE, CONSECUTIVO) VALUES ('01', 'FL', 1) "
                    "ON CONFLICT (COMPANIA, COMPROBANTE) DO UPDATE SET CONSECUTIVO = "
                    "CONSECUTIVO + 1") &&
         fl.prepare("mcp", insertSql(FileId::MCP)) && fl.prepare("mch", insertSql(FileId::MCH)) &&
         fl.prepare("fct", "UPDATE FCT SET ACUM_PAG = ACUM_PAG WHERE CNSFCT = ?1") &&
         fl.prepare("sac",
                    "INSERT INTO SAC (COMPANIA, ANO, MES, CUENTA, DEBITOS, CREDITOS) VALUES "
                    "('01', '2025', '02', ?1, 1, 1) ON CONFLICT (COMPANIA, ANO, MES, CUENTA) DO "
                    "UPDATE SET DEBITOS = DEBITOS + 1, CREDITOS = CREDITOS + 1") &&
         fl.prepare("cig", "UPDATE CIG SET GENERADO = ?2, VALOR = VALOR WHERE CNSCIG = ?1") &&
         fl.prepare("mbc", insertSql(FileId::MBC)) && fl.prepare("mbcd", insertSql(FileId::MBCD)) &&
         fl.prepare("sbc",
                    "INSERT INTO SBC (COMPANIA, BANCO, SUCURSAL, CTA_BCO, ANO, MES, DEBITOS, "
                    "CREDITOS) VALUES ('01', 'FL', '01', '1', '2025', '02', 1, 0) ON CONFLICT "
                    "(COMPANIA, BANCO, SUCURSAL, CTA_BCO, ANO, MES) DO UPDATE SET DEBITOS = "
                    "DEBITOS + 1") &&
         fl.prepare("cigr", insertSql(FileId::CIGR)) && fl.prepare("begin", "BEGIN IMMEDIATE") &&
         fl.prepare("commit", "COMMIT");
}

bool writeReceipt(Floor& fl, const Receipt& rc, size_t n) {
  using ech31::FileId;
  const std::string key = "FL-" + rc.key;
  bool ok = fl.run("begin", {}) && fl.run("cbtn", {}) &&
            fl.run("mcp", rowOf(FileId::MCP, {{"COMPANIA", "01"},
                                              {"COMPROBANTE", "CI"},
                                              {"DOCUMENTO", std::to_string(n)},
                                              {"MCPCNS", key}}));
  for (int j = 1; ok && j <= 3; ++j) {
    ok = fl.run("mch", rowOf(FileId::MCH, {{"MCPCNS", key}, {"NROASIENTO", std::to_string(j)}}));
  }
  for (size_t j = 0; ok && j < rc.invoices.size(); ++j) ok = fl.run("fct", {rc.invoices[j]});
  ok = ok && fl.run("sac", {"1105"}) && fl.run("sac", {"1305"}) && fl.run("cig", {rc.key, ""}) &&
       fl.run("mbc", rowOf(FileId::MBC, {{"CNSMBC", key}, {"CNSCIG", key}}));
  for (size_t j = 1; ok && j <= std::max<size_t>(rc.invoices.size(), 1); ++j) {
    ok = fl.run("mbcd", rowOf(FileId::MBCD, {{"CNSMBC", key}, {"ITEM", std::to_string(j)}}));
  }
  return ok && fl.run("sbc", {}) && fl.run("cig", {rc.key, "1"}) &&
         fl.run("cigr", rowOf(FileId::CIGR, {{"CNSCIG", key}})) && fl.run("commit", {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: sqlite_floor BASE ARCHIVO_DE_CLAVES [CADA]\n");
    return 1;
  }
  const int every = argc > 3 ? std::atoi(argv[3]) : 64;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "sqlite_floor: %s: %s\n", argv[1], sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  int rc = 1;
  {
    Floor fl(db);
    const std::string setup = std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") +
                              (every > 1 ? "NORMAL" : "FULL") +
                              "; PRAGMA wal_autocheckpoint=" + std::to_string(kCheckpointPages);
    std::vector<Receipt> receipts;
    if (fl.exec(setup.c_str()) && readReceipts(db, argv[2], receipts) && prepareAll(fl)) {
      const auto start = Clock::now();
      bool ok = true;
      for (size_t n = 0; ok && n < receipts.size(); ++n) {
        ok = writeReceipt(fl, receipts[n], n);
        if (ok && every > 1 &&
            ((n + 1) % static_cast<size_t>(every) == 0 || n + 1 == receipts.size())) {
          ok = fl.sync();
        }
      }
      const double secs = std::chrono::duration<double>(Clock::now() - start).count();
      if (ok) {
        std::printf("sqlite_floor %.4f %.1f\n", secs, receipts.size() / secs);
        rc = 0;
      }
    }
  }
  sqlite3_close(db);
  return rc;
}
