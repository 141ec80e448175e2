// Kernel choice on processors without SIMD implementations here: the reference only.
#include "quality/psnr_ssim_kernels.h"

namespace quality {

std::vector<const QualityKernels*> AvailableKernels() { return {&ReferenceKernels()}; }

const QualityKernels& ActiveKernels() { return ReferenceKernels(); }

}  // namespace quality
