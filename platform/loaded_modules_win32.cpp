#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/loaded_modules.h"
#include "platform/win32_support.h"

namespace platform {

std::vector<std::string> LoadedModulePaths() {
  std::vector<HMODULE> modules(256);
  DWORD needed = 0;
  // Modules loaded between the two calls make the list longer: ask again with room for them.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(),
                            static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed)) {
      return {};
    }
    if (needed <= modules.size() * sizeof(HMODULE)) break;
    modules.resize(needed / sizeof(HMODULE) + 16);
  }
  modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
  const HMODULE executable = GetModuleHandleW(nullptr);
  std::vector<std::string> paths;
  for (const HMODULE module : modules) {
    if (module == executable) continue;
    wchar_t name[32768];
    const DWORD length = GetModuleFileNameW(module, name, 32768);
    if (length == 0 || length >= 32768) continue;
    paths.push_back(win32::Narrow(std::wstring(name, length)));
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// Windows has no variable that loads a library into every program.
std::string PreloadedModules() { return ""; }

}  // namespace platform
