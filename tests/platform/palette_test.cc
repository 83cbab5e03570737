// Pictures as 256 colours: exact when they have that many or fewer; otherwise the colours most
// pixels have stay exact and the rest move little, the same way every time.
#include "platform/render/palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace ech31 {
namespace {

std::vector<uint8_t> pixelsOf(const std::vector<uint32_t>& colours) {
  std::vector<uint8_t> rgb;
  for (uint32_t c : colours) {
    rgb.push_back(static_cast<uint8_t>(c >> 16));
    rgb.push_back(static_cast<uint8_t>(c >> 8));
    rgb.push_back(static_cast<uint8_t>(c));
  }
  return rgb;
}

uint32_t colourOf(const Palette& p, size_t pixel) {
  return p.colours[p.index[pixel]];
}

TEST(Palette, FewColoursAreKeptInTheOrderTheyAppear) {
  const std::vector<uint32_t> colours = {0x00FF00, 0x123456, 0x00FF00, 0xFFFFFF};
  const auto rgb = pixelsOf(colours);
  const Palette p = paletteOf(rgb.data(), colours.size());
  EXPECT_TRUE(p.exact);
  EXPECT_EQ(p.colours, (std::vector<uint32_t>{0x00FF00, 0x123456, 0xFFFFFF}));
  for (size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(colourOf(p, i), colours[i]);
}

// A logo: three flat colours over most pixels, and 600 blends of them at the edges.
TEST(Palette, ALogoKeepsItsMainColoursAndItsBlendsStayNear) {
  std::vector<uint32_t> colours;
  for (int i = 0; i < 3000; ++i) colours.push_back(0x1E6B4A);  // green
  for (int i = 0; i < 3000; ++i) colours.push_back(0xFFFFFF);
  for (int i = 0; i < 1000; ++i) colours.push_back(0xF2C230);  // yellow
  for (int k = 0; k < 600; ++k) {
    const int t = k % 200 + 28, from = k < 300 ? 0x1E6B4A : 0xF2C230;
    uint32_t c = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
      const int a = (from >> shift) & 0xFF, b = 0xFF;
      c = (c << 8) | static_cast<uint32_t>((a * (255 - t) + b * t) / 255);
    }
    colours.push_back(c | static_cast<uint32_t>(k & 1));  // two variants of each blend
  }
  const auto rgb = pixelsOf(colours);
  const Palette p = paletteOf(rgb.data(), colours.size());
  EXPECT_FALSE(p.exact);
  EXPECT_LE(p.colours.size(), 256u);
  EXPECT_EQ(colourOf(p, 0), 0x1E6B4Au);
  EXPECT_EQ(colourOf(p, 3000), 0xFFFFFFu);
  EXPECT_EQ(colourOf(p, 6000), 0xF2C230u);
  int worst = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    for (int shift = 0; shift <= 16; shift += 8) {
      const int a = (colours[i] >> shift) & 0xFF, b = (colourOf(p, i) >> shift) & 0xFF;
      worst = std::max(worst, std::abs(a - b));
    }
  }
  EXPECT_LE(worst, 6);
  const Palette again = paletteOf(rgb.data(), colours.size());
  EXPECT_EQ(again.colours, p.colours);
  EXPECT_EQ(again.index, p.index);
}

}  // namespace
}  // namespace ech31
