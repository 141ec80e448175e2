// The elementary features the VMAF v0.6.1 models read, computed as libvmaf 3.2.0's default
// integer extractors compute them (libvmaf's own fixed-point arithmetic, rounding and border
// handling; docs/metrics.md has the definitions and every departure):
//   VIF at four scales (17-, 9-, 5- and 3-tap filters, decimation by 2 between scales),
//   ADM2 and its four scale values (Daubechies-2 wavelet, decoupling into restored and additive
//   parts, Watson's contrast sensitivity at viewing distance 3 H, contrast masking),
//   motion: the mean absolute difference of the blurred luma of a source frame and the source
//   frame before it (motion2, the smaller of a frame's and the next frame's, is pooled over
//   frames by VmafMotion2, quality/vmaf_model.h),
// and the same VIF and ADM with an enhancement gain limit (the NEG model's egl = 1).
//
// Only the luma planes are read. One VmafScratch serves one worker, frame after frame; the
// measuring functions never allocate once it has room for the picture.
#ifndef ZRHARNESS_QUALITY_VMAF_FEATURES_H_
#define ZRHARNESS_QUALITY_VMAF_FEATURES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quality/vmaf_kernels.h"

namespace quality {

// What one VMAF feature pass computes.
struct VmafFeatureSettings {
  int width = 0;  // the luma plane's
  int height = 0;
  int bitDepth = 8;           // 8 to kVmafMaxBitDepth
  bool limited = false;       // the enhancement-gain-limited VIF and ADM too
  double vifGainLimit = 1.0;  // their limits (libvmaf's vif_enhn_gain_limit, 1 to 100)
  double admGainLimit = 1.0;  // adm_enhn_gain_limit
  bool standard = true;       // the VIF and ADM without a limit (false: only the limited ones)
};

// The features of one frame pair. libvmaf's values: VIF per scale is num / den in float, ADM2
// num / den in double, the ADM scales num_s / den_s.
struct VmafFrameFeatures {
  double vif[4] = {0, 0, 0, 0};
  double adm2 = 0;
  double admScale[4] = {0, 0, 0, 0};
  double vifLimited[4] = {0, 0, 0, 0};  // with the gain limits (settings.limited)
  double adm2Limited = 0;
  double admScaleLimited[4] = {0, 0, 0, 0};
  // The source frame's motion against the source frame before it (0 for the first frame).
  double motion = 0;
};

// The working areas of one feature pass, reused frame after frame by one worker.
struct VmafScratch {
  // Makes room for a width x height picture; false when the memory cannot be had.
  bool Reserve(int width, int height);

  int width = 0;
  int height = 0;
  // VIF: the decimated pictures of scales 1 to 3, the vertical pass's rows (with their borders).
  std::vector<uint16_t> vifRef;
  std::vector<uint16_t> vifDis;
  std::vector<uint32_t> vifRows;
  std::vector<int16_t> vifStreams;  // the horizontal pass's 16-bit rows
  // ADM: the bands of both pictures, the decoupled and weighted bands, one scale at a time.
  std::vector<int16_t> adm16;  // scale 0
  std::vector<int32_t> adm;    // the a bands carried on, scales 1 to 3
  std::vector<int32_t> admRows;
  std::vector<int32_t> motionRow;
};

// The smallest picture the feature pass takes (its coarsest VIF scale must still hold the
// filters, its coarsest ADM scale a 3x3 neighbourhood inside the border).
constexpr int kVmafMinWidth = 64;
constexpr int kVmafMinHeight = 64;
// The deepest samples: above 12 bits the wavelet's 32-bit sums (libvmaf's) overflow.
constexpr int kVmafMaxBitDepth = 12;

// Measures the features of one frame pair (luma planes of width x height samples one row after
// the other; two-byte samples in host order for bit depths above 8). previousSource is the luma
// of the source frame before it, nullptr for the first frame (motion 0). False when the settings
// are not a measurable picture (below kVmafMinWidth x kVmafMinHeight, a bit depth outside
// 8..kVmafMaxBitDepth, gain limits outside 1..100) or the scratch area cannot be had.
bool MeasureVmafFeatures(const VmafFeatureSettings& settings, const uint8_t* source,
                         const uint8_t* decoded, const uint8_t* previousSource,
                         const quality::VmafKernels& kernels, VmafScratch& scratch,
                         VmafFrameFeatures* features);
bool MeasureVmafFeatures16(const VmafFeatureSettings& settings, const uint16_t* source,
                           const uint16_t* decoded, const uint16_t* previousSource,
                           const quality::VmafKernels& kernels, VmafScratch& scratch,
                           VmafFrameFeatures* features);

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_VMAF_FEATURES_H_
