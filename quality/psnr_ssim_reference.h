// The plain reference kernels of one plane behind PsnrSsim, declared for the tests that check
// them piece by piece and against the SIMD implementations; the harness itself only reaches them
// through PsnrSsim. psnr_ssim.cpp defines them and includes this header, so the two agree. They
// are shipped code, so the header is beside them, not in testing/.
#ifndef ZRHARNESS_QUALITY_PSNR_SSIM_REFERENCE_H_
#define ZRHARNESS_QUALITY_PSNR_SSIM_REFERENCE_H_

#include <cstddef>
#include <cstdint>

namespace quality {

// Sums of one 4x4 block of a source plane (a) and a decoded plane (b).
struct BlockSums {
  int32_t s1;   // sum of a
  int32_t s2;   // sum of b
  int32_t ss;   // sum of a*a + b*b
  int32_t s12;  // sum of a*b
};

// Returns the sum of squared differences of length samples.
uint64_t PlaneSse(const uint8_t* source, const uint8_t* decoded, size_t length);

// Returns the mean SSIM of the 8x8 windows, stepped by 4, of a width x height plane (width a
// multiple of 8; samples right of it or below the last whole block row are not looked at).
// scratch holds two rows of block sums: at least 32 * (width / 4) + 48 bytes, aligned for int32.
// A plane with no window (fewer than 8 columns or 8 rows) gives not-a-number. Each window's SSIM
// is rounded to single precision and each group of up to four is summed in single precision; the
// plane's total and mean are double precision.
double PlaneSsim(const uint8_t* source, ptrdiff_t sourceStride, const uint8_t* decoded,
                 ptrdiff_t decodedStride, int width, int height, void* scratch);

// Fills out[0] and out[1] with the sums of the left and right 4x4 blocks of the 8x4 area whose
// top-left samples source and decoded point at.
void BlockPairSums(const uint8_t* source, ptrdiff_t sourceStride, const uint8_t* decoded,
                   ptrdiff_t decodedStride, BlockSums* out);

// Returns the single-precision sum of the SSIMs of n (1..4) adjacent windows; window i covers
// entries i and i+1 of the current and of the previous row of block sums.
float WindowGroupSsim(const BlockSums* current, const BlockSums* previous, int n);

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_PSNR_SSIM_REFERENCE_H_
