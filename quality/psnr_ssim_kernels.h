// The per-plane kernels behind PsnrSsim::CalculateFrame, in several implementations that give the
// same bits: the plain reference (PlaneSse and PlaneSsim, declared for the tests in
// quality/psnr_ssim_reference.h), SSE2 and AVX2. Each SIMD implementation lives in its own
// file compiled with its own instruction-set flags; the dispatcher picks one at run time by what
// the processor supports.
//
// The fast implementations measure a plane in one pass: the 4x4 block sums SSIM needs also give
// the block's squared error (ss - 2 * s12), so every sample is read once: those of the SSIM area
// by the block sums, the columns right of it and the rows below it by the plain SSE loop.
//
// Everything here is internal to quality/; the helpers at the end have internal linkage on
// purpose: a shared inline function compiled once with -mavx2 could otherwise be picked by the
// linker for every file and run AVX2 instructions on a processor without them.
#ifndef ZRHARNESS_QUALITY_PSNR_SSIM_KERNELS_H_
#define ZRHARNESS_QUALITY_PSNR_SSIM_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quality {

// One row of block sums, stored as four arrays (one per sum) so SIMD code loads them directly.
struct BlockRow {
  int32_t* s1;
  int32_t* s2;
  int32_t* ss;
  int32_t* s12;
};

// Sums the blocks 0..blocks-1 (blocks even) of the 4 sample rows at source and decoded into out,
// and returns the squared error of those 4 x (4 * blocks) samples.
using BlockRowFunction = uint64_t (*)(const uint8_t* source, const uint8_t* decoded,
                                      ptrdiff_t stride, int blocks, BlockRow out);
// Adds to total, in order, the group sums of the blocks - 1 windows of a row pair (groups of up
// to four windows from window 0), each group summed from 0 in single precision and added to the
// double-precision total; returns total. A single-precision total would lose the low bits of
// every group once it is large: at 1080p it holds some 130,000 windows, and SSIM came out up to
// 2.5e-4 too high near 1.
using WindowRowFunction = double (*)(BlockRow current, BlockRow previous, int blocks, double total);
// Returns the sum of squared differences of length samples.
using PlaneSseFunction = uint64_t (*)(const uint8_t* source, const uint8_t* decoded, size_t length);

// Measures one plane: *sse over the first length bytes, *ssim over width x height samples at
// stride (width a multiple of 8, width <= stride, length >= stride * height rounded down to whole
// block rows). scratch holds at least 8 * width + 48 bytes, aligned for int32.
using MeasurePlaneFunction = void (*)(const uint8_t* source, const uint8_t* decoded,
                                      ptrdiff_t stride, int width, int height, size_t length,
                                      void* scratch, uint64_t* sse, double* ssim);

// The same for samples of more than 8 bits, two bytes each (stride and length in samples), with
// the SSIM constants of peak (2^bitDepth - 1); bitDepth at most 12, so every block sum stays
// within 32 bits and every window value is an exact integer in double precision.
using MeasurePlane16Function = void (*)(const uint16_t* source, const uint16_t* decoded,
                                        ptrdiff_t stride, int width, int height, size_t length,
                                        int bitDepth, void* scratch, uint64_t* sse, double* ssim);

struct QualityKernels {
  const char* name;
  PlaneSseFunction planeSse;
  MeasurePlaneFunction measurePlane;
  MeasurePlane16Function measurePlane16;
};

// The SSIM constants of one bit depth: c1 = (0.01 L)^2 * 64 and c2 = (0.03 L)^2 * 64 * 63 with
// L = 2^bitDepth - 1, each rounded to the nearest integer (416 and 235963 for 8 bits).
struct SsimConstants {
  int64_t c1;
  int64_t c2;
};
SsimConstants SsimConstantsFor(int bitDepth);

// The pieces of the 16-bit measurement, as for 8 bits above.
// Each takes every sample's low bits only, mask = 2^bitDepth - 1, as the format defines them: a
// file with stray high bits is measured the same by every implementation.
using BlockRow16Function = uint64_t (*)(const uint16_t* source, const uint16_t* decoded,
                                        ptrdiff_t stride, int blocks, BlockRow out, uint16_t mask);
