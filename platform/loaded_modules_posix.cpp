#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/loaded_modules.h"

namespace platform {

namespace {

int AddModule(struct dl_phdr_info* info, size_t, void* data) {
  auto* paths = static_cast<std::vector<std::string>*>(data);
  // The executable comes first with an empty name; the vDSO has a name but no file ("linux-vdso").
  if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/') paths->push_back(info->dlpi_name);
  return 0;
}

}  // namespace

std::vector<std::string> LoadedModulePaths() {
  std::vector<std::string> paths;
  dl_iterate_phdr(AddModule, &paths);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

std::string PreloadedModules() {
  const char* value = std::getenv("LD_PRELOAD");
  return value != nullptr ? value : "";
}

}  // namespace platform
