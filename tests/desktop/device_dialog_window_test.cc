/*
 * Checks that the device dialog shown as a window leaves the same values behind as the console
 * one. Both fill a DeviceChoice, from which O_GETDEV sets the shared output values and a response;
 * dialogOnce resets those, runs it and gathers the result for comparison. The other tests call
 * askDeviceInWindow directly and look at the choice itself. The dialog blocks its caller, so the
 * answer is registered with whenShown before the window opens.
 */
#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <sstream>

#include "data/shared_values.h"
#include "host/environment/device_dialog.h"
#include "host/environment/environment.h"
#include "tests/desktop/desktop_fixture.h"

namespace ech31 {
namespace {

using testing::startTestDesktop;
using testing::whenShown;

// What O_GETDEV leaves for the run: the output values and the response.
struct Left {
  std::string proceso, destino, tmpfile, genprint, typeface;
  int copies, slcfont, fontsize, fontstyle, fontcolor, landscape, response;
  // The defaulted comparison covers each field, so a field added to the struct is compared without
  // further code.
  bool operator==(const Left&) const = default;
};

// gtest uses this operator to print both sides when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Left& l) {
  return o << "{" << l.proceso << "|" << l.destino << "|" << l.tmpfile << "|" << l.genprint << "|"
           << l.copies << "|" << l.slcfont << "|" << l.typeface << "|" << l.fontsize << "|"
           << l.landscape << "|" << l.response << "}";
}

// Runs O_GETDEV once from a clean start. The shared values and GlobalResponse outlive the call, so
// both are reset first; otherwise a cancelled dialog could appear to leave what the previous case
// left.
Left dialogOnce(const DeviceChoice& choice) {
  shared()([](SharedValues& v) {
    v.QTV = QtvValues{};
    v.QTV.PROCESO = "ECH31";
  });
  threadGlobals().GlobalResponse = 0;
  makeEnvironment(choice)->O_GETDEV();
  SharedValues v = shared().snapshot();
  const QtvValues& q = v.QTV;
  return {q.PROCESO.trimmed(),
          q.DESTINO.trimmed(),
          q.TMPFILE.trimmed(),
          q.GENPRINT.trimmed(),
          q.TYPEFACE.trimmed(),
          q.NCOPIAS,
          q.SLCFONT,
          q.FONTSIZE,
          q.FONTSTYLE,
          q.FONTCOLOR,
          q.LANDSCAPE,
          threadGlobals().GlobalResponse};
}

// Where the outputs of the dialogs below can be delivered (the dialog confirms no other), and
// a preview that closes, so no printer is needed.
DeviceChoice deliverable() {
  DeviceChoice c;
  c.tmpfile = (std::filesystem::temp_directory_path() / "ech31").string();
  c.print = PrintIntent::Close;
  return c;
}

// The console dialog answered with `typed`; its outcome is handed to O_GETDEV as the
// terminal path does (abandoned: the dialog is cancelled).
Left console(const std::string& typed) {
  DeviceChoice c = deliverable();
  // String streams take the place of the terminal, so the prompts go to a buffer that is dropped.
  std::istringstream in(typed);
  std::ostringstream out;
  if (askDevice(in, out, c) == DialogOutcome::Abandoned) c.cancel = true;
  return dialogOnce(c);
}

// The window dialog, driven by `answer` once it shows.
Left window(std::function<void(QWidget*)> answer) {
  DeviceChoice c = deliverable();
  // The callback is stored in the choice and runs later, inside O_GETDEV, so it holds its own copy
  // of answer. whenShown must come first because askDeviceInWindow returns only after the window
  // has been answered.
  c.ask = [answer](DeviceChoice& d) {
    whenShown("deviceDialog", answer);
    return askDeviceInWindow(d, nullptr);
  };
  return dialogOnce(c);
}

void click(QWidget* dialog, const char* name) {
  auto* b = dialog->findChild<QAbstractButton*>(name);
  // A missing button is reported by name instead of dereferencing null. The ASSERT leaves this
  // helper alone, not the calling test.
  ASSERT_NE(b, nullptr) << name;
  b->click();
}

class DeviceDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override { startTestDesktop(); }
};

