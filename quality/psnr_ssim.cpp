#include "quality/psnr_ssim.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "quality/psnr_ssim_kernels.h"

namespace {

// A plane too small for one window has no SSIM; not-a-number says so instead of a number that
// could pass for a measurement (a plain 0 / 0 would give NaN, 0 or -0 depending on the shape).
constexpr float kNoWindowSsim = std::numeric_limits<float>::quiet_NaN();

// w * h at or above this many samples is refused: (3 * w * h) / 2 must stay below 2^30.
constexpr int64_t kMaxLumaSamples = 0x2AAAAAAA;
// Two rows of block sums at or above this many 16-byte entries pairs are refused.
constexpr int64_t kMaxScratchUnits = 0x1FFFFFFF;

void ReferenceMeasurePlane(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride,
                           int width, int height, size_t length, void* scratch, uint64_t* sse,
                           float* ssim) {
  *sse = PlaneSse(source, decoded, length);
  *ssim = PlaneSsim(source, stride, decoded, stride, width, height, scratch);
}

// Frame buffers start on a page boundary: the system's copy from its file cache into a buffer
// that is not even 64-byte aligned runs at little more than half speed.
constexpr std::align_val_t kFrameAlignment{4096};

struct FrameBufferDelete {
  void operator()(uint8_t* buffer) const { ::operator delete[](buffer, kFrameAlignment); }
};
using FrameBuffer = std::unique_ptr<uint8_t[], FrameBufferDelete>;

FrameBuffer AllocateFrame(size_t frameSize) {
  return FrameBuffer(
      static_cast<uint8_t*>(::operator new[](frameSize, kFrameAlignment, std::nothrow)));
}

// Reads one whole frame; a short read counts as no frame.
bool ReadWholeFrame(std::FILE* file, uint8_t* buffer, size_t frameSize) {
  return std::fread(buffer, 1, frameSize, file) == frameSize;
}

}  // namespace

uint64_t PlaneSse(const uint8_t* source, const uint8_t* decoded, size_t length) {
  return quality::ScalarSse(source, decoded, length);
}

double SseToPsnr(uint64_t sse, uint64_t count) {
  const double x = static_cast<double>(sse) / static_cast<double>(count * 255 * 255);
  return -10.0 * std::log(x) / std::log(10.0);
}

void BlockPairSums(const uint8_t* source, ptrdiff_t sourceStride, const uint8_t* decoded,
                   ptrdiff_t decodedStride, BlockSums* out) {
  for (int block = 0; block < 2; ++block) {
    int32_t s1 = 0, s2 = 0, ss = 0, s12 = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 4 * block; x < 4 * block + 4; ++x) {
        const int32_t a = source[y * sourceStride + x];
        const int32_t b = decoded[y * decodedStride + x];
        s1 += a;
        s2 += b;
        ss += a * a + b * b;
        s12 += a * b;
      }
    }
    out[block] = BlockSums{s1, s2, ss, s12};
  }
}

float WindowGroupSsim(const BlockSums* current, const BlockSums* previous, int n) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const BlockSums& a = current[i];
    const BlockSums& b = current[i + 1];
    const BlockSums& c = previous[i];
    const BlockSums& d = previous[i + 1];
    sum += quality::WindowSsim(a.s1 + b.s1 + c.s1 + d.s1, a.s2 + b.s2 + c.s2 + d.s2,
                               a.ss + b.ss + c.ss + d.ss, a.s12 + b.s12 + c.s12 + d.s12);
  }
  return sum;
}

