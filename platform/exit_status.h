// Turns a mode's 32-bit result into the process exit status the platform can carry.
#ifndef ZRHARNESS_PLATFORM_EXIT_STATUS_H_
#define ZRHARNESS_PLATFORM_EXIT_STATUS_H_

#include <cstdint>

namespace platform {

// Returns the exit status for result. POSIX keeps only the low 8 bits; a non-zero result whose low
// 8 bits are zero becomes 255, so no failure ever reads as success (0x100004 gives 4, 0x30
// gives 0x30).
int ExitStatusFor(uint32_t result);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_EXIT_STATUS_H_
