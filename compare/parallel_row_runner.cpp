#include "compare/parallel_row_runner.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/termination.h"
#include "results/row_record.h"

namespace compare {

namespace {

// The request argument of a row process that reads its request on its standard input.
constexpr char kRequestOnInput[] = "-";

// Reads what is left in file from its start.
std::string ReadWhole(std::FILE* file) {
  std::string text;
  if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) return text;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

// Returns how a row process ended, for the row's reason.
std::string HowItEnded(const platform::ChildExit& exit) {
  if (!exit.started) return "could not be started: " + exit.failure;
  if (exit.signal != 0) {
    const std::string name = platform::SignalName(exit.signal);
    return "was killed by signal " + std::to_string(exit.signal) +
           (name.empty() ? "" : " (" + name + ")");
  }
  return "ended with status " + std::to_string(exit.status);
}

// How often a running row is looked at: its console shown, its progress read.
constexpr int64_t kLookEveryMs = 50;

// The private folder of a batch's row files: TEMP/zrharness-rows-...
constexpr char kRowFolderPrefix[] = "zrharness-rows";

// The row processes of the harness program: each gets a request file, a report file, a console
// file and a progress file in the run's private folder, named by a counter of the run.
class ChildRowProcesses : public RowProcesses {
 public:
  ChildRowProcesses(std::string program, bool showConsole)
      : program_(std::move(program)), showConsole_(showConsole) {}

  ~ChildRowProcesses() override {
    // Only reached with rows still running when the batch stops early: end them, leave nothing.
    for (auto& [id, row] : running_) {
      platform::ChildHandle handle;
      handle.id = id;
      platform::StopChild(handle);
      // Killed at the end of its grace, the row could not remove its files itself.
      TakeRowFiles(row);
      Discard(row);
    }
    // The folder (and whatever a row left in it) goes with the runner.
    folder_.Remove();
  }

  ChildRowProcesses(const ChildRowProcesses&) = delete;
  ChildRowProcesses& operator=(const ChildRowProcesses&) = delete;

  bool Start(size_t index, const results::RowRequest& request, std::string* failure) override {
    Running row;
    row.index = index;
    if (!Reserve(row, failure)) return false;
    row.outputFile = request.rowCase.outputFile;
    row.decodeFile = request.rowCase.decodeFile;
    // Should the batch be ended while the row runs, its termination handlers end the row process
    // and then remove the row's files, unless the row has removed them itself by then: under
    // load a row may not get through its own cleanup in the grace it is given. Only what the row
    // wrote goes: taken note of before it starts, a file another run finished at the same name
    // stays until the row rewrites it.
    row.outputCleanup = platform::AddCleanupDeleteIfChanged(row.outputFile);
    row.decodeCleanup = platform::AddCleanupDeleteIfChanged(row.decodeFile);
    std::FILE* requestFile = nullptr;
    if (!results::WriteRowRequest(row.requestPath, request, failure) ||
        (requestFile = platform::OpenFile(row.requestPath, "rb", failure)) == nullptr) {
      Discard(row);
      return false;
    }
    // The row reads its request on its standard input: the file has no name from now on, so
    // nothing of it is left wherever and however the batch ends.
    platform::DeleteFile(row.requestPath);
    row.requestPath.clear();
    platform::ChildOptions options;
    options.standardOutput = row.console;
    options.standardInput = requestFile;
    const platform::ChildHandle child =
        platform::SpawnChild(program_,
                             {kRowEntry, kRequestOnInput, row.reportPath,
                              std::to_string(platform::CurrentProcessId()), row.progressPath},
                             options);
    std::fclose(requestFile);
    if (!child.started()) {
      *failure = "cannot start " + program_ + ": " + child.failure;
      Discard(row);
      return false;
    }
    row.lastMoveMs = platform::TickCount();
    running_.emplace(child.id, std::move(row));
    return true;
  }

