/*
 * Shows a message box as a Qt dialog on the window thread, with the stock icon number mapped to a
 * Qt icon; a number outside the map gives a box without an icon.
 */
#include <QMessageBox>
#include <QPushButton>

#include "platform/window/desktop.h"

namespace ech31 {
namespace {

QMessageBox::Icon stockIcon(int icon) {
  switch (icon) {
    case kIconHand:
      return QMessageBox::Critical;
    case kIconQuestion:
      return QMessageBox::Question;
    case kIconExclamation:
      return QMessageBox::Warning;
    case kIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

class WindowMessageBox : public MessageBox {
 protected:
  void doShow(std::string_view text, std::string_view caption, int icon) override {
    // The lambda borrows the arguments by reference, so it has to finish before doShow returns.
    // startDesktop comes first because a QMessageBox needs a QApplication.
    onWindowThread([&] {
      startDesktop();
      QMessageBox box(stockIcon(icon), QString::fromUtf8(caption.data(), caption.size()),
                      QString::fromUtf8(text.data(), text.size()), QMessageBox::Ok);
      box.setObjectName("messageBox");
      box.button(QMessageBox::Ok)->setText("Aceptar");
      box.exec();
    });
  }
};

}  // namespace

std::unique_ptr<MessageBox> makeWindowMessageBox() {
  return std::make_unique<WindowMessageBox>();
}

}  // namespace ech31
