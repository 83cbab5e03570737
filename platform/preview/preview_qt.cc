/*
 * Shows the page images in a modal Qt dialog with a thumbnail list beside one large page, and
 * returns whether the user chose to print. Buttons, shortcuts and the list all go through
 * showPage(), which keeps the current index, label and list selection in step and reads a page
 * file only when the page changes. draw() then rasterizes the loaded page for the chosen zoom, so
 * resizing or zooming does not read the file again. Thumbnails are read and drawn separately by
 * the list's model.
 */
#include <QAbstractListModel>
#include <QApplication>
#include <QCache>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>
#include <vector>

#include "platform/preview/page_raster.h"
#include "platform/preview/window_preview.h"
#include "platform/window/desktop.h"

namespace ech31 {
namespace {

// A page of 8.5 by 11 inches becomes 119 by 154 pixels, which fits the list's 120 by 156 icons and
// equals the size of the "?" placeholder.
constexpr double kThumbDpi = 14;

QImage toImage(const PageRaster& r) {
  QImage view(r.pixels.data(), r.width, r.height, r.stride, QImage::Format_RGB32);
  // The first QImage only borrows the raster's pixels; the deep copy lets the result outlive the
  // raster.
  return view.copy();
}

QImage placeholder(int w, int h, const QString& text) {
  // At least one pixel each way, since QPainter cannot paint on a null image.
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
  // Keeps a reference to the list, so the vector must outlive the model. Each entry costs 1 by
  // default, so the cache holds up to 400 pixmaps.
  explicit ThumbnailModel(const std::vector<std::string>& files) : files_(files), cache_(400) {}
  int rowCount(const QModelIndex& parent) const override {
    // A flat list: rows have no children of their own.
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
      if (readPageImage(files_[index.row()], page).empty() &&
          rasterizePage(page, kThumbDpi, raster).empty()) {
        img = toImage(raster);
      } else {
        // The placeholder is cached like a real thumbnail, so an unreadable file is not read again
        // at each repaint.
        img = placeholder(119, 154, "?");
      }
      auto* pm = new QPixmap(QPixmap::fromImage(img));
      // The cache takes ownership of pm. An entry costing more than the limit would be deleted at
      // once; at cost 1 against 400, pm is still valid for the return below.
      cache_.insert(index.row(), pm);
      return *pm;
    }
    return {};
  }

