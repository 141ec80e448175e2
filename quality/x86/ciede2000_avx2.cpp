// AVX2 CIEDE2000 kernel (ciede2000_kernels.h): four positions at a time (Delta-E00 eight, then
// four), each lane computed exactly as the reference computes its position; positions left over
// go through the reference.
#include <immintrin.h>

#include "quality/ciede2000_kernels.h"

namespace quality {
namespace {

// Four doubles behind operators, so that the shared formulas in ciede2000_math.inc can be written
// once for different lane counts.
struct V {
  __m256d v;
};
// The result of a comparison: all bits of a lane set where it holds, all clear where it does not.
// A type of its own keeps a mask from being used as a number.
struct M {
  __m256d v;
};

inline V Set(double x) { return V{_mm256_set1_pd(x)}; }
inline V operator+(V a, V b) { return V{_mm256_add_pd(a.v, b.v)}; }
inline V operator-(V a, V b) { return V{_mm256_sub_pd(a.v, b.v)}; }
inline V operator*(V a, V b) { return V{_mm256_mul_pd(a.v, b.v)}; }
inline V operator/(V a, V b) { return V{_mm256_div_pd(a.v, b.v)}; }
inline V Sqrt(V a) { return V{_mm256_sqrt_pd(a.v)}; }
// The operand order matters in Min and Max: when either lane is NaN, the instruction returns the
// second operand.
inline V Min(V a, V b) { return V{_mm256_min_pd(a.v, b.v)}; }
inline V Max(V a, V b) { return V{_mm256_max_pd(a.v, b.v)}; }
// Takes a where the mask is set and b elsewhere. Both are already computed for all lanes, so this
// replaces a branch and does not skip work.
inline V Select(M m, V a, V b) {
  return V{_mm256_or_pd(_mm256_and_pd(m.v, a.v), _mm256_andnot_pd(m.v, b.v))};
}
// The comparisons are ordered: a NaN on either side gives false, and Select then takes its second
// value.
inline M Lt(V a, V b) { return M{_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline M Le(V a, V b) { return M{_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
inline M Gt(V a, V b) { return M{_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
inline M Eq(V a, V b) { return M{_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)}; }
inline M And(M a, M b) { return M{_mm256_and_pd(a.v, b.v)}; }
inline M Or(M a, M b) { return M{_mm256_or_pd(a.v, b.v)}; }

// The exponent field or'ed into the mantissa of 2^52, less 2^52: the field as a double.
inline V Exponent(V x) {
  // The shift leaves the biased exponent, with the sign bit above it, so x must not be negative.
  // 1.0 gives 1023 and 8.0 gives 1026; the bias is not taken off here.
  const __m256i field = _mm256_srli_epi64(_mm256_castpd_si256(x.v), 52);
  const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
  return V{_mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(field), two52), two52)};
}
// Keeps the 52 fraction bits and sets the exponent to that of 1.0, which puts a normal positive
// number in [1, 2): 12.0, or 1.5 * 8, gives 1.5. Zero gives 1.0, so it cannot be told from a power
// of two here.
inline V Mantissa(V x) {
  const __m256i bits = _mm256_castpd_si256(x.v);
  const __m256i mask = _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll);
  const __m256i one = _mm256_set1_epi64x(0x3FF0000000000000ll);
  return V{_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, mask), one))};
}
// Reads the power from the low bits of magic, not from its value as a double. Low bits holding 3
// become 1026 after the bias, which shifted into the exponent field is 8.0. The shift drops the
// higher bits, and the power must stay within -1022 to 1023 for a normal factor.
inline V TimesPow2(V p, V magic) {
  const __m256i biased = _mm256_add_epi64(_mm256_castpd_si256(magic.v), _mm256_set1_epi64x(1023));
  return V{_mm256_mul_pd(p.v, _mm256_castsi256_pd(_mm256_slli_epi64(biased, 52)))};
}
inline V Load(const double* p) { return V{_mm256_loadu_pd(p)}; }
inline void Store(double* p, V x) { _mm256_storeu_pd(p, x.v); }

#include "quality/ciede2000_math.inc"

// Delta-E00 eight lanes at a time in two registers: the two halves' chains of dependent operations
// run interleaved, so the processor is kept busy while each waits for the one before (measured
// about a fifth faster than four lanes; the conversion, with more registers live, is not faster).
namespace wide {

// The same names as outside the namespace, on purpose: the formulas included again below find
// these first and so work on eight lanes. lo holds positions 0 to 3 and hi positions 4 to 7.
struct V {
  __m256d lo, hi;
};
struct M {
  __m256d lo, hi;
};

// Expands to a braced initializer, so it has to follow the type name. Its arguments appear twice
// and should be plain variables.
#define ZR_CIEDE_TWICE(op, a, b) \
  { op((a).lo, (b).lo), op((a).hi, (b).hi) }
inline V Set(double x) { return V{_mm256_set1_pd(x), _mm256_set1_pd(x)}; }
inline V operator+(V a, V b) { return V ZR_CIEDE_TWICE(_mm256_add_pd, a, b); }
inline V operator-(V a, V b) { return V ZR_CIEDE_TWICE(_mm256_sub_pd, a, b); }
inline V operator*(V a, V b) { return V ZR_CIEDE_TWICE(_mm256_mul_pd, a, b); }
inline V operator/(V a, V b) { return V ZR_CIEDE_TWICE(_mm256_div_pd, a, b); }
inline V Sqrt(V a) { return V{_mm256_sqrt_pd(a.lo), _mm256_sqrt_pd(a.hi)}; }
inline V Min(V a, V b) { return V ZR_CIEDE_TWICE(_mm256_min_pd, a, b); }
inline V Max(V a, V b) { return V ZR_CIEDE_TWICE(_mm256_max_pd, a, b); }
inline V Select(M m, V a, V b) {
  return V{_mm256_or_pd(_mm256_and_pd(m.lo, a.lo), _mm256_andnot_pd(m.lo, b.lo)),
           _mm256_or_pd(_mm256_and_pd(m.hi, a.hi), _mm256_andnot_pd(m.hi, b.hi))};
}
inline M Lt(V a, V b) {
  return M{_mm256_cmp_pd(a.lo, b.lo, _CMP_LT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_LT_OQ)};
}
inline M Le(V a, V b) {
  return M{_mm256_cmp_pd(a.lo, b.lo, _CMP_LE_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_LE_OQ)};
}
inline M Gt(V a, V b) {
  return M{_mm256_cmp_pd(a.lo, b.lo, _CMP_GT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_GT_OQ)};
}
inline M Eq(V a, V b) {
  return M{_mm256_cmp_pd(a.lo, b.lo, _CMP_EQ_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_EQ_OQ)};
}
inline M And(M a, M b) { return M ZR_CIEDE_TWICE(_mm256_and_pd, a, b); }
inline M Or(M a, M b) { return M ZR_CIEDE_TWICE(_mm256_or_pd, a, b); }
#undef ZR_CIEDE_TWICE

// The Of helpers repeat the bit steps of the four-lane versions on a bare register, so both halves
// and both widths give the same bits for a position.
inline __m256d ExponentOf(__m256d x) {
  const __m256i field = _mm256_srli_epi64(_mm256_castpd_si256(x), 52);
  const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
  return _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(field), two52), two52);
}
inline __m256d MantissaOf(__m256d x) {
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i mask = _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll);
  const __m256i one = _mm256_set1_epi64x(0x3FF0000000000000ll);
  return _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, mask), one));
}
inline __m256d TimesPow2Of(__m256d p, __m256d magic) {
  const __m256i biased = _mm256_add_epi64(_mm256_castpd_si256(magic), _mm256_set1_epi64x(1023));
  return _mm256_mul_pd(p, _mm256_castsi256_pd(_mm256_slli_epi64(biased, 52)));
}
inline V Exponent(V x) { return V{ExponentOf(x.lo), ExponentOf(x.hi)}; }
inline V Mantissa(V x) { return V{MantissaOf(x.lo), MantissaOf(x.hi)}; }
inline V TimesPow2(V p, V magic) {
  return V{TimesPow2Of(p.lo, magic.lo), TimesPow2Of(p.hi, magic.hi)};
}
// Reads eight doubles in a row, with no alignment needed, so eight positions must be left at p.
inline V Load(const double* p) { return V{_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
inline void Store(double* p, V x) {
  _mm256_storeu_pd(p, x.lo);
  _mm256_storeu_pd(p + 4, x.hi);
}

#include "quality/ciede2000_math.inc"

// Handles the full blocks of eight and reports through done how many positions that was. The
// caller must carry on from there, as the rest of out is not yet written.
void DeltaE(const double* const first[3], const double* const second[3], size_t n, double* out,
            size_t& done) {
  size_t i = 0;
  ZR_CIEDE_DELTA_BODY(Load, Store, 8)
  done = i;
}

}  // namespace wide

void Avx2Lab(const double* luma, const double* pb, const double* pr, size_t n,
             const Ciede2000Matrix& k, double* l, double* a, double* b) {
  // The block macro advances this index by name, and the reference call then starts from it. For n
  // = 10 the blocks cover 8 positions and the reference the last 2.
  size_t i = 0;
  ZR_CIEDE_LAB_BODY(Load, Store, 4)
  if (i < n)
    ReferenceCiede2000Kernel().toLab(luma + i, pb + i, pr + i, n - i, k, l + i, a + i, b + i);
}

void Avx2DeltaE(const double* const first[3], const double* const second[3], size_t n,
                double* out) {
  // Shared by the three stages, which must run in this order. For n = 15 the wide stage does 8
  // positions, the four-lane stage the next 4 and the reference the last 3.
  size_t i = 0;
  wide::DeltaE(first, second, n, out, i);
  ZR_CIEDE_DELTA_BODY(Load, Store, 4)
  if (i < n) {
    // deltaE takes three plane pointers per picture and counts from zero, so the planes are moved
    // on by i together, as out is in the call. A plane left behind would mix positions.
    const double* const restFirst[3] = {first[0] + i, first[1] + i, first[2] + i};
    const double* const restSecond[3] = {second[0] + i, second[1] + i, second[2] + i};
    ReferenceCiede2000Kernel().deltaE(restFirst, restSecond, n - i, out + i);
  }
}

}  // namespace

// Does not check the processor: call it only where AVX2 is known to be present. The static is
// built once and the reference stays valid after the call.
const Ciede2000Kernel& Avx2Ciede2000Kernel() {
  static const Ciede2000Kernel kernel = {"avx2", Avx2Lab, Avx2DeltaE};
  return kernel;
}

}  // namespace quality
