// MS-SSIM (Wang, Simoncelli and Bovik, "Multi-scale structural similarity for image quality
// assessment", 2003) of one luma plane pair, in the widely used reference form: an 11x11
// Gaussian window (sigma 1.5, normalised) over the valid region only, K1 = 0.01, K2 = 0.03,
// L = 2^bitDepth - 1, five scales weighted 0.0448, 0.2856, 0.3001, 0.2363, 0.1333, a 2x2 average
// and subsampling by 2 between scales, the mean contrast-structure term at every scale but the
// last and the mean SSIM (luminance times contrast-structure) at the last:
//   MS-SSIM = mean(ssim_4)^0.1333 * prod_{j<4} mean(cs_j)^w_j.
// Choices where variants differ (docs/metrics.md): an odd width or height loses its last column or
// row when halved; a negative mean term counts as 0 (MS-SSIM 0); a picture smaller than
// kMsSsimMinSide in either direction, too small for five scales, has no MS-SSIM (not-a-number).
#ifndef ZRHARNESS_QUALITY_MS_SSIM_H_
#define ZRHARNESS_QUALITY_MS_SSIM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quality/ms_ssim_kernels.h"

namespace quality {

// The coarsest scale (a sixteenth of each side, rounded down) must hold one 11x11 window.
constexpr int kMsSsimMinSide = 176;

// The working area of one MS-SSIM computation; reused from frame to frame by one worker.
class MsSsimScratch {
 public:
  // Makes room for planes of the given size; false when it cannot be had.
  bool Reserve(int width, int height);

 private:
  friend bool MeasureMsSsim(const uint8_t*, const uint8_t*, ptrdiff_t, int, int, int,
                            const quality::MsSsimKernels&, MsSsimScratch&, double*);
  friend bool MeasureMsSsim16(const uint16_t*, const uint16_t*, ptrdiff_t, int, int, int,
                              const quality::MsSsimKernels&, MsSsimScratch&, double*);
  int width = 0;
  int height = 0;
  // The two pictures of the scales after the first, one scale at a time; left uninitialised
  // (each scale is written whole before it is read), so a worker's first frame writes them once.
  std::unique_ptr<float[]> scaled[2];
  std::vector<float> rows;  // one strip's maps and its ring of filtered rows
};

// Measures the MS-SSIM of two planes of width x height 8-bit samples (bitDepth 8) at stride with
// the given kernels into *value; not-a-number when the picture is too small. Returns false (and
// leaves *value) only when the scratch area cannot be had.
bool MeasureMsSsim(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride, int width,
                   int height, int bitDepth, const quality::MsSsimKernels& kernels,
                   MsSsimScratch& scratch, double* value);

// The same for samples of 9 to 16 bits in two bytes each (values below 2^bitDepth; stride in
// samples): L = 2^bitDepth - 1. A bit depth outside 1 to 16 gives not-a-number.
bool MeasureMsSsim16(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride, int width,
                     int height, int bitDepth, const quality::MsSsimKernels& kernels,
                     MsSsimScratch& scratch, double* value);

// Returns -10 log10(1 - value): positive infinity for 1, not-a-number for not-a-number.
double MsSsimToDb(double value);

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_MS_SSIM_H_
