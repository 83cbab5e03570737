#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "data/picture.h"
#include "platform/fonts/font_config.h"
#include "platform/fonts/font_metrics.h"
#include "platform/journal/journal.h"
#include "platform/render/image_decoder.h"
#include "platform/render/pdf_document.h"
#include "platform/render/wmf_writer.h"
#include "platform/report/page_pipeline.h"
#include "platform/report/report.h"
#include "platform/report/report_geometry.h"
#include "platform/textfile/file_error.h"

namespace ech31 {
namespace {

constexpr int kLineThickness = 7;  // thin: half a point

// Valid UTF-8 with control characters as blanks; an invalid byte becomes '?'.
void sanitize(std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) s[i] = ' ';
      ++i;
      continue;
    }
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    }
    if (ok && len == 3) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && len == 4) {
      auto c1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (!ok) {
      s[i] = '?';
      ++i;
    } else {
      i += len;
    }
  }
}

bool plainAscii(const std::string& s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

class EngineReport : public Report {
 public:
  EngineReport(const ReportLayout& layout, std::vector<Binding> bindings, std::string workDir,
               PageObserver observer)
      : layout_(layout),
        bindings_(std::move(bindings)),
        workDir_(std::move(workDir)),
        observer_(std::move(observer)) {
    landscape_ = layout_.landscape;
    std::unordered_map<std::string_view, int> byVariable;
    for (size_t i = 0; i < bindings_.size(); ++i) {
      byVariable.emplace(bindings_[i].variable, static_cast<int>(i));
    }
    controls_.reserve(layout_.controls.size());
    for (const auto& c : layout_.controls) {
      Control k;
      k.def = &c;
      if (c.kind == "text") k.kind = Kind::Text;
      if (c.kind == "field") k.kind = Kind::Field;
      if (c.kind == "line") k.kind = Kind::Line;
      if (c.kind == "image") k.kind = Kind::Image;
      k.picture = parsePicture(c.picture);
      k.fixed = c.text;
      k.font = c.font;
      if (k.kind == Kind::Field) {
        auto it = byVariable.find(c.variable);
        if (it != byVariable.end()) k.binding = it->second;
      }
      resolve(k);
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
    journal().event("report.open");
  }

  void printDetail(std::string_view receiptKey) override {
    journal().event("report.detail", {{"receipt", std::string(receiptKey)}});
    if (!opened_) open();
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
    for (size_t i : order_) place(controls_[i], x, y);
    bandBottom_ = y + layout_.bandHeight;
  }

  void endPage() override {
    finishPage();
    settle();
    if (pdf_) {
      if (std::string e = pdf_->finish(); !e.empty() && failure_.empty()) failure_ = e;
    }
  }

  void close() override {
    if (!opened_) return;
    opened_ = false;
    pageOpen_ = false;
    resetPage();
    settle();
    if (pdf_) pdf_->finish();
    pdf_.reset();
    documents_.clear();
    removeRunDir();
    journal().event("report.close");
  }

  std::string setImage(std::string_view control, const std::string& path) override {
    Control* c = find(control);
    if (!c || c->kind != Kind::Image) {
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
    c->imagePath = known ? path : std::string();
    c->imageSize = known ? size : 0;
    c->imageStamp = stamp;
    return {};
  }

  void setText(std::string_view control, std::string_view text) override {
    if (Control* c = find(control)) {
      c->fixed = std::string(text);
      c->textSet = true;
    }
  }

  int highestControl() const override { return highest_; }

  void setFont(int number, std::string_view face, int size, int color, int style) override {
    for (auto& c : controls_) {
      if (c.def->number != number) continue;
      c.font.face = std::string(face);
      c.font.size = size;
      c.font.weight = style & 0x0FFF;
      c.font.italic = (style & 4096) != 0;
      // 0x00BBGGRR -> 0x00RRGGBB
      uint32_t v = static_cast<uint32_t>(color) & 0xFFFFFF;
      c.font.color = static_cast<int>(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
      resolve(c);
    }
  }

  void setLandscape(bool on) override { landscape_ = on; }

  void attachPageQueue(Queue<QPREVIEWEntry>* queue) override { queue_ = queue; }

  std::string printPages(Printer& printer) override {
    settle();
    if (pdf_) {
      if (std::string e = pdf_->finish(); !e.empty()) failure_ = e;
    }
    std::string error;
    if (!failure_.empty()) {
      error = failure_;
    } else {
      for (const auto& path : documentPaths()) {
        std::string e = printer.print(path, "Comprobantes de Ingreso");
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
  enum class Kind { Group, Band, Text, Field, Line, Image };
  struct Control {
    const ReportControl* def = nullptr;
    Kind kind = Kind::Group;
    Picture picture;
    int binding = -1;
    FontSpec font;
    int fontId = -1;
    ResolvedFont resolved;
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

  void resolve(Control& c) {
    if (c.kind != Kind::Text && c.kind != Kind::Field) return;
    c.fontId = metrics_.fontId(resolveFont(c.font, layout_.defaultFont));
    c.resolved = metrics_.font(c.fontId);
  }

  Control* find(std::string_view name) {
    for (auto& c : controls_) {
      if (c.def->name == name) return &c;
    }
    return nullptr;
  }

  // The text a text or field control shows now, formatted by its picture.
  void valueOf(const Control& c, std::string& out) {
    if (c.kind == Kind::Text || c.textSet) {
      out = c.fixed;
    } else if (c.binding < 0) {
      out.clear();
      return;
    } else {
      BoundValue v = bindings_[static_cast<size_t>(c.binding)].get();
      if (auto* s = std::get_if<std::string>(&v)) {
        out = c.picture.kind == Picture::Kind::Invalid ? *s : formatText(c.picture, *s);
      } else if (auto* d = std::get_if<double>(&v)) {
        out = formatNumber(c.picture, *d);
      } else {
        out = formatDate(c.picture, std::get<DateValue>(v).day);
      }
    }
    if (!plainAscii(out)) sanitize(out);
    size_t end = out.find_last_not_of(' ');
    if (end == std::string::npos) {
      out.clear();
      return;
    }
    out.resize(end + 1);
    if (c.picture.kind == Picture::Kind::Number || c.picture.kind == Picture::Kind::Date) {
      out.erase(0, out.find_first_not_of(' '));
    }
  }

  // Width the control's content asks for: a field its whole picture, a text itself.
  int naturalWidth(const Control& c, const ShapedText& shaped) {
    const FontInfo& fi = metrics_.info(c.fontId);
    int chars = 0;
    if (c.kind == Kind::Field && !c.textSet) {
      switch (c.picture.kind) {
        case Picture::Kind::Text:
        case Picture::Kind::Number:
          chars = c.picture.width;
          break;
        case Picture::Kind::Date:
          chars = 10;
          break;
        case Picture::Kind::Invalid:
          break;
      }
    }
    int content = chars * fi.charWidth;
    if (fi.pitch > 0) content = static_cast<int>(std::ceil(chars * fi.pitch));
    // Never narrower than what it shows now: a natural box does not cut its own content.
    return std::max(content, shaped.width) + c.def->offset;
  }

  void place(Control& c, int bx, int by) {
    const ReportControl& d = *c.def;
    switch (c.kind) {
      case Kind::Group:
      case Kind::Band:
        return;
      case Kind::Line: {
        int w = std::max(d.width, 0);
        page_.lines.push_back({bx + d.x, by + d.y, bx + d.x + w, by + d.y + std::max(d.height, 0),
                               kLineThickness, 0});
        page_.order.emplace_back(1, static_cast<uint32_t>(page_.lines.size() - 1));
        hasContent_ = true;
        return;
      }
      case Kind::Image: {
        if (!c.image) return;
        page_.images.push_back(
            {c.image, {bx + d.x, by + d.y, std::max(d.width, 0), std::max(d.height, 0)}});
        page_.order.emplace_back(2, static_cast<uint32_t>(page_.images.size() - 1));
        hasContent_ = true;
        return;
      }
      case Kind::Text:
      case Kind::Field:
        break;
    }
    valueOf(c, scratch_);
    if (scratch_.empty()) return;
    const FontInfo& fi = metrics_.info(c.fontId);
    const ShapedText& shaped = metrics_.shape(c.fontId, scratch_);
    int natural = naturalWidth(c, shaped);
    Box box{bx + d.x, by + d.y, d.width >= 0 ? d.width : natural,
            d.height >= 0 ? d.height : fi.lineHeight};
    size_t n = shaped.advances.size();
    size_t from = 0, to = n;
    int width = shaped.width;
    int anchor = 0;
    TextAlign align = TextAlign::Left;
    int right = box.x + box.width;
    if (d.justify == Justify::Right) {
      align = TextAlign::Right;
      anchor = right - d.offset;
      while (from < to && anchor - width < box.x) width -= shaped.advances[from++];
    } else {
      int start = box.x + d.offset;
      while (to > from && start + width > right) width -= shaped.advances[--to];
      if (d.justify == Justify::Center) {
        align = TextAlign::Center;
        anchor = box.x + box.width / 2;
        if (anchor - width / 2 < box.x) anchor = box.x + width / 2;
      } else {
        anchor = start;
      }
    }
    if (from >= to) return;
    if (anchor > right || anchor < box.x) return;

    if (textCount_ == page_.texts.size()) page_.texts.emplace_back();
    TextRun& run = page_.texts[textCount_++];
    run.text.assign(scratch_, shaped.charOffsets[from],
                    shaped.charOffsets[to] - shaped.charOffsets[from]);
    run.font = c.resolved;
    run.x = anchor;
    run.baseline = box.y + fi.ascent;
    run.align = align;
    run.clip = box;
    run.clip.height = std::max(box.height, fi.lineHeight);
    run.advances.assign(shaped.advances.begin() + static_cast<std::ptrdiff_t>(from),
                        shaped.advances.begin() + static_cast<std::ptrdiff_t>(to));
    metrics_.runGlyphs(shaped, from, to, run.glyphs);
    run.width = width;
    page_.order.emplace_back(0, static_cast<uint32_t>(textCount_ - 1));
    hasContent_ = true;
  }

  void startPage(const Geometry& g) {
    resetPage();
    pageOpen_ = true;
    page_.width = g.paperWidth;
    page_.height = g.paperHeight;
  }

  void resetPage() {
    textCount_ = 0;
    page_.lines.clear();
    page_.images.clear();
    page_.order.clear();
    hasContent_ = false;
  }

  bool ensureRunDir() {
    if (!runDir_.empty()) return true;
    if (runDirFailed_) return false;
    std::error_code ec;
    std::string base =
        workDir_.empty() ? std::filesystem::temp_directory_path(ec).string() : workDir_;
    std::filesystem::create_directories(base, ec);
    std::string tmpl = base + "/ech31-pages-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      runDirFailed_ = true;
      failure_ = "No se pudo crear la carpeta de las páginas en " + base;
      return false;
    }
    runDir_ = tmpl;
    return true;
  }

  void removeRunDir() {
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
    if (!hasContent_) return;
    page_.texts.resize(textCount_);
    page_.number = ++pagesDone_;
    if (!ensureRunDir()) {
      journal().event("report.page", {{"page", pagesDone_}, {"file", nullptr}});
      if (observer_) observer_(page_);
      resetPage();
      return;
    }
    std::string wmfPath;
    if (queue_) {
      char name[32];
      std::snprintf(name, sizeof name, "/page-%05d.wmf", pagesDone_);
      wmfPath = runDir_ + name;
    }
    if (!pdf_ || pdf_->finished()) {
      std::string path = runDir_ + "/vouchers-" + std::to_string(documents_.size() + 1) + ".pdf";
      pdf_ = std::make_unique<PdfDocument>(path);
      documents_.push_back({path, 0});
    }
    documents_.back().pages++;
    PdfDocument* pdf = pdf_.get();
    const PageObserver* observer = &observer_;
    pipeline_.submit(std::move(page_), [wmfPath, pdf, observer](const Page& p) {
      PagePipeline::Result r;
      r.page = p.number;
      if (!wmfPath.empty()) {
        r.error = writeScratchFile(wmfPath, wmfBytes(p));
        if (r.error.empty()) r.file = wmfPath;
      }
      if (std::string e = pdf->addPage(p); !e.empty() && r.error.empty()) r.error = e;
      if (*observer) (*observer)(p);
      return r;
    });
    page_ = pipeline_.recycle();
    resetPage();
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
  FontMetrics metrics_;
  std::vector<Control> controls_;
  std::vector<size_t> order_;
  int highest_ = 0;
  bool landscape_ = false;
  bool opened_ = false;
  bool pageOpen_ = false;
  bool hasContent_ = false;
  int bandBottom_ = 0;
  int pagesDone_ = 0;
  size_t textCount_ = 0;
  Page page_;
  std::string scratch_;
  Queue<QPREVIEWEntry>* queue_ = nullptr;
  std::string runDir_;
  bool runDirFailed_ = false;
  std::string failure_;
  std::unique_ptr<PdfDocument> pdf_;
  std::vector<Document> documents_;
  // Last, so it stops (finishing the pages it holds) before what its works use goes.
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
