// AVX2 kernels of MS-SSIM (ms_ssim_kernels.h): four doubles at a time, each lane computed exactly
// as the reference computes its element; the elements left over at a row's end go through the
// reference kernels.
#include <immintrin.h>

#include <cstring>

#include "quality/ms_ssim_kernels.h"

namespace quality {
namespace {

inline __m256d Load(const double* p) { return _mm256_loadu_pd(p); }

// Four samples as doubles (exact).
inline __m256d Load4(const uint8_t* p) {
  int32_t bits = 0;
  std::memcpy(&bits, p, sizeof bits);
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bits)));
}
inline __m256d Load4(const uint16_t* p) {
  return _mm256_cvtepi32_pd(
      _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline __m256d Load4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

template <typename T>
void Prepare(const T* a, const T* b, int n, double* maps, ptrdiff_t mapStride) {
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m256d va = Load4(a + x), vb = Load4(b + x);
    _mm256_storeu_pd(maps + x, va);
    _mm256_storeu_pd(maps + mapStride + x, vb);
    _mm256_storeu_pd(maps + 2 * mapStride + x,
                     _mm256_add_pd(_mm256_mul_pd(va, va), _mm256_mul_pd(vb, vb)));
    _mm256_storeu_pd(maps + 3 * mapStride + x, _mm256_mul_pd(va, vb));
  }
  if (x < n) {
    const MsSsimKernels& ref = ReferenceMsSsimKernels();
    double* rest = maps + x;
    if constexpr (sizeof(T) == 1) ref.prepare8(a + x, b + x, n - x, rest, mapStride);
    if constexpr (sizeof(T) == 2) ref.prepare16(a + x, b + x, n - x, rest, mapStride);
    if constexpr (sizeof(T) == 4) ref.prepareF32(a + x, b + x, n - x, rest, mapStride);
  }
}

struct Taps {
  __m256d g0, g1, g2, g3, g4, g5;
  Taps() {
    const GaussTaps& g = MsSsimGaussTaps();
    g0 = _mm256_set1_pd(g.pair[0]);
    g1 = _mm256_set1_pd(g.pair[1]);
    g2 = _mm256_set1_pd(g.pair[2]);
    g3 = _mm256_set1_pd(g.pair[3]);
    g4 = _mm256_set1_pd(g.pair[4]);
    g5 = _mm256_set1_pd(g.centre);
  }
};

inline __m256d Tap(__m256d g, __m256d a, __m256d b) {
  return _mm256_mul_pd(g, _mm256_add_pd(a, b));
}

// ((t0 + t1) + (t2 + t3)) + (t4 + t5): the reference's order.
inline __m256d Sum6(__m256d t0, __m256d t1, __m256d t2, __m256d t3, __m256d t4, __m256d t5) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(t0, t1), _mm256_add_pd(t2, t3)),
                       _mm256_add_pd(t4, t5));
}

// The filtered values of the eight positions p[0 .. 7]: the loads of p[4 .. 14] are shared.
inline void Filter8(const Taps& g, const double* p, double* out) {
  const __m256d p4 = Load(p + 4), p5 = Load(p + 5), p6 = Load(p + 6);
  const __m256d p7 = Load(p + 7), p8 = Load(p + 8), p9 = Load(p + 9), p10 = Load(p + 10);
  _mm256_storeu_pd(
      out, Sum6(Tap(g.g0, Load(p), p10), Tap(g.g1, Load(p + 1), p9), Tap(g.g2, Load(p + 2), p8),
                Tap(g.g3, Load(p + 3), p7), Tap(g.g4, p4, p6), _mm256_mul_pd(g.g5, p5)));
  _mm256_storeu_pd(out + 4, Sum6(Tap(g.g0, p4, Load(p + 14)), Tap(g.g1, p5, Load(p + 13)),
                                 Tap(g.g2, p6, Load(p + 12)), Tap(g.g3, p7, Load(p + 11)),
                                 Tap(g.g4, p8, p10), _mm256_mul_pd(g.g5, p9)));
}

