// Stand-ins for the two steps of a row that other folders own, the encode run and the quality
// measurement, so the batch's own logic (row order, reset, CSV format, messages) is tested fast
// and without any encoder or decoder. A test executable links fake_row_steps.cpp in place of the
// real encode/ and quality/ libraries; tests set the script and read the log.
#ifndef ZRHARNESS_COMPARE_FAKE_ROW_STEPS_H_
#define ZRHARNESS_COMPARE_FAKE_ROW_STEPS_H_

#include <string>
#include <vector>

#include "config/test_case.h"

namespace fake_rows {

// What the steps of row k (0-based, counting Encode calls) leave behind; rows beyond the list
// use the last entry, an empty list the defaults.
struct RowResult {
  double measuredFps = 50.0;
  double measuredBitrate = 1000.0;
  std::string psnrText = "40.000000";
  std::string ssimText = "0.990000";
  // Scribbled over testCase by the encode run, to prove that the next row starts afresh.
  bool scribble = false;
};

struct Call {
  std::string inputPath;
  std::string outputPath;
  TestCase seen;  // testCase as the encode run found it
};

std::vector<RowResult>& script();
std::vector<Call>& calls();
int& measureCalls();
// Clears script and log.
void Reset();

}  // namespace fake_rows

#endif  // ZRHARNESS_COMPARE_FAKE_ROW_STEPS_H_
