// The feature pass's entry points and scratch, the plain reference build of
// vmaf_features.inc, and the choice of the fastest build the processor runs.
#define VMAF_KERNEL_NAMESPACE plain
#include "quality/vmaf_features.inc"

#include <new>

#include "platform/cpu.h"

namespace quality {

namespace {

constexpr int kRowPad = 8;  // the widest VIF filter's half

template <typename T>
bool Resize(std::vector<T>& v, size_t n) {
  if (v.size() >= n) return true;
  try {
    v.assign(n, T{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

const VmafKernels& PlainVmafKernels() {
  static const VmafKernels kernels{"plain", plain::Measure8, plain::Measure16};
  return kernels;
}

#if defined(__x86_64__) || defined(__i386__)

const VmafKernels& Sse2VmafKernels();
const VmafKernels& Avx2VmafKernels();

std::vector<const VmafKernels*> AvailableVmafKernels() {
  return platform::RunnableKernels<VmafKernels>({{&PlainVmafKernels(), 0},
                                                 {&Sse2VmafKernels(), platform::kCpuSse2},
                                                 {&Avx2VmafKernels(), platform::kCpuAvx2}});
}

const VmafKernels& ActiveVmafKernels() {
  static const VmafKernels& chosen = *AvailableVmafKernels().back();
  return chosen;
}

#else

std::vector<const VmafKernels*> AvailableVmafKernels() { return {&PlainVmafKernels()}; }
const VmafKernels& ActiveVmafKernels() { return PlainVmafKernels(); }

#endif

bool VmafScratch::Reserve(int w, int h) {
  if (w <= width && h <= height && !adm.empty()) return true;
  const size_t pixels = static_cast<size_t>(w) * h;
  const size_t plane0 = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  const size_t plane1 = static_cast<size_t>(((w + 1) / 2 + 1) / 2) * (((h + 1) / 2 + 1) / 2);
  const size_t rowStride = static_cast<size_t>(w) + 2 * kRowPad;
  // Two decimated pairs of at most a quarter of the picture each (ping-pong).
  if (!Resize(vifRef, 2 * (pixels / 4 + 1)) || !Resize(vifDis, 2 * (pixels / 4 + 1)) ||
      !Resize(vifRows, 8 * rowStride) || !Resize(vifStreams, 8 * (rowStride + 16)) ||
      !Resize(adm16, 24 * plane0) || !Resize(adm, 2 * plane0 + 24 * plane1) ||
      !Resize(admRows, 4 * static_cast<size_t>(w)) ||
      !Resize(motionRow, static_cast<size_t>(w) + 4)) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

bool MeasureVmafFeatures(const VmafFeatureSettings& settings, const uint8_t* source,
                         const uint8_t* decoded, const uint8_t* previousSource,
                         const quality::VmafKernels& kernels, VmafScratch& scratch,
                         VmafFrameFeatures* features) {
  if (settings.bitDepth != 8) return false;
  return kernels.measure8(settings, source, decoded, previousSource, scratch, features);
}

bool MeasureVmafFeatures16(const VmafFeatureSettings& settings, const uint16_t* source,
                           const uint16_t* decoded, const uint16_t* previousSource,
                           const quality::VmafKernels& kernels, VmafScratch& scratch,
                           VmafFrameFeatures* features) {
  if (settings.bitDepth <= 8) return false;
  return kernels.measure16(settings, source, decoded, previousSource, scratch, features);
}

}  // namespace quality