  bool WaitAny(size_t* index, RowOutcome* outcome) override {
    if (running_.empty()) return false;
    for (;;) {
      int64_t id = -1;
      platform::ChildExit exit;
      if (platform::WaitAnyChild(kLookEveryMs, &id, &exit)) {
        // Only rows are started through SpawnChild here; a stray id is not ours to report.
        if (running_.count(id) == 0) continue;
        Ended(id, exit, index, outcome);
        return true;
      }
      if (platform::RunningChildCount() == 0) return false;
      const uint32_t now = platform::TickCount();
      for (auto& [rowId, row] : running_) {
        Show(row);
        if (!Stuck(row, now)) continue;
        EndStuck(rowId, index, outcome);
        return true;
      }
    }
  }

 private:
  struct Running {
    size_t index = 0;
    std::string requestPath, reportPath, progressPath;
    std::FILE* console = nullptr;   // the row's standard output
    std::FILE* shown = nullptr;     // with showConsole: reads the console as it grows
    bool openLine = false;          // what was shown so far ends inside a line
    std::FILE* progress = nullptr;  // reads the progress marks as they come
    std::string marks;              // marks read and not yet taken in (a start mark cut short)
    bool watched = false;           // the encoder runs: its progress is watched
    uint32_t limitMs = 0;
    uint32_t lastMoveMs = 0;  // the tick count when the row was last seen to move on
    std::string outputFile, decodeFile;
    // The termination handlers' removal of the row's files (AddCleanupDeleteIfChanged); -1: none.
    int outputCleanup = -1, decodeCleanup = -1;
  };

  // Creates the request and console files in the private folder; both lose their names before
  // the row starts (the row process reads and writes them through its descriptors); the report
  // and progress files are made by the row process. No other user can enter the folder, so the
  // names may be simple.
  bool Reserve(Running& row, std::string* failure) {
    std::string why;
    // A batch killed outright while no row process lived (none is left to remove its folder)
    // leaves its folder behind; the next batch takes it away. Only folders whose batch is
    // provably gone: one of a batch that runs at the same time stays.
    if (folder_.path().empty()) platform::RemoveStalePrivateFolders(kRowFolderPrefix);
    if (!folder_.Make(kRowFolderPrefix, &why)) {
      *failure = "cannot create a private folder in " + platform::TemporaryFolder() + ": " + why;
      return false;
    }
    const std::string stem =
        folder_.path() + platform::kPathSeparator + "row-" + std::to_string(++made_);
    std::FILE* request = platform::OpenFile(stem + ".request.json", "wx", &why);
    if (request == nullptr) {
      *failure = "cannot create " + stem + ".request.json: " + why;
      return false;
    }
    std::fclose(request);
    row.requestPath = stem + ".request.json";
    row.reportPath = stem + ".report.json";
    row.console = platform::OpenFile(stem + ".console.txt", "w+x", &why);
    if (row.console == nullptr) {
      *failure = "cannot create " + stem + ".console.txt: " + why;
      Discard(row);
      return false;
    }
    // A reader of its own, with its own position: the row's writes never move it.
    if (showConsole_ &&
        (row.shown = platform::OpenFile(stem + ".console.txt", "rb", &why)) == nullptr) {
      *failure = "cannot read " + stem + ".console.txt: " + why;
      platform::DeleteFile(stem + ".console.txt");
      Discard(row);
      return false;
    }
    platform::DeleteFile(stem + ".console.txt");
    // Made by the row process once it has registered its removal, so a batch killed while rows
    // start leaves none behind; read from when it is there.
    row.progressPath = stem + ".progress";
    return true;
  }

  // Removes the bitstream and decode file of a row the batch ended, if the row wrote them.
  static void TakeRowFiles(Running& row) {
    platform::RunCleanupNow(row.outputCleanup);
    platform::RunCleanupNow(row.decodeCleanup);
    row.outputCleanup = row.decodeCleanup = -1;
  }

