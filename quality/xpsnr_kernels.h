// The per-row kernels behind XPSNR (xpsnr.h), in several implementations that give the same bits:
// the plain reference, SSE2 and AVX2, each SIMD one in its own file compiled with its own
// instruction-set flags, chosen at run time as for PSNR/SSIM (psnr_ssim_kernels.h).
//
// Every kernel returns an exact integer sum (no floating point), so the implementations agree bit
// for bit by construction; the tests hold them to it on random rows of every length.
#ifndef ZRHARNESS_QUALITY_XPSNR_KERNELS_H_
#define ZRHARNESS_QUALITY_XPSNR_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quality {

// One set of kernels for one sample type (uint8_t, or uint16_t holding 9 to 16 bits).
template <typename Sample>
struct XpsnrRowKernels {
  // Sum over x in [0, width) of |12 c[x] - 2 (c[x-1] + c[x+1] + u[x] + d[x]) - (u[x-1] + u[x+1] +
  // d[x-1] + d[x+1])|, c = row, u = row - stride, d = row + stride (each read at -1 and width).
  uint64_t (*spatial)(const Sample* row, ptrdiff_t stride, int width);
  // The high-pass of pictures above 2048 x 1152: for the 2x2 groups g in [0, groups) whose top
  // left sample is row[2g], the sum of |f| with f = 12 x (the group) - 3 x (the 8 samples beside
  // its sides) - 2 x (its 4 diagonal neighbours) - 1 x (the 16 samples of the ring two away, its
  // corners left out); rows -2 .. 3 and columns 2g-2 .. 2g+3 are read.
  uint64_t (*spatialDown)(const Sample* row, ptrdiff_t stride, int groups);
  // Sum over x in [0, width) of |c - p1| (order 1) or |c - 2 p1 + p2| (order 2); 0 for order 0.
  uint64_t (*temporal)(const Sample* c, const Sample* p1, const Sample* p2, int order, int width);
  // The same on 2x2 group sums: group g covers [2g, 2g+1] of the row and of the row a stride below
  // it, in each of the three pictures.
  uint64_t (*temporalDown)(const Sample* c, const Sample* p1, const Sample* p2, ptrdiff_t stride,
                           int order, int groups);
  // Sum of squared differences of a width x height block.
  uint64_t (*blockSse)(const Sample* a, const Sample* b, ptrdiff_t stride, int width, int height);

  // The same along a whole picture row, each position's value added to its block's sum,
  // sums[x / block] (row, c, p1, p2, a and b point at x = 0): spatial for x in [from, to), the
  // 2x2-group one for the groups at even x in [from, to), temporal and squared errors for x in
  // [0, width) (the group form at even x). A row's blocks in one call: block by block, the calls
  // would cost more than the sums.
  void (*spatialRow)(const Sample* row, ptrdiff_t stride, int from, int to, int block,
                     uint64_t* sums);
  void (*spatialDownRow)(const Sample* row, ptrdiff_t stride, int from, int to, int block,
                         uint64_t* sums);
  void (*temporalRow)(const Sample* c, const Sample* p1, const Sample* p2, int order, int width,
                      int block, uint64_t* sums);
  void (*temporalDownRow)(const Sample* c, const Sample* p1, const Sample* p2, ptrdiff_t stride,
                          int order, int width, int block, uint64_t* sums);
  void (*sseRow)(const Sample* a, const Sample* b, int width, int block, uint64_t* sums);
};

// Cuts [from, to) at the multiples of block and adds segment(x, length) of each piece to
// sums[x / block]: the row kernels' walk over a row's blocks.
template <typename Segment>
inline void ForEachBlockSegment(int from, int to, int block, uint64_t* sums, Segment segment) {
  if (from >= to) return;
  int index = from / block;  // one division a row, then block by block
  for (int end = (index + 1) * block; from < to; ++index, end += block) {
    const int stop = end < to ? end : to;
    sums[index] += segment(from, stop - from);
    from = stop;
  }
}

// The row kernels of one implementation, from its segment kernels (each implementation's file
// instantiates them with its own, so the segment code is inlined).
template <typename Sample, uint64_t (*Spatial)(const Sample*, ptrdiff_t, int),
          uint64_t (*SpatialDown)(const Sample*, ptrdiff_t, int),
          uint64_t (*Temporal)(const Sample*, const Sample*, const Sample*, int, int),
          uint64_t (*TemporalDown)(const Sample*, const Sample*, const Sample*, ptrdiff_t, int,
                                   int),
          uint64_t (*BlockSse)(const Sample*, const Sample*, ptrdiff_t, int, int)>
struct XpsnrRowsFrom {
  static void SpatialRow(const Sample* row, ptrdiff_t stride, int from, int to, int block,
                         uint64_t* sums) {
    ForEachBlockSegment(from, to, block, sums,
                        [&](int x, int n) { return Spatial(row + x, stride, n); });
  }
  static void SpatialDownRow(const Sample* row, ptrdiff_t stride, int from, int to, int block,
                             uint64_t* sums) {
    ForEachBlockSegment(from, to, block, sums,
                        [&](int x, int n) { return SpatialDown(row + x, stride, n / 2); });
  }
  static void TemporalRow(const Sample* c, const Sample* p1, const Sample* p2, int order, int width,
                          int block, uint64_t* sums) {
    ForEachBlockSegment(0, width, block, sums,
                        [&](int x, int n) { return Temporal(c + x, p1 + x, p2 + x, order, n); });
  }
  static void TemporalDownRow(const Sample* c, const Sample* p1, const Sample* p2, ptrdiff_t stride,
                              int order, int width, int block, uint64_t* sums) {
    ForEachBlockSegment(0, width, block, sums, [&](int x, int n) {
      return TemporalDown(c + x, p1 + x, p2 + x, stride, order, n / 2);
    });
  }
  static void SseRow(const Sample* a, const Sample* b, int width, int block, uint64_t* sums) {
    ForEachBlockSegment(0, width, block, sums,
                        [&](int x, int n) { return BlockSse(a + x, b + x, 0, n, 1); });
  }
  static XpsnrRowKernels<Sample> Kernels() {
    return {Spatial,    SpatialDown,    Temporal,    TemporalDown,    BlockSse,
            SpatialRow, SpatialDownRow, TemporalRow, TemporalDownRow, SseRow};
  }
};

struct XpsnrKernels {
  const char* name;
  XpsnrRowKernels<uint8_t> eight;
  XpsnrRowKernels<uint16_t> sixteen;
};

// Returns the plain C++ implementation.
const XpsnrKernels& ReferenceXpsnrKernels();
// Returns every implementation this processor can run, the reference first.
std::vector<const XpsnrKernels*> AvailableXpsnrKernels();
// Returns the fastest implementation this processor can run (chosen once).
const XpsnrKernels& ActiveXpsnrKernels();

// The SIMD implementations (x86/xpsnr_kernels_sse2.cpp, x86/xpsnr_kernels_avx2.cpp).
const XpsnrKernels& Sse2XpsnrKernels();
const XpsnrKernels& Avx2XpsnrKernels();

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_XPSNR_KERNELS_H_
