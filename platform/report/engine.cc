#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "data/picture.h"
#include "platform/fonts/font_config.h"
#include "platform/fonts/font_metrics.h"
#include "platform/journal/journal.h"
#include "platform/report/band_composer.h"
#include "platform/report/observer_sink.h"
#include "platform/report/page_image_sink.h"
#include "platform/report/page_pipeline.h"
#include "platform/report/pdf_sink.h"
#include "platform/report/picture_cache.h"
#include "platform/report/report.h"
#include "platform/report/report_geometry.h"

namespace ech31 {
namespace {

class EngineReport : public Report {
 public:
  EngineReport(const ReportLayout& layout, std::vector<Binding> bindings, std::string workDir,
               PageObserver observer, Files& files)
      : layout_(layout),
        bindings_(std::move(bindings)),
        workDir_(std::move(workDir)),
        observer_(std::move(observer)),
        files_(files),
        pipeline_([this](const PageDraft& d, Page& p) { composer_.compose(d, p); }) {
    landscape_ = layout_.landscape;
    std::unordered_map<std::string_view, int> byVariable;
    for (size_t i = 0; i < bindings_.size(); ++i) {
      byVariable.emplace(bindings_[i].variable, static_cast<int>(i));
    }
    controls_.reserve(layout_.controls.size());
    for (const auto& c : layout_.controls) {
      Control k;
      k.def = &c;
      if (c.kind == "text") k.kind = ControlKind::Text;
      if (c.kind == "field") k.kind = ControlKind::Field;
      if (c.kind == "line") k.kind = ControlKind::Line;
      if (c.kind == "image") k.kind = ControlKind::Image;
      k.picture = parsePicture(c.picture);
      k.fixed = c.text;
      k.font = c.font;
      if (k.kind == ControlKind::Field) {
        auto it = byVariable.find(c.variable);
        if (it != byVariable.end()) k.binding = it->second;
        if (!c.flowVariable.empty()) {
          auto flow = byVariable.find(c.flowVariable);
          if (flow != byVariable.end()) k.flowBinding = flow->second;
        }
      }
      highest_ = std::max(highest_, c.number);
      controls_.push_back(std::move(k));
    }
    order_.resize(controls_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
      return controls_[a].def->number < controls_[b].def->number;
    });
  }

  ~EngineReport() override {
    // close waits for the page thread before the files go. The removal that follows finds nothing
    // more to do, because removeRunDir empties its own state.
    if (opened_) close();
    removeRunDir();
  }

  void open() override {
    if (opened_) return;
    opened_ = true;
    pageOpen_ = false;
    prepared_ = false;
    journal().event("report.open");
  }

  void printDetail(std::string_view receiptKey) override {
    if (Journal& j = journal(); j.enabled()) {
      j.event("report.detail", {{"receipt", std::string(receiptKey)}});
    }
    if (!opened_) open();
    prepare();
    // A band nobody will draw is only placed: its page is numbered and named all the same.
    const bool drawn = drawsPages();
    if (drawn && !looks_) makeLooks();
    if (holding_) {
      if (heldCount_ == held_.size()) held_.emplace_back();
      BandDraft& band = held_[heldCount_++];
      if (drawn) captureBand(band);
      heldKeys_.emplace_back(receiptKey);
      return;
    }
    BandDraft& band = placeBand();
    if (drawn) captureBand(band);
  }

  void holdDetails() override {
    dropHeld(waiting_);
    holding_ = true;
  }

  void keepDetails() override {
    holding_ = false;
    if (waitOn_) {
      waiting_ = heldCount_;
      return;
    }
    placeHeld(heldCount_);
  }

  void dropDetails() override {
    holding_ = false;
    for (size_t i = waiting_; i < heldKeys_.size(); ++i) {
      journal().event("report.drop", {{"receipt", heldKeys_[i]}});
    }
    dropHeld(waiting_);
  }

  void waitKept(bool on) override {
    if (!on) placeWaiting();
    waitOn_ = on;
    waiting_ = 0;
  }

  void placeWaiting() override {
    if (!waitOn_ || holding_) return;
    placeHeld(waiting_);
    waiting_ = 0;
  }