  static void Discard(Running& row) {
    // The row has ended and been reaped: its files are the batch's to keep or remove now.
    platform::CancelCleanup(row.outputCleanup);
    platform::CancelCleanup(row.decodeCleanup);
    if (!row.requestPath.empty()) platform::DeleteFile(row.requestPath);
    if (!row.reportPath.empty()) platform::DeleteFile(row.reportPath);
    for (std::FILE* file : {row.console, row.shown, row.progress}) {
      if (file != nullptr) std::fclose(file);
    }
    if (!row.progressPath.empty()) platform::DeleteFile(row.progressPath);
    Running empty;
    empty.index = row.index;
    row = std::move(empty);
  }

  // Copies what the row printed since the last look to standard output (with showConsole).
  static void Show(Running& row) {
    if (row.shown == nullptr) return;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, row.shown)) > 0) {
      platform::WriteStandardOutputBytes(buffer, got);
      row.openLine = buffer[got - 1] != '\n';
    }
    // At the end of what is there so far; the row may write more. A seek, not only clearerr:
    // some C libraries keep the end of the file in the descriptor too.
    std::fseek(row.shown, 0, SEEK_CUR);
    std::fflush(stdout);
  }

  // Takes in the row's new progress marks; returns whether its encoder has made no progress for
  // its time limit.
  static bool Stuck(Running& row, uint32_t now) {
    if (row.progress == nullptr) row.progress = platform::OpenFile(row.progressPath, "rb");
    char buffer[4096];
    size_t got = 0;
    while (row.progress != nullptr &&
           (got = std::fread(buffer, 1, sizeof buffer, row.progress)) > 0) {
      row.marks.append(buffer, got);
      row.lastMoveMs = now;
    }
    if (row.progress != nullptr) std::fseek(row.progress, 0, SEEK_CUR);
    size_t at = 0;
    while (at < row.marks.size()) {
      const char mark = row.marks[at];
      if (mark == kRowStartMark) {
        const size_t end = row.marks.find('\n', at);
        if (end == std::string::npos) break;  // the rest of it comes with the next look
        row.limitMs = static_cast<uint32_t>(
            std::strtoul(row.marks.substr(at + 1, end - at - 1).c_str(), nullptr, 10));
        row.watched = row.limitMs != 0;
        at = end + 1;
        continue;
      }
      if (mark == kRowDoneMark) row.watched = false;
      ++at;
    }
    row.marks.erase(0, at);
    return row.watched && static_cast<uint32_t>(now - row.lastMoveMs) >= row.limitMs;
  }

  // Makes the outcome of the row process id that ended so; stuck, when not empty, is why it was
  // ended, in place of how.
  void Ended(int64_t id, const platform::ChildExit& exit, size_t* index, RowOutcome* outcome,
             const std::string& stuck = "") {
    Running row = std::move(running_.at(id));
    running_.erase(id);
    *index = row.index;
    RowOutcome result;
    Show(row);
    if (row.shown != nullptr) {
      result.consoleShown = true;
      result.consoleOpenLine = row.openLine;
    } else {
      result.console = ReadWhole(row.console);
    }
    result.maxRssBytes = exit.maxRssKb * 1024;
    if (!stuck.empty()) {
      result.failure = stuck;
    } else if (exit.started && exit.signal == 0 && exit.status == 0) {
      std::string reason;
      result.reported = results::ReadRowReport(row.reportPath, &result.report, &reason);
      if (!result.reported) result.failure = "left no report (" + reason + ")";
    } else {
      result.failure = HowItEnded(exit);
    }
    Discard(row);
    *outcome = std::move(result);
  }

  // Ends a row whose encoder is stuck. Killed outright: its own handlers would only wait for the
  // stuck encoder; what they would remove is removed here.
  void EndStuck(int64_t id, size_t* index, RowOutcome* outcome) {
    platform::ChildHandle handle;
    handle.id = id;
    const platform::ChildExit exit = platform::KillChild(handle);
    const Running& row = running_.at(id);
    platform::DeleteFile(row.outputFile);
    platform::DeleteFile(row.decodeFile);
    Ended(id, exit, index, outcome,
          "was ended at the row time limit: its encoder accepted no picture and returned no "
          "packet for " +
              std::to_string(row.limitMs) + " ms (ZR_ROW_TIME_LIMIT_MS sets the limit)");
  }

  std::string program_;
  bool showConsole_ = false;
  platform::PrivateFolder folder_;
  uint64_t made_ = 0;
  std::map<int64_t, Running> running_;
};

