// The lines the -unit mode prints, for the tests of the mode and of the program that runs it.
#ifndef ZRHARNESS_STRESS_TESTLIBS_CYCLE_LINES_H_
#define ZRHARNESS_STRESS_TESTLIBS_CYCLE_LINES_H_

#include <string>

namespace unit_testing {

// Returns the line of cycle k, without its line break.
inline std::string CycleLine(int k) { return "Create encoder " + std::to_string(k) + " times."; }

// Returns the lines of the first count cycles, each with its line break.
inline std::string CycleLines(int count) {
  std::string lines;
  for (int k = 0; k < count; ++k) lines += CycleLine(k) + "\n";
  return lines;
}

}  // namespace unit_testing

#endif  // ZRHARNESS_STRESS_TESTLIBS_CYCLE_LINES_H_
