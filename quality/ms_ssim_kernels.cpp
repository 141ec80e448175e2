// The reference kernels of MS-SSIM and the run-time choice among the implementations.
#include "quality/ms_ssim_kernels.h"

#include <cmath>

#include "platform/cpu.h"

namespace quality {
namespace {

template <typename T>
void ReferencePrepare(const T* a, const T* b, int n, double* maps, ptrdiff_t mapStride) {
  for (int x = 0; x < n; ++x) {
    const double va = a[x];
    const double vb = b[x];
    maps[x] = va;
    maps[mapStride + x] = vb;
    maps[2 * mapStride + x] = va * va + vb * vb;
    maps[3 * mapStride + x] = va * vb;
  }
}

void ReferenceRow(const double* in, ptrdiff_t inStride, int outWidth, double* out,
                  ptrdiff_t outStride) {
  const GaussTaps& g = MsSsimGaussTaps();
  for (int m = 0; m < kMsSsimMaps; ++m) {
    const double* map = in + m * inStride;
    double* filtered = out + m * outStride;
    for (int x = 0; x < outWidth; ++x) {
      const double* p = map + x;
      const double t0 = g.pair[0] * (p[0] + p[10]), t1 = g.pair[1] * (p[1] + p[9]);
      const double t2 = g.pair[2] * (p[2] + p[8]), t3 = g.pair[3] * (p[3] + p[7]);
      const double t4 = g.pair[4] * (p[4] + p[6]), t5 = g.centre * p[5];
      filtered[x] = ((t0 + t1) + (t2 + t3)) + (t4 + t5);
    }
  }
}

template <bool kSsim>
void ReferenceColumn(const double* const* rows, ptrdiff_t mapStride, int width, double c1,
                     double c2, double* sums) {
  const GaussTaps& g = MsSsimGaussTaps();
  for (int x = 0; x < width; ++x) {
    double moment[kMsSsimMaps];
    for (int m = 0; m < kMsSsimMaps; ++m) {
      const ptrdiff_t i = m * mapStride + x;
      const double t0 = g.pair[0] * (rows[0][i] + rows[10][i]);
      const double t1 = g.pair[1] * (rows[1][i] + rows[9][i]);
      const double t2 = g.pair[2] * (rows[2][i] + rows[8][i]);
      const double t3 = g.pair[3] * (rows[3][i] + rows[7][i]);
      const double t4 = g.pair[4] * (rows[4][i] + rows[6][i]);
      const double t5 = g.centre * rows[5][i];
      moment[m] = ((t0 + t1) + (t2 + t3)) + (t4 + t5);
    }
    const double m11 = moment[0] * moment[0];
    const double m22 = moment[1] * moment[1];
    const double m12 = moment[0] * moment[1];
    const double mm = m11 + m22;
    const double cs = ((2.0 * moment[3] + c2) - 2.0 * m12) / ((moment[2] + c2) - mm);
    sums[x & 3] += kSsim ? ((2.0 * m12 + c1) / (mm + c1)) * cs : cs;
  }
}

template <typename T>
void ReferenceHalve(const T* upper, const T* lower, int halfWidth, float* out) {
  for (int x = 0; x < halfWidth; ++x) {
    const double a = upper[2 * x], b = upper[2 * x + 1], c = lower[2 * x], d = lower[2 * x + 1];
    out[x] = static_cast<float>(((a + b) + (c + d)) * 0.25);
  }
}

GaussTaps MakeTaps() {
  double w[11];
  double sum = 0.0;
  for (int k = 0; k < 11; ++k) {
    const double d = k - 5;
    w[k] = std::exp(-(d * d) / (2.0 * 1.5 * 1.5));
    sum += w[k];
  }
  GaussTaps taps;
  // The 2-D window is the outer product of this 1-D one, so it is normalised as well.
  for (int k = 0; k < 5; ++k) taps.pair[k] = w[k] / sum;
  taps.centre = w[5] / sum;
  return taps;
}

}  // namespace

const GaussTaps& MsSsimGaussTaps() {
  static const GaussTaps taps = MakeTaps();
  return taps;
}

const MsSsimKernels& ReferenceMsSsimKernels() {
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
  return platform::RunnableKernels<MsSsimKernels>({{&ReferenceMsSsimKernels(), 0},
                                                   {&Sse2MsSsimKernels(), platform::kCpuSse2},
                                                   {&Avx2MsSsimKernels(), platform::kCpuAvx2}});
}

const MsSsimKernels& ActiveMsSsimKernels() {
  static const MsSsimKernels& chosen = *AvailableMsSsimKernels().back();
  return chosen;
}

#else

std::vector<const MsSsimKernels*> AvailableMsSsimKernels() { return {&ReferenceMsSsimKernels()}; }
const MsSsimKernels& ActiveMsSsimKernels() { return ReferenceMsSsimKernels(); }

#endif

}  // namespace quality