float PlaneSsim(const uint8_t* source, ptrdiff_t sourceStride, const uint8_t* decoded,
                ptrdiff_t decodedStride, int width, int height, void* scratch) {
  const int w4 = width / 4;
  const int h4 = height / 4;
  if (w4 < 2 || h4 < 2) return kNoWindowSsim;
  BlockSums* rowA = static_cast<BlockSums*>(scratch);
  BlockSums* rowB = rowA + w4 + 3;
  BlockSums* current = rowA;
  BlockSums* previous = rowB;
  int z = 0;
  float total = 0.0f;
  for (int y = 1; y < h4; ++y) {
    for (; z <= y; ++z) {
      BlockSums* swap = current;
      current = previous;
      previous = swap;
      for (int x = 0; x < w4; x += 2) {
        BlockPairSums(source + 4 * x + 4 * z * sourceStride, sourceStride,
                      decoded + 4 * x + 4 * z * decodedStride, decodedStride, current + x);
      }
    }
    for (int x = 0; x < w4 - 1; x += 4) {
      const int n = w4 - 1 - x < 4 ? w4 - 1 - x : 4;
      total += WindowGroupSsim(current + x, previous + x, n);
    }
  }
  return total / static_cast<float>((w4 - 1) * (h4 - 1));
}

namespace quality {

void MeasurePlaneOnePass(BlockRowFunction blockRow, WindowRowFunction windowRow,
                         PlaneSseFunction planeSse, const uint8_t* source, const uint8_t* decoded,
                         ptrdiff_t stride, int width, int height, size_t length, void* scratch,
                         uint64_t* sse, float* ssim) {
  const int w4 = width / 4;
  const int h4 = height / 4;
  if (w4 < 2 || h4 < 2) {
    *sse = planeSse(source, decoded, length);
    *ssim = kNoWindowSsim;
    return;
  }
  int32_t* base = static_cast<int32_t*>(scratch);
  BlockRow rows[2] = {{base, base + w4, base + 2 * w4, base + 3 * w4},
                      {base + 4 * w4, base + 5 * w4, base + 6 * w4, base + 7 * w4}};
  const size_t tail = static_cast<size_t>(stride - width);
  uint64_t sum = 0;
  float total = 0.0f;
  for (int z = 0; z < h4; ++z) {
    const ptrdiff_t offset = 4 * static_cast<ptrdiff_t>(z) * stride;
    BlockRow& current = rows[z & 1];
    sum += blockRow(source + offset, decoded + offset, stride, w4, current);
    // The columns right of the SSIM area count for PSNR only.
    for (int y = 0; y < 4; ++y) {
      const ptrdiff_t rowEnd = offset + y * stride + width;
      sum += ScalarSse(source + rowEnd, decoded + rowEnd, tail);
    }
    if (z > 0) total = windowRow(current, rows[(z & 1) ^ 1], w4, total);
  }
  // So do the rows below the last whole block row, to the end of the plane's bytes.
  const size_t covered = 4 * static_cast<size_t>(h4) * static_cast<size_t>(stride);
  sum += planeSse(source + covered, decoded + covered, length - covered);
  *sse = sum;
  *ssim = total / static_cast<float>((w4 - 1) * (h4 - 1));
}

const QualityKernels& ReferenceKernels() {
  static const QualityKernels kernels = {"reference", PlaneSse, ReferenceMeasurePlane};
  return kernels;
}

}  // namespace quality

