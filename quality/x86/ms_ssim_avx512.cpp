// AVX-512 kernels of MS-SSIM (ms_ssim_kernels.h): sixteen floats at a time, each lane computed
// exactly as the reference computes its element; the elements left over at a row's end go
// through the AVX2 kernels (and from them the reference), and so does the halving, a small part
// of the time. Only AVX-512 Foundation instructions.
// GCC 12's AVX-512 headers start conversions from a deliberately undefined register, which its
// own flow analysis then reports as (maybe) uninitialised, the sanitizer builds as certainly so
// (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "quality/ms_ssim_kernels.h"

namespace quality {
namespace {

inline __m512 Load(const float* p) { return _mm512_loadu_ps(p); }

// Sixteen samples as floats (exact).
inline __m512 Load16(const uint8_t* p) {
  return _mm512_cvtepi32_ps(
      _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
inline __m512 Load16(const uint16_t* p) {
  return _mm512_cvtepi32_ps(
      _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
}
inline __m512 Load16(const float* p) { return _mm512_loadu_ps(p); }

template <typename T>
void Prepare(const T* a, const T* b, int n, float offset, float offsetV, float* maps,
             ptrdiff_t mapStride) {
  const __m512 vo = _mm512_set1_ps(offset), vov = _mm512_set1_ps(offsetV);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512 fa = Load16(a + x), fb = Load16(b + x);
    const __m512 u = _mm512_sub_ps(_mm512_add_ps(fa, fb), vo);
    const __m512 v = _mm512_sub_ps(_mm512_sub_ps(fa, fb), vov);
    _mm512_storeu_ps(maps + x, u);
    _mm512_storeu_ps(maps + mapStride + x, v);
    _mm512_storeu_ps(maps + 2 * mapStride + x, _mm512_mul_ps(u, u));
    _mm512_storeu_ps(maps + 3 * mapStride + x, _mm512_mul_ps(v, v));
  }
  if (x < n) {
    const MsSsimKernels& rest = Avx2MsSsimKernels();
    if constexpr (sizeof(T) == 1)
      rest.prepare8(a + x, b + x, n - x, offset, offsetV, maps + x, mapStride);
    if constexpr (sizeof(T) == 2)
      rest.prepare16(a + x, b + x, n - x, offset, offsetV, maps + x, mapStride);
    if constexpr (sizeof(T) == 4)
      rest.prepareF32(a + x, b + x, n - x, offset, offsetV, maps + x, mapStride);
  }
}

struct Taps {
  __m512 g0, g1, g2, g3, g4, g5;
  Taps() {
    const GaussTaps& g = MsSsimGaussTaps();
    g0 = _mm512_set1_ps(g.pair[0]);
    g1 = _mm512_set1_ps(g.pair[1]);
    g2 = _mm512_set1_ps(g.pair[2]);
    g3 = _mm512_set1_ps(g.pair[3]);
    g4 = _mm512_set1_ps(g.pair[4]);
    g5 = _mm512_set1_ps(g.centre);
  }
};

inline __m512 Tap(__m512 g, __m512 a, __m512 b) { return _mm512_mul_ps(g, _mm512_add_ps(a, b)); }

// ((t0 + t1) + (t2 + t3)) + (t4 + t5): the reference's order.
inline __m512 Sum6(__m512 t0, __m512 t1, __m512 t2, __m512 t3, __m512 t4, __m512 t5) {
  return _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(t0, t1), _mm512_add_ps(t2, t3)),
                       _mm512_add_ps(t4, t5));
}

// The filtered values of the sixteen positions p[0 .. 15], from the two vectors p[0 .. 15] and
// p[16 .. 31]: each p[k .. k + 15] is shifted out of them in a register rather than loaded from a
// place that straddles two cache lines.
template <int kShift>
inline __m512 Shifted(__m512i low, __m512i high) {
  return _mm512_castsi512_ps(_mm512_alignr_epi32(high, low, kShift));
}
inline __m512 Filter16(const Taps& g, const float* p) {
  const __m512i low = _mm512_castps_si512(Load(p)), high = _mm512_castps_si512(Load(p + 16));
  return Sum6(Tap(g.g0, _mm512_castsi512_ps(low), Shifted<10>(low, high)),
              Tap(g.g1, Shifted<1>(low, high), Shifted<9>(low, high)),
              Tap(g.g2, Shifted<2>(low, high), Shifted<8>(low, high)),
              Tap(g.g3, Shifted<3>(low, high), Shifted<7>(low, high)),
              Tap(g.g4, Shifted<4>(low, high), Shifted<6>(low, high)),
              _mm512_mul_ps(g.g5, Shifted<5>(low, high)));
}

// The same from sixteen loads, for the last vector of a row, where p[16 .. 31] would reach
// beyond the row's outWidth + 10 values.
inline __m512 Filter16Loads(const Taps& g, const float* p) {
  return Sum6(Tap(g.g0, Load(p), Load(p + 10)), Tap(g.g1, Load(p + 1), Load(p + 9)),
              Tap(g.g2, Load(p + 2), Load(p + 8)), Tap(g.g3, Load(p + 3), Load(p + 7)),
              Tap(g.g4, Load(p + 4), Load(p + 6)), _mm512_mul_ps(g.g5, Load(p + 5)));
}

void Row(const float* in, ptrdiff_t inStride, int outWidth, float* out, ptrdiff_t outStride) {
  const Taps g;
  const int vectorWidth = outWidth & ~15;
  for (int m = 0; m < kMsSsimMaps; ++m) {
    const float* map = in + m * inStride;
    float* filtered = out + m * outStride;
    int x = 0;
    for (; x < vectorWidth && x + 32 <= outWidth + 10; x += 16) {
      _mm512_storeu_ps(filtered + x, Filter16(g, map + x));
    }
    for (; x < vectorWidth; x += 16) _mm512_storeu_ps(filtered + x, Filter16Loads(g, map + x));
  }
  if (vectorWidth < outWidth) {
    Avx2MsSsimKernels().row(in + vectorWidth, inStride, outWidth - vectorWidth, out + vectorWidth,
                            outStride);
  }
}

inline __m512 Vertical(const Taps& g, const float* const* rows, ptrdiff_t i) {
  return Sum6(Tap(g.g0, Load(rows[0] + i), Load(rows[10] + i)),
              Tap(g.g1, Load(rows[1] + i), Load(rows[9] + i)),
              Tap(g.g2, Load(rows[2] + i), Load(rows[8] + i)),
              Tap(g.g3, Load(rows[3] + i), Load(rows[7] + i)),
              Tap(g.g4, Load(rows[4] + i), Load(rows[6] + i)),
              _mm512_mul_ps(g.g5, Load(rows[5] + i)));
}

template <bool kSsim>
void Column(const float* const* rows, ptrdiff_t mapStride, int width, float c1, float c2,
            float offset, float offsetV, double* sums) {
  const Taps g;
  const __m512 one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f);
  const __m512 vc1 = _mm512_set1_ps(c1), twoC2 = _mm512_set1_ps(c2 + c2);
  const __m512 vo = _mm512_set1_ps(offset), vov = _mm512_set1_ps(offsetV);
  __m256d sum = _mm256_loadu_pd(sums);
  const int vectorWidth = width & ~15;
  for (int x = 0; x < vectorWidth; x += 16) {
    const __m512 mu = Vertical(g, rows, x);
    const __m512 mv = Vertical(g, rows, mapStride + x);
    const __m512 su = Vertical(g, rows, 2 * mapStride + x);
    const __m512 sv = Vertical(g, rows, 3 * mapStride + x);
    const __m512 vu = _mm512_sub_ps(su, _mm512_mul_ps(mu, mu));
    const __m512 mv2 = _mm512_mul_ps(mv, mv);
    const __m512 vv = _mm512_sub_ps(sv, mv2);
    __m512 term = _mm512_sub_ps(
        one, _mm512_div_ps(_mm512_add_ps(vv, vv), _mm512_add_ps(_mm512_add_ps(vu, vv), twoC2)));
    if (kSsim) {
      const __m512 w = _mm512_add_ps(mu, vo), d = _mm512_add_ps(mv, vov);
      const __m512 d2 = _mm512_mul_ps(d, d);
      const __m512 l = _mm512_sub_ps(
          one,
          _mm512_div_ps(
              d2, _mm512_add_ps(_mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(w, w), d2), half), vc1)));
      term = _mm512_mul_ps(l, term);
    }
    // Positions x .. x + 3, x + 4 .. x + 7, and so on: each sum in position order.
    sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm512_extractf32x4_ps(term, 0)));
    sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm512_extractf32x4_ps(term, 1)));
    sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm512_extractf32x4_ps(term, 2)));
    sum = _mm256_add_pd(sum, _mm256_cvtps_pd(_mm512_extractf32x4_ps(term, 3)));
  }
  _mm256_storeu_pd(sums, sum);
  if (vectorWidth < width) {
    const float* rest[11];
    for (int k = 0; k < 11; ++k) rest[k] = rows[k] + vectorWidth;
    const MsSsimKernels& avx2 = Avx2MsSsimKernels();
    (kSsim ? avx2.columnSsim : avx2.columnCs)(rest, mapStride, width - vectorWidth, c1, c2, offset,
                                              offsetV, sums);
  }
}

}  // namespace

const MsSsimKernels& Avx512MsSsimKernels() {
  const MsSsimKernels& avx2 = Avx2MsSsimKernels();
  static const MsSsimKernels kernels = {
      "avx512",      Prepare<uint8_t>, Prepare<uint16_t>, Prepare<float>, Row,
      Column<false>, Column<true>,     avx2.halve8,       avx2.halve16,   avx2.halveF32};
  return kernels;
}

}  // namespace quality
