// SSE2 pieces of the one-pass measurement of samples above 8 bits (at most 12): block sums and
// squared error; the windows are left to the plain piece. See psnr_ssim16_avx2.cpp for why the
// 16-bit multiply-adds are exact.
#include <emmintrin.h>

#include "quality/psnr_ssim_kernels.h"

namespace quality {
namespace {

inline uint64_t SumLanes64(__m128i v) {
  // The aligned store below faults on an address that is not a multiple of 16, so the array needs
  // this alignment.
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return lanes[0] + lanes[1];
}

inline __m128i Load8(const uint16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Returns the four block values of pair sums lo (blocks 0, 1) and hi (blocks 2, 3), in order.
inline __m128i BlocksOfPairs(__m128i lo, __m128i hi) {
  // SSE2 has no horizontal add for integers, so the float shuffle gathers lanes {lo0, lo2, hi0,
  // hi2} and {lo1, lo3, hi1, hi3}, and one addition joins the pairs. The casts only relabel the
  // bits.
  const __m128 a = _mm_castsi128_ps(lo);
  const __m128 b = _mm_castsi128_ps(hi);
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Zero-extends, giving {v0 + v2, v1 + v3}, so lanes are taken as unsigned. Callers pass sums of
// squares, which are not negative.
inline __m128i Widen(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_add_epi64(_mm_unpacklo_epi32(v, zero), _mm_unpackhi_epi32(v, zero));
}

}  // namespace

// Fills out.s1, s2, ss and s12 with the sums of each 4x4 block and returns the squared error of
// the whole row of blocks. Groups of four blocks are done here and the last one to three go to the
// plain piece.
uint64_t BlockRow16Sse2(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                        int blocks, BlockRow out, uint16_t mask) {
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i low = _mm_set1_epi16(static_cast<short>(mask));
  __m128i sse = _mm_setzero_si128();
  int x = 0;
  for (; x + 4 <= blocks; x += 4) {
    __m128i s1[2], s2[2], ss[2], s12[2];
    for (int half = 0; half < 2; ++half) {
      s1[half] = s2[half] = ss[half] = s12[half] = _mm_setzero_si128();
      for (int y = 0; y < 4; ++y) {
        // The multiply-add reads lanes as signed, so bits above the mask are cleared first. Each
        // half covers 8 samples, or two blocks.
        const __m128i a = _mm_and_si128(Load8(source + y * stride + 4 * x + 8 * half), low);
        const __m128i b = _mm_and_si128(Load8(decoded + y * stride + 4 * x + 8 * half), low);
        s1[half] = _mm_add_epi32(s1[half], _mm_madd_epi16(a, ones));
        s2[half] = _mm_add_epi32(s2[half], _mm_madd_epi16(b, ones));
        // A block gathers at most 32 * 4095^2 = 536608800 here, which fits a signed 32-bit lane.
        ss[half] =
            _mm_add_epi32(ss[half], _mm_add_epi32(_mm_madd_epi16(a, a), _mm_madd_epi16(b, b)));
        s12[half] = _mm_add_epi32(s12[half], _mm_madd_epi16(a, b));
      }
    }
    const __m128i blockSs = BlocksOfPairs(ss[0], ss[1]);
    const __m128i blockS12 = BlocksOfPairs(s12[0], s12[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.s1 + x), BlocksOfPairs(s1[0], s1[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.s2 + x), BlocksOfPairs(s2[0], s2[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.ss + x), blockSs);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.s12 + x), blockS12);
    // The sum of (a - b)^2 equals ss - 2 s12. Widening happens in every step because a block can
    // contribute 16 * 4095^2 = 268304400, so a 32-bit lane could overflow at the seventeenth
    // group.
    sse = _mm_add_epi64(sse, Widen(_mm_sub_epi32(blockSs, _mm_add_epi32(blockS12, blockS12))));
  }
  uint64_t total = SumLanes64(sse);
  if (x < blocks) {
    // The output pointers move by x blocks while the samples move by 4 * x, so the plain piece can
    // count its blocks from 0.
    BlockRow rest = {out.s1 + x, out.s2 + x, out.ss + x, out.s12 + x};
    total += BlockRow16Plain(source + 4 * x, decoded + 4 * x, stride, blocks - x, rest, mask);
  }
  return total;
}

uint64_t PlaneSse16Sse2(const uint16_t* source, const uint16_t* decoded, size_t length,
                        uint16_t mask) {
  const __m128i low = _mm_set1_epi16(static_cast<short>(mask));
  __m128i total = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const __m128i d = _mm_sub_epi16(_mm_and_si128(Load8(source + i), low),
                                    _mm_and_si128(Load8(decoded + i), low));
    // Each pair of squares is at most 2 * 4095^2 = 33538050, and it is widened at once, so no
    // periodic flush is needed.
    total = _mm_add_epi64(total, Widen(_mm_madd_epi16(d, d)));
  }
  // Zero to seven samples remain for the scalar loop.
  return SumLanes64(total) + ScalarSse16(source + i, decoded + i, length - i, mask);
}

}  // namespace quality