using WindowRow16Function = double (*)(BlockRow current, BlockRow previous, int blocks,
                                       double total, SsimConstants constants);
using PlaneSse16Function = uint64_t (*)(const uint16_t* source, const uint16_t* decoded,
                                        size_t length, uint16_t mask);
void MeasurePlaneOnePass16(BlockRow16Function blockRow, WindowRow16Function windowRow,
                           PlaneSse16Function planeSse, const uint16_t* source,
                           const uint16_t* decoded, ptrdiff_t stride, int width, int height,
                           size_t length, int bitDepth, void* scratch, uint64_t* sse, double* ssim);
// The plain pieces and the plain measurement (psnr_ssim16.cpp).
uint64_t BlockRow16Plain(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                         int blocks, BlockRow out, uint16_t mask);
double WindowRow16Plain(BlockRow current, BlockRow previous, int blocks, double total,
                        SsimConstants constants);
void MeasurePlane16Reference(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                             int width, int height, size_t length, int bitDepth, void* scratch,
                             uint64_t* sse, double* ssim);
// AVX2 (x86/psnr_ssim16_avx2.cpp); call only when the processor has it.
uint64_t BlockRow16Avx2(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                        int blocks, BlockRow out, uint16_t mask);
double WindowRow16Avx2(BlockRow current, BlockRow previous, int blocks, double total,
                       SsimConstants constants);
uint64_t PlaneSse16Avx2(const uint16_t* source, const uint16_t* decoded, size_t length,
                        uint16_t mask);
// SSE2 (x86/psnr_ssim16_sse2.cpp).
uint64_t BlockRow16Sse2(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                        int blocks, BlockRow out, uint16_t mask);
uint64_t PlaneSse16Sse2(const uint16_t* source, const uint16_t* decoded, size_t length,
                        uint16_t mask);

// Returns the plain C++ implementation.
const QualityKernels& ReferenceKernels();
// Returns every implementation this processor can run, the reference first.
std::vector<const QualityKernels*> AvailableKernels();
// Returns the fastest implementation this processor can run (chosen once).
const QualityKernels& ActiveKernels();

// The SIMD pieces (x86/psnr_ssim_sse2.cpp, x86/psnr_ssim_avx2.cpp); call only when the processor has them.
uint64_t BlockRowSse2(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride, int blocks,
                      BlockRow out);
double WindowRowSse2(BlockRow current, BlockRow previous, int blocks, double total);
uint64_t PlaneSseSse2(const uint8_t* source, const uint8_t* decoded, size_t length);
uint64_t BlockRowAvx2(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride, int blocks,
                      BlockRow out);
double WindowRowAvx2(BlockRow current, BlockRow previous, int blocks, double total);
uint64_t PlaneSseAvx2(const uint8_t* source, const uint8_t* decoded, size_t length);

// Measures one plane in one pass with the given pieces (see MeasurePlaneFunction).
void MeasurePlaneOnePass(BlockRowFunction blockRow, WindowRowFunction windowRow,
                         PlaneSseFunction planeSse, const uint8_t* source, const uint8_t* decoded,
                         ptrdiff_t stride, int width, int height, size_t length, void* scratch,
                         uint64_t* sse, double* ssim);

