// The process environment: reading a variable. The harness itself reads none for its ordinary
// work; a few settings meant for tests are read through this.
#ifndef ZRHARNESS_PLATFORM_ENVIRONMENT_H_
#define ZRHARNESS_PLATFORM_ENVIRONMENT_H_

#include <string>

namespace platform {

// Returns true and puts the value of the environment variable name into value when it is set
// (even to ""); returns false, leaving value as it was, when it is not set.
bool ReadEnvironmentVariable(const std::string& name, std::string* value);

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_ENVIRONMENT_H_
