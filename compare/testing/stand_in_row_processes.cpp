/*
 * Start only records a request; WaitAny makes up the outcome when it pops that request, so a row
 * counts as running between the two calls.
 */
#include "compare/testing/stand_in_row_processes.h"

#include <string>

bool StandInProcesses::Start(size_t index, const results::RowRequest& request,
                             std::string* failure) {
  // A refused row enters none of the logs, and since the set is left unchanged, a second try is
  // refused too.
  if (refuseStart.count(index) != 0) {
    *failure = "no room";
    return false;
  }
  running.push_back({index, request});
  started.push_back(index);
  threads.push_back(request.rowCase.threads);
  outputs.push_back(request.rowCase.outputFile);
  if (static_cast<int>(running.size()) > mostAtOnce) mostAtOnce = static_cast<int>(running.size());
  atOnceWhenStarted.push_back(static_cast<int>(running.size()));
  return true;
}

bool StandInProcesses::WaitAny(size_t* index, compare::RowOutcome* outcome) {
  if (running.empty()) return false;
  // This must be a copy: pop_back destroys the entry, and the request's bitrate is still read
  // below.
  const auto [row, request] = running.back();
  running.pop_back();
  *index = row;
  if (crash.count(row) != 0) {
    outcome->console = "half a line";
    outcome->reported = false;
    outcome->failure = "was killed by signal 11";
    return true;
  }
  outcome->console = "text of row " + std::to_string(row) + "\n";
  outcome->reported = true;
  outcome->report.result.ok = true;
  outcome->report.result.encode.ok = true;
  outcome->report.result.encode.finished = true;
  outcome->report.result.quality.ok = true;
  // Row 2 gives 42, so a result handed to the wrong row shows.
  outcome->report.result.quality.psnr[0] = 40 + static_cast<double>(row);
  outcome->report.measuredFps = request.rowCase.bitrate;
  outcome->maxRssBytes = maxRssBytes;
  return true;
}
