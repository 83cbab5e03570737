/*
 * Checks the two directions between a record's field and its text: setFieldFromText parses and
 * stores, fieldText writes back. Each test finds a FieldDesc by name in a record's layout and
 * passes it with a pointer to a record of that same type. An empty string returned by
 * setFieldFromText means the text was stored; anything else is the reason it was refused, in
 * Spanish.
 */
#include "data/field_text.h"

#include <gtest/gtest.h>

#include "data/records.h"

namespace ech31 {
namespace {

// The name must be one of the layout's fields: the index is used here without a check, and a
// negative one would become a huge size_t.
const FieldDesc& field(const RecordLayout& l, const char* name) {
  return l.fields[static_cast<size_t>(l.fieldIndex(name))];
}

TEST(FieldText, ValuesReadBackAsTheyWereWritten) {
  struct Case {
    const char* field;  // of MCH
    const char* text;
  };
  // Edges that must survive both ways: both ends of integer ranges, the smallest positive double
  // (5e-324), and 1801-01-01, whose previous day is refused in the next test. An empty date or
  // time is accepted and reads back empty.
  const Case cases[] = {
      {"CUENTA", "Ñandú 13050501"},
      {"VALOR", "1234.56"},
      {"VALOR", "0.1"},
      {"VALOR", "-0.01"},
      {"VALOR", "1e+20"},
      {"VALOR", "123456789012.34"},
      {"VALOR", "5e-324"},
      {"N_CUOTA", "-32768"},
      {"CNSEMPZ", "2147483647"},
      {"FECHACTABLE", "2025-02-28"},
      {"FECHACTABLE", "1801-01-01"},
      {"FECHACTABLE", ""},
      {"FECHA_MDF_TIME", "23:59:59"},
      {"FECHA_MDF_TIME", "00:00:00"},
      {"FECHA_MDF_TIME", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    MCHRecord r;
    const FieldDesc& fd = field(MCHRecord::layout(), c.field);
    EXPECT_EQ(setFieldFromText(fd, c.text, &r), "");
    EXPECT_EQ(fieldText(fd, &r), c.text);
  }
  // The shortest text of a double: 0.1 + 0.2 is not 0.3.
  MCHRecord r;
  r.VALOR = 0.1 + 0.2;
  EXPECT_EQ(fieldText(field(MCHRecord::layout(), "VALOR"), &r), "0.30000000000000004");
}

TEST(FieldText, RefusedValuesSayWhyAndLeaveTheRecordAsItWas) {
  struct Case {
    const char* field;  // of MCH
    std::string text;
    const char* reason;
  };
  // Shape and existence are refused with different reasons: 2025-02-29 is well formed but 2025 is
  // no leap year, while 25-02-28 fails on its form. Positions and lengths count characters, not
  // bytes: ÑÑÑÑ takes 8 bytes and is reported as 4, and the two-byte control U+0085 after "a" is
  // character 2.
  const Case cases[] = {
      {"VALOR", "1,5", "no es un número"},
      {"VALOR", "inf", "no es un número"},
      {"VALOR", "nan", "no es un número"},
      {"VALOR", "0x10", "no es un número"},
      {"VALOR", "+1", "no es un número"},
      {"VALOR", " 1", "no es un número"},
      {"VALOR", "1e400", "fuera del rango"},
      {"N_CUOTA", "32768", "no está entre -32768 y 32767"},
      {"CNSEMPZ", "-2147483649", "no está entre -2147483648 y 2147483647"},
      {"CNSEMPZ", "1.0", "no es un número entero"},
      {"CNSEMPZ", "-", "no es un número entero"},
      {"FECHACTABLE", "2025-02-29", "no existe"},
      {"FECHACTABLE", "1800-12-31", "no existe"},
      {"FECHACTABLE", "25-02-28", "no es una fecha AAAA-MM-DD"},
      {"FECHACTABLE", "2025-02-28 10:00", "no es una fecha AAAA-MM-DD"},
      {"FECHA_MDF_TIME", "24:00:00", "no existe"},
      {"FECHA_MDF_TIME", "9:00:00", "no es una hora HH:MM:SS"},
      {"MONEDA", "ÑÑÑÑ", "tiene 4 caracteres y el campo admite 3"},
      {"MONEDA", "a\tb", "carácter de control en el carácter 2"},
      {"MONEDA", "a\xc2\x85", "carácter de control en el carácter 2"},
      {"MONEDA", "a\xff", "no es UTF-8 válido en el carácter 2"},
      {"MONEDA", "\xc3", "no es UTF-8 válido en el carácter 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    MCHRecord r;
    // Each field the cases name starts with a value of its own, so a refusal that cleared or half
    // wrote the field would show against the copy taken before the call.
    r.VALOR = 7;
    r.N_CUOTA = 7;
    r.CNSEMPZ = 7;
    r.FECHACTABLE = Date{7};
    r.FECHA_MDF_TIME = Time{7};
    r.MONEDA = "COP";
    MCHRecord before = r;
    const FieldDesc& fd = field(MCHRecord::layout(), c.field);
    const std::string reason = setFieldFromText(fd, c.text, &r);
    // The table holds only a fragment of each reason, so the wording around it may vary.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(fieldText(fd, &r), fieldText(fd, &before));
  }
}

TEST(FieldText, WidthsCountCharactersAndTrailingBlanksAreNotKept) {
  PRORecord r;
  const FieldDesc& nit = field(PRORecord::layout(), "NIT");  // 20 characters
  // 14 accented letters of two bytes and 6 digits: 34 bytes but exactly 20 characters, so it fits.
  // The next text is 24 characters long and fits too, because its 4 trailing blanks are dropped.
  EXPECT_EQ(setFieldFromText(nit, "ÁÉÍÓÚáéíóúÑñÜü123456", &r), "");
  EXPECT_EQ(setFieldFromText(nit, "12345678901234567890    ", &r), "");
  EXPECT_EQ(fieldText(nit, &r), "12345678901234567890");
  EXPECT_NE(setFieldFromText(nit, "123456789012345678901", &r), "");
}

TEST(FieldText, OnlyAFieldThatAllowsLineBreaksTakesThem) {
  CIGRecord r;
  const FieldDesc& obs = field(CIGRecord::layout(), "OBSERVACIONES");
  // The last argument allows line breaks, and the tab passes with it. Other control characters
  // stay refused even then, as \x01 shows below.
  EXPECT_EQ(setFieldFromText(obs, "Uno\r\nDos\tTres", &r, true), "");
  EXPECT_EQ(r.OBSERVACIONES.raw(), "Uno\r\nDos\tTres");
  EXPECT_NE(setFieldFromText(obs, "Uno\r\nDos", &r, false), "");
  EXPECT_NE(setFieldFromText(obs, "Uno\x01", &r, true), "");
}

TEST(FieldText, IntegerRangesComeFromTheFieldsTypes) {
  MCHRecord mch;
  mch.N_CUOTA = 5;
  const IntegerRange shortRange = integerRange(field(MCHRecord::layout(), "N_CUOTA"), &mch);
  EXPECT_EQ(shortRange.lo, -32768);
  EXPECT_EQ(shortRange.hi, 32767);
  // integerRange is handed the record itself, so the value it held must still be there after the
  // range is found.
  EXPECT_EQ(mch.N_CUOTA, 5);
  CBTNRecord cbtn;
  const IntegerRange longRange = integerRange(field(CBTNRecord::layout(), "CONSECUTIVO"), &cbtn);
  EXPECT_EQ(longRange.lo, -2147483648LL);
  EXPECT_EQ(longRange.hi, 2147483647LL);
}

}  // namespace
}  // namespace ech31
