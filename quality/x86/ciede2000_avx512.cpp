// AVX-512 CIEDE2000 kernel (ciede2000_kernels.h): eight positions at a time (Delta-E00 sixteen,
// then eight), each lane computed exactly as the reference computes its position; positions left
// over go through the AVX2 kernel (and from it the reference). Only AVX-512 Foundation
// instructions.
// GCC 12's AVX-512 headers start conversions from a deliberately undefined register, which its
// own flow analysis then reports as (maybe) uninitialised, the sanitizer builds as certainly so
// (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "quality/ciede2000_kernels.h"

namespace quality {
namespace {

// Turns planes of luma, pb and pr into L, a and b, and takes the Delta-E00 difference of two sets
// of three planes. V and M wrap a register of doubles and a lane mask behind ordinary operators
// and a few named helpers. The shared math include comes after those helpers, once here and once
// inside wide, so the same text is compiled against eight lanes and against sixteen. Both entry
// points carry one index i through ever narrower stages, each starting where the one before
// stopped. The kernel table at the end hands them out.
struct V {
  __m512d v;
};
struct M {
  __mmask8 v;
};

// Goes through the integer registers because or'ing packed doubles directly is an AVX-512DQ
// instruction, not a Foundation one. The casts only relabel the bits.
inline __m512d Or(__m512d a, __m512d b) {
  return _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
}
// Reads the biased exponent without the DQ conversion from 64-bit integers: the field lands in the
// low mantissa bits of 2^52, and subtracting 2^52 leaves it as an exact double. For 8.0 the field
// is 1023 + 3, giving 1026.0. The sign bit is shifted down too, so a negative x would read 2048
// too high.
inline __m512d ExponentOf(__m512d x) {
  const __m512i field = _mm512_srli_epi64(_mm512_castpd_si512(x), 52);
  const __m512d two52 = _mm512_set1_pd(4503599627370496.0);
  return _mm512_sub_pd(Or(_mm512_castsi512_pd(field), two52), two52);
}
// Keeps the 52 mantissa bits and sets the exponent field to that of 1.0, so the result lies in [1,
// 2) and loses its sign: 12.0 = 1.5 * 8 gives 1.5.
inline __m512d MantissaOf(__m512d x) {
  const __m512i bits = _mm512_castpd_si512(x);
  const __m512i mask = _mm512_set1_epi64(0x000FFFFFFFFFFFFFll);
  const __m512i one = _mm512_set1_epi64(0x3FF0000000000000ll);
  return _mm512_castsi512_pd(_mm512_or_si512(_mm512_and_si512(bits, mask), one));
}
// Expects a whole number k in the lowest bits of magic. Adding the bias 1023 and shifting by 52
// pushes the higher bits out and builds 2^k: k = 3 gives field 1026, which is 8.0. This holds for
// k from -1022 to 1023.
inline __m512d TimesPow2Of(__m512d p, __m512d magic) {
  const __m512i biased = _mm512_add_epi64(_mm512_castpd_si512(magic), _mm512_set1_epi64(1023));
  return _mm512_mul_pd(p, _mm512_castsi512_pd(_mm512_slli_epi64(biased, 52)));
}

inline V Set(double x) { return V{_mm512_set1_pd(x)}; }
inline V operator+(V a, V b) { return V{_mm512_add_pd(a.v, b.v)}; }
inline V operator-(V a, V b) { return V{_mm512_sub_pd(a.v, b.v)}; }
inline V operator*(V a, V b) { return V{_mm512_mul_pd(a.v, b.v)}; }
inline V operator/(V a, V b) { return V{_mm512_div_pd(a.v, b.v)}; }
inline V Sqrt(V a) { return V{_mm512_sqrt_pd(a.v)}; }
// The operand order matters here and in Max: the instruction returns its second operand when
// either is NaN.
inline V Min(V a, V b) { return V{_mm512_min_pd(a.v, b.v)}; }
inline V Max(V a, V b) { return V{_mm512_max_pd(a.v, b.v)}; }
// The lanes of a where m is set, of b elsewhere.
inline V Select(M m, V a, V b) { return V{_mm512_mask_blend_pd(m.v, b.v, a.v)}; }
// The comparisons are ordered, so a NaN lane leaves its mask bit clear and Select then takes its
// second value.
inline M Lt(V a, V b) { return M{_mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ)}; }
inline M Le(V a, V b) { return M{_mm512_cmp_pd_mask(a.v, b.v, _CMP_LE_OQ)}; }
inline M Gt(V a, V b) { return M{_mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ)}; }
inline M Eq(V a, V b) { return M{_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ)}; }
// The & promotes both masks to int, and braces refuse the narrowing back without the cast.
inline M And(M a, M b) { return M{static_cast<__mmask8>(a.v & b.v)}; }
inline M Or(M a, M b) { return M{static_cast<__mmask8>(a.v | b.v)}; }
inline V Exponent(V x) { return V{ExponentOf(x.v)}; }
inline V Mantissa(V x) { return V{MantissaOf(x.v)}; }
inline V TimesPow2(V p, V magic) { return V{TimesPow2Of(p.v, magic.v)}; }
inline V Load(const double* p) { return V{_mm512_loadu_pd(p)}; }
inline void Store(double* p, V x) { _mm512_storeu_pd(p, x.v); }

#include "quality/ciede2000_math.inc"

