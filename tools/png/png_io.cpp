/*
 * Wraps libpng for the tools. write_png_rgb encodes a tightly packed 8-bit RGB buffer row by row
 * through the classic write API. read_png_rgba decodes any PNG to RGBA through the simplified
 * png_image API. Both return an empty string on success and a message on failure, so callers only
 * test empty().
 */
#include "png_io.hpp"

#include <png.h>

#include <cstdio>
#include <memory>

namespace vesko::png {

namespace {

// Closes the file whenever the writer returns, including from the libpng error branch.
struct File {
  std::FILE* f;
  ~File() {
    if (f) std::fclose(f);
  }
};

}  // namespace

std::string write_png_rgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * height * 3)
    return "picture size does not match its pixels";
  File file{std::fopen(path.c_str(), "wb")};
  if (!file.f) return "cannot open " + path + " for writing";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return "libpng could not start";
  }
  // libpng reports a write error by jumping back here; setjmp then returns non-zero, and the
  // structs are freed before the message goes out.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "libpng failed while writing " + path;
  }
  png_init_io(png, file.f);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<std::size_t>(y) * width * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return "";
}

std::string read_png_rgba(const std::string& path, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::string("cannot read ") + path + ": " + image.message;
  // Setting the format after the header is read makes libpng convert whatever the file holds to
  // 8-bit RGBA, so PNG_IMAGE_SIZE comes to width * height * 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  // A row stride of 0 means the rows are packed one after another, from the top.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    // Clearing out means a failed read never leaves a size that disagrees with its pixels.
    out = Picture{};
    return "cannot decode " + path + ": " + why;
  }
  return "";
}

}  // namespace vesko::png
