// zrharness over the scriptable fake encoder library, for the golden run of -compare: the same
// driver as the real program, with a fixed script that exercises the encode run's paths (packet
// lag, every picture type, a refused picture, an open refusal, a create failure) deterministically.
#include "app/driver.h"
#include "platform/exit_status.h"
#include "tests/fake_encoder.h"

int main(int argc, char** argv) {
  fake::Script& script = fake::script();
  script.packetLag = 1;
  script.frameTypes = {3, 4, 4, 1, 2, 7};
  script.refusedPictures = {2};
  script.refuseOpen = {101};
  script.createResult[102] = 0x100004;
  script.vps = {0, 0, 0, 1, 0x40, 0x01};
  return platform::ExitStatusFor(app::RunDriver(argc, argv));
}
