/*
 * Decodes pictures built in memory with libjpeg and libpng, so the expected pixels come from a
 * formula and not from stored samples. The helpers return whole files as strings; the fixture
 * writes them to a temporary folder of its own, because decodeImageFile takes a path, and removes
 * the folder afterwards. Broken inputs are made by cutting or patching valid files, and must give
 * null together with a message that names the problem.
 */
#include "platform/render/image_decoder.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace ech31 {
namespace {

// Pixel (x, y) of the test pictures: a red-to-blue ramp across, green down.
uint8_t channel(int x, int y, int c) {
  // The ramps stay within a byte up to x = 12 and y = 8 and wrap beyond that. The 9 x 7 pictures
  // compared pixel by pixel stay inside: their last pixel (8, 6) is (95, 180, 160). The 40 x 40
  // ones wrap, but are used just for damaged files.
  return static_cast<uint8_t>(c == 0 ? 255 - x * 20 : c == 1 ? y * 30 : x * 20);
}

std::string makeJpeg(int w, int h, bool gray = false) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // libjpeg needs the error manager in place before the compressor is created, since creation
  // itself can report an error.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so it is set first. They also fill in the sampling
  // factors and quality tables, so the changes below have to come after this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  for (int c = 0; c < cinfo.num_components; ++c) {  // no colour subsampling: keep pixels close
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(w * cinfo.input_components);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < cinfo.input_components; ++c) {
        row[x * cinfo.input_components + c] = gray ? 128 : channel(x, y, c);
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer and its size are final only after jpeg_finish_compress. jpeg_mem_dest allocated it
  // with malloc and leaves it to the caller, hence the copy and then the free.
  std::string out(reinterpret_cast<char*>(buf), size);
  std::free(buf);
  return out;
}

// `alpha`: RGBA with the right half fully transparent.
std::string makePng(int w, int h, bool alpha = false) {
  png_image img;
  // libpng's simplified interface requires the structure to be zeroed, its opaque pointer above
  // all, before the version and the size are filled in.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const int comps = alpha ? 4 : 3;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * comps);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) px[(y * w + x) * comps + c] = channel(x, y, c);
      // Integer division places the edge: with w = 4, columns 0 and 1 are opaque, 2 and 3
      // transparent.
      if (alpha) px[(y * w + x) * comps + 3] = x < w / 2 ? 255 : 0;
    }
  }
  png_alloc_size_t size = 0;
  // With a null buffer the call only works out the size; the second call writes. The row stride of
  // 0 means tightly packed rows.
  EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// A PNG header that claims `w` x `h` pixels (the rest of the file is missing).
std::string pngClaiming(uint32_t w, uint32_t h) {
  std::string s = makePng(1, 1);
  auto put = [&](size_t at, uint32_t v) {
    // PNG numbers are big-endian: 10000 is 0x2710 and is stored as 00 00 27 10.
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  // After the 8-byte signature and the 4-byte chunk length, the IHDR type stands at 12, the width
  // at 16, the height at 20 and the checksum at 29. The checksum covers type and data, 4 + 13 = 17
  // bytes from 12. It is computed after both numbers are patched, so that the file is refused for
  // its size and not for a bad checksum.
  put(16, w);
  put(20, h);
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data() + 12), 17));
  put(29, crc);
  return s;
}

class ImageDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/image_decoder_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned. Using a name again replaces the earlier file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST_F(ImageDecoder, ReadsJpegAndPngByContentWhateverTheName) {
  struct Case {
    std::string name, bytes;
    int tolerance;  // JPEG is lossy
    bool jpeg;
  } cases[] = {
      {"logo.jpg", makeJpeg(9, 7), 6, true},
      {"logo.png", makeJpeg(9, 7), 6, true},  // misnamed
      {"logo.png", makePng(9, 7), 0, false},
      {"logo", makePng(9, 7), 0, false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto img = decodeImageFile(file(c.name, c.bytes), error);
    ASSERT_NE(img, nullptr) << c.name << ": " << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(img->width, 9);
    EXPECT_EQ(img->height, 7);
    // Stops the test here on a wrong size, so the loops below cannot read past the buffer.
    ASSERT_EQ(img->rgb.size(), 9u * 7u * 3u);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 9; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          EXPECT_NEAR(img->rgb[(y * 9 + x) * 3 + ch], channel(x, y, ch), c.tolerance) << c.name;
        }
      }
    }
    // A JPEG's own bytes are kept beside the decoded rows, whatever the file is called; a PNG
    // leaves the field empty.
    EXPECT_EQ(img->jpeg.empty(), !c.jpeg);
    if (c.jpeg) {
      EXPECT_EQ(img->jpeg, c.bytes);
    }
  }
}

