#include "compare/batch_console.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "compare/row.h"
#include "encoder/encoder_catalog.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/termination.h"

namespace compare {

namespace {

// The failed rows the summary lists by name; the rest are counted (their reasons are in the
// tables' sidecars), so a batch of thousands of failed rows still ends with a summary one can read.
constexpr size_t kFailedRowsListed = 50;

const char* KindName(results::RateKind kind) {
  return kind == results::RateKind::kBitrate ? "bitrate" : "QP";
}

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string DurationText(uint64_t ms) {
  const uint64_t seconds = ms / 1000;
  char text[48];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
  }
  return text;
}

std::string RowDescription(const config::TestCase& rowCase, results::RateKind kind, int32_t value) {
  std::string text = rowCase.inputFile + " " + encoder::EncoderShortName(rowCase.encoderId);
  if (!rowCase.preset.empty()) text += " " + rowCase.preset;
  if (rowCase.scale != 1) {
    char scale[32];
    std::snprintf(scale, sizeof scale, " scale %g", rowCase.scale);
    text += scale;
  }
  return text + " " + KindName(kind) + " " + std::to_string(value);
}

std::string QuietRowLine(const ConsoleRow& row, const config::TestCase& rowCase,
                         const results::RowResult& result) {
  std::string line = row.fileName + " row " + std::to_string(row.rowNumber) + " of " +
                     std::to_string(row.fileRows) + ": " +
                     RowDescription(rowCase, row.kind, row.value) + ": ";
  if (!result.ok) {
    std::string reason = result.reason;
    for (char& c : reason) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return line + "failed: " + reason;
  }
  std::string measured = RowLineText(rowCase, result);
  while (!measured.empty() && (measured.back() == '\n' || measured.back() == '\r')) {
    measured.pop_back();
  }
  return line + measured + (result.reused ? " (reused)" : "");
}

BatchConsole::BatchConsole(const BatchConsoleOptions& options) : options_(options) {
  if (options_.status == nullptr) options_.statusLine = false;
  lastTick_ = platform::TickCount();
  startMs_ = NowMs();
  lastEndMs_ = startMs_;
  if (options_.statusLine && options_.redrawMs > 0) {
    // The redrawing never takes a termination signal: the main thread's handler ends the batch.
    const platform::TerminationSignalsKept kept;
    redrawer_ = std::thread([this] { RedrawLoop(); });
  }
}

BatchConsole::~BatchConsole() { StopRedrawing(); }

std::unique_lock<std::mutex> BatchConsole::StopRedrawing() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (redrawer_.joinable()) redrawer_.join();
  std::unique_lock<std::mutex> lock(mutex_);
  ClearLocked();
  return lock;
}

uint64_t BatchConsole::NowMs() {
  if (options_.clockMs) return options_.clockMs();
  // The tick counter wraps at 2^32 ms: its steps, each far shorter than that, add up instead.
  const uint32_t tick = platform::TickCount();
  tickMs_ += static_cast<uint32_t>(tick - lastTick_);
  lastTick_ = tick;
  return tickMs_;
}

void BatchConsole::SetFileCount(size_t files) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_ = files;
}

void BatchConsole::FilePlanned(const std::vector<double>& rowCosts) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++filesPlanned_;
  rowsPlanned_ += rowCosts.size();
  for (const double cost : rowCosts) {
    costPlanned_ += cost;
    if (cost > 0) ++workRowsPlanned_;
  }
}

void BatchConsole::RowGiven() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++rowsGiven_;
}

void BatchConsole::RowStarts(const ConsoleRow& row) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = row;
  started_ = true;
  rowInFlight_ = true;
  if (!options_.statusLine) return;
  if (options_.rowTextOnTerminal) {
    // The line stays above the row's text, as a header of it.
    ClearLocked();
    // What the batch printed so far goes out first, so the two streams interleave in order.
    std::fflush(stdout);
    std::fprintf(options_.status, "%s\n", StatusTextLocked(NowMs()).c_str());
    std::fflush(options_.status);
    return;
  }
  DrawLocked();
}

void BatchConsole::RowEnded(const ConsoleRow& row, const config::TestCase& rowCase,
                            const results::RowResult& result, bool ran, double cost) {
  std::lock_guard<std::mutex> lock(mutex_);
  rowInFlight_ = false;
  ++rowsDone_;
  const uint64_t now = NowMs();
  if (cost > 0) ++workRowsEnded_;
  if (ran) {
    costDone_ += cost;
    if (rowsGiven_ > 0) --rowsGiven_;
    if (cost > 0) {
      // With rows at once the time between two ends is a share of a row's time, which is what
      // the estimate of the time left needs: wall time per row still to come.
      const double d = static_cast<double>(now - lastEndMs_);
      fitRows_ += 1;
      sumC_ += cost;
      sumD_ += d;
      sumCC_ += cost * cost;
      sumCD_ += cost * d;
    }
  } else {
    costSkipped_ += cost;
  }
  lastEndMs_ = now;
  if (result.reused) ++rowsReused_;
  if (!result.ok) {
    ++rowsFailed_;
    if (failed_.size() < kFailedRowsListed) {
      std::string reason = result.reason;
      for (char& c : reason) {
        if (c == '\n' || c == '\r') c = ' ';
      }
      failed_.push_back({row.fileName + " row " + std::to_string(row.rowNumber) + ": " +
                             RowDescription(rowCase, row.kind, row.value),
                         reason});
    }
  }
  if (options_.rowLines != nullptr) {
    ClearLocked();
    std::fprintf(options_.rowLines, "%s\n", QuietRowLine(row, rowCase, result).c_str());
    std::fflush(options_.rowLines);
  }
  if (MayDrawLocked()) DrawLocked();
}

