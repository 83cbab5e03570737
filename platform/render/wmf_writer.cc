#include "platform/render/wmf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "data/text.h"
#include "platform/files/files.h"
#include "platform/render/cp1252.h"
#include "platform/render/palette.h"
#include "platform/render/wmf_format.h"

namespace ech31 {
namespace {

using namespace wmf;

// Longest text written in one record: the length field is 16-bit.
constexpr size_t kMaxTextChars = 16000;
// Pictures are written at no more than this resolution (pixels per inch) of their box: more
// than a screen shows, and a page of two vouchers with a full-colour logo stays near 60 KB
// (page images are written for every page of a run; printing goes through the PDF, which
// keeps the picture as it came).
constexpr int kMaxDpi = 120;

int16_t clamp16(long long v) {
  return static_cast<int16_t>(std::clamp<long long>(v, INT16_MIN, INT16_MAX));
}

uint32_t colorRef(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

class Record {
 public:
  explicit Record(uint16_t function) : function_(function) {}
  Record& u16(uint16_t v) {
    bytes_ += static_cast<char>(v & 0xFF);
    bytes_ += static_cast<char>(v >> 8);
    return *this;
  }
  Record& i16(long long v) { return u16(static_cast<uint16_t>(clamp16(v))); }
  Record& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Record& raw(const std::string& b) {
    bytes_ += b;
    return *this;
  }
  uint16_t function() const { return function_; }
  std::string finish() {
    if (bytes_.size() % 2) bytes_ += '\0';
    return std::move(bytes_);
  }

 private:
  uint16_t function_;
  std::string bytes_;
};

struct FontKey {
  std::string face;
  int height = 0, weight = 400;
  bool italic = false, fixed = false;
  bool operator==(const FontKey&) const = default;
};
struct PenKey {
  int width = 0;
  uint32_t color = 0;
  bool operator==(const PenKey&) const = default;
};

// The picture's pixels (top-down RGB) for a box: as they are, unless the picture is finer
// than the box needs, then averaged down to that.
std::vector<uint8_t> boxPixels(const Image& img, const Box& box, int& w, int& h) {
  const long long capW = std::max<long long>(1, static_cast<long long>(box.width) * kMaxDpi / 1000);
  const long long capH =
      std::max<long long>(1, static_cast<long long>(box.height) * kMaxDpi / 1000);
  w = img.width;
  h = img.height;
  if (w <= capW && h <= capH && w <= 8192 && h <= 8192) return img.rgb;
  const double s = std::min(
      {static_cast<double>(capW) / w, static_cast<double>(capH) / h, 8192.0 / w, 8192.0 / h});
  w = std::max(1, static_cast<int>(std::lround(img.width * s)));
  h = std::max(1, static_cast<int>(std::lround(img.height * s)));
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  uint8_t* d = out.data();
  for (int y = 0; y < h; ++y) {
    const int sy0 = static_cast<int>(static_cast<long long>(y) * img.height / h);
    const int sy1 =
        std::max(sy0 + 1, static_cast<int>(static_cast<long long>(y + 1) * img.height / h));
    for (int x = 0; x < w; ++x, d += 3) {
      const int sx0 = static_cast<int>(static_cast<long long>(x) * img.width / w);
      const int sx1 =
          std::max(sx0 + 1, static_cast<int>(static_cast<long long>(x + 1) * img.width / w));
      unsigned long long acc[3] = {0, 0, 0};
      for (int sy = sy0; sy < sy1; ++sy) {
        const uint8_t* p = img.rgb.data() + (static_cast<size_t>(sy) * img.width + sx0) * 3;
        for (int sx = sx0; sx < sx1; ++sx, p += 3) {
          acc[0] += p[0];
          acc[1] += p[1];
          acc[2] += p[2];
        }
      }
      const unsigned long long n = static_cast<unsigned long long>(sy1 - sy0) * (sx1 - sx0);
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>(acc[k] / n);
    }
  }
  return out;
}

// The device-independent bitmap (header, palette, bottom-up rows) of `img` for a box, 8 bits
// a pixel with its palette (platform/render/palette.h): a picture of 256 colours or fewer (most
// logos) keeps its exact colours; one of more takes the 256 nearest. A third of the bytes of
// 24 bits a pixel, which is what every page image copied to the disk is made of.
std::string buildDib(const Image& img, const Box& box) {
  int w = 0, h = 0;
  const std::vector<uint8_t> px = boxPixels(img, box, w, h);
  const Palette palette = paletteOf(px.data(), static_cast<size_t>(w) * h);
  const uint32_t stride = (static_cast<uint32_t>(w) + 3) & ~3u;
  const auto colours = static_cast<uint32_t>(palette.colours.size());
  Record info(0);
  info.u32(40).u32(static_cast<uint32_t>(w)).u32(static_cast<uint32_t>(h)).u16(1).u16(8);
  info.u32(0).u32(stride * static_cast<uint32_t>(h)).u32(0).u32(0).u32(colours).u32(0);
  std::string dib = info.finish();
  for (const uint32_t c : palette.colours) {
    dib.push_back(static_cast<char>(c & 0xFF));
    dib.push_back(static_cast<char>((c >> 8) & 0xFF));
    dib.push_back(static_cast<char>((c >> 16) & 0xFF));
    dib.push_back('\0');
  }
  const size_t head = dib.size();
  dib.resize(head + stride * static_cast<size_t>(h), '\0');
  char* out = dib.data() + head;
  for (int y = h - 1; y >= 0; --y, out += stride) {
    const uint8_t* row = palette.index.data() + static_cast<size_t>(y) * w;
    std::copy(row, row + w, out);
  }
  return dib;
}

int32_t dibField(const std::string& dib, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(dib[at + i]);
  return static_cast<int32_t>(v);
}
int dibWidth(const std::string& dib) {
  return dibField(dib, 4);
}
int dibHeight(const std::string& dib) {
  return dibField(dib, 8);
}

// The same picture in the same box is on every page: its bitmap is built once and shared.
// A few recent ones are kept, each only while its picture is alive.
std::shared_ptr<const std::string> dibFor(const std::shared_ptr<const Image>& img, const Box& box) {
  struct Entry {
    std::weak_ptr<const Image> image;
    const Image* key = nullptr;
    int width = 0, height = 0;
    std::shared_ptr<const std::string> dib;
  };
  static std::mutex mutex;
  static std::vector<Entry> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Entry& e : cache) {
      if (e.key == img.get() && e.width == box.width && e.height == box.height &&
          !e.image.expired() && e.image.lock() == img) {
        return e.dib;
      }
    }
  }
  auto dib = std::make_shared<const std::string>(buildDib(*img, box));
  std::lock_guard<std::mutex> lock(mutex);
  std::erase_if(cache, [](const Entry& e) { return e.image.expired(); });
  if (cache.size() >= 4) cache.erase(cache.begin());
  cache.push_back({img, img.get(), box.width, box.height, dib});
  return dib;
}

class Writer {
 public:
  explicit Writer(const Page& page) : page_(page) {}

