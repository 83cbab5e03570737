// The window preview as a clerk reads it: zoom in steps, arrows that scroll before they turn
// a page, a window that fits the screen, pages drawn at the screen's own resolution, a print
// the run cannot make told and the pages kept, and the pages saved as a PDF.
#include <stdlib.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

#include "platform/journal/journal.h"
#include "platform/preview/window_preview.h"
#include "platform/render/wmf_writer.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/platform/wmf_test_page.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;
using testing::startTestDesktop;
using testing::whenShown;

QPixmap shownPixmap(QWidget* preview) {
  return preview->findChild<QLabel*>("paginaMostrada")->pixmap();
}

QString where(QWidget* preview) {
  return preview->findChild<QLabel*>("pagina")->text();
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two page images and a PDF of them in a folder of the test's own.
class PreviewReading : public ::testing::Test {
 protected:
  void SetUp() override {
    startTestDesktop();
    std::string pattern = (fs::temp_directory_path() / "ech31-lectura-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    for (int i = 1; i <= 2; ++i) {
      const std::string file = dir + "/pagina" + std::to_string(i) + ".wmf";
      std::ofstream(file, std::ios::binary) << wmfBytes(testing::wmfTestPage());
      QPREVIEWEntry e;
      e.FILENAME = file;
      pages.append(e);
    }
    document = dir + "/documento.pdf";
    std::ofstream(document, std::ios::binary) << "%PDF-1.4 las dos páginas\n%%EOF\n";
    preview = makeWindowPreviews()->create();
    preview->prepare(pages, document);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string dir, document;
  Queue<QPREVIEWEntry> pages;
  std::unique_ptr<Preview> preview;
};

TEST_F(PreviewReading, ZoomsInStepsScrollsBeforeTurningAndFitsTheScreen) {
  bool seen = false;
  whenShown("preview", [&](QWidget* p) {
    seen = true;
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(room.contains(p->frameGeometry()))
        << p->frameGeometry().width() << "x" << p->frameGeometry().height() << " en "
        << room.width() << "x" << room.height();
    // The page buttons say what they do to a screen reader; the actions have mnemonics.
    for (const char* name : {"primera", "anterior", "siguiente", "ultima", "acercar", "alejar"}) {
      auto* b = p->findChild<QAbstractButton*>(name);
      ASSERT_NE(b, nullptr) << name;
      EXPECT_FALSE(b->accessibleName().isEmpty()) << name;
    }
    for (const char* name : {"imprimir", "guardarPdf", "cerrar"}) {
      EXPECT_TRUE(p->findChild<QAbstractButton*>(name)->text().contains('&')) << name;
    }

    auto* zoom = p->findChild<QComboBox*>("zoom");
    auto* view = p->findChild<QScrollArea*>("hoja");
    zoom->setCurrentIndex(zoom->findText("100%"));
    const int actual = shownPixmap(p).width();
    p->activateWindow();
    QApplication::setActiveWindow(p);
    struct Step {
      std::function<void()> act;
      const char* shown;
    };
    const Step steps[] = {
        {[&] { QTest::keyClick(p, Qt::Key_Plus); }, "125%"},
        {[&] { QTest::keyClick(p, Qt::Key_Minus); }, "100%"},
        {[&] { QTest::keyClick(p, Qt::Key_Minus); }, "75%"},
        {[&] { p->findChild<QAbstractButton*>("acercar")->click(); }, "100%"},
        {[&] { p->findChild<QAbstractButton*>("alejar")->click(); }, "75%"},
        {[&] {
           QWheelEvent up(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                          false);
           QApplication::sendEvent(view->viewport(), &up);
         },
         "100%"},
        {[&] { p->findChild<QAbstractButton*>("acercar")->click(); }, "125%"},
    };
    for (const Step& s : steps) {
      s.act();
      EXPECT_EQ(zoom->currentText().toStdString(), s.shown);
    }
    EXPECT_GT(shownPixmap(p).width(), actual);
    // From a fitted page "+" goes to the next step above what is shown.
    zoom->setCurrentIndex(1);
    const int whole = shownPixmap(p).width();
    QTest::keyClick(p, Qt::Key_Plus);
    EXPECT_GT(shownPixmap(p).width(), whole);

    // At 200% the page is wider and taller than the view: the arrows scroll it first.
    zoom->setCurrentIndex(zoom->findText("200%"));
    QApplication::processEvents();
    QScrollBar* h = view->horizontalScrollBar();
    QScrollBar* v = view->verticalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    ASSERT_GT(v->maximum(), 0);
    QTest::keyClick(p, Qt::Key_Right);
    EXPECT_GT(h->value(), 0);
    EXPECT_EQ(where(p), "Página 1 de 2");
    for (int i = 0; i < 1000 && h->value() < h->maximum(); ++i) QTest::keyClick(p, Qt::Key_Right);
    EXPECT_EQ(where(p), "Página 1 de 2");
    QTest::keyClick(p, Qt::Key_Right);  // at the edge: the next page, from its left
    EXPECT_EQ(where(p), "Página 2 de 2");
    EXPECT_EQ(h->value(), h->minimum());
    QTest::keyClick(p, Qt::Key_Left);  // at the left edge: back a page, at its right
    EXPECT_EQ(where(p), "Página 1 de 2");
    EXPECT_EQ(h->value(), h->maximum());
    v->setValue(0);
    QTest::keyClick(p, Qt::Key_Down);
    EXPECT_GT(v->value(), 0);
    EXPECT_EQ(where(p), "Página 1 de 2");
    QTest::keyClick(p, Qt::Key_PageDown);  // turns the page wherever the view is
    EXPECT_EQ(where(p), "Página 2 de 2");
    p->findChild<QAbstractButton*>("cerrar")->click();
  });
  EXPECT_EQ(preview->display(0, 0, 0, 0), 0);
  EXPECT_TRUE(seen);
}

// Printing the run cannot do is told in Spanish and the pages stay; "Guardar PDF" asks the
// file name, proposing a .pdf one, asks before replacing a file, and saves the run's PDF.
TEST_F(PreviewReading, RefusedPrintKeepsThePagesAndGuardarPdfSavesThem) {
  preview->setPrintCheck([] { return std::string("no hay impresora predeterminada"); });
  const std::string target = dir + "/guardado.pdf";
  std::ofstream(target) << "otro archivo";
  std::vector<std::string> told;
  QString proposed;
  bool replaced = false;
  whenShown("preview", [&](QWidget* p) {
    whenShown("noSeImprime", [&](QWidget* box) {
      told.push_back(static_cast<QMessageBox*>(box)->text().toStdString());
      static_cast<QMessageBox*>(box)->buttons().front()->click();
    });
    p->findChild<QAbstractButton*>("imprimir")->click();
    EXPECT_TRUE(p->isVisible()) << "the preview closed with its pages";
    whenShown("guardarComo", [&](QWidget* w) {
      auto* chooser = static_cast<QFileDialog*>(w);
      proposed = chooser->selectedFiles().value(0);
      // Replacing an existing file is asked first (Qt's own question, in Spanish).
      auto* answer = new QTimer(chooser);
      answer->setInterval(10);
      QObject::connect(answer, &QTimer::timeout, [&, answer] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          auto* box = qobject_cast<QMessageBox*>(top);
          if (!box || !box->isVisible()) continue;
          replaced = box->text().contains("reemplazar", Qt::CaseInsensitive) ||
                     box->text().contains("existe", Qt::CaseInsensitive);
          answer->stop();
          box->button(QMessageBox::Yes)->click();
          return;
        }
      });
      answer->start();
      chooser->selectFile(QString::fromStdString(target));
      static_cast<QDialog*>(chooser)->accept();  // QFileDialog's own, through QDialog
    });
    p->findChild<QAbstractButton*>("guardarPdf")->click();
    EXPECT_TRUE(p->isVisible());
    p->findChild<QAbstractButton*>("cerrar")->click();
  });
  EXPECT_EQ(preview->display(0, 0, 0, 0), 0);  // saved, not printed
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("no hay impresora predeterminada"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("Guardar PDF"), std::string::npos) << told[0];
  EXPECT_TRUE(proposed.endsWith(".pdf")) << proposed.toStdString();
  EXPECT_TRUE(replaced) << "the file was replaced without asking";
  EXPECT_EQ(preview->savedDocument(), target);
  EXPECT_EQ(fileText(target), fileText(document));
}