  void dropWaiting() override {
    if (!waitOn_ || holding_) return;
    for (size_t i = 0; i < waiting_; ++i) {
      journal().event("report.drop", {{"receipt", heldKeys_[i]}});
    }
    dropHeld(0);
    waiting_ = 0;
  }

  void endPage() override {
    finishPage();
    settle();
    if (sinks_) keepFailure(sinks_->finish());
  }

  void close() override {
    if (!opened_) return;
    opened_ = false;
    pageOpen_ = false;
    holding_ = false;
    dropHeld();
    draft_.clear();
    settle();
    if (sinks_) sinks_->finish();
    dropSinks();
    removeRunDir();
    journal().event("report.close");
  }

  Status setImage(std::string_view control, const std::string& path) override {
    Control* c = find(control);
    if (!c || c->kind != ControlKind::Image) {
      return {kLayoutError, "El informe no tiene la imagen " + std::string(control)};
    }
    bool changed = false;
    Status s = c->image.set(path, changed);
    if (changed) looks_.reset();
    return s;
  }

  void setText(std::string_view control, std::string_view text) override {
    Control* c = find(control);
    // An unknown control is ignored. textSet is tested too, because a first call with the text the
    // control already has must still detach a field from its variable.
    if (!c || (c->textSet && c->fixed == text)) return;
    c->fixed = std::string(text);
    c->textSet = true;
    looks_.reset();
  }

  int highestControl() const override { return highest_; }
  std::string fontWarning() const override { return fontWarning_; }

  void setFont(int number, std::string_view face, int size, int color, int style) override {
    std::string problem;
    const std::string used = overrideFace(face, &problem);
    if (!problem.empty()) fontWarning_ = problem;
    // All controls with this number take the font, and an unknown number changes nothing.
    for (auto& c : controls_) {
      if (c.def->number != number) continue;
      c.font.face = used;
      c.font.size = size;
      // The low 12 bits are the weight and bit 4096 means italic: 4796 is weight 700 in italics.
      c.font.weight = style & 0x0FFF;
      c.font.italic = (style & 4096) != 0;
      // 0x00BBGGRR -> 0x00RRGGBB
      uint32_t v = static_cast<uint32_t>(color) & 0xFFFFFF;
      // The outer bytes change places and the middle one stays: 255, pure red as given, becomes
      // 0xFF0000.
      c.font.color = static_cast<int>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
      looks_.reset();
    }
  }

  void setLandscape(bool on) override { landscape_ = on; }

  void attachPageQueue(Queue<QPREVIEWEntry>* queue) override {
    queue_ = queue;
    if (opened_) prepare();
  }

  void setPageImages(PageImages kept) override { kept_ = kept; }
  void setDocumentWanted(bool wanted) override { documentWanted_ = wanted; }
  void setDocumentCopies(int copies) override { documentCopies_ = copies < 1 ? 1 : copies; }

  // The waiting images are cut out of the run's page spool into their own files.
  Status writePageImages() override {
    settle();
    if (!imageSink_) return Status::Ok();
    Status s = imageSink_->writeWaiting();
    keepFailure(s);
    return s;
  }

  Status printPages(Printer& printer) override {
    settle();
    if (sinks_) {
      if (Status s = sinks_->finish(); !s.ok()) failure_ = s;
    }
    Status error = failure_;
    if (error.ok() && pdfSink_) {
      for (const auto& path : pdfSink_->documents()) {
        Status printed = printer.print(path, "Comprobantes de Ingreso");
        if (!printed.ok() && error.ok()) error = std::move(printed);
      }
    }
    nlohmann::json file = nullptr;
    if (printer.printToFile()) file = printer.printFileName();
    journal().event("report.printPages", {{"pages", pagesDone_},
                                          {"device", printer.deviceName()},
                                          {"file", file},
                                          {"copies", printer.copies()}});
    return error;
  }

  int pagesDone() const override { return pagesDone_; }
  Status pageFailure() const override { return failure_; }

  std::string documentPath() const override {
    return pdfSink_ ? pdfSink_->currentDocument() : std::string();
  }

