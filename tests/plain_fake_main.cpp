// zrharness over the fake encoder library with its default script, as zrharness.exe runs over
// the fake zaradeduda.dll in the Windows tests: the Linux half of the cross-platform case
// (tests/cross_platform_case.h).
#include "app/driver.h"
#include "platform/exit_status.h"
#include "tests/fake_encoder.h"

int main(int argc, char** argv) {
  fake::Reset();  // the default script; this also links the fake library in
  return platform::ExitStatusFor(app::RunDriver(argc, argv));
}