// A row asked for ahead of its turn, and what became of it.
struct Pending {
  enum class State { kWaiting, kRunning, kDone };
  RowTicket ticket;
  State state = State::kWaiting;
  RowOutcome outcome;
  uint64_t memory = 0;  // what it is counted at while it runs
};

// The peak memory rows of one encoder and picture size took, learnt as they end.
using MemoryKey = std::tuple<int32_t, int32_t, int32_t>;

MemoryKey KeyOf(const config::TestCase& rowCase) {
  return {rowCase.encoderId, rowCase.width, rowCase.height};
}

// Prints a row's gathered console text and hands its result to the sink, in its turn.
void ReportRow(Pending& row, const RowStart& onStart, const RowSink& sink) {
  onStart(row.ticket);
  const results::RowResult result = TakeRowOutcome(row.outcome, row.ticket.rowCase);
  sink(row.ticket, row.ticket.rowCase, result);
}

}  // namespace

results::RowResult TakeRowOutcome(RowOutcome& outcome, config::TestCase& rowCase) {
  if (!outcome.consoleShown) {
    platform::WriteStandardOutputBytes(outcome.console.data(), outcome.console.size());
  }
  results::RowResult result;
  if (outcome.reported) {
    result = std::move(outcome.report.result);
    rowCase.measuredFps = outcome.report.measuredFps;
    rowCase.measuredBitrate = outcome.report.measuredBitrate;
    return result;
  }
  // What the row printed may stop mid-line where its process ended.
  const bool openLine = outcome.consoleShown
                            ? outcome.consoleOpenLine
                            : !outcome.console.empty() && outcome.console.back() != '\n';
  if (openLine) std::printf("\n");
  std::printf("Error: the row's process %s; the row is failed.\n", outcome.failure.c_str());
  result.reason = "row process " + outcome.failure;
  PrintRowLine(rowCase, result);
  return result;
}

std::unique_ptr<RowProcesses> MakeChildRowProcesses(const std::string& program, bool showConsole) {
  return std::make_unique<ChildRowProcesses>(program, showConsole);
}

ParallelRowRunner::ParallelRowRunner(const ParallelRowOptions& options,
                                     std::unique_ptr<RowProcesses> processes)
    : options_(options), processes_(std::move(processes)) {
  if (options_.rowsAtOnce < 1) options_.rowsAtOnce = 1;
}

namespace {

// One Run of the runner: the rows asked for ahead of their turn (rows[0] is the next to report),
// the slots and memory they hold, and what rows of each kind were seen to take.
class RunState {
 public:
  RunState(const ParallelRowOptions& options, RowProcesses& processes, RowSource& source)
      : options_(options), processes_(processes), source_(source) {
    // Enough rows ahead to keep every slot busy and to choose the longest; few enough that what
    // waits for its turn (tickets, outcomes with their console text) stays small.
    window_ = std::max<size_t>(16, 4 * static_cast<size_t>(options_.rowsAtOnce));
    budget_ = options_.memoryBudgetBytes;
    if (budget_ == 0) {
      // What the system can give now, less a tenth for everything else the machine does.
      const uint64_t available = platform::AvailableMemoryBytes();
      budget_ = available == 0 ? UINT64_MAX : available - available / 10;
    }
  }

  // Asks the source for rows until the window is full; false once no row is left at all.
  bool Fill() {
    while (!sourceDone_ && rows_.size() < window_) {
      Pending row;
      if (!source_.Next(&row.ticket)) {
        sourceDone_ = true;
        break;
      }
      RowFileNames(row.ticket.rowCase, row.ticket.fileName, row.ticket.rowNumber);
      rows_.push_back(std::move(row));
    }
    return !rows_.empty();
  }

