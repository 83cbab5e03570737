#include <QAbstractListModel>
#include <QApplication>
#include <QCache>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/page_raster.h"
#include "platform/preview/window_preview.h"

namespace ech31 {
namespace {

constexpr double kThumbDpi = 14;

// The zoom steps of "+" and "-" (and of Ctrl+wheel), in percent of the page's real size.
constexpr int kZoomSteps[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};

QImage toImage(const PageRaster& r) {
  QImage view(r.pixels.data(), r.width, r.height, r.stride, QImage::Format_RGB32);
  return view.copy();
}

// The screen's pixels per logical pixel: pages are drawn at that resolution, so they stay
// sharp on a screen scaled up.
double pixelRatio() {
  return qApp ? qApp->devicePixelRatio() : 1.0;
}

QImage placeholder(int w, int h, const QString& text) {
  QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
  img.fill(QColor(235, 235, 235));
  QPainter p(&img);
  p.setPen(Qt::darkGray);
  p.drawText(img.rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
  return img;
}

// Thumbnails drawn when the list asks for them (only the rows in view), a few hundred kept.
class ThumbnailModel : public QAbstractListModel {
 public:
  explicit ThumbnailModel(const std::vector<std::string>& files) : files_(files), cache_(400) {}
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount({})) return {};
    if (role == Qt::DisplayRole) return QString::number(index.row() + 1);
    if (role == Qt::DecorationRole) {
      if (QPixmap* p = cache_.object(index.row())) return *p;
      Page page;
      PageRaster raster;
      QImage img;
      const double ratio = pixelRatio();
      if (readPageImage(files_[index.row()], page).empty() &&
          rasterizePage(page, kThumbDpi * ratio, raster).empty()) {
        img = toImage(raster);
        img.setDevicePixelRatio(ratio);
      } else {
        img = placeholder(119, 154, "?");
      }
      auto* pm = new QPixmap(QPixmap::fromImage(img));
      cache_.insert(index.row(), pm);
      return *pm;
    }
    return {};
  }

 private:
  const std::vector<std::string>& files_;
  mutable QCache<int, QPixmap> cache_;
};

enum class Zoom { FitWidth, FitPage, Percent };

// What the dialog asks of its run: why printing cannot happen now (empty: it can), and how to
// save the pages as a PDF (empty when the run has no PDF of them).
struct PreviewActions {
  std::function<std::string()> whyNoPrint;
  std::function<std::string(const std::string& path)> saveAs;  // "" or why it failed
};

class PreviewDialog : public QDialog {
 public:
  PreviewDialog(std::vector<std::string> files, PreviewActions actions)
      : files_(std::move(files)), model_(files_), actions_(std::move(actions)) {
    setObjectName("preview");
    setWindowTitle("Vista previa: Comprobantes de Ingreso");
    fitToScreen();
    auto* top = new QVBoxLayout(this);
    top->addLayout(makeBar());
    top->addWidget(makePages(), 1);
    addShortcuts();
    print_->setEnabled(count() > 0);
    showPage(0);
  }

  int count() const { return static_cast<int>(files_.size()); }
  int current() const { return current_; }

