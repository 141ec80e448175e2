// The VIF kernels compiled for AVX2 (vmaf_kernels.inc, this file's flags: -mavx2 -O3).
#define VMAF_KERNEL_NAMESPACE avx2
#include "quality/vmaf_kernels.inc"

namespace quality {

const VmafKernels& Avx2VmafKernels() {
  static const VmafKernels kernels{"avx2", avx2::VifVertical8, avx2::VifVertical16,
                                   avx2::VifHorizontal};
  return kernels;
}

}  // namespace quality
