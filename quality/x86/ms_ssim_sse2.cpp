// SSE2 kernels of MS-SSIM (ms_ssim_kernels.h): four floats at a time, each lane computed exactly
// as the reference computes its element; the elements left over at a row's end go through the
// reference kernels.
#include <emmintrin.h>

#include <cstring>

#include "quality/ms_ssim_kernels.h"

namespace quality {
namespace {

// Four samples as four 32-bit integers.
inline __m128i Load4(const uint8_t* p) {
  // Copying through an integer reads exactly four bytes and needs no alignment of p.
  int32_t bits = 0;
  std::memcpy(&bits, p, sizeof bits);
  const __m128i zero = _mm_setzero_si128();
  // SSE2 has no widening load, so interleaving with zero twice takes bytes to 16 and then to 32
  // bits, without sign extension.
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero);
}
// Eight bytes hold the four samples, and a single interleave with zero widens them.
inline __m128i Load4(const uint16_t* p) {
  return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_setzero_si128());
}

// Stores the four maps of four positions from their samples as floats.
inline void StoreMaps(__m128 fa, __m128 fb, __m128 offset, __m128 offsetV, float* maps,
                      ptrdiff_t mapStride) {
  // Sum and difference replace the two samples, and their squares let Column derive variances.
  // Column adds the offsets back where it needs the true means.
  const __m128 u = _mm_sub_ps(_mm_add_ps(fa, fb), offset);
  const __m128 v = _mm_sub_ps(_mm_sub_ps(fa, fb), offsetV);
  _mm_storeu_ps(maps, u);
  _mm_storeu_ps(maps + mapStride, v);
  _mm_storeu_ps(maps + 2 * mapStride, _mm_mul_ps(u, u));
  _mm_storeu_ps(maps + 3 * mapStride, _mm_mul_ps(v, v));
}

// Serves the two integer sample types; floats need no conversion and have their own function
// below.
template <typename T>
void PrepareSamples(const T* a, const T* b, int n, float offset, float offsetV, float* maps,
                    ptrdiff_t mapStride) {
  const __m128 vo = _mm_set1_ps(offset), vov = _mm_set1_ps(offsetV);
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    StoreMaps(_mm_cvtepi32_ps(Load4(a + x)), _mm_cvtepi32_ps(Load4(b + x)), vo, vov, maps + x,
              mapStride);
  }
  if (x < n) {
    // Decided at compile time, because each reference function accepts just one pointer type. The
    // else branch therefore means 16-bit samples.
    if constexpr (sizeof(T) == 1) {
      ReferenceMsSsimKernels().prepare8(a + x, b + x, n - x, offset, offsetV, maps + x, mapStride);
    } else {
      ReferenceMsSsimKernels().prepare16(a + x, b + x, n - x, offset, offsetV, maps + x, mapStride);
    }
  }
}

// Four floats as two pairs of doubles.
inline void Load4(const float* p, __m128d* low, __m128d* high) {
  // The conversion to double takes only the two low floats, so the upper two are moved down for
  // the second one.
  const __m128 f = _mm_loadu_ps(p);
  *low = _mm_cvtps_pd(f);
  *high = _mm_cvtps_pd(_mm_movehl_ps(f, f));
}

// The loop stops at the last full group of four. For n = 10 it covers 8 positions and the
// reference takes 2, with maps + x and the unchanged mapStride placing them in all four maps.
void PrepareF32(const float* a, const float* b, int n, float offset, float offsetV, float* maps,
                ptrdiff_t mapStride) {
  const __m128 vo = _mm_set1_ps(offset), vov = _mm_set1_ps(offsetV);
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    StoreMaps(_mm_loadu_ps(a + x), _mm_loadu_ps(b + x), vo, vov, maps + x, mapStride);
  }
  if (x < n) {
    ReferenceMsSsimKernels().prepareF32(a + x, b + x, n - x, offset, offsetV, maps + x, mapStride);
  }
}

inline __m128 LoadF(const float* p) { return _mm_loadu_ps(p); }

// One register per distinct weight of the eleven-tap window: five shared by mirrored taps and one
// for the middle.
struct Taps {
  __m128 g0, g1, g2, g3, g4, g5;
  Taps() {
    const GaussTaps& g = MsSsimGaussTaps();
    g0 = _mm_set1_ps(g.pair[0]);
    g1 = _mm_set1_ps(g.pair[1]);
    g2 = _mm_set1_ps(g.pair[2]);
    g3 = _mm_set1_ps(g.pair[3]);
    g4 = _mm_set1_ps(g.pair[4]);
    g5 = _mm_set1_ps(g.centre);
  }
};

