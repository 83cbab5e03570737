#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <unordered_map>

#include "data/picture.h"
#include "platform/files/posix_writes.h"
#include "platform/fonts/font_config.h"
#include "platform/fonts/font_metrics.h"
#include "platform/journal/journal.h"
#include "platform/render/image_decoder.h"
#include "platform/render/pdf_document.h"
#include "platform/render/wmf_writer.h"
#include "platform/report/band_composer.h"
#include "platform/report/page_pipeline.h"
#include "platform/report/report.h"
#include "platform/report/report_geometry.h"

namespace ech31 {
namespace {

class EngineReport : public Report {
 public:
  EngineReport(const ReportLayout& layout, std::vector<Binding> bindings, std::string workDir,
               PageObserver observer)
      : layout_(layout),
        bindings_(std::move(bindings)),
        workDir_(std::move(workDir)),
        observer_(std::move(observer)),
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
    if (opened_) close();
    removeRunDir();
  }

  void open() override {
    if (opened_) return;
    opened_ = true;
    pageOpen_ = false;
    if (!looks_) makeLooks();
    pipeline_.prepare([this, looks = looks_] { composer_.prepare(*looks); });
    journal().event("report.open");
  }

  void printDetail(std::string_view receiptKey) override {
    journal().event("report.detail", {{"receipt", std::string(receiptKey)}});
    if (!opened_) open();
    if (!looks_) makeLooks();
    if (holding_) {
      if (heldCount_ == held_.size()) held_.emplace_back();
      captureBand(held_[heldCount_++]);
      heldKeys_.emplace_back(receiptKey);
      return;
    }
    BandDraft& band = placeBand();
    captureBand(band);
  }

  void holdDetails() override {
    dropHeld();
    holding_ = true;
  }

  void keepDetails() override {
    holding_ = false;
    for (size_t i = 0; i < heldCount_; ++i) {
      BandDraft& band = placeBand();
      band.looks = std::move(held_[i].looks);
      band.values.swap(held_[i].values);
      band.flows.swap(held_[i].flows);
    }
    heldCount_ = 0;
    heldKeys_.clear();
  }

  void dropDetails() override {
    holding_ = false;
    for (const std::string& key : heldKeys_) journal().event("report.drop", {{"receipt", key}});
    dropHeld();
  }

  void endPage() override {
    finishPage();
    settle();
    if (pdf_) {
      if (std::string e = pdf_->finish().message; !e.empty() && failure_.empty()) failure_ = e;
    }
  }

  void close() override {
    if (!opened_) return;
    opened_ = false;
    pageOpen_ = false;
    holding_ = false;
    dropHeld();
    draft_.clear();
    settle();
    if (pdf_) pdf_->finish();
    pdf_.reset();
    documents_.clear();
    removeRunDir();
    journal().event("report.close");
  }

  std::string setImage(std::string_view control, const std::string& path) override {
    Control* c = find(control);
    if (!c || c->kind != ControlKind::Image) {
      return "El informe no tiene la imagen " + std::string(control);
    }
    // The same unchanged file is decoded once: the logo is set again for every receipt.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const auto stamp =
        ec ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(path, ec);
    const bool known = !ec;
    if (known && c->image && c->imagePath == path && c->imageSize == size &&
        c->imageStamp == stamp) {
      return {};
    }
    // A file that could not be read is not read again while it stays the same.
    if (known && !c->imageProblem.empty() && c->problemPath == path && c->problemSize == size &&
        c->problemStamp == stamp) {
      return c->imageProblem;
    }
    std::string error;
    auto image = decodeImageFile(path, error);
    if (!image) {
      std::string problem = error.empty() ? "No se pudo leer la imagen " + path : error;
      c->imageProblem = known ? problem : std::string();
      c->problemPath = path;
      c->problemSize = known ? size : 0;
      c->problemStamp = stamp;
      return problem;
    }
    c->imageProblem.clear();
    c->image = std::move(image);
    looks_.reset();
    c->imagePath = known ? path : std::string();
    c->imageSize = known ? size : 0;
    c->imageStamp = stamp;
    return {};
  }

  void setText(std::string_view control, std::string_view text) override {
    Control* c = find(control);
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
    for (auto& c : controls_) {
      if (c.def->number != number) continue;
      c.font.face = used;
      c.font.size = size;
      c.font.weight = style & 0x0FFF;
      c.font.italic = (style & 4096) != 0;
      // 0x00BBGGRR -> 0x00RRGGBB
      uint32_t v = static_cast<uint32_t>(color) & 0xFFFFFF;
      c.font.color = static_cast<int>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
      looks_.reset();
    }
  }

  void setLandscape(bool on) override { landscape_ = on; }

  void attachPageQueue(Queue<QPREVIEWEntry>* queue) override { queue_ = queue; }

  void setPageImagesOnDemand(bool on) override { onDemand_ = on; }