 private:
  const std::vector<std::string>& files_;
  mutable QCache<int, QPixmap> cache_;
};

// The order must match the items added to zoom_, because draw() casts the combo's index to this
// type and the Plus shortcut selects index 2.
enum class Zoom { FitWidth, FitPage, Actual };

class PreviewDialog : public QDialog {
 public:
  explicit PreviewDialog(std::vector<std::string> files)
      : files_(std::move(files)), model_(files_) {
    setObjectName("preview");
    setWindowTitle("Vista previa: Comprobantes de Ingreso");
    resize(1000, 760);
    auto* top = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    print_ = new QPushButton("Imprimir", this);
    print_->setObjectName("imprimir");
    auto* close = new QPushButton("Cerrar", this);
    close->setObjectName("cerrar");
    auto* first = new QPushButton("|<", this);
    first->setToolTip("Primera página (Inicio)");
    auto* prev = new QPushButton("<", this);
    prev->setObjectName("anterior");
    prev->setToolTip("Página anterior (Re Pág)");
    auto* next = new QPushButton(">", this);
    next->setObjectName("siguiente");
    next->setToolTip("Página siguiente (Av Pág)");
    auto* last = new QPushButton(">|", this);
    last->setToolTip("Última página (Fin)");
    where_ = new QLabel(this);
    where_->setObjectName("pagina");
    zoom_ = new QComboBox(this);
    zoom_->setObjectName("zoom");
    zoom_->addItems({"Ajustar al ancho", "Página completa", "100%"});
    for (QWidget* w : std::initializer_list<QWidget*>{print_, close, first, prev, next, last}) {
      // Keeps Enter from pressing one of these buttons as the dialog's default, which could print
      // by accident.
      static_cast<QPushButton*>(w)->setAutoDefault(false);
      // Clicking a button leaves the keyboard focus where it was.
      w->setFocusPolicy(Qt::TabFocus);
    }
    bar->addWidget(print_);
    bar->addWidget(close);
    bar->addSpacing(16);
    bar->addWidget(first);
    bar->addWidget(prev);
    bar->addWidget(where_);
    bar->addWidget(next);
    bar->addWidget(last);
    bar->addSpacing(16);
    bar->addWidget(new QLabel("Zoom:", this));
    bar->addWidget(zoom_);
    bar->addStretch(1);
    top->addLayout(bar);

    auto* split = new QSplitter(this);
    thumbs_ = new QListView(split);
    thumbs_->setObjectName("miniaturas");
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
    page_ = new QLabel;
    page_->setObjectName("paginaMostrada");
    // The scroll area takes ownership of page_. It does not resize the label by itself, so each
    // new pixmap is followed by adjustSize().
    scroll_->setWidget(page_);
    split->addWidget(thumbs_);
    split->addWidget(scroll_);
    split->setStretchFactor(1, 1);
    top->addWidget(split, 1);

    // done() ends exec() with this value: 1 prints, 0 does not.
    connect(print_, &QPushButton::clicked, this, [this] { done(1); });
    connect(close, &QPushButton::clicked, this, [this] { done(0); });
    connect(first, &QPushButton::clicked, this, [this] { showPage(0); });
    // May ask for page -1, as the next button may ask for one past the end; showPage() clamps
    // both.
    connect(prev, &QPushButton::clicked, this, [this] { showPage(current_ - 1); });
    connect(next, &QPushButton::clicked, this, [this] { showPage(current_ + 1); });
    connect(last, &QPushButton::clicked, this, [this] { showPage(count() - 1); });
    // Connected after the items are added, because adding the first one changes the index and
    // would call draw() before page_ exists.
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this](int) { draw(); });
    // The selection model comes with setModel(), so this connection must follow it.
    connect(thumbs_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i) {
              if (i.isValid()) showPage(i.row());
            });
    auto key = [this](QKeySequence k, auto fn) {
      // Shortcuts act for the whole window, so the keys turn pages even when the list or the zoom
      // box has the focus.
      auto* s = new QShortcut(k, this);
      connect(s, &QShortcut::activated, this, fn);
    };
    key(QKeySequence(Qt::Key_PageDown), [this] { showPage(current_ + 1); });
    key(QKeySequence(Qt::Key_PageUp), [this] { showPage(current_ - 1); });
    key(QKeySequence(Qt::Key_Right), [this] { showPage(current_ + 1); });
    key(QKeySequence(Qt::Key_Left), [this] { showPage(current_ - 1); });
    key(QKeySequence(Qt::Key_Home), [this] { showPage(0); });
    key(QKeySequence(Qt::Key_End), [this] { showPage(count() - 1); });
    key(QKeySequence::Print, [this] { done(1); });
    key(QKeySequence(Qt::Key_Plus), [this] { zoom_->setCurrentIndex(2); });

    print_->setEnabled(count() > 0);
    // Loads the first page now; its fitted size is provisional, as showEvent() draws again.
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
    // Clamping needs an upper bound of at least 0, hence the early return for an empty list. With
    // 5 pages, -1 becomes 0 and 5 becomes 4.
    index = std::clamp(index, 0, count() - 1);
    current_ = index;
    where_->setText(QString("Página %1 de %2").arg(current_ + 1).arg(count()));
    QModelIndex mi = model_.index(current_);
    // Changing the selection calls showPage() again through currentChanged. That inner call finds
    // the index already equal, so the recursion stops there; it loads the page, and the outer call
    // then sees loaded_ up to date and skips the loading.
    if (thumbs_->currentIndex() != mi) thumbs_->setCurrentIndex(mi);
    if (loaded_ != current_) {
      // Set before reading, so a page that fails is not retried until another page has been shown.
      loaded_ = current_;
      // Cleared first, so a failed read cannot leave the previous page in place.
      shown_ = Page{};
      error_ = QString::fromStdString(readPageImage(files_[current_], shown_));
      draw();
      // Only a change of page goes back to the top; zooming and resizing do not reset the scroll
      // bar here.
      scroll_->verticalScrollBar()->setValue(0);
    }
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    // zoom_ is still null when the constructor calls resize(). At actual size the drawing does not
    // depend on the window, so it is not repeated.
    if (zoom_ && zoom_->currentIndex() != static_cast<int>(Zoom::Actual)) draw();
  }
  // The first drawing waits for the window's own size: fitting needs it.
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    draw();
  }

 private:
  void draw() {
    if (count() == 0) return;
    if (!error_.isEmpty() || shown_.width <= 0) {
      page_->setPixmap(QPixmap::fromImage(placeholder(500, 300, error_)));
      page_->adjustSize();
      return;
    }
    // Takes 24 pixels off each side length, leaving a margin around a fitted page.
    QSize view = scroll_->viewport()->size() - QSize(24, 24);
    double dpi = page_->logicalDpiX();
    switch (static_cast<Zoom>(zoom_->currentIndex())) {
      case Zoom::FitWidth:
        // Page sizes are in thousandths of an inch: 850 usable pixels for a width of 8500 give 100
        // dpi.
        dpi = view.width() * 1000.0 / shown_.width;
        break;
      case Zoom::FitPage:
        // The tighter direction decides: a page of 8500 by 11000 in 850 by 550 pixels gives 100
        // and 50, so 50 is used.
        dpi =
            std::min(view.width() * 1000.0 / shown_.width, view.height() * 1000.0 / shown_.height);
        break;
      case Zoom::Actual:
        break;
    }
    // A viewport narrower than the margin gives a negative dpi, raised here to 10; the upper limit
    // bounds the raster's memory.
    dpi = std::clamp(dpi, 10.0, 600.0);
    PageRaster raster;
    std::string e = rasterizePage(shown_, dpi, raster);
    page_->setPixmap(QPixmap::fromImage(
        e.empty() ? toImage(raster) : placeholder(500, 300, QString::fromStdString(e))));
    page_->adjustSize();
  }

  // Must stay declared before model_, which is built with a reference to it and must be destroyed
  // first.
  std::vector<std::string> files_;
  ThumbnailModel model_;
  QPushButton* print_ = nullptr;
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
    // Must come before the dialog: Qt needs its application object before any widget is made.
    startDesktop();
    std::vector<std::string> files;
    files.reserve(pages.count());
    for (const auto& e : pages) files.push_back(e.FILENAME.trimmed());
    PreviewDialog dialog(std::move(files));
    dialog.setWindowModality(Qt::ApplicationModal);
    // exec() blocks until the dialog ends. Escape or closing the window gives 0, the same answer
    // as "Cerrar".
    return dialog.exec() == 1 ? 1 : 0;
  }
};

class WindowPreviews : public PreviewFactory {
 public:
  // The preview holds no dialog between calls: doDisplay() builds a new one each time, so one
  // preview can be displayed again with other pages.
  std::unique_ptr<Preview> create() override { return std::make_unique<WindowPreview>(); }
};

}  // namespace

std::unique_ptr<PreviewFactory> makeWindowPreviews() {
  return std::make_unique<WindowPreviews>();
}

}  // namespace ech31
