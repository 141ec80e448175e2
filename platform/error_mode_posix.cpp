#include "platform/error_mode.h"

namespace platform {
namespace {
unsigned currentMode = 0;
}  // namespace

unsigned SetProcessErrorMode(unsigned mode) {
  const unsigned previous = currentMode;
  currentMode = mode;
  return previous;
}

unsigned ProcessErrorMode() { return currentMode; }

}  // namespace platform
