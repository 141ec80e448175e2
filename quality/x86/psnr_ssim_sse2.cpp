// SSE2 pieces of the one-pass plane measurement; the x86-64 baseline. Compiled with -msse2.
// Uses no standard-library templates: their instances from this file must not stand in for
// those of other files (see psnr_ssim_kernels.h).
#include <emmintrin.h>

#include "quality/psnr_ssim_kernels.h"

namespace quality {
namespace {

// Returns the sum of the two 64-bit lanes.
inline uint64_t SumLanes64(__m128i v) {
  // _mm_store_si128 requires a 16-byte aligned address.
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return lanes[0] + lanes[1];
}

// Returns the four unsigned 32-bit lanes widened and added into two 64-bit lanes.
inline __m128i Widen32To64(__m128i v) {
  // Interleaving with zero extends without sign, so a lane at or above 2^31 would still count
  // correctly.
  const __m128i zero = _mm_setzero_si128();
  return _mm_add_epi64(_mm_unpacklo_epi32(v, zero), _mm_unpackhi_epi32(v, zero));
}

// Returns {lo0 + lo1, lo2 + lo3, hi0 + hi1, hi2 + hi3}.
inline __m128i AddPairs(__m128i lo, __m128i hi) {
  // The float shuffle is used because it can pick lanes from two registers at once, which SSE2
  // offers for no integer type. The bits pass through unchanged.
  const __m128 a = _mm_castsi128_ps(lo);
  const __m128 b = _mm_castsi128_ps(hi);
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_add_epi32(even, odd);
}

// Returns the SSIMs of four windows from their sums (each lane one window), as single precision.
// s1 and s2 stay below 2^15, so 16-bit multiply-adds give their exact products.
inline __m128 FourWindows(__m128i s1, __m128i s2, __m128i ss, __m128i s12) {
  const __m128i c1 = _mm_set1_epi32(kSsimC1);
  const __m128i c2 = _mm_set1_epi32(kSsimC2);
  // Each 32-bit lane holds a sum of at most 64 * 255 = 16320, so its upper 16 bits are zero and
  // the multiply-add reduces to the product of the lower halves.
  const __m128i s1s2 = _mm_madd_epi16(s1, s2);
  const __m128i squares = _mm_add_epi32(_mm_madd_epi16(s1, s1), _mm_madd_epi16(s2, s2));
  // A window has 64 samples, so 64 * ss - s1^2 - s2^2 is the variance sum scaled by 64^2, without
  // any division. With both planes flat at 100, ss is 1280000 and s1 = s2 = 6400, giving 81920000
  // - 81920000 = 0. The largest shifted value, 64 * 128 * 255^2 = 532684800, fits a signed lane.
  const __m128i vars = _mm_sub_epi32(_mm_slli_epi32(ss, 6), squares);
  // The covariance may be negative, so the later conversion to double has to be the signed one.
  const __m128i covar = _mm_sub_epi32(_mm_slli_epi32(s12, 6), s1s2);
  const __m128i a = _mm_add_epi32(_mm_add_epi32(s1s2, s1s2), c1);
  const __m128i b = _mm_add_epi32(_mm_add_epi32(covar, covar), c2);
  const __m128i c = _mm_add_epi32(squares, c1);
  const __m128i d = _mm_add_epi32(vars, c2);
  // The conversion reads only the two lower lanes, and double holds every 32-bit integer exactly.
  const __m128d numLo = _mm_mul_pd(_mm_cvtepi32_pd(a), _mm_cvtepi32_pd(b));
  const __m128d denLo = _mm_mul_pd(_mm_cvtepi32_pd(c), _mm_cvtepi32_pd(d));
  // 0xEE copies lanes 2 and 3 into the lower half, where the conversion can reach them.
  const __m128d numHi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(a, 0xEE)),
                                   _mm_cvtepi32_pd(_mm_shuffle_epi32(b, 0xEE)));
  const __m128d denHi = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(c, 0xEE)),
                                   _mm_cvtepi32_pd(_mm_shuffle_epi32(d, 0xEE)));
  // Each narrowing leaves two floats in the lower half, and movelh joins them so that lane k is
  // window k again.
  return _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(numLo, denLo)),
                       _mm_cvtpd_ps(_mm_div_pd(numHi, denHi)));
}

