/*
 * Exercises the export that copies queued page images to numbered files beside a stem and lists
 * them in a .wkv index. Tests queue pages with page(), run exportPageImages, then compare file
 * contents, the number of files in the output folder and the reported problems. Missing, empty or
 * locked pages are skipped without using up a number, whereas a copy that cannot be written keeps
 * its number and its index line.
 */
#include "output/page_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/textfile/text_file.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;

// Source images live in pages/ and results in out/, so filesIn(out) counts only what the export
// produced or a test placed there.
class PageExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/page_export_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ + "/pages");
    fs::create_directory(dir_ + "/out");
    stem_ = dir_ + "/out/vales";
    asc4_ = makeTextFile();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Adds a page image with `bytes` to the queue (`bytes` null: a name that does not exist).
  void page(const char* bytes, const std::string& padding = "") {
    const std::string path = dir_ + "/pages/p" + std::to_string(++pages_) + ".wmf";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // export reads them. An empty string still creates a file, of length zero.
    if (bytes) std::ofstream(path, std::ios::binary) << bytes;
    QPREVIEWEntry e;
    // The padding goes only into the queued name; the file on disk is named without it.
    e.FILENAME = path + padding;
    q_.append(e);
  }
  // Binary mode keeps the \r\n endings for exact comparison. A file that cannot be opened reads as
  // an empty string.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Builds the expected index text: the header, then stem_ plus each given suffix, with every line
  // ended by \r\n.
  std::string index(std::initializer_list<std::string> names) const {
    std::string s = std::string(kPageIndexHeader) + "\r\n";
    for (const auto& n : names) s += stem_ + n + "\r\n";
    return s;
  }
  int filesIn(const std::string& d) const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(d)) n += e.is_regular_file();
    return n;
  }

  std::string dir_, stem_;
  std::unique_ptr<TextFile> asc4_;
  Queue<QPREVIEWEntry> q_;
  int pages_ = 0;
};

TEST_F(PageExport, KeptPagesAreNumberedWithoutGapsAndListed) {
  struct Case {
    const char* what;
    std::vector<const char*> pages;   // nullptr: page image missing
    std::vector<std::string> copies;  // contents of 001, 002...
  } cases[] = {
      {"second of three empty", {"uno", "", "tres"}, {"uno", "tres"}},
      {"one page", {"solo"}, {"solo"}},
      {"missing and empty pages take no number", {nullptr, "", "b", nullptr, "e"}, {"b", "e"}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh directory. SetUp does not touch q_, but any entries still queued from
    // an earlier case name files in a directory already removed, so they count as missing pages.
    SetUp();
    for (const char* p : c.pages) page(p);
    const PageExportResult r = exportPageImages(q_, *asc4_, stem_);
    EXPECT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r.kept, static_cast<int>(c.copies.size())) << c.what;
    std::string expected = std::string(kPageIndexHeader) + "\r\n";
    for (size_t k = 0; k < c.copies.size(); ++k) {
      // Copies are numbered from 1: with "uno", "" and "tres" queued, "tres" becomes 002 rather
      // than 003.
      const std::string name = pageCopyName(stem_, static_cast<int>(k + 1));
      EXPECT_EQ(read(name), c.copies[k]) << c.what << " " << name;
      expected += name + "\r\n";
    }
    EXPECT_EQ(read(stem_ + ".wkv"), expected) << c.what;
    // The extra file is the index.
    EXPECT_EQ(filesIn(dir_ + "/out"), static_cast<int>(c.copies.size()) + 1) << c.what;
    TearDown();
  }
}

TEST_F(PageExport, CopyNamesHaveThreeDigitsAndTheIndexHeaderIsFixed) {
  EXPECT_EQ(pageCopyName("C:/tmp/x", 1), "C:/tmp/x001.wmf");
  EXPECT_EQ(pageCopyName("x", 12), "x012.wmf");
  EXPECT_EQ(pageCopyName("x", 999), "x999.wmf");
  EXPECT_EQ(pageCopyName("x  ", 3), "x003.wmf");
  EXPECT_EQ(kPageIndexHeader.size(), 71u);
}

