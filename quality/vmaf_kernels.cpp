// The plain reference VIF kernels (vmaf_kernels.inc with the default flags) and the choice of
// the fastest kernel set the processor runs.
#define VMAF_KERNEL_NAMESPACE plain
#include "quality/vmaf_kernels.inc"

namespace quality {

const VmafKernels& PlainVmafKernels() {
  static const VmafKernels kernels{"plain", plain::VifVertical8, plain::VifVertical16,
                                   plain::VifHorizontal};
  return kernels;
}

}  // namespace quality

#if defined(__x86_64__) || defined(__i386__)

namespace quality {

const VmafKernels& Sse2VmafKernels();
const VmafKernels& Avx2VmafKernels();

namespace {
bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
}  // namespace

std::vector<const VmafKernels*> AvailableVmafKernels() {
  std::vector<const VmafKernels*> kernels = {&PlainVmafKernels(), &Sse2VmafKernels()};
  if (ProcessorHasAvx2()) kernels.push_back(&Avx2VmafKernels());
  return kernels;
}

const VmafKernels& ActiveVmafKernels() {
  static const VmafKernels& chosen = ProcessorHasAvx2() ? Avx2VmafKernels() : Sse2VmafKernels();
  return chosen;
}

}  // namespace quality

#else

namespace quality {
std::vector<const VmafKernels*> AvailableVmafKernels() { return {&PlainVmafKernels()}; }
const VmafKernels& ActiveVmafKernels() { return PlainVmafKernels(); }
}  // namespace quality

#endif
