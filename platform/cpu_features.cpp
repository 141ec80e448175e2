// The processor's extensions are found by the compiler's own cpuid reader on x86, the same on
// every operating system; other processors have none of them.
#include "platform/cpu.h"

namespace platform {

unsigned CpuFeatures() {
  static const unsigned features = [] {
    unsigned found = 0;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) found |= kCpuSse2;
    if (__builtin_cpu_supports("avx2")) found |= kCpuAvx2;
    if (__builtin_cpu_supports("avx512f")) found |= kCpuAvx512;
#endif
    return found;
  }();
  return features;
}

}  // namespace platform
