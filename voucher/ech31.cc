#include "voucher/ech31.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "data/date_time.h"
#include "data/shared_values.h"
#include "host/dictionary/failure_reach.h"
#include "output/destinations.h"
#include "output/layouts.h"
#include "output/page_export.h"
#include "output/paper_outcome.h"
#include "platform/journal/journal.h"
#include "platform/window/device_choice.h"
#include "voucher/batch.h"
#include "voucher/durable_group.h"
#include "voucher/error_log.h"
#include "voucher/logo.h"
#include "voucher/report_bindings.h"
#include "voucher/run_context.h"
#include "voucher/run_folder.h"
#include "voucher/run_record.h"
#include "voucher/run_summary.h"
#include "voucher/thread_text_file.h"

namespace ech31 {
namespace {

constexpr std::array kRelateOpenOrder = {FileId::CBT,  FileId::CUI,  FileId::BCO, FileId::CIG,
                                         FileId::IPF,  FileId::GCSP, FileId::TDR, FileId::WDUM,
                                         FileId::WQBS, FileId::CIGT, FileId::RRU};
constexpr std::array kAccessOrder = {
    FileId::MBC, FileId::MBCD, FileId::FCTI, FileId::CUE, FileId::FPF, FileId::CIGD, FileId::CIGH,
    FileId::PRO, FileId::FCT,  FileId::EPR,  FileId::BCT, FileId::SBC, FileId::BCU,  FileId::MCH,
    FileId::MCP, FileId::SAC,  FileId::CBTN, FileId::TRC, FileId::CUZ, FileId::CIGN, FileId::GCSS};
constexpr std::array kRelateCloseOrder = {FileId::BCO, FileId::CIG,  FileId::IPF,  FileId::GCSP,
                                          FileId::TDR, FileId::WDUM, FileId::WQBS, FileId::CIGT,
                                          FileId::RRU, FileId::CBT,  FileId::CUI};

template <size_t N>
nlohmann::json labels(const std::array<FileId, N>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (FileId f : files) list.push_back(fileLabel(f));
  return list;
}

thread_local RunSummary tLastSummary;

void openFiles(RunContext& ctx) {
  journal().event("files.open", {{"how", "relate"}, {"files", labels(kRelateOpenOrder)}});
  for (FileId f : kRelateOpenOrder) ctx.files().open(f);
  journal().event("files.open", {{"how", "access"}, {"files", labels(kAccessOrder)}});
  for (FileId f : kAccessOrder) ctx.files().use(f);
  ctx.files().use(FileId::CIGR);
}

// The stop requests' hold for the output: a print job waited for is cancelled, not left
// behind, and a file being written is completed before a second signal may end the run.
class OutputHold {
 public:
  explicit OutputHold(StopRequests* stops) : stops_(stops) {
    if (stops_) stops_->hold(true);
  }
  ~OutputHold() {
    if (stops_) stops_->hold(false);
  }
  OutputHold(const OutputHold&) = delete;
  OutputHold& operator=(const OutputHold&) = delete;

