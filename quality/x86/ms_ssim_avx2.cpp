// AVX2 kernels of MS-SSIM (ms_ssim_kernels.h): eight floats at a time, each lane computed exactly
// as the reference computes its element; the elements left over at a row's end go through the
// reference kernels.
#include <immintrin.h>

#include <cstring>

#include "quality/ms_ssim_kernels.h"

namespace quality {
namespace {

// Computes the row-level steps of MS-SSIM for two images. Prepare turns a pair of sample rows into
// four maps, mapStride apart: offset sum, offset difference and the squares of both. Row filters
// each map along the row with a symmetric window of eleven taps, and Column applies the same taps
// across eleven rows, then turns the four filtered values into one term per position and adds it
// to four running sums. The Halve functions average blocks of two by two samples into a row of
// half the width.
inline __m256 Load(const float* p) { return _mm256_loadu_ps(p); }

// Eight samples as floats (exact).
inline __m256 Load8(const uint8_t* p) {
  // Loads just eight bytes, so nothing beyond the eight samples is read.
  return _mm256_cvtepi32_ps(
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m256 Load8(const uint16_t* p) {
  return _mm256_cvtepi32_ps(
      _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
inline __m256 Load8(const float* p) { return _mm256_loadu_ps(p); }
// Four floats as doubles (exact), for the halving.
inline __m256d Load4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

// Sum and difference carry all that Column needs: the variance of a + b less that of a - b is four
// times the covariance, so no map of a * b is required. With a = 100, b = 98, offset 256 and
// offsetV 0 the maps receive -58, 2, 3364 and 4.
template <typename T>
void Prepare(const T* a, const T* b, int n, float offset, float offsetV, float* maps,
             ptrdiff_t mapStride) {
  const __m256 vo = _mm256_set1_ps(offset), vov = _mm256_set1_ps(offsetV);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256 fa = Load8(a + x), fb = Load8(b + x);
    const __m256 u = _mm256_sub_ps(_mm256_add_ps(fa, fb), vo);
    const __m256 v = _mm256_sub_ps(_mm256_sub_ps(fa, fb), vov);
    _mm256_storeu_ps(maps + x, u);
    _mm256_storeu_ps(maps + mapStride + x, v);
    _mm256_storeu_ps(maps + 2 * mapStride + x, _mm256_mul_ps(u, u));
    _mm256_storeu_ps(maps + 3 * mapStride + x, _mm256_mul_ps(v, v));
  }
  if (x < n) {
    const MsSsimKernels& ref = ReferenceMsSsimKernels();
    float* rest = maps + x;
    // Only the branch matching the sample type is compiled; the other calls would not accept the
    // pointer type.
    if constexpr (sizeof(T) == 1)
      ref.prepare8(a + x, b + x, n - x, offset, offsetV, rest, mapStride);
    if constexpr (sizeof(T) == 2)
      ref.prepare16(a + x, b + x, n - x, offset, offsetV, rest, mapStride);
    if constexpr (sizeof(T) == 4)
      ref.prepareF32(a + x, b + x, n - x, offset, offsetV, rest, mapStride);
  }
}

// Holds the window broadcast to all lanes. It is symmetric, so pair[0] weighs taps 0 and 10,
// pair[4] weighs taps 4 and 6, and centre weighs tap 5.
struct Taps {
  __m256 g0, g1, g2, g3, g4, g5;
  Taps() {
    const GaussTaps& g = MsSsimGaussTaps();
    g0 = _mm256_set1_ps(g.pair[0]);
    g1 = _mm256_set1_ps(g.pair[1]);
    g2 = _mm256_set1_ps(g.pair[2]);
    g3 = _mm256_set1_ps(g.pair[3]);
    g4 = _mm256_set1_ps(g.pair[4]);
    g5 = _mm256_set1_ps(g.centre);
  }
};

// Adding the two mirrored samples first saves a multiplication per pair. Multiply and add stay
// separate, since a fused operation rounds once and could change the last bit.
inline __m256 Tap(__m256 g, __m256 a, __m256 b) { return _mm256_mul_ps(g, _mm256_add_ps(a, b)); }

// ((t0 + t1) + (t2 + t3)) + (t4 + t5): the reference's order.
inline __m256 Sum6(__m256 t0, __m256 t1, __m256 t2, __m256 t3, __m256 t4, __m256 t5) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(t0, t1), _mm256_add_ps(t2, t3)),
                       _mm256_add_ps(t4, t5));
}

// The filtered values of the sixteen positions p[0 .. 15]: the loads of p[8 .. 18] are shared.
inline void Filter16(const Taps& g, const float* p, float* out) {
  // These three vectors are the right-hand partners of the first eight outputs and the left-hand
  // ones of the next eight. In all, p[0 .. 25] is read, ten values more than are written.
  const __m256 p8 = Load(p + 8), p9 = Load(p + 9), p10 = Load(p + 10);
  _mm256_storeu_ps(
      out, Sum6(Tap(g.g0, Load(p), p10), Tap(g.g1, Load(p + 1), p9), Tap(g.g2, Load(p + 2), p8),
                Tap(g.g3, Load(p + 3), Load(p + 7)), Tap(g.g4, Load(p + 4), Load(p + 6)),
                _mm256_mul_ps(g.g5, Load(p + 5))));
  _mm256_storeu_ps(out + 8,
                   Sum6(Tap(g.g0, p8, Load(p + 18)), Tap(g.g1, p9, Load(p + 17)),
                        Tap(g.g2, p10, Load(p + 16)), Tap(g.g3, Load(p + 11), Load(p + 15)),
                        Tap(g.g4, Load(p + 12), Load(p + 14)), _mm256_mul_ps(g.g5, Load(p + 13))));
}

// Output x is made from inputs x .. x + 10, so each map of in must hold outWidth + 10 values.
void Row(const float* in, ptrdiff_t inStride, int outWidth, float* out, ptrdiff_t outStride) {
  const Taps g;
  // Clears the low four bits: a width of 37 gives 32 here and leaves 5 for the reference.
  const int vectorWidth = outWidth & ~15;
  for (int m = 0; m < kMsSsimMaps; ++m) {
    const float* map = in + m * inStride;
    float* filtered = out + m * outStride;
    for (int x = 0; x < vectorWidth; x += 16) Filter16(g, map + x, filtered + x);
  }
  if (vectorWidth < outWidth) {
    ReferenceMsSsimKernels().row(in + vectorWidth, inStride, outWidth - vectorWidth,
                                 out + vectorWidth, outStride);
  }
}

// The index i includes the map's offset: 2 * mapStride + x addresses position x of the third map
// in all eleven rows.
inline __m256 Vertical(const Taps& g, const float* const* rows, ptrdiff_t i) {
  return Sum6(Tap(g.g0, Load(rows[0] + i), Load(rows[10] + i)),
              Tap(g.g1, Load(rows[1] + i), Load(rows[9] + i)),
              Tap(g.g2, Load(rows[2] + i), Load(rows[8] + i)),
              Tap(g.g3, Load(rows[3] + i), Load(rows[7] + i)),
              Tap(g.g4, Load(rows[4] + i), Load(rows[6] + i)),
              _mm256_mul_ps(g.g5, Load(rows[5] + i)));
}

// With kSsim false the term is the contrast and structure part alone; with true it is also
// multiplied by the luminance part.
template <bool kSsim>
void Column(const float* const* rows, ptrdiff_t mapStride, int width, float c1, float c2,
            float offset, float offsetV, double* sums) {
  const Taps g;
  const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
  const __m256 vc1 = _mm256_set1_ps(c1), twoC2 = _mm256_set1_ps(c2 + c2);
  const __m256 vo = _mm256_set1_ps(offset), vov = _mm256_set1_ps(offsetV);
  // The sums continue from what the caller passes in. Lane k collects the positions that are k
  // modulo 4, and the order of additions matters because floating-point addition is not
  // associative.
  __m256d sum = _mm256_loadu_pd(sums);
  const int vectorWidth = width & ~7;
  for (int x = 0; x < vectorWidth; x += 8) {
    const __m256 mu = Vertical(g, rows, x);
    const __m256 mv = Vertical(g, rows, mapStride + x);
    const __m256 su = Vertical(g, rows, 2 * mapStride + x);
    const __m256 sv = Vertical(g, rows, 3 * mapStride + x);
    // Variance as the mean of the squares less the square of the mean. The offset taken off in
    // Prepare shifts both alike and so drops out, while smaller values lose less precision here.
    const __m256 vu = _mm256_sub_ps(su, _mm256_mul_ps(mu, mu));
    const __m256 mv2 = _mm256_mul_ps(mv, mv);
    const __m256 vv = _mm256_sub_ps(sv, mv2);
    // Equals (2 cov + c2) / (var a + var b + c2), written with the variances of sum and
    // difference. For vu = 12, vv = 4 and c2 = 0 it is 1 - 8 / 16 = 0.5, and directly cov = 2 and
    // var a + var b = 8 give 4 / 8. Where both windows are flat, a positive c2 keeps the divisor
    // from being zero.
    __m256 term = _mm256_sub_ps(
        one, _mm256_div_ps(_mm256_add_ps(vv, vv), _mm256_add_ps(_mm256_add_ps(vu, vv), twoC2)));
    if (kSsim) {
      // Puts the offsets back, because the luminance part depends on the true means, not only on
      // their spread.
      const __m256 w = _mm256_add_ps(mu, vo), d = _mm256_add_ps(mv, vov);
      const __m256 d2 = _mm256_mul_ps(d, d);
      // Half of w * w + d * d is the sum of the two squared means. For means 6 and 2, w = 8 and d
      // = 4 give 1 - 16 / 40 = 0.6 with c1 = 0, the same as 2 * 6 * 2 / 40.
      const __m256 l = _mm256_sub_ps(
          one,
          _mm256_div_ps(
              d2, _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(w, w), d2), half), vc1)));
      term = _mm256_mul_ps(l, term);
    }
    // Positions x .. x + 3, then x + 4 .. x + 7: each sum in position order.
    sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm256_castps256_ps128(term)));
    sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm256_extractf128_ps(term, 1)));
  }
  // Must come before the tail call, which adds to the same four sums. vectorWidth is a multiple of
  // 4, so the tail's first position still belongs to sums[0].
  _mm256_storeu_pd(sums, sum);
  if (vectorWidth < width) {
    const float* rest[11];
    for (int k = 0; k < 11; ++k) rest[k] = rows[k] + vectorWidth;
    const MsSsimKernels& ref = ReferenceMsSsimKernels();
    (kSsim ? ref.columnSsim : ref.columnCs)(rest, mapStride, width - vectorWidth, c1, c2, offset,
                                            offsetV, sums);
  }
}

