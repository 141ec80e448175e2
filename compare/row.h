// The rows of a -compare run. A rate point of a test case is a row: the batch plans the rows of a
// configuration file, a RowRunner runs each one (encode, then decode and measure) and hands its
// result, in plan order, to a sink that passes it on to the RowWriters (the result table and any
// further result files). Runners and writers own nothing of each other; the batch owns both.
#ifndef ZRHARNESS_COMPARE_ROW_H_
#define ZRHARNESS_COMPARE_ROW_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/test_case.h"
#include "encode/encode_row.h"
#include "quality/quality_row.h"
// RateKind, RowPlan, RowResult and RowWriter: the records every result file carries.
#include "results/row_result.h"

namespace compare {
// How a row runs, apart from its case; the same for every row of a batch. The encoder's thread
// count is no option here: it is the case's threads (what the case or -threads asked for).
struct RowOptions {
  // Rows of the batch running at the same time: the measurement takes its share of the processors.
  int rowsAtOnce = 1;
  // Told how the row's encoder gets on (a row process tells its batch, for the time limit).
  encode::EncodeWatcher* watcher = nullptr;
};

// A row's time limit: a row whose encoder makes no progress (accepts no picture and returns no
// packet) for this long is ended and fails. kRowBaseTimeMs, plus 1 ms for every kRowPixelsPerMs
// pixels of a picture, so the largest pictures of the slowest presets are not taken for a hang.
constexpr uint64_t kRowBaseTimeMs = 120 * 1000;
constexpr uint64_t kRowPixelsPerMs = 20;
// Returns the time limit of a row of width x height pictures in milliseconds: the variable
// ZR_ROW_TIME_LIMIT_MS when it holds a number from 1 to 4294967295 (any other value is reported
// and ignored), else the rule above, at most 4294967295.
uint32_t RowTimeLimitMs(int32_t width, int32_t height);

// Returns the rows of cases in run order: cases in list order; within a case every bitrate
// value, then every QP value, each in list order. A case with neither yields no row.
std::vector<results::RowPlan> PlanRows(const std::vector<config::TestCase>& cases);

// Returns the case of one row: a copy of parsed with the row's bitrate or curQP set and with no
// rate lists, so a row's case (and what a runner keeps or sends of it) never grows with the
// number of rate points of its case.
config::TestCase RowCase(const config::TestCase& parsed, const results::RowPlan& row);

// Returns why the row's rate point cannot be encoded as labelled, or "" when it can: a QP outside
// the range the case's encoder codes as given (EncoderQpRange; an id outside the table is left to
// the encode run), or a bitrate row whose target is not positive (the encoder would run its own
// default rate control).
std::string RatePointProblem(const config::TestCase& rowCase, const results::RowPlan& row);

// Returns why the row is refused before anything is opened, or "" when it runs: "rate point: "
// and RatePointProblem, or "options: " and FileOptionProblem (config/file_options.h: an option
// that makes the encoder read or write files of its own or run more than one pass).
std::string RowRefusal(const config::TestCase& rowCase, const results::RowPlan& row);

// Runs one row on rowCase: refuses a row RowRefusal objects to, else encodes into
// its outputFile and, when the encode succeeded, decodes and measures; prints "Row failed: ..."
// for a failed row (RowFailureLine), then the row's result line; stores the encode run's
// measurements into rowCase. rowCase.threads goes to the encoder as its thread count (setting3);
// 0 leaves the encoder's default.
results::RowResult RunRow(config::TestCase& rowCase, const results::RowPlan& row,
                          const RowOptions& options = RowOptions());

// Runs row of parsed as RunRow does, on rowCase (which receives the row's case), and never lets
// an allocation failure out: a row that runs out of memory prints one message naming its input
// file and rate point, and comes back failed with kRowOutOfMemory as its reason, so the batch
// goes on with the next row. The one row step of every runner: a row process runs it in its own
// process, a runner without row processes in the batch's.
results::RowResult RunRowGuarded(const config::TestCase& parsed, const results::RowPlan& row,
                                 config::TestCase& rowCase,
                                 const RowOptions& options = RowOptions());
extern const char kRowOutOfMemory[];

// Returns the row's status from its two steps: failed when either failed, or when the decoder
// gave another number of frames than the encoder gave pictures. A failed row keeps no quality
// values (all 0), so no writer can show numbers that were not measured for it.
void JudgeRow(results::RowResult& result);

// Returns the one line that reports a failed row: "Row failed: FILE KIND VALUE: REASON\n", KIND
// being "bitrate" or "QP", FILE the case's inputFile.
std::string RowFailureLine(const config::TestCase& rowCase, const results::RowPlan& row,
                           const results::RowResult& result);

// Prints "psnr %f, ssim %f, fps %f, bitrate %f\n" for a row whose case holds the measurements.
void PrintRowLine(const config::TestCase& rowCase, const results::RowResult& result);
// The same line as text (what the result cache replays for a reused row).
std::string RowLineText(const config::TestCase& rowCase, const results::RowResult& result);

// Returns whether the option text sets the encoder's threads itself: an item threads=, or
// threads, pools, frame-threads or numa-pools inside x264-params= or x265-params=.
bool CaseSetsThreads(const std::string& optstring);

// Returns the work a row is expected to take, to start the longest rows first: pixels x frames
// x a factor of its encoder (x265 and the further H.265 encoder cost about four times x264, a
// hardware encoder a fifth). Only the order of starts uses it, never a result.
double ExpectedRowCost(const config::TestCase& rowCase);

// Returns the peak memory a row's process is expected to take before one like it has run: its
// encoder's frames in flight (a factor of the frame size per encoder) and a fixed part for the
// process and its decoder.
uint64_t ExpectedRowMemory(const config::TestCase& rowCase);

// One row as the batch hands it to a runner.
struct RowTicket {
  size_t id = 0;             // its place in the batch's plan over every file, from 0
  config::TestCase rowCase;  // its case (RowCase), with the batch's thread setting applied
  results::RowPlan row;      // its rate point; caseIndex is the case's place in its file
  std::string fileName;      // the configuration file's name (no folder)
  size_t fileIndex = 0;      // the configuration file's place in the batch, from 0
  size_t rowNumber = 0;      // its place in its file, from 1
  double cost = 0;           // expected work (pixels x frames x encoder factor); 0: it fails before
                             // anything is encoded (no clip, rate point refused)
  uint64_t memoryBytes = 0;  // expected peak memory of its process
};

// The rows of a batch, handed out in plan order as a runner asks for them. The batch prepares a
// configuration file (its result files begun, the file read and planned) only when a runner asks
// for a row beyond the files prepared so far, so a runner that runs one row at a time reads each
// file at its turn, exactly as the serial batch always did.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Gives the next row of the plan; false when every row has been given.
  virtual bool Next(RowTicket* ticket) = 0;
};

