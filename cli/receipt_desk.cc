#include "cli/receipt_desk.h"

#include <map>
#include <nlohmann/json.hpp>

#include "cli/database.h"
#include "cli/user_interface.h"
#include "data/date_time.h"
#include "data/money.h"
#include "data/shared_values.h"
#include "host/accounting/accounting.h"
#include "host/dictionary/dictionary.h"
#include "platform/journal/journal.h"
#include "platform/report/report.h"
#include "platform/window/desktop.h"
#include "voucher/ech31.h"
#include "voucher/run_summary.h"
#include "voucher/services.h"

namespace ech31::cli {
namespace {

// Follows a run: which receipt is being handled (its transaction), which were rolled back,
// and the error-log lines written meanwhile.
class RunWatch : public Journal {
 public:
  RunWatch() : Journal(true) {}
  void logged(std::string line) {
    if (current_.empty()) {
      outcome.otherProblems.push_back(std::move(line));
    } else {
      reasons_[current_].push_back(std::move(line));
    }
  }
  void finish() {
    for (const std::string& key : failed_) {
      outcome.failures.push_back({key, reasons_[key]});
    }
  }
  BatchOutcome outcome;
  bool refused = false;

 protected:
  void writeLine(const std::string& line) override {
    auto e = nlohmann::json::parse(line, nullptr, false);
    if (!e.is_object()) return;
    if (e.value("event", "") == "access") refused = !e.value("granted", false);
    if (e.value("event", "") != "transaction") return;
    const std::string action = e.value("action", ""), key = e.value("key", "");
    if (action == "begin") {
      current_ = key;
      reasons_[key].clear();
    } else {
      // A receipt left untouched (the batch stopped) or tried once more did not fail.
      if (action == "rollback" && e.value("failed", true)) failed_.push_back(key);
      current_.clear();
    }
  }

 private:
  std::string current_;
  std::map<std::string, std::vector<std::string>> reasons_;
  std::vector<std::string> failed_;
};

// The run's file layer, telling the watch every error-log line added.
class WatchedLayer : public FileLayerWrapper {
 public:
  WatchedLayer(std::unique_ptr<FileLayer> inner, RunWatch& watch)
      : FileLayerWrapper(inner.get()), inner_(std::move(inner)), watch_(watch) {}
  Status add(FileId f, ConstRecordRef b) override {
    Status s = FileLayerWrapper::add(f, b);
    if (f == FileId::RRU && b.layout == &RRURecord::layout() && s.ok()) {
      watch_.logged(static_cast<const RRURecord*>(b.data)->MENSAJE.trimmed());
    }
    return s;
  }

