#include "stress/unit_mode.h"

// Placeholder until the stress loop is built: the mode does nothing and fails.
int RunUnitMode() { return 1; }
