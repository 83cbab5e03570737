#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLibraryInfo>
#include <QTranslator>
#include <cmath>
#include <cstdlib>

#include "platform/window/desktop.h"

namespace ech31 {

std::string desktopProblem() {
  return displayProblem();
}

void startDesktop() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "ech31";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  QApplication::setApplicationName("ech31");
  // No display name: Qt would append it to every caption, and the windows' captions are the
  // program's own ("Revise", "Generando   Reporte").
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's own texts (a field's context menu, the file chooser, the font and colour dialogs)
  // in Spanish, whatever the user's language: the program's own texts are.
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto* translator = new QTranslator(app);
  if (translator->load(QStringLiteral("qtbase_es"), folder)) {
    QApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

void keepWindowsAlive(int everyMs) {
  static QElapsedTimer last;
  if (everyMs > 0 && last.isValid() && last.elapsed() < everyMs) return;
  last.start();
  QCoreApplication::processEvents();
}

int DialogUnits::x(int units) const {
  return static_cast<int>(std::lround(units * charWidth / 4.0));
}

int DialogUnits::y(int units) const {
  return static_cast<int>(std::lround(units * charHeight / 8.0));
}

DialogUnits dialogUnits() {
  QFontMetricsF fm(QApplication::font());
  static const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  DialogUnits u;
  u.charWidth = fm.horizontalAdvance(alphabet) / alphabet.size();
  u.charHeight = fm.height();
  return u;
}

}  // namespace ech31
