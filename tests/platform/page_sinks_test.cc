// Each page sink alone, the chain they form, and the page spool's format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files/files.h"
#include "platform/render/wmf_writer.h"
#include "platform/report/observer_sink.h"
#include "platform/report/page_image_sink.h"
#include "platform/report/page_spool.h"
#include "platform/report/pdf_sink.h"
#include "tests/platform/wmf_test_page.h"
#include "tests/support/faulty_files.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so comparing with known
// content also shows that the file exists.
std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The number is also put in the first text, so a test comparing image bytes notices pages that
// were swapped or written twice.
Page numbered(int number) {
  Page p = testing::wmfTestPage();
  p.number = number;
  p.texts[0].text += " " + std::to_string(number);  // every page's image differs
  return p;
}

class PageSinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep apart tests that run at the same time in several
    // processes. Leftovers of an earlier run with the same id are removed first.
    dir_ = fs::temp_directory_path() /
           ("page_sinks_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  PageImageNamer namer() const {
    // The folder is copied into the lambda, so the namer does not depend on the fixture object.
    return [dir = dir_](int n) { return (dir / ("p" + std::to_string(n) + ".wmf")).string(); };
  }
  fs::path dir_;
};

TEST_F(PageSinks, SpoolGivesBackEveryRecordAsWrittenThenNothing) {
  const std::string path = (dir_ / "pages.wmfs").string();
  PageSpool spool(posixFiles(), path);
  // The empty image checks that a record of size 0 is still a record and not the end. The 70000
  // bytes need more than two bytes of the size field.
  const std::vector<std::string> images = {"uno", "", std::string(70000, '\xAB'), "cuatro"};
  for (const auto& image : images) ASSERT_TRUE(spool.add(image).ok());
  // A record: its size in 4 bytes, least significant first, then its bytes.
  const std::string file = bytesOf(path);
  // The length 7 has to be given: the literal holds zero bytes, and without it the string would
  // stop after \x03.
  EXPECT_EQ(file.substr(0, 7), std::string("\x03\x00\x00\x00uno", 7));
  // Four sizes of 4 bytes and 70009 bytes of images: 70025 in all.
  EXPECT_EQ(file.size(), 4 * images.size() + 3 + 0 + 70000 + 6);
  std::string image;
  for (const auto& expected : images) {
    ASSERT_TRUE(spool.next(image).ok());
    EXPECT_EQ(image, expected);
  }
  EXPECT_EQ(spool.next(image).code, kFileError);  // the file ends here
  // Reading past the last record is an error for that call only; the spool's own state stays good.
  EXPECT_TRUE(spool.state().ok());
}

TEST_F(PageSinks, TruncatedSpoolGivesTheWholeRecordsThenAnError) {
  // The first record takes 4 + 7 = 11 bytes. A cut at 13 leaves two of the second size's four
  // bytes; a cut at 18 leaves the whole size but only three of the bytes it announces. Neither may
  // come back as a shorter image.
  for (uintmax_t cut :
       {uintmax_t{4 + 7 + 2}, uintmax_t{4 + 7 + 4 + 3}}) {  // in the size, in the bytes
    SCOPED_TRACE(cut);
    PageSpool reread(posixFiles(), (dir_ / "copia.wmfs").string());
    ASSERT_TRUE(reread.add("primera").ok());
    ASSERT_TRUE(reread.add("segunda página").ok());
    fs::resize_file(dir_ / "copia.wmfs", cut);
    std::string image;
    ASSERT_TRUE(reread.next(image).ok());
    EXPECT_EQ(image, "primera");
    Status s = reread.next(image);
    EXPECT_EQ(s.code, kFileError);
    EXPECT_NE(s.message.find("copia.wmfs"), std::string::npos) << s.message;
  }
}

TEST_F(PageSinks, SpoolThatCannotBeMadeOrWrittenSaysWhyAndStopsAdding) {
  PageSpool missing(posixFiles(), (dir_ / "no" / "pages.wmfs").string());
  Status s = missing.add("x");
  EXPECT_EQ(s.code, kFileError);
  // Finding the text at position 0 with rfind(..., 0) tests that the message starts with it; the
  // system's reason may follow.
  EXPECT_EQ(s.message.rfind("No se pudo crear el archivo de las imágenes de página ", 0), 0u)
      << s.message;
  EXPECT_EQ(errnoOf(s), ENOENT);

  FaultyFiles full(posixFiles());
  // The second append is the one for "dos", so each record goes out in a single append. If size
  // and bytes were appended separately, "uno" would already fail.
  full.failCall(FileCall::kAppend, 2, ENOSPC);
  const std::string path = (dir_ / "pages.wmfs").string();
  PageSpool spool(full, path);
  EXPECT_TRUE(spool.add("uno").ok());
  s = spool.add("dos");
  EXPECT_EQ(s.message.rfind("No se pudo escribir la imagen de una página en " + path + ": ", 0), 0u)
      << s.message;
  EXPECT_EQ(errnoOf(s), ENOSPC);
  // Only one append was set to fail, so a real attempt would succeed here. Getting the same
  // message shows that the first failure is kept and nothing is tried again.
  EXPECT_EQ(spool.add("tres").message, s.message);  // nothing more is added
  EXPECT_EQ(spool.state().message, s.message);
  std::string image;
  // A failed add does not spoil the records before it: they can still be read.
  EXPECT_TRUE(spool.next(image).ok());
  EXPECT_EQ(image, "uno");
}

