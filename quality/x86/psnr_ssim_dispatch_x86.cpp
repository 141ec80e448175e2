// Kernel choice on x86: SSE2 is always there on x86-64; AVX2 is used when the processor (and the
// operating system, which must save the wide registers) supports it.
#include "platform/cpu.h"
#include "quality/psnr_ssim_kernels.h"

namespace quality {
namespace {

void MeasurePlaneSse2(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride, int width,
                      int height, size_t length, void* scratch, uint64_t* sse, double* ssim) {
  // The pieces go in as functions, so the instruction sets share one driver and differ only in the
  // arithmetic handed to it.
  MeasurePlaneOnePass(BlockRowSse2, WindowRowSse2, PlaneSseSse2, source, decoded, stride, width,
                      height, length, scratch, sse, ssim);
}

void MeasurePlaneAvx2(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride, int width,
                      int height, size_t length, void* scratch, uint64_t* sse, double* ssim) {
  // BlockRowAvx2, WindowRowAvx2 and PlaneSseAvx2 hand their remainders to the SSE2 pieces, so this
  // choice needs both instruction sets.
  MeasurePlaneOnePass(BlockRowAvx2, WindowRowAvx2, PlaneSseAvx2, source, decoded, stride, width,
                      height, length, scratch, sse, ssim);
}

void MeasurePlane16Sse2(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                        int width, int height, size_t length, int bitDepth, void* scratch,
                        uint64_t* sse, double* ssim) {
  // The window step is the plain one here, while the block sums and the squared error use SSE2.
  MeasurePlaneOnePass16(BlockRow16Sse2, WindowRow16Plain, PlaneSse16Sse2, source, decoded, stride,
                        width, height, length, bitDepth, scratch, sse, ssim);
}

void MeasurePlane16Avx2(const uint16_t* source, const uint16_t* decoded, ptrdiff_t stride,
                        int width, int height, size_t length, int bitDepth, void* scratch,
                        uint64_t* sse, double* ssim) {
  MeasurePlaneOnePass16(BlockRow16Avx2, WindowRow16Avx2, PlaneSse16Avx2, source, decoded, stride,
                        width, height, length, bitDepth, scratch, sse, ssim);
}

const QualityKernels kSse2Kernels = {"sse2", PlaneSseSse2, MeasurePlaneSse2, MeasurePlane16Sse2};
const QualityKernels kAvx2Kernels = {"avx2", PlaneSseAvx2, MeasurePlaneAvx2, MeasurePlane16Avx2};

}  // namespace

std::vector<const QualityKernels*> AvailableKernels() {
  // The order matters, because ActiveKernels takes the last entry of the result. The widest
  // instruction set therefore stands at the end. The reference entry carries 0 instead of a
  // processor flag.
  return platform::RunnableKernels<QualityKernels>({{&ReferenceKernels(), 0},
                                                    {&kSse2Kernels, platform::kCpuSse2},
                                                    {&kAvx2Kernels, platform::kCpuAvx2}});
}

const QualityKernels& ActiveKernels() {
  // The choice is made once, on the first call, and initialization of a local static is
  // thread-safe. The vector is a temporary, but the reference binds to the kernel table its last
  // pointer refers to, not to the vector's storage. back() requires a list that is not empty.
  static const QualityKernels& chosen = *AvailableKernels().back();
  return chosen;
}

}  // namespace quality
