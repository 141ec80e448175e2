// AVX2 kernels of XPSNR (xpsnr_kernels.h): for 8-bit samples sixteen 16-bit lanes at a time (the
// high-pass values of 8-bit samples stay within +-12240), for two-byte samples eight 32-bit
// lanes; exact integer sums. The samples left at a row's end go through the SSE2 kernels (8-bit)
// or the reference (two-byte).
#include <immintrin.h>

#include "quality/xpsnr_kernels.h"

namespace quality {
namespace {

// The segment kernels are inlined into the row kernels built from them (XpsnrRowsFrom).
#if defined(__GNUC__)
#define XPSNR_INLINE inline __attribute__((always_inline))
#else
// Without the GNU attribute this is only a hint, so the segment kernels may stay real calls; the
// sums they return are the same either way.
#define XPSNR_INLINE inline
#endif

// Widens 16 bytes to 16-bit lanes in sample order, lane i holding p[i]; the mask in Spatial relies
// on that order.
inline __m256i Load16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Multiplying by one and adding neighbours turns sixteen 16-bit lanes into eight 32-bit ones. The
// lanes are read as signed, so callers pass absolute values of at most 32767.
inline __m256i AddLanes(__m256i total, __m256i v) {
  return _mm256_add_epi32(total, _mm256_madd_epi16(v, _mm256_set1_epi16(1)));
}
// The sum of eight 32-bit lanes, in registers (a segment's sums stay far below 2^32).
inline uint64_t Total(__m256i v) {
  // Folds in halves: eight lanes to four, four to two, two to one. The order of the lanes does not
  // matter, only their sum.
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
  // The cast to unsigned comes before the widening to 64 bits, so a sum of 2^31 or more is not
  // sign-extended.
  return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
}
// The sum of four 64-bit lanes whose total is below 2^32.
inline uint64_t Total64(__m256i v) {
  __m128i x = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(x, _mm_unpackhi_epi64(x, x))));
}

// |hs| of the 16 samples from c.
inline __m256i SpatialAbs(const uint8_t* c, ptrdiff_t stride) {
  const uint8_t* u = c - stride;
  const uint8_t* d = c + stride;
  const __m256i plus = _mm256_add_epi16(_mm256_add_epi16(Load16(c - 1), Load16(c + 1)),
                                        _mm256_add_epi16(Load16(u), Load16(d)));
  const __m256i cross = _mm256_add_epi16(_mm256_add_epi16(Load16(u - 1), Load16(u + 1)),
                                         _mm256_add_epi16(Load16(d - 1), Load16(d + 1)));
  const __m256i twelve = _mm256_mullo_epi16(Load16(c), _mm256_set1_epi16(12));
  return _mm256_abs_epi16(
      _mm256_sub_epi16(_mm256_sub_epi16(twelve, _mm256_add_epi16(plus, plus)), cross));
}

// Sums |hs| over one row segment, 16 samples at a time. A remainder is handled by stepping back
// and masking, so only segments narrower than 16 samples leave for the SSE2 kernel.
XPSNR_INLINE uint64_t Spatial(const uint8_t* row, ptrdiff_t stride, int width) {
  __m256i total = _mm256_setzero_si256();
  int x = 0;
  for (; x + 16 <= width; x += 16) total = AddLanes(total, SpatialAbs(row + x, stride));
  if (x < width && width >= 16) {
    // The last 16 samples once more, the lanes already counted masked out.
    const int start = width - 16;
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // With width 40 the loop stops at x = 32 and start is 24, so lanes 0 to 7 (samples 24 to 31)
    // are below x - start = 8 and already counted. The and-not clears them and keeps lanes 8 to
    // 15, samples 32 to 39.
    const __m256i counted =
        _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(x - start)), lane);
    total = AddLanes(total, _mm256_andnot_si256(counted, SpatialAbs(row + start, stride)));
    x = width;
  }
  uint64_t result = Total(total);
  // Reached only when width is below 16, with x still 0: the masked step above has finished every
  // wider segment.
  if (x < width) result += Sse2XpsnrKernels().eight.spatial(row + x, stride, width - x);
  return result;
}

