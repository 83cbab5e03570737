// A privilege the server refuses is named by the file layer: which one the call needed, on
// which table, for which user of the server, the server's text after it, and no password of
// the URL. PostgreSQL only: a login role of the test's own, given some privileges and not
// others, in a database of its own.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "data/records.h"
#include "host/dictionary/file_layer.h"
#include "tests/host/dictionary_fixture.h"

namespace ech31 {
namespace {

class PostgresPrivileges : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("ECH31_TEST_PG_URL");
    if (!base || !*base) GTEST_SKIP() << "ECH31_TEST_PG_URL no está definida: se omite PostgreSQL";
    admin_ = base;
    const std::string suffix =
        std::to_string(getpid()) + "_" + std::to_string(std::rand() % 100000);
    db_ = "ech31_priv_" + suffix;
    role_ = "ech31_priv_" + suffix;
    ASSERT_TRUE(exec(admin_, "CREATE DATABASE " + db_));
    ASSERT_TRUE(exec(admin_, "CREATE ROLE " + role_ + " LOGIN"));
    owner_ = testing::pgUrlWithDatabase(admin_, db_);
    bool created = false;
    Status st = initDatabase(owner_, created);
    ASSERT_TRUE(st.ok()) << st.message;
    // Reads of VSV and CIG, the error log's rows but not its sequence; nothing else.
    ASSERT_TRUE(exec(owner_, "GRANT SELECT ON VSV, CIG TO " + role_));
    ASSERT_TRUE(exec(owner_, "GRANT INSERT ON RRU TO " + role_));
    // The server trusts the test's connections: the password is there only to be masked.
    const std::string server = owner_.substr(owner_.find('@') + 1);
    url_ = "postgresql://" + role_ + ":" + kSecret + "@" + server;
  }

  void TearDown() override {
    if (db_.empty()) return;
    exec(admin_, "DROP DATABASE IF EXISTS " + db_ + " WITH (FORCE)");
    exec(admin_, "DROP ROLE IF EXISTS " + role_);
  }

  static bool exec(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, sql.c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      if (!ok) ADD_FAILURE() << sql << ": " << PQerrorMessage(c);
      PQclear(r);
    }
    PQfinish(c);
    return ok;
  }

  static constexpr const char* kSecret = "Clave-Que-No-Se-Ve";
  std::string admin_, owner_, url_, db_, role_;
};

TEST_F(PostgresPrivileges, EachRefusedCallNamesThePrivilegeItNeeded) {
  Status st;
  auto files = connectFileLayer(url_, st);
  ASSERT_NE(files, nullptr) << st.message;
  for (FileId f : {FileId::ACC, FileId::VSV, FileId::CIG, FileId::RRU}) {
    ASSERT_TRUE(files->open(f).ok());
  }
  VSVRecord vsv;
  vsv.CLAVE = "RPT:LOGO";
  ASSERT_EQ(files->fetch(FileId::VSV, *VSVRecord::layout().key("VSVLLAVE"), vsv.ref()).code,
            kNotFound);
  CIGRecord cig;
  cig.CNSCIG = "RC-1";
  RRURecord rru;
  rru.MENSAJE = "UNA LINEA";
  struct Case {
    const char* call;
    std::function<Status()> run;
    std::string starts;
  };
  const std::string who = " PARA EL USUARIO " + role_ + " DEL SERVIDOR (servidor: ";
  const Case cases[] = {
      {"setSql ACC", [&] { return files->setSql(FileId::ACC, "SELECT * FROM ACC"); },
       "SIN PERMISO SELECT SOBRE LA TABLA ACC" + who + "permission denied for table acc)"},
      {"add VSV", [&] { return files->add(FileId::VSV, vsv.cref()); },
       "SIN PERMISO INSERT SOBRE LA TABLA VSV" + who},
      {"update VSV", [&] { return files->update(FileId::VSV, vsv.cref()); },
       "SIN PERMISO UPDATE SOBRE LA TABLA VSV" + who},
      {"remove VSV", [&] { return files->remove(FileId::VSV, vsv.cref()); },
       "SIN PERMISO DELETE SOBRE LA TABLA VSV" + who},
      {"error log", [&] { return files->add(FileId::RRU, rru.cref()); },
       "SIN PERMISO USAGE SOBRE LA SECUENCIA rru_id_seq" + who},
      // Inside a receipt's transaction a read of CIG locks its row: UPDATE.
      {"locked read CIG",
       [&] {
         const FileId locked[] = {FileId::CIG};
         Status begun = files->begin(locked, std::chrono::milliseconds(1000));
         if (!begun.ok()) return begun;
         Status read = files->fetch(FileId::CIG, *CIGRecord::layout().key("CIGLLAVE0"), cig.ref());
         files->rollback();
         return read;
       },
       "SIN PERMISO UPDATE SOBRE LA TABLA CIG" + who},
  };
  for (const Case& c : cases) {
    Status got = c.run();
    EXPECT_FALSE(got.ok()) << c.call;
    EXPECT_EQ(got.message.find(c.starts), 0u) << c.call << ": " << got.message;
    EXPECT_EQ(got.message.find(kSecret), std::string::npos) << c.call << ": " << got.message;
  }
}

}  // namespace
}  // namespace ech31
