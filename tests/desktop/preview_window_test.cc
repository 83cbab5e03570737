/*
 * Runs whole voucher batches with the real preview window on screen, and checks without a window
 * how page images are read and drawn. A run waits while its preview is open, so each window test
 * first gives whenShown a callback that inspects the preview and closes it, and only then calls
 * h.run(). What came of it is read afterwards, from the print file and from the harness's
 * "preview.display" events. The page image tests at the end need neither the fixture nor a
 * desktop.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "platform/desktop/page_raster.h"
#include "platform/preview/window_preview.h"
#include "platform/render/wmf_writer.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/platform/wmf_test_page.h"
#include "tests/voucher/fakes/harness.h"

namespace ech31 {
namespace {

using testing::Harness;
using testing::startTestDesktop;
using testing::whenShown;

// Looks the label up by object name, so the name must match the one the preview gives it. The
// image is measured in device pixels, not in the window's logical ones.
QImage shownPage(QWidget* preview) {
  return preview->findChild<QLabel*>("paginaMostrada")->pixmap().toImage();
}

QString where(QWidget* preview) {
  return preview->findChild<QLabel*>("pagina")->text();
}

// Puts the real report, preview and printer services in place of the current ones and leaves the
// other services as they are. The services are plain pointers into this fixture, so no run may use
// them once it is gone.
class PreviewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    startTestDesktop();
    Services s = services();
    s.reports = reports.get();
    s.previews = previews.get();
    s.printer = printer.get();
    installServices(s);
    h.environment.destino = "Disco";  // printing lands in the print file
    // Each receipt has one detail, tied to it by the same key. Three receipts at two vouchers a
    // page make two pages, the fewest that let the tests turn a page.
    for (int i = 1; i <= 3; ++i) {
      testing::ReceiptSeed r;
      r.key = "R" + std::to_string(i);
      h.addReceipt(r);
      testing::DetailSeed d;
      d.key = r.key;
      d.invoice = "F" + std::to_string(i);
      h.addDetail(d);
    }
    h.setQueue({"R1", "R2", "R3"});
  }
  std::string printFile() const { return h.dir + "/salida"; }

  Harness h;
  std::unique_ptr<ReportFactory> reports = makeReportFactory();
  std::unique_ptr<PreviewFactory> previews = makeWindowPreviews();
  std::unique_ptr<Printer> printer = makeCupsPrinter();
};

TEST_F(PreviewWindow, ShowsThePagesAndImprimirPrintsThem) {
  bool seen = false;
  whenShown("preview", [&](QWidget* p) {
    seen = true;
    // Three vouchers, two to a page.
    EXPECT_EQ(where(p), "Página 1 de 2");
    auto* thumbs = p->findChild<QAbstractItemView*>("miniaturas");
    ASSERT_NE(thumbs, nullptr);
    EXPECT_EQ(thumbs->model()->rowCount(), 2);
    QImage first = shownPage(p);
    EXPECT_GE(testing::colours(first), 2) << "la página se ve en blanco";
    // Row 1 is the second page, not yet shown, so its thumbnail must be drawn without the page
    // being visited.
    QImage thumb = thumbs->model()->index(1, 0).data(Qt::DecorationRole).value<QPixmap>().toImage();
    EXPECT_GE(testing::colours(thumb), 2);

    // Qt fires window shortcuts in the active window alone, so the preview is activated before the
    // first key.
    p->activateWindow();
    QApplication::setActiveWindow(p);
    QTest::keyClick(p, Qt::Key_PageDown);
    EXPECT_EQ(where(p), "Página 2 de 2");
    QTest::keyClick(p, Qt::Key_PageDown);  // past the last page it stays there
    EXPECT_EQ(where(p), "Página 2 de 2");
    QTest::keyClick(p, Qt::Key_Home);
    EXPECT_EQ(where(p), "Página 1 de 2");
    QTest::keyClick(p, Qt::Key_End);
    EXPECT_EQ(where(p), "Página 2 de 2");
    // Choosing a thumbnail must turn the page too, not just follow it.
    thumbs->setCurrentIndex(thumbs->model()->index(0, 0));
    EXPECT_EQ(where(p), "Página 1 de 2");

    // Fit width, whole page and 100% draw the page at different sizes, all of it in view for
    // the whole page.
    auto* zoom = p->findChild<QComboBox*>("zoom");
    // Measured before the zoom is touched, so this is the width the preview opens with.
    int fitWidth = shownPage(p).width();
    zoom->setCurrentIndex(1);
    QImage whole = shownPage(p);
    EXPECT_LE(whole.width(), fitWidth);
    // A letter page is 11 / 8.5 = 1.294 times as tall as wide; the margin allows for sides rounded
    // to whole pixels.
    EXPECT_NEAR(double(whole.height()) / whole.width(), 11.0 / 8.5, 0.02);
    zoom->setCurrentIndex(zoom->findText("100%"));
    // At 96 dots per inch this is 8.5 * 96 = 816 pixels. It holds at a device pixel ratio of 1; on
    // a scaled screen the image has more pixels than that.
    EXPECT_EQ(shownPage(p).width(), qRound(8.5 * p->logicalDpiX()));
    // No file before the click and one after the run show that the button, not the preview itself,
    // prints.
    EXPECT_FALSE(std::filesystem::exists(printFile()));
    p->findChild<QPushButton*>("imprimir")->click();
  });
  EXPECT_EQ(h.run(), 1);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(std::filesystem::exists(printFile()));
  auto displays = h.events("preview.display");
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0]["answer"], 1);
  EXPECT_EQ(displays[0]["pages"], 2);
}

// The run returns 1 here just as it does after printing, so the difference shows in the missing
// print file and in the recorded answer, 0 instead of 1.
TEST_F(PreviewWindow, CerrarAndEscapePrintNothing) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cerrar");
    // Clears the file before each round, so one left behind cannot be taken for this round's;
    // removing a file that is not there is no error.
    std::filesystem::remove(printFile());
    h.setQueue({"R1"});
    whenShown("preview", [&](QWidget* p) {
      EXPECT_EQ(where(p), "Página 1 de 1");
      if (escape) {
        QTest::keyClick(p, Qt::Key_Escape);
      } else {
        p->findChild<QPushButton*>("cerrar")->click();
      }
    });
    EXPECT_EQ(h.run(), 1);
    EXPECT_FALSE(std::filesystem::exists(printFile()));
  }
  // The events add up over both rounds: the first is from the button, the second from Escape.
  auto displays = h.events("preview.display");
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0]["answer"], 0);
  EXPECT_EQ(displays[1]["answer"], 0);
}

TEST_F(PreviewWindow, BatchWithoutPagesOffersNothingToPrint) {
  // No receipt was seeded under this key, so the queue has an entry but the batch makes no page.
  h.setQueue({"NO-EXISTE"});
  whenShown("preview", [&](QWidget* p) {
    EXPECT_EQ(where(p), "Sin páginas");
    EXPECT_FALSE(p->findChild<QPushButton*>("imprimir")->isEnabled());
    p->findChild<QPushButton*>("cerrar")->click();
  });
  EXPECT_EQ(h.run(), 1);
}

// Writes a page to WMF bytes, reads it back and compares the two. Success is an empty message from
// readWmf and rasterizePage. The sizes are asserted before the elements are compared, so that no
// index runs past the end of a shorter list.
TEST(PageRaster, PageImageReadsBackAsThePageItWasWrittenFrom) {
  Page page = testing::wmfTestPage();
  WmfFile file;
  ASSERT_EQ(readWmf(wmfBytes(page), file), "");
  Page back = pageFromWmf(file);
  EXPECT_EQ(back.width, page.width);
  EXPECT_EQ(back.height, page.height);
  ASSERT_EQ(back.texts.size(), page.texts.size());
  for (size_t i = 0; i < page.texts.size(); ++i) {
    const TextRun &a = page.texts[i], &b = back.texts[i];
    EXPECT_EQ(b.text, a.text);
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.baseline, a.baseline);
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.advances, a.advances);
    EXPECT_EQ(b.font.requested, a.font.requested);
    EXPECT_DOUBLE_EQ(b.font.points, a.font.points);
    EXPECT_EQ(b.clip.x, a.clip.x);
    EXPECT_EQ(b.clip.width, a.clip.width);
  }
  ASSERT_EQ(back.lines.size(), 1u);
  EXPECT_EQ(back.lines[0].x2, page.lines[0].x2);
  ASSERT_EQ(back.images.size(), 1u);
  EXPECT_EQ(back.images[0].box.width, page.images[0].box.width);
  EXPECT_EQ(back.images[0].image->rgb, page.images[0].image->rgb);

  PageRaster r;
  ASSERT_EQ(rasterizePage(back, 50, r), "");
  // 8.5 by 11 inches at 50 dots per inch: 425 by 550 pixels.
  EXPECT_EQ(r.width, 425);
  EXPECT_EQ(r.height, 550);
  // QImage uses the raster's pixels in place without copying them, so r must outlive img.
  QImage img(r.pixels.data(), r.width, r.height, r.stride, QImage::Format_RGB32);
  EXPECT_GE(testing::colours(img, 4), 4);  // white paper, black text, the picture's colours
}

// Covers a file that does not exist, one whose content is no page image, and a resolution of zero;
// each must return a message.
TEST(PageRaster, UnreadablePageIsToldNotDrawn) {
  Page page;
  std::string dir = std::filesystem::temp_directory_path();
  EXPECT_NE(readPageImage(dir + "/no-existe.wmf", page), "");
  std::string bad = dir + "/ech31-pagina-rota.wmf";
  FILE* f = std::fopen(bad.c_str(), "wb");
  std::fputs("no es una página", f);
  std::fclose(f);
  EXPECT_NE(readPageImage(bad, page), "");
  std::filesystem::remove(bad);
  PageRaster r;
  EXPECT_NE(rasterizePage(Page{}, 0, r), "");
}

}  // namespace
}  // namespace ech31
