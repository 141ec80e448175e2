#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace platform {

bool ReadEnvironmentVariable(const std::string& name, std::string* value) {
  const char* text = std::getenv(name.c_str());
  if (text == nullptr) return false;
  *value = text;
  return true;
}

}  // namespace platform
