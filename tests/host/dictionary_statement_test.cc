#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/dictionary/file_layer.h"
#include "host/dictionary/sql/statement_text.h"
#include "host/dictionary/sql/values.h"
#include "host/dictionary/url_display.h"

namespace ech31 {
namespace {

TEST(BindLiterals, TakesEveryLiteralOutOfTheText) {
  struct Case {
    const char* in;
    const char* sqlite;
    const char* postgres;
    std::vector<std::string> literals;
  };
  const Case cases[] = {
      {"SELECT * FROM CIGD  WHERE CIGD.CNSCIG = 'R1' ORDER BY CIGD.CNSFCT",
       "SELECT * FROM CIGD WHERE CIGD.CNSCIG = ? ORDER BY CIGD.CNSFCT",
       "SELECT * FROM CIGD WHERE CIGD.CNSCIG = $1 ORDER BY CIGD.CNSFCT",
       {"R1"}},
      {"\n SELECT A,\tB\r\n FROM \"T  U\" WHERE A = '  x  '",
       "SELECT A, B FROM \"T  U\" WHERE A = ?",
       "SELECT A, B FROM \"T  U\" WHERE A = $1",
       {"  x  "}},
      {"select a from t where a='O''Brien' and b = '' ;",
       "select a from t where a=? and b = ? ",
       "select a from t where a=$1 and b = $2 ",
       {"O'Brien", ""}},
      {"SELECT * FROM T WHERE A = ''';DROP TABLE T;--'",
       "SELECT * FROM T WHERE A = ?",
       "SELECT * FROM T WHERE A = $1",
       {"';DROP TABLE T;--"}},
      {"SELECT \"x'y\" FROM T WHERE A = '\\'",
       "SELECT \"x'y\" FROM T WHERE A = ?",
       "SELECT \"x'y\" FROM T WHERE A = $1",
       {"\\"}},
      {"SELECT CAST(A AS INTEGER) FROM T",
       "SELECT CAST(A AS INTEGER) FROM T",
       "SELECT CAST(A AS INTEGER) FROM T",
       {}},
  };
  for (const Case& c : cases) {
    BoundStatement s, p;
    ASSERT_TRUE(bindLiterals(c.in, SqlDialect::Sqlite, s).ok()) << c.in;
    ASSERT_TRUE(bindLiterals(c.in, SqlDialect::Postgres, p).ok()) << c.in;
    EXPECT_EQ(s.sql, c.sqlite);
    EXPECT_EQ(p.sql, c.postgres);
    EXPECT_EQ(s.literals, c.literals);
    EXPECT_EQ(p.literals, c.literals);
  }
  BoundStatement cast;
  EXPECT_TRUE(bindLiterals("SELECT A::text FROM T", SqlDialect::Postgres, cast).ok());
  EXPECT_FALSE(bindLiterals("SELECT A::text FROM T", SqlDialect::Sqlite, cast).ok());
}

TEST(BindLiterals, RefusesWhatIsNotOneSelect) {
  const std::pair<const char*, const char*> refused[] = {
      {"", "SENTENCIA VACÍA"},
      {";", "SENTENCIA VACÍA"},
      {"UPDATE T SET A = 1", "SOLO SE ADMITE SELECT"},
      {"SELECT 1; SELECT 2", "MÁS DE UNA SENTENCIA"},
      {"SELECT 1 -- x", "COMENTARIO"},
      {"SELECT 1 /* x */", "COMENTARIO"},
      {"SELECT 'abc", "LITERAL SIN CERRAR"},
      {"SELECT * FROM T WHERE A = ?", "CARÁCTER NO ADMITIDO"},
      {"SELECT * FROM T WHERE A = :a", "CARÁCTER NO ADMITIDO"},
      {"SELECT * FROM T WHERE A = @a", "CARÁCTER NO ADMITIDO"},
      {"SELECT $$x$$", "CARÁCTER NO ADMITIDO"},
      {"SELECT E'x'", "LITERAL MAL FORMADO"},
      {"SELECT 'a''b'c", "LITERAL MAL FORMADO"},
      {"SELECT * INTO U FROM T", "SELECT ... INTO NO SE ADMITE"},
      {"WITH x AS (SELECT 1) SELECT * FROM x", "SOLO SE ADMITE SELECT"},
      {"SELECT \"abc", "NOMBRE SIN CERRAR"},
      {"VALUES (1)", "SOLO SE ADMITE SELECT"},
      {"EXPLAIN SELECT 1", "SOLO SE ADMITE SELECT"},
  };
  for (auto& [sql, why] : refused) {
    BoundStatement b;
    for (SqlDialect d : {SqlDialect::Sqlite, SqlDialect::Postgres}) {
      Status st = bindLiterals(sql, d, b);
      EXPECT_EQ(st.code, kBadStatement) << sql;
      EXPECT_EQ(st.message, "SENTENCIA RECHAZADA (" + std::string(why) + "): " + sql) << sql;
    }
  }
  // The statement shown is cut at 200 characters.
  BoundStatement b;
  const std::string longOne = "UPDATE " + std::string(300, 'x');
  EXPECT_EQ(bindLiterals(longOne, SqlDialect::Sqlite, b).message,
            "SENTENCIA RECHAZADA (SOLO SE ADMITE SELECT): " + longOne.substr(0, 200));
}

TEST(MaskUrl, HidesPasswordsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://ana:secreto@db:5432/x", "postgresql://ana:***@db:5432/x"},
      {"postgres://ana:s%40c@db/x?sslmode=require", "postgres://ana:***@db/x?sslmode=require"},
      {"postgresql://ana@db/x", "postgresql://ana@db/x"},
      {"postgresql://db/x?user=ana&password=secreto&a=1",
       "postgresql://db/x?user=ana&password=***&a=1"},
      {"/var/datos/ech31.db", "/var/datos/ech31.db"},
      // libpq ends the user information at the '@' (or the '/' before it), not at '?'.
      {"postgresql://ana:pa?ss@db/x", "postgresql://ana:***@db/x"},
      {"postgresql://ana:a:b#c@db:5433/x", "postgresql://ana:***@db:5433/x"},
      {"postgresql://ana:@db/x", "postgresql://ana:***@db/x"},
      {"postgresql://db/x?PASSWORD=s3&user=ana", "postgresql://db/x?PASSWORD=***&user=ana"},
      {"host=db user=ana password=secreto dbname=x", "host=db user=ana password=*** dbname=x"},
      {"host=db password = 'se cr\\'eto' dbname=x", "host=db password = *** dbname=x"},
      {"sqlite:out/a=b.db", "sqlite:out/a=b.db"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(maskUrl(in), out);
}

TEST(ConnectFileLayer, RefusesWhatIsNotADatabaseWithASpanishReason) {
  auto dir = std::filesystem::temp_directory_path() /
             ("ech31conn" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "texto.db") << std::string(4096, 'z');
  struct Case {
    std::string url;
    std::string mustContain;
  };
  const Case cases[] = {
      {(dir / "texto.db").string(), "no es una base de datos"},
      {"sqlite:" + (dir / "no" / "hay" / "carpeta.db").string(), "no existe"},
      {(dir / "falta.db").string(), "no existe"},
      {"postgresql://ana:secreto@127.0.0.1:1/x?connect_timeout=2", "no se puede abrir"},
      {"", "no se indicó"},
  };
  for (const Case& c : cases) {
    Status st;
    auto l = connectFileLayer(c.url, st);
    EXPECT_EQ(l, nullptr) << c.url;
    EXPECT_FALSE(st.ok()) << c.url;
    EXPECT_NE(st.message.find(c.mustContain), std::string::npos) << st.message;
    EXPECT_EQ(st.message.find("secreto"), std::string::npos) << st.message;
  }
  bool created = false;
  EXPECT_FALSE(initDatabase((dir / "texto.db").string(), created).ok());
  EXPECT_FALSE(created);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ech31
