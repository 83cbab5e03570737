#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/batch_resume.h"
#include "cli/commands.h"
#include "cli/database.h"
#include "cli/procedure_call.h"
#include "cli/reprint_advice.h"
#include "cli/run_counts.h"
#include "cli/run_report.h"
#include "cli/selection.h"
#include "cli/server_access.h"
#include "cli/unprinted_selection.h"
#include "cli/user_interface.h"
#include "data/shared_values.h"
#include "data/text.h"
#include "host/accounting/accounting.h"
#include "host/dictionary/dictionary.h"
#include "host/dictionary/url_display.h"
#include "host/environment/environment.h"
#include "platform/desktop/desktop.h"
#include "platform/fonts/font_check.h"
#include "platform/journal/journal.h"
#include "platform/preview/preview.h"
#include "platform/printer/printer.h"
#include "platform/printer/printer_directory.h"
#include "platform/report/report.h"
#include "platform/signals/stop_requests.h"
#include "platform/window/console_terminal.h"
#include "platform/window/message_box.h"
#include "platform/window/progress_window.h"
#include "voucher/ech31.h"
#include "voucher/run_summary.h"
#include "voucher/services.h"

namespace ech31::cli {
namespace {

struct RunSettings {
  std::string url, company = "01", user, app = "TESORERIA", mode;
  DeviceChoice device;
  std::string printer;
  bool hasPrinter = false;
  PreviewAnswer preview = PreviewAnswer::Close;
  int printWait = 120;
  std::chrono::milliseconds reconnectWait = kDefaultReconnectWait;
  long syncEvery = kSyncEveryDefault, syncMs = kSyncMsDefault;
  UiKind ui = UiKind::None;
  std::string journalPath;
  std::vector<QGCIGEntry> keys;  // handed to GLO.QGCIG as they are
};

// Remembers what the environment answered, for the summary line.
class WatchedEnvironment : public Environment {
 public:
  explicit WatchedEnvironment(std::unique_ptr<Environment> inner) : inner_(std::move(inner)) {}
  uint8_t O_VERIFI(Dictionary& dict, std::string_view user, std::string_view application,
                   std::string_view process) override {
    refused = inner_->O_VERIFI(dict, user, application, process) == 0;
    accessProblem_ = inner_->accessProblem();
    return refused ? 0 : 1;
  }
  void O_GETDEV() override {
    inner_->O_GETDEV();
    reason = inner_->abandonReason();
    dialogShown = true;
    abandoned = shared()([](SharedValues& v) { return v.QTV.PROCESO.empty(); });
    confirmed = threadGlobals().GlobalResponse == 1;
  }
  std::string abandonReason() const override { return reason; }
  std::string accessProblem() const override { return accessProblem_; }
  bool refused = false, dialogShown = false, abandoned = false, confirmed = false;
  std::string reason;

