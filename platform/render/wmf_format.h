// Numbers of the Windows Metafile records, shared by our writer and reader.
#pragma once

#include <cstdint>

namespace ech31::wmf {

inline constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// The first record starts after this header and the standard one: 22 + 2 * 9 = 40 bytes.
inline constexpr int kPlaceableBytes = 22;
inline constexpr uint16_t kHeaderWords = 9;
inline constexpr uint16_t kVersion = 0x0300;

enum Function : uint16_t {
  kEof = 0x0000,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetStretchBltMode = 0x0107,
  kSetTextAlign = 0x012E,
  kSelectObject = 0x012D,
  kDeleteObject = 0x01F0,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kExtTextOut = 0x0A32,
  kStretchDib = 0x0F43,
};

inline constexpr uint16_t kMapAnisotropic = 8;
inline constexpr uint16_t kTransparent = 1;
inline constexpr uint16_t kColorOnColor = 3;
inline constexpr uint16_t kTaBaseline = 24;
inline constexpr uint16_t kTaRight = 2;
// Contains the kTaRight bit (6 & 2 = 2), so a test for right alignment must compare both bits, not
// just that one.
inline constexpr uint16_t kTaCenter = 6;
inline constexpr uint16_t kEtoOpaque = 2;
inline constexpr uint16_t kEtoClipped = 4;
inline constexpr uint32_t kSrcCopy = 0x00CC0020;
// The writer cuts the name to 31 bytes, which leaves room for a closing zero.
inline constexpr int kFaceBytes = 32;

}  // namespace ech31::wmf
