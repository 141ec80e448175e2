#include "quality/png_encoder.h"

namespace quality {

bool EncodeRgbPng(const std::vector<uint8_t>&, int32_t, int32_t, std::string& png) {
  png.clear();
  return false;
}

}  // namespace quality
