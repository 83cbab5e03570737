#include "platform/render/pdf_document.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "platform/files/file_messages.h"
#include "platform/render/pdf_fonts.h"
#include "platform/render/pdf_images.h"
#include "platform/render/pdf_writer.h"

namespace ech31 {
namespace {

// Content streams are compressed at zlib's level 1: the file takes 2.9 KB a page instead of 8.6 KB
// stored (a PDF of 10,000 vouchers: 14.7 MB against 42.8 MB), at about 45 us a page on the
// page thread that writes the files, which has time to spare while the run posts the next
// receipts: a whole run to a PDF file took the same time either way (10,000 receipts, 4 runs
// each, 4.6-5.2 s). Stored streams were faster when the pages were written on the run's own
// thread.
constexpr int kContentLevel = 1;
// Fonts and pictures are written once per file: zlib's default level. Level 9 took 15 ms more
// for the demo logo (480 x 240) to save 1.3 KB, while the first pages waited for it.
constexpr int kOnceLevel = 6;

using pdf::putFixed;
using pdf::putInt;
using pdf::putPoints;

void putBox(std::string& out, int x, int y, int w, int h) {
  putInt(out, x);
  out += ' ';
  putInt(out, y);
  out += ' ';
  putInt(out, w);
  out += ' ';
  putInt(out, h);
}

void putColor(std::string& out, uint32_t rgb, const char* op) {
  for (int shift : {16, 8, 0}) {
    putFixed(out, std::lround(((rgb >> shift) & 0xFF) * 1000 / 255.0), 3);
    out += ' ';
  }
  out += op;
  out += '\n';
}

// Content streams draw in thousandths of an inch, the page's own unit (one cm at the start
// of each page): boxes and lines are whole numbers, glyph places tenths of them.
//
// How far a glyph may land from the engine's place before TJ moves it: a hundredth of a
// point, in tenths of a thousandth of an inch.
constexpr double kSlack = 100.0 / 72.0;

// A glyph index as the two bytes of a literal string (Identity-H).
void putGlyph(std::string& out, uint32_t glyph) {
  for (uint32_t b : {(glyph >> 8) & 0xFFu, glyph & 0xFFu}) {
    const char c = static_cast<char>(b);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

// Tenths of a thousandth of an inch.
int64_t tenths(double thousandthsOfInch) {
  return std::llround(thousandthsOfInch * 10.0);
}

}  // namespace

struct PdfDocument::Impl {
  std::string path;
  pdf::PdfFile file;
  pdf::PdfFonts fonts;
  pdf::PdfImages images;
  std::unique_ptr<pdf::Deflater> fast;  // for the content streams, when they are compressed
  std::unique_ptr<pdf::Deflater> strong;
  int catalog = 0, pageTree = 0, info = 0, resources = 0;
  std::vector<int> pageObjects;
  std::string content, packed;
  std::string failure;  // the first failure: every later call answers it

  // Graphics state outside the q/Q of clipped texts and pictures.
  int64_t stroke = 0, lineWidth = -1;

  pdf::Deflater& once() {
    if (!strong) strong = std::make_unique<pdf::Deflater>(kOnceLevel);
    return *strong;
  }

  Files* files = nullptr;
  int failureErr = 0;  // the errno value behind `failure` when a write failed

  std::string writeError(int err) {
    failureErr = err;
    return "No se pudo escribir el documento PDF " + path + ": " + fileErrorText(err);
  }

  std::string open() {
    if (const Status s = file.open(path, *files); !s.ok()) {
      const int err = errnoOf(s) ? errnoOf(s) : EIO;
      failureErr = err;
      return "No se pudo crear el documento PDF " + path + ": " + fileErrorText(err);
    }
    catalog = file.reserve();
    pageTree = file.reserve();
    info = file.reserve();
    resources = file.reserve();
    return {};
  }

  // Text state, as the content stream has it at the point being written.
  struct TextState {
    int face = -2;        // /F of that face in force (-2: none)
    double size = -1;     // its size
    int64_t spacing = 0;  // Tc, ten-thousandths of a thousandth of an inch
    int64_t fill = 0;     // fill colour (texts)
  };
  TextState ts;
  bool inText = false;  // between BT and ET
  int64_t lineX = 0,
          lineY = 0;  // start of the text line (Td moves from it), thousandths of a point

  void beginText() {
    if (inText) return;
    content += "BT\n";
    inText = true;
    lineX = lineY = 0;
  }
  void endText() {
    if (!inText) return;
    content += "ET\n";
    inText = false;
  }

  // Whether some glyph's ink may pass the run's box (the run must be clipped then); ""
  // or why a glyph's font cannot be had.
  std::string checkInk(const TextRun& run, double left, double size, bool& clip) {
    clip = false;
    const double right = run.clip.x + run.clip.width, bottom = run.clip.y + run.clip.height;
    // A hundredth of a thousandth of an inch for the rounding of the written places.
    constexpr double e = 0.01;
    pdf::PdfFonts::Font* font = nullptr;
    int face = -2;
    double scale = 0;  // font units to thousandths of an inch
    for (const RunGlyph& g : run.glyphs) {
      if (g.face != face) {
        font = fonts.font(g.face, file);
        if (!font) {
          const FontFace* f = fontFace(g.face);
          return "No se pudo leer la fuente " + (f ? f->path : std::to_string(g.face)) +
                 " del texto «" + run.text + "» para el documento PDF " + path;
        }
        face = g.face;
        scale = size * (1000.0 / 72.0) / font->face->unitsPerEm;
      }
      if (clip || g.index >= font->widths.size()) continue;
      pdf::PdfFonts::use(*font, g.index, {});
      const pdf::PdfFonts::Font::Ink& ink = font->ink[g.index];
      if (ink.x0 == ink.x1 || ink.y0 == ink.y1) continue;
      const double x = left + g.x, base = run.baseline + g.dy;
      clip = x + ink.x0 * scale < run.clip.x + e || x + ink.x1 * scale > right - e ||
             base - ink.y1 * scale < run.clip.y + e || base - ink.y0 * scale > bottom - e;
    }
    return {};
  }

  // The spacing the engine adds to every glyph's own advance (fixed pitch faces such as
  // Draft 13cpi) over the glyphs k..end-1 of `run`, for Tc, so that TJ only corrects what is
  // left; in millionths of a thousandth, 0 when under a hundredth.
  int64_t stretchSpacing(const TextRun& run, size_t k, size_t end, const pdf::PdfFonts::Font& font,
                         double em) const {
    const size_t glyphCount = font.widths.size();
    double sum = 0;
    int pairs = 0;
    for (size_t j = k; j + 1 < end; ++j) {
      const RunGlyph& g = run.glyphs[j];
      if (g.index >= glyphCount) continue;
      sum += (run.glyphs[j + 1].x - g.x) * 10.0 - font.widths[g.index] * em / 1e5;
      ++pairs;
    }
    int64_t tc = pairs > 0 ? std::llround(sum / pairs * 1000.0) : ts.spacing;
    if (tc > -100 && tc < 100) tc = 0;  // under a hundredth of a thousandth: none
    return tc;
  }

  // The text of glyph j of `run`, the first of its cluster: its character up to the next
  // glyph's, told to the font.
  static void useGlyphText(const TextRun& run, size_t j, pdf::PdfFonts::Font& font) {
    const RunGlyph& g = run.glyphs[j];
    size_t stop = run.text.size();
    for (size_t i = j + 1; i < run.glyphs.size(); ++i) {
      if (run.glyphs[i].byteOffset > g.byteOffset) {
        stop = std::min<size_t>(run.glyphs[i].byteOffset, stop);
        break;
      }
    }
    const size_t from = std::min<size_t>(g.byteOffset, run.text.size());
    pdf::PdfFonts::use(font, g.index,
                       std::string_view(run.text).substr(from, stop > from ? stop - from : 0));
  }

  // Where a run's glyphs go: its left edge and its baseline from the page's bottom (in
  // thousandths of an inch), and its font size in thousandths of an inch.
  struct RunPlace {
    double left, baseline;
    double em;
    int64_t emThousandths;  // em as written, in thousandths of it
  };

  // Glyphs [k, end) of `run`, of one face at one height: its font and spacing when they
  // change, one Td and one TJ.
  void stretch(const TextRun& run, size_t k, size_t end, const RunPlace& at) {
    std::string& out = content;
    const RunGlyph& first = run.glyphs[k];
    const double left = at.left, em = at.em;
    pdf::PdfFonts::Font* font = fonts.font(first.face, file);
    const size_t glyphCount = font->widths.size();
    const int64_t tc = stretchSpacing(run, k, end, *font, em);
    if (first.face != ts.face || em != ts.size) {
      ts.face = first.face;
      ts.size = em;
      out += "/F";
      putInt(out, font->resource);
      out += ' ';
      putFixed(out, at.emThousandths, 3);
      out += " Tf\n";
    }
    if (tc != ts.spacing) {
      ts.spacing = tc;
      putFixed(out, tc, 4);
      out += " Tc\n";
    }
    const int64_t x0 = tenths(left + first.x);
    const int64_t y0 = tenths(at.baseline - first.dy);
    putFixed(out, x0 - lineX, 1);
    out += ' ';
    putFixed(out, y0 - lineY, 1);
    out += " Td[(";
    lineX = x0;
    lineY = y0;
    double pen = static_cast<double>(x0);  // where the next glyph goes, in tenths
    for (size_t j = k; j < end; ++j) {
      const RunGlyph& g = run.glyphs[j];
      if (g.index >= glyphCount) continue;
      // The text of a glyph: its character up to the next glyph's (the first glyph of a
      // cluster carries it).
      if (j == 0 || run.glyphs[j - 1].byteOffset != g.byteOffset) useGlyphText(run, j, *font);
      if (j > k) {
        // A TJ number moves the next glyph left by a thousandth of the font size: used
        // when the glyph would land more than kSlack from where the engine placed it.
        const double miss = pen - (left + g.x) * 10.0;
        if (miss > kSlack || miss < -kSlack) {
          const int64_t units = std::llround(miss * 100.0 / em);
          if (units != 0) {
            out += ')';
            putInt(out, units);
            out += '(';
            pen -= static_cast<double>(units) * em / 100.0;
          }
        }
      }
      putGlyph(out, g.index);
      pen += font->widths[g.index] * em / 1e5 + static_cast<double>(ts.spacing) / 1000.0;
    }
    out += ")]TJ\n";
  }

  // Draws `run` at its glyphs' places; "" or why it cannot.
  std::string text(const TextRun& run, int height) {
    if (run.glyphs.empty()) return {};
    double left = run.x;
    if (run.align == TextAlign::Right) left = run.x - run.width;
    if (run.align == TextAlign::Center) left = run.x - run.width / 2.0;
    const double size = run.font.points > 0 ? run.font.points : 1;
    // The font size in thousandths of an inch, as written (the glyphs' advances follow it).
    const int64_t emThousandths = std::llround(size * 1e6 / 72.0);
    const double em = static_cast<double>(emThousandths) / 1000.0;
    std::string& out = content;
    bool clip = false;
    if (std::string e = checkInk(run, left, size, clip); !e.empty()) return e;
    // Most runs lie inside their box and share one text object; one whose ink may pass
    // the box is drawn inside a clip of its own (q re W n ... Q).
    TextState saved = ts;
    if (clip) {
      endText();
      out += "q ";
      putBox(out, run.clip.x, height - run.clip.y - run.clip.height, run.clip.width,
             run.clip.height);
      out += " re W n\n";
    }
    beginText();
    if (ts.fill != run.font.color) {
      ts.fill = run.font.color;
      putColor(out, run.font.color, "rg");
    }

    const size_t n = run.glyphs.size();
    size_t k = 0;
    while (k < n) {
      // A stretch of glyphs of one face at one height: one Td and one TJ.
      const RunGlyph& first = run.glyphs[k];
      size_t end = k + 1;
      while (end < n && run.glyphs[end].face == first.face && run.glyphs[end].dy == first.dy) ++end;
      stretch(run, k, end, {left, static_cast<double>(height - run.baseline), em, emThousandths});
      k = end;
    }
    if (clip) {
      out += "ET Q\n";
      inText = false;
      ts = saved;  // what Q gives back
    }
    return {};
  }

  void line(const Line& l, int height) {
    endText();
    std::string& out = content;
    if (stroke != l.color) {
      stroke = l.color;
      putColor(out, l.color, "RG");
    }
    const int width = l.thickness > 0 ? l.thickness : 7;
    if (lineWidth != width) {
      lineWidth = width;
      putInt(out, width);
      out += " w\n";
    }
    putInt(out, l.x1);
    out += ' ';
    putInt(out, height - l.y1);
    out += " m ";
    putInt(out, l.x2);
    out += ' ';
    putInt(out, height - l.y2);
    out += " l S\n";
  }

  void image(const ImageDraw& d, int height) {
    if (!d.image || d.image->width <= 0 || d.image->height <= 0 || d.box.width <= 0 ||
        d.box.height <= 0 ||
        d.image->rgb.size() < static_cast<size_t>(d.image->width) * d.image->height * 3) {
      return;
    }
    const int resource = images.use(d.image, file, once());
    endText();
    std::string& out = content;
    out += "q ";
    putInt(out, d.box.width);
    out += " 0 0 ";
    putInt(out, d.box.height);
    out += ' ';
    putInt(out, d.box.x);
    out += ' ';
    putInt(out, height - d.box.y - d.box.height);
    out += " cm/Im";
    putInt(out, resource);
    out += " Do Q\n";
  }

  std::string page(const Page& p, int copies) {
    content.assign("0.072 0 0 0.072 0 0 cm\n");
    ts = TextState{};  // the initial state: black, lines 1 pt wide, no font
    stroke = 0;
    lineWidth = -1;
    inText = false;
    std::string error;
    forEachDrawing(p, [&](DrawKind kind, uint32_t i) {
      switch (kind) {
        case DrawKind::Text:
          if (error.empty()) error = text(p.texts[i], p.height);
          return;
        case DrawKind::Line:
          return line(p.lines[i], p.height);
        case DrawKind::Image:
          return image(p.images[i], p.height);
      }
    });
    if (!error.empty()) return error;
    endText();

    const int contents = file.reserve();
    if (kContentLevel > 0 && !fast) fast = std::make_unique<pdf::Deflater>(kContentLevel);
    if (fast && fast->compress(content, packed)) {
      file.stream(contents, "/Filter/FlateDecode", packed);
    } else {
      file.stream(contents, {}, content);
    }
    for (int copy = 0; copy < copies; ++copy) {
      const int pageObject = file.reserve();
      std::string& out = file.begin(pageObject);
      out += "<</Type/Page/Parent ";
      putInt(out, pageTree);
      out += " 0 R/MediaBox[0 0 ";
      putPoints(out, p.width);
      out += ' ';
      putPoints(out, p.height);
      out += "]/Resources ";
      putInt(out, resources);
      out += " 0 R/Contents ";
      putInt(out, contents);
      out += " 0 R>>";
      file.end();
      pageObjects.push_back(pageObject);
    }
    if (int err = file.error()) return writeError(err);
    return {};
  }

  std::string close() {
    bool fontsOk = fonts.write(file, once());

    std::string& res = file.begin(resources);
    res += "<</ProcSet[/PDF/Text/ImageB/ImageC]/Font<<";
    fonts.resources(res);
    res += ">>/XObject<<";
    images.resources(res);
    res += ">>>>";
    file.end();

    std::string& tree = file.begin(pageTree);
    tree += "<</Type/Pages/Count ";
    putInt(tree, static_cast<int64_t>(pageObjects.size()));
    tree += "/Kids[";
    for (size_t k = 0; k < pageObjects.size(); ++k) {
      if (k) tree += (k % 16) ? " " : "\n";
      if (k % 1024 == 0) file.spill();
      putInt(tree, pageObjects[k]);
      tree += " 0 R";
    }
    tree += "]>>";
    file.end();

    std::string& cat = file.begin(catalog);
    cat += "<</Type/Catalog/Pages ";
    putInt(cat, pageTree);
    cat += " 0 R";
    // Fonts with PostScript outlines go in as OpenType files, which PDF 1.6 brought.
    if (fonts.needsOpenType()) cat += "/Version/1.6";
    cat += ">>";
    file.end();

    std::string& inf = file.begin(info);
    inf += "<</Title";
    pdf::putTextString(inf, "Comprobantes de Ingreso");
    inf += "/Creator(ech31)/Producer(ech31)>>";
    file.end();

    // The file's identifier comes from its content: the same vouchers, the same bytes.
    const std::string id = file.contentId();
    if (const Status s = file.close(catalog, info, id); !s.ok()) return writeError(errnoOf(s));
    if (!fontsOk) return "No se pudieron incluir las fuentes en el documento PDF " + path;
    return {};
  }
};

PdfDocument::PdfDocument(std::string path, Files& files)
    : impl_(std::make_unique<Impl>()), path_(std::move(path)) {
  impl_->path = path_;
  impl_->files = &files;
}

PdfDocument::~PdfDocument() {
  finish();
}

Status PdfDocument::failed(std::string message) {
  Status s{impl_->failureErr ? kFileError : kRenderError, std::move(message)};
  s.osError = impl_->failureErr;
  return s;
}

Status PdfDocument::addPage(const Page& page) {
  if (finished_) return {kRenderError, "El documento PDF ya está terminado: " + path_};
  if (!impl_->failure.empty()) return failed(impl_->failure);
  if (!impl_->file.isOpen()) {
    if (std::string e = impl_->open(); !e.empty()) {
      impl_->failure = e;
      return failed(e);
    }
  }
  if (std::string e = impl_->page(page, copies_); !e.empty()) {
    impl_->failure = e;
    return failed(e);
  }
  ++pages_;
  return Status::Ok();
}

Status PdfDocument::finish() {
  if (finished_) return Status::Ok();
  finished_ = true;
  if (!impl_->file.isOpen()) return impl_->failure.empty() ? Status::Ok() : failed(impl_->failure);
  std::string e = impl_->failure.empty() ? impl_->close() : impl_->failure;
  if (e.empty()) return Status::Ok();
  // Half a document is no document: nothing is left that a reader could take for one.
  impl_->file.abandon();
  impl_->files->remove(path_);
  return failed(e);
}

}  // namespace ech31
