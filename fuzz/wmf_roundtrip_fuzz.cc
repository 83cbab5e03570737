// Two fuzzing modes chosen by the first byte: the metafile reader on arbitrary bytes (it must
// refuse or accept without reading outside the input), and a fuzzed Page written then read
// back (our own writer must always produce a file our strict reader accepts, with every
// non-empty text and every line in it).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "platform/render/wmf_reader.h"
#include "platform/render/wmf_writer.h"

namespace {

// Takes the values in a fixed order, since each call consumes input: reordering them changes the
// page that a saved input produces.
ech31::ResolvedFont fuzzFont(FuzzedDataProvider& in) {
  ech31::ResolvedFont f;
  f.family = in.ConsumeRandomLengthString(40);
  f.requested = in.ConsumeRandomLengthString(40);
  // The range takes in zero and negative sizes as well as very large ones.
  f.points = in.ConsumeFloatingPointInRange<double>(-10, 3000);
  f.weight = in.ConsumeIntegral<int>();
  f.italic = in.ConsumeBool();
  f.fixedPitch = in.ConsumeBool();
  f.color = in.ConsumeIntegral<uint32_t>();
  return f;
}

// Builds a page of at most 30 items whose values are not made to agree with one another, so the
// writer meets inconsistent pages too.
ech31::Page fuzzPage(FuzzedDataProvider& in) {
  ech31::Page p;
  p.width = in.ConsumeIntegralInRange<int>(1, 40000);
  p.height = in.ConsumeIntegralInRange<int>(1, 40000);
  const int n = in.ConsumeIntegralInRange<int>(0, 30);
  // Once the input runs out, the provider returns only range minimums and empty strings, so the
  // loop stops early instead of adding blank texts.
  for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {
        ech31::TextRun t;
        t.text = in.ConsumeRandomLengthString(300);
        t.font = fuzzFont(in);
        t.x = in.ConsumeIntegral<int>();
        t.baseline = in.ConsumeIntegral<int>();
        t.align = static_cast<ech31::TextAlign>(in.ConsumeIntegralInRange<int>(0, 2));
        t.clip = {in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                  in.ConsumeIntegral<int>()};
        // The number of advances is drawn apart from the text, so a 3-byte text may carry none or
        // 320.
        const int a = in.ConsumeIntegralInRange<int>(0, 320);
        for (int k = 0; k < a; ++k) t.advances.push_back(in.ConsumeIntegral<int16_t>());
        t.width = in.ConsumeIntegral<int>();
        p.texts.push_back(std::move(t));
        break;
      }
      case 1:
        // Braced values are evaluated left to right, so the same input gives the same line.
        p.lines.push_back({in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                           in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                           in.ConsumeIntegral<int>(), in.ConsumeIntegral<uint32_t>()});
        break;
      case 2: {
        auto img = std::make_shared<ech31::Image>();
        img->width = in.ConsumeIntegralInRange<int>(-1, 64);
        img->height = in.ConsumeIntegralInRange<int>(-1, 64);
        // The byte count ignores the size above: a 2 by 2 picture, which needs 12 bytes at three a
        // pixel, may get 0 or 12288, and a side may be 0 or -1.
        const size_t bytes = in.ConsumeIntegralInRange<size_t>(0, 64 * 64 * 3);
        img->rgb = in.ConsumeBytes<uint8_t>(bytes);
        p.images.push_back({img,
                            {in.ConsumeIntegral<int16_t>(), in.ConsumeIntegral<int16_t>(),
                             in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()}});
        break;
      }
      default:
        // The number runs to 40, beyond the 30 items a page can hold, and is not matched to the
        // items added.
        p.order.emplace_back(static_cast<ech31::DrawKind>(in.ConsumeIntegralInRange<uint8_t>(0, 3)),
                             in.ConsumeIntegralInRange<uint32_t>(0, 40));
    }
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ech31::WmfFile f;
  if (data[0] % 2 == 0) {
    (void)ech31::readWmf(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), f);
    return 0;
  }
  // With no bytes after the first, the page is 1 by 1 with no items, and its file must still be
  // accepted.
  FuzzedDataProvider in(data + 1, size - 1);
  const ech31::Page page = fuzzPage(in);
  const std::string bytes = ech31::wmfBytes(page);
  if (!ech31::readWmf(bytes, f).empty()) std::abort();
  // Random order entries need not name every item once, so counts are compared only without them.
  // Texts "" and "A" with two lines must read back as one text and two lines.
  if (page.order.empty()) {
    size_t texts = 0;
    for (const auto& t : page.texts) texts += !t.text.empty();
    if (f.texts.size() != texts || f.lines.size() != page.lines.size()) std::abort();
  }
  return 0;
}
