// The process error mode. On Windows it keeps the crash dialog away from unattended runs; POSIX
// has no such dialog, so setting it only records the value.
#ifndef ZRHARNESS_PLATFORM_ERROR_MODE_H_
#define ZRHARNESS_PLATFORM_ERROR_MODE_H_

namespace platform {

// The value that suppresses the crash dialog.
constexpr unsigned kErrorModeNoCrashDialog = 2;

// Sets the process error mode; returns the previous one.
unsigned SetProcessErrorMode(unsigned mode);

// Returns the mode set last (0 when none was set).
unsigned ProcessErrorMode();

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_ERROR_MODE_H_
