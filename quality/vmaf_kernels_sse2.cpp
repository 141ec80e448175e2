// The VIF kernels compiled for SSE2 (vmaf_kernels.inc, this file's flags: -msse2 -O3).
#define VMAF_KERNEL_NAMESPACE sse2
#include "quality/vmaf_kernels.inc"

namespace quality {

const VmafKernels& Sse2VmafKernels() {
  static const VmafKernels kernels{"sse2", sse2::VifVertical8, sse2::VifVertical16,
                                   sse2::VifHorizontal};
  return kernels;
}

}  // namespace quality