// Called before a row's console output, in plan order: the serial runner calls it as the row
// starts, a runner of rows at once when the row's turn to be reported comes.
using RowStart = std::function<void(const RowTicket& ticket)>;
// Called with each row's result in plan order, once per row given; rowCase holds the row's
// measurements.
using RowSink = std::function<void(const RowTicket& ticket, const config::TestCase& rowCase,
                                   const results::RowResult&)>;

class RowRunner {
 public:
  virtual ~RowRunner() = default;
  // Runs every row source gives and calls onStart and sink once per row, in plan order.
  virtual void Run(RowSource& source, const RowStart& onStart, const RowSink& sink) = 0;
};

class RowProcesses;  // compare/parallel_row_runner.h

// Runs the rows one after the other, asking for the next row only once the last one has been
// handed to the sink: the console shows each row's output whole, in plan order. With row
// processes (the batch's way: MakeChildRowProcesses with the console shown as it comes), each row
// runs in a process of its own, one at a time, so an encoder that crashes or hangs fails its own
// row only; a row known to fail before encoding (cost 0) runs on this thread, as every row does
// without row processes.
class SerialRowRunner : public RowRunner {
 public:
  SerialRowRunner();
  explicit SerialRowRunner(std::unique_ptr<RowProcesses> processes);
  ~SerialRowRunner() override;
  void Run(RowSource& source, const RowStart& onStart, const RowSink& sink) override;

 private:
  std::unique_ptr<RowProcesses> processes_;
};

}  // namespace compare

#endif  // ZRHARNESS_COMPARE_ROW_H_