namespace {

// SSIM constants: (0.01 * 255)^2 * 64 and (0.03 * 255)^2 * 64 * 63, rounded to integers.
constexpr int32_t kSsimC1 = 416;
constexpr int32_t kSsimC2 = 235963;

// Returns the SSIM of one 8x8 window from its sums. The four factors are exact integers; the two
// products are rounded in double precision and the quotient to single precision.
inline float WindowSsim(int32_t s1, int32_t s2, int32_t ss, int32_t s12) {
  const int32_t vars = ss * 64 - s1 * s1 - s2 * s2;
  const int32_t covar = s12 * 64 - s1 * s2;
  const double numerator =
      static_cast<double>(2 * s1 * s2 + kSsimC1) * static_cast<double>(2 * covar + kSsimC2);
  const double denominator =
      static_cast<double>(s1 * s1 + s2 * s2 + kSsimC1) * static_cast<double>(vars + kSsimC2);
  return static_cast<float>(numerator / denominator);
}

// Returns the group sum of windows first..first+n-1 of a row pair stored as BlockRow arrays.
inline float WindowGroupFromRows(const BlockRow& cur, const BlockRow& prev, int first, int n) {
  float sum = 0.0f;
  for (int i = first; i < first + n; ++i) {
    sum += WindowSsim(cur.s1[i] + cur.s1[i + 1] + prev.s1[i] + prev.s1[i + 1],
                      cur.s2[i] + cur.s2[i + 1] + prev.s2[i] + prev.s2[i + 1],
                      cur.ss[i] + cur.ss[i + 1] + prev.ss[i] + prev.ss[i + 1],
                      cur.s12[i] + cur.s12[i + 1] + prev.s12[i] + prev.s12[i + 1]);
  }
  return sum;
}

// Sums the 4x4 block at source/decoded into entry index of out; returns its squared error.
inline uint64_t BlockIntoRow(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride,
                             BlockRow out, int index) {
  int32_t s1 = 0, s2 = 0, ss = 0, s12 = 0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int32_t a = source[y * stride + x];
      const int32_t b = decoded[y * stride + x];
      s1 += a;
      s2 += b;
      ss += a * a + b * b;
      s12 += a * b;
    }
  }
  out.s1[index] = s1;
  out.s2[index] = s2;
  out.ss[index] = ss;
  out.s12[index] = s12;
  return static_cast<uint64_t>(ss - 2 * s12);
}

// Returns the SSIM of one 8x8 window of samples above 8 bits from its sums: the same formula as
// WindowSsim, formed in 64-bit integers (the squares of 64-sample sums pass 32 bits).
inline float WindowSsim16(int64_t s1, int64_t s2, int64_t ss, int64_t s12, SsimConstants k) {
  const int64_t vars = ss * 64 - s1 * s1 - s2 * s2;
  const int64_t covar = s12 * 64 - s1 * s2;
  const double numerator =
      static_cast<double>(2 * s1 * s2 + k.c1) * static_cast<double>(2 * covar + k.c2);
  const double denominator =
      static_cast<double>(s1 * s1 + s2 * s2 + k.c1) * static_cast<double>(vars + k.c2);
  return static_cast<float>(numerator / denominator);
}

// Returns the group sum of windows first..first+n-1 of a row pair of 16-bit block sums.
inline float WindowGroup16FromRows(const BlockRow& cur, const BlockRow& prev, int first, int n,
                                   SsimConstants constants) {
  float sum = 0.0f;
  for (int i = first; i < first + n; ++i) {
    sum += WindowSsim16(
        static_cast<int64_t>(cur.s1[i]) + cur.s1[i + 1] + prev.s1[i] + prev.s1[i + 1],
        static_cast<int64_t>(cur.s2[i]) + cur.s2[i + 1] + prev.s2[i] + prev.s2[i + 1],
        static_cast<int64_t>(cur.ss[i]) + cur.ss[i + 1] + prev.ss[i] + prev.ss[i + 1],
        static_cast<int64_t>(cur.s12[i]) + cur.s12[i + 1] + prev.s12[i] + prev.s12[i + 1],
        constants);
  }
  return sum;
}

// Returns the sum of squared differences of length 16-bit samples, one at a time.
inline uint64_t ScalarSse16(const uint16_t* source, const uint16_t* decoded, size_t length,
                            uint16_t mask) {
  uint64_t sse = 0;
  for (size_t i = 0; i < length; ++i) {
    const int64_t d =
        static_cast<int64_t>(source[i] & mask) - static_cast<int64_t>(decoded[i] & mask);
    sse += static_cast<uint64_t>(d * d);
  }
  return sse;
}

// Returns the sum of squared differences of length samples, one at a time.
inline uint64_t ScalarSse(const uint8_t* source, const uint8_t* decoded, size_t length) {
  uint64_t sse = 0;
  for (size_t i = 0; i < length; ++i) {
    const int32_t d = static_cast<int32_t>(source[i]) - static_cast<int32_t>(decoded[i]);
    sse += static_cast<uint64_t>(d * d);
  }
  return sse;
}

}  // namespace

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_PSNR_SSIM_KERNELS_H_
