/*
 * Tests the CSV writer and reader on fixed texts and by reading back what was written. The writer
 * quotes a field only when its content needs it and ends a record with CR LF. The reader also
 * takes a bare LF, gives each record the line it starts on, and reports broken quoting in the
 * record's fault instead of giving up the text.
 */
#include "data/csv.h"

#include <gtest/gtest.h>

namespace ech31 {
namespace {

using Fields = std::vector<std::string>;

TEST(Csv, QuotesOnlyTheFieldsThatNeedIt) {
  std::string out;
  appendCsvRecord(out, {"plano", "con,coma", "con \"comillas\"", "dos\r\nlíneas", "", "solo\n"});
  // Quotes inside a field are doubled, and the empty field is simply nothing between its commas.
  EXPECT_EQ(out, "plano,\"con,coma\",\"con \"\"comillas\"\"\",\"dos\r\nlíneas\",,\"solo\n\"\r\n");
  // What is written reads back the same.
  std::vector<CsvRecord> back = parseCsv(out);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].fields,
            Fields({"plano", "con,coma", "con \"comillas\"", "dos\r\nlíneas", "", "solo\n"}));
  EXPECT_EQ(back[0].fault, "");
  // A first field that starts with a byte-order mark is not taken for the file's own.
  out.clear();
  // parseCsv drops a mark at the start of a text, so a mark that belongs to the first field has to
  // be written in a way that keeps it.
  appendCsvRecord(out, {"\xEF\xBB\xBFx", "y"});
  back = parseCsv(out);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].fields, Fields({"\xEF\xBB\xBFx", "y"}));
}

TEST(Csv, ReadsLineEndsOfBothKindsAndNumbersTheLineWhereEachRecordStarts) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<long> lines;
    std::vector<Fields> fields;
  };
  const Case cases[] = {
      {"crlf", "a,b\r\nc,d\r\n", {1, 2}, {{"a", "b"}, {"c", "d"}}},
      {"lf without the last", "a,b\nc,d", {1, 2}, {{"a", "b"}, {"c", "d"}}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a,b\n",
       {1},
       {{"a", "b"}}},
      {"empty lines are no records", "a,b\n\n\r\nc,d\n", {1, 4}, {{"a", "b"}, {"c", "d"}}},
      {"quoted line ends", "a,\"x\ny\r\nz\"\nc,d\n", {1, 4}, {{"a", "x\ny\r\nz"}, {"c", "d"}}},
      {"empty fields", ",,\n", {1}, {{"", "", ""}}},
      {"a lone CR stays in the field", "a\rb,c\n", {1}, {{"a\rb", "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CsvRecord> got = parseCsv(c.text);
    ASSERT_EQ(got.size(), c.lines.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].line, c.lines[i]);
      EXPECT_EQ(got[i].fields, c.fields[i]);
      EXPECT_EQ(got[i].fault, "");
    }
  }
}

TEST(Csv, BrokenQuotingFaultsItsRecordAndReadingGoesOnAtTheNextLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string fault;  // a part of the first record's fault
    size_t records;     // records read in all
  };
  // A quote left open takes in the rest of the text, so c,d yields no record of its own and the
  // count is 1.
  const Case cases[] = {
      {"quote inside an unquoted field", "a\"b,c\nd,e\n", "comilla dentro de un campo", 2},
      {"text after the closing quote", "\"a\"b,c\nd,e\n", "después de la comilla", 2},
      {"quote never closed", "\"a,b\nc,d\n", "no se cierra", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CsvRecord> got = parseCsv(c.text);
    ASSERT_EQ(got.size(), c.records);
    EXPECT_EQ(got[0].line, 1);
    EXPECT_NE(got[0].fault.find(c.fault), std::string::npos) << got[0].fault;
    if (c.records > 1) {
      EXPECT_EQ(got[1].line, 2);
      EXPECT_EQ(got[1].fields, Fields({"d", "e"}));
      EXPECT_EQ(got[1].fault, "");
    }
  }
}

}  // namespace
}  // namespace ech31
