// Processor facts the harness sizes its worker pools by.
#ifndef ZRHARNESS_PLATFORM_CPU_H_
#define ZRHARNESS_PLATFORM_CPU_H_

namespace platform {

// Returns the number of processors this process may run on (its affinity mask, so a run under
// taskset or a batch system's core limit sees only its own share), at least 1.
int AvailableCores();

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_CPU_H_
