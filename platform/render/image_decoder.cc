/*
 * Turns picture bytes into packed 8-bit RGB rows. A file is first checked by stat and read whole
 * into memory, then goes the same way as bytes given directly: the leading signature picks the
 * JPEG or PNG decoder. Both decoders check the pixel count from the header before allocating the
 * pixel buffer, and report failure by returning false with `error` filled in, upon which the
 * half-filled Image is dropped.
 */
#include "platform/render/image_decoder.h"

#include <jpeglib.h>
// jerror.h needs jpeglib.h first.
#include <jerror.h>
#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/files/file_messages.h"

namespace ech31 {
namespace {

constexpr off_t kMaxImageFileBytes = 256 * 1024 * 1024;

std::string tooBig(const std::string& name, int64_t pixels) {
  return "La imagen " + name + " es demasiado grande (" + std::to_string(pixels) +
         " píxeles; el máximo es " + std::to_string(kMaxImagePixels) + ")";
}
std::string broken(const std::string& name) {
  return "La imagen " + name + " está dañada o incompleta";
}

// mgr must stay the first member: the callbacks get a pointer to it from libjpeg and cast it back
// to JpegError.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool truncated = false;
};

// libjpeg requires that error_exit never returns, so this jumps back to the setjmp in decodeJpeg.
void jpegFail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
void jpegMessage(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  // On data that ends early libjpeg only warns and fills in the rest, so the warning is remembered
  // here for decodeJpeg to treat as a failure. Other warnings are let pass.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) e->truncated = true;
}
void jpegSilent(j_common_ptr) {}

// Everything the longjmp may skip lives outside this function's frame (in `img`), so no
// destructor is bypassed.
bool decodeJpeg(std::string_view bytes, Image& img, std::vector<uint8_t>& scratch,
                std::string& error, const std::string& name) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegMessage;
  err.mgr.output_message = jpegSilent;
  // Set before the decompressor is created, so that errors from the calls below land here and its
  // memory is released.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    error = broken(name);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const int64_t pixels = static_cast<int64_t>(cinfo.image_width) * cinfo.image_height;
  if (pixels <= 0 || pixels > kMaxImagePixels) {
    jpeg_destroy_decompress(&cinfo);
    error = pixels <= 0 ? broken(name) : tooBig(name, pixels);
    return false;
  }
  // libjpeg turns YCCK into CMYK but not CMYK into RGB, so both kinds are read as four components
  // and converted in the row loop.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const int comps = cinfo.output_components;
  if ((cmyk && comps != 4) || (!cmyk && comps != 3))
    jpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
  img.width = static_cast<int>(cinfo.output_width);
  img.height = static_cast<int>(cinfo.output_height);
  img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
  scratch.resize(static_cast<size_t>(img.width) * comps);
  JSAMPROW row = scratch.data();
  while (cinfo.output_scanline < cinfo.output_height) {
    // The target row is worked out before the read, because jpeg_read_scanlines advances
    // output_scanline.
    uint8_t* out = img.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * img.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
    for (int x = 0; x < img.width; ++x) {
      if (cmyk) {
        // Adobe writes inverted CMYK: each value is already 255 - ink.
        const int k = row[x * 4 + 3];
        // With a stored colour value of 200 and k of 128, the result is 200 * 128 / 255 = 100; k =
        // 0, full black ink, gives 0.
        for (int c = 0; c < 3; ++c) out[x * 3 + c] = static_cast<uint8_t>(row[x * 4 + c] * k / 255);
      } else {
        std::memcpy(out + x * 3, row + x * 3, 3);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Tested after jpeg_finish_decompress, which reads on to the end marker and can still meet the
  // early end of the data.
  if (err.truncated) {
    error = broken(name);
    return false;
  }
  img.jpeg.assign(bytes);
  return true;
}

bool decodePng(std::string_view bytes, Image& img, std::string& error, const std::string& name) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    error = broken(name);
    return false;
  }
  const int64_t pixels = static_cast<int64_t>(png.width) * png.height;
  if (pixels <= 0 || pixels > kMaxImagePixels) {
    // A read that has begun holds libpng memory, so leaving before it is finished needs this call.
    png_image_free(&png);
    error = pixels <= 0 ? broken(name) : tooBig(name, pixels);
    return false;
  }
  png.format = PNG_FORMAT_RGB;
  img.width = static_cast<int>(png.width);
  img.height = static_cast<int>(png.height);
  // PNG_IMAGE_SIZE depends on png.format, so the format must be set first.
  img.rgb.resize(PNG_IMAGE_SIZE(png));
  const png_color white{255, 255, 255};  // transparent parts are shown on white paper
  // A row stride of 0 means tightly packed rows; the size test confirms the width x 3 layout that
  // drawing relies on.
  if (!png_image_finish_read(&png, &white, img.rgb.data(), 0, nullptr) ||
      img.rgb.size() != static_cast<size_t>(img.width) * img.height * 3) {
    png_image_free(&png);
    error = broken(name);
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const Image> decodeImageBytes(std::string_view bytes, const std::string& name,
                                              std::string& error) {
  error.clear();
  if (bytes.empty()) {
    error = "El archivo de imagen " + name + " está vacío";
    return nullptr;
  }
  auto img = std::make_shared<Image>();
  img->sourcePath = name;
  const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
  bool ok = false;
  // Owned here rather than in decodeJpeg, where a longjmp would skip its destructor.
  std::vector<uint8_t> scratch;
  if (bytes.size() >= 3 && u[0] == 0xFF && u[1] == 0xD8 && u[2] == 0xFF) {
    ok = decodeJpeg(bytes, *img, scratch, error, name);
  } else if (bytes.size() >= 8 && png_sig_cmp(u, 0, 8) == 0) {
    ok = decodePng(bytes, *img, error, name);
  } else {
    error = "El archivo " + name + " no es una imagen JPEG ni PNG";
  }
  if (!ok) return nullptr;
  return img;
}

std::shared_ptr<const Image> decodeImageFile(const std::string& path, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, since building the message could change errno.
    const int err = errno;
    error = err == ENOENT
                ? "No se encontró el archivo de imagen " + path
                : "No se pudo leer el archivo de imagen " + path + ": " + fileErrorText(err);
    return nullptr;
  }
  // Checked before opening, as opening a pipe could block until something writes to it.
  if (!S_ISREG(st.st_mode)) {
    error = "El nombre de imagen " + path + " no es un archivo";
    return nullptr;
  }
  if (st.st_size > kMaxImageFileBytes) {
    error = "El archivo de imagen " + path + " es demasiado grande";
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "No se pudo leer el archivo de imagen " + path + ": " + fileErrorText(errno);
    return nullptr;
  }
  std::ostringstream data;
  // An empty file leaves `data` empty, and decodeImageBytes then reports it.
  data << in.rdbuf();
  if (in.bad()) {
    error = "No se pudo leer el archivo de imagen " + path;
    return nullptr;
  }
  // The view points into a temporary string that lives only until this call returns, which is
  // enough because the decoders copy what they keep.
  return decodeImageBytes(data.str(), path, error);
}

}  // namespace ech31