TEST_F(PageExport, OlderFilesStayWhereThisRunWritesNothing) {
  std::ofstream(stem_ + "003.wmf") << "antigua 3";
  std::ofstream(stem_ + ".wkv") << "indice antiguo con\r\nmuchas\r\nmuchas\r\nlineas\r\n";
  page("a");
  page("b");
  // Two pages write only 001 and 002, so the old 003 is left as it was, though the new index does
  // not list it.
  ASSERT_TRUE(exportPageImages(q_, *asc4_, stem_).ok());
  EXPECT_EQ(read(stem_ + "003.wmf"), "antigua 3");
  EXPECT_EQ(read(stem_ + ".wkv"), index({"001.wmf", "002.wmf"}));  // rebuilt, not appended

  // No page kept: nothing is made and the index of the earlier run remains.
  q_.empty();
  // The queue no longer holds the first two pages; were they still there, kept would be 2 instead
  // of 0.
  page("");
  page(nullptr);
  const PageExportResult r = exportPageImages(q_, *asc4_, stem_);
  EXPECT_EQ(r.kept, 0);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(read(stem_ + ".wkv"), index({"001.wmf", "002.wmf"}));
  EXPECT_EQ(read(stem_ + "001.wmf"), "a");
}

TEST_F(PageExport, TrailingBlanksOfStemAndNamesAreIgnored) {
  page("p", "      ");
  ASSERT_TRUE(exportPageImages(q_, *asc4_, stem_ + "     ").ok());
  EXPECT_EQ(read(stem_ + "001.wmf"), "p");
  EXPECT_EQ(read(stem_ + ".wkv"), index({"001.wmf"}));
  EXPECT_EQ(filesIn(dir_ + "/out"), 2);
}

TEST_F(PageExport, PastNineHundredNinetyNineTheNumberGrowsAFourthDigit) {
  for (int i = 0; i < 1001; ++i) page("x");
  const PageExportResult r = exportPageImages(q_, *asc4_, stem_);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.kept, 1001);
  EXPECT_TRUE(fs::exists(stem_ + "999.wmf"));
  EXPECT_TRUE(fs::exists(stem_ + "1000.wmf"));
  EXPECT_TRUE(fs::exists(stem_ + "1001.wmf"));
  EXPECT_EQ(filesIn(dir_ + "/out"), 1002);
  const std::string idx = read(stem_ + ".wkv");
  // Checks the order across the change of width: 999 is followed by 1000 and 1001, with no line
  // between them.
  EXPECT_NE(idx.find(stem_ + "999.wmf\r\n" + stem_ + "1000.wmf\r\n" + stem_ + "1001.wmf\r\n"),
            std::string::npos);
}

TEST_F(PageExport, FailedCopiesAreStillListedButReported) {
  fs::create_directory(stem_ + "002.wmf");  // a folder where the second copy should go
  page("a");
  page("b");
  page("c");
  const PageExportResult r = exportPageImages(q_, *asc4_, stem_);
  // The failed second copy counts as kept, so the third page still goes to 003 instead of moving
  // up.
  EXPECT_EQ(r.kept, 3);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_NE(r.problems[0].find(stem_ + "002.wmf"), std::string::npos) << r.problems[0];
  EXPECT_EQ(read(stem_ + "003.wmf"), "c");
  EXPECT_EQ(read(stem_ + ".wkv"), index({"001.wmf", "002.wmf", "003.wmf"}));
}

TEST_F(PageExport, UnwritableOutputFolderIsReported) {
  page("a");
  page("b");
  page("c");
  const std::string missing = dir_ + "/no_existe/vales";
  const PageExportResult r = exportPageImages(q_, *asc4_, missing);
  EXPECT_EQ(r.kept, 3);
  // Three failed copies share one message that gives the first failure and counts the other two;
  // the index has its own. The export does not create the missing folder.
  ASSERT_EQ(r.problems.size(), 2u);  // the copies, once, and the index
  EXPECT_NE(r.problems[0].find("no existe"), std::string::npos) << r.problems[0];
  EXPECT_NE(r.problems[0].find("(y 2 copias más tampoco se pudieron escribir)"), std::string::npos)
      << r.problems[0];
  EXPECT_NE(r.problems[1].find(missing + ".wkv"), std::string::npos) << r.problems[1];
  EXPECT_FALSE(fs::exists(dir_ + "/no_existe"));
}

TEST_F(PageExport, PageHeldOpenByAnotherIsSkipped) {
  page("a");
  page("b");
  auto other = makeTextFile();
  other->NOMBRE = q_.get(1)->FILENAME.trimmed();
  // Holds the first page open in deny-write mode while the export runs, which is why close() comes
  // after the checks. The export passes over that page, and "b" becomes 001.
  other->open(kModeReadWriteDenyWrite);
  // If this open failed, nothing would hold the page and the test would not exercise the skip.
  ASSERT_EQ(other->errorCode(), 0);
  const PageExportResult r = exportPageImages(q_, *asc4_, stem_);
  EXPECT_EQ(r.kept, 1);
  EXPECT_EQ(read(stem_ + "001.wmf"), "b");
  other->close();
}

}  // namespace
}  // namespace ech31
