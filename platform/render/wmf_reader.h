// Our own Windows Metafile parser, used by the tests and the fuzzing to check what the writer
// makes. It checks the structure strictly (placeable key and checksum, header sizes, every
// record inside the file, object slots) and decodes the drawing into texts (back to UTF-8),
// lines, fonts and bitmaps with their positions.
//
// Pure function of its input; never reads outside `bytes`; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ech31 {

struct WmfRecordInfo {
  uint16_t function = 0;
  uint32_t offset = 0;     // bytes from the start of the file
  uint32_t sizeWords = 0;  // the record's own size field
};

struct WmfFont {
  std::string face;  // UTF-8
  int height = 0, width = 0, weight = 0;
  bool italic = false;
  uint8_t charset = 0, pitchAndFamily = 0;
};

struct WmfText {
  std::string text;   // UTF-8
  std::string bytes;  // as stored (Windows-1252)
  int x = 0, y = 0;
  uint16_t options = 0;
  int left = 0, top = 0, right = 0, bottom = 0;  // the rectangle when an option asks for one
  std::vector<int> advances;                     // empty when the record has none
  WmfFont font;                                  // the selected font (empty face when none)
  uint32_t color = 0;                            // 0x00RRGGBB
  uint16_t align = 0;
};

struct WmfLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int width = 0;
  uint32_t color = 0;  // 0x00RRGGBB
};

struct WmfBitmap {
  int x = 0, y = 0, width = 0, height = 0;  // destination
  int sourceWidth = 0, sourceHeight = 0;    // pixels
  int bitCount = 0;
  std::vector<uint8_t> rgb;  // top-down RGB when 24-bit or 8-bit with a palette, else empty
};

struct WmfFile {
  int left = 0, top = 0, right = 0, bottom = 0;
  int unitsPerInch = 0;
  uint32_t sizeWords = 0, maxRecord = 0;
  int objects = 0;
  int highestSlot = -1;  // highest object slot used
  uint16_t mapMode = 0, bkMode = 0;
  int windowOrgX = 0, windowOrgY = 0, windowExtX = 0, windowExtY = 0;
  std::vector<WmfRecordInfo> records;  // after the header, the end record included
  std::vector<WmfFont> fontsCreated;
  std::vector<WmfText> texts;
  std::vector<WmfLine> lines;
  std::vector<WmfBitmap> bitmaps;
};

// Parses `bytes`. Returns "" and fills `out` when the file is sound, else a Spanish message
// saying what is wrong (`out` then holds what was read before the fault).
std::string readWmf(std::string_view bytes, WmfFile& out);

}  // namespace ech31
