// SQLite: a failure of the disk under the database is told in Spanish with the system's reason.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "data/records.h"
#include "tests/host/dictionary_fixture.h"

namespace ech31 {
namespace {

using testing::DatabaseFixture;
using testing::receiptFiles;

class DiskErrorTest : public DatabaseFixture {};

// The child writes receipts under a file size limit of 256 KiB until a write fails, and sends
// back the message of the failure.
TEST_P(DiskErrorTest, AFileSizeLimitIsSaidInSpanish) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "el servidor PostgreSQL escribe sus propios archivos";
  db_.reset();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &lim);
    Status st;
    auto l = connectFileLayer(url_, st);
    if (!l) _exit(2);
    for (int i = 0; i < kAllFiles; ++i) l->open(static_cast<FileId>(i));
    std::string message;
    for (int i = 0; i < 1000 && message.empty(); ++i) {
      if (!l->begin(receiptFiles(), std::chrono::milliseconds(1000)).ok()) {
        message = l->errorText();
        break;
      }
      CIGRecord c;
      c.CNSCIG = "R" + std::to_string(i);
      c.OBSERVACIONES = std::string(9000, 'o');
      Status s = l->add(FileId::CIG, c.cref());
      if (!s.ok()) {
        message = s.message;
        l->rollback();
        break;
      }
      s = l->commit();
      if (!s.ok()) message = s.message;
    }
    if (write(fds[1], message.data(), message.size()) < 0) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string message;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    message.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(message.find("el archivo supera el tamaño máximo permitido"), std::string::npos)
      << message;
  EXPECT_EQ(message.find("disk I/O error"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Backends, DiskErrorTest, ::testing::Values("sqlite"),
                         testing::backendName);

}  // namespace
}  // namespace ech31
