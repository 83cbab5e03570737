/*
 * Turns numbers, names and text into PDF syntax, compresses stream data with zlib, and writes the
 * numbered objects of a PDF file front to back. An object's number comes from reserve; begin notes
 * its byte offset and hands out the shared buffer, the caller appends the body, and end closes it.
 * A full buffer goes out through flush, which keeps the running checksums and the byte count that
 * the offsets, contentId and close depend on. close writes the cross-reference table from those
 * offsets, so it comes after the last object.
 */
#include "platform/render/pdf_writer.h"

#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cmath>

#include "platform/files/files.h"

namespace ech31::pdf {
namespace {

constexpr size_t kFlushAt = 1 << 20;
// Entry n is 10^n, so the number of decimals that indexes it must stay within 0..6.
constexpr int64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr char kHex[] = "0123456789ABCDEF";

// Code points of valid UTF-8; invalid bytes are skipped.
template <typename F>
void eachCodePoint(std::string_view s, F&& f) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80             ? 1
                 : (c & 0xE0) == 0xC0 ? 2
                 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4
                                      : 0;
    if (len == 0 || i + len > s.size()) {
      ++i;
      continue;
    }
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    // After a bad sequence only the lead byte is skipped: in C3 41 the 41 is no continuation byte,
    // so it is read again as 'A'.
    i += ok ? len : 1;
    if (ok) f(cp);
  }
}

}  // namespace

void putInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void putFixed(std::string& out, int64_t scaled, int decimals) {
  if (decimals <= 0) {
    putInt(out, scaled);
    return;
  }
  // The sign is written apart because the whole part may be 0: -72 with 3 decimals gives '-', then
  // 0, then .072.
  if (scaled < 0) {
    out += '-';
    scaled = -scaled;
  }
  const int64_t unit = kTens[decimals];
  putInt(out, scaled / unit);
  int64_t frac = scaled % unit;
  if (frac == 0) return;
  int digits = decimals;
  // Ends because frac is not 0 here. 12500 with 3 decimals leaves 500, cut to 5 with one digit:
  // 12.5. Leading zeros survive since digits, not frac, sets the length.
  while (frac % 10 == 0) {
    frac /= 10;
    --digits;
  }
  char buf[8];
  for (int k = digits - 1; k >= 0; --k) {
    buf[k] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  out += '.';
  out.append(buf, static_cast<size_t>(digits));
}

void putReal(std::string& out, double v, int decimals) {
  // NaN and infinities have no PDF form and are written as 0.
  if (!std::isfinite(v)) v = 0;
  decimals = decimals < 0 ? 0 : decimals > 6 ? 6 : decimals;
  double scaled = std::round(v * static_cast<double>(kTens[decimals]));
  // PDF readers hold reals of about ±32767 and more: keep far from int64's edge anyway.
  if (scaled > 9e15) scaled = 9e15;
  if (scaled < -9e15) scaled = -9e15;
  putFixed(out, static_cast<int64_t>(scaled), decimals);
}

void putName(std::string& out, std::string_view name) {
  out += '/';
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    // Spaces, controls, delimiters, '#' itself and bytes from 127 up are escaped one byte at a
    // time: "Times New" becomes /Times#20New.
    bool plain =
        c > 32 && c < 127 && std::string_view("()<>[]{}/%#").find(ch) == std::string_view::npos;
    if (plain) {
      out += ch;
    } else {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

void putTextString(std::string& out, std::string_view utf8) {
  bool ascii = true;
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126) ascii = false;
  }
  if (ascii) {
    out += '(';
    for (char ch : utf8) {
      if (ch == '(' || ch == ')' || ch == '\\') out += '\\';
      out += ch;
    }
    out += ')';
    return;
  }
  out += "<FEFF";
  putUtf16Hex(out, utf8);
  out += '>';
}

void putHex4(std::string& out, uint32_t v) {
  char buf[4] = {kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
  out.append(buf, 4);
}

void putUtf16Hex(std::string& out, std::string_view utf8) {
  eachCodePoint(utf8, [&](uint32_t cp) {
    // Beyond the 16-bit range a surrogate pair is needed: 1F600 less 10000 is F600, giving D83D
    // and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      putHex4(out, 0xD800 + (cp >> 10));
      putHex4(out, 0xDC00 + (cp & 0x3FF));
    } else {
      putHex4(out, cp);
    }
  });
}

Deflater::Deflater(int level) {
  ready_ = deflateInit(&z_, level) == Z_OK;
}

Deflater::~Deflater() {
  if (ready_) deflateEnd(&z_);
}

bool Deflater::compress(std::string_view data, std::string& out) {
  if (!ready_ || deflateReset(&z_) != Z_OK) return false;
  // Room for the worst case lets a single Z_FINISH call complete the stream; the surplus is cut
  // off afterwards.
  out.resize(deflateBound(&z_, static_cast<uLong>(data.size())));
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z_.avail_in = static_cast<uInt>(data.size());
  z_.next_out = reinterpret_cast<Bytef*>(out.data());
  z_.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z_, Z_FINISH);
  if (r != Z_STREAM_END) return false;
  out.resize(z_.total_out);
  return true;
}

PdfFile::~PdfFile() {
  abandon();
}