  void showPage(int index) {
    if (count() == 0) {
      current_ = 0;
      where_->setText("Sin páginas");
      page_->setPixmap(
          QPixmap::fromImage(placeholder(400, 300, "No hay comprobantes para mostrar")));
      page_->adjustSize();
      return;
    }
    index = std::clamp(index, 0, count() - 1);
    current_ = index;
    where_->setText(QString("Página %1 de %2").arg(current_ + 1).arg(count()));
    QModelIndex mi = model_.index(current_);
    if (thumbs_->currentIndex() != mi) thumbs_->setCurrentIndex(mi);
    if (loaded_ != current_) {
      loaded_ = current_;
      shown_ = Page{};
      error_ = QString::fromStdString(readPageImage(files_[current_], shown_));
      draw();
      scroll_->verticalScrollBar()->setValue(0);
    }
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    if (zoom_ && zoomMode() != Zoom::Percent) draw();
  }
  // The first drawing waits for the window's own size: fitting needs it.
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    keepOnScreen();
    draw();
  }
  // Ctrl+wheel over the page zooms in steps; the wheel alone scrolls.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Wheel && watched == scroll_->viewport()) {
      auto* wheel = static_cast<QWheelEvent*>(e);
      if (wheel->modifiers() & Qt::ControlModifier) {
        const int delta = wheel->angleDelta().y();
        if (delta != 0) zoomStep(delta > 0 ? +1 : -1);
        return true;
      }
    }
    return QDialog::eventFilter(watched, e);
  }

 private:
  QPushButton* pageButton(const char* text, const char* name, const char* accessible,
                          const char* tip) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setAccessibleName(QString::fromUtf8(accessible));
    b->setToolTip(QString::fromUtf8(tip));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    b->setFixedWidth(std::max(32, b->fontMetrics().horizontalAdvance(b->text()) + 20));
    return b;
  }

  // The bar over the page: print, save and close, the page buttons and the zoom.
  QHBoxLayout* makeBar() {
    auto* bar = new QHBoxLayout;
    print_ = new QPushButton("&Imprimir", this);
    print_->setObjectName("imprimir");
    print_->setToolTip("Imprimir los comprobantes (Ctrl+P)");
    save_ = new QPushButton("&Guardar PDF", this);
    save_->setObjectName("guardarPdf");
    save_->setToolTip("Guardar las páginas en un archivo PDF");
    auto* close = new QPushButton("&Cerrar", this);
    close->setObjectName("cerrar");
    close->setToolTip("Cerrar sin imprimir (Escape)");
    auto* first = pageButton("|<", "primera", "Primera página", "Primera página (Inicio)");
    auto* prev = pageButton("<", "anterior", "Página anterior", "Página anterior (Re Pág)");
    auto* next = pageButton(">", "siguiente", "Página siguiente", "Página siguiente (Av Pág)");
    auto* last = pageButton(">|", "ultima", "Última página", "Última página (Fin)");
    where_ = new QLabel(this);
    where_->setObjectName("pagina");
    auto* smaller = pageButton("-", "alejar", "Alejar", "Alejar (-, Ctrl+rueda)");
    auto* larger = pageButton("+", "acercar", "Acercar", "Acercar (+, Ctrl+rueda)");
    zoom_ = new QComboBox(this);
    zoom_->setObjectName("zoom");
    zoom_->setAccessibleName("Zoom");
    zoom_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    zoom_->setMinimumContentsLength(10);
    zoom_->addItem("Ajustar al ancho");
    zoom_->addItem("Página completa");
    for (int step : kZoomSteps) zoom_->addItem(QString("%1%").arg(step), step);
    auto* zoomLabel = new QLabel("&Zoom:", this);
    zoomLabel->setBuddy(zoom_);
    for (QPushButton* b : {print_, save_, close}) {
      b->setAutoDefault(false);
      b->setFocusPolicy(Qt::TabFocus);
    }
    save_->setEnabled(count() > 0 && actions_.saveAs != nullptr);
    for (QWidget* w : std::initializer_list<QWidget*>{print_, save_, close}) bar->addWidget(w);
    bar->addSpacing(8);
    for (QWidget* w : std::initializer_list<QWidget*>{first, prev, where_, next, last}) {
      bar->addWidget(w);
    }
    bar->addSpacing(8);
    for (QWidget* w : std::initializer_list<QWidget*>{zoomLabel, smaller, zoom_, larger}) {
      bar->addWidget(w);
    }
    bar->addStretch(1);
    connect(print_, &QPushButton::clicked, this, [this] { askToPrint(); });
    connect(save_, &QPushButton::clicked, this, [this] { saveAsPdf(); });
    connect(close, &QPushButton::clicked, this, [this] { done(0); });
    connect(first, &QPushButton::clicked, this, [this] { showPage(0); });
    connect(prev, &QPushButton::clicked, this, [this] { showPage(current_ - 1); });
    connect(next, &QPushButton::clicked, this, [this] { showPage(current_ + 1); });
    connect(last, &QPushButton::clicked, this, [this] { showPage(count() - 1); });
    connect(smaller, &QPushButton::clicked, this, [this] { zoomStep(-1); });
    connect(larger, &QPushButton::clicked, this, [this] { zoomStep(+1); });
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this](int) { draw(); });
    return bar;
  }

  // The thumbnails beside the page shown.
  QSplitter* makePages() {
    auto* split = new QSplitter(this);
    thumbs_ = new QListView(split);
    thumbs_->setObjectName("miniaturas");
    thumbs_->setAccessibleName("Miniaturas de las páginas");
    thumbs_->setModel(&model_);
    thumbs_->setViewMode(QListView::IconMode);
    thumbs_->setFlow(QListView::TopToBottom);
    thumbs_->setWrapping(false);
    thumbs_->setMovement(QListView::Static);
    thumbs_->setUniformItemSizes(true);
    thumbs_->setIconSize(QSize(120, 156));
    thumbs_->setSpacing(6);
    thumbs_->setMinimumWidth(160);
    thumbs_->setMaximumWidth(200);
    scroll_ = new QScrollArea(split);
    scroll_->setObjectName("hoja");
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->viewport()->installEventFilter(this);
    page_ = new QLabel;
    page_->setObjectName("paginaMostrada");
    page_->setAccessibleName("Página");
    scroll_->setWidget(page_);
    split->addWidget(thumbs_);
    split->addWidget(scroll_);
    split->setStretchFactor(1, 1);
    connect(thumbs_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i) {
              if (i.isValid()) showPage(i.row());
            });
    return split;
  }

  // The keys of the pages, the zoom and printing.
  void addShortcuts() {
    auto key = [this](QKeySequence k, auto fn) {
      auto* s = new QShortcut(k, this);
      connect(s, &QShortcut::activated, this, fn);
    };
    key(QKeySequence(Qt::Key_PageDown), [this] { showPage(current_ + 1); });
    key(QKeySequence(Qt::Key_PageUp), [this] { showPage(current_ - 1); });
    key(QKeySequence(Qt::Key_Right), [this] { arrow(Qt::Horizontal, +1); });
    key(QKeySequence(Qt::Key_Left), [this] { arrow(Qt::Horizontal, -1); });
    key(QKeySequence(Qt::Key_Down), [this] { arrow(Qt::Vertical, +1); });
    key(QKeySequence(Qt::Key_Up), [this] { arrow(Qt::Vertical, -1); });
    key(QKeySequence(Qt::Key_Home), [this] { showPage(0); });
    key(QKeySequence(Qt::Key_End), [this] { showPage(count() - 1); });
    key(QKeySequence::Print, [this] { askToPrint(); });
    key(QKeySequence(Qt::Key_Plus), [this] { zoomStep(+1); });
    key(QKeySequence(Qt::Key_Minus), [this] { zoomStep(-1); });
    key(QKeySequence::ZoomIn, [this] { zoomStep(+1); });
    key(QKeySequence::ZoomOut, [this] { zoomStep(-1); });
  }

  // The usual size, never larger than the screen's room for windows (its panels left out),
  // less the window's frame; centred in that room.
  void fitToScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
      resize(1000, 760);
      return;
    }
    const QRect room = screen->availableGeometry();
    constexpr int kFrameWidth = 16, kFrameHeight = 48;  // borders and title bar
    const int w = std::min(1000, room.width() - kFrameWidth);
    const int h = std::min(760, room.height() - kFrameHeight);
    setMaximumSize(room.width(), room.height());
    resize(std::max(w, 320), std::max(h, 240));
    move(room.x() + (room.width() - width()) / 2, room.y() + (room.height() - height()) / 2);
  }

  // Once laid out (its size may have grown to what its bar needs), the window is moved back
  // inside the screen's room when it reaches past it.
  void keepOnScreen() {
    QScreen* screen = this->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect frame = frameGeometry();
    if (room.contains(frame)) return;
    const int x =
        std::clamp(frame.x(), room.x(), std::max(room.x(), room.right() - frame.width() + 1));
    const int y =
        std::clamp(frame.y(), room.y(), std::max(room.y(), room.bottom() - frame.height() + 1));
    move(x, y);
  }

  Zoom zoomMode() const {
    const int i = zoom_->currentIndex();
    return i == 0 ? Zoom::FitWidth : i == 1 ? Zoom::FitPage : Zoom::Percent;
  }

  // The page's size on the screen, in percent of its real size (logical pixels).
  double shownPercent() const {
    if (shown_.width <= 0) return 100;
    return dpiFor(zoomMode()) * 100.0 / page_->logicalDpiX();
  }

  // The next zoom step above (+1) or below (-1) what is shown.
  void zoomStep(int direction) {
    if (count() == 0) return;
    const double now = shownPercent();
    int chosen = -1;
    const int n = static_cast<int>(std::size(kZoomSteps));
    if (direction > 0) {
      for (int i = 0; i < n && chosen < 0; ++i) {
        if (kZoomSteps[i] > now + 0.5) chosen = i;
      }
      if (chosen < 0) chosen = n - 1;
    } else {
      for (int i = n - 1; i >= 0 && chosen < 0; --i) {
        if (kZoomSteps[i] < now - 0.5) chosen = i;
      }
      if (chosen < 0) chosen = 0;
    }
    zoom_->setCurrentIndex(2 + chosen);
  }

  // An arrow key scrolls the page; at the edge it turns the page (the next one from its top
  // or left, the previous one from its bottom or right).
  void arrow(Qt::Orientation along, int direction) {
    QScrollBar* bar =
        along == Qt::Horizontal ? scroll_->horizontalScrollBar() : scroll_->verticalScrollBar();
    const bool atEdge =
        direction > 0 ? bar->value() >= bar->maximum() : bar->value() <= bar->minimum();
    if (!atEdge) {
      bar->triggerAction(direction > 0 ? QAbstractSlider::SliderSingleStepAdd
                                       : QAbstractSlider::SliderSingleStepSub);
      return;
    }
    const int before = current_;
    showPage(current_ + direction);
    if (current_ == before) return;
    QScrollBar* h = scroll_->horizontalScrollBar();
    QScrollBar* v = scroll_->verticalScrollBar();
    if (direction > 0) {
      h->setValue(along == Qt::Horizontal ? h->minimum() : h->value());
      v->setValue(v->minimum());
    } else {
      h->setValue(along == Qt::Horizontal ? h->maximum() : h->value());
      v->setValue(along == Qt::Vertical ? v->maximum() : v->minimum());
    }
  }

  // Printing asked for: the run's check first; when the pages cannot be printed the reason
  // is told and the preview stays open, so they can still be saved.
  void askToPrint() {
    if (count() == 0) return;
    const std::string why = actions_.whyNoPrint ? actions_.whyNoPrint() : std::string();
    if (why.empty()) {
      done(1);
      return;
    }
    QMessageBox box(QMessageBox::Warning, "No se puede imprimir",
                    QString("No se pueden imprimir los comprobantes: %1.\n\nLas páginas siguen "
                            "en la vista previa: puede guardarlas con «Guardar PDF».")
                        .arg(QString::fromStdString(why)),
                    QMessageBox::NoButton, this);
    box.setObjectName("noSeImprime");
    box.addButton("&Aceptar", QMessageBox::AcceptRole);
    box.exec();
  }

  // Saves the pages as a PDF file the user names (asked before replacing one).
  void saveAsPdf() {
    if (!actions_.saveAs) return;
    const QString proposal = QDir::current().filePath(
        QString("comprobantes-%1.pdf")
            .arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss")));
    QFileDialog chooser(this, "Guardar los comprobantes como PDF", proposal,
                        "Documentos PDF (*.pdf)");
    chooser.setObjectName("guardarComo");
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setOption(QFileDialog::DontUseNativeDialog);  // Qt's own, in Spanish
    chooser.setDefaultSuffix("pdf");
    chooser.selectFile(proposal);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    const QString path = chooser.selectedFiles().front();
    const std::string problem = actions_.saveAs(path.toStdString());
    if (problem.empty()) {
      where_->setToolTip(QString("Guardado en %1").arg(path));
      return;
    }
    QMessageBox box(
        QMessageBox::Warning, "No se guardó el PDF",
        QString("No se pudo guardar %1: %2.").arg(path, QString::fromStdString(problem)),
        QMessageBox::NoButton, this);
    box.setObjectName("noSeGuarda");
    box.addButton("&Aceptar", QMessageBox::AcceptRole);
    box.exec();
  }

  // The resolution the page is drawn at, in logical dots per inch, for `mode`.
  double dpiFor(Zoom mode) const {
    const QSize view = scroll_->viewport()->size() - QSize(24, 24);
    double dpi = page_->logicalDpiX();
    switch (mode) {
      case Zoom::FitWidth:
        dpi = view.width() * 1000.0 / shown_.width;
        break;
      case Zoom::FitPage:
        dpi =
            std::min(view.width() * 1000.0 / shown_.width, view.height() * 1000.0 / shown_.height);
        break;
      case Zoom::Percent:
        dpi = page_->logicalDpiX() * zoom_->currentData().toInt() / 100.0;
        break;
    }
    return std::clamp(dpi, 10.0, 600.0);
  }

  void draw() {
    if (count() == 0) return;
    if (!error_.isEmpty() || shown_.width <= 0) {
      page_->setPixmap(QPixmap::fromImage(placeholder(500, 300, error_)));
      page_->adjustSize();
      return;
    }
    // Drawn in the screen's own pixels: sharp when the screen is scaled.
    const double ratio = page_->devicePixelRatioF();
    PageRaster raster;
    std::string e = rasterizePage(shown_, dpiFor(zoomMode()) * ratio, raster);
    QImage img = e.empty() ? toImage(raster) : placeholder(500, 300, QString::fromStdString(e));
    if (e.empty()) img.setDevicePixelRatio(ratio);
    page_->setPixmap(QPixmap::fromImage(img));
    page_->adjustSize();
  }

  std::vector<std::string> files_;
  ThumbnailModel model_;
  PreviewActions actions_;
  QPushButton* print_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* where_ = nullptr;
  QComboBox* zoom_ = nullptr;
  QListView* thumbs_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* page_ = nullptr;
  int current_ = 0;
  int loaded_ = -1;  // the page in shown_
  Page shown_;
  QString error_;
};