  std::string run() {
    emit(Record(kSetMapMode).u16(kMapAnisotropic));
    emit(Record(kSetWindowOrg).i16(0).i16(0));
    emit(Record(kSetWindowExt).i16(page_.height).i16(page_.width));
    emit(Record(kSetBkMode).u16(kTransparent));
    forEachDrawing(page_, [this](DrawKind kind, uint32_t i) {
      switch (kind) {
        case DrawKind::Text:
          return text(page_.texts[i]);
        case DrawKind::Line:
          return line(page_.lines[i]);
        case DrawKind::Image:
          return image(page_.images[i]);
      }
    });
    emit(Record(kEof));
    return assemble();
  }

 private:
  // `tail` (even-sized) follows the record's own parameters.
  void emit(Record r, std::string_view tail = {}) {
    const uint16_t f = r.function();
    std::string params = r.finish();
    const uint32_t words = 3 + static_cast<uint32_t>((params.size() + tail.size()) / 2);
    Record head(0);
    head.u32(words).u16(f);
    body_ += head.finish();
    body_ += params;
    body_ += tail;
    maxRecord_ = std::max(maxRecord_, words);
  }

  // Lowest free slot; the object table grows as needed.
  int takeSlot() {
    auto it = std::find(slots_.begin(), slots_.end(), false);
    if (it == slots_.end()) {
      slots_.push_back(true);
      return static_cast<int>(slots_.size() - 1);
    }
    *it = true;
    return static_cast<int>(it - slots_.begin());
  }
  // Selects the new object `slot`, then deletes the one it replaces.
  void replace(int& current, int slot) {
    emit(Record(kSelectObject).u16(static_cast<uint16_t>(slot)));
    if (current >= 0) {
      emit(Record(kDeleteObject).u16(static_cast<uint16_t>(current)));
      slots_[current] = false;
    }
    current = slot;
  }

