#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <thread>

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

namespace {

// Runs going on beside the windows (runBesideWindows).
std::atomic<int> runsBeside{0};

}  // namespace

void keepWindowsAlive(int everyMs) {
  if (runsBeside.load() > 0) return;
  static QElapsedTimer last;
  if (everyMs > 0 && last.isValid() && last.elapsed() < everyMs) return;
  last.start();
  QCoreApplication::processEvents();
}

void runBesideWindows(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    work();
    return;
  }
  QEventLoop loop;
  std::atomic<bool> over{false};
  std::exception_ptr failure;
  ++runsBeside;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    over = true;
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  while (!over.load()) loop.exec();
  worker.join();
  // What the run's thread left queued for the windows is handled before the caller goes on.
  QCoreApplication::processEvents();
  --runsBeside;
  if (failure) std::rethrow_exception(failure);
}

void onWindowThread(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(
      app, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

int DialogUnits::x(int units) const {
  // With charWidth 6, 10 units give 60 / 4 = 15 pixels.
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
