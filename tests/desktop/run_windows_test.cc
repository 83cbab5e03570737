/*
 * Checks the progress window and the message box as a run shows them on a real desktop.
 * WatchedWindows hands the run a wrapper that passes each call to the real progress window and,
 * after every redraw, stores what the widgets show next to what the run had asked for. The tests
 * compare the two once the run is over. Message boxes hold up their caller until a button is
 * clicked, so the callback that clicks it is registered with whenShown beforehand.
 */
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include "output/layouts.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/voucher/fakes/harness.h"

namespace ech31 {
namespace {

using testing::Harness;
using testing::startTestDesktop;
using testing::whenShown;

// What the progress window showed at one redraw.
struct Shown {
  bool visible;
  std::string caption, receiptLine, percentLine;
  // Stays at -1 when no window was on screen, a value the thermometer byte cannot hold.
  int bar;
  // What the run had set by then.
  std::string wantReceiptLine, wantPercentLine;
  int wantBar;
  // Qt widgets may be touched only on the application's own thread, so a redraw from another one
  // must be noticed.
  bool onWindowThread;
};

// The desktop's progress window, looked at after every redraw of the run.
class WatchedWindows : public WindowFactory {
 public:
  std::unique_ptr<ProgressWindow> create(const WindowLayout& layout, uint8_t* thermometer) override;
  std::vector<Shown> shown;
  // Starts as true, so a run that never releases its window fails the check.
  bool visibleAfterRelease = true;
  std::unique_ptr<WindowFactory> real = makeWindowProgress();
};

// Sits between the run and the real window. The base class and the inner window get the same
// thermometer pointer, so both read the byte the run updates. It keeps a reference to its factory,
// which must outlive it.
class WatchedWindow : public ProgressWindow {
 public:
  WatchedWindow(const WindowLayout& layout, uint8_t* thermometer, WatchedWindows& owner)
      : ProgressWindow(layout, thermometer),
        inner_(owner.real->create(layout, thermometer)),
        owner_(owner) {}

 protected:
  void doOpen() override { inner_->open(); }
  void doText(std::string_view c, std::string_view t) override {
    inner_->setText(c, t);
    // Remembers the last text set for the two lines under test; text for other controls is just
    // passed on.
    if (c == "?PROGRESS:USERSTRING") receipt_ = t;
    if (c == "?PROGRESS:PCTTEXT") percent_ = t;
  }
  void doCaption(std::string_view t) override { inner_->setCaption(t); }
  void doRedraw(uint8_t v) override {
    // The real window redraws first; looking at it earlier would record the previous step.
    inner_->redraw();
    QWidget* w = testing::shownWindow("ProgressWindow");
    // The values go by position in the order of Shown's fields, so a field added there needs its
    // place here too. The empty texts and the -1 are filled in below if the window is found.
    Shown s{w != nullptr, "", "",
            "",           -1, receipt_,
            percent_,     v,  QThread::currentThread() == QCoreApplication::instance()->thread()};
    if (w) {
      s.caption = w->windowTitle().toStdString();
      s.receiptLine = w->findChild<QLabel*>("?PROGRESS:USERSTRING")->text().toStdString();
      s.percentLine = w->findChild<QLabel*>("?PROGRESS:PCTTEXT")->text().toStdString();
      s.bar = w->findChild<QProgressBar*>("?PROGRESS:THERMOMETER")->value();
    }
    owner_.shown.push_back(s);
  }
  void doRelease() override {
    // Released first and looked at afterwards, to record whether the window really left the
    // screen.
    inner_->release();
    owner_.visibleAfterRelease = testing::shownWindow("ProgressWindow") != nullptr;
  }

 private:
  std::unique_ptr<ProgressWindow> inner_;
  WatchedWindows& owner_;
  std::string receipt_, percent_;
};

// Defined down here because it needs the complete WatchedWindow.
std::unique_ptr<ProgressWindow> WatchedWindows::create(const WindowLayout& layout,
                                                       uint8_t* thermometer) {
  return std::make_unique<WatchedWindow>(layout, thermometer, *this);
}

class RunWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    startTestDesktop();
    Services s = services();
    s.windows = &windows;
    s.messages = messages.get();
    installServices(s);
  }
  // Queues receipts R1 to Rn, each with a single detail under the same key.
  void seed(int receipts) {
    std::vector<std::string> keys;
    for (int i = 1; i <= receipts; ++i) {
      std::string key = "R" + std::to_string(i);
      testing::ReceiptSeed r;
      r.key = key;
      r.nCbte = "RC-" + std::to_string(i);
      h.addReceipt(r);
      testing::DetailSeed d;
      d.key = key;
      d.invoice = "F" + std::to_string(i);
      h.addDetail(d);
      keys.push_back(key);
    }
    h.setQueue(keys);
  }
  Harness h;
  WatchedWindows windows;
  std::unique_ptr<MessageBox> messages = makeWindowMessageBox();
};

