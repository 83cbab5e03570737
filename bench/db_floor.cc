// The database work alone: a whole run of ECH31 on a demo database with the drawing replaced
// by a report that does nothing. The accounting, the dictionary and the file layer are the
// real ones; windows and message boxes are silent; there is no preview and no printer.
//
//   db_floor DATABASE KEYS_FILE [USER]
//
// DATABASE is a file path, sqlite:PATH or postgresql://...; KEYS_FILE holds one receipt key
// a line (what `ech31 demo` prints). Prints "db_floor seconds receipts_per_second generated
// failed"; exits 1 when the run did not complete or a receipt failed.
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "data/shared_values.h"
#include "host/accounting/accounting.h"
#include "host/dictionary/dictionary.h"
#include "host/dictionary/file_layer.h"
#include "host/environment/environment.h"
#include "platform/window/message_box.h"
#include "platform/window/progress_window.h"
#include "voucher/ech31.h"
#include "voucher/run_summary.h"
#include "voucher/services.h"

namespace {

class NullReport : public ech31::Report {
 public:
  void open() override {}
  void printDetail(std::string_view) override {}
  void endPage() override {}
  void close() override {}
  ech31::Status setImage(std::string_view, const std::string&) override { return {}; }
  void setText(std::string_view, std::string_view) override {}
  int highestControl() const override { return 0; }
  void setFont(int, std::string_view, int, int, int) override {}
  void setLandscape(bool) override {}
  void attachPageQueue(ech31::Queue<ech31::QPREVIEWEntry>*) override {}
  ech31::Status printPages(ech31::Printer&) override { return ech31::Status::Ok(); }
  int pagesDone() const override { return 0; }
  std::string documentPath() const override { return {}; }
};

class NullReportFactory : public ech31::ReportFactory {
 public:
  std::unique_ptr<ech31::Report> create(const ech31::ReportLayout&, std::vector<ech31::Binding>,
                                        const std::string&) override {
    return std::make_unique<NullReport>();
  }
};

std::string loginName() {
  if (passwd* pw = getpwuid(getuid())) return pw->pw_name;
  return std::to_string(getuid());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: db_floor BASE ARCHIVO_DE_CLAVES [USUARIO]\n");
    return 1;
  }
  const std::string url = argv[1];
  const std::string user = argc > 3 ? argv[3] : loginName();
  std::ifstream in(argv[2]);
  if (!in) {
    std::fprintf(stderr, "db_floor: no se puede leer %s\n", argv[2]);
    return 1;
  }
  int keys = 0;
  ech31::shared()([&](ech31::SharedValues& v) {
    v.GLO.QGCIG.free();
    for (std::string k; std::getline(in, k);) {
      if (k.empty()) continue;
      v.GLO.QGCIG.append(ech31::QGCIGEntry{k});
      ++keys;
    }
    v.GLO.CIAUSR = "01";
    v.GLO.USUARIO = user;
    v.GLO.STRING99 = "";
    v.QTV.USUARIO = user;
    v.QTV.APLICACION = "TESORERIA";
  });

  auto accounting = ech31::makeAccounting();
  ech31::DeviceChoice device;
  device.destino = "Pantalla";
  auto environment = ech31::makeEnvironment(device);
  auto messages = ech31::makeSilentMessageBox();
  auto windows = ech31::makeSilentWindows();
  NullReportFactory reports;
  ech31::Services services;
  services.accounting = accounting.get();
  services.environment = environment.get();
  services.messages = messages.get();
  services.windows = windows.get();
  services.reports = &reports;
  ech31::installServices(services);
  ech31::Dictionary::setFactory(
      [url, user](ech31::Status& st) -> std::unique_ptr<ech31::Dictionary> {
        auto files = ech31::connectFileLayer(url, st);
        if (!files) return nullptr;
        files->setLogContext({user, "ECH31"});
        files->setRowLocks(ech31::receiptRowLocks());
        return std::make_unique<ech31::Dictionary>(std::move(files));
      });

  ech31::threadGlobals().GlobalRequest = 0;
  ech31::threadGlobals().GlobalResponse = 0;
  const auto start = std::chrono::steady_clock::now();
  ECH31();
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int response = ech31::threadGlobals().GlobalResponse;
  const ech31::RunSummary summary = ech31::lastRunSummary();

  ech31::Dictionary::resetThisThread();
  ech31::Dictionary::setFactory(nullptr);
  ech31::installServices(ech31::Services{});

  std::printf("db_floor %.4f %.1f %d %d\n", secs, secs > 0 ? summary.generated / secs : 0.0,
              summary.generated, summary.failed);
  if (response != 1 || summary.failed != 0 || summary.generated != keys) {
    std::fprintf(stderr, "db_floor: la corrida no se completó (respuesta %d, %d de %d generados)\n",
                 response, summary.generated, keys);
    return 1;
  }
  return 0;
}
