// Start-up hygiene of the process: what main does before anything else, so the rest of the
// harness may rely on the standard descriptors.
#ifndef ZRHARNESS_PLATFORM_STARTUP_H_
#define ZRHARNESS_PLATFORM_STARTUP_H_

namespace platform {

// Opens the null device on each of standard input, output and error that the starter left
// closed (as a shell does with ">&-"), so the next file the harness opens can never take one of
// their numbers and receive the console report in place of its own contents. Returns false when
// a closed one could not be replaced.
bool EnsureStandardDescriptors();

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_STARTUP_H_
