// PNG encoding of the crops the report shows. The build picks the source: libpng where it is
// found (png_encoder_libpng.cpp), else one that encodes nothing (png_encoder_none.cpp; the Windows
// build, which has no libpng), so a row there keeps no crops and says why.
#ifndef ZRHARNESS_QUALITY_PNG_ENCODER_H_
#define ZRHARNESS_QUALITY_PNG_ENCODER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace quality {

// Encodes rgb (width x height pixels, 3 bytes each, rows packed) as a PNG file into png; false,
// with png empty, when it cannot.
bool EncodeRgbPng(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, std::string& png);

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_PNG_ENCODER_H_
