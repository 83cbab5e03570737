// Pictures of a PDF file: each distinct Image becomes one image object, written when a
// page first shows it and referenced by every page after. A JPEG goes in as its original
// bytes (DCTDecode); any other picture as its RGB rows, compressed.
//
// Images are told apart by identity (the pages share one Image per picture). A picture no
// page holds any more is let go: a run whose pictures keep changing stays flat in memory
// (should the same Image come back after that, it is written again).
// Threading: one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/page.h"
#include "platform/render/pdf_writer.h"

namespace ech31::pdf {

// Size and components of a JPEG, read from its frame header.
struct JpegInfo {
  int width = 0, height = 0, components = 0, bits = 0;
};
// False when `jpeg` is no JPEG whose frame header can be read, or one of a kind a PDF
// cannot take as is (not 8 bits; not 1, 3 or 4 components).
bool readJpegInfo(const std::string& jpeg, JpegInfo& info);

class PdfImages {
 public:
  // The resource number (/Im<n>) of `image`, writing its object on first use.
  int use(const std::shared_ptr<const Image>& image, PdfFile& file, Deflater& deflater);
  // "/Im1 7 0 R..." for a resources dictionary: every image written so far.
  void resources(std::string& out) const;

 private:
  struct Held {
    std::shared_ptr<const Image> image;
    int resource = 0;
  };
  std::unordered_map<const Image*, Held> held_;
  std::vector<int> objects_;  // object of /Im<n> at n - 1
};

}  // namespace ech31::pdf
