// VMAF's feature pass (vmaf_features.inc) compiled for AVX2 (this file's flags in
// quality/CMakeLists.txt); chosen at run time in vmaf_features.cpp.
#define VMAF_KERNEL_NAMESPACE avx2
#include "quality/vmaf_features.inc"

namespace quality {

const VmafKernels& Avx2VmafKernels() {
  static const VmafKernels kernels{"avx2", avx2::Measure8, avx2::Measure16};
  return kernels;
}

}  // namespace quality
