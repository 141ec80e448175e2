// A case's scales ("scales=\"1;1.5;2\""): the source size is divided by each, rounded to even,
// and the clip is encoded at that size too (docs/hull.md). The reader checks the text with
// ParseScales; the batch plans a row per scale and rate point and names the down-scaled clip with
// ScaledClipPath.
#ifndef ZRHARNESS_CONFIG_SCALES_H_
#define ZRHARNESS_CONFIG_SCALES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace config {

// The largest scale: a size divided further leaves too little of the picture to code.
constexpr double kMaxScale = 64;

// Reads ";"-separated scales (blanks around each allowed): each a finite decimal number from 1 to
// kMaxScale, none twice. Returns "" and the scales in the text's order, or what is wrong. An empty
// text gives the one scale 1.
std::string ParseScales(const std::string& text, std::vector<double>* scales);

// Returns size / scale rounded to the nearest even number (4:2:0 chroma needs even sizes), at
// least 2: 1280 / 1.5 gives 854, 720 / 1.5 gives 480, 1280 / 3 gives 426.
int32_t ScaledDimension(int32_t size, double scale);

// Returns the down-scaled clip's path beside the clip: "clips/a.yuv" at 640x360 gives
// "clips/a.yuv.640x360.lanczos.yuv".
std::string ScaledClipPath(const std::string& clip, int32_t width, int32_t height);

// One down-scaled clip to make: the raw 8-bit 4:2:0 source of width x height into target at
// scaledWidth x scaledHeight, every frame, Lanczos. The -compare batch hands it to the scaler the
// driver gives it (convert/scaled_clip.h).
struct ScaledClipJob {
  std::string source, target;
  int32_t width = 0, height = 0;
  int32_t scaledWidth = 0, scaledHeight = 0;
};

}  // namespace config

#endif  // ZRHARNESS_CONFIG_SCALES_H_