 private:
  std::unique_ptr<Environment> inner_;
  std::string accessProblem_;
};

// --unprinted selects the receipts whose vouchers never came out, to print them again.
std::optional<std::string> checkUnprinted(const CommandLine& cl) {
  if (!cl.has("--unprinted")) return std::nullopt;
  if (!cl.has("--reprint")) return "--unprinted va con --reprint (reimprime los comprobantes)";
  if (cl.has("--pending") || !cl.arguments.empty() || cl.has("--keys")) {
    return "--unprinted no se combina con --pending ni con claves dadas (argumentos o --keys)";
  }
  return std::nullopt;
}

// --company, --user, --app and the mode (--mode, or R for --reprint).
std::optional<std::string> readIdentity(const CommandLine& cl, RunSettings& s) {
  s.company = cl.value("--company", "01");
  if (auto e = checkText("--company", s.company, 20)) return e;
  s.user = cl.value("--user", loginName());
  if (auto e = checkText("--user", s.user, 30)) return e;
  s.app = cl.value("--app", "TESORERIA");
  if (auto e = checkText("--app", s.app, 12)) return e;
  if (cl.has("--mode") && cl.has("--reprint")) return "use --mode o --reprint, no los dos";
  s.mode = cl.has("--reprint") ? "R" : cl.value("--mode");
  return checkText("--mode", s.mode, 99, true);
}

// Where the vouchers go: the destination, its file and the printers.
std::optional<std::string> readOutput(const CommandLine& cl, RunSettings& s) {
  DeviceChoice& d = s.device;
  d.askOnTerminal = !cl.has("--dest") && interactiveTerminal();
  if (cl.has("--dest")) {
    if (auto e = parseDestination(cl.value("--dest"), d.destino)) return e;
  }
  if (cl.has("--tmpfile")) {
    d.tmpfile = cl.value("--tmpfile");
  } else {
    d.tmpfile = d.defaultStem = defaultOutputStem();
  }
  if (auto e = checkText("--tmpfile", d.tmpfile, 60)) {
    return *e + " (use un nombre relativo a la carpeta de trabajo: cd CARPETA y --tmpfile NOMBRE)";
  }
  d.genprint = cl.value("--genprint");
  if (auto e = checkText("--genprint", d.genprint, 30, true)) return e;
  if (cl.has("--printer")) {
    s.hasPrinter = true;
    s.printer = cl.value("--printer");
    if (auto e = checkText("--printer", s.printer, 255, true)) return e;
  }
  d.printer = s.printer;
  return std::nullopt;
}

// How long the run waits for a lost database and for the printer, and how often the commits
// are made durable.
std::optional<std::string> readWaits(const CommandLine& cl, RunSettings& s) {
  if (cl.has("--reconnect-wait")) {
    long wait = 0;
    if (auto e = parseNumber("--reconnect-wait", cl.value("--reconnect-wait"), 0, 3600, wait)) {
      return e;
    }
    s.reconnectWait = std::chrono::seconds(wait);
  }
  if (cl.has("--print-wait")) {
    long wait = 0;
    if (auto e = parseNumber("--print-wait", cl.value("--print-wait"), 1, 3600, wait)) return e;
    s.printWait = static_cast<int>(wait);
  }
  if (cl.has("--sync-every")) {
    if (auto e = parseNumber("--sync-every", cl.value("--sync-every"), 1, 100000, s.syncEvery))
      return e;
  }
  if (cl.has("--sync-ms")) {
    if (auto e = parseNumber("--sync-ms", cl.value("--sync-ms"), 1, 60000, s.syncMs)) return e;
  }
  return std::nullopt;
}

// The answers of the output dialog about the pages: copies, font, orientation, and whether
// the dialog is abandoned or left unconfirmed.
std::optional<std::string> readPrinting(const CommandLine& cl, DeviceChoice& d) {
  long n = 1;
  if (cl.has("--copies")) {
    if (auto e = parseNumber("--copies", cl.value("--copies"), 1, 999, n)) return e;
  }
  d.copies = static_cast<int>(n);
  if (cl.has("--font")) {
    FontChoice f;
    if (auto e = parseFont(cl.value("--font"), f)) return e;
    d.slcfont = true;
    d.typeface = f.face;
    d.fontsize = f.size;
    d.fontstyle = f.style;
    d.fontcolor = f.color;
  }
  d.landscape = cl.has("--landscape");
  if (cl.has("--cancel") && cl.has("--decline")) return "use --cancel o --decline, no los dos";
  d.cancel = cl.has("--cancel");
  d.decline = cl.has("--decline");
  return std::nullopt;
}

// The interface and the preview's answer. Without a terminal nobody can answer the preview:
// a file or a printer asked for is printed, the other destinations close it (their files are
// written either way).
std::optional<std::string> readPreview(const CommandLine& cl, RunSettings& s) {
  DeviceChoice& d = s.device;
  bool terminal = interactiveTerminal();
  if (auto e = chooseUi(cl, s.ui)) return e;
  const bool printsByDefault = d.destino == "Disco" || d.destino == "Impresora";
  std::string preview = cl.value("--preview", terminal || s.ui == UiKind::Window ? "ask"
                                              : printsByDefault                  ? "print"
                                                                                 : "close");
  if (preview == "ask") {
    s.preview = PreviewAnswer::Ask;
  } else if (preview == "print") {
    s.preview = PreviewAnswer::Print;
  } else if (preview == "close") {
    s.preview = PreviewAnswer::Close;
  } else {
    return "--preview admite ask, print o close (se dio \"" + preview + "\")";
  }
  d.print = s.preview == PreviewAnswer::Ask     ? PrintIntent::Ask
            : s.preview == PreviewAnswer::Print ? PrintIntent::Print
                                                : PrintIntent::Close;
  return std::nullopt;
}

// The receipts: given as arguments or in a file of keys (--pending and --unprinted choose
// them later, from the database).
std::optional<std::string> readKeys(const CommandLine& cl, RunSettings& s) {
  if (cl.has("--pending") && (!cl.arguments.empty() || cl.has("--keys"))) {
    return "--pending no se combina con claves dadas (argumentos o --keys)";
  }
  if (auto e = checkUnprinted(cl)) return e;
  for (size_t i = 0; i < cl.arguments.size(); ++i) {
    if (auto refused = addKey(s.keys, std::string(trimRight(cl.arguments[i])),
                              "argumento " + std::to_string(i + 1))) {
      return refused;
    }
  }
  if (cl.has("--keys")) {
    std::string path = cl.value("--keys");
    if (path == "-") return readKeyLines(std::cin, "la entrada estándar", s.keys);
    std::ifstream in(path, std::ios::binary);
    if (!in) return "no se puede leer el archivo de claves " + path;
    return readKeyLines(in, path, s.keys);
  }
  return std::nullopt;
}

std::optional<std::string> readSettings(const CommandLine& cl, RunSettings& s) {
  s.url = cl.value("--db");
  if (auto e = readIdentity(cl, s)) return e;
  if (auto e = readOutput(cl, s)) return e;
  if (auto e = readWaits(cl, s)) return e;
  if (auto e = readPrinting(cl, s.device)) return e;
  if (auto e = readPreview(cl, s)) return e;
  s.journalPath = cl.value("--journal");
  if (cl.has("--journal") && s.journalPath.empty()) return "la opción --journal está vacía";
  return readKeys(cl, s);
}

// The checks that need the database, and the pending selection. The connection is closed
// before the procedure opens its own.
std::optional<std::string> checkWithDatabase(const CommandLine& cl, RunSettings& s) {
  std::string error;
  auto files = openDatabase(s.url, true, error);
  if (!files) return error;
  for (FileId f : {FileId::ACC, FileId::USO, FileId::CIG, FileId::CIGR}) {
    Status st = files->use(f);
    if (!st.ok()) {
      return "la base de datos " + maskUrl(s.url) + " no tiene la tabla " + fileLabel(f) + " (" +
             statusText(st) + "); créela con: ech31 init --db " + maskUrl(s.url);
    }
  }
  std::string account = loginName();
  if (isPostgresUrl(s.url)) {
    // The server says who is connected: being root on this machine gives nothing there.
    if (auto refused = checkServerUser(s.url, cl.has("--user"), s.user)) return refused;
  } else if (!textEquals(s.user, account) && !runningAsRoot()) {
    USORecord uso;
    uso.CUENTA_OS = account;
    uso.USUARIO = s.user;
    Status st = files->fetch(FileId::USO, *USORecord::layout().key("USOLLAVE"), uso.ref());
    if (st.code == kNotFound) {
      return "la cuenta " + account + " no puede actuar como el usuario " + s.user +
             " (lo permite: ech31 grant --db " + maskUrl(s.url) + " --user " + s.user +
             " --os-user " + account + ")";
    }
    if (!st.ok()) return "no se pudo comprobar el usuario " + s.user + ": " + statusText(st);
  }
  if (cl.has("--unprinted")) {
    if (auto e = selectUnprinted(*files, s.company, s.keys)) return e;
  }
  if (cl.has("--pending")) {
    std::optional<std::string> refused;
    Status st = pendingKeys(*files, s.company, s.keys, refused);
    if (!st.ok()) return "no se pudieron leer los recibos pendientes: " + statusText(st);
    return refused;
  }
  return std::nullopt;
}

// The run as a reprint command repeats it.
RunIdentity identity(const RunSettings& s, const CommandLine& cl) {
  RunIdentity id;
  id.url = s.url;
  id.company = s.company;
  if (cl.has("--user")) id.user = s.user;
  id.app = s.app;
  return id;
}

// The run as the command that finishes a stopped batch repeats it.
ResumeTarget resumeTarget(const RunSettings& s, const CommandLine& cl) {
  ResumeTarget t;
  t.url = s.url;
  t.company = s.company;
  if (cl.has("--user")) t.user = s.user;
  t.reprint = cl.has("--reprint");
  t.pending = cl.has("--pending");
  t.unprinted = cl.has("--unprinted");
  if (cl.has("--dest")) t.destino = s.device.destino;
  // Without a name the rest gets a new default name of its own.
  if (cl.has("--tmpfile")) t.tmpfile = s.device.tmpfile;
  if (s.hasPrinter) t.printer = s.printer;
  t.copies = s.device.copies;
  return t;
}

// Why a run that did not complete (response 2) ended, as the summary line says it.
std::string notCompletedReason(const RunSettings& s, const CommandLine& cl,
                               const WatchedEnvironment& env, bool noKeys) {
  const bool reprint = s.mode.rfind('R', 0) == 0;
  std::string why = "el proceso no se completó";
  if (env.refused && !env.accessProblem().empty()) {
    // Not a refusal of the rights: they could not be read.
    why = "no se pudieron leer los permisos del usuario " + s.user + " para " + s.app +
          "/ECH31: " + env.accessProblem();
  } else if (env.refused) {
    why = "acceso negado al usuario " + s.user + " para " + s.app + "/ECH31";
  } else if (env.abandoned && !env.reason.empty()) {
    why = "la salida no se puede entregar (" + env.reason + "); " +
          (reprint ? "no se reimprimió nada"
                   : "no se contabilizó nada, los recibos siguen como estaban");
  } else if (env.abandoned) {
    why = "selección de salida abandonada";
  } else if (noKeys && cl.has("--keys")) {
    why = "no hay comprobantes para generar: " +
          (cl.value("--keys") == "-" ? std::string("la entrada estándar")
                                     : "el archivo " + cl.value("--keys")) +
          " no tiene ninguna clave";
  } else if (noKeys && cl.has("--unprinted")) {
    // Why none is left (all out, or those of runs still alive) was said just before.
    why = "no hay comprobantes para reimprimir en la compañía " + s.company;
  } else if (noKeys && cl.has("--pending")) {
    why = "no hay comprobantes para generar: la compañía " + s.company +
          " no tiene recibos pendientes";
  } else if (noKeys) {
    why = "no hay comprobantes para generar";
  } else if (env.dialogShown && !env.confirmed) {
    why = "selección de salida no confirmada";
  }
  return why;
}

// The journal of --journal, set for the whole process until the run ends; none without it.
Status openRunJournal(const RunSettings& s, std::unique_ptr<Journal>& journalFile) {
  if (s.journalPath.empty()) return Status::Ok();
  Status st;
  journalFile = makeFileJournal(s.journalPath, st);
  if (!journalFile) return st;
  setJournal(journalFile.get());
  return Status::Ok();
}

// The keys as the command that finishes a stopped batch names them: only one over keys given
// names them again (--pending and --unprinted select what is left by themselves), so only it
// keeps a copy.
std::vector<std::string> batchKeysOf(const std::vector<QGCIGEntry>& keys, const CommandLine& cl) {
  std::vector<std::string> out;
  if (cl.has("--pending") || cl.has("--unprinted")) return out;
  out.reserve(keys.size());
  for (const QGCIGEntry& k : keys) out.push_back(std::string(trimRight(k.CNSCIG)));
  return out;
}

// What the options say of durability and of the error log's fallback file.
void applyRunOptions(const RunSettings& s, Services& services) {
  services.syncEvery = static_cast<int>(s.syncEvery);
  services.syncWithin = std::chrono::milliseconds(s.syncMs);
  if (!s.journalPath.empty()) {
    services.logFallbackDir = std::filesystem::path(s.journalPath).parent_path().string();
    if (services.logFallbackDir.empty()) services.logFallbackDir = ".";
  }
}

// Every thread's dictionary connects to the run's database as the run's user.
void setRunDictionaries(const RunSettings& s, StopRequests* stopAsked) {
  const std::string url = s.url, user = s.user;
  const std::chrono::milliseconds reconnectWait = s.reconnectWait;
  Dictionary::setFactory(
      [url, user, reconnectWait, stopAsked](Status& st) -> std::unique_ptr<Dictionary> {
        auto files = connectFileLayer(url, st);
        if (!files) return nullptr;
        files->setLogContext({user, "ECH31"});
        // A stop asked for (Ctrl-C) ends the wait for a lost connection.
        files->setReconnectWait(reconnectWait, [stopAsked] { return stopAsked->requested() != 0; });
        files->setRowLocks(receiptRowLocks());
        return std::make_unique<Dictionary>(std::move(files));
      });
}

// With windows the procedure runs on a thread of its own, the whole call there (it keeps its
// state per thread), while the window thread keeps every window painting.
ProcedureAnswer callInRun(RunSettings& s) {
  ProcedureCall call{std::move(s.keys), s.company, s.user, s.mode, s.app};
  ProcedureAnswer answer;
  const auto procedure = [&] { answer = callProcedure(std::move(call)); };
  if (s.ui == UiKind::Window) {
    runBesideWindows(procedure);
  } else {
    procedure();
  }
  return answer;
}

// The lines a completed run (response 1) ends with, and its exit status. Vouchers that did
// not come out are a failure of the run even with every receipt generated: said before the
// summary, and the exit is 3 (reasons in the error log).
int reportCompletedRun(const ProcedureAnswer& answer, const RunSettings& s, const CommandLine& cl,
                       Printer& printer, const std::vector<std::string>& batchKeys) {
  const RunSummary& summary = answer.summary;
  const bool reprint = s.mode.rfind('R', 0) == 0;
  for (const std::string& w : summary.warnings) {
    std::fprintf(stderr, "ECH31: aviso: %s\n", w.c_str());
  }
  for (const std::string& p : summary.outputProblems) {
    std::fprintf(stderr, "ECH31: los comprobantes no salieron completos: %s\n", p.c_str());
  }
  const std::string resume = resumeAdvice(summary, resumeTarget(s, cl), batchKeys);
  const std::string line = completedRunLine(summary, reprint, identity(s, cl), printer, resume);
  std::fprintf(stderr, "ECH31: %s\n", line.c_str());
  if (int stopped = stoppedExitStatus(summary)) return stopped;
  return runExitStatus(answer.response, summary);
}

// The line a run that did not complete ends with, and its exit status.
int reportUncompletedRun(const ProcedureAnswer& answer, const RunSettings& s, const CommandLine& cl,
                         const WatchedEnvironment& environment, bool noKeys) {
  const bool reprint = s.mode.rfind('R', 0) == 0;
  const std::string why = notCompletedReason(s, cl, environment, noKeys);
  const std::string counts = summaryCounts(answer.summary, reprint);
  if (answer.response == 2) {
    std::fprintf(stderr, "ECH31: %s; %s\n", why.c_str(), counts.c_str());
    return 2;
  }
  std::fprintf(stderr, "ECH31: respuesta inesperada %d; %s\n", answer.response, counts.c_str());
  return 1;
}

}  // namespace

int runRun(const CommandLine& cl) {
  RunSettings s;
  if (auto e = readSettings(cl, s)) return fail(*e);
  if (auto e = checkWithDatabase(cl, s)) return fail(*e);
  // Vouchers are never drawn without their letters: checked before anything is posted.
  if (const Status fonts = checkFonts(); !fonts.ok()) return fail(fonts.message);
  std::unique_ptr<Journal> journalFile;
  if (const Status opened = openRunJournal(s, journalFile); !opened.ok()) {
    return fail(opened.message);
  }
  const bool noKeys = s.keys.empty();
  const std::vector<std::string> batchKeys = batchKeysOf(s.keys, cl);

  auto printer = makeCupsPrinter();
  s.device.choosePrinter = [p = printer.get()](const std::string& name) { p->setDeviceName(name); };
  UserInterface ui = makeUserInterface(s.ui, s.preview, s.device, !cl.has("--dest"));
  auto accounting = makeAccounting();
  WatchedEnvironment environment(makeEnvironment(s.device));
  auto reports = makeReportFactory();
  ui.usePrinter(printer.get());
  if (s.hasPrinter) printer->setDeviceName(s.printer);
  printer->setJobWait(s.printWait);

  Services services = runServices(ui, *accounting, environment, *reports, *printer);
  applyRunOptions(s, services);
  auto stops = makeSignalStopRequests();
  stops->setLastWords(secondSignalLine(identity(s, cl), s.mode.rfind('R', 0) == 0));
  services.stops = stops.get();
  installServices(services);
  setRunDictionaries(s, stops.get());

  const ProcedureAnswer answer = callInRun(s);

  Dictionary::setFactory(nullptr);
  installServices(Services{});
  stops.reset();
  setJournal(nullptr);
  journalFile.reset();

  if (answer.response == 1) return reportCompletedRun(answer, s, cl, *printer, batchKeys);
  return reportUncompletedRun(answer, s, cl, environment, noKeys);
}

}  // namespace ech31::cli
