// SSE2 kernels of XPSNR (xpsnr_kernels.h) for 8-bit samples: eight 16-bit lanes at a time (the
// high-pass values of 8-bit samples stay within +-12240), exact integer sums; the samples left at
// a row's end, and two-byte samples, go through the reference.
#include <emmintrin.h>

#include "quality/xpsnr_kernels.h"

namespace quality {
namespace {

// The segment kernels are inlined into the row kernels built from them (XpsnrRowsFrom).
#if defined(__GNUC__)
#define XPSNR_INLINE inline __attribute__((always_inline))
#else
#define XPSNR_INLINE inline
#endif

inline __m128i Load8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}
inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
// Adds the eight 16-bit lanes of v (each at most 32767 in size) as 32-bit lanes to total.
inline __m128i AddLanes(__m128i total, __m128i v) {
  return _mm_add_epi32(total, _mm_madd_epi16(v, _mm_set1_epi16(1)));
}
// The sum of four 32-bit lanes, in registers (a segment's sums stay far below 2^32).
inline uint64_t Total(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}
// The sum of two 64-bit lanes each below 2^32 (the low halves hold them).
inline uint64_t Total64(__m128i v) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(v, _mm_unpackhi_epi64(v, v))));
}

XPSNR_INLINE uint64_t Spatial(const uint8_t* row, ptrdiff_t stride, int width) {
  __m128i total = _mm_setzero_si128();
  int x = 0;
  // A row sum of |hs| stays below 2^31 for rows up to 175000 samples; blocks are far narrower.
  for (; x + 8 <= width; x += 8) {
    const uint8_t* c = row + x;
    const uint8_t* u = c - stride;
    const uint8_t* d = c + stride;
    const __m128i plus =
        _mm_add_epi16(_mm_add_epi16(Load8(c - 1), Load8(c + 1)), _mm_add_epi16(Load8(u), Load8(d)));
    const __m128i cross = _mm_add_epi16(_mm_add_epi16(Load8(u - 1), Load8(u + 1)),
                                        _mm_add_epi16(Load8(d - 1), Load8(d + 1)));
    const __m128i twelve = _mm_mullo_epi16(Load8(c), _mm_set1_epi16(12));
    const __m128i f = _mm_sub_epi16(_mm_sub_epi16(twelve, _mm_add_epi16(plus, plus)), cross);
    total = AddLanes(total, Abs16(f));
  }
  uint64_t result = Total(total);
  if (x < width) result += ReferenceXpsnrKernels().eight.spatial(row + x, stride, width - x);
  return result;
}

// The even and odd samples of 16 bytes as eight 16-bit lanes each.
inline __m128i Even(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0xff)); }
inline __m128i Odd(__m128i v) { return _mm_srli_epi16(v, 8); }
inline __m128i PairSum(const uint8_t* p) {
  const __m128i v = Load16(p);
  return _mm_add_epi16(Even(v), Odd(v));
}
// Per group at p[2g]: p[2g - reach] + p[2g + 1 + reach].
inline __m128i BesideSum(const uint8_t* p, int reach) {
  return _mm_add_epi16(Even(Load16(p - reach)), Odd(Load16(p + reach)));
}

XPSNR_INLINE uint64_t SpatialDown(const uint8_t* row, ptrdiff_t stride, int groups) {
  __m128i total = _mm_setzero_si128();
  int g = 0;
  for (; g + 8 <= groups; g += 8) {
    const uint8_t* r[6];
    for (int k = 0; k < 6; ++k) r[k] = row + 2 * g + (k - 2) * stride;
    const __m128i centre = _mm_add_epi16(PairSum(r[2]), PairSum(r[3]));
    const __m128i sides = _mm_add_epi16(_mm_add_epi16(PairSum(r[1]), PairSum(r[4])),
                                        _mm_add_epi16(BesideSum(r[2], 1), BesideSum(r[3], 1)));
    const __m128i diagonals = _mm_add_epi16(BesideSum(r[1], 1), BesideSum(r[4], 1));
    __m128i ring = _mm_add_epi16(_mm_add_epi16(PairSum(r[0]), BesideSum(r[0], 1)),
                                 _mm_add_epi16(PairSum(r[5]), BesideSum(r[5], 1)));
    ring = _mm_add_epi16(ring, _mm_add_epi16(BesideSum(r[1], 2), BesideSum(r[2], 2)));
    ring = _mm_add_epi16(ring, _mm_add_epi16(BesideSum(r[3], 2), BesideSum(r[4], 2)));
    const __m128i twelve = _mm_mullo_epi16(centre, _mm_set1_epi16(12));
    const __m128i three = _mm_mullo_epi16(sides, _mm_set1_epi16(3));
    const __m128i f = _mm_sub_epi16(
        _mm_sub_epi16(_mm_sub_epi16(twelve, three), _mm_add_epi16(diagonals, diagonals)), ring);
    total = AddLanes(total, Abs16(f));
  }
  uint64_t result = Total(total);
  if (g < groups) {
    result += ReferenceXpsnrKernels().eight.spatialDown(row + 2 * g, stride, groups - g);
  }
  return result;
}