// The pair is added before it is weighted, and the product is rounded on its own. Regrouping this
// could change the last bit of a result.
inline __m128 Tap(__m128 g, __m128 a, __m128 b) { return _mm_mul_ps(g, _mm_add_ps(a, b)); }

// ((t0 + t1) + (t2 + t3)) + (t4 + t5): the reference's order.
inline __m128 Sum6(__m128 t0, __m128 t1, __m128 t2, __m128 t3, __m128 t4, __m128 t5) {
  return _mm_add_ps(_mm_add_ps(_mm_add_ps(t0, t1), _mm_add_ps(t2, t3)), _mm_add_ps(t4, t5));
}

// Filters the four maps independently. The last load of a vector reaches p + 13, so every map
// needs ten input values beyond outWidth.
void Row(const float* in, ptrdiff_t inStride, int outWidth, float* out, ptrdiff_t outStride) {
  const Taps g;
  // Rounds down to a multiple of four: a width of 7 gives 4 here and leaves 3 for the reference.
  const int vectorWidth = outWidth & ~3;
  for (int m = 0; m < kMsSsimMaps; ++m) {
    const float* map = in + m * inStride;
    float* filtered = out + m * outStride;
    for (int x = 0; x < vectorWidth; x += 4) {
      const float* p = map + x;
      _mm_storeu_ps(
          filtered + x,
          Sum6(Tap(g.g0, LoadF(p), LoadF(p + 10)), Tap(g.g1, LoadF(p + 1), LoadF(p + 9)),
               Tap(g.g2, LoadF(p + 2), LoadF(p + 8)), Tap(g.g3, LoadF(p + 3), LoadF(p + 7)),
               Tap(g.g4, LoadF(p + 4), LoadF(p + 6)), _mm_mul_ps(g.g5, LoadF(p + 5))));
    }
  }
  if (vectorWidth < outWidth) {
    ReferenceMsSsimKernels().row(in + vectorWidth, inStride, outWidth - vectorWidth,
                                 out + vectorWidth, outStride);
  }
}

// Pairs row r with row 10 - r, as the horizontal pass pairs its samples. The caller adds the map's
// offset to i, so one function serves all four maps.
inline __m128 Vertical(const Taps& g, const float* const* rows, ptrdiff_t i) {
  return Sum6(Tap(g.g0, LoadF(rows[0] + i), LoadF(rows[10] + i)),
              Tap(g.g1, LoadF(rows[1] + i), LoadF(rows[9] + i)),
              Tap(g.g2, LoadF(rows[2] + i), LoadF(rows[8] + i)),
              Tap(g.g3, LoadF(rows[3] + i), LoadF(rows[7] + i)),
              Tap(g.g4, LoadF(rows[4] + i), LoadF(rows[6] + i)),
              _mm_mul_ps(g.g5, LoadF(rows[5] + i)));
}