// Returns the window sums of component row at windows x..x+3.
inline __m128i WindowSums(const int32_t* cur, const int32_t* prev, int x) {
  // Window x is made of blocks x and x + 1 in both rows, an 8x8 area. Neighbouring windows thus
  // overlap by one block.
  const __m128i here = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + x)));
  const __m128i next =
      _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x + 1)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + x + 1)));
  return _mm_add_epi32(here, next);
}

// Reads entries x to x + 4 of both rows, so x + 4 must be below the number of blocks.
inline __m128 FourWindowsAt(const BlockRow& cur, const BlockRow& prev, int x) {
  return FourWindows(WindowSums(cur.s1, prev.s1, x), WindowSums(cur.s2, prev.s2, x),
                     WindowSums(cur.ss, prev.ss, x), WindowSums(cur.s12, prev.s12, x));
}

}  // namespace

// Adds up squared differences in 32-bit lanes and moves them to 64 bits after each run of at most
// 4096 steps, so length is not limited by lane width.
uint64_t PlaneSseSse2(const uint8_t* source, const uint8_t* decoded, size_t length) {
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;
  size_t i = 0;
  while (i + 16 <= length) {
    // 4096 steps add at most 4096 * 4 * 255^2 < 2^31 to a 32-bit lane.
    size_t steps = (length - i) / 16;
    if (steps > 4096) steps = 4096;
    __m128i lanes = zero;
    for (size_t step = 0; step < steps; ++step, i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(decoded + i));
      // Saturating subtraction gives zero in one direction and the distance in the other, so the
      // OR is the absolute difference. For 10 and 200 it joins 0 and 190.
      const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
      const __m128i lo = _mm_unpacklo_epi8(d, zero);
      const __m128i hi = _mm_unpackhi_epi8(d, zero);
      lanes = _mm_add_epi32(lanes, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
    }
    total = _mm_add_epi64(total, Widen32To64(lanes));
  }
  // The scalar loop takes the last 0 to 15 samples.
  return SumLanes64(total) + ScalarSse(source + i, decoded + i, length - i);
}