// Even and Odd split 32 bytes into the samples at even and odd offsets, lane g holding p[2g] or
// p[2g + 1]. A 2x2 group's two columns thus land in the same lane number and can be added
// directly.
inline __m256i Even(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0xff)); }
inline __m256i Odd(__m256i v) { return _mm256_srli_epi16(v, 8); }
inline __m256i PairSum(const uint8_t* p) {
  const __m256i v = Load32(p);
  return _mm256_add_epi16(Even(v), Odd(v));
}
// Per group, the sample reach to the left of its left column plus the one reach to the right of
// its right column. For group 0 and reach 1 that is p[-1] + p[2]; for reach 2, p[-2] + p[3].
inline __m256i BesideSum(const uint8_t* p, int reach) {
  return _mm256_add_epi16(Even(Load32(p - reach)), Odd(Load32(p + reach)));
}

// The high-pass filter on 2x2 groups, 16 groups (32 samples) per step. Weights are 12 for the
// group's 4 samples, -3 for the 8 samples touching its sides, -2 for the 4 diagonal ones and -1
// for the 16 of the ring around those. 12 x 4 = 8 x 3 + 4 x 2 + 16, so a flat area gives 0, and
// the extreme is 48 x 255 = 12240, which fits a signed 16-bit lane.
XPSNR_INLINE uint64_t SpatialDown(const uint8_t* row, ptrdiff_t stride, int groups) {
  __m256i total = _mm256_setzero_si256();
  int g = 0;
  for (; g + 16 <= groups; g += 16) {
    const uint8_t* r[6];
    // r[2] and r[3] are the group's own rows; r[0] and r[1] lie above, r[4] and r[5] below. The
    // caller must therefore have two rows above, three below row itself, and two samples free at
    // either side.
    for (int k = 0; k < 6; ++k) r[k] = row + 2 * g + (k - 2) * stride;
    const __m256i centre = _mm256_add_epi16(PairSum(r[2]), PairSum(r[3]));
    const __m256i sides =
        _mm256_add_epi16(_mm256_add_epi16(PairSum(r[1]), PairSum(r[4])),
                         _mm256_add_epi16(BesideSum(r[2], 1), BesideSum(r[3], 1)));
    const __m256i diagonals = _mm256_add_epi16(BesideSum(r[1], 1), BesideSum(r[4], 1));
    // The ring is the border of the 6x6 square around the group without its four corners: 4
    // samples each from the top and bottom rows, then the outer two of each of the four rows
    // between.
    __m256i ring = _mm256_add_epi16(_mm256_add_epi16(PairSum(r[0]), BesideSum(r[0], 1)),
                                    _mm256_add_epi16(PairSum(r[5]), BesideSum(r[5], 1)));
    ring = _mm256_add_epi16(ring, _mm256_add_epi16(BesideSum(r[1], 2), BesideSum(r[2], 2)));
    ring = _mm256_add_epi16(ring, _mm256_add_epi16(BesideSum(r[3], 2), BesideSum(r[4], 2)));
    const __m256i twelve = _mm256_mullo_epi16(centre, _mm256_set1_epi16(12));
    const __m256i three = _mm256_mullo_epi16(sides, _mm256_set1_epi16(3));
    const __m256i f = _mm256_sub_epi16(
        _mm256_sub_epi16(_mm256_sub_epi16(twelve, three), _mm256_add_epi16(diagonals, diagonals)),
        ring);
    total = AddLanes(total, _mm256_abs_epi16(f));
  }
  uint64_t result = Total(total);
  if (g < groups) {
    // Up to 15 groups remain. The offset is 2 * g because g counts groups, each two samples wide.
    result += Sse2XpsnrKernels().eight.spatialDown(row + 2 * g, stride, groups - g);
  }
  return result;
}

