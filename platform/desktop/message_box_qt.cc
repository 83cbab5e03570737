#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "platform/desktop/desktop.h"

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
    onWindowThread([&] {
      startDesktop();
      QMessageBox box(stockIcon(icon), QString::fromUtf8(caption.data(), caption.size()),
                      QString::fromUtf8(text.data(), text.size()), QMessageBox::Ok, dialogOwner());
      box.setEnabled(true);  // its owner takes no input while a run goes on; the box does
      box.setObjectName("messageBox");
      box.setAccessibleName(box.windowTitle());
      // The text can be selected with the keyboard: it is named by itself.
      if (auto* label = box.findChild<QLabel*>("qt_msgbox_label")) {
        label->setAccessibleName(box.text());
      }
      auto* ok = static_cast<QPushButton*>(box.button(QMessageBox::Ok));
      ok->setText("&Aceptar");
      ok->setAccessibleName("Aceptar");
      box.setDefaultButton(ok);
      box.setEscapeButton(ok);  // Escape closes it as Aceptar does
      box.exec();
    });
  }
};

}  // namespace

std::unique_ptr<MessageBox> makeWindowMessageBox() {
  return std::make_unique<WindowMessageBox>();
}

}  // namespace ech31
