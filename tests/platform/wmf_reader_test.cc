/*
 * Checks that the metafile reader refuses damaged input and names the fault. A good file is made
 * in memory by our own writer, a few bytes are changed at known offsets, and the result goes to
 * readWmf, which returns an empty string for a good file and a Spanish message otherwise. The
 * helpers patch and read little-endian words and walk the records to find the one to damage.
 */
#include "platform/render/wmf_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/render/wmf_format.h"
#include "platform/render/wmf_writer.h"
#include "tests/platform/wmf_test_page.h"

namespace ech31 {
namespace {

// Low byte first. The string must already reach past `at` + 1, since nothing is appended.
void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
// Bytes pass through uint8_t because a plain char may be signed, and 0xFF would then spread ones
// over the high byte.
uint16_t get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}
// Placeable header (22) + header record (18): the first record starts at byte 40.
constexpr size_t kFirstRecord = 40;

// Offset of the first record with function `f` in a file written by us.
size_t find(const std::string& b, uint16_t f) {
  size_t pos = kFirstRecord;
  while (pos + 6 <= b.size()) {
    if (get16(b, pos + 4) == f) return pos;
    // A record states its size in 16-bit words, low half first, its own six-byte head included: a
    // size of 3 moves on 6 bytes. The size must not be zero, or the walk would stay in place.
    pos += 2 * (get16(b, pos) | (static_cast<size_t>(get16(b, pos + 2)) << 16));
  }
  return std::string::npos;
}

TEST(WmfReader, RejectsEveryStructuralFault) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
    const char* message;
  } cases[] = {
      {"wrong key", [](std::string& b) { b[0] = 0; }, "ubicable"},
      {"wrong checksum", [](std::string& b) { b[20] ^= 1; }, "suma de control"},
      {"zero units",
       [](std::string& b) {
         put16(b, 14, 0);
         // The checksum is the XOR of the words before it, so taking 1000 units out changes it by
         // 1000. Mending it lets the reader get as far as the units.
         put16(b, 20, get16(b, 20) ^ 1000);
       },
       "unidades"},
      {"wrong header size", [](std::string& b) { put16(b, 24, 8); }, "cabecera"},
      {"file size not the stated one", [](std::string& b) { b += std::string(2, '\0'); },
       "tamaño declarado"},
      {"odd length", [](std::string& b) { b += '\0'; }, "par"},
      {"largest record understated", [](std::string& b) { put32(b, 34, 3); }, "registro mayor"},
      {"record past the end", [](std::string& b) { put32(b, kFirstRecord, 0x7FFFFFFF); },
       "sale del archivo"},
      {"record shorter than 3 words", [](std::string& b) { put32(b, kFirstRecord, 2); },
       "menor que 3"},
      {"select of an empty slot",
       [](std::string& b) { put16(b, find(b, wmf::kSelectObject) + 6, 7); }, "ranura"},
      {"more objects than declared", [](std::string& b) { put16(b, 32, 0); }, "ranura"},
      {"no end record", [](std::string& b) { b.resize(b.size() - 6); }, "tamaño declarado"},
      {"text longer than its record",
       [](std::string& b) { put16(b, find(b, wmf::kExtTextOut) + 10, 30000); }, "corto"},
      {"bitmap source differs from its data",
       [](std::string& b) { put16(b, find(b, wmf::kStretchDib) + 12, 5); }, "origen"},
  };
  const std::string good = wmfBytes(testing::wmfTestPage());
  WmfFile f;
  // The untouched page must read well, or the refusals below would prove nothing about the damage.
  ASSERT_EQ(readWmf(good, f), "");
  for (const auto& c : cases) {
    std::string b = good;
    c.spoil(b);
    const std::string error = readWmf(b, f);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(WmfReader, EndRecordMustBeLastAndShortInputsAreRefused) {
  std::string b = wmfBytes(testing::wmfTestPage());
  WmfFile f;
  // Six more bytes after the end record, with the stated size grown to match.
  std::string extended = b + std::string("\x03\x00\x00\x00\x00\x00", 6);
  // The stated size counts words and leaves out the 22-byte placeable header.
  put32(extended, 28, static_cast<uint32_t>((extended.size() - 22) / 2));
  EXPECT_NE(readWmf(extended, f).find("después del registro final"), std::string::npos);
  // The lengths stand around the header edges: nothing, one byte, one short of the placeable
  // header, exactly that header, and one short of the first record.
  for (size_t n : {0, 1, 21, 22, 39}) {
    EXPECT_NE(readWmf(b.substr(0, n), f), "") << n;
  }
}

}  // namespace
}  // namespace ech31
