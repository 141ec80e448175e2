// The kernels behind MS-SSIM (ms_ssim.h), in several implementations that give the same bits: the
// plain reference, SSE2 and AVX2, each SIMD one in its own file compiled with its own
// instruction-set flags, chosen at run time as for PSNR/SSIM (psnr_ssim_kernels.h).
//
// One scale is measured in strips of columns, each strip top to bottom: every row of the two
// pictures is turned into four maps (a, b, a*a + b*b, a*b), filtered horizontally with the 11-tap
// Gaussian into a ring of eleven rows, and every eleven such rows are filtered vertically into the
// four local moments of one output row, from which the contrast-structure and SSIM terms are
// formed and added up at once. Only two of the second moments are filtered: the terms need
// sigma1^2 + sigma2^2 and sigma12 only, so E[a*a + b*b] serves for the first.
//
// Bit identity holds because every kernel works element by element with the same operations in
// the same order in every implementation: IEEE additions, multiplications and divisions of
// doubles (no fused multiply-add: the files are compiled without it and with contraction off).
// Everything before the first multiplication by a tap is exact whatever the order: the samples,
// their products and the sums of two products are integers (or, at the later scales, integers
// divided by a power of 4) far below 2^53, so the implementations may form them as they like.
// The terms are added into four running sums by position modulo 4 (sums[x & 3]), one addition
// per position, left to right, row by row, strip by strip: a fixed order, the same for every
// implementation and worker count.
#ifndef ZRHARNESS_QUALITY_MS_SSIM_KERNELS_H_
#define ZRHARNESS_QUALITY_MS_SSIM_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quality {

// The normalised 11-tap Gaussian (sigma 1.5) as five symmetric pairs and a centre tap: tap k and
// tap 10 - k weigh pair[k], tap 5 weighs centre. Filled once by MsSsimGaussTaps().
struct GaussTaps {
  double pair[5];
  double centre;
};
const GaussTaps& MsSsimGaussTaps();

// The maps filtered at every position: a, b, a*a + b*b, a*b.
constexpr int kMsSsimMaps = 4;

// From n samples of the rows a and b, the four maps: maps[m * mapStride + x] for map m.
using MsSsimPrepare8Function = void (*)(const uint8_t* a, const uint8_t* b, int n, double* maps,
                                        ptrdiff_t mapStride);
using MsSsimPrepare16Function = void (*)(const uint16_t* a, const uint16_t* b, int n, double* maps,
                                         ptrdiff_t mapStride);
using MsSsimPrepareF32Function = void (*)(const float* a, const float* b, int n, double* maps,
                                          ptrdiff_t mapStride);
// The horizontal pass of the four maps (in + m * inStride, outWidth + 10 values each): for x in
// [0, outWidth), out[m * outStride + x] = ((t0 + t1) + (t2 + t3)) + (t4 + t5) with tk =
// gk * (p[k] + p[10 - k]) for k < 5, t5 = g5 * p[5] and p = in + m * inStride + x (added as a tree,
// so that a value waits on three additions after its products, not five).
using MsSsimRowFunction = void (*)(const double* in, ptrdiff_t inStride, int outWidth, double* out,
                                   ptrdiff_t outStride);
// The vertical pass of eleven filtered rows (map m of row k at rows[k] + m * mapStride), the same
// sum with rows[k][x] in place of p[k], fused with the terms: from the means mu1, mu2, the mean
// of a*a + b*b (s) and of a*b (s12) at x,
//   m11 = mu1 mu1, m22 = mu2 mu2, m12 = mu1 mu2, mm = m11 + m22,
//   cs = ((2 s12 + c2) - 2 m12) / ((s + c2) - mm), ssim = ((2 m12 + c1) / (mm + c1)) cs,
// adds cs (columnCs) or ssim (columnSsim) into sums[x & 3], for x in [0, width) in order. The
// scales before the last need cs only, the last SSIM only: each pays for one division.
using MsSsimColumnFunction = void (*)(const double* const* rows, ptrdiff_t mapStride, int width,
                                      double c1, double c2, double* sums);
// One row of the halved picture from two rows: out[x] = the mean of upper[2x], upper[2x + 1],
// lower[2x], lower[2x + 1] for x in [0, halfWidth). The later scales' pictures are held as floats,
// exactly: a sample of scale k is an integer below 2^16 * 4^k divided by 4^k, and 2^16 * 4^4 is
// 2^24, so it fits a float's mantissa, and no rounding happens anywhere in the halving.
using MsSsimHalve8Function = void (*)(const uint8_t* upper, const uint8_t* lower, int halfWidth,
                                      float* out);
using MsSsimHalve16Function = void (*)(const uint16_t* upper, const uint16_t* lower, int halfWidth,
                                       float* out);
using MsSsimHalveF32Function = void (*)(const float* upper, const float* lower, int halfWidth,
                                        float* out);

struct MsSsimKernels {
  const char* name;
  MsSsimPrepare8Function prepare8;
  MsSsimPrepare16Function prepare16;
  MsSsimPrepareF32Function prepareF32;
  MsSsimRowFunction row;
  MsSsimColumnFunction columnCs;
  MsSsimColumnFunction columnSsim;
  MsSsimHalve8Function halve8;
  MsSsimHalve16Function halve16;
  MsSsimHalveF32Function halveF32;
};

// Returns the plain C++ implementation.
const MsSsimKernels& ReferenceMsSsimKernels();
// Returns every implementation this processor can run, the reference first.
std::vector<const MsSsimKernels*> AvailableMsSsimKernels();
// Returns the fastest implementation this processor can run (chosen once).
const MsSsimKernels& ActiveMsSsimKernels();

// The SIMD implementations (x86/ms_ssim_sse2.cpp, x86/ms_ssim_avx2.cpp).
const MsSsimKernels& Sse2MsSsimKernels();
const MsSsimKernels& Avx2MsSsimKernels();

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_MS_SSIM_KERNELS_H_
