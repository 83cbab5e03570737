// Output destinations and printer set-up of a run of ECH31.
//
// The destination is QTV.DESTINO, read through the table of data/destinations.h: "Disco"
// (this letter case only) prints to a file through the printer QTV.GENPRINT; "Archivo" (any
// case) also makes an empty STEM.kvx; "MetaFile" (any case) also exports the page images;
// anything else is printer and preview only. Trailing blanks never matter. Every routine works on
// the calling thread's objects; the shared values are read and written through shared(). The run
// goes on whatever the printer, report, preview or text file do; what failed is returned for the
// run to tell. A null printer or preview means "none" and the routines that need it do nothing (a
// missing preview answers 0).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/queue.h"
#include "platform/preview/page_queue.h"
#include "platform/preview/preview.h"
#include "platform/printer/printer.h"
#include "platform/report/report.h"
#include "platform/signals/stop_requests.h"
#include "platform/textfile/text_file.h"

namespace ech31 {

// Whether QTV.DESTINO writes the print file ("Disco"), the empty text file ("Archivo") or
// the page images ("MetaFile").
bool isDiskDestination(std::string_view destino);
bool isFileDestination(std::string_view destino);
bool isMetaFileDestination(std::string_view destino);

// Disk destination (only for "Disco"): QTV.SAVPRINTER := the current device, the device :=
// QTV.GENPRINT, print to file on, file name := QTV.TMPFILE trimmed. Then, for every
// destination, copies := QTV.NCOPIAS. The settings are never put back.
void applyPrinterSettings(Printer* printer);

// "Archivo": ASC4.NOMBRE := stem + ".kvx"; open 34, close, remove, create, close, open 34.
// Returns why the file could not be created or opened at the end (empty: it was); the
// failures of the first open, close and remove (an older file that is not there) are not.
std::string prepareTextFile(TextFile& asc4, std::string_view tmpfile);
void closeTextFile(TextFile& asc4);

// When QTV.SLCFONT: the font of every control 1..highestControl of the report. Returns the
// report's warning when the face named is not on the system (another of its kind is used).
std::string applyFontOverride(Report& report);
// When QTV.LANDSCAPE: landscape pages.
void applyLandscape(Report& report);
// The report delivers its pages as page images listed in `qpreview`. Unless they are
// `exported` (MetaFile), their files are written only when `preview` shows them, and kept
// meanwhile only when it may (nothing is written for a preview that only answers, or none).
// The run's PDF is made only when the preview may print the pages or shows them.
void attachPreviewQueue(Report& report, Queue<QPREVIEWEntry>& qpreview, bool exported,
                        const Preview* preview);

// Prepare the preview with the pages of `qpreview` (their files written first when it shows
// them), switch on its two options, display it
// (0, 1, 1, 1), release it; when the answer is non-zero the report sends its pages to the
// printer. Returns the answer (LOC.IMPRIMIR); a printing failure's message goes to
// `printError` when given.
uint8_t previewAndPrint(Preview* preview, const Queue<QPREVIEWEntry>& qpreview, Report& report,
                        Printer* printer, std::string* printError = nullptr);

// What the preview and the printing of a run did.
struct PrintOutcome {
  uint8_t answer = 0;        // LOC.IMPRIMIR
  std::string printError;    // printing failed (Spanish); empty: printed or not asked
  bool printToFile = false;  // the printing went to a print file (else to a device)
  std::string imagesError;   // the page images the preview shows could not be written
  std::string savedPdf;      // the file the user saved the pages to from the preview
};
// previewAndPrint(), telling everything. The preview asks the printer whyCannotPrint()
// before it answers "print" (a preview print with no printer is refused there, with the
// pages still shown). While the pages are printed `stops` (when given) holds: a signal
// then cancels a job waited for (Printer::setStopCheck) instead of ending the run.
PrintOutcome previewAndPrintPages(Preview* preview, const Queue<QPREVIEWEntry>& qpreview,
                                  Report& report, Printer* printer, StopRequests* stops = nullptr);

}  // namespace ech31