  // Hands on the row whose turn has come when it is done, or runs it here when it is known to
  // fail at once; false when it has to wait.
  bool ReportFront(const RowStart& onStart, const RowSink& sink) {
    Pending& front = rows_.front();
    if (front.state == Pending::State::kDone) {
      ReportRow(front, onStart, sink);
    } else if (front.state == Pending::State::kWaiting && front.ticket.cost == 0) {
      onStart(front.ticket);
      config::TestCase rowCase;
      RowOptions rowOptions;
      rowOptions.rowsAtOnce = options_.rowsAtOnce;
      const results::RowResult result =
          RunRowGuarded(front.ticket.rowCase, front.ticket.row, rowCase, rowOptions);
      sink(front.ticket, rowCase, result);
    } else {
      return false;
    }
    rows_.pop_front();
    return true;
  }

  // Starts the longest rows whose memory fits, as long as there is a free slot.
  void StartLongest() {
    while (running_ < options_.rowsAtOnce) {
      Pending* longest = nullptr;
      for (Pending& row : rows_) {
        if (row.state != Pending::State::kWaiting || row.ticket.cost == 0) continue;
        if (running_ > 0 && memoryInUse_ + Need(row) > budget_) continue;
        if (longest == nullptr || row.ticket.cost > longest->ticket.cost) longest = &row;
      }
      if (longest == nullptr) return;
      results::RowRequest request;
      request.rowCase = longest->ticket.rowCase;
      request.row = longest->ticket.row;
      request.encoderThreads = longest->ticket.rowCase.threads;
      request.rowsAtOnce = options_.rowsAtOnce;
      std::string failure;
      if (processes_.Start(longest->ticket.id, request, &failure)) {
        longest->state = Pending::State::kRunning;
        longest->memory = Need(*longest);
        memoryInUse_ += longest->memory;
        ++running_;
      } else {
        longest->state = Pending::State::kDone;
        longest->outcome.failure = "could not be started: " + failure;
      }
    }
  }

  // Waits for a running row to end, unless the row in turn is done already; a row in turn that
  // nothing runs for, or rows whose processes are gone, are failed rather than waited for.
  void WaitForOne() {
    if (rows_.front().state == Pending::State::kDone) return;
    if (running_ == 0) {
      rows_.front().state = Pending::State::kDone;
      rows_.front().outcome.failure = "was lost (no process to wait for)";
      return;
    }
    size_t index = 0;
    RowOutcome outcome;
    if (!processes_.WaitAny(&index, &outcome)) {
      for (Pending& row : rows_) {
        if (row.state != Pending::State::kRunning) continue;
        row.state = Pending::State::kDone;
        row.outcome.failure = "was lost (no process to wait for)";
      }
      running_ = 0;
      memoryInUse_ = 0;
      return;
    }
    const size_t place = index - rows_.front().ticket.id;
    if (place >= rows_.size() || rows_[place].state != Pending::State::kRunning) return;
    Pending& ended = rows_[place];
    --running_;
    memoryInUse_ -= ended.memory;
    if (outcome.maxRssBytes != 0) {
      // A little more than the last one of its kind took: rows of one kind vary a little.
      const MemoryKey kind = KeyOf(ended.ticket.rowCase);
      learnt_[kind] = outcome.maxRssBytes + outcome.maxRssBytes / 8;
      // The rows of that kind still running take as much: counted at their estimate, they would
      // let further rows start into memory they are about to use.
      for (Pending& row : rows_) {
        if (row.state != Pending::State::kRunning || KeyOf(row.ticket.rowCase) != kind) continue;
        memoryInUse_ = memoryInUse_ - row.memory + learnt_[kind];
        row.memory = learnt_[kind];
      }
    }
    if (options_.removeDecode) platform::DeleteFile(ended.ticket.rowCase.decodeFile);
    ended.outcome = std::move(outcome);
    ended.state = Pending::State::kDone;
  }

 private:
  // What a row is counted at: what its kind took when one ended, else the ticket's estimate.
  uint64_t Need(const Pending& row) const {
    const auto found = learnt_.find(KeyOf(row.ticket.rowCase));
    return found != learnt_.end() ? found->second : row.ticket.memoryBytes;
  }