// Sums the temporal difference over a row segment: |c - p1| for order 1, |c - 2 p1 + p2| for order
// 2. Order 0 returns before any picture is read.
XPSNR_INLINE uint64_t Temporal(const uint8_t* c, const uint8_t* p1, const uint8_t* p2, int order,
                               int width) {
  if (order == 0) return 0;
  __m256i total = _mm256_setzero_si256();
  int x = 0;
  if (order == 1) {
    for (; x + 32 <= width; x += 32) {
      // The sum of absolute differences works on bytes directly and leaves four 64-bit partial
      // sums, so order 1 needs no widening and takes 32 samples per step. It does not read p2.
      total = _mm256_add_epi64(total, _mm256_sad_epu8(Load32(c + x), Load32(p1 + x)));
    }
  } else {
    __m256i sums = _mm256_setzero_si256();
    for (; x + 16 <= width; x += 16) {
      const __m256i previous = Load16(p1 + x);
      // The second difference lies within +-510 for 8-bit samples, so 16-bit lanes hold it with
      // its sign until the absolute value is taken.
      const __m256i t = _mm256_add_epi16(
          _mm256_sub_epi16(Load16(c + x), _mm256_add_epi16(previous, previous)), Load16(p2 + x));
      sums = AddLanes(sums, _mm256_abs_epi16(t));
    }
    // Zero-extends the eight 32-bit sums into four 64-bit lanes, the layout the order 1 branch
    // also leaves, so both can end in Total64.
    total = _mm256_add_epi64(_mm256_unpacklo_epi32(sums, _mm256_setzero_si256()),
                             _mm256_unpackhi_epi32(sums, _mm256_setzero_si256()));
  }
  uint64_t result = Total64(total);
  if (x < width) {
    result += Sse2XpsnrKernels().eight.temporal(c + x, p1 + x, p2 + x, order, width - x);
  }
  return result;
}

// The sum of each 2x2 group, at most 4 x 255 = 1020, from the row at p and the one stride below.
inline __m256i GroupSum(const uint8_t* p, ptrdiff_t stride) {
  return _mm256_add_epi16(PairSum(p), PairSum(p + stride));
}

XPSNR_INLINE uint64_t TemporalDown(const uint8_t* c, const uint8_t* p1, const uint8_t* p2,
                                   ptrdiff_t stride, int order, int groups) {
  if (order == 0) return 0;
  __m256i total = _mm256_setzero_si256();
  int g = 0;
  for (; g + 16 <= groups; g += 16) {
    const __m256i previous = GroupSum(p1 + 2 * g, stride);
    __m256i t = _mm256_sub_epi16(GroupSum(c + 2 * g, stride), previous);
    if (order == 2) {
      // Takes previous away a second time, giving c - 2 p1 + p2 on group sums; the result stays
      // within +-2040.
      t = _mm256_add_epi16(_mm256_sub_epi16(t, previous), GroupSum(p2 + 2 * g, stride));
    }
    total = AddLanes(total, _mm256_abs_epi16(t));
  }
  uint64_t result = Total(total);
  if (g < groups) {
    result += Sse2XpsnrKernels().eight.temporalDown(c + 2 * g, p1 + 2 * g, p2 + 2 * g, stride,
                                                    order, groups - g);
  }
  return result;
}

