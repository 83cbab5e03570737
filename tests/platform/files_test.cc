// The file seam: what the POSIX files refuse and how they say it, and the faulty wrapper
// failing exactly the call it was told to, counted over every kind or over one.
#include "platform/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tests/support/faulty_files.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ech31-files-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  static std::string text(const std::string& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(FilesTest, RefusalsNameTheFileAndKeepTheSystemsReason) {
  Files& files = posixFiles();
  std::ofstream(path("hay.txt")) << "x";
  fs::create_symlink(path("hay.txt"), path("enlace.txt"));
  fs::create_directories(path("carpeta"));
  std::unique_ptr<File> f;
  struct Case {
    const char* what;
    Status status;
    int err;
    std::string file;
  };
  const Case cases[] = {
      {"new over a file", files.create(path("hay.txt"), CreateMode::kNew, false, f), EEXIST,
       path("hay.txt")},
      {"a link is not followed", files.create(path("enlace.txt"), CreateMode::kReplace, false, f),
       ELOOP, path("enlace.txt")},
      {"missing folder", files.create(path("no/x.txt"), CreateMode::kReplace, false, f), ENOENT,
       path("no/x.txt")},
      {"open a folder", files.open(path("carpeta"), OpenMode::kRead, false, f), EISDIR,
       path("carpeta")},
      {"a plain file is no device", files.open(path("hay.txt"), OpenMode::kDevice, false, f),
       ENOTTY, path("hay.txt")},
      {"replace in a missing folder", files.replaceAtomically(path("no/y.txt"), "y", true), ENOENT,
       path("no/y.txt")},
      {"link over a file", files.link(path("hay.txt"), path("hay.txt")), EEXIST, path("hay.txt")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.code, kFileError) << c.what;
    EXPECT_EQ(errnoOf(c.status), c.err) << c.what << ": " << c.status.message;
    EXPECT_NE(c.status.message.find(c.file + ": " + fileErrorText(c.err)), std::string::npos)
        << c.what << ": " << c.status.message;
  }
  EXPECT_EQ(text(path("hay.txt")), "x");
  EXPECT_TRUE(files.remove(path("no-existe.txt")).ok());
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST_F(FilesTest, AnExclusiveOpenKeepsOtherExclusiveOpenersOut) {
  Files& files = posixFiles();
  std::ofstream(path("a.txt")) << "abc";
  std::unique_ptr<File> first, second, shared;
  ASSERT_TRUE(files.open(path("a.txt"), OpenMode::kAppend, true, first).ok());
  const Status s = files.open(path("a.txt"), OpenMode::kRead, true, second);
  EXPECT_EQ(errnoOf(s), EWOULDBLOCK) << s.message;
  EXPECT_TRUE(files.open(path("a.txt"), OpenMode::kRead, false, shared).ok());
  ASSERT_TRUE(first->append("de").ok());
  uint64_t size = 0;
  ASSERT_TRUE(shared->size(size).ok());
  EXPECT_EQ(size, 5u);
  std::string read;
  ASSERT_TRUE(shared->readAt(1, 3, read).ok());
  EXPECT_EQ(read, "bcd");
  EXPECT_EQ(errnoOf(shared->readAt(4, 5, read)), EIO);  // a short read
  EXPECT_TRUE(first->close().ok());
  EXPECT_TRUE(files.open(path("a.txt"), OpenMode::kRead, true, second).ok());
}

TEST_F(FilesTest, TheFaultyWrapperFailsOnlyTheCallItWasToldTo) {
  FaultyFiles files(posixFiles());
  // One sequence of calls: create, append, append, sync, close, replace, link, remove.
  auto run = [&](std::vector<Status>& out) {
    fs::remove(path("b.txt"));
    fs::remove(path("c.txt"));
    fs::remove(path("d.txt"));
    std::unique_ptr<File> f;
    out.push_back(files.create(path("b.txt"), CreateMode::kReplace, false, f));
    if (f) {
      out.push_back(f->append("uno "));
      out.push_back(f->append("dos"));
      out.push_back(f->sync());
      out.push_back(f->close());
    }
    out.push_back(files.replaceAtomically(path("c.txt"), "tres", false));
    out.push_back(files.link(path("c.txt"), path("d.txt")));
    out.push_back(files.remove(path("c.txt")));
  };
  struct Case {
    FileCall kind;
    int n;
    size_t failed;     // index in the sequence of the call that fails
    std::string b, d;  // what is left in b.txt and d.txt
  };
  const Case cases[] = {
      {FileCall::kAny, 2, 1, "dos", "tres"},  // the first append
      {FileCall::kAppend, 2, 2, "uno ", "tres"},
      {FileCall::kAny, 5, 4, "uno dos", "tres"},  // close: the file is closed all the same
      {FileCall::kReplace, 1, 5, "uno dos", ""},  // nothing to link then
      {FileCall::kLink, 1, 6, "uno dos", ""},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(fileCallName(c.kind)) + " " + std::to_string(c.n);
    files.failCall(c.kind, c.n, ENOSPC);
    std::vector<Status> statuses;
    run(statuses);
    ASSERT_EQ(statuses.size(), 8u) << label;
    for (size_t i = 0; i < statuses.size(); ++i) {
      if (i == c.failed) {
        EXPECT_EQ(errnoOf(statuses[i]), ENOSPC) << label;
      } else if (!(c.failed == 5 && i >= 6)) {
        EXPECT_TRUE(statuses[i].ok()) << label << " call " << i << ": " << statuses[i].message;
      }
    }
    EXPECT_EQ(text(path("b.txt")), c.b) << label;
    EXPECT_EQ(text(path("d.txt")), c.d) << label;
    EXPECT_EQ(files.injected(), 1) << label;
    EXPECT_EQ(files.calls(), 8) << label;
    EXPECT_EQ(files.calls(FileCall::kAppend), 2) << label;
  }
  // The log names each call's file.
  const std::vector<FaultyFiles::Call> log = files.log();
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[1].kind, FileCall::kAppend);
  EXPECT_EQ(log[1].path, path("b.txt"));
  EXPECT_EQ(log[6].path, path("d.txt"));
}

}  // namespace
}  // namespace ech31

namespace ech31 {
namespace {

// A writer that died before its rename left its hidden temporary file beside the target: the
// next write of that name removes it; one that a live writer holds stays.
TEST(FilesTemps, TheNextWriteRemovesWhatADeadWriterLeftOnly) {
  char pattern[] = "/tmp/ech31-temps-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir(pattern);
  const std::string dead = (dir / ".v.pdf.abc123.tmp").string();
  const std::string live = (dir / ".v.pdf.xyz789.tmp").string();
  const std::string other = (dir / ".w.pdf.abc123.tmp").string();
  for (const std::string& f : {dead, live, other}) std::ofstream(f) << "medio documento";
  const int held = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(posixFiles().replaceAtomically((dir / "v.pdf").string(), "%PDF-", false).ok());
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));   // its writer is alive
  EXPECT_TRUE(std::filesystem::exists(other));  // another file's
  EXPECT_TRUE(std::filesystem::exists(dir / "v.pdf"));
  size_t temps = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    temps += e.path().extension() == ".tmp" ? 1 : 0;
  }
  EXPECT_EQ(temps, 2u);  // the write left none of its own
  ::close(held);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ech31
