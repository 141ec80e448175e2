// The CIEDE2000 kernel (ciede2000.h) in several implementations that give the same bits: the
// plain reference, SSE2 (two positions at a time), AVX2 (four) and AVX-512 (eight), each SIMD one
// in its own file compiled with its own instruction-set flags, chosen at run time as for the other
// metrics (extra_metrics_kernels.h). All share one text of the arithmetic (ciede2000_math.inc),
// which uses only IEEE operations without fusing and exact bit manipulations, so the bits agree.
#ifndef ZRHARNESS_QUALITY_CIEDE2000_KERNELS_H_
#define ZRHARNESS_QUALITY_CIEDE2000_KERNELS_H_

#include <cstddef>
#include <vector>

namespace quality {

// The matrix: R' = Y' + crToRed Pr, B' = Y' + cbToBlue Pb, G' = (Y' - kr R' - kb B') greenScale.
struct Ciede2000Matrix {
  double kr;
  double kb;
  double crToRed;     // 2 (1 - kr)
  double cbToBlue;    // 2 (1 - kb)
  double greenScale;  // 1 / (1 - kr - kb)
};

// l[i], a[i], b[i] = the L*a*b* of the colour (luma[i], pb[i], pr[i]) for i in [0, n): Y' in
// [0, 1], Pb and Pr in [-0.5, 0.5].
using Ciede2000LabFunction = void (*)(const double* luma, const double* pb, const double* pr,
                                      size_t n, const Ciede2000Matrix& k, double* l, double* a,
                                      double* b);
// out[i] = Delta-E00 of the colours (first[0][i], first[1][i], first[2][i]) and (second[0][i],
// ...) given as L*, a*, b*, for i in [0, n).
using Ciede2000DeltaEFunction = void (*)(const double* const first[3],
                                         const double* const second[3], size_t n, double* out);

struct Ciede2000Kernel {
  const char* name;
  Ciede2000LabFunction toLab;
  Ciede2000DeltaEFunction deltaE;
};

// Returns the plain C++ implementation.
const Ciede2000Kernel& ReferenceCiede2000Kernel();
// Returns every implementation this processor can run, the reference first.
std::vector<const Ciede2000Kernel*> AvailableCiede2000Kernels();
// Returns the fastest implementation this processor can run (chosen once).
const Ciede2000Kernel& ActiveCiede2000Kernel();

// The reference's steps one colour at a time, for the conversion functions of ciede2000.h: the
// sRGB linearisation of v in [0, 1], linear RGB to L*a*b*, Y'PbPr to L*a*b* and Delta-E00.
double ReferenceLinearise(double v);
void ReferenceLinearToLab(double r, double g, double b, double lab[3]);
void ReferenceYPbPrToLab(double luma, double pb, double pr, const Ciede2000Matrix& k,
                         double lab[3]);
double ReferenceDeltaE00(const double first[3], const double second[3]);

// The SIMD implementations (x86/ciede2000_sse2.cpp, x86/ciede2000_avx2.cpp).
const Ciede2000Kernel& Sse2Ciede2000Kernel();
const Ciede2000Kernel& Avx2Ciede2000Kernel();
const Ciede2000Kernel& Avx512Ciede2000Kernel();

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_CIEDE2000_KERNELS_H_
