// XPSNR, the extended perceptually weighted PSNR of Helmrich, Bosse, Schwarz, Marpe and Wiegand
// ("A study of the extended perceptually weighted peak signal-to-noise ratio (XPSNR) for video
// compression with different resolutions and bit depths", ITU Journal: ICT Discoveries 3(1),
// 2020), computed as the authors' own published implementation computes it wherever the paper's
// text leaves a detail open. docs/metrics.md has the equations and every choice. In short, for a
// W x H picture of bit depth BD, R = W H / (3840 x 2160):
//   block size B = 4 x floor(32 sqrt(R) + 0.5) (a multiple of 4: 64 at 1920x1080, 44 at 1280x720);
//   below 4 (fewer than 2025 samples) XPSNR is the plain PSNR;
//   spatial high-pass of the source: Hs = [-1 -2 -1; -2 12 -2; -1 -2 -1] on every sample not on the
//   picture's border; above 2048 x 1152 samples a 6x6 high-pass on every 2x2 group instead, the
//   two samples at each border left out;
//   temporal: |s_i - s_(i-1)| (whole frame rate up to 32 per second) or |s_i - 2 s_(i-1) +
//   s_(i-2)| (above), times 2, on the samples (or 2x2 groups); a frame before the first is black;
//   block activity a_k = max(2^(BD-6), mean |hs| + mean 2|ht|); weight w_k = 1 / a_k; pictures of
//   at most 640 x 480 samples lower each block's weight to the largest of its neighbours' where it
//   is above it;
//   per plane c: D_c = round(sqrt(a_pic) x sum_k w_k SSE_c(block k)), a_pic = 2^(2 BD - 5) /
//   sqrt(R); chroma blocks co-located at half size;
//   XPSNR_c of a frame = 10 log10(samples_c (2^BD - 1)^2 / D_c), infinite for D_c = 0;
//   over frames: the same with the mean over frames of sqrt(D_c) in place of sqrt(D_c)
//   (infinite when that mean is below 1);
//   combined = (4 XPSNR_Y + XPSNR_U + XPSNR_V) / 6, per frame and over frames.
// The weights come from the source picture (and the source pictures before it) only.
#ifndef ZRHARNESS_QUALITY_XPSNR_H_
#define ZRHARNESS_QUALITY_XPSNR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quality/xpsnr_kernels.h"

namespace quality {

struct XpsnrSettings {
  int width = 0;   // even
  int height = 0;  // even
  int bitDepth = 8;
  int temporalOrder = 1;  // 1 or 2 (XpsnrTemporalOrder); 0 leaves the temporal term out
};

// Returns the block size B for a W x H picture (below 4: too small to weigh).
int XpsnrBlockSize(int width, int height);
// Returns the temporal high-pass order for a frame rate: 1 up to 32 whole frames per second, 2
// above; the ratio form takes the whole part of numerator / denominator.
int XpsnrTemporalOrder(int fps);
int XpsnrTemporalOrder(int fpsNumerator, int fpsDenominator);
// True when the activity is measured on 2x2 groups (more than 2048 x 1152 samples).
bool XpsnrDownsampled(int width, int height);

// The working areas of one XPSNR computation; reused from frame to frame by one worker.
struct XpsnrScratch {
  // Makes room for a width x height picture; false when the memory cannot be had.
  bool Reserve(int width, int height);

  int width = 0;
  int height = 0;
  std::vector<uint64_t> sums;    // three per block of a block row
  std::vector<double> weights;   // per block
  std::vector<double> lumaSse;   // per block
  std::vector<uint16_t> zeroes;  // two rows of black: the frames before the first
};

// Measures the weighted squared errors D_Y, D_U, D_V of one frame pair (8-bit 4:2:0 frames in the
// harness's layout: Y w*h, then U and V (w/2)*(h/2)) into weightedSse. previous1 and previous2 are
// the luma planes of the source frames one and two before (nullptr where there is none: such a
// frame is taken as black, as the authors' implementation starts). Returns false when the
// settings are not a measurable picture (width or height odd or below 2, a bit depth other than
// 8, a temporal order outside 0..2) or the scratch area cannot be had.
bool MeasureXpsnr(const XpsnrSettings& settings, const uint8_t* sourceFrame,
                  const uint8_t* decodedFrame, const uint8_t* previous1, const uint8_t* previous2,
                  const quality::XpsnrKernels& kernels, XpsnrScratch& scratch,
                  double weightedSse[3]);
// The same for frames of two-byte samples (host order, values below 2^bitDepth, bitDepth 9 to 16)
// in the same layout, counted in samples; false as above, with bit depths outside 9..16 refused.
bool MeasureXpsnr16(const XpsnrSettings& settings, const uint16_t* sourceFrame,
                    const uint16_t* decodedFrame, const uint16_t* previous1,
                    const uint16_t* previous2, const quality::XpsnrKernels& kernels,
                    XpsnrScratch& scratch, double weightedSse[3]);

// Returns 10 log10(samples * (2^bitDepth - 1)^2 / weightedSse): infinity for 0.
double XpsnrFromWeightedSse(double weightedSse, uint64_t samples, int bitDepth);
// Returns the XPSNR over frames of one plane from the frames' weighted squared errors: NaN for
// no frames.
double XpsnrPooled(const std::vector<double>& weightedSse, uint64_t samples, int bitDepth);
// Returns (4 y + u + v) / 6.
double XpsnrCombined(double y, double u, double v);

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_XPSNR_H_
