// Runs ECH31 in this process over demo data, with the real accounting library, the real
// SQLite file layer (wrapped by a FaultyFileLayer per thread), every output file through
// `files` (a FaultyFiles over the real ones) and silent windows, so that tests can inject
// faults, run threads at once and inspect what was left behind. The printer records its jobs
// unless `printToFiles` is set: then print-to-file writes through `files` too.
//
// The demo database is made by the command line (`ech31 demo`) when the fixture is created
// and copied for every run. Each thread's dictionary connects to `url`; the layer of the last
// dictionary made on this thread is `layer()`.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/shared_values.h"
#include "host/accounting/accounting.h"
#include "host/dictionary/dictionary.h"
#include "host/environment/environment.h"
#include "platform/preview/preview.h"
#include "platform/report/report.h"
#include "platform/window/message_box.h"
#include "platform/window/progress_window.h"
#include "tests/faults/db_state.h"
#include "tests/support/faulty_file_layer.h"
#include "tests/support/faulty_files.h"
#include "tests/support/recording_printer.h"
#include "voucher/ech31.h"
#include "voucher/run_summary.h"
#include "voucher/services.h"

namespace ech31::faults {

inline std::string makeTempDir(const char* what) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string("ech31-") + what + "-XXXXXX"))
          .string();
  const char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

// Runs a command; its exit status.
inline int shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class InProcessRunFixture {
 public:
  // `receipts` demo receipts in `templatePath`.
  // With `databaseUrl` the demo goes there instead and every run uses it (no copies).
  explicit InProcessRunFixture(int receipts = 3, DeviceChoice device = {},
                               std::string databaseUrl = {}) {
    dir = makeTempDir("faults");
    templatePath = databaseUrl.empty() ? dir + "/plantilla.db" : databaseUrl;
    const std::string cmd = std::string(ECH31_BINARY) + " demo --db '" + templatePath + "'" +
                            " --receipts " + std::to_string(receipts) + " >" + dir +
                            "/claves.txt 2>" + dir + "/demo.err";
    EXPECT_EQ(shell(cmd), 0) << cmd;
    url = databaseUrl.empty() ? dir + "/datos.db" : databaseUrl;
    device.tmpfile = device.tmpfile == "out/ech31" ? dir + "/salida" : device.tmpfile;
    choice = device;
    Dictionary::setFactory([this](Status& s) -> std::unique_ptr<Dictionary> {
      auto target = connectFileLayer(url, s);
      if (!target) return nullptr;
      target->setLogContext({"demo", "ECH31"});
      if (wrapTarget) target = wrapTarget(std::move(target));
      auto faulty = std::make_unique<FaultyFileLayer>(std::move(target));
      if (onLayer) onLayer(*faulty);
      tLayer = faulty.get();
      return std::make_unique<Dictionary>(std::move(faulty));
    });
    accounting = makeAccounting();
    messages = makeSilentMessageBox();
    windows = makeSilentWindows();
    reports = makeReportFactory(files);
    previews = makeConsolePreviews(PreviewAnswer::Close);
    install();
  }
  ~InProcessRunFixture() {
    Dictionary::resetThisThread();
    Dictionary::setFactory(nullptr);
    installServices(Services{});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void install() {
    environment = makeEnvironment(choice);
    Services s;
    s.accounting = accounting.get();
    s.environment = environment.get();
    s.messages = messages.get();
    s.windows = windows.get();
    s.reports = reports.get();
    s.previews = previews.get();
    s.printer = printToFiles ? filePrinter.get() : &printer;
    s.files = &files;
    s.workDir = dir;
    s.syncEvery = syncEvery;
    s.syncWithin = syncWithin;
    installServices(s);
  }

  // A fresh copy of the demo database at `url`, with the invoices' payments kept.
  void freshDatabase() {
    Dictionary::resetThisThread();
    std::error_code ec;
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(url + ext, ec);
    std::filesystem::copy_file(templatePath, url, ec);
    ASSERT_FALSE(ec) << ec.message();
    DbInspector(url).snapshot();
  }

  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    std::ifstream in(dir + "/claves.txt");
    for (std::string k; std::getline(in, k);) out.push_back(k);
    return out;
  }

  void setQueue(const std::vector<std::string>& queue) {
    shared()([&](SharedValues& v) {
      v = SharedValues{};
      v.QTV.USUARIO = "demo";
      v.QTV.APLICACION = "TESORERIA";
      v.GLO.USUARIO = "demo";
      v.GLO.CIAUSR = "01";
      for (const auto& k : queue) v.GLO.QGCIG.append(QGCIGEntry{k});
    });
  }

  // Runs ECH31 on this thread; GlobalResponse. The thread's connection is closed afterwards.
  int run() {
    threadGlobals() = ThreadGlobals{};
    ECH31();
    const int response = threadGlobals().GlobalResponse;
    tLayer = nullptr;
    Dictionary::resetThisThread();
    return response;
  }

  FaultyFileLayer* layer() const { return tLayer; }

  std::string dir, templatePath, url;
  DeviceChoice choice;
  // Wraps the real layer under the faulty one (tracing); null: nothing in between.
  std::function<std::unique_ptr<FileLayer>(std::unique_ptr<FileLayer>)> wrapTarget;
  // Called on every faulty layer made, before its first use (install the faults here).
  std::function<void(FaultyFileLayer&)> onLayer;
  std::unique_ptr<Accounting> accounting;
  std::unique_ptr<Environment> environment;
  std::unique_ptr<MessageBox> messages;
  std::unique_ptr<WindowFactory> windows;
  std::unique_ptr<ReportFactory> reports;
  std::unique_ptr<PreviewFactory> previews;
  RecordingPrinter printer{"Oficina"};
  FaultyFiles files{posixFiles()};
  std::unique_ptr<Printer> filePrinter = makeCupsPrinter(files);
  bool printToFiles = false;
  // Group durability (Services::syncEvery, syncWithin), taken by install().
  int syncEvery = 1;
  std::chrono::milliseconds syncWithin{100};

 private:
  static inline thread_local FaultyFileLayer* tLayer = nullptr;
};

}  // namespace ech31::faults
