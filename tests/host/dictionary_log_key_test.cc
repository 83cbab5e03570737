// The error log's lines carry the receipt they were written for (RRU.CLAVE), on both
// backends; a log made before that column still takes every line, and init adds it.
#include <gtest/gtest.h>

#include "host/dictionary/dictionary.h"
#include "tests/host/dictionary_fixture.h"

namespace ech31::testing {
namespace {

class LogKey : public DatabaseFixture {
 protected:
  Status addLine(FileLayer& layer, const std::string& text, const std::string& key) {
    RRURecord line;
    line.MENSAJE = text;
    line.CLAVE = key;
    return layer.add(FileId::RRU, line.cref());
  }
  std::vector<std::vector<std::string>> lines(bool withKey) {
    auto rows = raw(withKey ? "SELECT MENSAJE, CLAVE FROM RRU ORDER BY ID"
                            : "SELECT MENSAJE FROM RRU ORDER BY ID");
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
  }
};

TEST_P(LogKey, LinesKeepTheirReceiptAndAnOlderLogTakesThemUntilInitAddsTheColumn) {
  ASSERT_TRUE(addLine(*db_, "ERROR BANCO NO ENCONTRADO 99", "R-1").ok());
  ASSERT_TRUE(addLine(*db_, "ERROR EN LA SALIDA", "").ok());
  EXPECT_EQ(lines(true), (std::vector<std::vector<std::string>>{
                             {"ERROR BANCO NO ENCONTRADO 99", "R-1"}, {"ERROR EN LA SALIDA", ""}}));

  // A log made before the column: the layer writes its lines without it.
  db_.reset();
  raw("ALTER TABLE RRU DROP COLUMN CLAVE");
  auto old = connectLayer();
  ASSERT_NE(old, nullptr);
  Status st = addLine(*old, "ERROR SUCURSAL NO ENCONTRADO 7", "R-2");
  EXPECT_TRUE(st.ok()) << st.message;
  ASSERT_EQ(lines(false).size(), 3u);
  EXPECT_EQ(lines(false)[2][0], "ERROR SUCURSAL NO ENCONTRADO 7");

  // init adds it once, keeping the lines; the next layer writes it again.
  InitReport report;
  st = initDatabase(url_, report);
  ASSERT_TRUE(st.ok()) << st.message;
  EXPECT_FALSE(report.created);
  EXPECT_EQ(report.added, std::vector<std::string>{"RRU.CLAVE"});
  ASSERT_TRUE(addLine(*old, "LINEA DE LA CAPA ANTERIOR", "R-3").ok());
  auto fresh = connectLayer();
  ASSERT_TRUE(addLine(*fresh, "ERROR VALOR EN LETRAS", "R-4").ok());
  const auto after = lines(true);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[2], (std::vector<std::string>{"ERROR SUCURSAL NO ENCONTRADO 7", ""}));
  EXPECT_EQ(after[4], (std::vector<std::string>{"ERROR VALOR EN LETRAS", "R-4"}));
  InitReport again;
  ASSERT_TRUE(initDatabase(url_, again).ok());
  EXPECT_TRUE(again.added.empty());
}

// The dictionary writes the key set for the receipt being handled with every line, also
// with a line the layer adds by itself (one about a stored value).
TEST_P(LogKey, TheDictionaryWritesTheKeyOfTheReceiptBeingHandled) {
  FileLayer* layer = db_.get();
  Dictionary dict(std::move(db_));
  dict.setLogKey("R-9");
  ASSERT_TRUE(dict.addLogLine("ERROR EN SENTENCIA SQL").ok());
  ASSERT_TRUE(addLine(*layer, "ERROR TEXTO MAS LARGO QUE SU CAMPO", "").ok());
  dict.setLogKey({});
  ASSERT_TRUE(dict.addLogLine("AVISO EN LOS COMPROBANTES").ok());
  EXPECT_EQ(lines(true),
            (std::vector<std::vector<std::string>>{{"ERROR EN SENTENCIA SQL", "R-9"},
                                                   {"ERROR TEXTO MAS LARGO QUE SU CAMPO", "R-9"},
                                                   {"AVISO EN LOS COMPROBANTES", ""}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, LogKey, ::testing::Values("sqlite", "postgresql"), backendName);

}  // namespace
}  // namespace ech31::testing
