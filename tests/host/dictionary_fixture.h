// A fresh database for each test, on each backend: SQLite in a temporary folder, and
// PostgreSQL in a database of its own on the server named by ECH31_TEST_PG_URL (skipped
// when that variable is unset).
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/dictionary/file_layer.h"

namespace ech31::testing {

// Tests pass this list to begin() as the files of their transactions. Being a function-local
// static, it is built on the first call and the returned reference stays valid afterwards.
inline const std::vector<FileId>& receiptFiles() {
  static const std::vector<FileId> files = {
      FileId::CIG, FileId::CIGD, FileId::CIGH, FileId::MBC,  FileId::MBCD, FileId::SBC, FileId::MCP,
      FileId::MCH, FileId::SAC,  FileId::FCT,  FileId::CBTN, FileId::GCSP, FileId::GCSS};
  return files;
}

// The URL of database `name` on the server of `base` (path of the URL replaced).
inline std::string pgUrlWithDatabase(const std::string& base, const std::string& name) {
  size_t scheme = base.find("://");
  // Both searches start after "://", so its slashes are not taken for the path; `base` must
  // therefore contain a scheme.
  size_t slash = base.find('/', scheme + 3);
  size_t query = base.find('?', scheme + 3);
  std::string head = base.substr(0, std::min(slash, query));
  std::string tail = query == std::string::npos ? "" : base.substr(query);
  return head + "/" + name + tail;
}

class DatabaseFixture : public ::testing::TestWithParam<std::string> {
 protected:
  // The skip and the ASSERT macros return from this function only, so a derived SetUp has to check
  // IsSkipped() before it uses the database. TearDown runs in those cases too.
  void SetUp() override {
    if (GetParam() == "sqlite") {
      std::string tmpl = (std::filesystem::temp_directory_path() / "ech31dictXXXXXX").string();
      // mkdtemp overwrites the six X's in place, hence the writable buffer; `tmpl` then holds the
      // real folder name.
      ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
      dir_ = tmpl;
      url_ = "sqlite:" + dir_ + "/datos.db";
    } else {
      const char* base = std::getenv("ECH31_TEST_PG_URL");
      if (!base || !*base)
        GTEST_SKIP() << "ECH31_TEST_PG_URL no está definida: se omite PostgreSQL";
      static std::atomic<int> counter{0};
      // The process id separates concurrent test runs and the counter separates tests within one
      // run. Lower-case letters, digits and underscores need no quoting in the SQL.
      dbName_ = "ech31_t_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
                std::to_string(std::rand() % 100000);
      adminUrl_ = base;
      ASSERT_TRUE(pgAdmin("CREATE DATABASE " + dbName_));
      url_ = pgUrlWithDatabase(base, dbName_);
    }
    bool created = false;
    Status st = initDatabase(url_, created);
    ASSERT_TRUE(st.ok()) << st.message;
    ASSERT_TRUE(created);
    db_ = connectLayer();
    ASSERT_NE(db_, nullptr);
  }

  void TearDown() override {
    // The layer's connection is closed before its database or folder is removed. FORCE ends other
    // sessions that would otherwise make the DROP fail.
    db_.reset();
    if (!dbName_.empty()) pgAdmin("DROP DATABASE IF EXISTS " + dbName_ + " WITH (FORCE)");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<FileLayer> connectLayer() {
    Status st;
    auto l = connectFileLayer(url_, st);
    EXPECT_TRUE(st.ok()) << st.message;
    if (l) {
      for (int i = 0; i < kAllFiles; ++i) EXPECT_TRUE(l->open(static_cast<FileId>(i)).ok());
    }
    return l;
  }

  bool pgAdmin(const std::string& sql) {
    // Connects through the base URL because PostgreSQL cannot drop the database a session is
    // connected to. Even a failed attempt returns an object that PQfinish must release.
    PGconn* c = PQconnectdb(adminUrl_.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, sql.c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      if (!ok) ADD_FAILURE() << PQerrorMessage(c);
      PQclear(r);
    } else {
      ADD_FAILURE() << PQerrorMessage(c);
    }
    PQfinish(c);
    return ok;
  }

  // Runs `sql` on a connection of its own and returns the rows, each as its columns' texts
  // (NULL as "<null>"); the first row holds the column names.
  std::vector<std::vector<std::string>> raw(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    if (GetParam() == "sqlite") {
      sqlite3* c = nullptr;
      // Without the CREATE flag a missing file is an error instead of a new, empty database.
      sqlite3_open_v2((dir_ + "/datos.db").c_str(), &c, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_busy_timeout(c, 5000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(c, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(c);
      } else {
        std::vector<std::string> names;
        for (int i = 0; i < sqlite3_column_count(st); ++i)
          names.push_back(sqlite3_column_name(st, i));
        rows.push_back(names);
        // An INSERT yields no row, but this first step is what executes it; the result is then
        // just an empty header row.
        while (sqlite3_step(st) == SQLITE_ROW) {
          std::vector<std::string> row;
          for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // The text is fetched before its byte count, since the conversion to text can change
            // the length.
            const unsigned char* t = sqlite3_column_text(st, i);
            row.push_back(t ? std::string(reinterpret_cast<const char*>(t),
                                          static_cast<size_t>(sqlite3_column_bytes(st, i)))
                            : "<null>");
          }
          rows.push_back(row);
        }
      }
      // The statement goes first: sqlite3_close refuses to close a connection with unfinalized
      // statements.
      sqlite3_finalize(st);
      sqlite3_close(c);
    } else {
      PGconn* c = PQconnectdb(url_.c_str());
      PGresult* r = PQexec(c, sql.c_str());
      if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
        ADD_FAILURE() << PQerrorMessage(c);
      } else {
        std::vector<std::string> names;
        for (int i = 0; i < PQnfields(r); ++i) names.push_back(PQfname(r, i));
        rows.push_back(names);
        for (int j = 0; j < PQntuples(r); ++j) {
          std::vector<std::string> row;
          for (int i = 0; i < PQnfields(r); ++i) {
            // PQgetvalue gives an empty string for NULL, so only PQgetisnull tells them apart.
            row.push_back(PQgetisnull(r, j, i) ? "<null>" : PQgetvalue(r, j, i));
          }
          rows.push_back(row);
        }
      }
      PQclear(r);
      PQfinish(c);
    }
    return rows;
  }

  size_t rawCount(const std::string& table) {
    auto rows = raw("SELECT count(*) FROM " + table);
    // Row 0 is the header, so five records come back as "5" in rows[1][0]. A failed query leaves
    // no rows and gives 0, with the failure already recorded by raw().
    return rows.size() > 1 ? std::stoul(rows[1][0]) : 0;
  }

  // An empty `dir_` or `dbName_` tells TearDown that there is nothing of that kind to remove.
  std::string dir_, url_, dbName_, adminUrl_;
  std::unique_ptr<FileLayer> db_;
};

inline std::string backendName(const ::testing::TestParamInfo<std::string>& i) {
  return i.param;
}

}  // namespace ech31::testing
