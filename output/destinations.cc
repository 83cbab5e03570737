#include "output/destinations.h"

#include <vector>

#include "data/shared_values.h"
#include "data/text.h"

namespace ech31 {

bool isDiskDestination(std::string_view destino) {
  return textEquals(destino, "Disco");
}
bool isFileDestination(std::string_view destino) {
  return equalsIgnoreCase(destino, "Archivo");
}
bool isMetaFileDestination(std::string_view destino) {
  return equalsIgnoreCase(destino, "MetaFile");
}

void applyPrinterSettings(Printer* printer) {
  if (!printer) return;
  QtvValues qtv = shared()([](SharedValues& v) { return v.QTV; });
  if (isDiskDestination(qtv.DESTINO.view())) {
    std::string previous = printer->deviceName();
    shared()([&](SharedValues& v) { v.QTV.SAVPRINTER = previous; });
    printer->setDeviceName(qtv.GENPRINT.trimmed());
    printer->setPrintToFile(true);
    printer->setPrintFileName(qtv.TMPFILE.trimmed());
  }
  printer->setCopies(qtv.NCOPIAS);
}

std::string prepareTextFile(TextFile& asc4, std::string_view tmpfile) {
  asc4.NOMBRE = std::string(trimRight(tmpfile)) + ".kvx";
  asc4.open(kModeReadWriteDenyWrite);
  asc4.close();
  asc4.remove();
  asc4.create();
  std::string problem = asc4.errorCode() != 0 ? asc4.errorText() : std::string();
  asc4.close();
  asc4.open(kModeReadWriteDenyWrite);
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
  report.attachPageQueue(&qpreview);
}

uint8_t previewAndPrint(Preview* preview, const Queue<QPREVIEWEntry>& qpreview, Report& report,
                        Printer* printer, std::string* printError) {
  uint8_t answer = 0;
  std::string imagesError;
  if (preview) {
    if (preview->showsPages()) imagesError = report.writePageImages().message;
    preview->prepare(qpreview, report.documentPath());
    preview->setOption(0, true);
    preview->setOption(1, true);
    answer = preview->display(0, 1, 1, 1);
    preview->release();
  }
  if (answer != 0 && printer) {
    std::string e = report.printPages(*printer);
    if (printError) *printError = std::move(e);
  }
  if (printError && printError->empty()) *printError = std::move(imagesError);
  return answer;
}

}  // namespace ech31
