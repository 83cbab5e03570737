/*
 * Remembers which widget owns new dialogs; the QPointer becomes null if that widget is destroyed.
 */
#include <QPointer>
#include <QWidget>

#include "platform/desktop/desktop.h"

namespace ech31 {
namespace {

QPointer<QWidget>& owner() {
  static QPointer<QWidget> w;
  return w;
}

}  // namespace

QWidget* dialogOwner() {
  return owner().data();
}

void setDialogOwner(QWidget* w) {
  owner() = w;
}

}  // namespace ech31
