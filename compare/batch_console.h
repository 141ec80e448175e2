// What a -compare batch tells the person running it, beside the rows' own report on standard
// output (which stays as it always was):
//   - on a terminal (standard error), a status line: the row starting, rows done of the rows
//     planned so far (failed and reused among them), rows running, the time elapsed and an
//     estimate of the time left: each row left is taken to need a + b x its expected work
//     (ExpectedRowCost), a and b fitted (least squares) to the time between one row's end and
//     the next of the rows run so far, so what every row costs whatever its size (starting the
//     encoder and the decoder) counts as well as its pixels. When the rows' own text goes to the
//     same terminal the line is printed once per row, above the row's text; otherwise it is redrawn
//     in place, also while a row runs;
//   - at the end of every run, a summary on standard error: rows ok, failed (each with its
//     reason), reused, the wall time and every table with what became of it;
//   - with -quiet, one line per row (its result or why it failed) on the standard output the
//     batch was started with, in place of the rows' own text.
// The batch owns one console per run and tells it what happens; the console only prints. Its
// redrawing thread and the batch's thread meet under one lock.
#ifndef ZRHARNESS_COMPARE_BATCH_CONSOLE_H_
#define ZRHARNESS_COMPARE_BATCH_CONSOLE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/test_case.h"
#include "results/row_result.h"

namespace compare {

struct BatchConsoleOptions {
  std::FILE* status = nullptr;     // the status line and the summary; null: neither is written
  bool statusLine = false;         // a terminal is behind status: show the status line
  bool rowTextOnTerminal = false;  // the rows' own text goes to that terminal too
  int columns = 0;                 // the terminal's width (0: unknown, taken as 80)
  std::FILE* rowLines = nullptr;   // -quiet: where each row's one line goes; null: none
  int rowsAtOnce = 1;              // -jobs: the most rows that run at the same time
  // Milliseconds from any fixed point (tests give their own clock); empty: the system's.
  std::function<uint64_t()> clockMs;
  uint32_t redrawMs = 1000;  // how often the line is redrawn in place; 0: only on events
};

// The row whose text starts.
struct ConsoleRow {
  std::string fileName;  // configuration file, no folder
  size_t rowNumber = 0;  // in its file, from 1
  size_t fileRows = 0;   // rows of its file
  int caseNumber = 0, caseCount = 0;
  results::RateKind kind = results::RateKind::kQp;
  int32_t value = 0;
};

class BatchConsole {
 public:
  explicit BatchConsole(const BatchConsoleOptions& options);
  ~BatchConsole();  // stops redrawing and clears a line drawn in place
  BatchConsole(const BatchConsole&) = delete;
  BatchConsole& operator=(const BatchConsole&) = delete;

  // The batch has files configuration files.
  void SetFileCount(size_t files);
  // A configuration file was read and planned: each row's expected work (0 for a row that fails
  // before encoding).
  void FilePlanned(const std::vector<double>& rowCosts);
  // A row was handed to the runner.
  void RowGiven();
  // The row's console text starts (its header line on the terminal, as the progress line was).
  void RowStarts(const ConsoleRow& row);
  // The row's result was written. ran: it was run (not taken from the result cache, not left out
  // for a clip that could not be locked); cost its expected work.
  void RowEnded(const ConsoleRow& row, const config::TestCase& rowCase,
                const results::RowResult& result, bool ran, double cost);
  // A configuration file ended: its table's path and, when it was not written or did not replace
  // the previous one, why ("" when it did).
  void TableEnded(const std::string& path, const std::string& problem);
  // Adds a line to the summary: something that kept the batch from running (it was said on
  // standard output too, which -quiet does not show).
  void Note(const std::string& text);
  // The batch prints text of its own from now on, until EndOutput: no line is redrawn over it.
  void BeginOutput();
  void EndOutput();
  // Stops the status line and writes the summary.
  void Finish();

  // Returns the status line's text as it stands (without the row part when no row started).
  std::string StatusText();

 private:
  uint64_t NowMs();
  std::string StatusTextLocked(uint64_t now) const;
  void DrawLocked();
  void ClearLocked();
  // Ends the redrawing thread and clears a line drawn in place (again: nothing more); returns
  // the lock, taken for the clearing.
  std::unique_lock<std::mutex> StopRedrawing();
  bool MayDrawLocked() const;
  void RedrawLoop();

  BatchConsoleOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread redrawer_;
  bool stopping_ = false;
  uint64_t startMs_ = 0;
  uint32_t lastTick_ = 0;
  uint64_t tickMs_ = 0;

  size_t files_ = 0, filesPlanned_ = 0;
  size_t rowsPlanned_ = 0, rowsDone_ = 0, rowsFailed_ = 0, rowsReused_ = 0, rowsGiven_ = 0;
  double costPlanned_ = 0, costDone_ = 0, costSkipped_ = 0;
  size_t workRowsPlanned_ = 0, workRowsEnded_ = 0;  // rows of expected work above 0
  // The rows run so far, for the estimate: how many, and the sums of their expected work c and
  // of the time d from the end of the row before to theirs, with c squared and c times d.
  uint64_t lastEndMs_ = 0;
  double fitRows_ = 0, sumC_ = 0, sumD_ = 0, sumCC_ = 0, sumCD_ = 0;
  ConsoleRow current_;
  bool started_ = false;
  bool rowInFlight_ = false;  // between RowStarts and RowEnded: the row's text may be printing
  int output_ = 0;            // BeginOutput without EndOutput
  size_t drawn_ = 0;          // length of the line drawn in place; 0: none
  bool finished_ = false;

  struct FailedRow {
    std::string where, reason;
  };
  std::vector<FailedRow> failed_;
  std::vector<std::string> tables_;
  std::vector<std::string> notes_;
};

// Returns milliseconds as "m:ss", or "h:mm:ss" from an hour on.
std::string DurationText(uint64_t ms);

// Returns the row as the console names it: "clips/a.yuv X264 veryfast QP 30" (the preset left
// out when the case has none).
std::string RowDescription(const config::TestCase& rowCase, results::RateKind kind, int32_t value);

// Returns the one line -quiet prints for a row, without its line break:
// "NAME row R of N: DESCRIPTION: psnr ..., ssim ..., fps ..., bitrate ..." for a measured row
// (" (reused)" after it for a row taken from the result cache), "NAME row R of N: DESCRIPTION:
// failed: REASON" for a failed one.
std::string QuietRowLine(const ConsoleRow& row, const config::TestCase& rowCase,
                         const results::RowResult& result);

}  // namespace compare

#endif  // ZRHARNESS_COMPARE_BATCH_CONSOLE_H_
