// Rows at once (zrharness -compare -jobs N): a RowRunner that runs up to N rows at the same time,
// each in a process of its own, and still reports them exactly in plan order. A row's console
// text is gathered while it runs and printed when its turn comes, right before its result goes
// to the sink; so the console and every table read as in a serial run, apart from the speeds.
//
// A row process is the harness itself started with an internal first argument (kRowEntry): it
// reads its request file (the row's case, results/row_record.h), runs the row as the serial
// runner does (RunRowGuarded), and writes its report file. A row whose process crashes, is
// killed or leaves no report fails alone, with how its process ended as its reason; the others
// are measured. Each process is started through platform/process.h, so the termination handlers
// end every row process (and the decoder it runs) when the harness is interrupted.
//
// The rows must not share files: the runner gives each row case its own bitstream and decode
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
#include "config/test_case.h"
#include "results/row_record.h"

namespace compare {

// The first argument that makes the harness run one row for a parallel batch (internal; only
// the batch starts the harness so): --compare-row REQUEST REPORT PARENT, REQUEST "-" for the
// standard input, PARENT the batch's process id; a fifth argument names the file the row
// writes its progress marks to (kRowStartMark, kRowMoveMark, kRowDoneMark).
constexpr char kRowEntry[] = "--compare-row";

// The progress marks of a row process: kRowStartMark with the row's time limit in milliseconds
// and a line break as its encoder starts, kRowMoveMark as it moves on (at most every
// kRowMoveMarkMs), kRowDoneMark once it is released.
constexpr char kRowStartMark = 'A';
constexpr char kRowMoveMark = '.';
constexpr char kRowDoneMark = 'D';
constexpr uint32_t kRowMoveMarkMs = 100;

// The most rows -jobs runs at once.
constexpr int kMaxRowsAtOnce = 256;

struct ParallelRowOptions {
  int rowsAtOnce = 2;
  // Deletes each row's decode file once the row has been measured.
  bool removeDecode = true;
  // The memory the rows running at once may take together, in bytes; 0: what the system says is
  // available when the run starts (platform::AvailableMemoryBytes), less a margin.
  uint64_t memoryBudgetBytes = 0;
};

// What became of one row process.
struct RowOutcome {
  std::string console;           // everything the row printed on its standard output, unless shown
  bool consoleShown = false;     // the console text went to standard output while the row ran
  bool consoleOpenLine = false;  // when shown: its last line has no line break yet
  bool reported = false;         // the process ended well and its report was read
  results::RowReport report;     // when reported
  std::string failure;       // when not reported: how the process ended or why it left no report
  uint64_t maxRssBytes = 0;  // the peak memory of the row's process and its decoder; 0: unknown
};

// Starts row processes and waits for them.
class RowProcesses {
 public:
  virtual ~RowProcesses() = default;
  // Starts the row with the given index; false with the reason when it cannot be started.
  virtual bool Start(size_t index, const results::RowRequest& request, std::string* failure) = 0;
  // Waits for any started row to end; returns false when none is running.
  virtual bool WaitAny(size_t* index, RowOutcome* outcome) = 0;
};

// Row processes of the harness program at path program (platform::SelfExecutablePath()). Their
// request and report files live in a folder of the run's own (platform/private_folder.h), which
// goes with the run, and also when the run is ended by a signal. With showConsole (one row at a
// time) what a row prints goes to standard output as it comes; else it is gathered in
// RowOutcome::console.
//
// Each row process tells how its encoder gets on (a file of progress marks in the same folder);
// a row whose encoder makes no progress for its time limit (RowTimeLimitMs, for the size of its
// pictures) is ended at once (platform::KillChild: the encoder is stuck, no decoder runs yet),
// its bitstream and decode files are removed, and it fails with the limit named.
//
// Should the batch be ended by a signal (or stop early) while rows run, a row process it has to
// kill at the end of its grace leaves its cleanup undone: the batch then removes the row's
// bitstream and decode files itself, those the row wrote (a file another run finished at the
// same name stays).
std::unique_ptr<RowProcesses> MakeChildRowProcesses(const std::string& program,
                                                    bool showConsole = false);

// Prints what a row process printed unless it was shown as it came, and, for a row that left
// no report, how its process ended ("Error: the row's process ...; the row is failed.") and its
// result line. Returns the row's result and puts its measurements into rowCase.
results::RowResult TakeRowOutcome(RowOutcome& outcome, config::TestCase& rowCase);

// Runs rows at once. Row starts follow the expected work, the longest first (RowTicket::cost),
// among the rows asked for ahead (a window of a few times rowsAtOnce, so what waits for its turn
// stays small however many rows the batch has); a row starts only while the rows running and it
// fit in the memory budget (the first one always does), each counted at the peak memory of the
// last row of its encoder and picture size that ended, or ExpectedRowMemory before one has.
// A row known to fail before encoding (cost 0: no clip, a refused rate point) runs in this
// process in its turn, through the same RunRowGuarded, since a process of its own would only
// make it slower. Every encoder gets the threads its case asks for, exactly as serially.
class ParallelRowRunner : public RowRunner {
 public:
  ParallelRowRunner(const ParallelRowOptions& options, std::unique_ptr<RowProcesses> processes);

  void Run(RowSource& source, const RowStart& onStart, const RowSink& sink) override;

 private:
  ParallelRowOptions options_;
  std::unique_ptr<RowProcesses> processes_;
};

// Gives rowCase the bitstream and decode file names of row rowNumber (1-based) of the
// configuration file configName: INPUT.CONFIG.rowK.EXT and INPUT.CONFIG.rowK.decode.yuv. When a
// name would be longer than a file name may be (255 bytes), the configuration file's name gives
// way to a hash of it (INPUT.rowK-HASH.EXT) and, if still too long, the end of the clip's name
// does (INPUT-CUT~HASH.rowK-HASH.EXT), so a row that runs serially also runs here.
void RowFileNames(config::TestCase& rowCase, const std::string& configName, size_t rowNumber);

// The row process: ends with its parent (platform::EndWithParent), runs the row of the request
// file through RunRowGuarded and writes the report file; should it be ended by a signal, its
// request and report files go, and its bitstream and decode files if it wrote them. Orphaned (its
// batch killed outright), it takes the batch's private folder and all in it with it. Returns 0 when
// the report was written, 2 when the request cannot be read, 3 when the report cannot be written.
int RunRowProcess(int argc, char** argv);

}  // namespace compare

#endif  // ZRHARNESS_COMPARE_PARALLEL_ROW_RUNNER_H_