void BatchConsole::TableEnded(const std::string& path, const std::string& problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  tables_.push_back(problem.empty() ? path : path + ": " + problem);
}

void BatchConsole::Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  notes_.push_back(text);
}

void BatchConsole::BeginOutput() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (output_++ == 0 && options_.rowTextOnTerminal) ClearLocked();
}

void BatchConsole::EndOutput() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (output_ > 0) --output_;
}

std::string BatchConsole::StatusText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return StatusTextLocked(NowMs());
}

std::string BatchConsole::StatusTextLocked(uint64_t now) const {
  // The counts and the times first: a line cut at the terminal's width keeps them.
  std::string text = "[compare] ";
  const bool unread = filesPlanned_ < files_;
  text += std::to_string(rowsDone_) + " of " + std::to_string(rowsPlanned_) + " rows done";
  if (rowsFailed_ > 0 || rowsReused_ > 0) {
    text +=
        " (" + std::to_string(rowsFailed_) + " failed, " + std::to_string(rowsReused_) + " reused)";
  }
  const size_t running =
      rowsGiven_ < static_cast<size_t>(options_.rowsAtOnce) ? rowsGiven_ : options_.rowsAtOnce;
  text += ", " + std::to_string(running) + " running";
  if (unread) text += ", " + Plural(files_ - filesPlanned_, "file", "files") + " not read yet";
  const uint64_t elapsed = now - startMs_;
  text += " | elapsed " + DurationText(elapsed) + ", ETA ";
  // Rows taken from the cache or left out cost nothing, so they count neither way.
  const double costLeft = costPlanned_ - costDone_ - costSkipped_;
  const double rowsLeft = static_cast<double>(workRowsPlanned_ - workRowsEnded_);
  if (fitRows_ > 0 && sumC_ > 0 && costLeft >= 0) {
    double a = 0, b = sumD_ / sumC_;
    const double spread = fitRows_ * sumCC_ - sumC_ * sumC_;
    // A line needs two rows of different work; one that would give a row a negative time is no
    // better than the proportion alone.
    if (fitRows_ >= 2 && spread > 1e-9 * fitRows_ * sumCC_) {
      const double slope = (fitRows_ * sumCD_ - sumC_ * sumD_) / spread;
      const double base = (sumD_ - slope * sumC_) / fitRows_;
      if (slope >= 0 && base >= 0) {
        a = base;
        b = slope;
      }
    }
    const double ms = a * rowsLeft + b * costLeft;
    text += DurationText(static_cast<uint64_t>(std::llround(ms)));
    if (unread) text += " for the files read so far";
  } else if (rowsDone_ < rowsPlanned_) {
    text += "after the first row";
  } else {
    text += "0:00";
  }
  if (started_) {
    text += " | " + current_.fileName + ": case " + std::to_string(current_.caseNumber) + " of " +
            std::to_string(current_.caseCount) + ", " + KindName(current_.kind) + " " +
            std::to_string(current_.value) + ": row " + std::to_string(current_.rowNumber) +
            " of " + std::to_string(current_.fileRows);
  }
  return text;
}

bool BatchConsole::MayDrawLocked() const {
  if (!options_.statusLine || finished_) return false;
  // Over the rows' own text on the same terminal the line would land inside it.
  return !options_.rowTextOnTerminal || (!rowInFlight_ && output_ == 0);
}

void BatchConsole::DrawLocked() {
  std::string text = StatusTextLocked(NowMs());
  // One line of the terminal: a longer one would wrap, and the next redraw would start on its
  // last part.
  const size_t width = static_cast<size_t>(options_.columns > 1 ? options_.columns - 1 : 79);
  if (text.size() > width) text.resize(width);
  platform::RewriteTerminalLine(options_.status, text, drawn_);
  drawn_ = text.empty() ? 1 : text.size();
}

void BatchConsole::ClearLocked() {
  if (drawn_ == 0) return;
  platform::RewriteTerminalLine(options_.status, "", drawn_);
  drawn_ = 0;
}

void BatchConsole::RedrawLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(options_.redrawMs));
    if (!stopping_ && MayDrawLocked()) DrawLocked();
  }
}

void BatchConsole::Finish() {
  // Held on from the clearing, so that no row's end draws the line again before finished_.
  const std::unique_lock<std::mutex> lock = StopRedrawing();
  finished_ = true;
  if (options_.status == nullptr) return;
  std::fflush(stdout);
  if (options_.rowLines != nullptr) std::fflush(options_.rowLines);
  const size_t ok = rowsDone_ - rowsFailed_;
  std::string text =
      "zrharness -compare: " + Plural(rowsDone_, "row", "rows") + ", " + std::to_string(ok) + " ok";
  if (rowsReused_ > 0) text += " (" + std::to_string(rowsReused_) + " reused)";
  text += ", " + std::to_string(rowsFailed_) + " failed; wall time " +
          DurationText(NowMs() - startMs_) + "\n";
  for (const std::string& note : notes_) text += note + "\n";
  if (rowsFailed_ > 0) {
    text += "failed rows:\n";
    for (const FailedRow& row : failed_) text += "  " + row.where + ": " + row.reason + "\n";
    if (rowsFailed_ > failed_.size()) {
      text += "  and " + std::to_string(rowsFailed_ - failed_.size()) +
              " more (every row's reason is in its table's sidecar, NAME.json)\n";
    }
  }
  if (tables_.empty()) {
    text += "tables: none\n";
  } else {
    text += "tables:\n";
    for (const std::string& table : tables_) text += "  " + table + "\n";
  }
  std::fputs(text.c_str(), options_.status);
  std::fflush(options_.status);
}

}  // namespace compare
