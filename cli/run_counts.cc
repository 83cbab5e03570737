/*
 * Turns a RunSummary into pieces of the Spanish summary line and into an exit status that reflects
 * signals. completedRunLine joins the counts and then the pointer to the reasons. Nothing here
 * changes the summary or keeps state.
 */
#include "cli/run_counts.h"

#include "platform/signals/stop_requests.h"

namespace ech31::cli {
namespace {

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string summaryCounts(const RunSummary& s, bool reprint) {
  // A reprint adds both counters: 2 generated and 3 already generated read "5 recibos reimpresos".
  std::string out =
      reprint ? plural(s.generated + s.alreadyGenerated, "recibo reimpreso", "recibos reimpresos")
              : plural(s.generated, "recibo generado", "recibos generados");
  if (!reprint && s.alreadyGenerated > 0) {
    out += ", " + plural(s.alreadyGenerated, "ya generado antes (comprobante impreso de nuevo)",
                         "ya generados antes (comprobantes impresos de nuevo)");
  }
  out += ", " + std::to_string(s.failed) + " con error";
  // A signal takes precedence over a stop cause, so one reason at most is given.
  if (s.stoppedBy != 0) {
    out += ", " + std::to_string(s.notReached) + " sin procesar: corrida detenida por " +
           signalName(s.stoppedBy);
  } else if (s.stopCause != RunSummary::StopCause::kNone) {
    out += ", " + std::to_string(s.notReached) + " sin procesar: lote detenido en el recibo " +
           std::to_string(s.stoppedAt) + " de " + std::to_string(s.entries) + " (" +
           (s.stopCause == RunSummary::StopCause::kNumberTaken
                ? "el número de comprobante que dio la numeración ya lo tiene otro comprobante"
                : "la base de datos falló para todos los recibos siguientes") +
           ")";
  }
  return out;
}

std::string reasonsPointer(const RunSummary& s) {
  // completedRunLine compares this result with exactly " (ver RRU)" to put the log command in its
  // place, so both texts must change together.
  if (s.lostLogLines == 0) return s.logLines > 0 ? " (ver RRU)" : "";
  if (s.fallbackLog.empty()) {
    return " (el registro de errores RRU no se pudo escribir: motivos en la salida de errores)";
  }
  return s.logLines > 0 ? " (ver RRU y " + s.fallbackLog + ")" : " (ver " + s.fallbackLog + ")";
}

int stoppedExitStatus(const RunSummary& s) {
  // 128 plus the signal, as shells report it: SIGINT (2) gives 130. The stopping signal wins over
  // one received during output.
  if (s.stoppedBy != 0) return 128 + s.stoppedBy;
  return s.outputSignal != 0 ? 128 + s.outputSignal : 0;
}

}  // namespace ech31::cli