 private:
  struct Control {
    const ReportControl* def = nullptr;
    ControlKind kind = ControlKind::Group;
    Picture picture;
    int binding = -1;
    int flowBinding = -1;
    FontSpec font;
    std::string fixed;
    bool textSet = false;
    PictureCache image;  // an image control's picture
  };
  // With repeated names the first control in the layout is the one found.
  Control* find(std::string_view name) {
    for (auto& c : controls_) {
      if (c.def->name == name) return &c;
    }
    return nullptr;
  }

  // Whether a sink will draw the pages (the chain made with the first page is not empty).
  // Set before the first band (Report::setPageImages, setDocumentWanted, attachPageQueue).
  bool drawsPages() const {
    return observer_ || documentWanted_ || (queue_ && kept_ != PageImages::NamesOnly);
  }

  // The page threads load the fonts and measure the fixed texts of the looks now in force
  // while the run reads its first receipts; only once a report is open, and only when its
  // pages will be drawn.
  void prepare() {
    if (prepared_ || !drawsPages()) return;
    prepared_ = true;
    if (!looks_) makeLooks();
    pipeline_.prepare([this, looks = looks_] { composer_.prepare(*looks); });
  }

  // The looks of the controls as they are now, for the bands printed from here on.
  void makeLooks() {
    auto looks = std::make_shared<ControlLooks>();
    looks->version = ++looksVersion_;
    looks->controls.reserve(order_.size());
    for (size_t i : order_) {
      const Control& c = controls_[i];
      ControlLook k;
      k.def = c.def;
      k.kind = c.kind;
      k.picture = c.picture;
      k.bound = c.binding >= 0;
      k.textSet = c.textSet;
      if (c.kind == ControlKind::Text || c.kind == ControlKind::Field) {
        k.font = resolveFont(c.font, layout_.defaultFont);
      }
      k.fixed = c.fixed;
      k.image = c.image.picture();
      looks->controls.push_back(std::move(k));
    }
    // A flowing text needs both of its fields showing their variables.
    for (size_t i = 0; i < order_.size(); ++i) {
      const Control& c = controls_[order_[i]];
      if (c.flowBinding < 0 || c.textSet || c.binding < 0) continue;
      for (size_t j = 0; j < order_.size(); ++j) {
        const Control& next = controls_[order_[j]];
        if (next.def->number == c.def->flowInto && next.kind == ControlKind::Field &&
            !next.textSet && j > i) {
          looks->controls[i].flowWith = static_cast<int>(j);
        }
      }
    }
    looks_ = std::move(looks);
  }

  // The band's looks and the values its bound fields hold now.
  void captureBand(BandDraft& band) {
    band.looks = looks_;
    // Entries of fields without a binding may keep values of an earlier band; they do no harm, as
    // valueOf does not read them.
    band.values.resize(order_.size());
    band.flows.clear();
    for (size_t i = 0; i < order_.size(); ++i) {
      const Control& c = controls_[order_[i]];
      if (c.kind == ControlKind::Field && !c.textSet && c.binding >= 0) {
        band.values[i] = bindings_[static_cast<size_t>(c.binding)].get();
      }
      if (looks_->controls[i].flowWith >= 0) {
        // Sized just when a flowing text exists; its entries start empty. A variable that is not a
        // string leaves its entry so, and placeFlow then places the two fields as they are.
        band.flows.resize(order_.size());
        BoundValue flow = bindings_[static_cast<size_t>(c.flowBinding)].get();
        if (auto* text = std::get_if<std::string>(&flow)) band.flows[i] = std::move(*text);
      }
    }
  }

  // The next band's place: below the previous one, or at the top of a new page.
  BandDraft& placeBand() {
    Geometry g = pageGeometry(layout_, landscape_);
    int x = g.bodyX + layout_.bandX;
    int y;
    if (!pageOpen_) {
      startPage(g);
      y = g.bodyY + layout_.bandGap;
    } else {
      y = bandBottom_ + layout_.bandGap;
      // With a body of 10000 starting at 500, a gap of 100 and bands of 3000, the tops are 600,
      // 3700 and 6800. A fourth would end at 12900, past 10500, and opens a new page. The first
      // band of a page is not tested, so one taller than the body is still placed.
      if (y + layout_.bandHeight > g.bodyY + g.bodyHeight) {
        finishPage();
        startPage(g);
        y = g.bodyY + layout_.bandGap;
      }
    }
    // The reference points into draft_, so the band must be filled before the next placeBand,
    // which may hand the draft away.
    BandDraft& band = draft_.addBand();
    band.x = x;
    band.y = y;
    bandBottom_ = y + layout_.bandHeight;
    return band;
  }

