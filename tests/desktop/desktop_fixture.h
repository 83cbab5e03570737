// What the window tests share: the desktop started on the offscreen platform (unless the
// test runs under a real X server and asks for it), and answering a window once it shows.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/desktop/desktop.h"

namespace ech31::testing {

inline void startTestDesktop() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static std::string runtime = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "ech31-xdg-XXXXXX").string();
    return std::string(mkdtemp(dir.data()));
  }();
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  startDesktop();
}

// The visible top-level window named `name` (or of class `name`), or nullptr.
inline QWidget* shownWindow(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && (w->objectName() == name || name == w->metaObject()->className())) {
      return w;
    }
  }
  return nullptr;
}

// Calls `act` with the window named `name` (or of class `name`, "QFontDialog") as soon as it
// is visible, from the event loop that shows it (a dialog's own); gives up after `timeoutMs`
// and fails the test.
inline void whenShown(const QString& name, std::function<void(QWidget*)> act,
                      int timeoutMs = 20000) {
  auto* timer = new QTimer;
  auto* waited = new int(0);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [=] {
    QWidget* w = shownWindow(name);
    *waited += 10;
    if (!w && *waited < timeoutMs) return;
    timer->stop();
    timer->deleteLater();
    delete waited;
    if (!w) {
      ADD_FAILURE() << "la ventana " << name.toStdString() << " no apareció";
      return;
    }
    act(w);
  });
  timer->start();
}

// Distinct colours of a picture, counted up to `limit`.
inline int colours(const QImage& img, int limit = 3) {
  QImage rgb = img.convertToFormat(QImage::Format_RGB32);
  std::vector<QRgb> seen;
  for (int y = 0; y < rgb.height(); y += 2) {
    for (int x = 0; x < rgb.width(); x += 2) {
      QRgb c = rgb.pixel(x, y);
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) {
        seen.push_back(c);
        if (static_cast<int>(seen.size()) >= limit) return limit;
      }
    }
  }
  return static_cast<int>(seen.size());
}

}  // namespace ech31::testing