  // The waiting images are cut out of the run's image file into their own files.
  std::string writePageImages() override {
    settle();
    std::string error = spool_.error.empty() ? spool_.broken : spool_.error;
    std::string bytes;
    uint64_t at = spool_.start;
    for (int i = 0; i < spool_.count && at < spool_.end; ++i) {
      const int page = spool_.firstPage + i;
      uint8_t head[4];
      bool read = ::pread(spool_.fd, head, sizeof head, static_cast<off_t>(at)) == sizeof head;
      if (read) {
        const uint32_t size = uint32_t{head[0]} | uint32_t{head[1]} << 8 | uint32_t{head[2]} << 16 |
                              uint32_t{head[3]} << 24;
        bytes.resize(size);
        read = ::pread(spool_.fd, bytes.data(), size, static_cast<off_t>(at + 4)) ==
               static_cast<ssize_t>(size);
        at += 4 + uint64_t{size};
      }
      if (!read) {
        if (error.empty()) {
          error = "No se pudo leer la imagen de la página " + std::to_string(page) + " en " +
                  spool_.path;
        }
        break;
      }
      if (std::string e = writeScratchFile(pageImagePath(page), bytes); !e.empty() && error.empty())
        error = e;
    }
    spool_.start = at;
    spool_.firstPage = 0;
    spool_.count = 0;
    if (!error.empty() && failure_.empty()) failure_ = error;
    return error;
  }

