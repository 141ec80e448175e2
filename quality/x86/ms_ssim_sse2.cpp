// SSE2 kernels of MS-SSIM (ms_ssim_kernels.h): two doubles at a time, each lane computed exactly
// as the reference computes its element; the elements left over at a row's end go through the
// reference kernels.
#include <emmintrin.h>

#include <cstring>

#include "quality/ms_ssim_kernels.h"

namespace quality {
namespace {

inline __m128d Load(const double* p) { return _mm_loadu_pd(p); }

// Four samples as four 32-bit integers.
inline __m128i Load4(const uint8_t* p) {
  int32_t bits = 0;
  std::memcpy(&bits, p, sizeof bits);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero);
}
inline __m128i Load4(const uint16_t* p) {
  return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_setzero_si128());
}

// Stores the four maps of two positions.
inline void StoreMaps(__m128d va, __m128d vb, double* maps, ptrdiff_t mapStride) {
  _mm_storeu_pd(maps, va);
  _mm_storeu_pd(maps + mapStride, vb);
  _mm_storeu_pd(maps + 2 * mapStride, _mm_add_pd(_mm_mul_pd(va, va), _mm_mul_pd(vb, vb)));
  _mm_storeu_pd(maps + 3 * mapStride, _mm_mul_pd(va, vb));
}

template <typename T>
void PrepareSamples(const T* a, const T* b, int n, double* maps, ptrdiff_t mapStride) {
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i ia = Load4(a + x), ib = Load4(b + x);
    StoreMaps(_mm_cvtepi32_pd(ia), _mm_cvtepi32_pd(ib), maps + x, mapStride);
    StoreMaps(_mm_cvtepi32_pd(_mm_srli_si128(ia, 8)), _mm_cvtepi32_pd(_mm_srli_si128(ib, 8)),
              maps + x + 2, mapStride);
  }
  if (x < n) {
    if constexpr (sizeof(T) == 1) {
      ReferenceMsSsimKernels().prepare8(a + x, b + x, n - x, maps + x, mapStride);
    } else {
      ReferenceMsSsimKernels().prepare16(a + x, b + x, n - x, maps + x, mapStride);
    }
  }
}

// Four floats as two pairs of doubles.
inline void Load4(const float* p, __m128d* low, __m128d* high) {
  const __m128 f = _mm_loadu_ps(p);
  *low = _mm_cvtps_pd(f);
  *high = _mm_cvtps_pd(_mm_movehl_ps(f, f));
}

void PrepareF32(const float* a, const float* b, int n, double* maps, ptrdiff_t mapStride) {
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    __m128d a0, a1, b0, b1;
    Load4(a + x, &a0, &a1);
    Load4(b + x, &b0, &b1);
    StoreMaps(a0, b0, maps + x, mapStride);
    StoreMaps(a1, b1, maps + x + 2, mapStride);
  }
  if (x < n) ReferenceMsSsimKernels().prepareF32(a + x, b + x, n - x, maps + x, mapStride);
}

struct Taps {
  __m128d g0, g1, g2, g3, g4, g5;
  Taps() {
    const GaussTaps& g = MsSsimGaussTaps();
    g0 = _mm_set1_pd(g.pair[0]);
    g1 = _mm_set1_pd(g.pair[1]);
    g2 = _mm_set1_pd(g.pair[2]);
    g3 = _mm_set1_pd(g.pair[3]);
    g4 = _mm_set1_pd(g.pair[4]);
    g5 = _mm_set1_pd(g.centre);
  }
};

inline __m128d Tap(__m128d g, __m128d a, __m128d b) { return _mm_mul_pd(g, _mm_add_pd(a, b)); }

// ((t0 + t1) + (t2 + t3)) + (t4 + t5): the reference's order.
inline __m128d Sum6(__m128d t0, __m128d t1, __m128d t2, __m128d t3, __m128d t4, __m128d t5) {
  return _mm_add_pd(_mm_add_pd(_mm_add_pd(t0, t1), _mm_add_pd(t2, t3)), _mm_add_pd(t4, t5));
}

