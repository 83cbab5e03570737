#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/desktop/desktop.h"

namespace ech31 {

Status checkDesktop() {
  return checkDisplay();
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

namespace {

// Window calls handed over from the run's thread: queued under a lock of our own and run by
// the window thread when an event wakes it (the event carries nothing), so every hand-over is
// ordered by that lock, which the thread checkers see.
struct Handover {
  std::mutex lock;
  std::condition_variable doneSignal;
  struct Task {
    const std::function<void()>* work = nullptr;
    bool done = false;
  };
  std::deque<Task*> tasks;
  std::atomic<bool> runOver{false};
  QEventLoop* loop = nullptr;  // the window thread's loop while a run goes on beside it
};

Handover& handover() {
  static Handover h;
  return h;
}

constexpr QEvent::Type kWake = QEvent::Type(QEvent::User + 731);

// Lives on the window thread: runs what was handed over, and ends the loop of
// runBesideWindows once its run is over.
class HandoverReceiver : public QObject {
 public:
  bool event(QEvent* e) override {
    Handover& h = handover();
    // The lock first: the event was made on the run's thread before it let the lock go.
    { std::lock_guard<std::mutex> guard(h.lock); }
    if (e->type() != kWake) return QObject::event(e);
    for (;;) {
      Handover::Task* task = nullptr;
      {
        std::lock_guard<std::mutex> guard(h.lock);
        if (h.tasks.empty()) break;
        task = h.tasks.front();
        h.tasks.pop_front();
      }
      (*task->work)();
      {
        std::lock_guard<std::mutex> guard(h.lock);
        task->done = true;
      }
      h.doneSignal.notify_all();
    }
    if (h.runOver.load() && h.loop) h.loop->quit();
    return true;
  }
};

HandoverReceiver* receiver = nullptr;  // made on the window thread before a run starts

// Wakes the window thread after `change` is made under the hand-over's lock; the event is
// made before, so the lock orders it for the window thread too.
void wakeWindowThread(const std::function<void()>& change) {
  auto* wake = new QEvent(kWake);
  {
    std::lock_guard<std::mutex> guard(handover().lock);
    change();
  }
  QCoreApplication::postEvent(receiver, wake);
}

}  // namespace

void runBesideWindows(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread() || runsBeside.load() > 0) {
    work();
    return;
  }
  if (!receiver) receiver = new HandoverReceiver;
  Handover& h = handover();
  QEventLoop loop;
  h.loop = &loop;
  h.runOver = false;
  std::exception_ptr failure;
  ++runsBeside;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    wakeWindowThread([&] { h.runOver = true; });
  });
  while (!h.runOver.load()) loop.exec();
  worker.join();
  h.loop = nullptr;
  --runsBeside;
  if (failure) std::rethrow_exception(failure);
}

void onWindowThread(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread() || !receiver) {
    work();
    return;
  }
  Handover& h = handover();
  Handover::Task task;
  task.work = &work;
  wakeWindowThread([&] { h.tasks.push_back(&task); });
  std::unique_lock<std::mutex> wait(h.lock);
  h.doneSignal.wait(wait, [&] { return task.done; });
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