// Delta-E00 sixteen lanes at a time in two registers, for the reason the AVX2 kernel takes eight:
// the two halves' chains of dependent operations run interleaved.
namespace wide {

struct V {
  __m512d lo, hi;
};
struct M {
  __mmask8 lo, hi;
};

// Expands to a braced pair, so that V in front of it makes a complete V with op applied to each
// half.
#define ZR_CIEDE_TWICE(op, a, b) \
  { op((a).lo, (b).lo), op((a).hi, (b).hi) }
inline V Set(double x) { return V{_mm512_set1_pd(x), _mm512_set1_pd(x)}; }
inline V operator+(V a, V b) { return V ZR_CIEDE_TWICE(_mm512_add_pd, a, b); }
inline V operator-(V a, V b) { return V ZR_CIEDE_TWICE(_mm512_sub_pd, a, b); }
inline V operator*(V a, V b) { return V ZR_CIEDE_TWICE(_mm512_mul_pd, a, b); }
inline V operator/(V a, V b) { return V ZR_CIEDE_TWICE(_mm512_div_pd, a, b); }
inline V Sqrt(V a) { return V{_mm512_sqrt_pd(a.lo), _mm512_sqrt_pd(a.hi)}; }
inline V Min(V a, V b) { return V ZR_CIEDE_TWICE(_mm512_min_pd, a, b); }
inline V Max(V a, V b) { return V ZR_CIEDE_TWICE(_mm512_max_pd, a, b); }
#undef ZR_CIEDE_TWICE
// The blend takes its last operand where the mask bit is set, hence b before a.
inline V Select(M m, V a, V b) {
  return V{_mm512_mask_blend_pd(m.lo, b.lo, a.lo), _mm512_mask_blend_pd(m.hi, b.hi, a.hi)};
}
inline M Lt(V a, V b) {
  return M{_mm512_cmp_pd_mask(a.lo, b.lo, _CMP_LT_OQ), _mm512_cmp_pd_mask(a.hi, b.hi, _CMP_LT_OQ)};
}
inline M Le(V a, V b) {
  return M{_mm512_cmp_pd_mask(a.lo, b.lo, _CMP_LE_OQ), _mm512_cmp_pd_mask(a.hi, b.hi, _CMP_LE_OQ)};
}
inline M Gt(V a, V b) {
  return M{_mm512_cmp_pd_mask(a.lo, b.lo, _CMP_GT_OQ), _mm512_cmp_pd_mask(a.hi, b.hi, _CMP_GT_OQ)};
}
inline M Eq(V a, V b) {
  return M{_mm512_cmp_pd_mask(a.lo, b.lo, _CMP_EQ_OQ), _mm512_cmp_pd_mask(a.hi, b.hi, _CMP_EQ_OQ)};
}
inline M And(M a, M b) {
  return M{static_cast<__mmask8>(a.lo & b.lo), static_cast<__mmask8>(a.hi & b.hi)};
}
inline M Or(M a, M b) {
  return M{static_cast<__mmask8>(a.lo | b.lo), static_cast<__mmask8>(a.hi | b.hi)};
}
inline V Exponent(V x) { return V{ExponentOf(x.lo), ExponentOf(x.hi)}; }
inline V Mantissa(V x) { return V{MantissaOf(x.lo), MantissaOf(x.hi)}; }
inline V TimesPow2(V p, V magic) {
  return V{TimesPow2Of(p.lo, magic.lo), TimesPow2Of(p.hi, magic.hi)};
}
inline V Load(const double* p) { return V{_mm512_loadu_pd(p), _mm512_loadu_pd(p + 8)}; }
inline void Store(double* p, V x) {
  _mm512_storeu_pd(p, x.lo);
  _mm512_storeu_pd(p + 8, x.hi);
}

#include "quality/ciede2000_math.inc"

// The body macro is given only the load, the store and the width, so it finds i, n, first, second
// and out by name. done tells the caller where to go on.
void DeltaE(const double* const first[3], const double* const second[3], size_t n, double* out,
            size_t& done) {
  size_t i = 0;
  ZR_CIEDE_DELTA_BODY(Load, Store, 16)
  done = i;
}

}  // namespace wide

void Avx512Lab(const double* luma, const double* pb, const double* pr, size_t n,
               const Ciede2000Matrix& k, double* l, double* a, double* b) {
  size_t i = 0;
  ZR_CIEDE_LAB_BODY(Load, Store, 8)
  if (i < n) Avx2Ciede2000Kernel().toLab(luma + i, pb + i, pr + i, n - i, k, l + i, a + i, b + i);
}

void Avx512DeltaE(const double* const first[3], const double* const second[3], size_t n,
                  double* out) {
  size_t i = 0;
  // For n = 45 this stage covers 32 positions, the next one 8, and the last 5 go to the AVX2
  // kernel.
  wide::DeltaE(first, second, n, out, i);
  ZR_CIEDE_DELTA_BODY(Load, Store, 8)
  if (i < n) {
    const double* const restFirst[3] = {first[0] + i, first[1] + i, first[2] + i};
    const double* const restSecond[3] = {second[0] + i, second[1] + i, second[2] + i};
    Avx2Ciede2000Kernel().deltaE(restFirst, restSecond, n - i, out + i);
  }
}

}  // namespace

const Ciede2000Kernel& Avx512Ciede2000Kernel() {
  // Built on the first call and kept for the life of the program, so callers may hold the
  // reference.
  static const Ciede2000Kernel kernel = {"avx512", Avx512Lab, Avx512DeltaE};
  return kernel;
}

}  // namespace quality
