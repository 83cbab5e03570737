/*
 * Pins the stored voucher layout and the progress window layout to literal values, so a changed
 * coordinate, font, picture or name turns into a failed expectation. Voucher controls are looked
 * up by their number, counting from 1, which works because the list is kept in number order; one
 * test proves that order and the naming rules for the whole list. The others compare the page
 * measures, a sample of controls, the accounting grid and the progress window. The last one feeds
 * broken documents to the parser and checks the error it returns.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "output/layouts.h"

namespace ech31 {
namespace {

// Numbers count from 1 and the list from 0, so control 96 is element 95. The two expectations
// record a failure but let the function continue; it is at() that stops a bad number, by throwing.
// Number 0 becomes a huge index after the cast and throws as well.
const ReportControl& control(int number) {
  const auto& cs = voucherReportLayout().controls;
  EXPECT_GE(number, 1);
  EXPECT_LE(number, static_cast<int>(cs.size()));
  return cs.at(static_cast<size_t>(number - 1));
}

TEST(VoucherReportLayout, PageBodyBandAndDefaultFont) {
  const ReportLayout& l = voucherReportLayout();
  EXPECT_EQ(l.name, "Report");
  EXPECT_EQ(l.paperWidth, 8500);
  EXPECT_EQ(l.paperHeight, 11000);
  EXPECT_FALSE(l.landscape);
  // Body measures are in thousandths of an inch from the paper's corner, like the 8500 by 11000
  // paper.
  EXPECT_EQ(l.bodyX, 271);
  EXPECT_EQ(l.bodyY, 479);
  EXPECT_EQ(l.bodyWidth, 7927);
  EXPECT_EQ(l.bodyHeight, 10500);
  EXPECT_EQ(l.defaultFont.face, "Draft 13cpi");
  EXPECT_EQ(l.defaultFont.size, 9);
  EXPECT_EQ(l.defaultFont.weight, 400);
  // The band is placed relative to the body, so its left edge on paper is 271 + 10 = 281. Its
  // offset and width together fill the body width exactly: 10 + 7917 = 7927.
  EXPECT_EQ(l.bandX, 10);
  EXPECT_EQ(l.bandGap, 10);
  EXPECT_EQ(l.bandWidth, 7917);
  // This height puts two vouchers on a page: 10 + 5125 + 10 + 5125 = 10270 fits in the 10500 body,
  // and a third band does not.
  EXPECT_EQ(l.bandHeight, 5125);
  EXPECT_EQ(l.groupVariable, "CIG:CNSCIG");
  EXPECT_EQ(control(1).kind, "group");
  EXPECT_EQ(control(2).kind, "band");
}

TEST(VoucherReportLayout, EveryNumberOnceWithUniqueNames) {
  const auto& cs = voucherReportLayout().controls;
  // Fixing the count as well as number = index + 1 means no number can be absent or repeated
  // between 1 and 96.
  ASSERT_EQ(cs.size(), 96u);
  std::set<std::string> names;
  for (size_t i = 0; i < cs.size(); ++i) {
    EXPECT_EQ(cs[i].number, static_cast<int>(i + 1));
    // insert() reports false in second when the name is already in the set, so a duplicate fails
    // here and is printed.
    EXPECT_TRUE(names.insert(cs[i].name).second) << cs[i].name;
    if (cs[i].kind == "field") {
      // A field's name follows from its variable. LOC:OBSERVACIONES[3] must be named
      // ?LOC:OBSERVACIONES_3, because the brackets turn into an underscore.
      std::string expected = "?" + cs[i].variable;
      // The position is taken in the string with the leading "?", so it is one more than in the
      // variable. Used on the variable, it therefore skips the bracket and yields "3]", and the
      // step below drops the closing bracket.
      auto open = expected.find('[');
      if (open != std::string::npos)
        expected = expected.substr(0, open) + "_" + cs[i].variable.substr(open);
      if (!expected.empty() && expected.back() == ']') expected.pop_back();
      EXPECT_EQ(cs[i].name, expected);
      EXPECT_FALSE(cs[i].picture.empty()) << cs[i].name;
    }
    if (cs[i].kind == "line") {
      // Lines are horizontal rules, so their extent is in the width alone.
      EXPECT_EQ(cs[i].height, 0);
      EXPECT_EQ(cs[i].name, "?Line" + std::to_string(cs[i].number));
    }
    if (cs[i].kind == "text") {
      EXPECT_EQ(cs[i].name, "?String" + std::to_string(cs[i].number));
    }
  }
}

TEST(VoucherReportLayout, SampleControlsAsStored) {
  struct Row {
    int number;
    const char* name;
    const char* textOrVariable;
    int x, y, width, height;
    const char* face;
    int size, weight;
    const char* picture;
    Justify justify;
    int offset;
  };
  // Sizes of -1, and an empty face with size 0, are the values the layout holds for controls that
  // state no size or font of their own. They are compared as they stand, not as measured results.
  const Row rows[] = {
      {3, "?String3", "Comprobante de Ingreso Nro.", 4917, 458, -1, -1, "Garamond", 14, 700, "",
       Justify::Left, 0},
      {6, "?EPR:RAZON", "EPR:RAZON", 1844, 63, 5625, 188, "", 0, 0, "S80", Justify::Left, 0},
      {7, "?LOGO", "", 646, 83, 1073, 792, "", 0, 0, "", Justify::Left, 0},
      {16, "?VLRNET", "VLRNET", 6000, 1031, -1, -1, "Times New Roman", 11, 700, "s18",
       Justify::Right, 4},
      {17, "?LOC:CBTE_CNT", "LOC:CBTE_CNT", 3792, 1031, -1, -1, "Draft 13cpi", 8, 400, "s20",
       Justify::Left, 0},
      {19, "?RPT:ANOPAG", "RPT:ANOPAG", 1240, 1031, -1, 219, "Times New Roman", 11, 700, "n4b",
       Justify::Right, 20},
      {20, "?RPT:MESPAG", "RPT:MESPAG", 1865, 1031, 229, 219, "Times New Roman", 11, 700, "n2b",
       Justify::Right, 20},
      {23, "?PRO:RAZONSOCIAL", "PRO:RAZONSOCIAL", 1646, 1281, 3813, 167, "Garamond", 10, 700, "s60",
       Justify::Left, 4},
      {31, "?String31", "Descripción", 1458, 1917, -1, -1, "Garamond", 9, 400, "", Justify::Left,
       0},
      {35, "?String35", "Consignado en ", 1229, 3979, -1, -1, "Draft 13cpi", 9, 700, "",
       Justify::Left, 0},
      {43, "?String43", "Fecha de Consigancion :", 708, 4344, -1, -1, "Arial", 9, 700, "",
       Justify::Left, 0},
      {44, "?RPT:FCHCONSIGNA", "RPT:FCHCONSIGNA", 2188, 4344, -1, -1, "", 0, 0, "d6.",
       Justify::Left, 0},
      {82, "?LOC:OBSERVACIONES_3", "LOC:OBSERVACIONES[3]", 698, 3729, 6917, 146, "Garamond", 8, 400,
       "s130", Justify::Left, 0},
      {83, "?Line83", "", 667, 3875, 6792, 0, "", 0, 0, "", Justify::Left, 0},
      {86, "?LOC:BCO_DSC", "LOC:BCO_DSC", 2198, 3979, 1688, 188, "Garamond", 10, 700, "s25",
       Justify::Left, 1},
      {95, "?GLO:USUARIO", "GLO:USUARIO", 917, 4802, -1, -1, "Garamond", 10, 700, "s15",
       Justify::Left, 0},
      {96, "?String96", "C.C o NIT", 6750, 4802, -1, -1, "Garamond", 10, 700, "", Justify::Left, 0},
  };
  for (const auto& r : rows) {
    const ReportControl& c = control(r.number);
    SCOPED_TRACE(r.name);
    EXPECT_EQ(c.name, r.name);
    // Text controls carry their wording in text and the others a variable. An empty string in a
    // line or image row therefore demands that its variable be empty.
    EXPECT_EQ(c.kind == "text" ? c.text : c.variable, r.textOrVariable);
    EXPECT_EQ(c.x, r.x);
    EXPECT_EQ(c.y, r.y);
    EXPECT_EQ(c.width, r.width);
    EXPECT_EQ(c.height, r.height);
    EXPECT_EQ(c.font.face, r.face);
    EXPECT_EQ(c.font.size, r.size);
    EXPECT_EQ(c.font.weight, r.weight);
    EXPECT_EQ(c.picture, r.picture);
    EXPECT_EQ(c.justify, r.justify);
    EXPECT_EQ(c.offset, r.offset);
  }
}

TEST(VoucherReportLayout, SevenRowGridOfAccountingLines) {
  // Control number and y of each column by row: code, description, amount, mark, detail.
  const int numbers[7][5] = {{46, 47, 48, 49, 50}, {52, 53, 51, 55, 54}, {57, 58, 56, 60, 59},
                             {64, 65, 61, 62, 63}, {67, 68, 69, 70, 71}, {72, 73, 74, 75, 76},
                             {78, 66, 77, 85, 84}};
  // The rows are mostly 177 apart, but some cells sit about 10 higher or lower than their
  // neighbours and the last row is 188 below the sixth at its first column. The positions are
  // therefore listed one by one instead of computed.
  const int ys[7][5] = {{2125, 2125, 2125, 2125, 2125}, {2302, 2302, 2292, 2292, 2292},
                        {2479, 2479, 2479, 2479, 2479}, {2656, 2656, 2656, 2667, 2656},
                        {2833, 2833, 2833, 2833, 2833}, {3010, 3010, 3010, 3010, 3010},
                        {3198, 3188, 3188, 3188, 3188}};
  const char* vars[5] = {"LOC:IMPUTACION", "LOC:DSC_IPF", "LOC:VR_CIGH", "LOC:DB_CR",
                         "LOC:DETALLE"};
  const int xs[5] = {698, 1417, 3031, 4510, 4854};
  const char* pictures[5] = {"s15", "s30", "N21.2b", "s2", "s45"};
  for (int row = 0; row < 7; ++row) {
    for (int col = 0; col < 5; ++col) {
      const ReportControl& c = control(numbers[row][col]);
      // Subscripts count from 1, so row 0 of the table is LOC:IMPUTACION[1].
      std::string var = std::string(vars[col]) + "[" + std::to_string(row + 1) + "]";
      SCOPED_TRACE(var);
      EXPECT_EQ(c.variable, var);
      EXPECT_EQ(c.x, xs[col]);
      EXPECT_EQ(c.y, ys[row][col]);
      // The first code cell is narrower in characters than the rest: s12 against s15, so a code of
      // 14 characters is cut in row 1 and whole in rows 2 to 7.
      EXPECT_EQ(c.picture, row == 0 && col == 0 ? "s12" : pictures[col]);
      EXPECT_EQ(c.font.face, col == 2 ? "Arial" : "Garamond");
      EXPECT_EQ(c.font.size, row == 0 && col == 3 ? 9 : 8);
    }
    const ReportControl& code = control(numbers[row][0]);
    // The first code cell states no width, while the other six have a box of 667.
    EXPECT_EQ(code.width, row == 0 ? -1 : 667);
    const ReportControl& amount = control(numbers[row][2]);
    EXPECT_EQ(amount.justify, Justify::Right);
    EXPECT_EQ(amount.offset, 60);
  }
}

TEST(ProgressWindowLayout, CaptionSizeAndControls) {
  const WindowLayout& w = progressWindowLayout();
  EXPECT_EQ(w.name, "ProgressWindow");
  EXPECT_EQ(w.caption, "Report Progress...");
  EXPECT_EQ(w.width, 142);
  EXPECT_EQ(w.height, 59);
  EXPECT_TRUE(w.centred);
  struct Row {
    const char* name;
    const char* kind;
    int x, y, width, height;
    const char* text;
  };
  const Row rows[] = {{"?PROGRESS:THERMOMETER", "progress", 15, 15, 111, 12, ""},
                      {"?PROGRESS:USERSTRING", "text", 0, 3, 141, 10, ""},
                      {"?PROGRESS:PCTTEXT", "text", 0, 30, 141, 10, ""},
                      {"?PROGRESS:CANCEL", "button", 45, 42, 50, 15, "Cancel"}};
  // This has to stop the test on failure, since the loop below indexes four controls without a
  // bounds check.
  ASSERT_EQ(w.controls.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const auto& c = w.controls[i];
    EXPECT_EQ(c.number, static_cast<int>(i + 1));
    EXPECT_EQ(c.name, rows[i].name);
    EXPECT_EQ(c.kind, rows[i].kind);
    EXPECT_EQ(c.x, rows[i].x);
    EXPECT_EQ(c.y, rows[i].y);
    EXPECT_EQ(c.width, rows[i].width);
    EXPECT_EQ(c.height, rows[i].height);
    EXPECT_EQ(c.text, rows[i].text);
  }
  EXPECT_EQ(w.controls[0].attributes, "range 0 to 100");
}

TEST(LayoutParsing, MalformedDocumentsAreRefused) {
  // The built-in layouts must have loaded without error first; the refusals below then concern the
  // documents given here.
  EXPECT_TRUE(storedLayoutsStatus().ok()) << storedLayoutsStatus().message;
  const char* bad[] = {
      "{",                                       // not JSON
      R"({"reports":{}})",                       // no such report
      R"({"reports":{"Report":{"paper":{}}}})",  // missing measures
  };
  for (const char* doc : bad) {
    ReportLayout l;
    const Status st = parseReportLayout(doc, "Report", l);
    EXPECT_EQ(st.code, kLayoutError) << doc;
    // The message must name the report that was asked for, whatever the reason for the refusal.
    EXPECT_NE(st.message.find("No se puede leer el diseño Report"), std::string::npos)
        << st.message;
  }
}

}  // namespace
}  // namespace ech31
