/*
 * Writes a picture's object the first time a page shows it and returns its resource number, the
 * same one on later uses. A JPEG that readJpegInfo() accepts keeps its own bytes; other pictures
 * go in as RGB rows, deflated when that works and plain otherwise. held_ finds repeats by address
 * and may shrink, while objects_ only grows, so numbers already used in pages keep their meaning.
 */
#include "platform/render/pdf_images.h"

namespace ech31::pdf {

// Steps from marker to marker up to the first frame header. `info` may be partly filled even when
// the result is false.
bool readJpegInfo(const std::string& jpeg, JpegInfo& info) {
  const auto* d = reinterpret_cast<const unsigned char*>(jpeg.data());
  const size_t n = jpeg.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 4 <= n) {
    if (d[i] != 0xFF) return false;
    unsigned char m = d[i + 1];
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
      i += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return false;  // end or scan before any frame header
    // The length is big-endian and counts its own two bytes but not the marker: 00 10 means 16, so
    // the next marker is 18 bytes on.
    const size_t len = (static_cast<size_t>(d[i + 2]) << 8) | d[i + 3];
    if (len < 2 || i + 2 + len > n) return false;
    const unsigned char* seg = d + i + 4;
    // C4, C8 and CC lie in the frame range but mark Huffman tables, a reserved extension and
    // arithmetic coding settings.
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      // Two length bytes plus the six bytes read below.
      if (len < 8) return false;
      info.bits = seg[0];
      info.height = (seg[1] << 8) | seg[2];
      info.width = (seg[3] << 8) | seg[4];
      info.components = seg[5];
      return info.width > 0 && info.height > 0 && info.bits == 8 &&
             (info.components == 1 || info.components == 3 || info.components == 4);
    }
    i += 2 + len;
  }
  return false;
}

int PdfImages::use(const std::shared_ptr<const Image>& image, PdfFile& file, Deflater& deflater) {
  if (auto it = held_.find(image.get()); it != held_.end()) return it->second.resource;
  // A count of 1 means only held_ still owns the picture. Holding that reference until now kept
  // its address from being reused by another Image, which would then have matched the old key.
  std::erase_if(held_, [](const auto& entry) { return entry.second.image.use_count() <= 1; });

  const Image& im = *image;
  const int object = file.reserve();
  objects_.push_back(object);
  const int resource = static_cast<int>(objects_.size());
  held_[image.get()] = Held{image, resource};

  std::string dict = "/Type/XObject/Subtype/Image/Width ";
  JpegInfo jpeg;
  // The size comes from the JPEG header, since it must describe the very bytes embedded.
  if (!im.jpeg.empty() && readJpegInfo(im.jpeg, jpeg)) {
    putInt(dict, jpeg.width);
    dict += "/Height ";
    putInt(dict, jpeg.height);
    dict += jpeg.components == 1   ? "/ColorSpace/DeviceGray"
            : jpeg.components == 3 ? "/ColorSpace/DeviceRGB"
                                   : "/ColorSpace/DeviceCMYK";
    // CMYK JPEGs hold their inks inverted, as Adobe's programs write them and as our
    // decoder reads them (image_decoder.cc).
    if (jpeg.components == 4) dict += "/Decode[1 0 1 0 1 0 1 0]";
    dict += "/BitsPerComponent 8/Filter/DCTDecode";
    file.stream(object, dict, im.jpeg);
    return resource;
  }
  putInt(dict, im.width);
  dict += "/Height ";
  putInt(dict, im.height);
  dict += "/ColorSpace/DeviceRGB/BitsPerComponent 8";
  std::string packed;
  // Rows are taken as packed, three bytes per pixel with no padding: a 10 by 4 picture needs 120
  // bytes in im.rgb.
  const std::string_view rows(reinterpret_cast<const char*>(im.rgb.data()),
                              static_cast<size_t>(im.width) * im.height * 3);
  if (deflater.compress(rows, packed)) {
    dict += "/Filter/FlateDecode";
    file.stream(object, dict, packed);
  } else {
    file.stream(object, dict, rows);
  }
  return resource;
}

void PdfImages::resources(std::string& out) const {
  for (size_t k = 0; k < objects_.size(); ++k) {
    out += "/Im";
    putInt(out, static_cast<int64_t>(k + 1));
    out += ' ';
    putInt(out, objects_[k]);
    out += " 0 R";
  }
}

}  // namespace ech31::pdf
