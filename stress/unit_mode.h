// The -unit mode: loads the second encoder library, opens and closes one encoder and unloads the
// library again, cycle after cycle, until the process is stopped.
#ifndef ZRHARNESS_STRESS_UNIT_MODE_H_
#define ZRHARNESS_STRESS_UNIT_MODE_H_

// Runs the open/close loop. Returns only when a cycle cannot be carried out, with a non-zero
// status.
int RunUnitMode();

#endif  // ZRHARNESS_STRESS_UNIT_MODE_H_