void Row(const double* in, ptrdiff_t inStride, int outWidth, double* out, ptrdiff_t outStride) {
  const Taps g;
  const int vectorWidth = outWidth & ~1;
  for (int m = 0; m < kMsSsimMaps; ++m) {
    const double* map = in + m * inStride;
    double* filtered = out + m * outStride;
    for (int x = 0; x < vectorWidth; x += 2) {
      const double* p = map + x;
      _mm_storeu_pd(filtered + x,
                    Sum6(Tap(g.g0, Load(p), Load(p + 10)), Tap(g.g1, Load(p + 1), Load(p + 9)),
                         Tap(g.g2, Load(p + 2), Load(p + 8)), Tap(g.g3, Load(p + 3), Load(p + 7)),
                         Tap(g.g4, Load(p + 4), Load(p + 6)), _mm_mul_pd(g.g5, Load(p + 5))));
    }
  }
  if (vectorWidth < outWidth) {
    ReferenceMsSsimKernels().row(in + vectorWidth, inStride, outWidth - vectorWidth,
                                 out + vectorWidth, outStride);
  }
}

inline __m128d Vertical(const Taps& g, const double* const* rows, ptrdiff_t i) {
  return Sum6(Tap(g.g0, Load(rows[0] + i), Load(rows[10] + i)),
              Tap(g.g1, Load(rows[1] + i), Load(rows[9] + i)),
              Tap(g.g2, Load(rows[2] + i), Load(rows[8] + i)),
              Tap(g.g3, Load(rows[3] + i), Load(rows[7] + i)),
              Tap(g.g4, Load(rows[4] + i), Load(rows[6] + i)), _mm_mul_pd(g.g5, Load(rows[5] + i)));
}

struct TermConstants {
  __m128d c1, c2, two;
};

// The terms of positions i and i + 1 (cs, or SSIM with kSsim), added into their running sums.
template <bool kSsim>
inline void AddTerms(const Taps& g, const TermConstants& k, const double* const* rows,
                     ptrdiff_t mapStride, ptrdiff_t i, __m128d& sum) {
  const __m128d mu1 = Vertical(g, rows, i);
  const __m128d mu2 = Vertical(g, rows, mapStride + i);
  const __m128d s = Vertical(g, rows, 2 * mapStride + i);
  const __m128d s12 = Vertical(g, rows, 3 * mapStride + i);
  const __m128d m11 = _mm_mul_pd(mu1, mu1), m22 = _mm_mul_pd(mu2, mu2);
  const __m128d m12 = _mm_mul_pd(mu1, mu2), mm = _mm_add_pd(m11, m22);
  const __m128d cs =
      _mm_div_pd(_mm_sub_pd(_mm_add_pd(_mm_mul_pd(k.two, s12), k.c2), _mm_mul_pd(k.two, m12)),
                 _mm_sub_pd(_mm_add_pd(s, k.c2), mm));
  if (kSsim) {
    const __m128d luminance =
        _mm_div_pd(_mm_add_pd(_mm_mul_pd(k.two, m12), k.c1), _mm_add_pd(mm, k.c1));
    sum = _mm_add_pd(sum, _mm_mul_pd(luminance, cs));
  } else {
    sum = _mm_add_pd(sum, cs);
  }
}

template <bool kSsim>
void Column(const double* const* rows, ptrdiff_t mapStride, int width, double c1, double c2,
            double* sums) {
  const Taps g;
  const TermConstants k = {_mm_set1_pd(c1), _mm_set1_pd(c2), _mm_set1_pd(2.0)};
  // Positions 0, 1 and 2, 3 modulo 4 in two pairs of running sums.
  __m128d sum01 = Load(sums), sum23 = Load(sums + 2);
  const int vectorWidth = width & ~3;
  for (int x = 0; x < vectorWidth; x += 4) {
    AddTerms<kSsim>(g, k, rows, mapStride, x, sum01);
    AddTerms<kSsim>(g, k, rows, mapStride, x + 2, sum23);
  }
  _mm_storeu_pd(sums, sum01);
  _mm_storeu_pd(sums + 2, sum23);
  if (vectorWidth < width) {
    const double* rest[11];
    for (int r = 0; r < 11; ++r) rest[r] = rows[r] + vectorWidth;
    const MsSsimKernels& ref = ReferenceMsSsimKernels();
    (kSsim ? ref.columnSsim : ref.columnCs)(rest, mapStride, width - vectorWidth, c1, c2, sums);
  }
}

