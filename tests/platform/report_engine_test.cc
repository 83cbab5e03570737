/*
 * Runs a seven-control layout through the report engine and checks the pages it delivers, the page
 * images it queues, the PDF it writes and the journal entries it leaves. The fixture's factory
 * callback collects finished pages, and its journal is installed globally for the length of a
 * test. A test creates a report over bound values, makes its settings, opens it, prints bands with
 * printDetail and ends with endPage, because a page reaches the callback only once it is finished.
 * Closing a report deletes the files it made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "data/date_time.h"
#include "data/picture.h"
#include "platform/journal/journal.h"
#include "platform/render/page.h"
#include "platform/report/report.h"
#include "tests/support/recording_printer.h"

namespace ech31 {
namespace {

// A small layout: a fixed text, a cut field, a right-justified amount, a date, a line.
ReportLayout smallLayout() {
  ReportLayout l;
  l.name = "Report";
  l.defaultFont = {"Draft 13cpi", 9, 400, false, -1};
  l.groupVariable = "K";
  auto add = [&](ReportControl c) {
    c.number = static_cast<int>(l.controls.size()) + 1;
    l.controls.push_back(std::move(c));
  };
  ReportControl g;
  g.kind = "group";
  g.name = "?Group1";
  add(g);
  ReportControl b;
  b.kind = "band";
  b.name = "?Detail2";
  add(b);
  ReportControl t;
  t.kind = "text";
  t.name = "?String3";
  t.text = "Valor :";
  t.x = 100;
  t.y = 100;
  add(t);  // 3
  ReportControl name;
  name.kind = "field";
  name.name = "?NAME";
  name.variable = "NAME";
  name.picture = "s10";
  name.x = 100;
  name.y = 400;
  name.width = 500;  // 6 characters of 76.9 fit, the 7th does not
  name.height = 188;
  add(name);  // 4
  ReportControl amount;
  amount.kind = "field";
  amount.name = "?AMOUNT";
  amount.variable = "AMOUNT";
  // The trailing b leaves a zero amount blank. No width is set for this control, so its box takes
  // its width from the picture.
  amount.picture = "N21.2b";
  amount.x = 3000;
  amount.y = 400;
  amount.justify = Justify::Right;
  amount.offset = 60;
  amount.font = {"Arial", 8, 400, false, -1};
  add(amount);  // 5
  ReportControl date;
  date.kind = "field";
  date.name = "?DATE";
  date.variable = "DATE";
  date.picture = "d6.";
  date.x = 100;
  date.y = 700;
  add(date);  // 6
  ReportControl line;
  line.kind = "line";
  line.name = "?Line7";
  line.x = 50;
  line.y = 900;
  line.width = 1000;
  line.height = 0;
  add(line);  // 7
  return l;
}

// What the bound fields read. With the defaults only the name prints, since a zero amount and a
// zero date both come out as nothing.
struct Values {
  std::string name = "Ana";
  double amount = 0;
  int32_t day = 0;
};

// The getters keep a reference to v and read it when a band is printed, so changing v between two
// printDetail calls changes the next band. v must outlive the report; the tests declare it first,
// so it is destroyed last.
std::vector<Binding> bind(Values& v) {
  return {{"NAME", [&v] { return BoundValue(v.name); }},
          {"AMOUNT", [&v] { return BoundValue(v.amount); }},
          {"DATE", [&v] { return BoundValue(DateValue{v.day}); }}};
}

class ReportEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("report_engine_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so leftovers under the same name are cleared first. One test later
    // requires the folder to be empty.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setJournal(&journal_);
    // Pages are copied out of the callback, so they can still be examined after the report has
    // moved on or closed.
    factory_ = makeReportFactory([this](const Page& p) { pages_.push_back(p); });
  }
  void TearDown() override {
    // journal_ is a member and dies with the fixture, so the global pointer to it has to be
    // cleared here.
    setJournal(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::vector<std::string> events(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : journal_.events()) {
      if (e.at("event") == name) out.push_back(e.dump());
    }
    return out;
  }
  // Finds the first run whose text begins with the given bytes; rfind at position 0 tests the
  // prefix only. The result points into p, so it is good only while that page stays where it is,
  // and another page added to pages_ may move it.
  const TextRun* textOf(const Page& p, const std::string& starts) {
    for (const auto& t : p.texts) {
      if (t.text.rfind(starts, 0) == 0) return &t;
    }
    return nullptr;
  }

  std::filesystem::path dir_;
  MemoryJournal journal_;
  std::unique_ptr<ReportFactory> factory_;
  std::vector<Page> pages_;
};

TEST_F(ReportEngineTest, ThreeBandsGoOnTwoPagesAndEveryPageIsDelivered) {
  ReportLayout l = smallLayout();
  Values v;
  auto r = factory_->create(l, bind(v), dir_.string());
  Queue<QPREVIEWEntry> queue;
  r->attachPageQueue(&queue);
  r->open();
  // A band is 5125 high on paper 11000 high. The second starts at 5624 and ends at 10749, which
  // leaves no room for a third, so C opens page 2 and thereby finishes page 1.
  for (const char* key : {"A", "B", "C"}) r->printDetail(key);
  EXPECT_EQ(r->pagesDone(), 1);  // the second page is still open
  r->endPage();
  r->endPage();  // nothing more to finish
  ASSERT_EQ(pages_.size(), 2u);
  EXPECT_EQ(r->pagesDone(), 2);

  // Band tops: body top + 10, then 10 below the first band; page 2 starts again at the top.
  auto tops = [&](const Page& p) {
    std::vector<int> ys;
    for (const auto& t : p.texts) {
      // The fixed text sits 100 below the top of its band, so taking 100 from its clip gives the
      // band's top.
      if (t.text == "Valor :") ys.push_back(t.clip.y - 100);
    }
    return ys;
  };
  EXPECT_EQ(tops(pages_[0]), (std::vector<int>{479 + 10, 479 + 10 + 5125 + 10}));
  EXPECT_EQ(tops(pages_[1]), (std::vector<int>{479 + 10}));
  EXPECT_EQ(pages_[0].texts[0].clip.x, 271 + 10 + 100);
  EXPECT_EQ(pages_[0].number, 1);
  EXPECT_EQ(pages_[1].number, 2);
  ASSERT_EQ(pages_[0].lines.size(), 2u);
  EXPECT_EQ(pages_[0].lines[0].y1, pages_[0].lines[0].y2);  // horizontal

  ASSERT_EQ(queue.count(), 2u);
  for (const auto& e : queue) EXPECT_TRUE(std::filesystem::exists(e.FILENAME.trimmed()));
  EXPECT_EQ(events("report.detail").size(), 3u);
  ASSERT_EQ(events("report.page").size(), 2u);
  EXPECT_NE(events("report.page")[1].find("\"page\":2"), std::string::npos);
  std::string pdf = r->documentPath();
  ASSERT_FALSE(pdf.empty());
  EXPECT_GT(std::filesystem::file_size(pdf), 1000u);

  RecordingPrinter printer("vpdf");
  printer.setCopies(2);
  EXPECT_EQ(r->printPages(printer).message, "");
  ASSERT_EQ(printer.jobs().size(), 1u);
  EXPECT_EQ(printer.jobs()[0].pdfPath, pdf);
  EXPECT_EQ(printer.jobs()[0].title, "Comprobantes de Ingreso");
  // The printer's own copies setting was journaled earlier, so the last entry has to be the one
  // from printPages. Its copies value comes from the printer, and its file is null because nothing
  // was printed to a file.
  auto printed = journal_.events().back();
  EXPECT_EQ(printed.at("event"), "report.printPages");
  EXPECT_EQ(printed.at("pages"), 2);
  EXPECT_EQ(printed.at("copies"), 2);
  EXPECT_TRUE(printed.at("file").is_null());

  std::string first = queue.get(1)->FILENAME.trimmed();
  // Closing removes the page images and the PDF alike, so whoever wants to keep the document must
  // print or copy it before this call.
  r->close();
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(events("report.close").size(), 1u);
}

// A held band waits with the values it was printed with: kept, it takes the next place on
// the page; dropped, it leaves no trace (no place, no page, no text).
TEST_F(ReportEngineTest, HeldBandsArePlacedWhenKeptAndLeaveNoTraceWhenDropped) {
  ReportLayout l = smallLayout();
  Values v;
  auto r = factory_->create(l, bind(v), dir_.string());
  Queue<QPREVIEWEntry> queue;
  r->attachPageQueue(&queue);
  r->open();
  struct Step {
    const char* name;
    bool keep;
  };
  for (Step s : {Step{"Uno", true}, Step{"Dos", false}, Step{"Tres", false}, Step{"Cuatro", true},
                 Step{"Cinco", true}}) {
    r->holdDetails();
    v.name = s.name;
    r->printDetail(s.name);
    v.name = "cambiado";  // the band keeps what the fields held when it was printed
    if (s.keep) {
      r->keepDetails();
    } else {
      r->dropDetails();
    }
  }
  r->endPage();
  ASSERT_EQ(pages_.size(), 2u);
  std::vector<std::vector<std::string>> names;
  for (const Page& p : pages_) {
    names.emplace_back();
    for (const auto& t : p.texts) {
      // Keeps only the names. The cast matters because isalpha is undefined for negative values,
      // which bytes of accented letters can be where char is signed.
      if (t.text != "Valor :" && !t.text.empty() &&
          std::isalpha(static_cast<unsigned char>(t.text[0])))
        names.back().push_back(t.text);
    }
  }
  // Three bands are kept and two fit on a page, so Cuatro takes the place right below Uno and
  // Cinco starts page 2. Had the dropped bands used up space, there would be a third page.
  EXPECT_EQ(names, (std::vector<std::vector<std::string>>{{"Uno", "Cuatro"}, {"Cinco"}}));
  EXPECT_EQ(queue.count(), 2u);
  EXPECT_EQ(events("report.drop").size(), 2u);
  r->close();
}

// On demand the queue names the page images from the start, but their files appear only
// when asked for, with the same bytes as when each is written as its page is finished; pages
// after that wait again.
TEST_F(ReportEngineTest, PageImagesOnDemandAreWrittenWhenAskedWithTheSameBytes) {
  ReportLayout l = smallLayout();
  Values v;
  auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::vector<std::string> eager;
  {
    auto r = factory_->create(l, bind(v), dir_.string());
    Queue<QPREVIEWEntry> queue;
    r->attachPageQueue(&queue);
    r->open();
    for (const char* key : {"A", "B", "C"}) r->printDetail(key);
    r->endPage();
    // The bytes must be read before close, which deletes the image files.
    for (const auto& e : queue) eager.push_back(bytesOf(e.FILENAME.trimmed()));
    r->close();
  }
  ASSERT_EQ(eager.size(), 2u);

  auto r = factory_->create(l, bind(v), dir_.string());
  Queue<QPREVIEWEntry> queue;
  // Chosen before any band is printed, so that the first finished page already waits for the
  // request.
  r->setPageImages(PageImages::OnRequest);
  r->attachPageQueue(&queue);
  r->open();
  for (const char* key : {"A", "B", "C"}) r->printDetail(key);
  r->endPage();
  ASSERT_EQ(queue.count(), 2u);
  for (const auto& e : queue) EXPECT_FALSE(std::filesystem::exists(e.FILENAME.trimmed()));
  EXPECT_TRUE(r->writePageImages().ok());
  // Queue positions count from 1 while the vector counts from 0, hence i + 1.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(bytesOf(queue.get(i + 1)->FILENAME.trimmed()), eager[i]) << i;
  }
  r->printDetail("D");
  r->endPage();
  ASSERT_EQ(queue.count(), 3u);
  EXPECT_FALSE(std::filesystem::exists(queue.get(3)->FILENAME.trimmed()));
  EXPECT_TRUE(r->writePageImages().ok());
  EXPECT_GT(std::filesystem::file_size(queue.get(3)->FILENAME.trimmed()), 0u);
  EXPECT_EQ(bytesOf(queue.get(1)->FILENAME.trimmed()), eager[0]);  // written once
  r->close();
  // The entries stay in the queue after close; only the files they name are gone.
  for (const auto& e : queue) EXPECT_FALSE(std::filesystem::exists(e.FILENAME.trimmed()));
}

TEST_F(ReportEngineTest, FieldsAreFormattedJustifiedAndCutAtTheBox) {
  ReportLayout l = smallLayout();
  Values v;
  auto r = factory_->create(l, bind(v), dir_.string());
  r->open();
  struct Case {
    std::string name;
    double amount;
    int32_t day;
    std::string shownName, shownAmount;
  };
  // The name is set at 18 characters an inch, so each takes 1000 / 18 = 55.6 and nine make exactly
  // 500, the width of the box. The tenth is cut. Cutting counts characters rather than bytes: the
  // nine accented letters of the last case are 18 bytes in UTF-8.
  const Case cases[] = {
      {"Ana", 1234567.5, *dayNumber(2024, 3, 5), "Ana", "1,234,567.50"},
      {"Bernardino", -5, 0, "Bernardin", "-5.00"},  // 10 characters, 9 fit in 500
      {"ÁÉÍÓÚñÑüÁÉ", 0, 0, "ÁÉÍÓÚñÑüÁ", ""},        // whole characters only; 0 prints nothing
  };
  for (const auto& c : cases) {
    v.name = c.name;
    v.amount = c.amount;
    v.day = c.day;
    r->printDetail(c.name);
    // Finishing the page after every band gives each case a page of its own, which is then the
    // last in pages_.
    r->endPage();
    ASSERT_FALSE(pages_.empty());
    const Page& p = pages_.back();
    // One byte is enough to tell the name from the other texts. For the accented case it is only
    // the first half of a letter, which still works because textOf compares bytes.
    const TextRun* name = textOf(p, c.shownName.substr(0, 1));
    ASSERT_NE(name, nullptr) << c.name;
    EXPECT_EQ(name->text, c.shownName);
    EXPECT_LE(name->x + name->width, name->clip.x + name->clip.width);
    int sum = 0;
    for (int a : name->advances) sum += a;
    // Character advances are rounded so that they add up to the rounded width; otherwise text
    // placed by advances would drift from its measured end.
    EXPECT_EQ(sum, name->width);
    const TextRun* amount = nullptr;
    for (const auto& t : p.texts) {
      // The amount is the only control set in Arial, so the requested face identifies it even when
      // its text is unknown.
      if (t.font.requested == "Arial") amount = &t;
    }
    if (c.shownAmount.empty()) {
      EXPECT_EQ(amount, nullptr) << c.name;
      EXPECT_EQ(p.texts.size(), 2u) << "zero date and zero amount print nothing";
      continue;
    }
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->text, c.shownAmount);
    // With right alignment x is where the text ends, not where it starts.
    EXPECT_EQ(amount->align, TextAlign::Right);
    // Natural box: 21 digit widths; the text ends 60 inside its right edge.
    EXPECT_EQ(amount->x, amount->clip.x + amount->clip.width - 60);
    EXPECT_EQ(amount->clip.x, 271 + 10 + 3000);
  }
  const TextRun* date = nullptr;
  for (const auto& t : pages_[0].texts) {
    if (t.clip.y == 479 + 10 + 700) date = &t;
  }
  ASSERT_NE(date, nullptr);
  // Comparing with formatPicture ties the report to the shared formatter instead of a fixed
  // string; the next check makes sure that the year is printed in full.
  EXPECT_EQ(date->text, formatPicture("d6.", *dayNumber(2024, 3, 5)));
  EXPECT_NE(date->text.find("2024"), std::string::npos);
}

// The printer face of the layouts is set at 18 characters an inch (docs/fonts.md), its glyphs
// at the size whose advance that is.
TEST_F(ReportEngineTest, DraftFaceAdvancesEighteenCharactersPerInch) {
  ReportLayout l = smallLayout();
  Values v;
  v.name = "MMMMii";
  auto r = factory_->create(l, bind(v), dir_.string());
  r->open();
  r->printDetail("A");
  r->endPage();
  const TextRun* name = textOf(pages_.at(0), "MMMMii");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->width, 333);  // 6 * 1000/18, rounded once
  // Wide and narrow letters advance alike. Rounding each 55.6 up to 56 would give 336, so some
  // characters take 55 to keep the total at 333.
  for (int a : name->advances) EXPECT_TRUE(a == 55 || a == 56) << a;
  // Eighteen characters an inch leave 4 points for each. A monospaced glyph about 0.6 em wide
  // needs a size near 6.67 points for that, well below the 9 the layout asks for.
  EXPECT_LT(name->font.points, 9);
  EXPECT_GT(name->font.points, 6.6);
}

TEST_F(ReportEngineTest, FontOverrideReachesEveryControl) {
  ReportLayout l = smallLayout();
  Values v;
  // Amount and date must not be zero here, or their controls would print nothing and the four
  // texts expected below would be two.
  v.amount = 12;
  v.day = 100;
  auto r = factory_->create(l, bind(v), dir_.string());
  EXPECT_EQ(r->highestControl(), 7);
  for (int i = 1; i <= r->highestControl(); ++i) {
    // The last argument carries weight and style together: adding 4096 to 700 must come out as
    // weight 700 in italics. The colour has its red and blue bytes swapped on the way, from
    // 0x0000FF to 0xFF0000. The loop also covers the group, band and line, which have no text and
    // must simply accept the call.
    r->setFont(i, "Times New Roman", 12, 0x0000FF, 700 + 4096);  // red as 0x00BBGGRR
  }
  r->open();
  r->printDetail("A");
  r->endPage();
  ASSERT_EQ(pages_.size(), 1u);
  ASSERT_EQ(pages_[0].texts.size(), 4u);
  for (const auto& t : pages_[0].texts) {
    EXPECT_EQ(t.font.requested, "Times New Roman") << t.text;
    EXPECT_EQ(t.font.family, "Liberation Serif") << t.text;
    EXPECT_EQ(t.font.points, 12);
    EXPECT_EQ(t.font.weight, 700);
    EXPECT_TRUE(t.font.italic);
    EXPECT_EQ(t.font.color, 0xFF0000u);
  }
}

TEST_F(ReportEngineTest, LandscapePagesHoldOneBandEach) {
  ReportLayout l = smallLayout();
  Values v;
  auto r = factory_->create(l, bind(v), dir_.string());
  // Turned sideways the paper is only 8500 high. A second band would start at 5624 and end at
  // 10749, so each band gets its own page.
  r->setLandscape(true);
  r->open();
  r->printDetail("A");
  r->printDetail("B");
  r->endPage();
  ASSERT_EQ(pages_.size(), 2u);
  for (const auto& p : pages_) {
    EXPECT_EQ(p.width, 11000);
    EXPECT_EQ(p.height, 8500);
    const TextRun* t = textOf(p, "Valor");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->clip.y, 479 + 10 + 100);
    // The band, 5125 high, ends inside the paper.
    EXPECT_LT(479 + 10 + 5125, p.height);
  }
}

TEST_F(ReportEngineTest, MissingBindingsAndBadImagesPrintNothingAndNeverAbort) {
  ReportLayout l = smallLayout();
  auto r = factory_->create(l, {}, dir_.string());  // nothing bound
  // The layout has no control called ?LOGO, and ?String3 is a text rather than an image. Both
  // calls report a layout error, and the report can still be opened and printed afterwards.
  EXPECT_EQ(r->setImage("?LOGO", (dir_ / "missing.jpg").string()).code, kLayoutError);
  EXPECT_EQ(r->setImage("?String3", (dir_ / "missing.jpg").string()).code, kLayoutError);
  // The new text replaces the layout's own, and its tab is printed as a blank.
  r->setText("?String3", "Otro\ttexto");
  r->open();
  r->printDetail("A");
  r->endPage();
  ASSERT_EQ(pages_.size(), 1u);
  // Only the fixed text is left, because the three fields without a binding print nothing.
  ASSERT_EQ(pages_[0].texts.size(), 1u);
  EXPECT_EQ(pages_[0].texts[0].text, "Otro texto");
  r->close();
}

TEST_F(ReportEngineTest, AnEmptyRunMakesNoPageAndPrintsNothing) {
  ReportLayout l = smallLayout();
  auto r = factory_->create(l, {}, dir_.string());
  r->open();
  // No band was printed, so there is no open page to finish and the callback is not called.
  // Printing then succeeds without sending a job, so an empty run is not an error for the caller.
  r->endPage();
  RecordingPrinter printer;
  EXPECT_EQ(r->printPages(printer).message, "");
  EXPECT_TRUE(printer.jobs().empty());
  EXPECT_EQ(r->pagesDone(), 0);
  r->close();
}

}  // namespace
}  // namespace ech31