TEST_F(ImageDecoder, GrayJpegBecomesRgbAndTransparencyIsWhitePaper) {
  std::string error;
  auto gray = decodeImageFile(file("g.jpg", makeJpeg(4, 4, true)), error);
  ASSERT_NE(gray, nullptr) << error;
  EXPECT_NEAR(gray->rgb[0], 128, 2);
  EXPECT_EQ(gray->rgb[0], gray->rgb[1]);
  auto alpha = decodeImageFile(file("a.png", makePng(4, 2, true)), error);
  ASSERT_NE(alpha, nullptr) << error;
  EXPECT_EQ(alpha->rgb[0], channel(0, 0, 0));  // opaque left half keeps its colour
  // The file stores (195, 0, 60) with alpha 0 at this pixel, so 255 in both channels can only come
  // from laying it over white.
  EXPECT_EQ(alpha->rgb[3 * 3], 255);           // transparent right half is white
  EXPECT_EQ(alpha->rgb[3 * 3 + 1], 255);
}

TEST_F(ImageDecoder, BadFilesGiveNullAndASpanishMessage) {
  const std::string jpeg = makeJpeg(40, 40);
  const std::string png = makePng(40, 40);
  // The files are written while this table is built. Cutting 20 bytes from the PNG removes the
  // 12-byte IEND chunk and the last 8 bytes of the chunk before it. The huge one claims 100
  // million pixels, 300 MB as RGB, in a file of a few bytes.
  struct Case {
    std::string what, path, message;
  } cases[] = {
      {"missing", dir_ + "/no_existe.jpg", "No se encontró"},
      {"folder", dir_, "no es un archivo"},
      {"empty", file("vacio.jpg", ""), "está vacío"},
      {"text", file("texto.jpg", "esto no es una imagen"), "no es una imagen JPEG ni PNG"},
      {"truncated jpeg", file("corta.jpg", jpeg.substr(0, jpeg.size() / 2)), "dañada o incompleta"},
      {"jpeg header only", file("cabecera.jpg", jpeg.substr(0, 4)), "dañada o incompleta"},
      {"truncated png", file("corta.png", png.substr(0, png.size() - 20)), "dañada o incompleta"},
      {"png signature only", file("firma.png", png.substr(0, 8)), "dañada o incompleta"},
      {"huge png", file("enorme.png", pngClaiming(10000, 10000)), "demasiado grande"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(decodeImageFile(c.path, error), nullptr) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ImageDecoderBytes, HugeJpegIsRefusedBeforeDecoding) {
  // A JPEG whose frame header claims 60000 x 60000 pixels.
  std::string j = makeJpeg(8, 8);
  // FF C0 opens the baseline frame header. Two bytes of length and one of precision follow the
  // marker, so the height is at +5 and the width at +7, both big-endian; EA 60 is 60000. The
  // product, 3.6 billion pixels, does not fit a signed 32-bit integer.
  const size_t sof = j.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  j[sof + 5] = static_cast<char>(0xEA);
  j[sof + 6] = static_cast<char>(0x60);
  j[sof + 7] = static_cast<char>(0xEA);
  j[sof + 8] = static_cast<char>(0x60);
  std::string error;
  EXPECT_EQ(decodeImageBytes(j, "grande.jpg", error), nullptr);
  EXPECT_NE(error.find("demasiado grande"), std::string::npos) << error;
}

}  // namespace
}  // namespace ech31
