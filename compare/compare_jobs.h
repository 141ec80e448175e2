// The options after -compare (-jobs N, -threads T, -keep-decode, -metrics LIST, -fresh, -quiet) and
// the batch they
// give. Without -jobs, or with -jobs 1, rows run one after the other in this process; with more,
// rows run in processes of their own (compare/parallel_row_runner.h). Neither changes what a row
// measures: only -threads changes the encoders' threads.
#ifndef ZRHARNESS_COMPARE_COMPARE_JOBS_H_
#define ZRHARNESS_COMPARE_COMPARE_JOBS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "compare/compare_batch.h"

namespace compare {

struct CompareJobs {
  int rowsAtOnce = 1;       // -jobs N; 0 on the command line is one per processor
  bool keepDecode = false;  // -keep-decode: keep every row's decode file
  bool fresh = false;       // -fresh: run every row, whatever the result cache holds
  bool quiet = false;       // -quiet: one line per row and the summary, nothing else
  int32_t threads = -1;     // -threads T; -1 when not given
  unsigned metrics = 0;     // -metrics LIST: extra metrics for every case (metric table bits)
  std::string vmafModels;   // -vmaf-models DIR: where the VMAF models are read first
  std::string commandLine;  // the harness's arguments as given, for the results' provenance
  ClipScaler scaleClip;     // makes the down-scaled clips of cases with scales (the driver's)
};

// The most threads -threads gives an encoder.
constexpr int32_t kMaxThreadsOption = 1024;

// The usage line of -compare.
extern const char kCompareUsage[];

// Reads the options that follow -compare in argv (argv[2] on). Returns false with a message
// (ending with the usage line) for an unknown argument, or when -jobs lacks a number from 0 to
// kMaxRowsAtOnce, -threads one from 0 to kMaxThreadsOption, or -metrics a list of metric names
// (metric/metric_table.h).
bool ParseCompareArguments(int argc, char** argv, CompareJobs* jobs, std::string* error);

// Returns the batch for jobs. With more than one row at once it prints, once, how many rows run
// at once and what that means for the FPS values.
std::unique_ptr<CompareBatch> MakeCompareBatch(const CompareJobs& jobs);

}  // namespace compare

#endif  // ZRHARNESS_COMPARE_COMPARE_JOBS_H_
