/*
 * Builds a modal progress dialog from a WindowLayout and drives it for the ProgressWindow base.
 * Construction makes the dialog and a child widget for each control of a known kind; the overrides
 * then show it, change its texts, move its bar and hide it again. Code that touches a widget goes
 * through onWindowThread(), because Qt widgets may be used only on the GUI thread. The lambdas
 * capture arguments by reference, so they must have run before onWindowThread() returns.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <cstdio>

#include "platform/desktop/desktop.h"

namespace ech31 {
namespace {

// The window itself: closing it from the title bar does nothing (the run cannot be stopped).
class ProgressDialog : public QDialog {
 public:
  // CustomizeWindowHint with just the title hint asks for a title bar without a close button;
  // closeEvent() handles close requests that still arrive. hide() sends no close event, so
  // doRelease() can still take the window down.
  ProgressDialog() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}

 protected:
  void closeEvent(QCloseEvent* e) override { e->ignore(); }
  void keyPressEvent(QKeyEvent*) override {}  // Escape does not close it either
};

void rangeOf(const std::string& attributes, int& lo, int& hi) {
  int a = 0, b = 0;
  // Both numbers must parse and a must be below b, or lo and hi keep the caller's values: "range 0
  // to 50" gives 0 and 50, "range 5 to 5" changes nothing.
  if (std::sscanf(attributes.c_str(), "range %d to %d", &a, &b) == 2 && a < b) {
    lo = a;
    hi = b;
  }
}

class WindowProgress : public ProgressWindow {
 public:
  WindowProgress(const WindowLayout& layout, uint8_t* thermometer)
      : ProgressWindow(layout, thermometer) {
    onWindowThread([&] { build(layout); });
  }
  ~WindowProgress() override {
    // The dialog has no parent to delete it; its child widgets, bar_ included, are deleted with
    // it.
    onWindowThread([this] { delete window_; });
  }

 protected:
  void doOpen() override {
    onWindowThread([this] {
      window_->show();
      window_->raise();
      keepWindowsAlive(0);
    });
  }
  void doText(std::string_view control, std::string_view text) override {
    onWindowThread([&] {
      // Labels are found by the object name build() gave them; a name that matches no label is
      // ignored.
      if (auto* label =
              window_->findChild<QLabel*>(QString::fromUtf8(control.data(), control.size()))) {
        label->setText(QString::fromUtf8(text.data(), text.size()));
      }
    });
  }
  void doCaption(std::string_view text) override {
    onWindowThread([&] { window_->setWindowTitle(QString::fromUtf8(text.data(), text.size())); });
  }
  void doRedraw(uint8_t thermometer) override {
    onWindowThread([&] {
      // QProgressBar ignores a value above its maximum, so the value is capped here: 120 on a 0 to
      // 100 bar shows as full.
      if (bar_) bar_->setValue(std::min<int>(thermometer, bar_->maximum()));
      if (window_->isVisible()) keepWindowsAlive();
    });
  }
  void doRelease() override {
    onWindowThread([this] {
      window_->hide();
      keepWindowsAlive(0);
    });
  }

 private:
  void build(const WindowLayout& layout) {
    startDesktop();
    window_ = new ProgressDialog;
    window_->setObjectName(QString::fromStdString(layout.name));
    window_->setWindowTitle(QString::fromStdString(layout.caption));
    window_->setAccessibleName(window_->windowTitle());
    window_->setWindowModality(Qt::ApplicationModal);
    DialogUnits du = dialogUnits();
    window_->setFixedSize(du.x(layout.width), du.y(layout.height));
    for (const WindowControl& c : layout.controls) {
      QWidget* w = nullptr;
      if (c.kind == "progress") {
        auto* bar = new QProgressBar(window_);
        int lo = 0, hi = 100;
        rangeOf(c.attributes, lo, hi);
        bar->setRange(lo, hi);
        bar->setValue(lo);
        bar->setTextVisible(false);
        // doRedraw() moves this bar. With several progress controls the last one wins; with none
        // the pointer stays null.
        bar_ = bar;
        w = bar;
      } else if (c.kind == "text") {
        auto* label = new QLabel(QString::fromStdString(c.text), window_);
        if (c.attributes.find("centred") != std::string::npos) {
          label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        }
        w = label;
      } else if (c.kind == "button") {
        auto* button = new QPushButton(QString::fromStdString(c.text), window_);
        button->setAutoDefault(false);
        w = button;
      } else {
        continue;
      }
      w->setObjectName(QString::fromStdString(c.name));
      w->setAccessibleName(QString::fromStdString(c.text.empty() ? c.name : c.text));
      w->setGeometry(du.x(c.x), du.y(c.y), du.x(c.width), du.y(c.height));
    }
    if (layout.centred) {
      if (QScreen* s = QApplication::primaryScreen()) {
        QRect r = window_->geometry();
        r.moveCenter(s->availableGeometry().center());
        window_->move(r.topLeft());
      }
    }
  }

  ProgressDialog* window_ = nullptr;
  QProgressBar* bar_ = nullptr;
};

class WindowProgressFactory : public WindowFactory {
 public:
  std::unique_ptr<ProgressWindow> create(const WindowLayout& layout,
                                         uint8_t* thermometer) override {
    return std::make_unique<WindowProgress>(layout, thermometer);
  }
};

}  // namespace

std::unique_ptr<WindowFactory> makeWindowProgress() {
  return std::make_unique<WindowProgressFactory>();
}

}  // namespace ech31