  std::string printPages(Printer& printer) override {
    settle();
    if (pdf_) {
      if (std::string e = pdf_->finish().message; !e.empty()) failure_ = e;
    }
    std::string error;
    if (!failure_.empty()) {
      error = failure_;
    } else {
      for (const auto& path : documentPaths()) {
        std::string e = printer.print(path, "Comprobantes de Ingreso").message;
        if (!e.empty() && error.empty()) error = e;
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
  std::string pageFailure() const override { return failure_; }

  std::string documentPath() const override { return pdf_ ? pdf_->path() : std::string(); }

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
    std::shared_ptr<const Image> image;
    std::string imagePath;  // the file `image` came from, with its size and time then
    uintmax_t imageSize = 0;
    std::filesystem::file_time_type imageStamp{};
    std::string imageProblem;  // why the file below could not be read, with its size and time
    std::string problemPath;
    uintmax_t problemSize = 0;
    std::filesystem::file_time_type problemStamp{};
  };
  struct Document {
    std::string path;
    int pages = 0;
  };
  // Page images on demand, one after the other in one file of the run, each after its size
  // (4 bytes, least significant first). The writing thread adds them; the run's thread
  // counts them and, after settle(), cuts them out (writePageImages). Nothing is kept per
  // page in memory.
  struct Spool {
    // Made and read by the run's thread.
    std::string path;
    int fd = -1;
    std::string error;   // the file could not be made
    int firstPage = 0;   // the page of the first image that waits
    int count = 0;       // images that wait
    uint64_t start = 0;  // where the first of them starts
    // The writing thread's.
    uint64_t end = 0;    // the end of what was written
    std::string broken;  // a write failed: nothing more is added

    std::string add(const std::string& bytes) {
      if (fd < 0) return error.empty() ? "No hay archivo para las imágenes de página" : error;
      if (!broken.empty()) return broken;
      const auto size = static_cast<uint32_t>(bytes.size());
      std::string record(4, '\0');
      for (int k = 0; k < 4; ++k) record[k] = static_cast<char>((size >> (8 * k)) & 0xFF);
      record += bytes;
      const int err = writeAll(fd, record);
      if (err != 0) {
        broken =
            "No se pudo escribir la imagen de una página en " + path + ": " + fileErrorText(err);
        return broken;
      }
      end += record.size();
      return {};
    }
  };

  Control* find(std::string_view name) {
    for (auto& c : controls_) {
      if (c.def->name == name) return &c;
    }
    return nullptr;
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
      k.image = c.image;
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
    band.values.resize(order_.size());
    band.flows.clear();
    for (size_t i = 0; i < order_.size(); ++i) {
      const Control& c = controls_[order_[i]];
      if (c.kind == ControlKind::Field && !c.textSet && c.binding >= 0) {
        band.values[i] = bindings_[static_cast<size_t>(c.binding)].get();
      }
      if (looks_->controls[i].flowWith >= 0) {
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
      if (y + layout_.bandHeight > g.bodyY + g.bodyHeight) {
        finishPage();
        startPage(g);
        y = g.bodyY + layout_.bandGap;
      }
    }
    BandDraft& band = draft_.addBand();
    band.x = x;
    band.y = y;
    bandBottom_ = y + layout_.bandHeight;
    return band;
  }

  void dropHeld() {
    for (size_t i = 0; i < heldCount_; ++i) held_[i].looks.reset();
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
      failure_ = "No se pudo crear la carpeta de las páginas en " + base;
      return false;
    }
    runDir_ = tmpl;
    return true;
  }

  std::string pageImagePath(int page) const {
    char name[32];
    std::snprintf(name, sizeof name, "/%05d.wmf", page);
    return runDir_ + name;
  }

  void openSpool() {
    spool_.path = runDir_ + "/pages.wmfs";
    spool_.fd =
        ::open(spool_.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (spool_.fd < 0) {
      spool_.error = "No se pudo crear el archivo de las imágenes de página " + spool_.path + ": " +
                     fileErrorText(errno);
    }
  }

  void removeRunDir() {
    if (spool_.fd >= 0) ::close(spool_.fd);
    spool_ = Spool{};
    if (runDir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(runDir_, ec);
    runDir_.clear();
  }

  std::vector<std::string> documentPaths() const {
    std::vector<std::string> out;
    for (const auto& d : documents_) out.push_back(d.path);
    return out;
  }

  // The finished page goes to the page thread, which writes its page image (when a queue
  // is attached) and adds it to the run's PDF; the engine goes on with a recycled page.
  void finishPage() {
    if (!pageOpen_) return;
    pageOpen_ = false;
    if (draft_.bandCount == 0) return;
    draft_.number = ++pagesDone_;
    std::string wmfPath;
    PdfDocument* pdf = nullptr;
    Spool* spool = nullptr;
    if (ensureRunDir()) {
      if (queue_) wmfPath = pageImagePath(pagesDone_);
      if (queue_ && onDemand_) {
        if (spool_.fd < 0 && spool_.error.empty()) openSpool();
        spool = &spool_;
        if (spool_.count++ == 0) spool_.firstPage = pagesDone_;
      }
      if (!pdf_ || pdf_->finished()) {
        std::string path = runDir_ + "/vouchers-" + std::to_string(documents_.size() + 1) + ".pdf";
        pdf_ = std::make_unique<PdfDocument>(path);
        documents_.push_back({path, 0});
      }
      documents_.back().pages++;
      pdf = pdf_.get();
    }
    const PageObserver* observer = &observer_;
    pipeline_.submit(std::move(draft_), [wmfPath, pdf, observer, spool](const Page& p) {
      PagePipeline::Result r;
      r.page = p.number;
      if (spool) {
        r.error = spool->add(wmfBytes(p));
        if (r.error.empty()) r.file = wmfPath;
      } else if (!wmfPath.empty()) {
        r.error = writeScratchFile(wmfPath, wmfBytes(p));
        if (r.error.empty()) r.file = wmfPath;
      }
      if (pdf) {
        if (std::string e = pdf->addPage(p).message; !e.empty() && r.error.empty()) r.error = e;
      }
      if (*observer) (*observer)(p);
      return r;
    });
    draft_ = pipeline_.recycle();
    draft_.clear();
    absorb(pipeline_.collect());
  }

  // Pages the page thread has finished: their images join the queue in page order.
  void absorb(std::vector<PagePipeline::Result> done) {
    for (auto& r : done) {
      nlohmann::json file = nullptr;
      if (!r.file.empty()) {
        file = r.file;
        if (queue_) {
          QPREVIEWEntry entry;
          entry.FILENAME = r.file;
          queue_->append(entry);
        }
      }
      if (!r.error.empty() && failure_.empty()) failure_ = r.error;
      journal().event("report.page", {{"page", r.page}, {"file", file}});
    }
  }

  // Waits for the page thread: every finished page is then in its files and in the queue.
  void settle() {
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
  bool pageOpen_ = false;
  int bandBottom_ = 0;
  int pagesDone_ = 0;
  std::shared_ptr<const ControlLooks> looks_;  // null: to be made again before the next band
  uint64_t looksVersion_ = 0;
  PageDraft draft_;
  // Bands printed while holding, not yet placed (the first heldCount_; the rest keep their
  // buffers), with their receipts' keys.
  bool holding_ = false;
  std::vector<BandDraft> held_;
  size_t heldCount_ = 0;
  std::vector<std::string> heldKeys_;
  Queue<QPREVIEWEntry>* queue_ = nullptr;
  bool onDemand_ = false;
  Spool spool_;
  std::string runDir_;
  bool runDirFailed_ = false;
  std::string failure_;
  std::string fontWarning_;
  std::unique_ptr<PdfDocument> pdf_;
  std::vector<Document> documents_;
  // Last, so they stop (finishing the pages they hold) before what their works use goes.
  BandComposer composer_;
  PagePipeline pipeline_;
};

class EngineFactory : public ReportFactory {
 public:
  explicit EngineFactory(PageObserver observer) : observer_(std::move(observer)) { initFonts(); }
  std::unique_ptr<Report> create(const ReportLayout& layout, std::vector<Binding> bindings,
                                 const std::string& workDir) override {
    return std::make_unique<EngineReport>(layout, std::move(bindings), workDir, observer_);
  }

 private:
  PageObserver observer_;
};

}  // namespace

std::unique_ptr<ReportFactory> makeReportFactory() {
  return makeReportFactory(nullptr);
}

std::unique_ptr<ReportFactory> makeReportFactory(PageObserver observer) {
  return std::make_unique<EngineFactory>(std::move(observer));
}

}  // namespace ech31
