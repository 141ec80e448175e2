// VMAF's feature pass (vmaf_features.inc) compiled for SSE2 (this file's flags in
// quality/CMakeLists.txt); chosen at run time in vmaf_features.cpp.
#define VMAF_KERNEL_NAMESPACE sse2
#include "quality/vmaf_features.inc"

namespace quality {

const VmafKernels& Sse2VmafKernels() {
  static const VmafKernels kernels{"sse2", sse2::Measure8, sse2::Measure16};
  return kernels;
}

}  // namespace quality
