// Output destinations: the disk printer, copies, the empty text file, fonts, landscape,
// page-image export, and printing from the preview.
#include "output/destinations.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/voucher/fakes/harness.h"

namespace ech31::testing {
namespace {

// Reads a whole file as bytes. A file that cannot be opened gives an empty string, so comparing
// with a non-empty text also proves that the file exists.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Trailing blanks do not matter, but the words differ in their treatment of case: only the exact
// spelling "Disco" selects the disk printer, while the other two destinations are also accepted in
// capitals and in small letters.
TEST(Destinations, Words) {
  struct Case {
    const char* word;
    bool disk, file, meta;
  };
  for (const Case& c : {Case{"Disco", true, false, false}, Case{"Disco    ", true, false, false},
                        Case{"DISCO", false, false, false}, Case{"disco", false, false, false},
                        Case{"Archivo", false, true, false}, Case{"ARCHIVO  ", false, true, false},
                        Case{"archivo", false, true, false}, Case{"MetaFile", false, false, true},
                        Case{"METAFILE", false, false, true}, Case{"metafile", false, false, true},
                        Case{"Pantalla", false, false, false}, Case{"", false, false, false}}) {
    EXPECT_EQ(isDiskDestination(c.word), c.disk) << c.word;
    EXPECT_EQ(isFileDestination(c.word), c.file) << c.word;
    EXPECT_EQ(isMetaFileDestination(c.word), c.meta) << c.word;
  }
}

// The first two cases end early, by an empty queue or a declined dialog, yet the printer stays
// redirected. The number of copies is set in all five cases, redirected or not. SAVPRINTER
// receives the name of the earlier printer only when there is a redirection.
TEST(Destinations, DiskPrinterAndCopiesStayWhateverTheExit) {
  struct Case {
    const char* destino;
    std::vector<std::string> queue;
    FakeEnvironment::Dialog dialog;
    bool redirected;
  };
  for (const Case& c : {Case{"Disco", {}, FakeEnvironment::Dialog::Confirm, true},
                        Case{"Disco", {"R1"}, FakeEnvironment::Dialog::Decline, true},
                        Case{"Disco", {"R1"}, FakeEnvironment::Dialog::Confirm, true},
                        Case{"DISCO", {"R1"}, FakeEnvironment::Dialog::Confirm, false},
                        Case{"Pantalla", {}, FakeEnvironment::Dialog::Confirm, false}}) {
    Harness h;
    h.addReceipt({});
    h.environment.destino = c.destino;
    h.environment.dialog = c.dialog;
    // The trailing blanks imitate a fixed-width field; the printer must get the name without them.
    h.environment.tmpfile = h.dir + "/impreso   ";
    h.environment.settings = [](QtvValues& q) {
      q.GENPRINT = "PDF-Disco";
      q.NCOPIAS = 3;
    };
    h.setQueue(c.queue);
    // The result is not checked, because these cases deliberately include runs that stop before
    // any output.
    h.run();
    EXPECT_EQ(h.printer.copies(), 3) << c.destino;
    const SharedValues v = shared().snapshot();
    if (c.redirected) {
      EXPECT_EQ(v.QTV.SAVPRINTER.trimmed(), "Oficina");
      EXPECT_EQ(h.printer.deviceName(), "PDF-Disco");
      EXPECT_TRUE(h.printer.printToFile());
      EXPECT_EQ(h.printer.printFileName(), h.dir + "/impreso");
    } else {
      EXPECT_TRUE(v.QTV.SAVPRINTER.empty()) << c.destino;
      EXPECT_EQ(h.printer.deviceName(), "Oficina") << c.destino;
      EXPECT_FALSE(h.printer.printToFile()) << c.destino;
    }
    // Closing the preview without printing prints nothing.
    EXPECT_TRUE(h.printer.jobs().empty());
  }
}

TEST(Destinations, PrintingFromThePreviewGoesToTheCurrentPrinter) {
  Harness h;
  h.addReceipt({});
  h.environment.destino = "Disco";
  h.environment.settings = [](QtvValues& q) {
    q.GENPRINT = "PDF-Disco";
    q.NCOPIAS = 2;
  };
  // An answer of 1 from the preview asks for printing; with the default 0 no job is made.
  h.previews.answer = 1;
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  ASSERT_EQ(h.printer.jobs().size(), 1u);
  const auto job = h.printer.jobs()[0];
  EXPECT_TRUE(job.toFile);
  EXPECT_EQ(job.fileName, h.dir + "/salida");
  EXPECT_EQ(job.device, "PDF-Disco");
  // One job carrying the copy count, not two jobs.
  EXPECT_EQ(job.copies, 2);
  // The preview was shown the page of the voucher.
  ASSERT_EQ(h.previews.shown().size(), 1u);
  EXPECT_EQ(h.previews.shown()[0].size(), 1u);
}

TEST(Destinations, FileDestinationLeavesAnEmptyKvx) {
  for (const char* word : {"Archivo", "ARCHIVO", "archivo"}) {
    Harness h;
    h.addReceipt({});
    const std::string kvx = h.dir + "/salida.kvx";
    // Old content is put there first, so a size of 0 proves that the run emptied the file rather
    // than merely leaving it alone.
    std::ofstream(kvx) << "datos de antes";
    h.environment.destino = word;
    h.setQueue({"R1"});
    ASSERT_EQ(h.run(), 1);
    ASSERT_TRUE(std::filesystem::exists(kvx)) << word;
    EXPECT_EQ(std::filesystem::file_size(kvx), 0u) << word;
  }
  // A run that ends before its output makes no file.
  Harness h;
  h.environment.destino = "Archivo";
  h.setQueue({});
  h.run();
  EXPECT_FALSE(std::filesystem::exists(h.dir + "/salida.kvx"));
}

// Face and size are given in both passes, but only SLCFONT makes them count: without it no control
// may be touched and the face stays empty. When chosen, the font goes to each control from 1 to
// the highest number, in order.
TEST(Destinations, FontOverrideReachesEveryControlAndLandscapeTurnsThePage) {
  for (bool chosen : {false, true}) {
    Harness h;
    h.addReceipt({});
    h.environment.settings = [chosen](QtvValues& q) {
      q.SLCFONT = chosen;
      q.TYPEFACE = "DejaVu Sans";
      q.FONTSIZE = 9;
      q.LANDSCAPE = chosen;
    };
    h.setQueue({"R1"});
    ASSERT_EQ(h.run(), 1);
    // Kept as a copy: reports() returns a temporary vector, and a reference to its element would
    // not outlive this line.
    const ReportRecord r = h.reports.reports()[0];
    std::vector<int> expected;
    if (chosen)
      for (int i = 1; i <= h.reports.highest; ++i) expected.push_back(i);
    EXPECT_EQ(r.fontControls, expected);
    EXPECT_EQ(r.fontFace, chosen ? "DejaVu Sans" : "");
    EXPECT_EQ(r.landscape, chosen);
  }
}

// The fake report puts two bands on a page, so R1 and R2 fill page 1 and R3 alone makes page 2.
// Copies get a three-digit number after the stem, and there must be no third. The index names both
// copies and has to begin with the #REPORT line.
TEST(Destinations, MetaFileCopiesThePagesAndWritesTheIndex) {
  for (const char* word : {"MetaFile", "metafile"}) {
    Harness h;
    for (const char* k : {"R1", "R2", "R3"}) {
      ReceiptSeed r;
      r.key = k;
      h.addReceipt(r);
    }
    h.environment.destino = word;
    h.setQueue({"R1", "R2", "R3"});
    ASSERT_EQ(h.run(), 1);
    const std::string stem = h.dir + "/salida";
    EXPECT_EQ(slurp(stem + "001.wmf"), "page 1") << word;
    EXPECT_EQ(slurp(stem + "002.wmf"), "page 2") << word;
    EXPECT_FALSE(std::filesystem::exists(stem + "003.wmf"));
    const std::string index = slurp(stem + ".wkv");
    EXPECT_NE(index.find(stem + "001.wmf"), std::string::npos) << index;
    EXPECT_NE(index.find(stem + "002.wmf"), std::string::npos) << index;
    EXPECT_EQ(index.rfind("#REPORT,AT(271,479,7927,10063)", 0), 0u) << index;
  }
}

TEST(Destinations, PageImagesOfTheRunAreRemovedAtItsEnd) {
  Harness h;
  h.addReceipt({});
  h.setQueue({"R1"});
  ASSERT_EQ(h.run(), 1);
  // Taken from the report's record, because the name of the run's folder is not known in advance.
  // It must lie under the harness folder and be gone once the run has returned.
  const std::string folder = h.reports.reports()[0].workDir;
  EXPECT_FALSE(folder.empty());
  EXPECT_EQ(folder.rfind(h.dir + "/", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace ech31::testing