Status PdfFile::open(const std::string& path, Files& files) {
  abandon();
  error_ = 0;
  written_ = 0;
  offsets_.clear();
  buf_.clear();
  if (Status s = files.create(path, CreateMode::kReplace, false, file_); !s.ok()) {
    file_.reset();
    return s;
  }
  // An object's body is appended before end tests the size, so the buffer may pass kFlushAt; the
  // extra quarter is room for that.
  buf_.reserve(kFlushAt + (kFlushAt >> 2));
  // The second line's bytes above 127 tell tools that the file is binary.
  buf_ += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  return Status::Ok();
}

int PdfFile::reserve() {
  // Offset 0 marks a number whose object is not written yet; it cannot be a real offset, as the
  // header comes first.
  offsets_.push_back(0);
  return static_cast<int>(offsets_.size());
}

std::string& PdfFile::begin(int object) {
  if (object >= 1 && static_cast<size_t>(object) <= offsets_.size()) {
    offsets_[static_cast<size_t>(object) - 1] = written_ + buf_.size();
  }
  putInt(buf_, object);
  buf_ += " 0 obj\n";
  return buf_;
}

void PdfFile::end() {
  buf_ += "\nendobj\n";
  if (buf_.size() >= kFlushAt) flush();
}

void PdfFile::spill() {
  if (buf_.size() >= kFlushAt) flush();
}

void PdfFile::stream(int object, std::string_view dict, std::string_view data) {
  std::string& out = begin(object);
  out += "<<";
  out += dict;
  out += "/Length ";
  putInt(out, static_cast<int64_t>(data.size()));
  out += ">>\nstream\n";
  if (out.size() + data.size() > kFlushAt) {
    // What is buffered must go out first, or the file and the checksums would get the data ahead
    // of its own dictionary.
    flush();
    // A big stream goes to the file straight from the caller's memory.
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    adler_ = adler32(adler_, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uInt>(data.size()));
    if (error_ == 0 && file_) error_ = put(data);
    written_ += data.size();
  } else {
    out += data;
  }
  buf_ += "\nendstream";
  end();
}

std::string PdfFile::contentId() const {
  const auto* data = reinterpret_cast<const Bytef*>(buf_.data());
  const auto size = static_cast<uInt>(buf_.size());
  // The running checksums are carried on over the buffered bytes without storing the result, so
  // the identifier does not depend on where flushes fell.
  const unsigned long crc = crc32(crc_, data, size);
  const unsigned long adler = adler32(adler_, data, size);
  const uint64_t length = written_ + buf_.size();
  char id[33];
  std::snprintf(id, sizeof id, "%08lX%08lX%016llX", crc & 0xFFFFFFFFul, adler & 0xFFFFFFFFul,
                static_cast<unsigned long long>(length));
  return id;
}

void PdfFile::flush() {
  crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(buf_.data()), static_cast<uInt>(buf_.size()));
  adler_ =
      adler32(adler_, reinterpret_cast<const Bytef*>(buf_.data()), static_cast<uInt>(buf_.size()));
  // After a failure the bytes are dropped but still counted, so offsets keep advancing as if
  // written.
  if (!file_ || error_ != 0) {
    written_ += buf_.size();
    buf_.clear();
    return;
  }
  error_ = put(buf_);
  written_ += buf_.size();
  buf_.clear();
}

int PdfFile::put(std::string_view data) {
  const Status s = file_->append(data);
  return s.ok() ? 0 : (errnoOf(s) ? errnoOf(s) : EIO);
}

Status PdfFile::close(int root, int info, std::string_view id) {
  if (!file_) return fileError("No se pudo escribir el documento PDF", error_ ? error_ : EBADF);
  // Taken before the table is appended, because startxref must point at its first byte and the
  // loop below may flush.
  const uint64_t xref = written_ + buf_.size();
  buf_ += "xref\n0 ";
  putInt(buf_, static_cast<int64_t>(offsets_.size() + 1));
  buf_ += "\n0000000000 65535 f \n";
  for (uint64_t at : offsets_) {
    if (buf_.size() >= kFlushAt) flush();
    char line[21];
    // Ten digits, generation, in use (an object never written is listed as free).
    uint64_t v = at;
    for (int k = 9; k >= 0; --k) {
      line[k] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    // Each entry must be exactly 20 bytes, as readers find object n by multiplying: ten digits
    // plus this ten-byte tail. Offset 15 gives 0000000015 00000 n.
    std::string_view tail = at ? " 00000 n \n" : " 00001 f \n";
    std::copy(tail.begin(), tail.end(), line + 10);
    buf_.append(line, 20);
  }
  buf_ += "trailer\n<</Size ";
  putInt(buf_, static_cast<int64_t>(offsets_.size() + 1));
  buf_ += "/Root ";
  putInt(buf_, root);
  buf_ += " 0 R/Info ";
  putInt(buf_, info);
  buf_ += " 0 R";
  if (!id.empty()) {
    buf_ += "/ID[<";
    buf_ += id;
    buf_ += "><";
    buf_ += id;
    buf_ += ">]";
  }
  buf_ += ">>\nstartxref\n";
  putInt(buf_, static_cast<int64_t>(xref));
  buf_ += "\n%%EOF\n";
  flush();
  const Status closed = file_->close();
  if (!closed.ok() && error_ == 0) error_ = errnoOf(closed) ? errnoOf(closed) : EIO;
  const std::string path = file_->path();
  file_.reset();
  return error_ ? fileError("No se pudo escribir el archivo " + path, error_) : Status::Ok();
}

void PdfFile::abandon() {
  file_.reset();
  buf_.clear();
}

}  // namespace ech31::pdf