 private:
  StopRequests* stops_;
};

// What the last page and the files of the output say before the preview: a page that
// failed, the text file of "Archivo" that could not be made, and MetaFile's page images
// exported (completed before a second signal may end the run).
PaperFacts pagesAndFiles(RunContext& ctx, const QtvValues& qtv,
                         std::vector<std::string>& problems) {
  PaperFacts facts;
  facts.destino = qtv.DESTINO.view();
  facts.anyVoucher = !ctx.summary.committedKeys.empty();
  if (Status s = ctx.report->pageFailure(); !s.ok()) {
    problems.push_back(s.message);
    facts.pagesFailed = true;
  }
  if (!ctx.textFileProblem.empty()) problems.push_back(ctx.textFileProblem);
  if (isMetaFileDestination(qtv.DESTINO.view())) {
    OutputHold hold(ctx.services.stops);
    PageExportResult exported = exportPageImages(ctx.QPREVIEW, ctx.asc4, qtv.TMPFILE.trimmed());
    problems.insert(problems.end(), exported.problems.begin(), exported.problems.end());
    facts.exportFailed = !exported.ok();
  }
  return facts;
}

// The preview, with the vouchers it lists and the file of the output, and the printing it
// answers.
PrintOutcome previewAndPrint(RunContext& ctx, const QtvValues& qtv) {
  StopRequests* stops = ctx.services.stops;
  // A printer that keeps the job waiting is said in the progress window; a signal that comes
  // while it waits cancels the job.
  if (ctx.printer() && ctx.progress) {
    ProgressWindow* progress = ctx.progress.get();
    ctx.printer()->setWaitObserver([progress](const std::string& text) {
      progress->setText("?PROGRESS:USERSTRING", text);
      progress->redraw();
    });
  }
  if (ctx.preview) {
    DeviceChoice output;
    output.destino = qtv.DESTINO.trimmed();
    output.tmpfile = qtv.TMPFILE.trimmed();
    ctx.preview->setVouchers(std::move(ctx.vouchers), outputFileOf(output));
  }
  if (ctx.printer() && stops) {
    const int before = stops->count();
    ctx.printer()->setStopCheck([stops, before]() -> std::string {
      if (stops->count() <= before) return {};
      return std::string("se recibió ") + signalName(stops->requested());
    });
  }
  PrintOutcome printed =
      previewAndPrintPages(ctx.preview.get(), ctx.QPREVIEW, *ctx.report, ctx.printer(), stops);
  if (ctx.printer()) {
    ctx.printer()->setWaitObserver(nullptr);
    ctx.printer()->setStopCheck(nullptr);
  }
  return printed;
}

// Whether the vouchers came out (output/paper_outcome.h), from the facts and what the
// printing answered; a printing error is one more problem of the output, or a warning when
// it was an extra.
void judgeOutput(RunContext& ctx, const QtvValues& qtv, const PrintOutcome& printed,
                 PaperFacts& facts, std::vector<std::string>& problems) {
  WorkingData& W = ctx.W;
  W.IMPRIMIR = printed.answer;
  ctx.summary.printed = W.IMPRIMIR != 0;
  ctx.summary.printStillQueued = ctx.printer() && ctx.printer()->lastJobStillQueued();
  ctx.summary.savedPdf = printed.savedPdf;
  facts.printAsked = printed.answer != 0;
  facts.printFailed = !printed.printError.empty();
  facts.stillQueued = ctx.summary.printStillQueued;
  facts.savedAsPdf = !printed.savedPdf.empty();
  ctx.summary.deviceFailed = facts.printFailed && !printed.printToFile;
  ctx.summary.paper = judgePaper(facts);
  // Printing MetaFile's pages from the preview is an extra: its failure is told, and the
  // page images are out all the same.
  const bool printIsExtra =
      isMetaFileDestination(qtv.DESTINO.view()) && ctx.summary.paper == PaperOutcome::Out;
  for (const std::string* e : {&printed.printError, &printed.imagesError}) {
    if (e->empty() || std::find(problems.begin(), problems.end(), *e) != problems.end()) continue;
    if (printIsExtra) {
      logMessage(ctx, "AVISO EN LOS COMPROBANTES: " + toUpperKeepingPaths(*e));
      ctx.summary.warnings.push_back("las imágenes de página salieron, pero no se imprimieron: " +
                                     *e);
    } else {
      problems.push_back(*e);
    }
  }
}

// The stopping signals that came while the vouchers were being put out, and the first of
// them.
void countOutputSignals(RunContext& ctx, int signalsBefore) {
  StopRequests* stops = ctx.services.stops;
  if (stops && stops->count() > signalsBefore) {
    ctx.summary.outputSignals = stops->count() - signalsBefore;
    ctx.summary.outputSignal = stops->requested();
  }
}

// The receipts are committed by now: what failed is the output alone, logged for the user.
void logOutputProblems(RunContext& ctx, const std::vector<std::string>& problems) {
  for (const std::string& p : problems) {
    logMessage(ctx, "ERROR EN LA SALIDA DE LOS COMPROBANTES: " + toUpperKeepingPaths(p));
    ctx.summary.outputProblems.push_back(p);
  }
}

// The run record of the vouchers that came out, or that a job still queued holds.
void recordOutput(RunContext& ctx) {
  const bool out = ctx.summary.paper == PaperOutcome::Out;
  if (out || ctx.summary.paper == PaperOutcome::StillQueued) {
    if (Status st = recordVouchersOut(ctx, out ? kPrintedMark : kQueuedMark); !st.ok()) {
      const std::string why = "no se pudo registrar que los comprobantes salieron: " +
                              std::string(trimRight(st.message));
      // After a batch the database stopped, its one line said why already.
      const bool sameCause = ctx.summary.stopCause == RunSummary::StopCause::kDatabase &&
                             failureReach(st) == FailureReach::kLasting;
      if (!sameCause)
        logMessage(ctx,
                   "ERROR AL REGISTRAR LOS COMPROBANTES IMPRESOS: " + toUpperKeepingPaths(why));
      ctx.summary.warnings.push_back(why);
    }
  }
}

// The outcome journaled, the text file and the report closed, the page-image queue emptied.
void closeOutput(RunContext& ctx, const QtvValues& qtv) {
  journal().event("vouchers.out", {{"outcome", paperOutcomeName(ctx.summary.paper)}});
  if (isFileDestination(qtv.DESTINO.view())) closeTextFile(ctx.asc4);
  ctx.report->close();
  ctx.QPREVIEW.empty();
}

// The output once the batch is over: the last page, the page images, the preview and its
// printing, and the run record of what came out.
void finishOutput(RunContext& ctx, const QtvValues& qtv) {
  StopRequests* stops = ctx.services.stops;
  const int signalsBefore = stops ? stops->count() : 0;
  ctx.report->endPage();
  std::vector<std::string> problems;
  PaperFacts facts = pagesAndFiles(ctx, qtv, problems);
  const PrintOutcome printed = previewAndPrint(ctx, qtv);
  judgeOutput(ctx, qtv, printed, facts, problems);
  countOutputSignals(ctx, signalsBefore);
  logOutputProblems(ctx, problems);
  recordOutput(ctx);
  closeOutput(ctx, qtv);
}

// The one return step of every exit: the files opened with their relations are closed and
// the response set.
void returnStep(RunContext& ctx) {
  if (ctx.services.stops) ctx.services.stops->watch(false);
  if (ctx.W.ABIERTOS != 0) {
    journal().event("files.close", {{"how", "relate"}, {"files", labels(kRelateCloseOrder)}});
    for (FileId f : kRelateCloseOrder) ctx.files().close(f);
  }
  threadGlobals().GlobalResponse = static_cast<uint8_t>(ctx.W.RESPUESTA != 0 ? ctx.W.RESPUESTA : 2);
}

// Everything the call created goes; the thread's text file stays.
void releaseStep(RunContext& ctx) {
  ctx.preview.reset();
  ctx.QPREVIEW.free();
  ctx.report.reset();
  // A window that was never shown is only destroyed: nothing leaves the screen.
  if (ctx.progress && ctx.progressShown) ctx.progress->release();
  ctx.progress.reset();
  ctx.W.QFCT.free();
  ctx.W.QCIG.free();
  ctx.W.QMCH.free();
  removeRunFolder(ctx.workDir, ctx.workDirLock);
}

// The run's folder, then the progress window and the report, bound to this call's data; not
// shown yet. False when the report or the window cannot be made (said on standard error).
bool createWindowAndReport(RunContext& ctx) {
  WorkingData& W = ctx.W;
  const Services& svc = ctx.services;
  ctx.workDir = makeRunFolder(svc.workDir, ctx.workDirLock);
  std::unique_ptr<WindowFactory> silentWindows;
  WindowFactory* windows = svc.windows;
  if (!windows) windows = (silentWindows = makeSilentWindows()).get();
  if (const Status layouts = storedLayoutsStatus(); !layouts.ok()) {
    std::fprintf(stderr, "ECH31: no se pudo crear el reporte: %s\n", layouts.message.c_str());
    return false;
  }
  try {
    ctx.progress = windows->create(progressWindowLayout(), &W.PROGRESS.THERMOMETER);
    std::unique_ptr<ReportFactory> engine;
    ReportFactory* reports = svc.reports;
    if (!reports) reports = (engine = makeReportFactory(*svc.files)).get();
    ctx.report = reports->create(voucherReportLayout(), reportBindings(ctx), ctx.workDir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ECH31: no se pudo crear el reporte: %s\n", e.what());
  }
  return ctx.progress && ctx.report;
}

// The preview object, and whether it lists the vouchers.
void createPreview(RunContext& ctx) {
  ctx.QPREVIEW_BUFFER = QPREVIEWEntry{};
  if (ctx.services.previews) ctx.preview = ctx.services.previews->create();
  ctx.listVouchers = ctx.preview && ctx.preview->listsVouchers();
}

// The batch's counters start at zero, whatever ends the run before it.
void resetCounters(WorkingData& W) {
  W.CONTADOR = 0;
  W.POSITION = 0;
  W.NCBTES = 0;
}

// The access check: a refused user ends the run before anything is opened.
bool checkAccess(RunContext& ctx) {
  const auto [user, app] = shared()([](SharedValues& v) {
    v.QTV.PROCESO = "ECH31";
    return std::pair{v.QTV.USUARIO.raw(), v.QTV.APLICACION.raw()};
  });
  return ctx.services.environment->O_VERIFI(ctx.dict, user, app, "ECH31") != 0;
}

// Response codes, then the data files.
void openDataFiles(RunContext& ctx) {
  threadGlobals().GlobalRequest = 0;
  threadGlobals().GlobalResponse = 0;
  openFiles(ctx);
  ctx.W.ABIERTOS = 1;
}

// The run is seen alive by every other run of the database from here, before its first
// receipt, until it returns: `run --reprint --unprinted` leaves its receipts alone
// meanwhile. A run that cannot be seen does not start (false).
bool markRunAlive(RunContext& ctx) {
  if (Status alive = ctx.files().markRunAlive(ctx.summary.runId); !alive.ok()) {
    const std::string why(trimRight(alive.message));
    std::fprintf(stderr, "ECH31: no se pudo marcar la corrida %s como en curso: %s\n",
                 ctx.summary.runId.c_str(), why.c_str());
    logMessage(ctx, "NO SE PUDO MARCAR LA CORRIDA " + ctx.summary.runId +
                        " COMO EN CURSO: " + toUpperKeepingPaths(why));
    return false;
  }
  return true;
}

// Date and time of the run, then the device choice; false when it was abandoned. The disk
// printer and copies chosen are in force whatever follows.
bool chooseOutput(RunContext& ctx) {
  shared()([](SharedValues& v) {
    v.QTV.PROCESO = "ECH31";
    v.GLO.FECHA = today().day;
    v.GLO.HORA = timeOfDay().t;
  });
  ctx.services.environment->O_GETDEV();

  // Abandoned device choice.
  if (shared()([](SharedValues& v) { return v.QTV.PROCESO.empty(); })) return false;

  // Disk printer and copies, in force whatever follows.
  applyPrinterSettings(ctx.printer());
  return true;
}

// Progress values, run mode and the number of receipts; with none there is nothing to do
// (told, false).
bool countReceipts(RunContext& ctx) {
  WorkingData& W = ctx.W;
  W.PROGRESS.TARGET = 500;
  W.PROGRESS.DONE = 0;
  W.PROGRESS.PERCENT = 0;
  const auto [string99, entries] = shared()([](SharedValues& v) {
    return std::pair{v.GLO.STRING99.trimmed(), static_cast<int32_t>(v.GLO.QGCIG.count())};
  });
  W.MODO = string99.empty() ? std::string(" ") : string99.substr(0, 1);
  W.NCBTES = entries;

  // Nothing to do.
  if (W.NCBTES == 0) {
    ctx.messages().show("No existen Comprobantes para Generar", "Revise", kIconQuestion);
    return false;
  }
  return true;
}

// The device choice answered its confirmation in the response code.
bool deviceChoiceConfirmed() {
  return threadGlobals().GlobalResponse == 1;
}

// The progress window shown at 0%, before the report is opened.
void showProgressWindow(RunContext& ctx) {
  ctx.progress->open();
  ctx.progressShown = true;
  ctx.progress->setThermometer(0);
  ctx.progress->setText("?PROGRESS:PCTTEXT", "0% Proceso");
  ctx.progress->setCaption("Generando   Reporte");
  ctx.progress->setText("?PROGRESS:USERSTRING", "");
}

// The text file of "Archivo", then the report opened with its logo, fonts, orientation and
// page-image queue.
void openReport(RunContext& ctx, const QtvValues& qtv) {
  WorkingData& W = ctx.W;
  // Text file of "Archivo".
  if (isFileDestination(qtv.DESTINO.view()))
    ctx.textFileProblem = prepareTextFile(ctx.asc4, qtv.TMPFILE.view());

  // Report and logo.
  ctx.report->open();
  W.LOC.LOGO = ctx.accounting().LEERVSV(ctx.dict, "RPT:Logo", 0, "Logo de la Empresa para Reportes",
                                        "Alfanumerica", ".\\Morvek.Jpg");
  showLogo(ctx);

  // Fonts, orientation, page-image queue.
  if (const std::string warning = applyFontOverride(*ctx.report); !warning.empty()) {
    logMessage(ctx, "AVISO EN LOS COMPROBANTES: " + toUpperKeepingPaths(warning));
    ctx.summary.warnings.push_back(warning);
  }
  applyLandscape(*ctx.report);
  attachPreviewQueue(*ctx.report, ctx.QPREVIEW, isMetaFileDestination(qtv.DESTINO.view()),
                     ctx.preview.get());
}

// The batch; the run completed once it is over, whatever became of its receipts.
void runBatch(RunContext& ctx) {
  batchLoop(ctx);
  ctx.W.RESPUESTA = 1;
}

// The run up to its output; every exit returns to the caller, which runs the return and release
// steps.
void run(RunContext& ctx) {
  if (!createWindowAndReport(ctx)) return;
  createPreview(ctx);
  resetCounters(ctx.W);
  if (!checkAccess(ctx)) return;
  // The name "GLO:CIAUSR" is bound for the expression evaluator: the values are read
  // through shared() wherever they are needed, so there is nothing to keep here.
  openDataFiles(ctx);
  if (!markRunAlive(ctx)) return;
  if (!chooseOutput(ctx)) return;
  if (!countReceipts(ctx)) return;
  if (!deviceChoiceConfirmed()) return;
  showProgressWindow(ctx);
  const QtvValues qtv = shared()([](SharedValues& v) { return v.QTV; });
  openReport(ctx, qtv);
  runBatch(ctx);
  // Output: page images, preview, printing, what came out recorded.
  finishOutput(ctx, qtv);
}

}  // namespace

RunSummary lastRunSummary() {
  return tLastSummary;
}

MessageBox& RunContext::messages() {
  if (services.messages) return *services.messages;
  if (!silentMessages_) silentMessages_ = makeSilentMessageBox();
  return *silentMessages_;
}

}  // namespace ech31

extern "C" void ECH31() {
  using namespace ech31;
  tLastSummary = RunSummary{};
  const Services& svc = services();

  // The thread's text file, created on the thread's first call.
  TextFile* asc4 = threadTextFile(svc);
  Status status;
  Dictionary* dict = asc4 ? Dictionary::forThisThread(&status) : nullptr;
  if (!asc4 || !dict || !svc.accounting || !svc.environment) {
    if (asc4 && !dict) {
      std::fprintf(stderr, "ECH31: no se pudo abrir el diccionario: %s\n", status.message.c_str());
    } else if (asc4) {
      std::fprintf(stderr, "ECH31: faltan los servicios de contabilidad o de entorno\n");
    }
    threadGlobals().GlobalResponse = 2;
    return;
  }

  // The call's working data take their initial values; error-log lines name the user.
  const std::string user = shared()([](SharedValues& v) { return v.GLO.USUARIO.trimmed(); });
  dict->files().setLogContext({user, "ECH31"});
  auto ctx = std::make_unique<RunContext>(*dict, *asc4, svc);
  ctx->summary.runId = newRunId();
  catchLostLogLines(*ctx);
  run(*ctx);
  endDurableGroup(*ctx);
  returnStep(*ctx);
  releaseLostLogLines(*ctx);
  tLastSummary = std::move(ctx->summary);  // the keys of a long batch are not copied
  releaseStep(*ctx);
  // Alive from when its files are open until it returns, its vouchers out and recorded.
  dict->files().markRunEnded(ctx->summary.runId);
}
