// Prints through a private CUPS server with a printer that writes into a file.
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/printer/printer.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string and no error, so the searches in the tests fail on it like
// on a wrong content.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own cupsd, run as a child process with its files and socket under dir_. The
// queue vpdf is its default printer and writes to out.pdf there. Where cupsd is not installed or
// the queue can't be made, the tests are skipped, not failed.
class PrivateCups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/sbin/lpadmin")) {
      GTEST_SKIP() << "cupsd is not installed; the CUPS printer is not tested";
    }
    dir_ = fs::temp_directory_path() / ("ech31-cups-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* sub : {"spool", "tmp", "cache", "state", "log"}) {
      fs::create_directories(dir_ / sub);
    }
    // 0777 without the two write bits leaves 0755, whatever the umask made of the folder.
    fs::permissions(dir_, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    const std::string d = dir_.string();
    std::ofstream(dir_ / "cups-files.conf")
        << "ServerRoot " << d << "\nRequestRoot " << d << "/spool\nTempDir " << d
        << "/tmp\nCacheDir " << d << "/cache\nStateDir " << d << "/state\nAccessLog " << d
        << "/log/access_log\nErrorLog " << d << "/log/error_log\nPageLog " << d
        << "/log/page_log\nFileDevice Yes\n";
    std::ofstream(dir_ / "cupsd.conf")
        << "Listen " << d << "/cups.sock\nBrowsing No\nDefaultAuthType None\nWebInterface No\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n";
    // With -f cupsd stays in the foreground, so pid_ remains the server's own process and TearDown
    // can stop it and wait for it. If exec fails, _exit ends the child without running the test
    // program's exit handlers or flushing its copied buffers.
    pid_ = fork();
    if (pid_ == 0) {
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (d + "/cupsd.conf").c_str(), "-s",
            (d + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Both the lpadmin commands below and the CUPS client library in this process read this
    // variable, so it is set before either is used.
    setenv("CUPS_SERVER", (d + "/cups.sock").c_str(), 1);
    // Waits at most 100 * 50 ms = 5 s for the socket. Running out of time is not checked here:
    // lpadmin then fails and the test is skipped.
    for (int i = 0; i < 100 && !fs::exists(dir_ / "cups.sock"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The -E after -p enables the queue and makes it accept jobs. The second command makes vpdf
    // the default, which the first test expects to find without naming a printer.
    std::string add = "lpadmin -p vpdf -E -v file://" + d +
                      "/out.pdf -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd "
                      ">/dev/null 2>&1 && lpadmin -d vpdf >/dev/null 2>&1";
    if (std::system(add.c_str()) != 0) GTEST_SKIP() << "the private CUPS server did not start";
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when pid_ may still be -1, and kill(-1, ...) would
    // signal every process this account may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    unsetenv("CUPS_SERVER");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The page is 612 x 792 points, Letter at 72 to the inch. Destroying the surface after its
  // context drops the last reference and finishes the file, so the path returned names a complete
  // PDF.
  std::string makePdf() {
    fs::path p = dir_ / "page.pdf";
    cairo_surface_t* s = cairo_pdf_surface_create(p.c_str(), 612, 792);
    cairo_t* cr = cairo_create(s);
    cairo_rectangle(cr, 72, 72, 200, 100);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return p.string();
  }
  fs::path dir_;
  pid_t pid_ = -1;
};

// The jobs of a queue as the scheduler tells them: how many may still print (pending, held,
// processing) and the state of the newest one (0 when there is none).
struct QueueJobs {
  int active = 0;
  int newest = 0;
};
QueueJobs queueJobs(const char* queue) {
  QueueJobs out;
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
  int newestId = 0;
  for (int i = 0; i < n; ++i) {
    if (jobs[i].state <= IPP_JSTATE_PROCESSING) ++out.active;
    if (jobs[i].id > newestId) {
      newestId = jobs[i].id;
      out.newest = jobs[i].state;
    }
  }
  cupsFreeJobs(n, jobs);
  return out;
}

TEST_F(PrivateCups, DefaultDestinationReceivesTheDocument) {
  auto printer = makeCupsPrinter();
  EXPECT_EQ(printer->deviceName(), "vpdf");
  printer->setCopies(2);
  EXPECT_EQ(printer->print(makePdf(), "ECH31 prueba").message, "");
  std::string out = readAll(dir_ / "out.pdf");
  EXPECT_NE(out.find("%PDF"), std::string::npos);
  EXPECT_NE(out.find("%%EOF"), std::string::npos);
}

// A paused queue keeps the job: it is cancelled when not confirmed in time, so the advice to
// print again can never double the vouchers once the queue goes on.
TEST_F(PrivateCups, UnconfirmedJobOfAPausedQueueIsCancelledAndNeverPrints) {
  ASSERT_EQ(std::system("cupsdisable vpdf >/dev/null 2>&1"), 0);
  auto printer = makeCupsPrinter();
  printer->setJobWait(2);
  std::vector<std::string> notices;
  printer->setWaitObserver([&](const std::string& t) { notices.push_back(t); });
  const std::string msg = printer->print(makePdf(), "ECH31 prueba").message;
  EXPECT_NE(msg.find("no confirmó el trabajo"), std::string::npos) << msg;
  EXPECT_NE(msg.find("se canceló"), std::string::npos) << msg;
  EXPECT_FALSE(printer->lastJobStillQueued());
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front().rfind("Esperando a la impresora vpdf (trabajo ", 0), 0u)
      << notices.front();

  ASSERT_EQ(std::system("cupsenable vpdf >/dev/null 2>&1"), 0);
  // The scheduler is asked until the queue holds no job still to print: the job stays
  // cancelled (a job in that state never prints) and nothing reached the device.
  QueueJobs jobs = queueJobs("vpdf");
  for (int i = 0; i < 100 && jobs.active > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    jobs = queueJobs("vpdf");
  }
  EXPECT_EQ(jobs.active, 0);
  EXPECT_EQ(jobs.newest, static_cast<int>(IPP_JSTATE_CANCELED));
  EXPECT_FALSE(fs::exists(dir_ / "out.pdf")) << "the cancelled job printed after all";

  // The queue goes on: a new job prints, once.
  printer->setWaitObserver(nullptr);
  printer->setJobWait(60);
  EXPECT_EQ(printer->print(makePdf(), "ECH31 prueba").message, "");
  EXPECT_TRUE(fs::exists(dir_ / "out.pdf"));
}

TEST_F(PrivateCups, UnknownPrinterIsReported) {
  auto printer = makeCupsPrinter();
  printer->setDeviceName("no-existe");
  std::string msg = printer->print(makePdf(), "ECH31").message;
  EXPECT_NE(msg.find("no-existe"), std::string::npos) << msg;
}

}  // namespace
}  // namespace ech31
