// The windows speak Spanish: Qt's own texts come translated, the captions are the program's
// own (nothing appended), and the texts the windows show for the device dialog's answers
// speak of the dialog, not of the command line.
#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>

#include "host/environment/environment.h"
#include "platform/printer/printer_directory.h"
#include "tests/desktop/desktop_fixture.h"

namespace ech31 {
namespace {

TEST(SpanishWindows, QtsOwnTextsAreSpanishAndCaptionsAreThePrograms) {
  testing::startTestDesktop();
  QLineEdit field;
  std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  QStringList texts;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) texts << a->text();
  }
  EXPECT_TRUE(texts.join("|").contains("&Deshacer")) << texts.join("|").toStdString();
  EXPECT_FALSE(texts.join("|").contains("&Undo")) << texts.join("|").toStdString();
  // Qt appends a display name, when one is set, to every caption the window system shows.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

TEST(SpanishWindows, AnOutputThatCannotBeDeliveredIsExplainedInTheDialogsTerms) {
  FixedPrinterDirectory printers({}, "");
  DeviceChoice c;
  c.destino = "Impresora";
  c.printer.clear();
  const Status onTerminal = checkDelivery(c, printers);
  ASSERT_FALSE(onTerminal.ok());
  EXPECT_NE(onTerminal.message.find("--printer"), std::string::npos) << onTerminal.message;
  const Status inWindow = checkDelivery(c, printers, DeliveryAsker::Window);
  ASSERT_FALSE(inWindow.ok());
  EXPECT_EQ(inWindow.message.find("--"), std::string::npos) << inWindow.message;
  EXPECT_NE(inWindow.message.find("impresora en la lista"), std::string::npos) << inWindow.message;
}

}  // namespace
}  // namespace ech31