void Halve8(const uint8_t* upper, const uint8_t* lower, int halfWidth, float* out) {
  const __m128i ones = _mm_set1_epi16(1);
  const __m256d quarter = _mm256_set1_pd(0.25);
  int x = 0;
  for (; x + 4 <= halfWidth; x += 4) {
    const __m128i u =
        _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + 2 * x)));
    const __m128i l =
        _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + 2 * x)));
    // Column sums reach at most 510 and fit 16 bits; the multiply-add by ones then joins
    // neighbours into 32-bit sums. Samples 10, 20 above 30, 40 give 40, 60, then 100, and 25.0
    // after the scaling.
    const __m128i sum = _mm_madd_epi16(_mm_add_epi16(u, l), ones);
    _mm_storeu_ps(out + x, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(sum), quarter)));
  }
  if (x < halfWidth)
    ReferenceMsSsimKernels().halve8(upper + 2 * x, lower + 2 * x, halfWidth - x, out + x);
}

void Halve16(const uint16_t* upper, const uint16_t* lower, int halfWidth, float* out) {
  const __m256d quarter = _mm256_set1_pd(0.25);
  int x = 0;
  for (; x + 4 <= halfWidth; x += 4) {
    // Widened to 32 bits before adding, since two 16-bit samples can already exceed 65535; a block
    // of four reaches at most 262140.
    const __m256i u =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 2 * x)));
    const __m256i l =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + 2 * x)));
    const __m256i column = _mm256_add_epi32(u, l);
    // Pair sums in 64-bit units 0 and 2: gather them into the low half.
    const __m256i pairs = _mm256_permute4x64_epi64(_mm256_hadd_epi32(column, column), 0x08);
    _mm_storeu_ps(out + x, _mm256_cvtpd_ps(_mm256_mul_pd(
                               _mm256_cvtepi32_pd(_mm256_castsi256_si128(pairs)), quarter)));
  }
  if (x < halfWidth) {
    ReferenceMsSsimKernels().halve16(upper + 2 * x, lower + 2 * x, halfWidth - x, out + x);
  }
}

