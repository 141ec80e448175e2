#include <cstdio>

#include "app/driver.h"
#include "platform/exit_status.h"
#include "platform/startup.h"
#include "platform/termination.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard output must not hand its number to a
  // result file, which would then receive the console report.
  if (!platform::EnsureStandardDescriptors()) {
    std::fprintf(stderr, "zrharness: cannot open /dev/null for a closed standard descriptor\n");
    return 1;
  }
  platform::InstallTerminationHandlers();
  return platform::ExitStatusFor(app::RunDriver(argc, argv));
}
