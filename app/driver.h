// The command-line driver: picks exactly one mode from the first argument, runs it and returns
// its result, which main turns into the exit status.
#ifndef ZRHARNESS_APP_DRIVER_H_
#define ZRHARNESS_APP_DRIVER_H_

#include <cstdint>

namespace app {

// Runs the mode the first argument selects and returns its 32-bit result: the support mask (no
// argument, -all), a probe result code (an argument beginning with a digit), 0 (-circle), the
// batch's result (-compare), the conversion's result (-scale), and 1 for anything else. A mode
// that runs out of memory where it cannot go on says so on standard error and gives 1.
uint32_t RunDriver(int argc, char** argv);

}  // namespace app

#endif  // ZRHARNESS_APP_DRIVER_H_
