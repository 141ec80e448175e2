// The inner loops of VMAF's VIF feature (quality/vmaf_features.h), one set per instruction set:
// the plain C++ reference and SSE2 / AVX2 builds of it, chosen at run time by CPU feature. Every
// one is integer arithmetic, so all give the same bits (vmaf_features_test runs them on the same
// random input).
#ifndef ZRHARNESS_QUALITY_VMAF_KERNELS_H_
#define ZRHARNESS_QUALITY_VMAF_KERNELS_H_

#include <cstdint>
#include <vector>

namespace quality {

// The vertical pass of one VIF output row over the taps input rows of the reference (rows[k],
// k < taps) and of the distorted picture (rows[taps + k]), each width samples:
// mu = (sum f_k x + addMu) >> shiftMu for both pictures, and the three second moments
// (sum f_k x y + addSq) >> shiftSq, in 32 bits.
struct VifVerticalArgs {
  const uint16_t* filter;
  int taps;
  int width;
  int shiftMu;
  uint32_t addMu;
  int shiftSq;
  uint64_t addSq;
  uint32_t* mu1;
  uint32_t* mu2;
  uint32_t* xx;
  uint32_t* yy;
  uint32_t* xy;
};
// The horizontal pass of one row: from the vertical pass's five rows (each readable from
// -taps / 2 to width + taps / 2, the borders mirrored), the variances and the covariance
// sigma1^2, sigma2^2, sigma12 of every position, as libvmaf forms them.
struct VifHorizontalArgs {
  const uint16_t* filter;
  int taps;
  int width;
  const uint32_t* mu1;
  const uint32_t* mu2;
  const uint32_t* xx;
  const uint32_t* yy;
  const uint32_t* xy;
  int32_t* sigma1Sq;
  int32_t* sigma2Sq;
  int32_t* sigma12;
};

struct VmafKernels {
  const char* name;
  void (*vifVertical8)(const uint8_t* const* rows, const VifVerticalArgs& args);
  void (*vifVertical16)(const uint16_t* const* rows, const VifVerticalArgs& args);
  void (*vifHorizontal)(const VifHorizontalArgs& args);
};

// Returns the plain reference kernels.
const VmafKernels& PlainVmafKernels();
// Returns the fastest kernels the processor offers.
const VmafKernels& ActiveVmafKernels();
// Returns every kernel set this build has that the processor can run, the plain one first.
std::vector<const VmafKernels*> AvailableVmafKernels();

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_VMAF_KERNELS_H_
