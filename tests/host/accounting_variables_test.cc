/*
 * Checks how LEERVSV looks up a named setting in the VSV table and creates it when it is missing
 * and a default was given. Keys match whatever their letter case, and a new one is stored in
 * capitals. Backslashes become slashes only in the returned text, while the row keeps the value as
 * given.
 */
#include <gtest/gtest.h>

#include "tests/host/accounting_fixture.h"

namespace ech31 {
namespace {

class SystemVariables : public testing::AccountingDb {};

TEST_F(SystemVariables, MissingVariableIsCreatedWithItsDefault) {
  EXPECT_EQ(lib_->LEERVSV(dict(), "RPT:Logo", 0, "Logo de la Empresa para Reportes", "Alfanumerica",
                          ".\\Morvek.Jpg"),
            "./Morvek.Jpg");
  auto stored = rows<VSVRecord>(FileId::VSV);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].CLAVE.raw(), "RPT:LOGO");
  EXPECT_EQ(stored[0].VALOR.raw(), ".\\Morvek.Jpg");  // stored as given
  EXPECT_EQ(stored[0].DESCRIPCION.raw(), "Logo de la Empresa para Reportes");
  EXPECT_EQ(stored[0].TIPO.raw(), "Alfanumerica");
  // Another spelling of the key reads the same variable.
  EXPECT_EQ(lib_->LEERVSV(dict(), "Rpt:logo"), "./Morvek.Jpg");
  EXPECT_EQ(rows<VSVRecord>(FileId::VSV).size(), 1u);
  EXPECT_TRUE(logLines().empty());
}

// The default here differs from the stored path, so returning it would show that the row was
// missed.
TEST_F(SystemVariables, StoredValueWinsOverTheDefault) {
  VSVRecord v;
  v.CLAVE = "RPT:LOGO";
  v.VALOR = "C:\\Empresa\\logos\\logo.png";
  put(FileId::VSV, v);
  EXPECT_EQ(lib_->LEERVSV(dict(), "RPT:Logo", 0, "d", "t", ".\\Morvek.Jpg"),
            "C:/Empresa/logos/logo.png");
}

TEST_F(SystemVariables, KeyStoredInAnotherLetterCaseIsTheSameVariable) {
  VSVRecord v;
  v.CLAVE = "Rpt:Logo";
  v.VALOR = "/srv/logos/empresa.png";
  put(FileId::VSV, v);
  EXPECT_EQ(lib_->LEERVSV(dict(), "RPT:Logo", 0, "d", "t", ".\\Morvek.Jpg"),
            "/srv/logos/empresa.png");
  EXPECT_EQ(lib_->LEERVSV(dict(), "Rpt:logo"), "/srv/logos/empresa.png");
  // Still one row: had the lookup compared letter case, the first call would have added a second
  // row in capitals.
  EXPECT_EQ(rows<VSVRecord>(FileId::VSV).size(), 1u);
  EXPECT_TRUE(logLines().empty());
}

TEST_F(SystemVariables, MissingWithoutDefaultIsEmptyAndNotCreated) {
  EXPECT_EQ(lib_->LEERVSV(dict(), "Rpt:logo"), "");
  EXPECT_TRUE(rows<VSVRecord>(FileId::VSV).empty());
  // A later call with a default still creates it with that default.
  EXPECT_EQ(lib_->LEERVSV(dict(), "RPT:Logo", 0, std::nullopt, std::nullopt, "logo.jpg"),
            "logo.jpg");
}

TEST_F(SystemVariables, LongValueIsCutTo255Characters) {
  VSVRecord v;
  v.CLAVE = "LARGA";
  // 254 letters, then ñ as character 255 and b as 256. The ñ takes two bytes in UTF-8, so a cut at
  // 255 bytes would split it; counting characters keeps it whole and drops only the b.
  v.VALOR = std::string(254, 'a') + "ñb";
  put(FileId::VSV, v);
  std::string got = lib_->LEERVSV(dict(), "larga");
  EXPECT_EQ(charCount(got), 255u);
  EXPECT_EQ(got.substr(got.size() - 2), "ñ");
}

}  // namespace
}  // namespace ech31
