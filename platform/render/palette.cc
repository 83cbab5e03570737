/*
 * Reduces RGB pixels to a table of at most 256 colours plus one byte per pixel. The distinct
 * colours are counted first; if they fit, they become the table directly. Otherwise ranges of one
 * shared colour array are split until there are 256, each range is averaged, and each distinct
 * colour is matched to its nearest average.
 */
#include "platform/render/palette.h"

#include <algorithm>
#include <unordered_map>

namespace ech31 {
namespace {

struct Colour {
  uint32_t rgb = 0;
  uint32_t count = 0;
  int channel(int c) const { return static_cast<int>((rgb >> (16 - 8 * c)) & 0xFF); }
};

// A half-open stretch of the colour array. The ranges never overlap and together cover the array.
struct Range {
  size_t begin = 0, end = 0;
  int widestChannel = 0, spread = 0;
};

// On equal spreads the earlier channel wins, red before green before blue. A range of one colour
// gets spread 0.
void measure(const std::vector<Colour>& colours, Range& r) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (size_t i = r.begin; i < r.end; ++i) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], colours[i].channel(c));
      hi[c] = std::max(hi[c], colours[i].channel(c));
    }
  }
  r.spread = -1;
  for (int c = 0; c < 3; ++c) {
    if (hi[c] - lo[c] > r.spread) {
      r.spread = hi[c] - lo[c];
      r.widestChannel = c;
    }
  }
}

// Weighted by pixel count and rounded to nearest: 200 once and 101 three times give (503 + 2) / 4
// = 126. The range must not be empty, or n would be 0.
uint32_t average(const std::vector<Colour>& colours, const Range& r) {
  uint64_t sum[3] = {0, 0, 0}, n = 0;
  for (size_t i = r.begin; i < r.end; ++i) {
    for (int c = 0; c < 3; ++c) sum[c] += uint64_t(colours[i].channel(c)) * colours[i].count;
    n += colours[i].count;
  }
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) out = (out << 8) | static_cast<uint32_t>((sum[c] + n / 2) / n);
  return out;
}

// Squared distance is enough for comparing; its largest value, 3 * 255 * 255 = 195,075, fits
// easily.
uint32_t distance(uint32_t a, uint32_t b) {
  uint32_t d = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    d += static_cast<uint32_t>(x * x);
  }
  return d;
}

}  // namespace

Palette paletteOf(const uint8_t* rgb, size_t pixels) {
  Palette p;
  p.index.resize(pixels);
  std::unordered_map<uint32_t, uint32_t> slot;  // colour -> its place in `seen`
  std::vector<Colour> seen;
  std::vector<uint32_t> pixelColour(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t c =
        (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
    pixelColour[i] = c;
    auto [it, fresh] = slot.try_emplace(c, static_cast<uint32_t>(seen.size()));
    if (fresh) seen.push_back({c, 0});
    seen[it->second].count++;
  }
  if (seen.size() <= 256) {
    for (const Colour& c : seen) p.colours.push_back(c.rgb);
    for (size_t i = 0; i < pixels; ++i) p.index[i] = static_cast<uint8_t>(slot[pixelColour[i]]);
    return p;
  }
  p.exact = false;
  std::vector<Colour> colours = seen;
  // A fixed starting order, whatever order the pixels came in.
  std::sort(colours.begin(), colours.end(),
            [](const Colour& a, const Colour& b) { return a.rgb < b.rgb; });
  std::vector<Range> ranges{{0, colours.size()}};
  measure(colours, ranges[0]);
  while (ranges.size() < 256) {
    auto widest =
        std::max_element(ranges.begin(), ranges.end(),
                         [](const Range& a, const Range& b) { return a.spread < b.spread; });
    if (widest->spread <= 0) break;
    Range r = *widest;
    const int ch = r.widestChannel;
    // Reorders only this range's own stretch, so the others keep their colours. The tie on rgb
    // makes the order total, as the colours are distinct.
    std::sort(colours.begin() + static_cast<std::ptrdiff_t>(r.begin),
              colours.begin() + static_cast<std::ptrdiff_t>(r.end),
              [ch](const Colour& a, const Colour& b) {
                return a.channel(ch) != b.channel(ch) ? a.channel(ch) < b.channel(ch)
                                                      : a.rgb < b.rgb;
              });
    uint64_t total = 0;
    for (size_t i = r.begin; i < r.end; ++i) total += colours[i].count;
    uint64_t half = 0;
    size_t cut = r.begin + 1;
    // Stopping one short of the end leaves both halves non-empty. Counts 5, 1, 1, 1 cut after the
    // first colour; 1, 1, 1, 5 cut before the last.
    for (size_t i = r.begin; i + 1 < r.end; ++i) {
      half += colours[i].count;
      cut = i + 1;
      if (2 * half >= total) break;
    }
    Range a{r.begin, cut}, b{cut, r.end};
    measure(colours, a);
    measure(colours, b);
    *widest = a;
    // Comes after the write through `widest`, because growing the vector may invalidate that
    // iterator.
    ranges.push_back(b);
  }
  for (const Range& r : ranges) p.colours.push_back(average(colours, r));
  std::unordered_map<uint32_t, uint8_t> nearest;
  // Searched once per distinct colour, not per pixel. The nearest average may belong to another
  // range than the colour's own; on a tie the lower index stays.
  for (const Colour& c : colours) {
    uint32_t best = ~0u;
    uint8_t bestIndex = 0;
    for (size_t k = 0; k < p.colours.size(); ++k) {
      const uint32_t d = distance(c.rgb, p.colours[k]);
      if (d < best) {
        best = d;
        bestIndex = static_cast<uint8_t>(k);
      }
    }
    nearest[c.rgb] = bestIndex;
  }
  for (size_t i = 0; i < pixels; ++i) p.index[i] = nearest[pixelColour[i]];
  return p;
}

}  // namespace ech31
