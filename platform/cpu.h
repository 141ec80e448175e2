// Processor facts: the processors this process may use, which the harness sizes its worker pools
// by, and the instruction-set extensions it has kernels for, with the one choice of kernels made
// from them (the fast kernels of quality/ are picked here, never by a test of their own).
#ifndef ZRHARNESS_PLATFORM_CPU_H_
#define ZRHARNESS_PLATFORM_CPU_H_

#include <initializer_list>
#include <vector>

namespace platform {

// Returns the number of processors this process may run on (its affinity mask, so a run under
// taskset or a batch system's core limit sees only its own share), at least 1.
int AvailableCores();

// The instruction-set extensions the harness has kernels for, as bits.
enum CpuFeature : unsigned {
  kCpuSse2 = 1u << 0,
  kCpuAvx2 = 1u << 1,
  // AVX-512 Foundation, with the system saving its registers (the compiler's check covers both).
  kCpuAvx512 = 1u << 2,
};

// Returns the extensions this processor offers, found once; none on a processor of another
// family.
unsigned CpuFeatures();

// One implementation of a set of kernels and the extensions it needs.
template <typename Kernels>
struct KernelChoice {
  const Kernels* kernels;
  unsigned needs;
};

// Returns the implementations of choices this processor runs, in their order (slowest first).
template <typename Kernels>
std::vector<const Kernels*> RunnableKernels(std::initializer_list<KernelChoice<Kernels>> choices) {
  std::vector<const Kernels*> runnable;
  const unsigned features = CpuFeatures();
  for (const KernelChoice<Kernels>& choice : choices) {
    if ((choice.needs & features) == choice.needs) runnable.push_back(choice.kernels);
  }
  return runnable;
}

// Returns the last (fastest) of them; the first choice needs nothing, so there is always one.
template <typename Kernels>
const Kernels& FastestKernels(std::initializer_list<KernelChoice<Kernels>> choices) {
  return *RunnableKernels(choices).back();
}

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_CPU_H_