bool PsnrSsim::Calculate(int32_t width, int32_t height, const std::string& sourcePath,
                         const std::string& decodedPath) {
  sourceFile = std::fopen(sourcePath.c_str(), "rb");
  decodedFile = std::fopen(decodedPath.c_str(), "rb");
  if (sourceFile == nullptr || decodedFile == nullptr) {
    std::printf("PsnrSsim: Could not open the file!\n");
    return false;
  }
  const int64_t lumaSamples = static_cast<int64_t>(width) * height;
  if (width <= 0 || height <= 0 || lumaSamples >= kMaxLumaSamples) {
    std::printf("PsnrSsim: Dimensions are too large, or invalid\n");
    return false;
  }
  // Formed only after the check, so the product cannot overflow; it fits in 2^30.
  const size_t frameSize = static_cast<size_t>(3 * lumaSamples / 2);

  FrameBuffer sourceFrame = AllocateFrame(frameSize);
  FrameBuffer decodedFrame = AllocateFrame(frameSize);
  if (sourceFrame == nullptr || decodedFrame == nullptr) {
    std::printf("PsnrSsim: Alloc yuv buffer failed!\n");
    return false;
  }
  if (!ReadWholeFrame(sourceFile, sourceFrame.get(), frameSize)) {
    std::printf("PsnrSsim: No valid frame!\n");
    return false;
  }
  int32_t frameCount = 0;
  for (;;) {
    if (!ReadWholeFrame(decodedFile, decodedFrame.get(), frameSize)) break;
    if (!CalculateFrame(width, height, sourceFrame.get(), decodedFrame.get())) {
      std::printf("PsnrSsim: calculate frame failed!\n");
      return false;
    }
    ++frameCount;
    if (!ReadWholeFrame(sourceFile, sourceFrame.get(), frameSize)) break;
  }
  if (frameCount == 0) {
    std::printf("PsnrSsim: No valid frame!\n");
    return false;
  }
  Average(frameCount);
  CombineGlobal();
  return true;
}

bool PsnrSsim::CalculateFrame(int32_t width, int32_t height, const uint8_t* sourceFrame,
                              const uint8_t* decodedFrame) {
  const int64_t scratchUnits = 2 * (static_cast<int64_t>(width) + 6);
  std::unique_ptr<uint8_t[]> scratch;
  if (scratchUnits < kMaxScratchUnits) {
    scratch.reset(new (std::nothrow) uint8_t[static_cast<size_t>(4 * scratchUnits)]);
  }
  if (scratch == nullptr) {
    std::printf("PsnrSsim: Alloc temp buffer failed!\n");
    return false;
  }
  const quality::QualityKernels& kernels = quality::ActiveKernels();
  const uint32_t lumaSamples = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  const size_t planeOffset[3] = {0, lumaSamples, lumaSamples + lumaSamples / 4};
  uint64_t frameSse[3] = {0, 0, 0};
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane == 0 ? 0 : 1;
    const uint32_t length = lumaSamples >> (2 * shift);
    const int planeWidth = width >> shift;
    uint64_t sse = 0;
    float ssim = 0.0f;
    kernels.measurePlane(sourceFrame + planeOffset[plane], decodedFrame + planeOffset[plane],
                         planeWidth, planeWidth & ~7, height >> shift, length, scratch.get(), &sse,
                         &ssim);
    framePsnr[plane] = SseToPsnr(sse, length);
    frameSsim[plane] = ssim;
    frameSse[plane] = sse;
    sseSum[plane] += sse;
    planePsnr[plane] += framePsnr[plane];
    planeSsim[plane] += frameSsim[plane];
  }
  ++framesMeasured;
  if (keepFrames) {
    FrameQuality values;
    for (int plane = 0; plane < 3; ++plane) {
      values.psnr[plane] = framePsnr[plane];
      values.ssim[plane] = frameSsim[plane];
      values.sse[plane] = frameSse[plane];
    }
    frames.push_back(values);
  }
  return true;
}

void PsnrSsim::Close() {
  if (sourceFile != nullptr) std::fclose(sourceFile);
  if (decodedFile != nullptr) std::fclose(decodedFile);
  sourceFile = nullptr;
  decodedFile = nullptr;
}

void PsnrSsim::Average(int32_t frameCount) {
  for (int plane = 0; plane < 3; ++plane) {
    planePsnr[plane] /= frameCount;
    planeSsim[plane] /= frameCount;
  }
}

void PsnrSsim::CombineGlobal() {
  globalPsnr = (4 * planePsnr[0] + planePsnr[1] + planePsnr[2]) / 6;
  globalSsim = (4 * planeSsim[0] + planeSsim[1] + planeSsim[2]) / 6;
}
