// AVX2 pieces of the one-pass plane measurement, chosen at run time when the processor has AVX2.
// Compiled with -mavx2 (and without FMA, which would change no result here but is not needed).
// Uses no standard-library templates: their instances from this file must not stand in for
// those of other files (see psnr_ssim_kernels.h).
#include <immintrin.h>

#include "quality/psnr_ssim_kernels.h"

namespace quality {
namespace {

inline uint64_t SumLanes64(__m256i v) {
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Returns the eight unsigned 32-bit lanes widened and added into four 64-bit lanes.
inline __m256i Widen32To64(__m256i v) {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_add_epi64(_mm256_unpacklo_epi32(v, zero), _mm256_unpackhi_epi32(v, zero));
}

inline __m256i Load8(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Returns the window sums of one component at windows x..x+7.
inline __m256i WindowSums(const int32_t* cur, const int32_t* prev, int x) {
  return _mm256_add_epi32(_mm256_add_epi32(Load8(cur + x), Load8(prev + x)),
                          _mm256_add_epi32(Load8(cur + x + 1), Load8(prev + x + 1)));
}

// Returns the quotient of two groups of four exact integer factor pairs, as single precision.
inline __m128 Quotients(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m256d numerator = _mm256_mul_pd(_mm256_cvtepi32_pd(a), _mm256_cvtepi32_pd(b));
  const __m256d denominator = _mm256_mul_pd(_mm256_cvtepi32_pd(c), _mm256_cvtepi32_pd(d));
  return _mm256_cvtpd_ps(_mm256_div_pd(numerator, denominator));
}

struct EightWindows {
  __m128 lo;  // windows x..x+3
  __m128 hi;  // windows x+4..x+7
};

// Returns the SSIMs of windows x..x+7. s1 and s2 stay below 2^15, so 16-bit multiply-adds give
// their exact products.
inline EightWindows EightWindowsAt(const BlockRow& cur, const BlockRow& prev, int x) {
  const __m256i s1 = WindowSums(cur.s1, prev.s1, x);
  const __m256i s2 = WindowSums(cur.s2, prev.s2, x);
  const __m256i ss = WindowSums(cur.ss, prev.ss, x);
  const __m256i s12 = WindowSums(cur.s12, prev.s12, x);
  const __m256i c1 = _mm256_set1_epi32(kSsimC1);
  const __m256i c2 = _mm256_set1_epi32(kSsimC2);
  const __m256i s1s2 = _mm256_madd_epi16(s1, s2);
  const __m256i squares = _mm256_add_epi32(_mm256_madd_epi16(s1, s1), _mm256_madd_epi16(s2, s2));
  const __m256i vars = _mm256_sub_epi32(_mm256_slli_epi32(ss, 6), squares);
  const __m256i covar = _mm256_sub_epi32(_mm256_slli_epi32(s12, 6), s1s2);
  const __m256i a = _mm256_add_epi32(_mm256_add_epi32(s1s2, s1s2), c1);
  const __m256i b = _mm256_add_epi32(_mm256_add_epi32(covar, covar), c2);
  const __m256i c = _mm256_add_epi32(squares, c1);
  const __m256i d = _mm256_add_epi32(vars, c2);
  return {Quotients(_mm256_castsi256_si128(a), _mm256_castsi256_si128(b), _mm256_castsi256_si128(c),
                    _mm256_castsi256_si128(d)),
          Quotients(_mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1),
                    _mm256_extracti128_si256(c, 1), _mm256_extracti128_si256(d, 1))};
}

}  // namespace

uint64_t PlaneSseAvx2(const uint8_t* source, const uint8_t* decoded, size_t length) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i total = zero;
  size_t i = 0;
  while (i + 32 <= length) {
    // 4096 steps add at most 4096 * 4 * 255^2 < 2^31 to a 32-bit lane.
    size_t steps = (length - i) / 32;
    if (steps > 4096) steps = 4096;
    __m256i lanes = zero;
    for (size_t step = 0; step < steps; ++step, i += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(decoded + i));
      const __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
      const __m256i lo = _mm256_unpacklo_epi8(d, zero);
      const __m256i hi = _mm256_unpackhi_epi8(d, zero);
      lanes = _mm256_add_epi32(
          lanes, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
    }
    total = _mm256_add_epi64(total, Widen32To64(lanes));
  }
  return SumLanes64(total) + PlaneSseSse2(source + i, decoded + i, length - i);
}

uint64_t BlockRowAvx2(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride, int blocks,
                      BlockRow out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones8 = _mm256_set1_epi8(1);
  const __m256i ones16 = _mm256_set1_epi16(1);
  __m256i errorLanes = zero;  // per step at most 16 * 255^2 per lane; flushed per 1024 steps
  __m256i error64 = zero;
  int steps = 0;
  int x = 0;
  for (; x + 8 <= blocks; x += 8) {
    __m256i s1 = zero, s2 = zero;
    __m256i ssLo = zero, ssHi = zero, s12Lo = zero, s12Hi = zero;
    for (int y = 0; y < 4; ++y) {
      const __m256i a =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + y * stride + 4 * x));
      const __m256i b =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(decoded + y * stride + 4 * x));
      // Pairs of neighbours, in order: lane k of 16 bits holds samples 2k and 2k + 1.
      s1 = _mm256_add_epi16(s1, _mm256_maddubs_epi16(a, ones8));
      s2 = _mm256_add_epi16(s2, _mm256_maddubs_epi16(b, ones8));
      // Unpacking works per 128-bit half: lo holds blocks 0, 1, 4, 5 and hi blocks 2, 3, 6, 7.
      const __m256i aLo = _mm256_unpacklo_epi8(a, zero);
      const __m256i aHi = _mm256_unpackhi_epi8(a, zero);
      const __m256i bLo = _mm256_unpacklo_epi8(b, zero);
      const __m256i bHi = _mm256_unpackhi_epi8(b, zero);
      ssLo = _mm256_add_epi32(
          ssLo, _mm256_add_epi32(_mm256_madd_epi16(aLo, aLo), _mm256_madd_epi16(bLo, bLo)));
      ssHi = _mm256_add_epi32(
          ssHi, _mm256_add_epi32(_mm256_madd_epi16(aHi, aHi), _mm256_madd_epi16(bHi, bHi)));
      s12Lo = _mm256_add_epi32(s12Lo, _mm256_madd_epi16(aLo, bLo));
      s12Hi = _mm256_add_epi32(s12Hi, _mm256_madd_epi16(aHi, bHi));
    }
    // Horizontal pair adds per half restore the block order 0..3 | 4..7.
    const __m256i s1Sums = _mm256_madd_epi16(s1, ones16);
    const __m256i s2Sums = _mm256_madd_epi16(s2, ones16);
    const __m256i ss = _mm256_hadd_epi32(ssLo, ssHi);
    const __m256i s12 = _mm256_hadd_epi32(s12Lo, s12Hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.s1 + x), s1Sums);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.s2 + x), s2Sums);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.ss + x), ss);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.s12 + x), s12);
    errorLanes = _mm256_add_epi32(errorLanes, _mm256_sub_epi32(_mm256_sub_epi32(ss, s12), s12));
    if (++steps == 1024) {
      error64 = _mm256_add_epi64(error64, Widen32To64(errorLanes));
      errorLanes = zero;
      steps = 0;
    }
  }
  uint64_t error = SumLanes64(_mm256_add_epi64(error64, Widen32To64(errorLanes)));
  if (x < blocks) {
    BlockRow rest = {out.s1 + x, out.s2 + x, out.ss + x, out.s12 + x};
    error += BlockRowSse2(source + 4 * x, decoded + 4 * x, stride, blocks - x, rest);
  }
  return error;
}

double WindowRowAvx2(BlockRow current, BlockRow previous, int blocks, double total) {
  const int windows = blocks - 1;
  int x = 0;
  // Four groups of four at a time: transposed, each group is summed in order in its own lane.
  for (; x + 16 <= windows; x += 16) {
    const EightWindows first = EightWindowsAt(current, previous, x);
    const EightWindows second = EightWindowsAt(current, previous, x + 8);
    __m128 g0 = first.lo, g1 = first.hi, g2 = second.lo, g3 = second.hi;
    _MM_TRANSPOSE4_PS(g0, g1, g2, g3);
    const __m128 sums =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_setzero_ps(), g0), g1), g2), g3);
    total += _mm_cvtss_f32(sums);
    total += _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, 1));
    total += _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, 2));
    total += _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, 3));
  }
  if (x < windows) {
    BlockRow cur = {current.s1 + x, current.s2 + x, current.ss + x, current.s12 + x};
    BlockRow prev = {previous.s1 + x, previous.s2 + x, previous.ss + x, previous.s12 + x};
    total = WindowRowSse2(cur, prev, blocks - x, total);
  }
  return total;
}

}  // namespace quality