TEST_F(RunWindows, ProgressWindowShowsEachStepOfATwelveReceiptRun) {
  seed(12);
  ASSERT_EQ(h.run(), 1);
  // At least one redraw for each receipt; the run may redraw more often.
  ASSERT_GE(windows.shown.size(), 12u);
  for (size_t i = 0; i < windows.shown.size(); ++i) {
    const Shown& s = windows.shown[i];
    SCOPED_TRACE("redraw " + std::to_string(i + 1));
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.caption, "Generando   Reporte");
    EXPECT_EQ(s.receiptLine, s.wantReceiptLine);
    EXPECT_EQ(s.percentLine, s.wantPercentLine);
    EXPECT_EQ(s.bar, s.wantBar);
    EXPECT_TRUE(s.onWindowThread);
  }
  // The line ends at 100 after twelve receipts, so its number is not a count of them.
  EXPECT_EQ(windows.shown.back().receiptLine, "Generando Recibo 100");
  EXPECT_FALSE(windows.visibleAfterRelease);
  EXPECT_EQ(testing::shownWindow("ProgressWindow"), nullptr);
}

// Uses the real window directly, with no run and no wrapper. Nothing sets a caption, so the title
// is the layout's own and not the one a run shows.
TEST_F(RunWindows, ProgressWindowKeepsItsStoredLayoutInDialogUnits) {
  const WindowLayout& layout = progressWindowLayout();
  uint8_t thermometer = 40;
  auto w = makeWindowProgress()->create(layout, &thermometer);
  w->open();
  w->redraw();
  QWidget* shown = testing::shownWindow("ProgressWindow");
  ASSERT_NE(shown, nullptr);
  DialogUnits du = dialogUnits();
  EXPECT_GT(du.charWidth, 3);
  EXPECT_EQ(shown->windowTitle(), "Report Progress...");
  // Sizes are stored in dialog units and turned into pixels by the same DialogUnits the test asks
  // for, so the expected values follow the desktop's font.
  EXPECT_EQ(shown->size(), QSize(du.x(142), du.y(59)));
  for (const WindowControl& c : layout.controls) {
    auto* control = shown->findChild<QWidget*>(QString::fromStdString(c.name));
    ASSERT_NE(control, nullptr) << c.name;
    // Qt gives a control's geometry relative to its parent, as the layout's positions are relative
    // to the window.
    EXPECT_EQ(control->geometry(), QRect(du.x(c.x), du.y(c.y), du.x(c.width), du.y(c.height)))
        << c.name;
  }
  EXPECT_EQ(shown->findChild<QProgressBar*>()->value(), 40);
  EXPECT_EQ(shown->findChild<QPushButton*>("?PROGRESS:CANCEL")->text(), "Cancel");
  // Neither closing it nor Escape takes it off the screen while the run goes on.
  shown->close();
  QTest::keyClick(shown, Qt::Key_Escape);
  EXPECT_TRUE(shown->isVisible());
  w->release();
  EXPECT_EQ(testing::shownWindow("ProgressWindow"), nullptr);
}

TEST_F(RunWindows, EmptyBatchShowsTheQuestionBoxAndNoProgressWindow) {
  h.setQueue({});
  bool seen = false;
  whenShown("messageBox", [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_EQ(box->text(), "No existen Comprobantes para Generar");
    EXPECT_EQ(box->windowTitle(), "Revise");
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text().remove(QChar('&')), "Aceptar");  // with its mnemonic
    box->buttons()[0]->click();
  });
  // An empty batch returns 2, where a run with receipts returns 1.
  EXPECT_EQ(h.run(), 2);
  EXPECT_TRUE(seen);
  // No redraw was recorded, so the run never got as far as showing progress.
  EXPECT_TRUE(windows.shown.empty());
}

TEST_F(RunWindows, MessageBoxShowsTheStockIconItNames) {
  const std::pair<int, QMessageBox::Icon> cases[] = {
      {kIconQuestion, QMessageBox::Question},   {kIconInformation, QMessageBox::Information},
      {kIconExclamation, QMessageBox::Warning}, {kIconHand, QMessageBox::Critical},
      {kIconNone, QMessageBox::NoIcon},
  };
  for (auto [icon, expected] : cases) {
    // NoIcon is also the expected result of the last case, so the icon alone could not tell
    // whether the callback ran. The caption can: it stays empty unless the box was seen.
    QMessageBox::Icon got = QMessageBox::NoIcon;
    QString caption;
    // Registered again for each box, before the show() that waits for its click.
    whenShown("messageBox", [&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      got = box->icon();
      caption = box->windowTitle();
      box->buttons()[0]->click();
    });
    messages->show("CIGD 80 sentencia rechazada", "Atención", icon);
    EXPECT_EQ(got, expected) << icon;
    EXPECT_EQ(caption, "Atención");
  }
}

}  // namespace
}  // namespace ech31
