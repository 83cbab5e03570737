#include "cli/run_report.h"

#include <algorithm>
#include <cstdio>

#include "cli/reprint_advice.h"
#include "cli/run_counts.h"
#include "data/shared_values.h"
#include "host/dictionary/url_display.h"
#include "host/environment/environment.h"
#include "platform/printer/printer_directory.h"
#include "platform/signals/stop_requests.h"

namespace ech31::cli {
namespace {

ReprintTarget target(const RunIdentity& id) {
  ReprintTarget t;
  t.url = id.url;
  t.company = id.company;
  t.user = id.user;
  t.app = id.app;
  return t;
}

// "RC-000001, RC-000002 y RC-000003", or the first ones and how many more.
std::string keyList(const std::vector<std::string>& keys) {
  std::string out;
  const size_t shown = std::min(keys.size(), kKeysInCommand);
  for (size_t i = 0; i < shown; ++i) {
    out += i == 0 ? "" : (i + 1 == keys.size() ? " y " : ", ");
    out += keys[i];
  }
  if (shown < keys.size()) out += " y " + std::to_string(keys.size() - shown) + " más";
  return out;
}

// The font of the run as --font writes it ("Arial:10:700:000000"); empty without one.
std::string fontOption(const QtvValues& q) {
  if (q.SLCFONT == 0) return {};
  const unsigned bgr = static_cast<unsigned>(q.FONTCOLOR);
  char color[8];
  std::snprintf(color, sizeof color, "%02X%02X%02X", bgr & 0xFF, (bgr >> 8) & 0xFF,
                (bgr >> 16) & 0xFF);
  return q.TYPEFACE.trimmed() + ":" + std::to_string(q.FONTSIZE) + ":" +
         std::to_string(q.FONTSTYLE) + ":" + color;
}

// Where a reprint of the vouchers that did not come out sends them: the same destination
// and output name when that output can still be delivered; a new name in the working folder
// when the file itself failed or can no longer be written; a PDF in the working folder when
// the printer failed or there is none.
ReprintTarget adviceTarget(const RunIdentity& id, const RunSummary& summary,
                           const Printer& printer) {
  const QtvValues q = shared()([](SharedValues& v) { return v.QTV; });
  ReprintTarget t = target(id);
  t.destino = q.DESTINO.trimmed();
  t.tmpfile = q.TMPFILE.trimmed();
  t.copies = q.NCOPIAS < 1 ? 1 : q.NCOPIAS;
  t.font = fontOption(q);
  t.landscape = q.LANDSCAPE != 0;
  const bool disk = t.destino == "Disco";
  const bool metafile = t.destino == "MetaFile";
  const bool fileDestination = disk || metafile;
  if (!fileDestination) t.printer = printer.deviceName();

  DeviceChoice again;
  again.destino = t.destino;
  again.tmpfile = t.tmpfile;
  again.printer = t.printer;
  again.print = metafile ? PrintIntent::Close : PrintIntent::Print;
  auto printers = makeCupsPrinterDirectory();
  const bool deliverable = checkDelivery(again, *printers).ok();
  const bool fileFailed = summary.paper == PaperOutcome::Failed && !summary.deviceFailed;
  const bool printerLost = !fileDestination && !deliverable;
  if ((summary.paper == PaperOutcome::Failed && summary.deviceFailed) || printerLost) {
    t.destino = "Disco";
    t.tmpfile = freshOutputName(".pdf");
    t.printer.clear();
  } else if (fileFailed || !deliverable) {
    t.tmpfile = freshOutputName(disk ? ".pdf" : "");
  }
  return t;
}

// What to tell when the vouchers of `keys` did not come out: the receipts and the command
// that prints them. Empty when there are none.
std::string reprintAdvice(const ReprintTarget& t, const std::vector<std::string>& keys,
                          size_t batchSize) {
  if (keys.empty()) return {};
  std::string keysFile;
  if (keys.size() > kKeysInCommand) {
    keysFile = writeKeysFile(keys, t.tmpfile);
  }
  std::string who = keys.size() == batchSize && batchSize > 1
                        ? "los " + std::to_string(keys.size()) + " recibos del lote"
                        : (keys.size() == 1 ? "el recibo " : "los recibos ") + keyList(keys);
  if (!keysFile.empty()) who += " (claves en " + keysFile + ")";
  return who + "; imprímalos con: " +
         reprintCommand(t, keys, keysFile.empty() && keys.size() > kKeysInCommand ? "" : keysFile);
}

// The part of the summary line about the vouchers, after the counts.
std::string paperTail(const RunIdentity& id, const RunSummary& summary, const Printer& printer) {
  const size_t done = summary.committedKeys.size();
  if (done == 0) return {};
  const size_t entries = static_cast<size_t>(summary.entries);
  std::string tail;
  if (summary.outputSignals > 0) {
    tail += std::string("; ") + signalName(summary.outputSignal) +
            " recibida durante la salida de los comprobantes";
  }
  switch (summary.paper) {
    case PaperOutcome::Out:
    case PaperOutcome::None:
      if (!summary.savedPdf.empty()) {
        tail += "; comprobantes guardados en " + summary.savedPdf;
      }
      return tail;
    case PaperOutcome::StillQueued:
      return tail +
             "; el trabajo de impresión sigue en la cola y puede imprimirse todavía: no "
             "reimprima los comprobantes (si lo cancela, reimprímalos con las claves del lote)";
    case PaperOutcome::NotPrinted:
      return tail + "; los comprobantes no se imprimieron (vista previa cerrada): " +
             reprintAdvice(adviceTarget(id, summary, printer), summary.committedKeys.strings(),
                           entries);
    case PaperOutcome::Failed:
      return tail + "; los comprobantes no salieron para " +
             reprintAdvice(adviceTarget(id, summary, printer), summary.committedKeys.strings(),
                           entries);
  }
  return tail;
}

}  // namespace

std::string completedRunLine(const RunSummary& summary, bool reprint, const RunIdentity& id,
                             const Printer& printer, const std::string& resume) {
  const bool outputFailed = !summary.outputProblems.empty();
  const bool stopped = summary.stopCause != RunSummary::StopCause::kNone;
  // The reasons first, so that the reprint command ends the line.
  const bool logged = summary.failed || outputFailed || stopped || !summary.warnings.empty();
  std::string tail = logged ? reasonsPointer(summary) : "";
  if (tail == " (ver RRU)") {
    tail = " (ver RRU: " + shellQuote(invokedProgram()) + " log --db " +
           shellQuote(maskUrl(id.url)) + ")";
  }
  return summaryCounts(summary, reprint) + tail + resume + paperTail(id, summary, printer);
}

std::string secondSignalLine(const RunIdentity& id, bool reprint) {
  ReprintTarget t = target(id);
  t.destino = "Disco";
  t.tmpfile = freshOutputName(".pdf");
  t.unprinted = true;  // what the run record holds without its vouchers
  const std::string cmd = reprintCommand(t, {}, "");
  return std::string("ECH31: corrida terminada por una segunda señal; ") +
         (reprint ? "los comprobantes no se reimprimieron"
                  : "lo contabilizado queda; los comprobantes de esta corrida no salieron") +
         ": imprímalos con: " + cmd;
}

}  // namespace ech31::cli