XPSNR_INLINE uint64_t Temporal(const uint8_t* c, const uint8_t* p1, const uint8_t* p2, int order,
                               int width) {
  if (order == 0) return 0;
  __m128i total = _mm_setzero_si128();
  int x = 0;
  if (order == 1) {
    for (; x + 16 <= width; x += 16) {
      total = _mm_add_epi64(total, _mm_sad_epu8(Load16(c + x), Load16(p1 + x)));
    }
  } else {
    __m128i sums = _mm_setzero_si128();
    for (; x + 8 <= width; x += 8) {
      const __m128i previous = Load8(p1 + x);
      const __m128i t = _mm_add_epi16(
          _mm_sub_epi16(Load8(c + x), _mm_add_epi16(previous, previous)), Load8(p2 + x));
      sums = AddLanes(sums, Abs16(t));
    }
    total = _mm_add_epi64(_mm_unpacklo_epi32(sums, _mm_setzero_si128()),
                          _mm_unpackhi_epi32(sums, _mm_setzero_si128()));
  }
  uint64_t result = Total64(total);
  if (x < width)
    result += ReferenceXpsnrKernels().eight.temporal(c + x, p1 + x, p2 + x, order, width - x);
  return result;
}

inline __m128i GroupSum(const uint8_t* p, ptrdiff_t stride) {
  return _mm_add_epi16(PairSum(p), PairSum(p + stride));
}

XPSNR_INLINE uint64_t TemporalDown(const uint8_t* c, const uint8_t* p1, const uint8_t* p2,
                                   ptrdiff_t stride, int order, int groups) {
  if (order == 0) return 0;
  __m128i total = _mm_setzero_si128();
  int g = 0;
  for (; g + 8 <= groups; g += 8) {
    const __m128i previous = GroupSum(p1 + 2 * g, stride);
    __m128i t = _mm_sub_epi16(GroupSum(c + 2 * g, stride), previous);
    if (order == 2) t = _mm_add_epi16(_mm_sub_epi16(t, previous), GroupSum(p2 + 2 * g, stride));
    total = AddLanes(total, Abs16(t));
  }
  uint64_t result = Total(total);
  if (g < groups) {
    result += ReferenceXpsnrKernels().eight.temporalDown(c + 2 * g, p1 + 2 * g, p2 + 2 * g, stride,
                                                         order, groups - g);
  }
  return result;
}

XPSNR_INLINE uint64_t BlockSse(const uint8_t* a, const uint8_t* b, ptrdiff_t stride, int width,
                               int height) {
  uint64_t result = 0;
  const int whole = width & ~15;
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < height; ++y, a += stride, b += stride) {
    __m128i sums = zero;  // per row: at most 2 x 65025 x width / 8 per lane
    for (int x = 0; x < whole; x += 16) {
      const __m128i va = Load16(a + x);
      const __m128i vb = Load16(b + x);
      // |a - b| as bytes, then squared and added in pairs as 16-bit lanes.
      const __m128i d = _mm_sub_epi8(_mm_max_epu8(va, vb), _mm_min_epu8(va, vb));
      const __m128i lo = _mm_unpacklo_epi8(d, zero);
      const __m128i hi = _mm_unpackhi_epi8(d, zero);
      sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    result += Total(sums);
    if (whole < width) {
      result +=
          ReferenceXpsnrKernels().eight.blockSse(a + whole, b + whole, stride, width - whole, 1);
    }
  }
  return result;
}

}  // namespace

const XpsnrKernels& Sse2XpsnrKernels() {
  static const XpsnrKernels kernels = {
      "sse2",
      XpsnrRowsFrom<uint8_t, Spatial, SpatialDown, Temporal, TemporalDown, BlockSse>::Kernels(),
      ReferenceXpsnrKernels().sixteen};
  return kernels;
}

}  // namespace quality
