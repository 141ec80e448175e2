// Rows at once (zrharness -compare -jobs N): a RowRunner that runs up to N rows at the same time,
// each in a process of its own, and still reports them exactly in plan order. A row's console
// text is gathered while it runs and printed when its turn comes, right before its result goes
// to the sink; so the console and every table read as in a serial run, apart from the speeds.
//
// A row process is the harness itself started with an internal first argument (kRowEntry): it
// reads its request file (the case and the encoder's thread count, compare/row_record.h), runs
// the row as the serial runner does, and writes its report file. A row whose process crashes, is
// killed or leaves no report fails alone, with how its process ended as its reason; the others
// are measured. Each process is started through platform/process.h, so the termination handlers
// end every row process (and the decoder it runs) when the harness is interrupted.
//
// The rows must not share files: the caller gives each row case its own bitstream and decode
// file names (RowFileNames). The runner owns its row processes; RowProcesses abstracts starting
// and waiting for them so the ordering is tested with stand-in rows.
#ifndef ZRHARNESS_COMPARE_PARALLEL_ROW_RUNNER_H_
#define ZRHARNESS_COMPARE_PARALLEL_ROW_RUNNER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compare/row.h"
#include "compare/row_record.h"
#include "config/test_case.h"

// The first argument that makes the harness run one row for a parallel batch (internal; only
// the batch starts the harness so): --compare-row REQUEST REPORT.
constexpr char kRowEntry[] = "--compare-row";

// The most rows -jobs runs at once.
constexpr int kMaxRowsAtOnce = 256;

struct ParallelRowOptions {
  int rowsAtOnce = 2;
  // The thread count of an encoder whose case sets none (CaseSetsThreads); 0 leaves the
  // encoder's default.
  int32_t encoderThreads = 0;
  // Deletes each row's decode file once the row has been measured.
  bool removeDecode = true;
};

// What became of one row process.
struct RowOutcome {
  std::string console;    // everything the row printed on its standard output
  bool reported = false;  // the process ended well and its report was read
  RowReport report;       // when reported
  std::string failure;    // when not reported: how the process ended or why it left no report
  double cpuMs = 0, wallMs = 0;
};

// Starts row processes and waits for them.
class RowProcesses {
 public:
  virtual ~RowProcesses() = default;
  // Starts the row with the given index; false with the reason when it cannot be started.
  virtual bool Start(size_t index, const RowRequest& request, std::string* failure) = 0;
  // Waits for any started row to end; returns false when none is running.
  virtual bool WaitAny(size_t* index, RowOutcome* outcome) = 0;
};

// Row processes of the harness program at path program (platform::SelfExecutablePath()).
std::unique_ptr<RowProcesses> MakeChildRowProcesses(const std::string& program);

class ParallelRowRunner : public RowRunner {
 public:
  ParallelRowRunner(const ParallelRowOptions& options, std::unique_ptr<RowProcesses> processes);

  void Run(const std::vector<TestCase>& cases, const std::vector<RowPlan>& rows,
           const RowStart& onStart, const RowSink& sink) override;

 private:
  ParallelRowOptions options_;
  std::unique_ptr<RowProcesses> processes_;
};

// Returns whether the option text sets the encoder's threads itself: an item threads=, or
// threads, pools, frame-threads or numa-pools inside x264-params= or x265-params=.
bool CaseSetsThreads(const std::string& optstring);

// Returns the thread count of each encoder when rowsAtOnce rows run on cores processors: an
// even share, at least 1.
int32_t EncoderThreadsFor(int cores, int rowsAtOnce);

// Gives rowCase the bitstream and decode file names of row rowNumber (1-based) of the
// configuration file configName: INPUT.CONFIG.rowK.EXT and INPUT.CONFIG.rowK.decode.yuv.
void RowFileNames(TestCase& rowCase, const std::string& configName, size_t rowNumber);

// The row process: runs the row of the request file and writes the report file. Returns 0 when
// the report was written, 2 when the request cannot be read, 3 when the report cannot be written.
int RunRowProcess(int argc, char** argv);

#endif  // ZRHARNESS_COMPARE_PARALLEL_ROW_RUNNER_H_
