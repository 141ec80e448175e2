// The reference kernels of XPSNR and the run-time choice among the implementations.
#include "quality/xpsnr_kernels.h"

#include "platform/cpu.h"

namespace quality {
namespace {

template <typename Sample>
uint64_t Spatial(const Sample* row, ptrdiff_t stride, int width) {
  uint64_t total = 0;
  for (int x = 0; x < width; ++x) {
    const Sample* c = row + x;
    const Sample* u = c - stride;
    const Sample* d = c + stride;
    const int32_t f = 12 * int32_t{c[0]} - 2 * (int32_t{c[-1]} + c[1] + u[0] + d[0]) -
                      (int32_t{u[-1]} + u[1] + d[-1] + d[1]);
    total += static_cast<uint64_t>(f < 0 ? -f : f);
  }
  return total;
}

// Sum of the samples of one row at x and x + 1.
template <typename Sample>
inline int32_t Pair(const Sample* row, int x) {
  return int32_t{row[x]} + row[x + 1];
}
// Sum of the samples of one row at x - 1 and x + 2 (beside a pair), or at x - 2 and x + 3.
template <typename Sample>
inline int32_t Beside(const Sample* row, int x, int reach) {
  return int32_t{row[x - reach]} + row[x + 1 + reach];
}

template <typename Sample>
uint64_t SpatialDown(const Sample* row, ptrdiff_t stride, int groups) {
  uint64_t total = 0;
  const Sample* r[6];
  for (int k = 0; k < 6; ++k) r[k] = row + (k - 2) * stride;  // rows -2 .. 3
  for (int g = 0; g < groups; ++g) {
    const int x = 2 * g;
    const int32_t centre = Pair(r[2], x) + Pair(r[3], x);
    const int32_t sides = Pair(r[1], x) + Pair(r[4], x) + Beside(r[2], x, 1) + Beside(r[3], x, 1);
    const int32_t diagonals = Beside(r[1], x, 1) + Beside(r[4], x, 1);
    const int32_t ring = Pair(r[0], x) + Beside(r[0], x, 1) + Pair(r[5], x) + Beside(r[5], x, 1) +
                         Beside(r[1], x, 2) + Beside(r[2], x, 2) + Beside(r[3], x, 2) +
                         Beside(r[4], x, 2);
    const int32_t f = 12 * centre - 3 * sides - 2 * diagonals - ring;
    total += static_cast<uint64_t>(f < 0 ? -f : f);
  }
  return total;
}

template <typename Sample>
uint64_t Temporal(const Sample* c, const Sample* p1, const Sample* p2, int order, int width) {
  uint64_t total = 0;
  for (int x = 0; x < width && order > 0; ++x) {
    int32_t t = int32_t{c[x]} - p1[x];
    if (order == 2) t = t - p1[x] + p2[x];
    total += static_cast<uint64_t>(t < 0 ? -t : t);
  }
  return total;
}

template <typename Sample>
inline int32_t Group(const Sample* p, ptrdiff_t stride, int x) {
  return Pair(p, x) + Pair(p + stride, x);
}

template <typename Sample>
uint64_t TemporalDown(const Sample* c, const Sample* p1, const Sample* p2, ptrdiff_t stride,
                      int order, int groups) {
  uint64_t total = 0;
  for (int g = 0; g < groups && order > 0; ++g) {
    const int x = 2 * g;
    int32_t t = Group(c, stride, x) - Group(p1, stride, x);
    if (order == 2) t = t - Group(p1, stride, x) + Group(p2, stride, x);
    total += static_cast<uint64_t>(t < 0 ? -t : t);
  }
  return total;
}

template <typename Sample>
uint64_t BlockSse(const Sample* a, const Sample* b, ptrdiff_t stride, int width, int height) {
  uint64_t total = 0;
  for (int y = 0; y < height; ++y, a += stride, b += stride) {
    for (int x = 0; x < width; ++x) {
      const int64_t e = int64_t{a[x]} - b[x];
      total += static_cast<uint64_t>(e * e);
    }
  }
  return total;
}

template <typename Sample>
XpsnrRowKernels<Sample> ReferenceRows() {
  return XpsnrRowsFrom<Sample, Spatial<Sample>, SpatialDown<Sample>, Temporal<Sample>,
                       TemporalDown<Sample>, BlockSse<Sample>>::Kernels();
}

}  // namespace

const XpsnrKernels& ReferenceXpsnrKernels() {
  static const XpsnrKernels kernels = {"reference", ReferenceRows<uint8_t>(),
                                       ReferenceRows<uint16_t>()};
  return kernels;
}

#if defined(__x86_64__) || defined(__i386__)

std::vector<const XpsnrKernels*> AvailableXpsnrKernels() {
  return platform::RunnableKernels<XpsnrKernels>({{&ReferenceXpsnrKernels(), 0},
                                                  {&Sse2XpsnrKernels(), platform::kCpuSse2},
                                                  {&Avx2XpsnrKernels(), platform::kCpuAvx2}});
}

const XpsnrKernels& ActiveXpsnrKernels() {
  static const XpsnrKernels& chosen = *AvailableXpsnrKernels().back();
  return chosen;
}

#else

std::vector<const XpsnrKernels*> AvailableXpsnrKernels() { return {&ReferenceXpsnrKernels()}; }
const XpsnrKernels& ActiveXpsnrKernels() { return ReferenceXpsnrKernels(); }

#endif

}  // namespace quality
