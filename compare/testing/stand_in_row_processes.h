// Stand-in row processes for the tests of the parallel row runner: no process is started. Every
// row "prints" "text of row K\n" and reports success with its bitrate as measuredFps and 40 + K as
// its luma PSNR; the row started last ends first, so outcomes arrive out of plan order. Rows can
// be scripted to fail to start or to end without a report, as a crashed process does.
#ifndef ZRHARNESS_COMPARE_TESTING_STAND_IN_ROW_PROCESSES_H_
#define ZRHARNESS_COMPARE_TESTING_STAND_IN_ROW_PROCESSES_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compare/parallel_row_runner.h"

class StandInProcesses : public compare::RowProcesses {
 public:
  bool Start(size_t index, const results::RowRequest& request, std::string* failure) override;
  bool WaitAny(size_t* index, compare::RowOutcome* outcome) override;

  std::vector<std::pair<size_t, results::RowRequest>> running;
  std::vector<size_t> started;       // indexes in start order
  std::vector<int32_t> threads;      // the case's threads of each request, in start order
  std::vector<std::string> outputs;  // outputFile of each request, in start order
  std::set<size_t> refuseStart;      // rows whose start fails ("no room")
  std::set<size_t> crash;            // rows that print "half a line" and leave no report
  int mostAtOnce = 0;
  std::vector<int> atOnceWhenStarted;  // rows running with each, itself included, in start order
  uint64_t maxRssBytes = 0;            // the peak memory every row reports
};

#endif  // ZRHARNESS_COMPARE_TESTING_STAND_IN_ROW_PROCESSES_H_
