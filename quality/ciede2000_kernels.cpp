// The reference CIEDE2000 kernel, one position at a time, and the run-time choice among the
// implementations.
#include "quality/ciede2000_kernels.h"

#include <cstdint>
#include <cstring>

#include "platform/cpu.h"

namespace quality {
namespace {

// One lane standing in for a SIMD vector: the arithmetic text included below is written against V,
// M and these helpers, so they must be declared before the include, with names and meanings
// matching the SIMD ones.
struct V {
  double v;
};
using M = bool;

inline V Set(double x) { return V{x}; }
inline V operator+(V a, V b) { return V{a.v + b.v}; }
inline V operator-(V a, V b) { return V{a.v - b.v}; }
inline V operator*(V a, V b) { return V{a.v * b.v}; }
inline V operator/(V a, V b) { return V{a.v / b.v}; }
inline V Sqrt(V a) { return V{__builtin_sqrt(a.v)}; }
// As the SIMD min and max: the second operand where the comparison fails.
inline V Min(V a, V b) { return V{a.v < b.v ? a.v : b.v}; }
// Operand order matters for a not-a-number: Max(NaN, 0) gives 0, but Max(0, NaN) gives NaN.
inline V Max(V a, V b) { return V{a.v > b.v ? a.v : b.v}; }
// Both operands are already computed when this picks one, as in a SIMD blend.
inline V Select(M m, V a, V b) { return m ? a : b; }
inline M Lt(V a, V b) { return a.v < b.v; }
inline M Le(V a, V b) { return a.v <= b.v; }
inline M Gt(V a, V b) { return a.v > b.v; }
inline M Eq(V a, V b) { return a.v == b.v; }
inline M And(M a, M b) { return a && b; }
inline M Or(M a, M b) { return a || b; }

inline uint64_t Bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
inline double FromBits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}
// The exponent keeps its bias of 1023: 8.0 gives 1026. A set sign bit would add 2048, so x must
// not be negative.
inline V Exponent(V x) { return V{static_cast<double>(Bits(x.v) >> 52)}; }
// Keeps the 52 fraction bits under the exponent of 1, so the result lies in [1, 2): 12.0 = 1.5 *
// 2^3 gives 1.5.
inline V Mantissa(V x) {
  return V{FromBits((Bits(x.v) & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull)};
}
// Reads the power n from the low bits of magic's bit pattern; the shift drops the higher ones. Low
// bits of 3 make the factor 2^3 = 8.
inline V TimesPow2(V p, V magic) { return V{p.v * FromBits((Bits(magic.v) + 1023) << 52)}; }
inline V Load(const double* p) { return V{*p}; }
inline void Store(double* p, V x) { *p = x.v; }

#include "quality/ciede2000_math.inc"

void ReferenceLab(const double* luma, const double* pb, const double* pr, size_t n,
                  const Ciede2000Matrix& k, double* l, double* a, double* b) {
  size_t i = 0;
  ZR_CIEDE_LAB_BODY(Load, Store, 1)
}

void ReferenceDeltaE(const double* const first[3], const double* const second[3], size_t n,
                     double* out) {
  size_t i = 0;
  ZR_CIEDE_DELTA_BODY(Load, Store, 1)
}

}  // namespace

double ReferenceLinearise(double v) { return Linearise(V{v}).v; }

void ReferenceLinearToLab(double r, double g, double b, double lab[3]) {
  const LabLanes c = LinearToLab(V{r}, V{g}, V{b});
  lab[0] = c.l.v;
  lab[1] = c.a.v;
  lab[2] = c.b.v;
}

void ReferenceYPbPrToLab(double luma, double pb, double pr, const Ciede2000Matrix& k,
                         double lab[3]) {
  const LabLanes c = YPbPrToLab(V{luma}, V{pb}, V{pr}, k);
  lab[0] = c.l.v;
  lab[1] = c.a.v;
  lab[2] = c.b.v;
}

double ReferenceDeltaE00(const double first[3], const double second[3]) {
  const LabLanes p = {V{first[0]}, V{first[1]}, V{first[2]}};
  const LabLanes q = {V{second[0]}, V{second[1]}, V{second[2]}};
  return DeltaE(p, q).v;
}

const Ciede2000Kernel& ReferenceCiede2000Kernel() {
  static const Ciede2000Kernel kernel = {"reference", ReferenceLab, ReferenceDeltaE};
  return kernel;
}

#if defined(__x86_64__) || defined(__i386__)

// Ordered from slowest to fastest, because ActiveCiede2000Kernel takes the last entry.
std::vector<const Ciede2000Kernel*> AvailableCiede2000Kernels() {
  return platform::RunnableKernels<Ciede2000Kernel>(
      {{&ReferenceCiede2000Kernel(), 0},
       {&Sse2Ciede2000Kernel(), platform::kCpuSse2},
       {&Avx2Ciede2000Kernel(), platform::kCpuAvx2},
       {&Avx512Ciede2000Kernel(), platform::kCpuAvx512}});
}

const Ciede2000Kernel& ActiveCiede2000Kernel() {
  // The vector is a temporary, but the reference binds to the kernel its last pointer names, so it
  // outlives the vector.
  static const Ciede2000Kernel& chosen = *AvailableCiede2000Kernels().back();
  return chosen;
}

#else

std::vector<const Ciede2000Kernel*> AvailableCiede2000Kernels() {
  return {&ReferenceCiede2000Kernel()};
}
const Ciede2000Kernel& ActiveCiede2000Kernel() { return ReferenceCiede2000Kernel(); }

#endif

}  // namespace quality
