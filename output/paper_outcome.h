// Whether a run's vouchers came out: the one rule that the run record, the exit status, the
// summary line, the window and the selection of unprinted receipts all follow.
//
// The vouchers of a run came out when:
//   "Disco": the print file was written whole;
//   "Impresora", "Pantalla", "Archivo" (and any other word): the pages were printed from the
//     preview and the printer confirmed the job, or, printing to a file, the file was written
//     whole; saving the pages as PDF from the preview is printing to a file;
//   "MetaFile": the page images and their index were written whole (printing from the
//     preview is then an extra, whose failure is told but takes nothing away).
// A preview closed without printing leaves the vouchers of every destination but MetaFile
// not printed. A print job that the printer neither confirmed nor let cancel may still
// print: such vouchers must not be printed again.
#pragma once

#include <string>
#include <string_view>

namespace ech31 {

enum class PaperOutcome {
  None,         // no voucher was made (no receipt committed)
  Out,          // the vouchers came out
  NotPrinted,   // the preview was closed (or printing abandoned) without printing
  Failed,       // the output was asked for and failed (file, page images, printer)
  StillQueued,  // a job neither confirmed nor cancelled: it may still print
};

// What happened to the output of a run, as the run saw it.
struct PaperFacts {
  std::string_view destino;   // QTV.DESTINO
  bool anyVoucher = false;    // at least one receipt committed (its voucher printed)
  bool pagesFailed = false;   // the report could not draw or write its pages
  bool exportFailed = false;  // MetaFile: a page image or the index was not written whole
  bool printAsked = false;    // the preview answered print
  bool printFailed = false;   // printing (device or print file) reported a failure
  bool stillQueued = false;   // the job was neither confirmed nor cancelled
  bool savedAsPdf = false;    // the user saved the pages as PDF from the preview
};

PaperOutcome judgePaper(const PaperFacts& f);

// A short Spanish name of the outcome for the journal ("salieron", "no impresos", ...).
const char* paperOutcomeName(PaperOutcome o);

}  // namespace ech31