TEST_F(PageSinks, FileSinkWritesEachPageImageAtOnce) {
  WmfFileSink sink(namer(), posixFiles());
  for (int n = 1; n <= 2; ++n) {
    const Page p = numbered(n);
    ASSERT_TRUE(sink.page(p).ok());
    EXPECT_EQ(sink.lastImage(), namer()(n));
    EXPECT_EQ(bytesOf(namer()(n)), wmfBytes(p));
  }
  WmfFileSink nowhere([this](int) { return (dir_ / "no" / "p.wmf").string(); }, posixFiles());
  EXPECT_EQ(nowhere.page(numbered(1)).code, kFileError);
  // After a failed page there is no image to name, so a caller cannot pick up a path that was not
  // written.
  EXPECT_EQ(nowhere.lastImage(), "");
}

TEST_F(PageSinks, SpoolSinkWritesThePageImagesOnlyWhenAskedWithTheSameBytes) {
  WmfSpoolSink sink(namer(), posixFiles(), (dir_ / "pages.wmfs").string());
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(sink.page(numbered(n)).ok());
    EXPECT_EQ(sink.lastImage(), namer()(n));  // named at once
    EXPECT_FALSE(fs::exists(namer()(n)));
  }
  ASSERT_TRUE(sink.writeWaiting().ok());
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(bytesOf(namer()(n)), wmfBytes(numbered(n))) << n;
  // Page 1's image is deleted to show whether the second writeWaiting starts again from the first
  // record: it would then reappear.
  fs::remove(namer()(1));
  ASSERT_TRUE(sink.page(numbered(4)).ok());
  ASSERT_TRUE(sink.writeWaiting().ok());
  EXPECT_EQ(bytesOf(namer()(4)), wmfBytes(numbered(4)));
  EXPECT_FALSE(fs::exists(namer()(1)));  // each image is written once

  WmfSpoolSink nowhere(namer(), posixFiles(), (dir_ / "no" / "pages.wmfs").string());
  EXPECT_EQ(nowhere.page(numbered(1)).code, kFileError);
  EXPECT_EQ(nowhere.lastImage(), "");
  // The spool's failure is reported here too, so a caller that looks only at this status still
  // learns that a page was lost.
  EXPECT_EQ(nowhere.writeWaiting().code, kFileError);
}

TEST_F(PageSinks, PdfSinkStartsAFurtherDocumentAfterFinish) {
  Page p = testing::wmfTestPage();
  p.texts.clear();  // the PDF draws texts from their glyphs, which this page has not
  // The order lists what to draw as a kind and an index into that kind's list. It is replaced
  // because the texts are gone and entries for them would point at nothing.
  p.order = {{DrawKind::Image, 0}, {DrawKind::Line, 0}};
  PdfSink sink(dir_.string(), posixFiles());
  EXPECT_EQ(sink.currentDocument(), "");
  ASSERT_TRUE(sink.page(p).ok());
  // Both pages go into the first document; only finish ends it, and the next page then opens
  // vouchers-2.pdf.
  ASSERT_TRUE(sink.page(p).ok());
  ASSERT_TRUE(sink.finish().ok());
  ASSERT_TRUE(sink.page(p).ok());
  ASSERT_TRUE(sink.finish().ok());
  const std::vector<std::string> expected = {(dir_ / "vouchers-1.pdf").string(),
                                             (dir_ / "vouchers-2.pdf").string()};
  EXPECT_EQ(sink.documents(), expected);
  // The name stays available after finish, until a further page starts another document.
  EXPECT_EQ(sink.currentDocument(), expected[1]);
  for (const auto& path : expected) EXPECT_EQ(bytesOf(path).substr(0, 5), "%PDF-") << path;
}

// The chain gives every sink each page in order and returns the first failure.
TEST_F(PageSinks, ChainHandsEveryPageToEverySinkAndReturnsTheFirstFailure) {
  // Declared before head because the observers inside the chain keep a reference to it. The second
  // observer stores negative numbers, so the list shows which sink got which page and when.
  std::vector<int> seen;
  WmfFileSink head(
      [this](int n) {
        // Page 2 is sent to a folder that does not exist, so the head of the chain fails while the
        // observers behind it must still receive the page.
        return n == 2 ? (dir_ / "no" / "p.wmf").string() : (dir_ / "p.wmf").string();
      },
      posixFiles());
  head.chain(std::make_unique<ObserverSink>([&](const Page& p) { seen.push_back(p.number); }));
  head.chain(std::make_unique<ObserverSink>([&](const Page& p) { seen.push_back(-p.number); }));
  EXPECT_TRUE(head.page(numbered(1)).ok());
  Status s = head.page(numbered(2));
  EXPECT_EQ(s.code, kFileError);
  EXPECT_NE(s.message.find("p.wmf"), std::string::npos);
  EXPECT_EQ(seen, (std::vector<int>{1, -1, 2, -2}));
  // The failure belonged to that page's call; finish does not repeat it.
  EXPECT_TRUE(head.finish().ok());
}

}  // namespace
}  // namespace ech31
