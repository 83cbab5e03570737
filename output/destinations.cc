/*
 * Carries the output choice in QTV to the printer, the text file, the report and the preview, then
 * shows the pages and prints them if the answer asks for it. Settings are read as a copy taken
 * inside a shared() call, so the slower work on devices and files runs after that call. The queue
 * handed to the report by attachPreviewQueue is the one the preview is later prepared with, so
 * attaching comes first.
 */
#include "output/destinations.h"

#include <vector>

#include "data/destinations.h"
#include "data/shared_values.h"
#include "data/text.h"

namespace ech31 {

bool isDiskDestination(std::string_view destino) {
  return destinationWrites(destino, DestinationFile::PrintFile);
}
bool isFileDestination(std::string_view destino) {
  return destinationWrites(destino, DestinationFile::TextFile);
}
bool isMetaFileDestination(std::string_view destino) {
  return destinationWrites(destino, DestinationFile::PageImages);
}

void applyPrinterSettings(Printer* printer) {
  if (!printer) return;
  QtvValues qtv = shared()([](SharedValues& v) { return v.QTV; });
  if (isDiskDestination(qtv.DESTINO.view())) {
    // The old device name has to be read before setDeviceName replaces it; otherwise SAVPRINTER
    // would hold GENPRINT.
    std::string previous = printer->deviceName();
    shared()([&](SharedValues& v) { v.QTV.SAVPRINTER = previous; });
    printer->setDeviceName(qtv.GENPRINT.trimmed());
    printer->setPrintToFile(true);
    printer->setPrintFileName(qtv.TMPFILE.trimmed());
  }
  printer->setCopies(qtv.NCOPIAS);
}

// A stem "run1  " gives "run1.kvx". On success the file is left open, and closeTextFile ends that.
std::string prepareTextFile(TextFile& asc4, std::string_view tmpfile) {
  asc4.NOMBRE = std::string(trimRight(tmpfile)) + ".kvx";
  asc4.open(kModeReadWriteDenyWrite);
  asc4.close();
  asc4.remove();
  asc4.create();
  // The result of create() is kept here because the close and open that follow set the error state
  // anew.
  std::string problem = asc4.errorCode() != 0 ? asc4.errorText() : std::string();
  asc4.close();
  asc4.open(kModeReadWriteDenyWrite);
  // A failure of create() takes precedence; the last open is reported only when creation went
  // well.
  if (problem.empty() && asc4.errorCode() != 0) problem = asc4.errorText();
  return problem;
}

void closeTextFile(TextFile& asc4) {
  asc4.close();
}

std::string applyFontOverride(Report& report) {
  QtvValues qtv = shared()([](SharedValues& v) { return v.QTV; });
  if (qtv.SLCFONT == 0) return {};
  const int n = report.highestControl();
  const std::string face = qtv.TYPEFACE.trimmed();
  // Control numbers start at 1, so the loop includes n; a report with no controls is left
  // unchanged.
  for (int i = 1; i <= n; ++i) {
    report.setFont(i, face, qtv.FONTSIZE, qtv.FONTCOLOR, qtv.FONTSTYLE);
  }
  return report.fontWarning();
}

void applyLandscape(Report& report) {
  const uint8_t landscape = shared()([](SharedValues& v) { return v.QTV.LANDSCAPE; });
  if (landscape != 0) report.setLandscape(true);
}

void attachPreviewQueue(Report& report, Queue<QPREVIEWEntry>& qpreview, bool exported,
                        const Preview* preview) {
  // Export is tested first, so its files are written whether or not a preview shows pages.
  if (exported) {
    report.setPageImages(PageImages::Files);
  } else if (preview && preview->showsPages()) {
    report.setPageImages(PageImages::OnRequest);
  } else {
    report.setPageImages(PageImages::NamesOnly);
  }
  // Only a preview that answers "print" sends the PDF to the printer; one that shows the
  // pages also offers it to be opened.
  report.setDocumentWanted(preview && (preview->mayPrint() || preview->showsPages()));
  // A print file holds its copies itself: each page as many times as copies are asked.
  const QtvValues qtv = shared()([](SharedValues& v) { return v.QTV; });
  if (isDiskDestination(qtv.DESTINO.view()) && qtv.NCOPIAS > 1) {
    report.setDocumentCopies(qtv.NCOPIAS);
  }
  report.attachPageQueue(&qpreview);
}

PrintOutcome previewAndPrintPages(Preview* preview, const Queue<QPREVIEWEntry>& qpreview,
                                  Report& report, Printer* printer, StopRequests* stops) {
  PrintOutcome out;
  if (preview) {
    // The image files must exist before prepare() is given the queue. A failure is only recorded:
    // the preview still opens.
    if (preview->showsPages()) out.imagesError = report.writePageImages().message;
    preview->prepare(qpreview, report.documentPath());
    preview->setOption(0, true);
    preview->setOption(1, true);
    if (printer) {
      preview->setPrintCheck([printer] { return printer->whyCannotPrint(); });
    } else {
      preview->setPrintCheck([] { return std::string("No hay impresora."); });
    }
    out.answer = preview->display(0, 1, 1, 1);
    out.savedPdf = preview->savedDocument();
    // The check holds the bare printer pointer, so it is removed before the preview is released.
    preview->setPrintCheck(nullptr);
    preview->release();
  }
  // Without a preview the answer stays 0, so nothing is printed.
  if (out.answer != 0 && printer) {
    out.printToFile = printer->printToFile();
    if (stops) stops->hold(true);
    out.printError = report.printPages(*printer).message;
    if (stops) stops->hold(false);
  }
  return out;
}

uint8_t previewAndPrint(Preview* preview, const Queue<QPREVIEWEntry>& qpreview, Report& report,
                        Printer* printer, std::string* printError) {
  PrintOutcome out = previewAndPrintPages(preview, qpreview, report, printer);
  // The caller gets a single message: a printing failure hides a page-image failure.
  if (printError) *printError = out.printError.empty() ? out.imagesError : out.printError;
  return out.answer;
}

}  // namespace ech31
