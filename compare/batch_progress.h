// Progress of a -compare batch for the person watching it: one line per row on standard error
// (configuration file, case, rate point, row k of n), written only when standard error is a
// terminal, so standard output and every redirected stream hold exactly the batch's own report.
// The batch owns one per configuration file.
#ifndef ZRHARNESS_COMPARE_BATCH_PROGRESS_H_
#define ZRHARNESS_COMPARE_BATCH_PROGRESS_H_

#include <cstdio>
#include <string>

class BatchProgress {
 public:
  // Reports to out when enabled; a disabled progress writes nothing at all.
  BatchProgress(std::FILE* out, bool enabled, std::string fileName, int rowCount);

  // Reports that row number row (1-based) starts: case caseNumber of caseCount (1-based) at the
  // rate point kind ("bitrate" or "QP") value.
  void StartRow(int row, int caseNumber, int caseCount, const char* kind, int value);

 private:
  std::FILE* out_;
  bool enabled_;
  std::string fileName_;
  int rowCount_;
};

#endif  // ZRHARNESS_COMPARE_BATCH_PROGRESS_H_