 private:
  std::unique_ptr<FileLayer> inner_;
  RunWatch& watch_;
};

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

DatabaseDesk::DatabaseDesk(std::string url, std::string company, std::string user)
    : url_(std::move(url)), company_(std::move(company)), user_(std::move(user)) {}

std::string DatabaseDesk::list(std::vector<ReceiptRow>& out) {
  out.clear();
  std::string error;
  auto files = openDatabase(url_, true, error);
  if (!files) return error;
  for (FileId f : {FileId::CIG, FileId::CIGD, FileId::PRO, FileId::BCO}) {
    if (Status st = files->use(f); !st.ok()) {
      return std::string("no se pudo abrir ") + fileLabel(f) + ": " + statusText(st);
    }
  }
  Status st =
      files->setSql(FileId::CIG, "SELECT * FROM CIG WHERE CIG.COMPANIA = " + sqlLiteral(company_) +
                                     " ORDER BY CIG.CNSCIG");
  if (!st.ok()) return "no se pudieron leer los recibos: " + statusText(st);
  for (;;) {
    CIGRecord row;
    st = files->next(FileId::CIG, row.ref());
    if (st.code == kNoRow) break;
    if (!st.ok()) return "no se pudieron leer los recibos: " + statusText(st);
    ReceiptRow r;
    r.key = row.CNSCIG.trimmed();
    r.date = isoDate(row.FECHA);
    r.cents = toCents(row.VALOR).value_or(0);
    r.generated = row.GENERADO == "1";
    r.payer = row.IDTERCERO.trimmed();
    out.push_back(std::move(r));
  }
  std::map<std::string, std::string> payers, banks;
  for (ReceiptRow& r : out) {
    auto [p, fresh] = payers.try_emplace(r.payer);
    if (fresh) {
      PRORecord pro;
      pro.IDTERCERO = r.payer;
      if (files->fetch(FileId::PRO, PRORecord::layout().keys[0], pro.ref()).ok()) {
        p->second = pro.RAZONSOCIAL.trimmed();
      }
    }
    if (!p->second.empty()) r.payer = p->second;
    CIGDRecord d;
    if (files->setSql(FileId::CIGD, "SELECT * FROM CIGD WHERE CIGD.CNSCIG = " + sqlLiteral(r.key))
            .ok() &&
        files->next(FileId::CIGD, d.ref()).ok()) {
      std::string code = d.BANCO.trimmed();
      auto [b, newBank] = banks.try_emplace(code, code);
      if (newBank && !code.empty()) {
        BCORecord bco;
        bco.BANCO = code;
        if (files->fetch(FileId::BCO, BCORecord::layout().keys[0], bco.ref()).ok()) {
          b->second = bco.DESCRIPCION.trimmed();
        }
      }
      r.bank = b->second;
    }
  }
  return {};
}

BatchOutcome DatabaseDesk::run(const std::vector<std::string>& keys, bool reprint) {
  BatchOutcome out;
  runBesideWindows([&] { out = runHere(keys, reprint); });
  return out;
}

BatchOutcome DatabaseDesk::runHere(const std::vector<std::string>& keys, bool reprint) {
  RunWatch watch;
  DeviceChoice device;
  UserInterface ui = makeUserInterface(UiKind::Window, PreviewAnswer::Ask, device, true);
  auto accounting = makeAccounting();
  auto environment = makeEnvironment(device);
  auto reports = makeReportFactory();
  auto printer = makeCupsPrinter();
  ui.usePrinter(printer.get());
  Services services = runServices(ui, *accounting, *environment, *reports, *printer);
  installServices(services);
  setJournal(&watch);
  const std::string url = url_, user = user_;
  Dictionary::setFactory([url, user, &watch](Status& st) -> std::unique_ptr<Dictionary> {
    auto files = connectFileLayer(url, st);
    if (!files) return nullptr;
    files->setLogContext({user, "ECH31"});
    files->setRowLocks(receiptRowLocks());
    return std::make_unique<Dictionary>(std::make_unique<WatchedLayer>(std::move(files), watch));
  });
  shared()([&](SharedValues& v) {
    v.GLO.QGCIG.free();
    for (const std::string& k : keys) v.GLO.QGCIG.append(QGCIGEntry{k});
    v.GLO.CIAUSR = company_;
    v.GLO.USUARIO = user_;
    v.GLO.STRING99 = reprint ? "R" : "";
    v.QTV.USUARIO = user_;
    v.QTV.APLICACION = "TESORERIA";
  });
  threadGlobals().GlobalRequest = 0;
  threadGlobals().GlobalResponse = 0;
  ECH31();
  const int response = threadGlobals().GlobalResponse;
  const RunSummary summary = lastRunSummary();
  Dictionary::resetThisThread();
  Dictionary::setFactory(nullptr);
  installServices(Services{});
  setJournal(nullptr);

  watch.finish();
  BatchOutcome out = std::move(watch.outcome);
  out.ran = response == 1;
  if (out.ran) {
    out.summary = plural(summary.generated, reprint ? "comprobante reimpreso" : "recibo generado",
                         reprint ? "comprobantes reimpresos" : "recibos generados") +
                  ", " + std::to_string(summary.failed) + " con error";
    if (summary.stopCause != RunSummary::StopCause::kNone) {
      out.summary += ", " + std::to_string(summary.notReached) +
                     " sin procesar (lote detenido: " + summary.stopReason + ")";
    }
    for (const std::string& p : summary.outputProblems) {
      out.summary += "; los comprobantes no salieron completos: " + p;
    }
  } else {
    bool abandoned = shared()([](SharedValues& v) { return v.QTV.PROCESO.empty(); });
    out.summary = watch.refused ? "El usuario " + user_ +
                                      " no tiene acceso a ECH31 en TESORERIA: no se generó nada."
                  : keys.empty() ? "No hay comprobantes para generar."
                  : abandoned    ? "Selección de salida abandonada: no se generó nada."
                                 : "Selección de salida no confirmada: no se generó nada.";
  }
  return out;
}

}  // namespace ech31::cli