  // Forgets the held bands from `from` on.
  void dropHeld(size_t from = 0) {
    for (size_t i = from; i < heldCount_; ++i) held_[i].looks.reset();
    heldCount_ = std::min(heldCount_, from);
    heldKeys_.resize(std::min(heldKeys_.size(), from));
  }

  // Places the first `n` held bands (every one held, outside a hold), in order.
  void placeHeld(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      BandDraft& band = placeBand();
      band.looks = std::move(held_[i].looks);
      band.values.swap(held_[i].values);
      band.flows.swap(held_[i].flows);
    }
    heldCount_ = 0;
    heldKeys_.clear();
  }

  void startPage(const Geometry& g) {
    draft_.clear();
    pageOpen_ = true;
    draft_.width = g.paperWidth;
    draft_.height = g.paperHeight;
  }

  bool ensureRunDir() {
    if (!runDir_.empty()) return true;
    if (runDirFailed_) return false;
    std::error_code ec;
    std::string base =
        workDir_.empty() ? std::filesystem::temp_directory_path(ec).string() : workDir_;
    std::filesystem::create_directories(base, ec);
    std::string tmpl = base + "/p-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      runDirFailed_ = true;
      failure_ = {kFileError, "No se pudo crear la carpeta de las páginas en " + base};
      return false;
    }
    runDir_ = tmpl;
    return true;
  }

  std::string pageImagePath(int page) const {
    char name[32];
    // At least five digits: page 12 gives 00012.wmf.
    std::snprintf(name, sizeof name, "/%05d.wmf", page);
    return runDir_ + name;
  }

  // The sinks the run's pages go through: the page images as the destination keeps them (a
  // file each, the page spool, or none), the run's PDF when it is wanted, the observer.
  void makeSinks() {
    std::unique_ptr<PageSink> head;
    auto add = [&head](std::unique_ptr<PageSink> sink) {
      if (head) {
        head->chain(std::move(sink));
      } else {
        head = std::move(sink);
      }
    };
    if (ensureRunDir()) {
      if (queue_ && kept_ != PageImages::NamesOnly) {
        auto name = [this](int page) { return pageImagePath(page); };
        std::unique_ptr<PageImageSink> images;
        if (kept_ == PageImages::Files) {
          images = std::make_unique<WmfFileSink>(name, files_);
        } else {
          images = std::make_unique<WmfSpoolSink>(name, files_, runDir_ + "/pages.wmfs");
        }
        imageSink_ = images.get();
        add(std::move(images));
      }
      if (documentWanted_) {
        auto pdf = std::make_unique<PdfSink>(runDir_, files_, documentCopies_);
        pdfSink_ = pdf.get();
        add(std::move(pdf));
      }
    }
    if (observer_) add(std::make_unique<ObserverSink>(observer_));
    sinks_ = std::move(head);
    sinksMade_ = true;
  }

  void dropSinks() {
    imageSink_ = nullptr;
    pdfSink_ = nullptr;
    sinks_.reset();
    sinksMade_ = false;
  }

  void removeRunDir() {
    dropSinks();
    if (runDir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(runDir_, ec);
    runDir_.clear();
  }

  void keepFailure(const Status& s) {
    if (!s.ok() && failure_.ok()) failure_ = s;
  }

  // The finished page goes to the page thread, which hands it to the sinks; the engine goes
  // on with a recycled page.
  void finishPage() {
    if (!pageOpen_) return;
    pageOpen_ = false;
    if (draft_.bandCount == 0) return;
    draft_.number = ++pagesDone_;
    if (!sinksMade_) makeSinks();
    // A page whose image nobody opens is still named in the queue, as every page is.
    std::string named;
    if (queue_ && !imageSink_ && !runDir_.empty()) named = pageImagePath(pagesDone_);
    if (!sinks_) {  // nothing draws the page: it is not composed either
      draft_.clear();
      absorb({PagePipeline::Result{pagesDone_, named, {}}});
      return;
    }
    pipeline_.submit(std::move(draft_), [this, named](const Page& p) {
      PagePipeline::Result r;
      r.page = p.number;
      r.status = sinks_->page(p);
      r.file = imageSink_ ? imageSink_->lastImage() : named;
      return r;
    });
    draft_ = pipeline_.recycle();
    draft_.clear();
    absorb(pipeline_.collect());
  }

  // Pages the page thread has finished: their images join the queue in page order.
  void absorb(std::vector<PagePipeline::Result> done) {
    Journal& j = journal();
    for (auto& r : done) {
      if (!r.file.empty() && queue_) {
        QPREVIEWEntry entry;
        entry.FILENAME = r.file;
        queue_->append(entry);
      }
      keepFailure(r.status);
      // Without a journal nothing is built for it.
      if (j.enabled()) {
        nlohmann::json file = nullptr;
        if (!r.file.empty()) file = r.file;
        j.event("report.page", {{"page", r.page}, {"file", file}});
      }
    }
  }

  // Waits for the page thread: every finished page is then in its files and in the queue.
  void settle() {
    // The order matters: collecting before the drain could miss pages still in work.
    pipeline_.drain();
    absorb(pipeline_.collect());
  }

  const ReportLayout& layout_;
  std::vector<Binding> bindings_;
  std::string workDir_;
  PageObserver observer_;
  std::vector<Control> controls_;
  std::vector<size_t> order_;
  int highest_ = 0;
  bool landscape_ = false;
  bool opened_ = false;
  bool prepared_ = false;
  bool pageOpen_ = false;
  int bandBottom_ = 0;
  int pagesDone_ = 0;
  std::shared_ptr<const ControlLooks> looks_;  // null: to be made again before the next band
  uint64_t looksVersion_ = 0;
  PageDraft draft_;
  // Bands printed while holding, not yet placed (the first heldCount_; the rest keep their
  // buffers), with their receipts' keys.
  bool holding_ = false;
  // Waiting (waitKept): on, and how many of the held bands are kept, waiting to be placed.
  bool waitOn_ = false;
  size_t waiting_ = 0;
  std::vector<BandDraft> held_;
  size_t heldCount_ = 0;
  std::vector<std::string> heldKeys_;
  Queue<QPREVIEWEntry>* queue_ = nullptr;
  PageImages kept_ = PageImages::Files;
  bool documentWanted_ = true;
  Files& files_;
  std::string runDir_;
  bool runDirFailed_ = false;
  Status failure_;
  std::string fontWarning_;
  // Made with the first finished page; used by the page thread until settle().
  std::unique_ptr<PageSink> sinks_;
  PageImageSink* imageSink_ = nullptr;
  PdfSink* pdfSink_ = nullptr;
  int documentCopies_ = 1;
  bool sinksMade_ = false;
  // Last, so they stop (finishing the pages they hold) before what their works use goes.
  BandComposer composer_;
  PagePipeline pipeline_;
};

class EngineFactory : public ReportFactory {
 public:
  EngineFactory(PageObserver observer, Files& files)
      : observer_(std::move(observer)), files_(files) {
    initFonts();
  }
  std::unique_ptr<Report> create(const ReportLayout& layout, std::vector<Binding> bindings,
                                 const std::string& workDir) override {
    return std::make_unique<EngineReport>(layout, std::move(bindings), workDir, observer_, files_);
  }

 private:
  PageObserver observer_;
  Files& files_;
};

}  // namespace

std::unique_ptr<ReportFactory> makeReportFactory(Files& files) {
  return makeReportFactory(nullptr, files);
}

std::unique_ptr<ReportFactory> makeReportFactory(PageObserver observer, Files& files) {
  return std::make_unique<EngineFactory>(std::move(observer), files);
}

}  // namespace ech31