  const ParallelRowOptions& options_;
  RowProcesses& processes_;
  RowSource& source_;
  size_t window_ = 0;
  uint64_t budget_ = 0;
  std::deque<Pending> rows_;
  std::map<MemoryKey, uint64_t> learnt_;
  bool sourceDone_ = false;
  int running_ = 0;
  uint64_t memoryInUse_ = 0;
};

}  // namespace

void ParallelRowRunner::Run(RowSource& source, const RowStart& onStart, const RowSink& sink) {
  RunState run(options_, *processes_, source);
  while (run.Fill()) {
    if (run.ReportFront(onStart, sink)) continue;
    run.StartLongest();
    run.WaitForOne();
  }
}

namespace {

// The longest name a file may have on the file systems the harness runs on (ext4, xfs, tmpfs).
constexpr size_t kMaxFileNameBytes = 255;

std::string HashText(const std::string& text) {
  // FNV-1a, 64 bits: short, stable from run to run, and spread enough to tell names apart.
  uint64_t hash = 1469598103934665603ULL;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
  return hex;
}

size_t LastNameBytes(const std::string& path) {
  const size_t slash = path.rfind(platform::kPathSeparator);
  return slash == std::string::npos ? path.size() : path.size() - slash - 1;
}

// Returns path with the end of its last name cut so the name is at most room bytes, keeping
// whole UTF-8 characters, and a hash of the whole path after it.
std::string ShortenedInput(const std::string& input, size_t room) {
  const std::string hash = "~" + HashText(input).substr(0, 12);
  const size_t nameStart = input.size() - LastNameBytes(input);
  size_t keep = room > hash.size() ? room - hash.size() : 0;
  if (keep > input.size() - nameStart) keep = input.size() - nameStart;
  size_t end = nameStart + keep;
  while (end > nameStart && (static_cast<unsigned char>(input[end]) & 0xC0) == 0x80) --end;
  return input.substr(0, end) + hash;
}

}  // namespace

void RowFileNames(config::TestCase& rowCase, const std::string& configName, size_t rowNumber) {
  const std::string& input = rowCase.inputFile;
  // The reader names them INPUT + ".h264" and INPUT + "decode.yuv"; the tag goes after INPUT.
  const bool outputFromInput = rowCase.outputFile.compare(0, input.size(), input) == 0;
  const bool decodeFromInput = rowCase.decodeFile.compare(0, input.size(), input) == 0;
  const std::string outputRest = outputFromInput ? rowCase.outputFile.substr(input.size()) : "";
  const std::string decodeRest =
      decodeFromInput ? "." + rowCase.decodeFile.substr(input.size()) : "";
  std::string stem = input;
  std::string tag = "." + configName + ".row" + std::to_string(rowNumber);
  const auto longest = [&] {
    const size_t base = outputFromInput || decodeFromInput ? LastNameBytes(stem) : 0;
    return base + tag.size() + std::max(outputRest.size(), decodeRest.size());
  };
  if (outputFromInput && decodeFromInput && longest() > kMaxFileNameBytes) {
    tag = ".row" + std::to_string(rowNumber) + "-" + HashText(configName).substr(0, 8);
    if (longest() > kMaxFileNameBytes) {
      const size_t rest = tag.size() + std::max(outputRest.size(), decodeRest.size());
      stem = ShortenedInput(input, kMaxFileNameBytes > rest ? kMaxFileNameBytes - rest : 0);
    }
  }
  rowCase.outputFile = outputFromInput ? stem + tag + outputRest : rowCase.outputFile + tag;
  rowCase.decodeFile = decodeFromInput ? stem + tag + decodeRest : rowCase.decodeFile + tag;
}

namespace {

// Writes the row's progress marks for its batch (kRowStartMark, kRowMoveMark, kRowDoneMark).
class ProgressMarks : public encode::EncodeWatcher {
 public:
  explicit ProgressMarks(std::FILE* file) : file_(file) {}

