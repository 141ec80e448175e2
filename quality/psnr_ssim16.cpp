// PSNR and SSIM pieces for samples of more than 8 bits (two bytes each): the plain reference,
// written the way the 8-bit reference reads (block sums of 4x4 blocks, 8x8 windows stepped by 4,
// groups of up to four windows along a row), and the one-pass driver the SIMD pieces plug into.
#include <cmath>
#include <limits>

#include "quality/psnr_ssim_kernels.h"

namespace quality {

namespace {

constexpr double kNoWindowSsim = std::numeric_limits<double>::quiet_NaN();

// Sums one 4x4 block into entry index of out; returns its squared error.
uint64_t Block16IntoRow(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                        BlockRow out, int index, uint16_t mask) {
  int32_t s1 = 0, s2 = 0, ss = 0, s12 = 0;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int32_t a = source[y * stride + x] & mask;
      const int32_t b = decoded[y * stride + x] & mask;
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

}  // namespace

SsimConstants SsimConstantsFor(int bitDepth) {
  const double peak = static_cast<double>((1 << bitDepth) - 1);
  const double k1 = 0.01 * peak;
  const double k2 = 0.03 * peak;
  return {static_cast<int64_t>(std::llround(k1 * k1 * 64.0)),
          static_cast<int64_t>(std::llround(k2 * k2 * 64.0 * 63.0))};
}

uint64_t BlockRow16Plain(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                         int blocks, BlockRow out, uint16_t mask) {
  uint64_t sse = 0;
  for (int x = 0; x < blocks; ++x)
    sse += Block16IntoRow(source + 4 * x, decoded + 4 * x, stride, out, x, mask);
  return sse;
}

double WindowRow16Plain(BlockRow current, BlockRow previous, int blocks, double total,
                        SsimConstants constants) {
  for (int x = 0; x < blocks - 1; x += 4) {
    const int n = blocks - 1 - x < 4 ? blocks - 1 - x : 4;
    total += WindowGroup16FromRows(current, previous, x, n, constants);
  }
  return total;
}

void MeasurePlane16Reference(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                             int width, int height, size_t length, int bitDepth, void* scratch,
                             uint64_t* sse, double* ssim) {
  // The squared error over every sample, then SSIM on its own: two passes, as plain as it gets.
  const uint16_t mask = static_cast<uint16_t>((1 << bitDepth) - 1);
  *sse = ScalarSse16(source, decoded, length, mask);
  const int w4 = width / 4;
  const int h4 = height / 4;
  if (w4 < 2 || h4 < 2) {
    *ssim = kNoWindowSsim;
    return;
  }
  const SsimConstants constants = SsimConstantsFor(bitDepth);
  int32_t* base = static_cast<int32_t*>(scratch);
  BlockRow rows[2] = {{base, base + w4, base + 2 * w4, base + 3 * w4},
                      {base + 4 * w4, base + 5 * w4, base + 6 * w4, base + 7 * w4}};
  double total = 0.0;
  for (int z = 0; z < h4; ++z) {
    BlockRow& current = rows[z & 1];
    const ptrdiff_t offset = 4 * static_cast<ptrdiff_t>(z) * stride;
    for (int x = 0; x < w4; ++x) {
      Block16IntoRow(source + offset + 4 * x, decoded + offset + 4 * x, stride, current, x, mask);
    }
    if (z == 0) continue;
    const BlockRow& previous = rows[(z & 1) ^ 1];
    for (int x = 0; x < w4 - 1; x += 4) {
      const int n = w4 - 1 - x < 4 ? w4 - 1 - x : 4;
      total += WindowGroup16FromRows(current, previous, x, n, constants);
    }
  }
  *ssim = total / static_cast<double>((w4 - 1) * (h4 - 1));
}

void MeasurePlaneOnePass16(BlockRow16Function blockRow, WindowRow16Function windowRow,
                           PlaneSse16Function planeSse, const uint16_t* source,
                           const uint16_t* decoded, ptrdiff_t stride, int width, int height,
                           size_t length, int bitDepth, void* scratch, uint64_t* sse,
                           double* ssim) {
  const int w4 = width / 4;
  const int h4 = height / 4;
  const uint16_t mask = static_cast<uint16_t>((1 << bitDepth) - 1);
  if (w4 < 2 || h4 < 2) {
    *sse = planeSse(source, decoded, length, mask);
    *ssim = kNoWindowSsim;
    return;
  }
  const SsimConstants constants = SsimConstantsFor(bitDepth);
  int32_t* base = static_cast<int32_t*>(scratch);
  BlockRow rows[2] = {{base, base + w4, base + 2 * w4, base + 3 * w4},
                      {base + 4 * w4, base + 5 * w4, base + 6 * w4, base + 7 * w4}};
  const size_t tail = static_cast<size_t>(stride - width);
  uint64_t sum = 0;
  double total = 0.0;
  for (int z = 0; z < h4; ++z) {
    const ptrdiff_t offset = 4 * static_cast<ptrdiff_t>(z) * stride;
    BlockRow& current = rows[z & 1];
    sum += blockRow(source + offset, decoded + offset, stride, w4, current, mask);
    // The columns right of the SSIM area count for PSNR only.
    for (int y = 0; y < 4; ++y) {
      const ptrdiff_t rowEnd = offset + y * stride + width;
      sum += ScalarSse16(source + rowEnd, decoded + rowEnd, tail, mask);
    }
    if (z > 0) total = windowRow(current, rows[(z & 1) ^ 1], w4, total, constants);
  }
  // So do the rows below the last whole block row, to the end of the plane's samples.
  const size_t covered = 4 * static_cast<size_t>(h4) * static_cast<size_t>(stride);
  sum += planeSse(source + covered, decoded + covered, length - covered, mask);
  *sse = sum;
  *ssim = total / static_cast<double>((w4 - 1) * (h4 - 1));
}

}  // namespace quality