// Two doubles: the sums of the pairs (v0[0], v0[1]) and (v1[0], v1[1]).
inline __m128d PairSums(__m128d v0, __m128d v1) {
  return _mm_add_pd(_mm_unpacklo_pd(v0, v1), _mm_unpackhi_pd(v0, v1));
}

// Stores the four floats of two pairs of doubles.
inline void Store4(float* out, __m128d low, __m128d high) {
  _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
}

void HalveF32(const float* upper, const float* lower, int halfWidth, float* out) {
  const __m128d quarter = _mm_set1_pd(0.25);
  int x = 0;
  for (; x + 4 <= halfWidth; x += 4) {
    __m128d u0, u1, u2, u3, l0, l1, l2, l3;
    Load4(upper + 2 * x, &u0, &u1);
    Load4(upper + 2 * x + 4, &u2, &u3);
    Load4(lower + 2 * x, &l0, &l1);
    Load4(lower + 2 * x + 4, &l2, &l3);
    const __m128d low = PairSums(_mm_add_pd(u0, l0), _mm_add_pd(u1, l1));
    const __m128d high = PairSums(_mm_add_pd(u2, l2), _mm_add_pd(u3, l3));
    Store4(out + x, _mm_mul_pd(low, quarter), _mm_mul_pd(high, quarter));
  }
  if (x < halfWidth) {
    ReferenceMsSsimKernels().halveF32(upper + 2 * x, lower + 2 * x, halfWidth - x, out + x);
  }
}

// The halving of the first scale's integer samples, four positions at a time.
template <typename T>
void HalveSamples(const T* upper, const T* lower, int halfWidth, float* out) {
  const __m128d quarter = _mm_set1_pd(0.25);
  int x = 0;
  for (; x + 4 <= halfWidth; x += 4) {
    const __m128i s0 = _mm_add_epi32(Load4(upper + 2 * x), Load4(lower + 2 * x));
    const __m128i s1 = _mm_add_epi32(Load4(upper + 2 * x + 4), Load4(lower + 2 * x + 4));
    const __m128d v0 = _mm_cvtepi32_pd(s0), v1 = _mm_cvtepi32_pd(_mm_srli_si128(s0, 8));
    const __m128d v2 = _mm_cvtepi32_pd(s1), v3 = _mm_cvtepi32_pd(_mm_srli_si128(s1, 8));
    Store4(out + x, _mm_mul_pd(PairSums(v0, v1), quarter), _mm_mul_pd(PairSums(v2, v3), quarter));
  }
  if (x < halfWidth) {
    if constexpr (sizeof(T) == 1) {
      ReferenceMsSsimKernels().halve8(upper + 2 * x, lower + 2 * x, halfWidth - x, out + x);
    } else {
      ReferenceMsSsimKernels().halve16(upper + 2 * x, lower + 2 * x, halfWidth - x, out + x);
    }
  }
}

}  // namespace

const MsSsimKernels& Sse2MsSsimKernels() {
  static const MsSsimKernels kernels = {"sse2",
                                        PrepareSamples<uint8_t>,
                                        PrepareSamples<uint16_t>,
                                        PrepareF32,
                                        Row,
                                        Column<false>,
                                        Column<true>,
                                        HalveSamples<uint8_t>,
                                        HalveSamples<uint16_t>,
                                        HalveF32};
  return kernels;
}

}  // namespace quality
