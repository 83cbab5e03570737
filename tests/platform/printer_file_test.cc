#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/journal/journal.h"
#include "platform/printer/print_file.h"
#include "platform/printer/printer.h"
#include "tests/support/recording_printer.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class PrintFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ech31-printfile-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    pdf_ = dir_ / "doc.pdf";
    std::ofstream(pdf_, std::ios::binary) << "%PDF-1.5\nfake\n%%EOF\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_ / "ro", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_, pdf_;
};

TEST_F(PrintFileTest, WritesTheDocumentOnceAndReplacesAnOldFile) {
  const fs::path target = dir_ / "out.pdf";
  std::ofstream(target) << "old contents that are longer than the new document";
  EXPECT_EQ(copyPrintFile(pdf_.string(), target.string()).message, "");
  EXPECT_EQ(readAll(target), readAll(pdf_));
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST_F(PrintFileTest, RefusesWithASpanishReason) {
  fs::create_directories(dir_ / "ro");
  fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  fs::create_directories(dir_ / "isdir.pdf");
  struct Case {
    std::string pdf, target, expected;
  };
  const Case cases[] = {
      {pdf_.string(), "", "No se indicó el nombre"},
      {pdf_.string(), (dir_ / "missing" / "x.pdf").string(), "no existe"},
      {pdf_.string(), (dir_ / "isdir.pdf").string(), "es una carpeta"},
      {(dir_ / "absent.pdf").string(), (dir_ / "y.pdf").string(), "No se puede leer"},
  };
  for (const auto& c : cases) {
    std::string msg = copyPrintFile(c.pdf, c.target).message;
    EXPECT_NE(msg.find(c.expected), std::string::npos) << c.target << ": " << msg;
  }
  if (geteuid() != 0) {  // root writes anywhere
    std::string msg = copyPrintFile(pdf_.string(), (dir_ / "ro" / "z.pdf").string()).message;
    EXPECT_NE(msg.find("permiso"), std::string::npos) << msg;
  }
}

// A device is written in place (a rename would put the PDF where the device was), and a
// full one is named as such; a pipe is refused. The devices are the test's own copies of
// /dev/null and /dev/full (made when the account may make devices).
TEST_F(PrintFileTest, DevicesAreWrittenInPlaceAndPipesRefused) {
  const fs::path null = dir_ / "null.pdf", full = dir_ / "full.pdf";
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
      mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    EXPECT_EQ(copyPrintFile(pdf_.string(), null.string()).message, "");
    EXPECT_TRUE(fs::is_character_file(null));
    const std::string msg = copyPrintFile(pdf_.string(), full.string()).message;
    EXPECT_NE(msg.find("no queda espacio en el disco"), std::string::npos) << msg;
    EXPECT_TRUE(fs::is_character_file(full));
  } else {
    std::cout << "omitido: esta cuenta no puede crear dispositivos\n";
  }
  const fs::path fifo = dir_ / "pipe.pdf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string msg = copyPrintFile(pdf_.string(), fifo.string()).message;
  EXPECT_NE(msg.find("no es un archivo común"), std::string::npos) << msg;
  EXPECT_TRUE(fs::is_fifo(fifo));
  for (auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

// In a shared folder someone else's link must not redirect the print file: a link at the
// print file's name is replaced by the document (what it pointed to stays as it was), a link
// planted at a temporary name of the old kind is never used, and only a name under /dev/ is
// followed on purpose.
TEST_F(PrintFileTest, LinksAtTheNameAreReplacedNotFollowedUnlessADeviceIsNamed) {
  const fs::path victim = dir_ / "ajeno.txt";
  std::ofstream(victim) << "no tocar";
  struct Case {
    const char* name;
    fs::path pointsTo;
  };
  const Case cases[] = {{"a-un-archivo.pdf", victim},
                        {"a-dev-zero.pdf", "/dev/zero"},
                        {"colgante.pdf", dir_ / "no-existe"}};
  for (const Case& c : cases) {
    const fs::path target = dir_ / c.name;
    fs::create_symlink(c.pointsTo, target);
    EXPECT_EQ(copyPrintFile(pdf_.string(), target.string()).message, "") << c.name;
    EXPECT_FALSE(fs::is_symlink(target)) << c.name;
    EXPECT_EQ(readAll(target), readAll(pdf_)) << c.name;
  }
  EXPECT_EQ(readAll(victim), "no tocar");
  EXPECT_FALSE(fs::exists(dir_ / "no-existe"));

  const fs::path target = dir_ / "v.pdf";
  fs::create_symlink(victim, dir_ / (".v.pdf." + std::to_string(getpid()) + ".tmp"));
  EXPECT_EQ(copyPrintFile(pdf_.string(), target.string()).message, "");
  EXPECT_EQ(readAll(victim), "no tocar");
  EXPECT_EQ(readAll(target), readAll(pdf_));

  EXPECT_EQ(copyPrintFile(pdf_.string(), "/dev/null").message, "");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Nothing is ever made under /dev/: a device that is not there is not there.
  const std::string missing = "/dev/ech31-" + std::to_string(getpid()) + ".pdf";
  EXPECT_NE(copyPrintFile(pdf_.string(), missing).message.find("no existe"), std::string::npos);
  EXPECT_FALSE(fs::exists(missing));
}

// The journal is never opened through a link, nor on a pipe (where a run would wait for a
// reader) or a folder; a plain file is appended to.
TEST_F(PrintFileTest, JournalOnlyOnAPlainFile) {
  const fs::path victim = dir_ / "ajeno.txt";
  std::ofstream(victim) << "no tocar";
  fs::create_symlink(victim, dir_ / "enlace.jsonl");
  ASSERT_EQ(mkfifo((dir_ / "tubo.jsonl").c_str(), 0600), 0);
  for (const char* name : {"enlace.jsonl", "tubo.jsonl", ""}) {
    Status st;
    EXPECT_EQ(makeFileJournal((dir_ / name).string(), st), nullptr) << name;
    EXPECT_EQ(st.code, kFileError) << name;
    EXPECT_NE(st.message.find("no se puede escribir el diario"), std::string::npos) << st.message;
  }
  EXPECT_EQ(readAll(victim), "no tocar");
  Status st;
  auto j = makeFileJournal((dir_ / "diario.jsonl").string(), st);
  ASSERT_NE(j, nullptr) << st.message;
  EXPECT_TRUE(st.ok());
  j->event("prueba", {{"n", 1}});
  j.reset();
  EXPECT_EQ(readAll(dir_ / "diario.jsonl"), "{\"event\":\"prueba\",\"n\":1}\n");
}

TEST_F(PrintFileTest, CupsPrinterToFileUsesTheFileName) {
  auto printer = makeCupsPrinter();
  printer->setPrintToFile(true);
  printer->setPrintFileName((dir_ / "vouchers.pdf").string());
  printer->setCopies(3);
  EXPECT_EQ(printer->print(pdf_.string(), "ECH31").message, "");
  EXPECT_EQ(readAll(dir_ / "vouchers.pdf"), readAll(pdf_));
}

TEST(RecordingPrinterTest, RecordsTheSettingsOfEachJob) {
  MemoryJournal j;
  setJournal(&j);
  RecordingPrinter p("Oficina");
  p.setCopies(2);
  EXPECT_EQ(p.print("a.pdf", "T").message, "");
  p.setPrintToFile(true);
  p.setPrintFileName("out/x.pdf");
  p.setAnswer("falla");
  EXPECT_EQ(p.print("b.pdf", "T").message, "falla");
  setJournal(nullptr);
  auto jobs = p.jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].device, "Oficina");
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_FALSE(jobs[0].toFile);
  EXPECT_TRUE(jobs[1].toFile);
  EXPECT_EQ(jobs[1].fileName, "out/x.pdf");
  EXPECT_EQ(j.events().size(), 3u);  // copies, printToFile, printFileName
}

}  // namespace
}  // namespace ech31
