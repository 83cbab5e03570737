// The low level of our PDF files: numbers and names as PDF reads them, numbered objects
// streamed to a file, the cross-reference table and trailer, and zlib compression.
//
// Numbers never depend on the locale and never take an exponent: integers through
// std::to_chars, fractions as fixed-point integers ("12.5", "-0.072", "3"). Page units
// (thousandths of an inch) become points exactly: n * 72 / 1000 has at most three decimals.
//
// Threading: one thread at a time per object.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

namespace ech31::pdf {

void putInt(std::string& out, int64_t v);
// scaled / 10^decimals, trailing zeros (and a bare '.') dropped.
void putFixed(std::string& out, int64_t scaled, int decimals);
// `v` rounded to `decimals` (0..6) decimals.
void putReal(std::string& out, double v, int decimals);
// Thousandths of an inch as points.
inline void putPoints(std::string& out, int64_t thousandths) {
  putFixed(out, thousandths * 72, 3);
}
// "/Name", with #xx for what a name cannot hold as is.
void putName(std::string& out, std::string_view name);
// A text string: (literal) for printable ASCII, <FEFF...> (UTF-16BE) otherwise.
void putTextString(std::string& out, std::string_view utf8);
// Four upper-case hex digits.
void putHex4(std::string& out, uint32_t v);
// UTF-16BE hex digits of the UTF-8 text `utf8` (invalid bytes are skipped).
void putUtf16Hex(std::string& out, std::string_view utf8);

// A deflate compressor kept for many streams: its state is made once.
class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // `data` compressed (zlib format) into `out` (replaced). False when zlib fails.
  bool compress(std::string_view data, std::string& out);

 private:
  z_stream z_{};
  bool ready_ = false;
};

// A PDF file written front to back. Objects are numbered from 1; their offsets are kept
// for the cross-reference table. Writes go through a buffer; a failed write is kept and
// reported by error() and close(), and everything after it is dropped.
class PdfFile {
 public:
  PdfFile() = default;
  ~PdfFile();
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // Creates (or replaces) `path` through `files` (which outlives this object) and writes the
  // header. Failure: the kFileError of `files`.
  Status open(const std::string& path, Files& files);
  bool isOpen() const { return file_ != nullptr; }
  // A new object number.
  int reserve();
  // The buffer to append an object's body to between begin() and end().
  std::string& begin(int object);
  void end();
  // Inside a long object (the page tree of a long batch): hands what the buffer holds to the
  // file once it is full, so that the buffer never outgrows its room. The bytes are the same.
  void spill();
  // A whole stream object: `dict` holds the dictionary's entries except /Length.
  void stream(int object, std::string_view dict, std::string_view data);
  // The errno value of the first failed write (0: none).
  int error() const { return error_; }
  // An identifier made from every byte written so far (32 hex digits): the same content
  // gives the same identifier, so two runs over the same data write the same file.
  std::string contentId() const;
  // Cross-reference table, trailer and close. Failure: a kFileError carrying the errno value
  // of the first failed write or of the close.
  Status close(int root, int info, std::string_view id);
  // Closes without completing the file (after a failure).
  void abandon();

 private:
  void flush();
  int put(std::string_view data);  // 0 or the errno value

  std::unique_ptr<File> file_;
  int error_ = 0;
  uint64_t written_ = 0;               // bytes handed to the file so far
  unsigned long crc_ = 0, adler_ = 1;  // of the bytes handed to the file so far
  std::string buf_;
  std::deque<uint64_t> offsets_;  // per object number - 1; 0: not written (in blocks: no copy
                                  // and no spare room as a long document grows)
};

}  // namespace ech31::pdf
