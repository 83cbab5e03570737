#include "cli/receipt_desk.h"

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/database.h"
#include "cli/procedure_call.h"
#include "cli/run_report.h"
#include "cli/unprinted_selection.h"
#include "cli/user_interface.h"
#include "data/date_time.h"
#include "data/money.h"
#include "data/shared_values.h"
#include "data/text.h"
#include "host/accounting/accounting.h"
#include "host/dictionary/dictionary.h"
#include "platform/desktop/desktop.h"
#include "platform/journal/journal.h"
#include "platform/report/report.h"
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
  // A line logged between a begin event and the next transaction event belongs to that receipt;
  // one logged outside a transaction goes to otherProblems.
  void logged(std::string line) {
    if (current_.empty()) {
      outcome.otherProblems.push_back(std::move(line));
    } else {
      reasons_[current_].push_back(std::move(line));
    }
  }
  // Joins the rolled-back keys with their lines, in rollback order. It must run after the last
  // event and before outcome is moved out.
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
    // Taken whether or not the log could take it: the window shows every reason.
    if (f == FileId::RRU && b.layout == &RRURecord::layout()) {
      watch_.logged(static_cast<const RRURecord*>(b.data)->MENSAJE.trimmed());
    }
    return s;
  }

 private:
  std::unique_ptr<FileLayer> inner_;
  RunWatch& watch_;
};

// A row of the window's list: the receipt, its payer's name, its first deposit bank and
// name, and one error-log line written for it (MOTIVO, empty when none). The texts are wider
// than their fields, so a value the procedure would refuse still shows in the list.
struct DeskRow {
  CString<41> CNSCIG;
  Date FECHA;
  double VALOR = 0;
  CString<41> GENERADO;
  CString<201> IDTERCERO;
  CString<201> RAZONSOCIAL;
  CString<201> BANCO;
  CString<201> BANCONOMBRE;
  String<1500> MOTIVO;
  static const RecordLayout& layout() {
    static const RecordLayout l{
        "CIG",
        {describeField<&DeskRow::CNSCIG>("CNSCIG"), describeField<&DeskRow::FECHA>("FECHA"),
         describeField<&DeskRow::VALOR>("VALOR"), describeField<&DeskRow::GENERADO>("GENERADO"),
         describeField<&DeskRow::IDTERCERO>("IDTERCERO"),
         describeField<&DeskRow::RAZONSOCIAL>("RAZONSOCIAL"),
         describeField<&DeskRow::BANCO>("BANCO"),
         describeField<&DeskRow::BANCONOMBRE>("BANCONOMBRE"),
         describeField<&DeskRow::MOTIVO>("MOTIVO")},
        {}};
    return l;
  }
};

// The company's receipts in key order, each with its payer and its first detail row's bank
// and, with `failures`, the error-log lines written for it while it is pending (in the order
// they were written), one row each.
std::string listStatement(const std::string& company, bool failures) {
  std::string sql =
      "SELECT CIG.CNSCIG, CIG.FECHA, CIG.VALOR, CIG.GENERADO, CIG.IDTERCERO, PRO.RAZONSOCIAL, "
      "(SELECT CIGD.BANCO FROM CIGD WHERE CIGD.CNSCIG = CIG.CNSCIG ORDER BY CIGD.CNSFCT "
      "LIMIT 1) AS BANCO, "
      "(SELECT BCO.DESCRIPCION FROM CIGD, BCO WHERE CIGD.CNSCIG = CIG.CNSCIG AND BCO.BANCO = "
      "CIGD.BANCO ORDER BY CIGD.CNSFCT LIMIT 1) AS BANCONOMBRE";
  sql += failures ? ", RRU.MENSAJE AS MOTIVO" : "";
  sql += " FROM CIG LEFT JOIN PRO ON PRO.IDTERCERO = CIG.IDTERCERO";
  if (failures) sql += " LEFT JOIN RRU ON RRU.CLAVE = CIG.CNSCIG AND CIG.GENERADO <> '1'";
  sql += " WHERE CIG.COMPANIA = " + sqlLiteral(company) + " ORDER BY CIG.CNSCIG";
  return sql + (failures ? ", RRU.ID" : "");
}

}  // namespace

DatabaseDesk::DatabaseDesk(std::string url, std::string company, std::string user)
    : url_(std::move(url)), company_(std::move(company)), user_(std::move(user)) {}

