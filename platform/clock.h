// Time services of the operating-system layer: a millisecond tick counter, a sleep, and the CPU
// time the harness's own process has used.
#ifndef ZRHARNESS_PLATFORM_CLOCK_H_
#define ZRHARNESS_PLATFORM_CLOCK_H_

#include <cstdint>

namespace platform {

// Returns a monotonic millisecond counter that wraps at 2^32; only differences mean anything.
uint32_t TickCount();

// Suspends the calling thread for about the given number of milliseconds.
void SleepMilliseconds(uint32_t milliseconds);

// Returns the CPU time (user and system, all threads) this process has used so far, in
// milliseconds. Children are not included: their CPU time comes with their exit (process.h).
double ProcessCpuMilliseconds();

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_CLOCK_H_
