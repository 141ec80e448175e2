// AVX2 pieces of the one-pass measurement of samples above 8 bits (at most 12), chosen at run
// time when the processor has AVX2. Samples of 12 bits fit signed 16-bit lanes, so 16-bit
// multiply-adds give exact pair sums; window values are formed in double precision, where every
// one of them is an exact integer, so the quotients are those of the plain reference. Uses no
// standard-library templates (see psnr_ssim_kernels.h).
#include <immintrin.h>

#include "quality/psnr_ssim_kernels.h"

namespace quality {
namespace {

inline uint64_t SumLanes64(__m256i v) {
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

inline __m256i Load16(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Returns the eight block values of pair sums lo (blocks 0..3) and hi (blocks 4..7), in order.
inline __m256i BlocksOfPairs(__m256i lo, __m256i hi) {
  return _mm256_permute4x64_epi64(_mm256_hadd_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
}

inline __m256d Window(const int32_t* cur, const int32_t* prev, int x) {
  const __m256d a = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x)));
  const __m256d b =
      _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x + 1)));
  const __m256d c = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + x)));
  const __m256d d =
      _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + x + 1)));
  // In the reference's order: cur[i] + cur[i + 1] + prev[i] + prev[i + 1], exact either way.
  return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(a, b), c), d);
}

}  // namespace

uint64_t BlockRow16Avx2(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                        int blocks, BlockRow out, uint16_t mask) {
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i low = _mm256_set1_epi16(static_cast<short>(mask));
  __m256i sse = _mm256_setzero_si256();
  int x = 0;
  for (; x + 8 <= blocks; x += 8) {
    __m256i s1[2], s2[2], ss[2], s12[2];
    for (int half = 0; half < 2; ++half) {
      s1[half] = s2[half] = ss[half] = s12[half] = _mm256_setzero_si256();
      for (int y = 0; y < 4; ++y) {
        const __m256i a = _mm256_and_si256(Load16(source + y * stride + 4 * x + 16 * half), low);
        const __m256i b = _mm256_and_si256(Load16(decoded + y * stride + 4 * x + 16 * half), low);
        s1[half] = _mm256_add_epi32(s1[half], _mm256_madd_epi16(a, ones));
        s2[half] = _mm256_add_epi32(s2[half], _mm256_madd_epi16(b, ones));
        ss[half] = _mm256_add_epi32(
            ss[half], _mm256_add_epi32(_mm256_madd_epi16(a, a), _mm256_madd_epi16(b, b)));
        s12[half] = _mm256_add_epi32(s12[half], _mm256_madd_epi16(a, b));
      }
    }
    const __m256i blockS1 = BlocksOfPairs(s1[0], s1[1]);
    const __m256i blockS2 = BlocksOfPairs(s2[0], s2[1]);
    const __m256i blockSs = BlocksOfPairs(ss[0], ss[1]);
    const __m256i blockS12 = BlocksOfPairs(s12[0], s12[1]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.s1 + x), blockS1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.s2 + x), blockS2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.ss + x), blockSs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.s12 + x), blockS12);
    // A block's squared error, ss - 2 s12, is below 2^29: widened to 64 bits before adding up.
    const __m256i error = _mm256_sub_epi32(blockSs, _mm256_add_epi32(blockS12, blockS12));
    const __m256i zero = _mm256_setzero_si256();
    sse = _mm256_add_epi64(sse, _mm256_add_epi64(_mm256_unpacklo_epi32(error, zero),
                                                 _mm256_unpackhi_epi32(error, zero)));
  }
  uint64_t total = SumLanes64(sse);
  if (x < blocks) {
    BlockRow rest = {out.s1 + x, out.s2 + x, out.ss + x, out.s12 + x};
    total += BlockRow16Plain(source + 4 * x, decoded + 4 * x, stride, blocks - x, rest, mask);
  }
  return total;
}

double WindowRow16Avx2(BlockRow current, BlockRow previous, int blocks, double total,
                       SsimConstants constants) {
  const int windows = blocks - 1;
  const __m256d c1 = _mm256_set1_pd(static_cast<double>(constants.c1));
  const __m256d c2 = _mm256_set1_pd(static_cast<double>(constants.c2));
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d sixtyFour = _mm256_set1_pd(64.0);
  int x = 0;
  for (; x + 4 <= windows; x += 4) {
    const __m256d s1 = Window(current.s1, previous.s1, x);
    const __m256d s2 = Window(current.s2, previous.s2, x);
    const __m256d ss = Window(current.ss, previous.ss, x);
    const __m256d s12 = Window(current.s12, previous.s12, x);
    const __m256d s1s2 = _mm256_mul_pd(s1, s2);
    const __m256d squares = _mm256_add_pd(_mm256_mul_pd(s1, s1), _mm256_mul_pd(s2, s2));
    const __m256d vars = _mm256_sub_pd(_mm256_mul_pd(ss, sixtyFour), squares);
    const __m256d covar = _mm256_sub_pd(_mm256_mul_pd(s12, sixtyFour), s1s2);
    const __m256d a = _mm256_add_pd(_mm256_mul_pd(two, s1s2), c1);
    const __m256d b = _mm256_add_pd(_mm256_mul_pd(two, covar), c2);
    const __m256d c = _mm256_add_pd(squares, c1);
    const __m256d d = _mm256_add_pd(vars, c2);
    const __m128 q = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_mul_pd(a, b), _mm256_mul_pd(c, d)));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, q);
    float group = 0.0f;
    group += lanes[0];
    group += lanes[1];
    group += lanes[2];
    group += lanes[3];
    total += group;
  }
  if (x < windows) total += WindowGroup16FromRows(current, previous, x, windows - x, constants);
  return total;
}

uint64_t PlaneSse16Avx2(const uint16_t* source, const uint16_t* decoded, size_t length,
                        uint16_t mask) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_set1_epi16(static_cast<short>(mask));
  __m256i total = zero;
  size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    // Differences of 12-bit samples fit signed 16 bits; a pair of their squares fits 32 bits.
    const __m256i d = _mm256_sub_epi16(_mm256_and_si256(Load16(source + i), low),
                                       _mm256_and_si256(Load16(decoded + i), low));
    const __m256i pairs = _mm256_madd_epi16(d, d);
    total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_unpacklo_epi32(pairs, zero),
                                                     _mm256_unpackhi_epi32(pairs, zero)));
  }
  return SumLanes64(total) + ScalarSse16(source + i, decoded + i, length - i, mask);
}

}  // namespace quality