// Writes the sums of each 4x4 block at its own index in out and returns the squared error of the
// row. The stored sums are what WindowRowSse2 later combines for two adjacent rows of blocks.
uint64_t BlockRowSse2(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride, int blocks,
                      BlockRow out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  __m128i errorLanes = zero;  // per step at most 4 * 16 * 255^2 per lane; flushed per 1024 steps
  __m128i error64 = zero;
  int x = 0;
  int steps = 0;
  for (; x + 4 <= blocks; x += 4) {
    __m128i s1Lo = zero, s1Hi = zero, s2Lo = zero, s2Hi = zero;
    __m128i ssLo = zero, ssHi = zero, s12Lo = zero, s12Hi = zero;
    for (int y = 0; y < 4; ++y) {
      const __m128i a =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + y * stride + 4 * x));
      const __m128i b =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(decoded + y * stride + 4 * x));
      // The lower half holds blocks 0 and 1, the upper half blocks 2 and 3.
      const __m128i aLo = _mm_unpacklo_epi8(a, zero);
      const __m128i aHi = _mm_unpackhi_epi8(a, zero);
      const __m128i bLo = _mm_unpacklo_epi8(b, zero);
      const __m128i bHi = _mm_unpackhi_epi8(b, zero);
      // Four rows add at most 4 * 255 = 1020 to a lane, so 16 bits are enough until the pair sums
      // below.
      s1Lo = _mm_add_epi16(s1Lo, aLo);
      s1Hi = _mm_add_epi16(s1Hi, aHi);
      s2Lo = _mm_add_epi16(s2Lo, bLo);
      s2Hi = _mm_add_epi16(s2Hi, bHi);
      ssLo = _mm_add_epi32(ssLo, _mm_add_epi32(_mm_madd_epi16(aLo, aLo), _mm_madd_epi16(bLo, bLo)));
      ssHi = _mm_add_epi32(ssHi, _mm_add_epi32(_mm_madd_epi16(aHi, aHi), _mm_madd_epi16(bHi, bHi)));
      s12Lo = _mm_add_epi32(s12Lo, _mm_madd_epi16(aLo, bLo));
      s12Hi = _mm_add_epi32(s12Hi, _mm_madd_epi16(aHi, bHi));
    }
    // Multiplying by one adds neighbouring columns into 32-bit lanes, two per block. AddPairs then
    // joins those two and leaves the blocks in order 0 to 3.
    const __m128i s1 = AddPairs(_mm_madd_epi16(s1Lo, ones), _mm_madd_epi16(s1Hi, ones));
    const __m128i s2 = AddPairs(_mm_madd_epi16(s2Lo, ones), _mm_madd_epi16(s2Hi, ones));
    const __m128i ss = AddPairs(ssLo, ssHi);
    const __m128i s12 = AddPairs(s12Lo, s12Hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.s1 + x), s1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.s2 + x), s2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.ss + x), ss);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.s12 + x), s12);
    // ss - 2 s12 is the block's sum of (a - b)^2, so it is never negative and the unsigned
    // widening is correct.
    errorLanes = _mm_add_epi32(errorLanes, _mm_sub_epi32(_mm_sub_epi32(ss, s12), s12));
    if (++steps == 1024) {
      error64 = _mm_add_epi64(error64, Widen32To64(errorLanes));
      errorLanes = zero;
      steps = 0;
    }
  }
  // Steps since the last flush are still in errorLanes and must be included.
  uint64_t error = SumLanes64(_mm_add_epi64(error64, Widen32To64(errorLanes)));
  // The last 0 to 3 blocks go one by one into the same arrays, at the same index x.
  for (; x < blocks; ++x) error += BlockIntoRow(source + 4 * x, decoded + 4 * x, stride, out, x);
  return error;
}

// Adds the SSIM of each window between two rows of blocks to total and returns it, so a caller can
// carry one sum across rows. Floating-point sums depend on their order, so windows are summed in
// single precision in groups of four and the groups are added to total from left to right. With 24
// blocks there are 23 windows: 16 in the first loop, 4 in the second and 3 in the final call.
// Fewer than two blocks leave total unchanged.
double WindowRowSse2(BlockRow current, BlockRow previous, int blocks, double total) {
  const int windows = blocks - 1;
  int x = 0;
  // Four groups of four at a time: transposed, each group is summed in order in its own lane.
  for (; x + 16 <= windows; x += 16) {
    __m128 g0 = FourWindowsAt(current, previous, x);
    __m128 g1 = FourWindowsAt(current, previous, x + 4);
    __m128 g2 = FourWindowsAt(current, previous, x + 8);
    __m128 g3 = FourWindowsAt(current, previous, x + 12);
    // Afterwards g0 holds the first window of each group and g3 the last, so lane k of the sums
    // belongs to windows x + 4k to x + 4k + 3.
    _MM_TRANSPOSE4_PS(g0, g1, g2, g3);
    const __m128 sums =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_setzero_ps(), g0), g1), g2), g3);
    alignas(16) float group[4];
    _mm_store_ps(group, sums);
    // The four groups are added separately, since adding them together first would round
    // differently from the loop below.
    total += group[0];
    total += group[1];
    total += group[2];
    total += group[3];
  }
  for (; x + 4 <= windows; x += 4) {
    alignas(16) float window[4];
    _mm_store_ps(window, FourWindowsAt(current, previous, x));
    float sum = 0.0f;
    sum += window[0];
    sum += window[1];
    sum += window[2];
    sum += window[3];
    total += sum;
  }
  // The last one to three windows form a shorter group of their own.
  if (x < windows) total += WindowGroupFromRows(current, previous, x, windows - x);
  return total;
}

}  // namespace quality
