/*
 * Runs a TextFile against real files in a temporary folder: a test sets NOMBRE, calls an
 * operation, then looks at errorCode(), errorText() and the bytes on disk, read back through plain
 * streams. The object keeps its name and state between calls, so later steps of a test lean on
 * earlier ones, such as a create before an open and an open before an add. Copying across file
 * systems is simulated with a file layer that fails a chosen call, and file creation is checked
 * through a journal held in memory.
 */
#include "platform/textfile/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/journal/journal.h"
#include "tests/support/faulty_files.h"

namespace ech31 {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/text_file_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    f_ = makeTextFile();
  }
  void TearDown() override {
    // A journal installed by a test is a local that is already destroyed here, so the pointer has
    // to go before the next test runs.
    setJournal(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are in the file when the caller goes on.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // A missing file also reads as "", so a check for an empty file needs other proof that the file
  // exists.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
  std::unique_ptr<TextFile> f_;
};

TEST_F(TextFileTest, OpenReportsMissingFilesAndTellsTheSize) {
  f_->NOMBRE = path("falta.txt");
  f_->open(kModeReadOnlyDenyAll);
  EXPECT_EQ(f_->errorCode(), 2);
  EXPECT_NE(f_->errorText().find("no existe"), std::string::npos) << f_->errorText();
  EXPECT_FALSE(std::filesystem::exists(path("falta.txt")));  // opening never creates

  write("pagina.wmf", "12345");
  f_->NOMBRE = path("pagina.wmf") + "   ";  // trailing blanks of the name do not count
  f_->open(kModeReadOnlyDenyAll);
  ASSERT_EQ(f_->errorCode(), 0) << f_->errorText();
  EXPECT_EQ(f_->bytes(), 5);
  f_->close();
  EXPECT_EQ(f_->errorCode(), 0);
  f_->close();  // closing what is not open is harmless and says so
  EXPECT_NE(f_->errorCode(), 0);
  EXPECT_EQ(f_->bytes(), 0);
}

TEST_F(TextFileTest, AddWritesTrimmedLinesEndingInCrLf) {
  f_->NOMBRE = path("indice.wkv");
  f_->create();
  ASSERT_EQ(f_->errorCode(), 0);
  f_->open(kModeReadWriteDenyWrite);
  ASSERT_EQ(f_->errorCode(), 0);
  f_->STRING = "primera línea   ";
  f_->add();
  f_->STRING = "";
  f_->add();
  f_->STRING = std::string(300, 'x');  // the record holds 255 characters
  f_->add();
  // Leading blanks belong to the line and stay; trimming is done at the end alone.
  f_->STRING = "  última";
  f_->add();
  EXPECT_EQ(f_->errorCode(), 0);
  // The file is still open, so the added lines must already be visible to another reader: 16 + 2 +
  // 257 + 11 = 286 bytes, counting the CR LF pairs and two bytes for an accented letter.
  EXPECT_EQ(f_->bytes(), static_cast<int64_t>(read("indice.wkv").size()));
  f_->close();
  EXPECT_EQ(read("indice.wkv"),
            "primera línea\r\n\r\n" + std::string(255, 'x') + "\r\n  última\r\n");

  f_->open(kModeReadOnlyDenyAll);
  // STRING still holds the last line, so it is the mode that makes this add fail.
  f_->add();
  EXPECT_NE(f_->errorCode(), 0);  // read only
  f_->close();
  f_->add();
  EXPECT_NE(f_->errorCode(), 0);  // not open
}

TEST_F(TextFileTest, OpenFileKeepsOtherOpenersOut) {
  write("a.txt", "x");
  // Both objects live in one process, so the exclusion must work there too; classic fcntl() record
  // locks belong to the process and would let the second open through.
  auto other = makeTextFile();
  other->NOMBRE = f_->NOMBRE = path("a.txt");
  struct Case {
    int first, second;
  } cases[] = {{kModeReadWriteDenyWrite, kModeReadWriteDenyWrite},
               {kModeReadWriteDenyWrite, kModeReadOnlyDenyAll},
               {kModeReadOnlyDenyAll, kModeReadWriteDenyWrite},
               {kModeReadOnlyDenyAll, kModeReadOnlyDenyAll}};
  // The pairs cover both modes on both sides: even two readers shut each other out. Closing at the
  // end leaves the file free for the next pair.
  for (const auto& c : cases) {
    f_->open(c.first);
    ASSERT_EQ(f_->errorCode(), 0);
    other->open(c.second);
    EXPECT_EQ(other->errorCode(), 32) << c.first << " " << c.second;
    EXPECT_NE(other->errorText().find("en uso"), std::string::npos);
    f_->close();
    other->open(c.second);
    EXPECT_EQ(other->errorCode(), 0);
    other->close();
  }
}

TEST_F(TextFileTest, CreateEmptiesAndIsJournaledRemoveDeletes) {
  MemoryJournal j;
  setJournal(&j);
  write("salida.kvx", "datos de antes");
  f_->NOMBRE = path("salida.kvx");
  f_->create();
  EXPECT_EQ(f_->errorCode(), 0);
  EXPECT_EQ(read("salida.kvx"), "");
  ASSERT_EQ(j.events().size(), 1u);
  EXPECT_EQ(j.events()[0]["event"], "file.create");
  EXPECT_EQ(j.events()[0]["file"], path("salida.kvx"));

  // Success here shows that the file existed, which the empty read above could not.
  f_->remove();
  EXPECT_EQ(f_->errorCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(path("salida.kvx")));
  f_->remove();
  EXPECT_EQ(f_->errorCode(), 2);

  // The event count below also covers the two removals: neither the one that worked nor the one
  // that failed adds an event.
  f_->NOMBRE = path("no/hay/carpeta.kvx");
  f_->create();
  EXPECT_NE(f_->errorCode(), 0);
  EXPECT_EQ(j.events().size(), 1u);  // nothing was made
  f_->NOMBRE = "   ";
  f_->create();
  EXPECT_NE(f_->errorText().find("nombre"), std::string::npos);
}

TEST_F(TextFileTest, CopyDuplicatesTheNamedFile) {
  // The explicit length (3 + 8 = 11) keeps the zero byte; built from the literal alone, the string
  // would end after its first byte.
  const std::string bytes("\x01\x00\xFFmetafile", 11);
  write("origen.wmf", bytes);
  // Longer than the source, so a leftover tail would show if the old bytes were merely overwritten
  // in place.
  write("destino.wmf", "una copia anterior más larga que la nueva");
  f_->NOMBRE = path("origen.wmf");
  f_->copy(path("destino.wmf"));
  ASSERT_EQ(f_->errorCode(), 0) << f_->errorText();
  EXPECT_EQ(read("destino.wmf"), bytes);

  f_->copy(path("falta/destino.wmf"));
  EXPECT_NE(f_->errorCode(), 0);
  EXPECT_NE(f_->errorText().find("no existe"), std::string::npos) << f_->errorText();
  f_->NOMBRE = path("falta.wmf");
  f_->copy(path("otro.wmf"));
  EXPECT_EQ(f_->errorCode(), 2);
  EXPECT_FALSE(std::filesystem::exists(path("otro.wmf")));
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // no temporary left behind
}

// Across file systems no second name can be made: the bytes are copied, and the copy is
// made durable by sync() like a linked one.
TEST_F(TextFileTest, CopyToAnotherFileSystemCopiesTheBytes) {
  // Failures armed after makeTextFile() still reach f, so f works through this object; declared
  // first, it is destroyed last.
  FaultyFiles files(posixFiles());
  auto f = makeTextFile(files);
  write("origen.wmf", "imagen de la página");
  f->NOMBRE = path("origen.wmf");
  // EXDEV is what link() reports for names on different file systems, so one folder is enough
  // here.
  files.failCall(FileCall::kLink, 1, EXDEV);
  f->copy(path("copia.wmf"));
  ASSERT_EQ(f->errorCode(), 0) << f->errorText();
  EXPECT_EQ(read("copia.wmf"), "imagen de la página");
  EXPECT_EQ(files.calls(FileCall::kReplace), 1);
  std::filesystem::remove(path("origen.wmf"));
  EXPECT_EQ(read("copia.wmf"), "imagen de la página");
  f->sync();
  EXPECT_EQ(f->errorCode(), 0) << f->errorText();
  EXPECT_EQ(files.calls(FileCall::kSyncFolders), 1);
}

// Links at the names the run writes (the .kvx file, page-image copies, their index) are
// replaced by the run's own file; what they pointed to stays as it was.
TEST_F(TextFileTest, LinksAtTheNamesWrittenAreReplacedNotFollowed) {
  write("ajeno.txt", "no tocar");
  write("origen.wmf", "imagen");
  std::filesystem::create_symlink(path("ajeno.txt"), path("salida.kvx"));
  std::filesystem::create_symlink(path("ajeno.txt"), path("copia.wmf"));
  f_->NOMBRE = path("salida.kvx");
  f_->create();
  ASSERT_EQ(f_->errorCode(), 0) << f_->errorText();
  EXPECT_FALSE(std::filesystem::is_symlink(path("salida.kvx")));
  EXPECT_EQ(read("salida.kvx"), "");
  // is_symlink() is also false for a missing name; this open shows that a file took the link's
  // place.
  f_->open(kModeReadWriteDenyWrite);
  ASSERT_EQ(f_->errorCode(), 0) << f_->errorText();
  f_->STRING = "linea";
  f_->add();
  f_->close();
  EXPECT_EQ(read("salida.kvx"), "linea\r\n");
  f_->NOMBRE = path("origen.wmf");
  f_->copy(path("copia.wmf"));
  ASSERT_EQ(f_->errorCode(), 0) << f_->errorText();
  EXPECT_FALSE(std::filesystem::is_symlink(path("copia.wmf")));
  EXPECT_EQ(read("copia.wmf"), "imagen");
  EXPECT_EQ(read("ajeno.txt"), "no tocar");
  // open() keeps the existing file, so it cannot replace a link as create() does; it refuses it.
  std::filesystem::create_symlink(path("ajeno.txt"), path("enlace.wkv"));
  f_->NOMBRE = path("enlace.wkv");
  f_->open(kModeReadWriteDenyWrite);
  EXPECT_NE(f_->errorCode(), 0);
}

// A copy outlives its original (the page images of a run are removed when the run ends) and
// is flushed to disk by sync().
TEST_F(TextFileTest, CopyStaysWholeWhenTheOriginalIsRemoved) {
  write("pagina.wmf", "contenido de la página");
  f_->NOMBRE = path("pagina.wmf");
  f_->copy(path("copia.wmf"));
  ASSERT_EQ(f_->errorCode(), 0) << f_->errorText();
  // Removing the source before sync() also shows that the flush does not need it.
  std::filesystem::remove(path("pagina.wmf"));
  EXPECT_EQ(read("copia.wmf"), "contenido de la página");
  f_->sync();
  EXPECT_EQ(f_->errorCode(), 0) << f_->errorText();
}

}  // namespace
}  // namespace ech31