TEST_F(DeviceDialogWindow, EachAnswerLeavesWhatTheConsoleLeaves) {
  // The window offers the printers CUPS lists and hands the chosen one over as the disk
  // printer; the console asks for none. Without printers both leave it empty.
  const std::string defaultPrinter = QPrinterInfo::defaultPrinterName().toStdString();
  const bool printers = !QPrinterInfo::availablePrinterNames().isEmpty();
  const std::string caja = (std::filesystem::temp_directory_path() / "caja").string();
  struct Case {
    const char* what;
    std::string typed;
    std::function<void(QWidget*)> answer;
  };
  // The console reads one line per question: output, file stem, copies. An empty line keeps the
  // default, so "1\n\n\n" picks the first output and accepts the rest. The Escape row has no input
  // at all, and that must count as abandoning too.
  const std::vector<Case> cases = {
      {"Pantalla", "1\n\n\n",
       [](QWidget* d) { click(d, "destino.Pantalla"), click(d, "aceptar"); }},
      {"Impresora", "2\n\n\n",
       [](QWidget* d) { click(d, "destino.Impresora"), click(d, "aceptar"); }},
      {"Disco", "3\n\n\n", [](QWidget* d) { click(d, "destino.Disco"), click(d, "aceptar"); }},
      {"Archivo", "4\n\n\n", [](QWidget* d) { click(d, "destino.Archivo"), click(d, "aceptar"); }},
      {"MetaFile", "5\n\n\n",
       [](QWidget* d) { click(d, "destino.MetaFile"), click(d, "aceptar"); }},
      {"defaults accepted", "\n\n\n", [](QWidget* d) { click(d, "aceptar"); }},
      {"stem and copies", "Archivo\n" + caja + "\n3\n",
       [caja](QWidget* d) {
         click(d, "destino.Archivo");
         auto* stem = d->findChild<QLineEdit*>("archivo");
         // The field starts with the stem from deliverable(), so without clearing it the typed
         // keys would be mixed into that text.
         stem->clear();
         QTest::keyClicks(stem, QString::fromStdString(caja));
         d->findChild<QSpinBox*>("copias")->setValue(3);
         click(d, "aceptar");
       }},
      {"Cancelar abandons", "c\n", [](QWidget* d) { click(d, "cancelar"); }},
      {"Escape abandons", "", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Left expected = console(c.typed);
    Left got = window(c.answer);
    // The console run is corrected for the printer it does not ask about, but just where it ended
    // with response 1; an abandoned dialog is compared as it stands.
    if (printers && expected.response == 1) expected.genprint = defaultPrinter;
    EXPECT_EQ(got, expected);
  }
}

TEST_F(DeviceDialogWindow, StartsFromTheValuesItIsGiven) {
  DeviceChoice c;
  // These values differ from the defaults, so finding them in the window shows they came from the
  // choice.
  c.destino = "MetaFile";
  c.tmpfile = "out/lote";
  c.copies = 2;
  c.landscape = true;
  whenShown("deviceDialog", [](QWidget* d) {
    EXPECT_TRUE(d->findChild<QAbstractButton*>("destino.MetaFile")->isChecked());
    EXPECT_EQ(d->findChild<QLineEdit*>("archivo")->text(), "out/lote");
    EXPECT_EQ(d->findChild<QSpinBox*>("copias")->value(), 2);
    EXPECT_TRUE(d->findChild<QAbstractButton*>("apaisado")->isChecked());
    EXPECT_EQ(d->windowTitle(), "Salida de los comprobantes");
    auto* printers = d->findChild<QComboBox*>("impresora");
    ASSERT_NE(printers, nullptr);
    EXPECT_GE(printers->count(), 1);  // the printers, or the note that there are none
    // Landscape starts checked, so this click switches it off, and the accepted choice must then
    // report false.
    click(d, "usarLetra");
    click(d, "apaisado");
    click(d, "aceptar");
  });
  ASSERT_TRUE(askDeviceInWindow(c, nullptr));
  EXPECT_EQ(c.destino, "MetaFile");
  EXPECT_FALSE(c.landscape);
  // The font override switched on with the font shown: Arial 10, regular, black.
  EXPECT_TRUE(c.slcfont);
  EXPECT_EQ(c.typeface, "Arial");
  EXPECT_EQ(c.fontsize, 10);
  EXPECT_EQ(c.fontstyle, 400);
  EXPECT_EQ(c.fontcolor, 0);
}

TEST_F(DeviceDialogWindow, FontAndColourDialogsGiveTheOverride) {
  DeviceChoice c;
  // The three dialogs are answered from nested callbacks, each registered before the click that
  // opens its window. The order is font, then colour, then accept on the main dialog.
  whenShown("deviceDialog", [](QWidget* d) {
    whenShown("QFontDialog", [d](QWidget* w) {
      auto* fonts = static_cast<QFontDialog*>(w);
      QFont f("Liberation Serif", 12);
      f.setBold(true);
      f.setItalic(true);
      fonts->setCurrentFont(f);
      fonts->accept();
      whenShown("QColorDialog", [d](QWidget* w2) {
        auto* colours = static_cast<QColorDialog*>(w2);
        colours->setCurrentColor(QColor(0x12, 0x34, 0x56));
        colours->accept();
        // A zero timer runs the click from the event loop once this callback has returned, rather
        // than while the colour dialog is still closing.
        QTimer::singleShot(0, d, [d] { click(d, "aceptar"); });
      });
      // Opening the colour dialog is deferred in the same way, and its handler is already waiting
      // by then.
      QTimer::singleShot(0, d, [d] { click(d, "elegirColor"); });
    });
    click(d, "elegirLetra");
  });
  ASSERT_TRUE(askDeviceInWindow(c, nullptr));
  EXPECT_TRUE(c.slcfont);
  EXPECT_EQ(c.typeface, "Liberation Serif");
  EXPECT_EQ(c.fontsize, 12);
  // Bold gives 700 where the regular font of the previous test gave 400, and italic adds 4096, so
  // the sum is 4796.
  EXPECT_EQ(c.fontstyle, 700 + 4096);
  EXPECT_EQ(c.fontcolor, 0x563412);  // 0x00BBGGRR
}

TEST_F(DeviceDialogWindow, CancelLeavesTheChoiceAsItWas) {
  DeviceChoice c;
  c.tmpfile = "out/antes";
  whenShown("deviceDialog", [](QWidget* d) {
    click(d, "destino.Disco");
    d->findChild<QLineEdit*>("archivo")->setText("out/despues");
    click(d, "cancelar");
  });
  // Edits made in the window reach the choice only on acceptance. The output is still the default
  // Pantalla and the stem is the one set above.
  EXPECT_FALSE(askDeviceInWindow(c, nullptr));
  EXPECT_EQ(c.destino, "Pantalla");
  EXPECT_EQ(c.tmpfile, "out/antes");
}

}  // namespace
}  // namespace ech31
