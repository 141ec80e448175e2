#include <png.h>

#include "quality/png_encoder.h"

namespace quality {

bool EncodeRgbPng(const std::vector<uint8_t>& rgb, int32_t width, int32_t height,
                  std::string& png) {
  png.clear();
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return false;
  png.resize(size);
  const bool written =
      png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
  png.resize(written ? size : 0);
  png_image_free(&image);
  return written;
}

}  // namespace quality