class WindowPreview : public Preview {
 protected:
  uint8_t doDisplay(const Queue<QPREVIEWEntry>& pages) override {
    std::vector<std::string> files;
    files.reserve(pages.count());
    for (const auto& e : pages) files.push_back(e.FILENAME.trimmed());
    // The run's check is asked here, on the run's thread (it may read what the run keeps per
    // thread); the preview tells its answer when the user asks to print.
    const std::string why = whyNoPrint();
    PreviewActions actions;
    actions.whyNoPrint = [why] { return why; };
    if (!document_.empty()) {
      actions.saveAs = [this](const std::string& path) {
        Status st = saveDocumentAs(path);
        return st.ok() ? std::string() : st.message;
      };
    }
    int answer = 0;
    onWindowThread([&] {
      startDesktop();
      PreviewDialog dialog(std::move(files), std::move(actions));
      dialog.setWindowModality(Qt::ApplicationModal);
      answer = dialog.exec();
    });
    return answer == 1 ? 1 : 0;
  }
};

class WindowPreviews : public PreviewFactory {
 public:
  std::unique_ptr<Preview> create() override { return std::make_unique<WindowPreview>(); }
};

}  // namespace

std::unique_ptr<PreviewFactory> makeWindowPreviews() {
  return std::make_unique<WindowPreviews>();
}

}  // namespace ech31
