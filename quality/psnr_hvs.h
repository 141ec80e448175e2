// PSNR-HVS as libvmaf 3.2.0's psnr_hvs extractor computes it (the Daala tools' implementation
// of Egiazarian et al.'s PSNR-HVS with Ponomarenko et al.'s contrast masking): 8x8 blocks every
// 7 samples, the Daala integer DCT of both, each coefficient's error above the block's masking
// threshold weighted by the contrast sensitivity table of the plane (Y, or Cb / Cr of 4:2:0),
// squared and averaged; the float arithmetic is the reference's, step by step.
//   value of a plane = mean weighted squared error / (2^B - 1)^2;
//   psnr_hvs_y / cb / cr = -10 log10(value); psnr_hvs = -10 log10(0.8 Y + 0.1 (Cb + Cr)).
// Pooled over frames by the arithmetic mean of the per-frame dB values (libvmaf's mean).
#ifndef ZRHARNESS_QUALITY_PSNR_HVS_H_
#define ZRHARNESS_QUALITY_PSNR_HVS_H_

#include <cstdint>

namespace quality {

// The values of one frame pair: Y, Cb, Cr and combined, in dB.
struct PsnrHvsValues {
  double y = 0;
  double cb = 0;
  double cr = 0;
  double combined = 0;
};

// Returns the mean weighted squared error of one plane (width x height samples, rows one after
// the other) against its distorted copy, divided by (2^bitDepth - 1)^2; plane 0 is luma, 1 Cb,
// 2 Cr (their tables). NaN for planes smaller than 8x8.
double PsnrHvsPlane(const uint8_t* source, const uint8_t* decoded, int width, int height,
                    int plane);
double PsnrHvsPlane16(const uint16_t* source, const uint16_t* decoded, int width, int height,
                      int bitDepth, int plane);

// Measures one 4:2:0 frame pair (Y w*h, then U and V (w/2)*(h/2); two-byte samples for bit
// depths above 8). False for frames whose planes are smaller than 8x8 or bit depths above 12
// (libvmaf's limit).
bool MeasurePsnrHvs(const uint8_t* source, const uint8_t* decoded, int width, int height,
                    PsnrHvsValues* values);
bool MeasurePsnrHvs16(const uint16_t* source, const uint16_t* decoded, int width, int height,
                      int bitDepth, PsnrHvsValues* values);

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_PSNR_HVS_H_
