// The kernels behind MS-SSIM (ms_ssim.h), in several implementations that give the same bits: the
// plain reference, SSE2, AVX2 and AVX-512, each SIMD one in its own file compiled with its own
// instruction-set flags, chosen at run time as for PSNR/SSIM (psnr_ssim_kernels.h).
//
// One scale is measured in strips of columns, each strip top to bottom: every row of the two
// pictures a and b is turned into four maps of single-precision floats, the centred sum and
// difference and their squares (u = a + b - cu, v = a - b - cv, u*u, v*v, with cu and cv whole
// numbers near the scale's means of a + b and a - b), filtered
// horizontally with the 11-tap Gaussian into a ring of eleven rows, and every eleven such rows are
// filtered vertically into the local moments of one output row, from which the
// contrast-structure and SSIM terms are formed and added up at once, into doubles.
//
// Why floats give the definition's value: cs = (2 sigma12 + c2) / (sigma1^2 + sigma2^2 + c2) is
// 1 - 2 Var(v) / (Var(u) + Var(v) + 2 c2), since sigma1^2 + sigma2^2 = (Var(u) + Var(v)) / 2 and
// 2 sigma12 = (Var(u) - Var(v)) / 2 (variances do not change with the centres). Var(v) is the
// variance of the small difference of the two pictures, formed from small values, so
// E[v^2] - E[v]^2 does not cancel the way
// E[a^2] - E[a]^2 does (65025 against a variance near c2 = 58.5 at 8 bits); Var(u), where that
// cancellation remains, only scales the small 1 - cs. Likewise the luminance term is
// 1 - E[v]^2 / ((E[a + b]^2 + E[v]^2) / 2 + c1). The frames' values agree with the double-precision
// definition to well within 1e-6 (ms_ssim_test.cpp checks it against an independent numpy/scipy
// implementation, on natural, random, flat and offset pictures).
//
// Bit identity holds because every kernel works element by element with the same operations in
// the same order in every implementation: IEEE additions, multiplications and divisions of floats
// (no fused multiply-add: the files are compiled without it and with contraction off). The terms
// are added, as doubles, into four running sums by position modulo 4 (sums[x & 3]), one addition
// per position, left to right, row by row, strip by strip: a fixed order, the same for every
// implementation and worker count.
#ifndef ZRHARNESS_QUALITY_MS_SSIM_KERNELS_H_
#define ZRHARNESS_QUALITY_MS_SSIM_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quality {

// The normalised 11-tap Gaussian (sigma 1.5) as five symmetric pairs and a centre tap: tap k and
// tap 10 - k weigh pair[k], tap 5 weighs centre; computed in double, rounded to float once. Filled
// once by MsSsimGaussTaps().
struct GaussTaps {
  float pair[5];
  float centre;
};
const GaussTaps& MsSsimGaussTaps();

// The maps filtered at every position: u, v, u*u, v*v.
constexpr int kMsSsimMaps = 4;

// From n samples of the rows a and b, the four maps: maps[m * mapStride + x] for map m, with
// fa, fb the samples as floats, u = (fa + fb) - offset, v = (fa - fb) - offsetV.
using MsSsimPrepare8Function = void (*)(const uint8_t* a, const uint8_t* b, int n, float offset,
                                        float offsetV, float* maps, ptrdiff_t mapStride);
using MsSsimPrepare16Function = void (*)(const uint16_t* a, const uint16_t* b, int n, float offset,
                                         float offsetV, float* maps, ptrdiff_t mapStride);
using MsSsimPrepareF32Function = void (*)(const float* a, const float* b, int n, float offset,
                                          float offsetV, float* maps, ptrdiff_t mapStride);
// The horizontal pass of the four maps (in + m * inStride, outWidth + 10 values each): for x in
// [0, outWidth), out[m * outStride + x] = ((t0 + t1) + (t2 + t3)) + (t4 + t5) with tk =
// gk * (p[k] + p[10 - k]) for k < 5, t5 = g5 * p[5] and p = in + m * inStride + x (added as a tree,
// so that a value waits on three additions after its products, not five).
using MsSsimRowFunction = void (*)(const float* in, ptrdiff_t inStride, int outWidth, float* out,
                                   ptrdiff_t outStride);
// The vertical pass of eleven filtered rows (map m of row k at rows[k] + m * mapStride), the same
// sum with rows[k][x] in place of p[k], fused with the terms: from the means mu, mv of u and v and
// su, sv of u*u and v*v at x, in floats (c1, c2 and the offsets as floats),
//   vu = su - mu mu, vv = sv - mv mv, cs = 1 - (vv + vv) / ((vu + vv) + (c2 + c2)),
//   w = mu + offset, d = mv + offsetV, l = 1 - (d d) / ((w w + d d) * 0.5 + c1), ssim = l cs,
// adds cs (columnCs) or ssim (columnSsim), as a double, into sums[x & 3], for x in [0, width) in
// order. The scales before the last need cs only, the last SSIM only.
using MsSsimColumnFunction = void (*)(const float* const* rows, ptrdiff_t mapStride, int width,
                                      float c1, float c2, float offset, float offsetV,
                                      double* sums);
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

// The SIMD implementations (x86/ms_ssim_sse2.cpp, x86/ms_ssim_avx2.cpp, x86/ms_ssim_avx512.cpp).
const MsSsimKernels& Sse2MsSsimKernels();
const MsSsimKernels& Avx2MsSsimKernels();
const MsSsimKernels& Avx512MsSsimKernels();

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_MS_SSIM_KERNELS_H_