void HalveF32(const float* upper, const float* lower, int halfWidth, float* out) {
  const __m256d quarter = _mm256_set1_pd(0.25);
  int x = 0;
  for (; x + 4 <= halfWidth; x += 4) {
    // Adds vertically first and in doubles, narrowing to float only when the averages are stored.
    const __m256d v0 = _mm256_add_pd(Load4(upper + 2 * x), Load4(lower + 2 * x));
    const __m256d v1 = _mm256_add_pd(Load4(upper + 2 * x + 4), Load4(lower + 2 * x + 4));
    // The horizontal add works within 128-bit halves and leaves the pairs in the order 0, 2, 1, 3;
    // the permutation restores 0, 1, 2, 3.
    const __m256d pairs = _mm256_permute4x64_pd(_mm256_hadd_pd(v0, v1), 0xd8);
    _mm_storeu_ps(out + x, _mm256_cvtpd_ps(_mm256_mul_pd(pairs, quarter)));
  }
  if (x < halfWidth) {
    ReferenceMsSsimKernels().halveF32(upper + 2 * x, lower + 2 * x, halfWidth - x, out + x);
  }
}

}  // namespace

const MsSsimKernels& Avx2MsSsimKernels() {
  // The list is positional, so it must follow the order of the members of MsSsimKernels.
  static const MsSsimKernels kernels = {
      "avx2",       Prepare<uint8_t>, Prepare<uint16_t>, Prepare<float>, Row, Column<false>,
      Column<true>, Halve8,           Halve16,           HalveF32};
  return kernels;
}

}  // namespace quality
