// SSE2 CIEDE2000 kernel (ciede2000_kernels.h): two positions at a time, each lane computed exactly
// as the reference computes its position; a position left over goes through the reference.
#include <emmintrin.h>

#include "quality/ciede2000_kernels.h"

namespace quality {
namespace {

// Converts luma, pb and pr to L, a and b and computes Delta-E00 from two such triples. The small
// operators on V and M are the vocabulary for the shared math include, which therefore has to
// follow them. A mask is a whole register whose lanes are all ones or all zeros, as the SSE2
// comparisons produce it. Both entry points leave in i the number of positions done, and the tail
// call starts there.
struct V {
  __m128d v;
};
struct M {
  __m128d v;
};

inline V Set(double x) { return V{_mm_set1_pd(x)}; }
inline V operator+(V a, V b) { return V{_mm_add_pd(a.v, b.v)}; }
inline V operator-(V a, V b) { return V{_mm_sub_pd(a.v, b.v)}; }
inline V operator*(V a, V b) { return V{_mm_mul_pd(a.v, b.v)}; }
inline V operator/(V a, V b) { return V{_mm_div_pd(a.v, b.v)}; }
inline V Sqrt(V a) { return V{_mm_sqrt_pd(a.v)}; }
inline V Min(V a, V b) { return V{_mm_min_pd(a.v, b.v)}; }
inline V Max(V a, V b) { return V{_mm_max_pd(a.v, b.v)}; }
// SSE2 has no blend instruction, so the two sides are masked and or'ed. This works only with lanes
// that are entirely ones or zeros.
inline V Select(M m, V a, V b) {
  return V{_mm_or_pd(_mm_and_pd(m.v, a.v), _mm_andnot_pd(m.v, b.v))};
}
inline M Lt(V a, V b) { return M{_mm_cmplt_pd(a.v, b.v)}; }
inline M Le(V a, V b) { return M{_mm_cmple_pd(a.v, b.v)}; }
inline M Gt(V a, V b) { return M{_mm_cmpgt_pd(a.v, b.v)}; }
inline M Eq(V a, V b) { return M{_mm_cmpeq_pd(a.v, b.v)}; }
inline M And(M a, M b) { return M{_mm_and_pd(a.v, b.v)}; }
inline M Or(M a, M b) { return M{_mm_or_pd(a.v, b.v)}; }

// The exponent field or'ed into the mantissa of 2^52, less 2^52: the field as a double.
inline V Exponent(V x) {
  // The sign bit comes down with the exponent, so x must not be negative.
  const __m128i field = _mm_srli_epi64(_mm_castpd_si128(x.v), 52);
  const __m128d two52 = _mm_set1_pd(4503599627370496.0);
  return V{_mm_sub_pd(_mm_or_pd(_mm_castsi128_pd(field), two52), two52)};
}
inline V Mantissa(V x) {
  const __m128i bits = _mm_castpd_si128(x.v);
  // The arguments run from the highest 32 bits to the lowest, so each 64-bit lane keeps its 52
  // mantissa bits.
  const __m128i mask = _mm_set_epi32(0x000FFFFF, -1, 0x000FFFFF, -1);
  const __m128i one = _mm_set_epi32(0x3FF00000, 0, 0x3FF00000, 0);
  return V{_mm_castsi128_pd(_mm_or_si128(_mm_and_si128(bits, mask), one))};
}
inline V TimesPow2(V p, V magic) {
  // With -2 in the low bits of magic the sum ends in 1021, and the shift makes that the exponent
  // of 0.25.
  const __m128i biased = _mm_add_epi64(_mm_castpd_si128(magic.v), _mm_set_epi32(0, 1023, 0, 1023));
  return V{_mm_mul_pd(p.v, _mm_castsi128_pd(_mm_slli_epi64(biased, 52)))};
}
inline V Load(const double* p) { return V{_mm_loadu_pd(p)}; }
inline void Store(double* p, V x) { _mm_storeu_pd(p, x.v); }

#include "quality/ciede2000_math.inc"

void Sse2Lab(const double* luma, const double* pb, const double* pr, size_t n,
             const Ciede2000Matrix& k, double* l, double* a, double* b) {
  size_t i = 0;
  ZR_CIEDE_LAB_BODY(Load, Store, 2)
  if (i < n)
    ReferenceCiede2000Kernel().toLab(luma + i, pb + i, pr + i, n - i, k, l + i, a + i, b + i);
}

void Sse2DeltaE(const double* const first[3], const double* const second[3], size_t n,
                double* out) {
  size_t i = 0;
  ZR_CIEDE_DELTA_BODY(Load, Store, 2)
  if (i < n) {
    // Each plane pointer moves on by i, in step with out + i, so the tail keeps its positions.
    const double* const restFirst[3] = {first[0] + i, first[1] + i, first[2] + i};
    const double* const restSecond[3] = {second[0] + i, second[1] + i, second[2] + i};
    ReferenceCiede2000Kernel().deltaE(restFirst, restSecond, n - i, out + i);
  }
}

}  // namespace

const Ciede2000Kernel& Sse2Ciede2000Kernel() {
  static const Ciede2000Kernel kernel = {"sse2", Sse2Lab, Sse2DeltaE};
  return kernel;
}

}  // namespace quality
