// The reference kernels of MS-SSIM and the run-time choice among the implementations.
#include "quality/ms_ssim_kernels.h"

#include <cmath>

#include "platform/cpu.h"

namespace quality {
namespace {

// Computes the four maps, filters them along rows and then columns, forms the cs or SSIM terms and
// halves pictures, all in plain scalar loops. These functions fill one table of function pointers,
// and the selection functions at the end list that table before the SIMD ones and pick the last
// runnable entry. Both filter passes share one set of Gaussian taps. The exact grouping of each
// float expression is part of the result, because other implementations are compared with it bit
// for bit.
template <typename T>
void ReferencePrepare(const T* a, const T* b, int n, float offset, float offsetV, float* maps,
                      ptrdiff_t mapStride) {
  for (int x = 0; x < n; ++x) {
    const float fa = static_cast<float>(a[x]);
    const float fb = static_cast<float>(b[x]);
    const float u = (fa + fb) - offset;
    const float v = (fa - fb) - offsetV;
    maps[x] = u;
    maps[mapStride + x] = v;
    maps[2 * mapStride + x] = u * u;
    maps[3 * mapStride + x] = v * v;
  }
}

void ReferenceRow(const float* in, ptrdiff_t inStride, int outWidth, float* out,
                  ptrdiff_t outStride) {
  const GaussTaps& g = MsSsimGaussTaps();
  for (int m = 0; m < kMsSsimMaps; ++m) {
    const float* map = in + m * inStride;
    float* filtered = out + m * outStride;
    for (int x = 0; x < outWidth; ++x) {
      const float* p = map + x;
      // The two samples sharing a weight are added before the multiplication; multiplying each one
      // first could round differently.
      const float t0 = g.pair[0] * (p[0] + p[10]), t1 = g.pair[1] * (p[1] + p[9]);
      const float t2 = g.pair[2] * (p[2] + p[8]), t3 = g.pair[3] * (p[3] + p[7]);
      const float t4 = g.pair[4] * (p[4] + p[6]), t5 = g.centre * p[5];
      filtered[x] = ((t0 + t1) + (t2 + t3)) + (t4 + t5);
    }
  }
}

template <bool kSsim>
void ReferenceColumn(const float* const* rows, ptrdiff_t mapStride, int width, float c1, float c2,
                     float offset, float offsetV, double* sums) {
  const GaussTaps& g = MsSsimGaussTaps();
  for (int x = 0; x < width; ++x) {
    float moment[kMsSsimMaps];
    for (int m = 0; m < kMsSsimMaps; ++m) {
      // Each row pointer covers all four maps, so the same index picks map m at column x in all
      // eleven rows.
      const ptrdiff_t i = m * mapStride + x;
      const float t0 = g.pair[0] * (rows[0][i] + rows[10][i]);
      const float t1 = g.pair[1] * (rows[1][i] + rows[9][i]);
      const float t2 = g.pair[2] * (rows[2][i] + rows[8][i]);
      const float t3 = g.pair[3] * (rows[3][i] + rows[7][i]);
      const float t4 = g.pair[4] * (rows[4][i] + rows[6][i]);
      const float t5 = g.centre * rows[5][i];
      moment[m] = ((t0 + t1) + (t2 + t3)) + (t4 + t5);
    }
    const float mu = moment[0], mv = moment[1];
    // Rounding can leave these differences slightly below zero, and they are used unclamped.
    const float vu = moment[2] - mu * mu;
    const float vv = moment[3] - mv * mv;
    // With vu = 300, vv = 100 and c2 = 58.5 this is 1 - 200 / 517, about 0.613; with vv = 0 it is
    // exactly 1.
    const float cs = 1.0f - (vv + vv) / ((vu + vv) + (c2 + c2));
    if (kSsim) {
      // The variances ignore the centring, but the luminance term needs the true means of a + b
      // and a - b, so the offsets go back in here.
      const float w = mu + offset, d = mv + offsetV;
      const float l = 1.0f - (d * d) / ((w * w + d * d) * 0.5f + c1);
      // The product is rounded to float before widening; multiplying in double would change the
      // bits.
      sums[x & 3] += static_cast<double>(l * cs);
    } else {
      sums[x & 3] += static_cast<double>(cs);
    }
  }
}

template <typename T>
void ReferenceHalve(const T* upper, const T* lower, int halfWidth, float* out) {
  for (int x = 0; x < halfWidth; ++x) {
    // Doubles hold these sums exactly: 10, 11, 12 and 14 add up to 47 and give 11.75.
    const double a = upper[2 * x], b = upper[2 * x + 1], c = lower[2 * x], d = lower[2 * x + 1];
    out[x] = static_cast<float>(((a + b) + (c + d)) * 0.25);
  }
}

GaussTaps MakeTaps() {
  double w[11];
  double sum = 0.0;
  for (int k = 0; k < 11; ++k) {
    const double d = k - 5;
    // The weight falls from 1 at k = 5 to about 0.0039 at k = 0 and k = 10, so after normalisation
    // the centre is about 0.266.
    w[k] = std::exp(-(d * d) / (2.0 * 1.5 * 1.5));
    sum += w[k];
  }
  GaussTaps taps;
  // The 2-D window is the outer product of this 1-D one, so it is normalised as well.
  for (int k = 0; k < 5; ++k) taps.pair[k] = static_cast<float>(w[k] / sum);
  taps.centre = static_cast<float>(w[5] / sum);
  return taps;
}

}  // namespace

const GaussTaps& MsSsimGaussTaps() {
  static const GaussTaps taps = MakeTaps();
  return taps;
}

const MsSsimKernels& ReferenceMsSsimKernels() {
  // The initialisers are positional: the two ReferenceColumn entries have the same type, so
  // swapping them would still compile.
  static const MsSsimKernels kernels = {"reference",
                                        ReferencePrepare<uint8_t>,
                                        ReferencePrepare<uint16_t>,
                                        ReferencePrepare<float>,
                                        ReferenceRow,
                                        ReferenceColumn<false>,
                                        ReferenceColumn<true>,
                                        ReferenceHalve<uint8_t>,
                                        ReferenceHalve<uint16_t>,
                                        ReferenceHalve<float>};
  return kernels;
}

#if defined(__x86_64__) || defined(__i386__)

std::vector<const MsSsimKernels*> AvailableMsSsimKernels() {
  // Keep the entries from slowest to fastest, since ActiveMsSsimKernels takes the last one; the
  // reference has a requirement of 0.
  return platform::RunnableKernels<MsSsimKernels>({{&ReferenceMsSsimKernels(), 0},
                                                   {&Sse2MsSsimKernels(), platform::kCpuSse2},
                                                   {&Avx2MsSsimKernels(), platform::kCpuAvx2},
                                                   {&Avx512MsSsimKernels(), platform::kCpuAvx512}});
}

const MsSsimKernels& ActiveMsSsimKernels() {
  // The reference binds to the kernel table itself, not to the temporary vector of pointers.
  static const MsSsimKernels& chosen = *AvailableMsSsimKernels().back();
  return chosen;
}

#else

std::vector<const MsSsimKernels*> AvailableMsSsimKernels() { return {&ReferenceMsSsimKernels()}; }
const MsSsimKernels& ActiveMsSsimKernels() { return ReferenceMsSsimKernels(); }

#endif

}  // namespace quality