  void selectFont(const ResolvedFont& f) {
    FontKey key;
    key.face = f.requested.empty() ? f.family : f.requested;
    key.height = -static_cast<int>(std::lround(std::clamp(f.points, 0.0, 2000.0) * 1000.0 / 72.0));
    key.weight = std::clamp(f.weight, 0, 1000);
    key.italic = f.italic;
    key.fixed = f.fixedPitch;
    if (font_ >= 0 && key == fontKey_) return;
    std::string face = utf8ToCp1252(key.face).substr(0, kFaceBytes - 1);
    face.resize(kFaceBytes, '\0');
    Record r(kCreateFontIndirect);
    r.i16(key.height).i16(0).i16(0).i16(0).i16(key.weight);
    r.u16(key.italic ? 1 : 0);           // italic, underline
    r.u16(0);                            // strike-out, charset ANSI
    r.u16(0);                            // out and clip precision
    r.u16(key.fixed ? 0x3100 : 0x0000);  // quality, pitch and family
    r.raw(face);
    const int slot = takeSlot();
    emit(std::move(r));
    replace(font_, slot);
    fontKey_ = key;
  }

  void selectPen(const Line& l) {
    PenKey key{std::max(0, l.thickness), l.color & 0xFFFFFF};
    if (pen_ >= 0 && key == penKey_) return;
    const int slot = takeSlot();
    emit(Record(kCreatePenIndirect).u16(0).i16(key.width).i16(0).u32(colorRef(key.color)));
    replace(pen_, slot);
    penKey_ = key;
  }

  void text(const TextRun& t) {
    std::string bytes = utf8ToCp1252(t.text);
    if (bytes.size() > kMaxTextChars) bytes.resize(kMaxTextChars);
    if (bytes.empty()) return;
    selectFont(t.font);
    const uint32_t color = t.font.color & 0xFFFFFF;
    if (!textColorSet_ || color != textColor_) {
      emit(Record(kSetTextColor).u32(colorRef(color)));
      textColor_ = color;
      textColorSet_ = true;
    }
    uint16_t align = kTaBaseline;
    if (t.align == TextAlign::Right) align |= kTaRight;
    if (t.align == TextAlign::Center) align |= kTaCenter;
    if (align != align_) {
      emit(Record(kSetTextAlign).u16(align));
      align_ = align;
    }
    Record r(kExtTextOut);
    r.i16(t.baseline).i16(t.x).u16(static_cast<uint16_t>(bytes.size())).u16(kEtoClipped);
    r.i16(t.clip.x).i16(t.clip.y);
    r.i16(static_cast<long long>(t.clip.x) + std::max(0, t.clip.width));
    r.i16(static_cast<long long>(t.clip.y) + std::max(0, t.clip.height));
    std::string padded = bytes;
    if (padded.size() % 2) padded += '\0';
    r.raw(padded);
    for (int a : advances(t, bytes.size())) r.i16(a);
    emit(std::move(r));
  }

