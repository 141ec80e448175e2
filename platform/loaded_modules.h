// Which shared objects this process has loaded: the libraries the loader took for the executable
// and everything loaded since (an encoder library pulling in its own), so what ran can be named by
// content (the result cache's row key).
#ifndef ZRHARNESS_PLATFORM_LOADED_MODULES_H_
#define ZRHARNESS_PLATFORM_LOADED_MODULES_H_

#include <string>
#include <vector>

namespace platform {

// Returns the paths of the shared objects loaded in this process, the executable itself left out
// and so are objects that have no file (the kernel's vDSO), each once, sorted by byte order.
std::vector<std::string> LoadedModulePaths();

// Returns the shared objects the user asked to be loaded into every program ahead of the others
// (LD_PRELOAD), as the variable gives them; "" where there is none or the platform has no such
// thing.
std::string PreloadedModules();

}  // namespace platform

#endif  // ZRHARNESS_PLATFORM_LOADED_MODULES_H_