  void EncoderStarts(const config::TestCase& runCase) override {
    std::fprintf(file_, "%c%u\n", kRowStartMark, RowTimeLimitMs(runCase.width, runCase.height));
    std::fflush(file_);
    lastMark_ = platform::TickCount();
  }
  void EncoderMoved() override {
    // A mark now and then is enough: the limit is seconds, not frames.
    const uint32_t now = platform::TickCount();
    if (static_cast<uint32_t>(now - lastMark_) < kRowMoveMarkMs) return;
    lastMark_ = now;
    std::fputc(kRowMoveMark, file_);
    std::fflush(file_);
  }
  void EncoderDone() override {
    std::fputc(kRowDoneMark, file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
  uint32_t lastMark_ = 0;
};

// The grace a row process gives its decoder when it is told to end: less than the batch gives
// the row (platform/termination.h), so the row has removed its files before the batch's patience
// ends.
constexpr uint32_t kRowChildGraceMs = 400;

}  // namespace

int RunRowProcess(int argc, char** argv) {
  // Unbuffered: should the encoder crash, everything printed before stays in the row's text.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  platform::SetChildGraceMs(kRowChildGraceMs);
  if (argc != 5 && argc != 6) {
    std::printf("Error: %s is internal to zrharness -compare (docs/compare.md).\n", kRowEntry);
    return 2;
  }
  char* end = nullptr;
  const long long parent = std::strtoll(argv[4], &end, 10);
  if (end == argv[4] || *end != '\0' || parent <= 1) {
    std::printf("Error: %s is internal to zrharness -compare (docs/compare.md).\n", kRowEntry);
    return 2;
  }
  // "-": the request is the standard input, a file without a name (the batch's way).
  const bool onInput = std::strcmp(argv[2], kRequestOnInput) == 0;
  const std::string requestPath = onInput ? platform::StandardInputPath() : argv[2];
  const std::string reportPath = argv[3];
  const size_t slash = reportPath.rfind(platform::kPathSeparator);
  const std::string folder = slash == std::string::npos ? "." : reportPath.substr(0, slash);
  if (!onInput) platform::AddCleanupDelete(requestPath);
  platform::AddCleanupDelete(reportPath);
  if (argc == 6) platform::AddCleanupDelete(argv[5]);
  // The last row process to go takes the private folder with it. Should the batch have been
  // ended outright, the rows take whatever is in it: the batch may have been killed between
  // making a file there for the next row and taking the file's name away.
  platform::AddCleanupRemoveFolderOfParent(folder, parent);
  // A row whose batch is gone has no one to report to: it ends, and its handlers remove its
  // files (registered first, so even a batch gone before this call leaves nothing).
  platform::EndWithParent(parent);
  results::RowRequest request;
  std::string reason;
  if (!results::ReadRowRequest(requestPath, &request, &reason)) {
    std::printf("Error: row process: %s\n", reason.c_str());
    return 2;
  }
  // The batch only needs it until the row has it.
  if (!onInput) platform::DeleteFile(requestPath);
  // Interrupted, the row leaves none of its files: the decode file can be gigabytes, and the
  // bitstream is no whole encode.
  // A file another run finished at either name stays until this row rewrites it.
  platform::AddCleanupDeleteIfChanged(request.rowCase.decodeFile);
  platform::AddCleanupDeleteIfChanged(request.rowCase.outputFile);
  RowOptions options;
  options.rowsAtOnce = request.rowsAtOnce;
  // Without its progress file the row still runs, only unwatched.
  std::FILE* progressFile = argc == 6 ? platform::OpenFile(argv[5], "wx") : nullptr;
  ProgressMarks progress(progressFile);
  if (progressFile != nullptr) options.watcher = &progress;
  config::TestCase rowCase;
  results::RowReport report;
  report.result = RunRowGuarded(request.rowCase, request.row, rowCase, options);
  report.measuredFps = rowCase.measuredFps;
  report.measuredBitrate = rowCase.measuredBitrate;
  if (progressFile != nullptr) std::fclose(progressFile);
  if (!results::WriteRowReport(reportPath, report, &reason)) {
    std::printf("Error: row process: %s\n", reason.c_str());
    return 3;
  }
  return 0;
}

}  // namespace compare