// Filters the four maps vertically, forms one term per position and adds it to sums, which is both
// input and output. kSsim selects whether the luminance part is multiplied in.
template <bool kSsim>
void Column(const float* const* rows, ptrdiff_t mapStride, int width, float c1, float c2,
            float offset, float offsetV, double* sums) {
  const Taps g;
  const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  const __m128 vc1 = _mm_set1_ps(c1), twoC2 = _mm_set1_ps(c2 + c2), vo = _mm_set1_ps(offset);
  const __m128 vov = _mm_set1_ps(offsetV);
  // Positions 0, 1 and 2, 3 modulo 4 in two pairs of running sums.
  __m128d sum01 = _mm_loadu_pd(sums), sum23 = _mm_loadu_pd(sums + 2);
  // Being a multiple of four, this keeps the tail's positions aligned with the four running sums.
  const int vectorWidth = width & ~3;
  for (int x = 0; x < vectorWidth; x += 4) {
    const __m128 mu = Vertical(g, rows, x);
    const __m128 mv = Vertical(g, rows, mapStride + x);
    const __m128 su = Vertical(g, rows, 2 * mapStride + x);
    const __m128 sv = Vertical(g, rows, 3 * mapStride + x);
    // Mean of the squares less square of the mean, for the sum of the two images; vv below is the
    // same for their difference.
    const __m128 vu = _mm_sub_ps(su, _mm_mul_ps(mu, mu));
    const __m128 mv2 = _mm_mul_ps(mv, mv);
    const __m128 vv = _mm_sub_ps(sv, mv2);
    // One minus twice the difference's variance over the total. Identical windows give vv = 0 and
    // so exactly 1 as long as the divisor is not zero, which a positive c2 ensures even for flat
    // windows. With vu = 6, vv = 2 and c2 = 1 the term is 1 - 4 / 10 = 0.6.
    __m128 term =
        _mm_sub_ps(one, _mm_div_ps(_mm_add_ps(vv, vv), _mm_add_ps(_mm_add_ps(vu, vv), twoC2)));
    if (kSsim) {
      // The filtered maps are still shifted by the offsets, which cancel in the variances but not
      // in the means.
      const __m128 w = _mm_add_ps(mu, vo), d = _mm_add_ps(mv, vov);
      const __m128 d2 = _mm_mul_ps(d, d);
      // Equal means make d zero and the factor 1. For means 3 and 1 with c1 = 0, w = 4 and d = 2
      // give 1 - 4 / 10 = 0.6, which is 2 * 3 * 1 / (9 + 1).
      const __m128 l = _mm_sub_ps(
          one, _mm_div_ps(d2, _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(w, w), d2), half), vc1)));
      term = _mm_mul_ps(l, term);
    }
    // Terms are widened before they are added, so the running sums keep double precision over many
    // rows.
    sum01 = _mm_add_pd(sum01, _mm_cvtps_pd(term));
    sum23 = _mm_add_pd(sum23, _mm_cvtps_pd(_mm_movehl_ps(term, term)));
  }
  // The sums have to be back in memory before the tail call, which goes on adding to them.
  _mm_storeu_pd(sums, sum01);
  _mm_storeu_pd(sums + 2, sum23);
  if (vectorWidth < width) {
    const float* rest[11];
    // Moves all eleven row pointers past the finished positions; mapStride still leads from one
    // map to the next.
    for (int r = 0; r < 11; ++r) rest[r] = rows[r] + vectorWidth;
    const MsSsimKernels& ref = ReferenceMsSsimKernels();
    (kSsim ? ref.columnSsim : ref.columnCs)(rest, mapStride, width - vectorWidth, c1, c2, offset,
                                            offsetV, sums);
  }
}

// Two doubles: the sums of the pairs (v0[0], v0[1]) and (v1[0], v1[1]).
inline __m128d PairSums(__m128d v0, __m128d v1) {
  // The low halves give (v0[0], v1[0]) and the high halves (v0[1], v1[1]), so one vertical add
  // does the work of the horizontal add that SSE2 does not have.
  return _mm_add_pd(_mm_unpacklo_pd(v0, v1), _mm_unpackhi_pd(v0, v1));
}

// Stores the four floats of two pairs of doubles.
inline void Store4(float* out, __m128d low, __m128d high) {
  // Each conversion leaves its two floats in the low half of a register, and the move joins the
  // halves in order.
  _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
}

// Each output averages two neighbours from upper and the two below them in lower, so both rows
// must hold 2 * halfWidth values.
void HalveF32(const float* upper, const float* lower, int halfWidth, float* out) {
  const __m128d quarter = _mm_set1_pd(0.25);
  int x = 0;
  for (; x + 4 <= halfWidth; x += 4) {
    __m128d u0, u1, u2, u3, l0, l1, l2, l3;
    Load4(upper + 2 * x, &u0, &u1);
    Load4(upper + 2 * x + 4, &u2, &u3);
    Load4(lower + 2 * x, &l0, &l1);
    Load4(lower + 2 * x + 4, &l2, &l3);
    // Upper and lower are added first and neighbours second. The order is part of the result,
    // since sums of doubles can round.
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
    // Sums of 32 bits leave ample room: two 16-bit samples add up to at most 131070.
    const __m128i s0 = _mm_add_epi32(Load4(upper + 2 * x), Load4(lower + 2 * x));
    const __m128i s1 = _mm_add_epi32(Load4(upper + 2 * x + 4), Load4(lower + 2 * x + 4));
    // Only the two low integers are converted, so the byte shift brings the upper pair down for
    // v1.
    const __m128d v0 = _mm_cvtepi32_pd(s0), v1 = _mm_cvtepi32_pd(_mm_srli_si128(s0, 8));
    const __m128d v2 = _mm_cvtepi32_pd(s1), v3 = _mm_cvtepi32_pd(_mm_srli_si128(s1, 8));
    Store4(out + x, _mm_mul_pd(PairSums(v0, v1), quarter), _mm_mul_pd(PairSums(v2, v3), quarter));
  }
  // The source pointers advance by 2 * x for x outputs, because each output uses two samples of
  // each row.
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
  // Initialised once, on first use, and matched to the members by position alone, so entries of
  // the same function type could be swapped without a compile error.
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
