// Kernel choice on x86: SSE2 is always there on x86-64; AVX2 is used when the processor (and the
// operating system, which must save the wide registers) supports it.
#include "quality/psnr_ssim_kernels.h"

namespace quality {
namespace {

void MeasurePlaneSse2(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride, int width,
                      int height, size_t length, void* scratch, uint64_t* sse, double* ssim) {
  MeasurePlaneOnePass(BlockRowSse2, WindowRowSse2, PlaneSseSse2, source, decoded, stride, width,
                      height, length, scratch, sse, ssim);
}

void MeasurePlaneAvx2(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride, int width,
                      int height, size_t length, void* scratch, uint64_t* sse, double* ssim) {
  MeasurePlaneOnePass(BlockRowAvx2, WindowRowAvx2, PlaneSseAvx2, source, decoded, stride, width,
                      height, length, scratch, sse, ssim);
}

// Only the block sums and the plane error use SSE2 here. The windows go through WindowRow16Plain,
// which adds the same groups in the same order as the reference, so the SSIM bits agree.
void MeasurePlane16Sse2(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                        int width, int height, size_t length, int bitDepth, void* scratch,
                        uint64_t* sse, double* ssim) {
  MeasurePlaneOnePass16(BlockRow16Sse2, WindowRow16Plain, PlaneSse16Sse2, source, decoded, stride,
                        width, height, length, bitDepth, scratch, sse, ssim);
}

void MeasurePlane16Avx2(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                        int width, int height, size_t length, int bitDepth, void* scratch,
                        uint64_t* sse, double* ssim) {
  MeasurePlaneOnePass16(BlockRow16Avx2, WindowRow16Avx2, PlaneSse16Avx2, source, decoded, stride,
                        width, height, length, bitDepth, scratch, sse, ssim);
}

// The initialisers are positional and must follow the field order of QualityKernels. Filling a
// table only stores addresses, so the AVX2 one can exist on a processor that must not call it.
const QualityKernels kSse2Kernels = {"sse2", PlaneSseSse2, MeasurePlaneSse2, MeasurePlane16Sse2};
const QualityKernels kAvx2Kernels = {"avx2", PlaneSseAvx2, MeasurePlaneAvx2, MeasurePlane16Avx2};

bool ProcessorHasAvx2() {
  // Fills in the processor data that the next call reads, which matters if this runs before static
  // constructors have done so.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace

std::vector<const QualityKernels*> AvailableKernels() {
  // The pointers refer to objects of static storage, so callers may keep them but must not delete
  // them.
  std::vector<const QualityKernels*> kernels = {&ReferenceKernels(), &kSse2Kernels};
  if (ProcessorHasAvx2()) kernels.push_back(&kAvx2Kernels);
  return kernels;
}

const QualityKernels& ActiveKernels() {
  // A function-local static is initialised once, on the first call, even with several threads, so
  // later calls skip the processor check.
  static const QualityKernels& chosen = ProcessorHasAvx2() ? kAvx2Kernels : kSse2Kernels;
  return chosen;
}

}  // namespace quality