void Row(const double* in, ptrdiff_t inStride, int outWidth, double* out, ptrdiff_t outStride) {
  const Taps g;
  const int vectorWidth = outWidth & ~7;
  for (int m = 0; m < kMsSsimMaps; ++m) {
    const double* map = in + m * inStride;
    double* filtered = out + m * outStride;
    for (int x = 0; x < vectorWidth; x += 8) Filter8(g, map + x, filtered + x);
  }
  if (vectorWidth < outWidth) {
    ReferenceMsSsimKernels().row(in + vectorWidth, inStride, outWidth - vectorWidth,
                                 out + vectorWidth, outStride);
  }
}

inline __m256d Vertical(const Taps& g, const double* const* rows, ptrdiff_t i) {
  return Sum6(Tap(g.g0, Load(rows[0] + i), Load(rows[10] + i)),
              Tap(g.g1, Load(rows[1] + i), Load(rows[9] + i)),
              Tap(g.g2, Load(rows[2] + i), Load(rows[8] + i)),
              Tap(g.g3, Load(rows[3] + i), Load(rows[7] + i)),
              Tap(g.g4, Load(rows[4] + i), Load(rows[6] + i)),
              _mm256_mul_pd(g.g5, Load(rows[5] + i)));
}

template <bool kSsim>
void Column(const double* const* rows, ptrdiff_t mapStride, int width, double c1, double c2,
            double* sums) {
  const Taps g;
  const __m256d vc1 = _mm256_set1_pd(c1), vc2 = _mm256_set1_pd(c2), two = _mm256_set1_pd(2.0);
  __m256d sum = Load(sums);
  const int vectorWidth = width & ~3;
  for (int x = 0; x < vectorWidth; x += 4) {
    const __m256d mu1 = Vertical(g, rows, x);
    const __m256d mu2 = Vertical(g, rows, mapStride + x);
    const __m256d s = Vertical(g, rows, 2 * mapStride + x);
    const __m256d s12 = Vertical(g, rows, 3 * mapStride + x);
    const __m256d m11 = _mm256_mul_pd(mu1, mu1), m22 = _mm256_mul_pd(mu2, mu2);
    const __m256d m12 = _mm256_mul_pd(mu1, mu2), mm = _mm256_add_pd(m11, m22);
    const __m256d cs = _mm256_div_pd(
        _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(two, s12), vc2), _mm256_mul_pd(two, m12)),
        _mm256_sub_pd(_mm256_add_pd(s, vc2), mm));
    if (kSsim) {
      const __m256d luminance =
          _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(two, m12), vc1), _mm256_add_pd(mm, vc1));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(luminance, cs));
    } else {
      sum = _mm256_add_pd(sum, cs);
    }
  }
  _mm256_storeu_pd(sums, sum);
  if (vectorWidth < width) {
    const double* rest[11];
    for (int k = 0; k < 11; ++k) rest[k] = rows[k] + vectorWidth;
    const MsSsimKernels& ref = ReferenceMsSsimKernels();
    (kSsim ? ref.columnSsim : ref.columnCs)(rest, mapStride, width - vectorWidth, c1, c2, sums);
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
    const __m256d v0 = _mm256_add_pd(Load4(upper + 2 * x), Load4(lower + 2 * x));
    const __m256d v1 = _mm256_add_pd(Load4(upper + 2 * x + 4), Load4(lower + 2 * x + 4));
    const __m256d pairs = _mm256_permute4x64_pd(_mm256_hadd_pd(v0, v1), 0xd8);
    _mm_storeu_ps(out + x, _mm256_cvtpd_ps(_mm256_mul_pd(pairs, quarter)));
  }
  if (x < halfWidth) {
    ReferenceMsSsimKernels().halveF32(upper + 2 * x, lower + 2 * x, halfWidth - x, out + x);
  }
}

}  // namespace

const MsSsimKernels& Avx2MsSsimKernels() {
  static const MsSsimKernels kernels = {
      "avx2",       Prepare<uint8_t>, Prepare<uint16_t>, Prepare<float>, Row, Column<false>,
      Column<true>, Halve8,           Halve16,           HalveF32};
  return kernels;
}

}  // namespace quality
