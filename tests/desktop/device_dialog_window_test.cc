#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdio>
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
// A folder of this test process's own, so no file of another run is found there.
const std::string& privateFolder() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "ech31-dialog-XXXXXX").string();
    return std::string(mkdtemp(t.data()));
  }();
  return dir;
}

DeviceChoice deliverable() {
  DeviceChoice c;
  c.tmpfile = privateFolder() + "/ech31";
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
  const std::string caja = privateFolder() + "/caja";
  struct Case {
    const char* what;
    std::string typed;
    std::function<void(QWidget*)> answer;
  };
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
    if (printers && expected.response == 1) expected.genprint = defaultPrinter;
    EXPECT_EQ(got, expected);
  }
}

TEST_F(DeviceDialogWindow, StartsFromTheValuesItIsGiven) {
  DeviceChoice c;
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
    // The printers as choices, or a name typed: with none listed, the field says so.
    EXPECT_TRUE(printers->isEditable());
    if (printers->count() == 0) {
      EXPECT_FALSE(printers->lineEdit()->placeholderText().isEmpty());
    }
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

// Impresora asks a printer and no file; Disco, Archivo and MetaFile a file name, which
// Examinar proposes as a PDF for Disco.
TEST_F(DeviceDialogWindow, EachDestinationAsksItsOwnFields) {
  DeviceChoice c;
  c.tmpfile = privateFolder() + "/lote";
  whenShown("deviceDialog", [](QWidget* d) {
    auto* stem = d->findChild<QLineEdit*>("archivo");
    auto* printers = d->findChild<QComboBox*>("impresora");
    auto* browse = d->findChild<QAbstractButton*>("examinar");
    click(d, "destino.Impresora");
    EXPECT_FALSE(stem->isEnabled());
    EXPECT_FALSE(browse->isEnabled());
    EXPECT_TRUE(printers->isEnabled());
    for (const char* file : {"destino.Disco", "destino.Archivo", "destino.MetaFile"}) {
      click(d, file);
      EXPECT_TRUE(stem->isEnabled()) << file;
      EXPECT_TRUE(browse->isEnabled()) << file;
    }
    click(d, "destino.Disco");
    EXPECT_FALSE(printers->isEnabled());  // Disco writes the file, never to a printer
    whenShown("archivoDeSalida", [d](QWidget* w) {
      auto* files = static_cast<QFileDialog*>(w);
      EXPECT_EQ(files->defaultSuffix(), "pdf");
      ASSERT_FALSE(files->selectedFiles().isEmpty());
      EXPECT_TRUE(files->selectedFiles().first().endsWith("lote.pdf"))
          << files->selectedFiles().first().toStdString();
      files->reject();
      QTimer::singleShot(0, d, [d] {
        // A printer typed, not listed: it is the one asked for.
        click(d, "destino.Impresora");
        auto* printers = d->findChild<QComboBox*>("impresora");
        printers->setFocus();
        printers->lineEdit()->selectAll();
        QTest::keyClicks(printers, "sala-3");
        click(d, "aceptar");
      });
    });
    click(d, "examinar");
  });
  ASSERT_TRUE(askDeviceInWindow(c, nullptr));
  EXPECT_EQ(c.destino, "Impresora");
  EXPECT_EQ(c.printer, "sala-3");
  EXPECT_EQ(c.genprint, "sala-3");
  EXPECT_EQ(c.tmpfile, privateFolder() + "/lote");  // the stem as it was
}

// A name longer than its field is refused with that reason and kept whole; an existing file
// is replaced only once the clerk says so.
TEST_F(DeviceDialogWindow, RefusesALongNameAndAsksBeforeReplacingAFile) {
  const std::string longName = "salidas/" + std::string(53, 'x');  // 61 characters
  const std::string existing = privateFolder() + "/ya-existe.pdf";
  {
    std::FILE* f = std::fopen(existing.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  DeviceChoice c;
  c.destino = "Disco";
  c.tmpfile = existing;
  std::vector<std::string> said;
  whenShown("deviceDialog", [&](QWidget* d) {
    auto* stem = d->findChild<QLineEdit*>("archivo");
    stem->setText(QString::fromStdString(longName));
    whenShown("nombreLargo", [&, d, stem](QWidget* box) {
      said.push_back(static_cast<QMessageBox*>(box)->text().toStdString());
      QTest::keyClick(box, Qt::Key_Return);
      QTimer::singleShot(0, d, [&, d, stem] {
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(stem->text().toStdString(), longName);  // never cut
        stem->setText(QString::fromStdString(existing));
        whenShown("reemplazar", [&, d](QWidget* ask) {
          said.push_back(static_cast<QMessageBox*>(ask)->text().toStdString());
          QTest::keyClick(ask, Qt::Key_Escape);  // no: the dialog stays
          QTimer::singleShot(0, d, [&, d] {
            EXPECT_TRUE(d->isVisible());
            whenShown("reemplazar", [](QWidget* again) {
              static_cast<QMessageBox*>(again)->button(QMessageBox::Yes)->click();
            });
            click(d, "aceptar");
          });
        });
        click(d, "aceptar");
      });
    });
    click(d, "aceptar");
  });
  ASSERT_TRUE(askDeviceInWindow(c, nullptr));
  EXPECT_EQ(c.tmpfile, existing);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("61 caracteres y caben 60"), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("¿Reemplazar " + existing + "?"), std::string::npos) << said[1];
}

}  // namespace
}  // namespace ech31