// The pages at the screen's own resolution, in a process whose screen is scaled twice
// (QT_SCALE_FACTOR must be set before the desktop starts).
TEST(PreviewSharpness, DISABLED_AtScaleTwo) {
  ASSERT_EQ(QString(qgetenv("QT_SCALE_FACTOR")), "2");
  startTestDesktop();
  std::string pattern = (fs::temp_directory_path() / "ech31-nitidez-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  Queue<QPREVIEWEntry> pages;
  const std::string file = dir + "/pagina.wmf";
  std::ofstream(file, std::ios::binary) << wmfBytes(testing::wmfTestPage());
  QPREVIEWEntry e;
  e.FILENAME = file;
  pages.append(e);
  auto preview = makeWindowPreviews()->create();
  preview->prepare(pages);
  whenShown("preview", [&](QWidget* p) {
    auto* zoom = p->findChild<QComboBox*>("zoom");
    zoom->setCurrentIndex(zoom->findText("100%"));
    const QPixmap shown = shownPixmap(p);
    EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), 2.0);
    EXPECT_EQ(shown.width(), qRound(2 * 8.5 * p->logicalDpiX()));
    p->findChild<QAbstractButton*>("cerrar")->click();
  });
  EXPECT_EQ(preview->display(0, 0, 0, 0), 0);
  fs::remove_all(dir);
}

TEST(PreviewSharpness, PagesAreDrawnAtTheScreensPixelRatio) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = "QT_SCALE_FACTOR=2 " + self +
                          " --gtest_also_run_disabled_tests"
                          " --gtest_filter=PreviewSharpness.DISABLED_AtScaleTwo >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace
}  // namespace ech31
