// zrharness over the scriptable fake encoder library whose encoder 101 crashes (SIGABRT) at its
// second picture and whose encoder 102 never returns from its second picture: the end-to-end
// tests that a crashing or hanging encoder fails its own row only, serially and with -jobs.
#include <sys/resource.h>

#include "app/driver.h"
#include "platform/exit_status.h"
#include "platform/termination.h"
#include "tests/fake_encoder.h"

int main(int argc, char** argv) {
  // A crash on purpose leaves no core file behind.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  platform::InstallTerminationHandlers();
  fake::script().crashAtPicture[101] = 1;
  fake::script().hangAtPicture[102] = 1;
  return platform::ExitStatusFor(app::RunDriver(argc, argv));
}