Status DatabaseDesk::list(std::vector<ReceiptRow>& out) {
  out.clear();
  std::string error;
  auto files = openDatabase(url_, true, error);
  if (!files) return {kDatabaseError, error};
  if (Status st = files->use(FileId::CIG); !st.ok()) {
    return {kDatabaseError,
            std::string("no se pudo abrir ") + fileLabel(FileId::CIG) + ": " + statusText(st)};
  }
  // One row a receipt, or one a line of the error log written for a pending receipt; a log
  // made before its column CLAVE is read without the failures.
  for (bool failures : {true, false}) {
    Status st = files->setSql(FileId::CIG, listStatement(company_, failures));
    if (!st.ok() && failures) continue;
    if (!st.ok()) return {kDatabaseError, "no se pudieron leer los recibos: " + statusText(st)};
    DeskRow row;
    const RecordRef ref{&DeskRow::layout(), &row};
    for (;;) {
      row = DeskRow{};
      st = files->next(FileId::CIG, ref);
      if (st.code == kNoRow) return Status::Ok();
      if (!st.ok()) break;
      const std::string key = row.CNSCIG.trimmed();
      if (out.empty() || out.back().key != key) {
        ReceiptRow r;
        r.key = key;
        r.date = isoDate(row.FECHA);
        r.cents = toCents(row.VALOR).value_or(0);
        r.generated = row.GENERADO == "1";
        r.payer = row.RAZONSOCIAL.trimmed();
        if (r.payer.empty()) r.payer = row.IDTERCERO.trimmed();
        r.bank = row.BANCONOMBRE.trimmed();
        if (r.bank.empty()) r.bank = row.BANCO.trimmed();
        out.push_back(std::move(r));
      }
      std::string reason = row.MOTIVO.trimmed();
      if (!reason.empty() && !out.back().generated) {
        out.back().failed = true;
        out.back().reasons.push_back(std::move(reason));
      }
    }
    out.clear();
    if (!failures) return {kDatabaseError, "no se pudieron leer los recibos: " + statusText(st)};
  }
  return Status::Ok();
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
  ProcedureCall call{{}, company_, user_, reprint ? "R" : "", "TESORERIA"};
  for (const std::string& k : keys) call.keys.push_back(QGCIGEntry{k});
  const ProcedureAnswer answer = callProcedure(std::move(call));
  const int response = answer.response;
  const RunSummary& summary = answer.summary;
  Dictionary::setFactory(nullptr);
  installServices(Services{});
  setJournal(nullptr);

  watch.finish();
  BatchOutcome out = std::move(watch.outcome);
  out.ran = response == 1;
  if (out.ran) {
    // The line the command gives: counts, what became of the vouchers, the advice.
    RunIdentity id;
    id.url = url_;
    id.company = company_;
    if (user_ != loginName()) id.user = user_;
    id.app = "TESORERIA";
    out.summary = completedRunLine(summary, reprint, id, *printer);
    if (summary.paper == PaperOutcome::NotPrinted || summary.paper == PaperOutcome::Failed) {
      out.summary += "\nEn esta ventana los imprime el botón Reimprimir no impresos.";
    }
    for (const std::string& p : summary.outputProblems) {
      out.summary += "\nLos comprobantes no salieron completos: " + p;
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

Status DatabaseDesk::unprinted(std::vector<std::string>& keys, std::string& note) {
  keys.clear();
  note.clear();
  std::string error;
  auto files = openDatabase(url_, true, error);
  if (!files) return {kDatabaseError, error};
  if (Status st = files->use(FileId::CIGR); !st.ok()) {
    return {kDatabaseError, "no se pudo abrir CIGR: " + statusText(st)};
  }
  std::vector<QGCIGEntry> found;
  LiveRunSkips skipped;
  if (Status st = unprintedOfEndedRuns(*files, company_, found, skipped); !st.ok()) {
    return {kDatabaseError, "no se pudieron leer los recibos sin comprobante: " + statusText(st)};
  }
  for (const QGCIGEntry& e : found) keys.push_back(std::string(trimRight(e.CNSCIG)));
  note = liveRunSkipsText(skipped, keys.empty());
  if (!note.empty()) note[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(note[0])));
  return Status::Ok();
}

}  // namespace ech31::cli
