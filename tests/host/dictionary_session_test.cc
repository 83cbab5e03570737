// PostgreSQL: what the database, the role or PGOPTIONS set for a session changes nothing of
// the values the layer reads and writes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "data/records.h"
#include "tests/host/dictionary_fixture.h"

namespace ech31 {
namespace {

using testing::DatabaseFixture;
using testing::receiptFiles;

const char* const kNotes = "Peña Ñandú € C:\\ruta\\logo.png 'x' \"y\"";
constexpr double kAmount = 8959800.37;

struct Setting {
  const char* name;
  const char* hostile;  // as written after SET name =
  const char* pinned;   // what the layer's session shows
};

enum class Way { Database, Role, Options };

class SessionSettingsTest : public DatabaseFixture {
 protected:
  void apply(Way way, const Setting& s, bool on) {
    switch (way) {
      case Way::Database:
        ASSERT_TRUE(pgAdmin("ALTER DATABASE " + dbName_ +
                            (on ? std::string(" SET ") + s.name + " = " + s.hostile
                                : std::string(" RESET ") + s.name)));
        break;
      case Way::Role:
        ASSERT_TRUE(pgAdmin("ALTER ROLE CURRENT_USER IN DATABASE " + dbName_ +
                            (on ? std::string(" SET ") + s.name + " = " + s.hostile
                                : std::string(" RESET ") + s.name)));
        break;
      case Way::Options: {
        std::string value = s.hostile;
        std::erase(value, '\'');
        std::erase(value, ' ');
        if (on) {
          setenv("PGOPTIONS", ("-c " + std::string(s.name) + "=" + value).c_str(), 1);
        } else {
          unsetenv("PGOPTIONS");
        }
        break;
      }
    }
  }

  std::string shown(FileLayer& l, const char* name) {
    BCORecord b;
    Status st =
        l.setSql(FileId::BCO, std::string("SELECT current_setting('") + name + "') AS DESCRIPCION");
    if (!st.ok()) return "error: " + st.message;
    st = l.next(FileId::BCO, b.ref());
    return st.ok() ? b.DESCRIPCION.trimmed() : "error: " + st.message;
  }

  // True when receipt `key` holds exactly what was written, read on a session of the
  // server's defaults.
  bool storedExactly(const std::string& key) {
    auto rows =
        raw("SELECT VALOR = 8959800.37::float8, FECHA = DATE '2025-02-28', "
            "OBSERVACIONES = $$" +
            std::string(kNotes) + "$$ FROM CIG WHERE CNSCIG = '" + key + "'");
    return rows.size() == 2 && rows[1] == std::vector<std::string>{"t", "t", "t"};
  }

  // Sets `s` to its hostile value for the database, then for the role, then through
  // PGOPTIONS, and each time reads, writes back and adds a receipt through a new layer.
  void check(const Setting& s) {
    if (GetParam() != "postgresql") GTEST_SKIP() << "solo PostgreSQL tiene ajustes de sesión";
    // A schema put first by search_path, holding a table of the same name.
    raw("CREATE SCHEMA otro");
    raw("CREATE TABLE otro.cig (LIKE public.cig INCLUDING ALL)");
    raw("INSERT INTO CIG (CNSCIG, VALOR, FECHA, OBSERVACIONES) VALUES ('R1', 8959800.37, "
        "'2025-02-28', $$" +
        std::string(kNotes) + "$$)");
    ASSERT_TRUE(storedExactly("R1"));
    const std::vector<std::pair<Way, const char*>> ways = {
        {Way::Database, "ALTER DATABASE"}, {Way::Role, "ALTER ROLE"}, {Way::Options, "PGOPTIONS"}};
    int n = 0;
    for (const auto& [way, wayName] : ways) {
      SCOPED_TRACE(std::string(s.name) + " = " + s.hostile + " by " + wayName);
      apply(way, s, true);
      auto layer = connectLayer();
      ASSERT_NE(layer, nullptr);
      EXPECT_EQ(shown(*layer, s.name), s.pinned);

      ASSERT_TRUE(layer->begin(receiptFiles(), std::chrono::milliseconds(1000)).ok());
      CIGRecord c;
      c.CNSCIG = "R1";
      ASSERT_TRUE(layer->fetch(FileId::CIG, CIGRecord::layout().keys[0], c.ref()).ok())
          << layer->errorText();
      EXPECT_EQ(c.VALOR, kAmount);
      EXPECT_EQ(c.FECHA, *parseIsoDate("2025-02-28"));
      EXPECT_EQ(c.OBSERVACIONES.trimmed(), kNotes);
      c.GENERADO = std::to_string(n);
      EXPECT_TRUE(layer->update(FileId::CIG, c.cref()).ok()) << layer->errorText();
      const std::string copy = "R-" + std::to_string(n++);
      c.CNSCIG = copy;
      EXPECT_TRUE(layer->add(FileId::CIG, c.cref()).ok()) << layer->errorText();
      EXPECT_TRUE(layer->commit().ok()) << layer->errorText();
      layer.reset();

      apply(way, s, false);
      EXPECT_TRUE(storedExactly("R1"));
      EXPECT_TRUE(storedExactly(copy));
    }
    EXPECT_EQ(rawCount("otro.cig"), 0u);
  }
};

// 8,959,800.37 read as 8,960,000 and written back so.
TEST_P(SessionSettingsTest, ExtraFloatDigits) {
  check({"extra_float_digits", "-15", "3"});
}
TEST_P(SessionSettingsTest, DateStyle) {
  check({"DateStyle", "'SQL, DMY'", "ISO, YMD"});
}
TEST_P(SessionSettingsTest, IntervalStyle) {
  check({"IntervalStyle", "iso_8601", "postgres"});
}
TEST_P(SessionSettingsTest, ClientEncoding) {
  check({"client_encoding", "LATIN1", "UTF8"});
}
TEST_P(SessionSettingsTest, StandardConformingStrings) {
  check({"standard_conforming_strings", "off", "on"});
}
// The tables of another schema found first.
TEST_P(SessionSettingsTest, SearchPath) {
  check({"search_path", "otro", "\"$user\", public"});
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionSettingsTest, ::testing::Values("postgresql"),
                         testing::backendName);

}  // namespace
}  // namespace ech31
