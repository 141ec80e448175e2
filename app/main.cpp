#include "app/driver.h"
#include "platform/exit_status.h"

int main(int argc, char** argv) { return platform::ExitStatusFor(RunDriver(argc, argv)); }
