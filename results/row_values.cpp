#include "results/row_values.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/video_encoder.h"

namespace results {

bool RowHasQuality(const RowResult& result) { return result.encode.ok && result.quality.ok; }

bool RateOffTarget(bool bitrateRow, double targetKbps, double achievedKbps) {
  if (!bitrateRow || !(targetKbps > 0) || !(achievedKbps > 0)) return false;
  return achievedKbps > kRateOffTargetFactor * targetKbps ||
         achievedKbps * kRateOffTargetFactor < targetKbps;
}

std::vector<std::string> FrameTypeLetters(const RowResult& result) {
  const std::vector<quality::FrameQuality>& frames = result.quality.frames;
  std::vector<std::string> letters(frames.size());
  const std::vector<int32_t>& types = result.encode.packetTypes;
  if (result.encode.pictureB != 0 || types.size() != frames.size()) return letters;
  for (size_t index = 0; index < types.size(); ++index) {
    switch (types[index]) {
      case kFrameTypeKey:
        letters[index] = "I";
        break;
      case kFrameTypeI:
        letters[index] = "i";
        break;
      case kFrameTypeP:
        letters[index] = "P";
        break;
      default:
        // A B picture cannot be here; any other value names no type.
        break;
    }
  }
  return letters;
}

std::string FrameValueText(double value) {
  // printf spells these "inf", "-inf", "nan" or "-nan" as the sign bit falls; readers get one
  // spelling each.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[400];  // room for the largest double in "%.6f"
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace results
