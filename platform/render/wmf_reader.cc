/*
 * Parses a placeable Windows metafile held in memory into a WmfFile, stopping with a Spanish
 * message at the first rule it breaks; an empty string means success. Reader::run checks the
 * placeable header and its checksum, then the metafile header, then walks the records front to
 * back, handing each one's parameters to record as a Cursor. The handlers keep a playback state
 * (object slots, selected font and pen, position, text colour and alignment) and copy it into the
 * texts and lines they add, so record order matters. After a failure the output still holds what
 * was read before it.
 */
#include "platform/render/wmf_reader.h"

#include <algorithm>

#include "platform/render/cp1252.h"
#include "platform/render/wmf_format.h"

namespace ech31 {
namespace {

using namespace wmf;

// Reads little-endian values between two byte offsets of b. Only has and left look at the end: the
// reads themselves do not check it, so a caller tests has first.
class Cursor {
 public:
  Cursor(std::string_view b, size_t pos, size_t end) : b_(b), pos_(pos), end_(end) {}
  bool has(size_t n) const { return pos_ + n <= end_; }
  uint16_t u16() {
    const auto v = static_cast<uint16_t>(static_cast<uint8_t>(b_[pos_]) |
                                         (static_cast<uint8_t>(b_[pos_ + 1]) << 8));
    pos_ += 2;
    return v;
  }
  int i16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    // The low word is read in its own statement because the operands of | may be evaluated in
    // either order.
    const uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  uint8_t u8() { return static_cast<uint8_t>(b_[pos_++]); }
  std::string_view bytes(size_t n) {
    auto v = b_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  size_t left() const { return end_ - pos_; }

 private:
  std::string_view b_;
  size_t pos_, end_;
};

// A COLORREF holds red in its lowest byte; the result holds it above green and blue: 0x000000FF
// becomes 0xFF0000.
uint32_t rgbOf(uint32_t colorRef) {
  return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

enum class Kind { None, Font, Pen, Other };
// One entry of the object table. An entry of kind Other carries no data; it only takes up its
// number.
struct Slot {
  Kind kind = Kind::None;
  WmfFont font;
  int penWidth = 0;
  uint32_t penColor = 0;
};

// Tells which records take a slot. One left out would shift the numbers of the objects created
// after it.
bool isCreate(uint16_t f) {
  switch (f) {
    case kCreateFontIndirect:
    case kCreatePenIndirect:
    case kCreateBrushIndirect:
    case 0x00F7:  // palette
    case 0x01F9:  // pattern brush
    case 0x0142:  // DIB pattern brush
    case 0x06FF:  // region
      return true;
    default:
      return false;
  }
}

class Reader {
 public:
  Reader(std::string_view b, WmfFile& out) : b_(b), out_(out) {}

  std::string run() {
    if (b_.size() < kPlaceableBytes + 2 * kHeaderWords) return "El archivo es demasiado corto";
    Cursor c(b_, 0, b_.size());
    if (c.u32() != kPlaceableKey) return "Falta la cabecera de metarchivo ubicable";
    // The checksum is the XOR of the ten 16-bit words before it, the two halves of the key
    // included.
    uint16_t sum =
        static_cast<uint16_t>(kPlaceableKey & 0xFFFF) ^ static_cast<uint16_t>(kPlaceableKey >> 16);
    const uint16_t handle = c.u16();
    out_.left = c.i16();
    out_.top = c.i16();
    out_.right = c.i16();
    out_.bottom = c.i16();
    out_.unitsPerInch = c.u16();
    const uint32_t reserved = c.u32();
    sum ^= handle;
    sum ^= static_cast<uint16_t>(out_.left) ^ static_cast<uint16_t>(out_.top) ^
           static_cast<uint16_t>(out_.right) ^ static_cast<uint16_t>(out_.bottom);
    sum ^= static_cast<uint16_t>(out_.unitsPerInch);
    sum ^= static_cast<uint16_t>(reserved & 0xFFFF) ^ static_cast<uint16_t>(reserved >> 16);
    if (c.u16() != sum) return "La suma de control de la cabecera ubicable no coincide";
    if (out_.unitsPerInch == 0) return "Las unidades por pulgada son 0";
    if (out_.right <= out_.left || out_.bottom <= out_.top)
      return "El marco de la imagen está vacío";

    const size_t bodyBytes = b_.size() - kPlaceableBytes;
    if (bodyBytes % 2) return "El tamaño del archivo no es un número par de bytes";
    const uint16_t type = c.u16();
    const uint16_t headerSize = c.u16();
    const uint16_t version = c.u16();
    out_.sizeWords = c.u32();
    out_.objects = c.u16();
    out_.maxRecord = c.u32();
    c.u16();  // members, unused
    if (type != 1 && type != 2) return "Tipo de metarchivo desconocido";
    if (headerSize != kHeaderWords) return "Tamaño de cabecera incorrecto";
    if (version != 0x0300 && version != 0x0100) return "Versión de metarchivo desconocida";
    // Sizes count 16-bit words, and this one covers the metafile header and its records but not
    // the placeable header in front.
    if (out_.sizeWords != bodyBytes / 2) return "El tamaño declarado no es el del archivo";
    slots_.assign(out_.objects, Slot{});

    size_t pos = kPlaceableBytes + 2 * kHeaderWords;
    uint32_t largest = 0;
    bool ended = false;
    while (pos < b_.size()) {
      if (ended) return "Hay datos después del registro final";
      if (pos + 6 > b_.size()) return "Registro incompleto al final del archivo";
      Cursor h(b_, pos, b_.size());
      WmfRecordInfo info;
      info.offset = static_cast<uint32_t>(pos);
      info.sizeWords = h.u32();
      info.function = h.u16();
      // Size and function alone take 3 words. A smaller size would put the end before the
      // parameters, and 0 would loop forever.
      if (info.sizeWords < 3) return "Registro con tamaño menor que 3 palabras";
      // Dividing the room left, rather than doubling the size, keeps a huge declared size from
      // overflowing 32 bits.
      if (info.sizeWords > (b_.size() - pos) / 2) return "Un registro sale del archivo";
      out_.records.push_back(info);
      largest = std::max(largest, info.sizeWords);
      const size_t end = pos + static_cast<size_t>(info.sizeWords) * 2;
      // The handler gets this record's parameters: with 5 words at offset 40 they are bytes 46 to
      // 49. What it leaves unread is skipped, as pos moves to end.
      Cursor p(b_, pos + 6, end);
      if (std::string e = record(info.function, p); !e.empty()) return e;
      if (info.function == kEof) {
        if (info.sizeWords != 3) return "El registro final no mide 3 palabras";
        ended = true;
      }
      pos = end;
    }
    if (!ended) return "Falta el registro final";
    if (out_.maxRecord < largest || out_.maxRecord > out_.sizeWords)
      return "El registro mayor declarado no es correcto";
    return "";
  }

 private:
  static std::string shortRecord() { return "Registro demasiado corto para sus datos"; }

  std::string create(Slot s) {
    // Create records carry no slot number: the object takes the lowest free one, which later
    // records use. With 0 to 2 taken and 1 deleted, the next object becomes 1.
    auto it = std::find_if(slots_.begin(), slots_.end(),
                           [](const Slot& x) { return x.kind == Kind::None; });
    if (it == slots_.end()) return "Se crea un objeto sin ranura libre en la tabla declarada";
    *it = std::move(s);
    out_.highestSlot = std::max(out_.highestSlot, static_cast<int>(it - slots_.begin()));
    return "";
  }

  // CreateFontIndirect: a font into the first free slot.
  std::string createFont(Cursor& p) {
    if (!p.has(18)) return shortRecord();
    Slot s;
    s.kind = Kind::Font;
    s.font.height = p.i16();
    s.font.width = p.i16();
    p.i16();
    p.i16();
    s.font.weight = p.i16();
    s.font.italic = p.u8() != 0;
    p.u8();
    p.u8();
    s.font.charset = p.u8();
    p.u8();
    p.u8();
    p.u8();
    s.font.pitchAndFamily = p.u8();
    std::string_view face = p.bytes(std::min<size_t>(p.left(), kFaceBytes));
    face = face.substr(0, face.find('\0'));
    s.font.face = cp1252ToUtf8(face);
    out_.fontsCreated.push_back(s.font);
    return create(std::move(s));
  }

  // CreatePenIndirect: a pen into the first free slot.
  std::string createPen(Cursor& p) {
    if (!p.has(10)) return shortRecord();
    Slot s;
    s.kind = Kind::Pen;
    p.u16();
    s.penWidth = p.i16();
    p.i16();
    s.penColor = rgbOf(p.u32());
    return create(std::move(s));
  }

  // SelectObject or DeleteObject (`f`) of a slot.
  std::string useObject(uint16_t f, Cursor& p) {
    if (!p.has(2)) return shortRecord();
    const uint16_t slot = p.u16();
    if (slot >= slots_.size() || slots_[slot].kind == Kind::None) {
      return "Se usa una ranura de objeto vacía o inexistente";
    }
    // A deleted object is also deselected; otherwise font_ or pen_ would point at an empty slot or
    // at whatever is created there next. Selecting an object of kind Other changes nothing.
    if (f == kDeleteObject) {
      if (font_ == slot) font_ = -1;
      if (pen_ == slot) pen_ = -1;
      slots_[slot] = Slot{};
    } else if (slots_[slot].kind == Kind::Font) {
      font_ = slot;
    } else if (slots_[slot].kind == Kind::Pen) {
      pen_ = slot;
    }
    return "";
  }

  // LineTo: a line from the current position.
  std::string lineTo(Cursor& p) {
    if (!p.has(4)) return shortRecord();
    WmfLine l;
    l.x1 = posX_;
    l.y1 = posY_;
    // Points are stored y before x.
    l.y2 = p.i16();
    l.x2 = p.i16();
    if (pen_ >= 0) {
      l.width = slots_[pen_].penWidth;
      l.color = slots_[pen_].penColor;
    }
    out_.lines.push_back(l);
    // The end becomes the current position, so lines chain: from (10,20), LineTo (50,20) and
    // (50,80) give two joined segments.
    posX_ = l.x2;
    posY_ = l.y2;
    return "";
  }

  // ExtTextOut: a text with its advances, in the selected font.
  std::string extTextOut(Cursor& p) {
    if (!p.has(8)) return shortRecord();
    WmfText t;
    t.y = p.i16();
    t.x = p.i16();
    const int16_t len = static_cast<int16_t>(p.u16());
    t.options = p.u16();
    if (len < 0) return "Longitud de texto negativa";
    // The rectangle is present only with one of these options; otherwise the text follows at once.
    if (t.options & (kEtoClipped | kEtoOpaque)) {
      if (!p.has(8)) return shortRecord();
      t.left = p.i16();
      t.top = p.i16();
      t.right = p.i16();
      t.bottom = p.i16();
    }
    // Text is padded to whole words: 5 bytes take 6, 4 take 4. The pad byte is cut off below.
    const size_t padded = (static_cast<size_t>(len) + 1) & ~size_t{1};
    if (!p.has(padded)) return shortRecord();
    t.bytes = std::string(p.bytes(padded).substr(0, len));
    t.text = cp1252ToUtf8(t.bytes);
    // Advances are optional: without room for all of them the list stays empty. There is one per
    // original byte, not per byte of the UTF-8 text.
    if (p.left() >= static_cast<size_t>(len) * 2) {
      for (int i = 0; i < len; ++i) t.advances.push_back(p.i16());
    }
    // The font is copied, so later deletions or selections leave this text as it is; with none
    // selected the defaults stay.
    if (font_ >= 0) t.font = slots_[font_].font;
    t.color = textColor_;
    t.align = align_;
    out_.texts.push_back(std::move(t));
    return "";
  }

  // StretchDIB: a bitmap of 8 (palette) or 24 bits.
  std::string stretchDib(Cursor& p) {
    // 22 bytes of drawing parameters, then the 40-byte bitmap header; this one test covers the
    // fixed-size reads below.
    if (!p.has(22 + 40)) return shortRecord();
    WmfBitmap bm;
    p.u32();
    p.u16();
    const int srcH = p.i16();
    const int srcW = p.i16();
    p.i16();
    p.i16();
    bm.height = p.i16();
    bm.width = p.i16();
    bm.y = p.i16();
    bm.x = p.i16();
    const uint32_t infoSize = p.u32();
    const auto w = static_cast<int32_t>(p.u32());
    const auto h = static_cast<int32_t>(p.u32());
    p.u16();
    bm.bitCount = p.u16();
    const uint32_t compression = p.u32();
    p.bytes(12);
    const uint32_t colours = p.u32();
    p.u32();
    if (infoSize != 40) return "Cabecera de mapa de bits desconocida";
    // Width and height are bounded before use, so negating h cannot overflow; a negative h is
    // allowed and means rows stored top-down.
    if (w <= 0 || h == 0 || h == INT32_MIN || w > 32767 || h > 32767 || h < -32767) {
      return "Medidas de mapa de bits no válidas";
    }
    bm.sourceWidth = w;
    bm.sourceHeight = h < 0 ? -h : h;
    if (srcW != bm.sourceWidth || srcH != bm.sourceHeight)
      return "El origen no coincide con el mapa de bits";
    if (bm.bitCount == 8 && compression == 0) {
      const uint32_t used = colours == 0 ? 256 : colours;
      if (used > 256 || p.left() < used * 4) return "Faltan los colores del mapa de bits";
      std::string_view pal = p.bytes(used * 4);
      // Rows are padded to 4 bytes: 5 pixels take 8.
      const size_t stride = (static_cast<size_t>(w) + 3) & ~size_t{3};
      if (p.left() < stride * bm.sourceHeight) return "Faltan datos del mapa de bits";
      bm.rgb.resize(static_cast<size_t>(w) * bm.sourceHeight * 3);
      std::string_view data = p.bytes(stride * bm.sourceHeight);
      for (int row = 0; row < bm.sourceHeight; ++row) {
        // With a positive height the file's first row is the bottom one: of 3 rows, row 0 goes to
        // top 2.
        const int top = h > 0 ? bm.sourceHeight - 1 - row : row;
        for (int x = 0; x < w; ++x) {
          const auto k = static_cast<uint8_t>(data[row * stride + x]);
          // A short palette makes larger indices possible, and they would read past pal.
          if (k >= used) return "Color fuera de la paleta del mapa de bits";
          uint8_t* d = bm.rgb.data() + (static_cast<size_t>(top) * w + x) * 3;
          d[0] = static_cast<uint8_t>(pal[k * 4 + 2]);
          d[1] = static_cast<uint8_t>(pal[k * 4 + 1]);
          d[2] = static_cast<uint8_t>(pal[k * 4]);
        }
      }
    }
    if (bm.bitCount == 24 && compression == 0) {
      const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
      if (p.left() < stride * bm.sourceHeight) return "Faltan datos del mapa de bits";
      bm.rgb.resize(static_cast<size_t>(w) * bm.sourceHeight * 3);
      std::string_view data = p.bytes(stride * bm.sourceHeight);
      for (int row = 0; row < bm.sourceHeight; ++row) {
        const int top = h > 0 ? bm.sourceHeight - 1 - row : row;
        for (int x = 0; x < w; ++x) {
          const size_t s = row * stride + x * 3;
          uint8_t* d = bm.rgb.data() + (static_cast<size_t>(top) * w + x) * 3;
          d[0] = static_cast<uint8_t>(data[s + 2]);
          d[1] = static_cast<uint8_t>(data[s + 1]);
          d[2] = static_cast<uint8_t>(data[s]);
        }
      }
    }
    // Other depths or compressions are kept too, with their placement and size but an empty rgb.
    out_.bitmaps.push_back(std::move(bm));
    return "";
  }

  // Runs one record against the playback state. Functions without a case are accepted and ignored,
  // apart from those that create an object.
  std::string record(uint16_t f, Cursor& p) {
    switch (f) {
      case kEof:
        return "";
      case kSetMapMode:
        if (!p.has(2)) return shortRecord();
        out_.mapMode = p.u16();
        return "";
      case kSetBkMode:
        if (!p.has(2)) return shortRecord();
        out_.bkMode = p.u16();
        return "";
      case kSetWindowOrg:
        if (!p.has(4)) return shortRecord();
        out_.windowOrgY = p.i16();
        out_.windowOrgX = p.i16();
        return "";
      case kSetWindowExt:
        if (!p.has(4)) return shortRecord();
        out_.windowExtY = p.i16();
        out_.windowExtX = p.i16();
        return "";
      case kSetTextColor:
        if (!p.has(4)) return shortRecord();
        textColor_ = rgbOf(p.u32());
        return "";
      case kSetTextAlign:
        if (!p.has(2)) return shortRecord();
        align_ = p.u16();
        return "";
      case kCreateFontIndirect:
        return createFont(p);
      case kCreatePenIndirect:
        return createPen(p);
      case kSelectObject:
      case kDeleteObject:
        return useObject(f, p);
      case kMoveTo:
        if (!p.has(4)) return shortRecord();
        posY_ = p.i16();
        posX_ = p.i16();
        return "";
      case kLineTo:
        return lineTo(p);
      case kExtTextOut:
        return extTextOut(p);
      case kStretchDib:
        return stretchDib(p);
      default:
        if (isCreate(f)) return create(Slot{Kind::Other, {}, 0, 0});
        return "";
    }
  }

  std::string_view b_;
  WmfFile& out_;
  std::vector<Slot> slots_;
  int font_ = -1, pen_ = -1;
  int posX_ = 0, posY_ = 0;
  uint32_t textColor_ = 0;
  uint16_t align_ = 0;
};

}  // namespace

// Clears out first, so nothing from an earlier call remains.
std::string readWmf(std::string_view bytes, WmfFile& out) {
  out = WmfFile{};
  return Reader(bytes, out).run();
}

}  // namespace ech31