// Squared error of a block, row by row. Columns up to the last multiple of 32 are done here and
// the rest by SSE2: a width of 70 gives 64 and 6.
XPSNR_INLINE uint64_t BlockSse(const uint8_t* a, const uint8_t* b, ptrdiff_t stride, int width,
                               int height) {
  uint64_t result = 0;
  const int whole = width & ~31;
  const __m256i zero = _mm256_setzero_si256();
  for (int y = 0; y < height; ++y, a += stride, b += stride) {
    // Starting afresh on each row keeps the 32-bit lanes small. A row adds at most 65025 per
    // sample, so its total fits 32 bits up to 66051 samples.
    __m256i sums = zero;
    for (int x = 0; x < whole; x += 32) {
      const __m256i va = Load32(a + x);
      const __m256i vb = Load32(b + x);
      // |a - b| as bytes, then squared and added in pairs as 16-bit lanes.
      const __m256i d = _mm256_sub_epi8(_mm256_max_epu8(va, vb), _mm256_min_epu8(va, vb));
      // Unpacking works within each 128-bit half and so mixes up the sample order, which is
      // harmless because only the sum is used.
      const __m256i lo = _mm256_unpacklo_epi8(d, zero);
      const __m256i hi = _mm256_unpackhi_epi8(d, zero);
      sums = _mm256_add_epi32(
          sums, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
    }
    result += Total(sums);
    if (whole < width) {
      result += Sse2XpsnrKernels().eight.blockSse(a + whole, b + whole, stride, width - whole, 1);
    }
  }
  return result;
}

// Two-byte samples (up to 16 bits): eight 32-bit lanes at a time. The lanes' sums are moved to
// 64-bit ones every 256 steps, before they could pass 2^32.
inline __m256i Load8x32(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i Load256(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Reads the 32-bit lanes as unsigned and adds them to four 64-bit totals, so a lane may use its
// full range up to 2^32 - 1 before it is moved.
inline __m256i Widen(__m256i total64, __m256i lanes32) {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_add_epi64(total64, _mm256_add_epi64(_mm256_unpacklo_epi32(lanes32, zero),
                                                    _mm256_unpackhi_epi32(lanes32, zero)));
}
// Adds all 64 bits of each lane, unlike Total64, which keeps only the low 32 bits of the sum.
inline uint64_t Sum64(__m256i v) {
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

inline __m256i SpatialAbs16(const uint16_t* c, ptrdiff_t stride) {
  const uint16_t* u = c - stride;
  const uint16_t* d = c + stride;
  const __m256i plus = _mm256_add_epi32(_mm256_add_epi32(Load8x32(c - 1), Load8x32(c + 1)),
                                        _mm256_add_epi32(Load8x32(u), Load8x32(d)));
  const __m256i cross = _mm256_add_epi32(_mm256_add_epi32(Load8x32(u - 1), Load8x32(u + 1)),
                                         _mm256_add_epi32(Load8x32(d - 1), Load8x32(d + 1)));
  const __m256i centre = Load8x32(c);
  // 12 x centre as 8 x centre + 4 x centre. With 16-bit samples the filter reaches 12 x 65535 =
  // 786420, which is why these lanes are 32 bits wide.
  const __m256i twelve =
      _mm256_add_epi32(_mm256_slli_epi32(centre, 3), _mm256_slli_epi32(centre, 2));
  return _mm256_abs_epi32(
      _mm256_sub_epi32(_mm256_sub_epi32(twelve, _mm256_slli_epi32(plus, 1)), cross));
}

XPSNR_INLINE uint64_t Spatial16(const uint16_t* row, ptrdiff_t stride, int width) {
  __m256i total = _mm256_setzero_si256();
  int x = 0;
  while (x + 8 <= width) {
    __m256i lanes = _mm256_setzero_si256();
    // At most 786420 x 256, about 2.0 x 10^8, gathers in a lane before Widen. A width of 2100
    // takes 256 steps (2048 samples), then 6 more in a second round (to 2096), and leaves 4
    // samples to the reference.
    for (int step = 0; step < 256 && x + 8 <= width; ++step, x += 8) {
      lanes = _mm256_add_epi32(lanes, SpatialAbs16(row + x, stride));
    }
    total = Widen(total, lanes);
  }
  uint64_t result = Sum64(total);
  if (x < width) result += ReferenceXpsnrKernels().sixteen.spatial(row + x, stride, width - x);
  return result;
}

// The even and odd samples of 16 two-byte samples as eight 32-bit lanes each.
inline __m256i Even16(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi32(0xffff)); }
inline __m256i Odd16(__m256i v) { return _mm256_srli_epi32(v, 16); }
inline __m256i PairSum16(const uint16_t* p) {
  const __m256i v = Load256(p);
  return _mm256_add_epi32(Even16(v), Odd16(v));
}
inline __m256i BesideSum16(const uint16_t* p, int reach) {
  return _mm256_add_epi32(Even16(Load256(p - reach)), Odd16(Load256(p + reach)));
}
inline __m256i Times(__m256i v, int shiftA, int shiftB) {
  return _mm256_add_epi32(_mm256_slli_epi32(v, shiftA), _mm256_slli_epi32(v, shiftB));
}

XPSNR_INLINE uint64_t SpatialDown16(const uint16_t* row, ptrdiff_t stride, int groups) {
  __m256i total = _mm256_setzero_si256();
  int g = 0;
  while (g + 8 <= groups) {
    __m256i lanes = _mm256_setzero_si256();
    // The same weights as SpatialDown. A group can reach 48 x 65535 = 3145680, so 256 steps give
    // about 8.1 x 10^8 per lane, the largest build-up among these kernels and still below 2^32.
    for (int step = 0; step < 256 && g + 8 <= groups; ++step, g += 8) {
      const uint16_t* r[6];
      for (int k = 0; k < 6; ++k) r[k] = row + 2 * g + (k - 2) * stride;
      const __m256i centre = _mm256_add_epi32(PairSum16(r[2]), PairSum16(r[3]));
      const __m256i sides =
          _mm256_add_epi32(_mm256_add_epi32(PairSum16(r[1]), PairSum16(r[4])),
                           _mm256_add_epi32(BesideSum16(r[2], 1), BesideSum16(r[3], 1)));
      const __m256i diagonals = _mm256_add_epi32(BesideSum16(r[1], 1), BesideSum16(r[4], 1));
      __m256i ring = _mm256_add_epi32(_mm256_add_epi32(PairSum16(r[0]), BesideSum16(r[0], 1)),
                                      _mm256_add_epi32(PairSum16(r[5]), BesideSum16(r[5], 1)));
      ring = _mm256_add_epi32(ring, _mm256_add_epi32(BesideSum16(r[1], 2), BesideSum16(r[2], 2)));
      ring = _mm256_add_epi32(ring, _mm256_add_epi32(BesideSum16(r[3], 2), BesideSum16(r[4], 2)));
      const __m256i three = _mm256_add_epi32(_mm256_slli_epi32(sides, 1), sides);
      const __m256i f =
          _mm256_sub_epi32(_mm256_sub_epi32(_mm256_sub_epi32(Times(centre, 3, 2), three),
                                            _mm256_slli_epi32(diagonals, 1)),
                           ring);
      lanes = _mm256_add_epi32(lanes, _mm256_abs_epi32(f));
    }
    total = Widen(total, lanes);
  }
  uint64_t result = Sum64(total);
  if (g < groups) {
    result += ReferenceXpsnrKernels().sixteen.spatialDown(row + 2 * g, stride, groups - g);
  }
  return result;
}

XPSNR_INLINE uint64_t Temporal16(const uint16_t* c, const uint16_t* p1, const uint16_t* p2,
                                 int order, int width) {
  if (order == 0) return 0;
  __m256i total = _mm256_setzero_si256();
  int x = 0;
  while (x + 8 <= width) {
    __m256i lanes = _mm256_setzero_si256();
    for (int step = 0; step < 256 && x + 8 <= width; ++step, x += 8) {
      __m256i t = _mm256_sub_epi32(Load8x32(c + x), Load8x32(p1 + x));
      // p2 is loaded for order 2 only; the second subtraction of p1 turns the first difference
      // into c - 2 p1 + p2.
      if (order == 2) t = _mm256_add_epi32(_mm256_sub_epi32(t, Load8x32(p1 + x)), Load8x32(p2 + x));
      lanes = _mm256_add_epi32(lanes, _mm256_abs_epi32(t));
    }
    total = Widen(total, lanes);
  }
  uint64_t result = Sum64(total);
  if (x < width) {
    result += ReferenceXpsnrKernels().sixteen.temporal(c + x, p1 + x, p2 + x, order, width - x);
  }
  return result;
}

inline __m256i GroupSum16(const uint16_t* p, ptrdiff_t stride) {
  return _mm256_add_epi32(PairSum16(p), PairSum16(p + stride));
}

XPSNR_INLINE uint64_t TemporalDown16(const uint16_t* c, const uint16_t* p1, const uint16_t* p2,
                                     ptrdiff_t stride, int order, int groups) {
  if (order == 0) return 0;
  __m256i total = _mm256_setzero_si256();
  int g = 0;
  while (g + 8 <= groups) {
    __m256i lanes = _mm256_setzero_si256();
    // Each step takes 8 groups, 16 samples from each of two rows. A group's value is at most 8 x
    // 65535 = 524280, so 256 steps stay far below 2^32.
    for (int step = 0; step < 256 && g + 8 <= groups; ++step, g += 8) {
      const __m256i previous = GroupSum16(p1 + 2 * g, stride);
      __m256i t = _mm256_sub_epi32(GroupSum16(c + 2 * g, stride), previous);
      if (order == 2) {
        t = _mm256_add_epi32(_mm256_sub_epi32(t, previous), GroupSum16(p2 + 2 * g, stride));
      }
      lanes = _mm256_add_epi32(lanes, _mm256_abs_epi32(t));
    }
    total = Widen(total, lanes);
  }
  uint64_t result = Sum64(total);
  if (g < groups) {
    result += ReferenceXpsnrKernels().sixteen.temporalDown(c + 2 * g, p1 + 2 * g, p2 + 2 * g,
                                                           stride, order, groups - g);
  }
  return result;
}

XPSNR_INLINE uint64_t BlockSse16(const uint16_t* a, const uint16_t* b, ptrdiff_t stride, int width,
                                 int height) {
  uint64_t result = 0;
  const int whole = width & ~7;
  for (int y = 0; y < height; ++y, a += stride, b += stride) {
    __m256i sums = _mm256_setzero_si256();  // 64-bit lanes: squares reach 2^32
    for (int x = 0; x < whole; x += 8) {
      // The absolute value is needed because the multiplication below is unsigned: a difference of
      // -1 would otherwise be squared as 4294967295.
      const __m256i d = _mm256_abs_epi32(_mm256_sub_epi32(Load8x32(a + x), Load8x32(b + x)));
      sums = _mm256_add_epi64(sums, _mm256_mul_epu32(d, d));
      // The multiplication uses only the low half of each 64-bit lane, so the even differences are
      // squared first and the odd ones after being shifted down. One square can be 65535 x 65535 =
      // 4294836225, so a 32-bit lane could not hold two.
      const __m256i odd = _mm256_srli_epi64(d, 32);
      sums = _mm256_add_epi64(sums, _mm256_mul_epu32(odd, odd));
    }
    result += Sum64(sums);
    if (whole < width) {
      result +=
          ReferenceXpsnrKernels().sixteen.blockSse(a + whole, b + whole, stride, width - whole, 1);
    }
  }
  return result;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Its kernels execute AVX2 instructions, so they may be used only on a processor that
// has them. The row kernels for bytes come first and those for two-byte samples second, the order
// in which the SSE2 table is filled too.
const XpsnrKernels& Avx2XpsnrKernels() {
  static const XpsnrKernels kernels = {
      "avx2",
      XpsnrRowsFrom<uint8_t, Spatial, SpatialDown, Temporal, TemporalDown, BlockSse>::Kernels(),
      XpsnrRowsFrom<uint16_t, Spatial16, SpatialDown16, Temporal16, TemporalDown16,
                    BlockSse16>::Kernels()};
  return kernels;
}

}  // namespace quality
