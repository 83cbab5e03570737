#include "platform/report/picture_cache.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace ech31 {
namespace {

namespace fs = std::filesystem;

void writePng(const fs::path& path, int width) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, 2);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

// The logo is set for every receipt: the same file is decoded once, a changed one again, and
// a file that is no picture leaves the last good picture in place.
TEST(PictureCache, DecodesAFileOnceWhileItStaysTheSame) {
  const fs::path dir = fs::temp_directory_path() / ("picture_cache_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path logo = dir / "logo.png";
  writePng(logo, 3);
  PictureCache cache;
  bool changed = false;
  ASSERT_TRUE(cache.set(logo.string(), changed).ok());
  EXPECT_TRUE(changed);
  const Image* first = cache.picture().get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 3);
  ASSERT_TRUE(cache.set(logo.string(), changed).ok());
  EXPECT_FALSE(changed);
  EXPECT_EQ(cache.picture().get(), first);

  writePng(logo, 5);  // another size: another file
  ASSERT_TRUE(cache.set(logo.string(), changed).ok());
  EXPECT_TRUE(changed);
  EXPECT_EQ(cache.picture()->width, 5);

  std::ofstream(dir / "roto.png") << "no es una imagen";
  for (int i = 0; i < 2; ++i) {  // the second answer comes from memory, the same
    Status s = cache.set((dir / "roto.png").string(), changed);
    EXPECT_EQ(s.code, kRenderError);
    EXPECT_NE(s.message.find("roto.png"), std::string::npos) << s.message;
    EXPECT_FALSE(changed);
    EXPECT_EQ(cache.picture()->width, 5);
  }
  EXPECT_EQ(cache.set((dir / "falta.png").string(), changed).code, kRenderError);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ech31