  // One advance per written character. When the run's advances do not match its characters
  // (a byte that is not UTF-8 counts differently), the width is spread evenly with cumulative
  // rounding so the text still ends where the engine measured it.
  static std::vector<int> advances(const TextRun& t, size_t n) {
    if (t.advances.size() == n) return t.advances;
    std::vector<int> out(n);
    long long sum = 0;
    for (int a : t.advances) sum += a;
    const double total = t.advances.empty() ? t.width : static_cast<double>(sum);
    long long done = 0;
    for (size_t i = 0; i < n; ++i) {
      const long long end =
          std::llround(total * static_cast<double>(i + 1) / static_cast<double>(n));
      out[i] = static_cast<int>(std::clamp<long long>(end - done, INT16_MIN, INT16_MAX));
      done = end;
    }
    return out;
  }

  void line(const Line& l) {
    selectPen(l);
    emit(Record(kMoveTo).i16(l.y1).i16(l.x1));
    emit(Record(kLineTo).i16(l.y2).i16(l.x2));
  }

  void image(const ImageDraw& d) {
    const Image* img = d.image.get();
    if (!img || img->width <= 0 || img->height <= 0 || d.box.width <= 0 || d.box.height <= 0)
      return;
    if (img->rgb.size() < static_cast<size_t>(img->width) * static_cast<size_t>(img->height) * 3)
      return;
    const std::shared_ptr<const std::string> dib = dibFor(d.image, d.box);
    const int w = dibWidth(*dib), h = dibHeight(*dib);
    if (!stretchModeSet_) {
      emit(Record(kSetStretchBltMode).u16(kColorOnColor));
      stretchModeSet_ = true;
    }
    Record r(kStretchDib);
    r.u32(kSrcCopy).u16(0).i16(h).i16(w).i16(0).i16(0);
    r.i16(d.box.height).i16(d.box.width).i16(d.box.y).i16(d.box.x);
    emit(std::move(r), *dib);
  }

  std::string assemble() {
    const uint32_t sizeWords = kHeaderWords + static_cast<uint32_t>(body_.size() / 2);
    Record place(0);
    place.u32(kPlaceableKey).u16(0).i16(0).i16(0).i16(page_.width).i16(page_.height);
    place.u16(1000).u32(0);
    std::string head = place.finish();
    uint16_t sum = 0;
    for (int i = 0; i < 10; ++i) {
      sum ^= static_cast<uint16_t>(static_cast<uint8_t>(head[2 * i]) |
                                   (static_cast<uint8_t>(head[2 * i + 1]) << 8));
    }
    Record tail(0);
    tail.u16(sum);
    tail.u16(1).u16(kHeaderWords).u16(kVersion).u32(sizeWords);
    tail.u16(static_cast<uint16_t>(slots_.size())).u32(maxRecord_).u16(0);
    std::string out = head + tail.finish();
    out.reserve(out.size() + body_.size());
    out += body_;
    return out;
  }

  const Page& page_;
  std::string body_;
  uint32_t maxRecord_ = 0;
  std::vector<bool> slots_;
  int font_ = -1, pen_ = -1;
  FontKey fontKey_;
  PenKey penKey_;
  uint16_t align_ = 0;  // the initial state (top, left) is never what we write
  uint32_t textColor_ = 0;
  bool textColorSet_ = false;
  bool stretchModeSet_ = false;
};

}  // namespace

std::string wmfBytes(const Page& page) {
  return Writer(page).run();
}

Status writeWmfFile(const Page& page, const std::string& path, Files& files) {
  return files.replaceAtomically(path, wmfBytes(page), true);
}

}  // namespace ech31
