#include "compare/compare_batch.h"

#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/config_check.h"
#include "compare/batch_console.h"
#include "compare/parallel_row_runner.h"
#include "config/config_reader.h"
#include "encode/clip.h"
#include "metric/metric_table.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/file_access.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/loaded_modules.h"
#include "platform/output_capture.h"
#include "platform/termination.h"
#include "quality/quality_row.h"
#include "results/file_hashes.h"
#include "results/result_writers.h"
#include "results/row_cache.h"

namespace compare {

namespace {

constexpr char kConfigFolder[] = "configure";
constexpr char kNoTestElement[] = "no test element in the file";
// Beside the result files it guards, hidden from a plain listing of the tables.
constexpr char kFolderLockName[] = ".zrharness.lock";
// Beside each clip: the bitstream and decode files derived from it are the clip's path with a
// suffix, so a lock on the clip's path covers all of them, however many rows write them.
constexpr char kClipLockSuffix[] = ".lock";

// Returns why a file that the reader found nothing wrong with gave no case at all.
std::string NoCaseReason(const std::string& configPath) {
  if (!platform::PathExists(configPath)) return "file not found";
  std::string reason;
  std::FILE* file = platform::OpenRegularFileForReading(configPath, &reason);
  if (file == nullptr) return "cannot read the file: " + reason;
  std::fclose(file);
  return kNoTestElement;
}

// Says on standard output why the file gave fewer cases than it has test elements. Returns
// whether the file could be read at all: a well-formed file without test elements could, a
// missing, unreadable or malformed one could not.
bool ReportReadProblems(const std::string& configPath, bool loaded,
                        const config::ConfigReader& reader) {
  for (const std::string& problem : reader.Problems()) {
    std::printf("%s: %s\n", configPath.c_str(), problem.c_str());
  }
  if (loaded) return true;
  if (!reader.Problems().empty()) return false;
  const std::string reason = NoCaseReason(configPath);
  std::printf("%s: %s\n", configPath.c_str(), reason.c_str());
  return reason == kNoTestElement;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind(platform::kPathSeparator);
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string RunDescription(const std::string& what) {
  return "zrharness -compare of " + platform::CanonicalLockPath(what);
}

platform::LockWaitNotice SayWaiting(const std::string& lockPath) {
  return [lockPath](const std::string& holder) {
    std::printf("waiting for %s: held by %s\n", lockPath.c_str(), holder.c_str());
    std::fflush(stdout);
  };
}

// The clip locks of a batch: a clip is locked once, when the first file whose rows use it is
// prepared, and unlocked when the last such file has ended. Each file takes the clips it adds in
// the order of their canonical paths, so two runs sharing clips never wait for each other in a
// circle over one file's clips.
class ClipLocks {
 public:
  // Locks the clip of every row of cases (clips locked already are shared); names the clips whose
  // lock cannot be had in failed, and the clips this file uses in held (for Release).
  void Take(const std::vector<config::TestCase>& cases, const std::vector<results::RowPlan>& rows,
            const std::string& configFile, std::set<std::string>& failed,
            std::vector<std::string>& held) {
    std::map<std::string, std::string> clips;  // canonical lock path -> clip
    std::set<size_t> seenCases;
    for (const results::RowPlan& row : rows) {
      if (!seenCases.insert(row.caseIndex).second) continue;
      const std::string& clip = cases[row.caseIndex].inputFile;
      // Only a regular file gets derived files: a missing clip, a device or a FIFO fails its
      // rows before anything is written, and no lock file is made beside it (never in /dev).
      if (clip.empty() || platform::GetFileKind(clip) != platform::FileKind::kRegular) continue;
      clips.emplace(platform::CanonicalLockPath(clip + kClipLockSuffix), clip);
    }
    const std::string description = RunDescription(configFile);
    for (const auto& entry : clips) {
      const std::string& key = entry.first;
      const std::string& clip = entry.second;
      const auto found = locks_.find(key);
      if (found != locks_.end()) {
        ++found->second.users;
        held.push_back(key);
        continue;
      }
      const std::string lockPath = clip + kClipLockSuffix;
      auto lock = std::make_unique<platform::FileLock>(platform::LockFileAfterUse::kRemove);
      std::string reason;
      if (lock->Lock(lockPath, description, SayWaiting(lockPath), &reason) ==
          platform::LockOutcome::kLocked) {
        locks_[key] = {std::move(lock), 1};
        held.push_back(key);
      } else {
        // No lock, no safe bitstream: in a folder where the lock file cannot be made, the
        // bitstream and decode files could not be written either.
        std::printf("cannot lock %s: %s; the rows of %s are not run\n", lockPath.c_str(),
                    reason.c_str(), clip.c_str());
        failed.insert(clip);
      }
    }
  }

  // Gives back the clips of one file; a clip no other file uses any longer is unlocked.
  void Release(std::vector<std::string>& held) {
    for (const std::string& key : held) {
      const auto found = locks_.find(key);
      if (found != locks_.end() && --found->second.users == 0) locks_.erase(found);
    }
    held.clear();
  }

 private:
  struct Held {
    std::unique_ptr<platform::FileLock> lock;
    int users = 0;
  };
  std::map<std::string, Held> locks_;
};

// Starts the result files of configFile (partial files beside resultFile); false when the table
// cannot be started. A further result file that cannot be started has said so; the rows still run
// into the table's partial file, but no result file replaces its previous one (allWell false).
bool BeginResultFiles(const std::string& configFile, const std::string& resultFile,
                      const Provenance& provenance, results::ResultWriters& results,
                      std::vector<results::RowWriter*>& writers, bool& allWell) {
  results = results::MakeResultWriters(configFile, resultFile, provenance);
  if (!results.writers.front()->Begin()) {
    // Created but not written (a full disk, a file-size limit): the table says why; nothing of
    // this file runs, and the previous results stay.
    const results::ResultFile& table = results.files.front();
    if (platform::GetFileKind(table.partialPath) == platform::FileKind::kRegular) {
      std::printf("%s: the previous results stay; this run's are left in %s\n", resultFile.c_str(),
                  table.partialPath.c_str());
    }
    return false;
  }
  writers = {results.writers.front().get()};
  for (size_t index = 1; index < results.writers.size(); ++index) {
    if (results.writers[index]->Begin()) {
      writers.push_back(results.writers[index].get());
    } else {
      allWell = false;
    }
  }
  return true;
}

// Ends and deletes the partial result files of a configuration file that could not be read, so
// the previous results stay, and says so.
void KeepPreviousResults(const results::ResultWriters& results,
                         const std::vector<results::RowWriter*>& writers,
                         const std::string& configFile, const std::string& resultFile) {
  for (results::RowWriter* writer : writers) writer->End();
  results::DiscardResultFiles(results.files);
  std::printf("%s: the previous results stay: %s could not be read\n", resultFile.c_str(),
              configFile.c_str());
}

// Ends the file's result files and, when every one of them is whole on the disk, moves them over
// the previous ones; otherwise the previous ones stay and the partial ones are left to look at.
// Returns "" when they replaced the previous ones, else what became of them (for the summary).
std::string FinishResultFiles(const results::ResultWriters& results,
                              const std::vector<results::RowWriter*>& writers, bool allWell,
                              const std::string& resultFile) {
  for (results::RowWriter* writer : writers) {
    if (!writer->End()) allWell = false;
  }
  std::string failedPath;
  std::string reason;
  if (!allWell) {
    std::printf("%s: the previous results stay; this run's are left in %s\n", resultFile.c_str(),
                results.files.front().partialPath.c_str());
    return "not replaced: this run's results are left in " + results.files.front().partialPath;
  }
  if (!results::CommitResultFiles(results.files, &failedPath, &reason)) {
    std::printf("cannot replace %s: %s\n", failedPath.c_str(), reason.c_str());
    return "not replaced: cannot replace " + failedPath + ": " + reason;
  }
  return "";
}

// Returns whether a configuration entry of this kind is read: a regular file, or nothing (the
// reader's caller says it is missing). Any other kind is said not to be run: a FIFO would block
// the reader for ever, a device could do anything when read.
bool IsReadableEntry(platform::FileKind kind, const std::string& configFile,
                     const std::string& resultFile) {
  if (kind == platform::FileKind::kRegular || kind == platform::FileKind::kMissing) return true;
  std::printf("%s: not run: it is %s, not a regular file; %s stays as it was\n", configFile.c_str(),
              platform::FileKindName(kind), resultFile.c_str());
  return false;
}

// Hands row k of rows to every writer; written (rows handed so far) becomes k + 1.
void WriteRow(const std::vector<results::RowWriter*>& writers,
              const std::vector<results::RowPlan>& rows, size_t k, const config::TestCase& rowCase,
              const results::RowResult& result, size_t& written) {
  for (results::RowWriter* writer : writers) writer->Write(rowCase, rows[k], result);
  written = k + 1;
}

// A row taken from the result cache, written in its turn.
struct ReusedRow {
  config::TestCase rowCase;
  results::RowResult result;
  std::string console;  // the row's line as it printed it when it ran
  std::string entry;    // the cache entry's path
};

// The name of the stamp memo in the cache folder (results/file_hashes.h).
constexpr char kStampMemoName[] = "stamps";

// Where a configuration file of a batch is, from its preparation to its end.
enum class FilePhase {
  kWaiting,  // not prepared yet
  // Prepared (its result files begun or refused, the file read), and its rows are not run, or
  // no longer: it was refused or unreadable, or the memory ran out.
  kClosed,
  kOpen,   // prepared, and its rows are run and written
  kEnded,  // its result files replaced or left; nothing of it is kept
};

// One configuration file of a batch, from its preparation to its end.
struct FileState {
  std::string name, configFile, resultFile;
  int status = 0;  // what RunConfigFile returns for it
  FilePhase phase = FilePhase::kWaiting;
  // What its preparation printed while earlier files' rows still ran, until its turn shows it.
  std::string deferred;
  results::ResultWriters results;
  std::vector<results::RowWriter*> writers;  // the result files that began
  bool allWell = true;
  std::vector<config::TestCase> cases;
  std::vector<results::RowPlan> rows;
  std::vector<bool> clipReadable;  // per case: its clip is a regular file
  std::set<std::string> failedClips;
  std::vector<std::string> heldClips;
  size_t next = 0;                      // the next row of rows to hand out
  size_t written = 0;                   // rows of rows handed to the writers so far
  std::vector<double> costs;            // per row: its expected work, for the console's estimate
  std::string tableProblem;             // why its table was not written or replaced; "" when it was
  std::string cacheFolder;              // the result cache; "" when rows are not stored
  std::vector<std::string> keys;        // per row: its key ("" when it has none)
  std::vector<std::string> keyTexts;    // per row: what its key covers
  std::map<size_t, ReusedRow> reused;   // rows taken from the cache, not yet written
  std::map<size_t, std::string> notes;  // per row: why its cache entry was not used
  // Per row: a reused row puts its bitstream, and its decode file, where it would have written
  // them: every row with files of its own, else the file's last row writing that path (what the
  // rows before it write there it overwrites; cases of one clip share the decode file).
  std::vector<bool> leavesStream, leavesDecode;
  bool perRowFiles = false;  // rows write files of their own (-jobs)
  bool decodeStays = true;   // a row's decode file stays after it (serial, or -keep-decode)
  results::FileHashes* hashes = nullptr;  // the batch's, while the cache is used
  size_t reusedRows = 0, ranRows = 0;
};

// Puts the bitstream of a reused row where the row would have left it, and its decode file, made
// by decoding that stream, when a run leaves one; says on standard output what could not be made.
// Files already there as this row leaves them (known by their stamps) are left as they are.
void LeaveRowFiles(const FileState& file, size_t k, const ReusedRow& row) {
  std::string reason, there;
  const std::string& sha256 = row.result.bitstreamSha256;
  const std::string& stream = row.rowCase.outputFile;
  const bool streamThere = file.hashes->Hash(stream, &there, &reason) && there == sha256;
  if (!streamThere) {
    if (!results::CopyStoredStream(file.cacheFolder, sha256, stream, &reason)) {
      std::printf("row %zu of %s: its stored bitstream could not be put at %s: %s\n", k + 1,
                  file.name.c_str(), stream.c_str(), reason.c_str());
      return;
    }
    file.hashes->Remember(stream, sha256);
  }
  const std::string& decode = row.rowCase.decodeFile;
  if (!file.decodeStays || !file.leavesDecode[k] ||
      (streamThere && file.hashes->WasMadeFrom(decode, sha256))) {
    return;
  }
  reason = quality::DecodeRowStream(row.rowCase, row.result.encode.packetsEncoded);
  if (!reason.empty()) {
    std::printf("row %zu of %s: its decode file %s could not be made: %s\n", k + 1,
                file.name.c_str(), decode.c_str(), reason.c_str());
    return;
  }
  file.hashes->RememberMadeFrom(decode, sha256);
}

// Returns row k of file as the console names it.
ConsoleRow ConsoleRowOf(const FileState& file, size_t k) {
  const results::RowPlan& row = file.rows[k];
  ConsoleRow named;
  named.fileName = file.name;
  named.rowNumber = k + 1;
  named.fileRows = file.rows.size();
  named.caseNumber = static_cast<int>(row.caseIndex) + 1;
  named.caseCount = static_cast<int>(file.cases.size());
  named.kind = row.kind;
  named.value = row.value;
  return named;
}

// Writes, in plan order, the rows of file from written up to end that were not handed to the
// runner: a row taken from the cache (its line replayed, said to be reused), or a row whose clip
// could not be locked, as a failed row.
void WriteRowsNotRun(FileState& file, size_t end, BatchConsole& console) {
  for (size_t k = file.written; k < end; ++k) {
    const double cost = k < file.costs.size() ? file.costs[k] : 0;
    const auto found = file.reused.find(k);
    if (found != file.reused.end()) {
      const ReusedRow& row = found->second;
      std::printf("row %zu of %s reused from the result cache (%s); its speeds are those stored\n",
                  k + 1, file.name.c_str(), row.entry.c_str());
      if (k < file.leavesStream.size() && file.leavesStream[k]) LeaveRowFiles(file, k, row);
      std::fwrite(row.console.data(), 1, row.console.size(), stdout);
      ++file.reusedRows;
      WriteRow(file.writers, file.rows, k, row.rowCase, row.result, file.written);
      console.RowEnded(ConsoleRowOf(file, k), row.rowCase, row.result, false, cost);
      file.reused.erase(found);
      continue;
    }
    results::RowResult result;
    result.reason = "not run: the clip could not be locked";
    const config::TestCase rowCase = RowCase(file.cases[file.rows[k].caseIndex], file.rows[k]);
    WriteRow(file.writers, file.rows, k, rowCase, result, file.written);
    console.RowEnded(ConsoleRowOf(file, k), rowCase, result, false, cost);
  }
}

// While it lives, the batch prints text of its own: the console draws nothing over it.
class BatchOutput {
 public:
  explicit BatchOutput(BatchConsole& console) : console_(console) { console_.BeginOutput(); }
  ~BatchOutput() { console_.EndOutput(); }
  BatchOutput(const BatchOutput&) = delete;
  BatchOutput& operator=(const BatchOutput&) = delete;

 private:
  BatchConsole& console_;
};

// Returns the expected work of each row of file, as the runner's ticket counts it (0 for a row
// that fails before encoding), with the size of a Y4M clip whose case leaves it to the header:
// the estimate of the time left weighs rows by it.
std::vector<double> RowCosts(const FileState& file) {
  std::vector<double> costs;
  std::vector<config::TestCase> described(file.cases.size());
  for (size_t index = 0; index < file.cases.size(); ++index) {
    described[index] = file.cases[index];
    config::TestCase& testCase = described[index];
    if (!file.clipReadable[index] || (testCase.width > 0 && testCase.height > 0)) continue;
    std::FILE* clipFile = platform::OpenRegularFileForReading(testCase.inputFile);
    if (clipFile == nullptr) continue;
    encode::Clip clip;
    std::string reason;
    if (encode::DescribeClip(clipFile, testCase, clip, &reason)) encode::ApplyClip(clip, testCase);
    std::fclose(clipFile);
  }
  costs.reserve(file.rows.size());
  for (const results::RowPlan& row : file.rows) {
    const config::TestCase rowCase = RowCase(described[row.caseIndex], row);
    const bool fails = !file.clipReadable[row.caseIndex] || !RatePointProblem(rowCase, row).empty();
    costs.push_back(fails ? 0 : ExpectedRowCost(rowCase));
  }
  return costs;
}

constexpr char kFileOutOfMemory[] =
    "%s: not enough memory to run the file: its results end at the last row written\n";

}  // namespace

// The row source of one batch loop: prepares each file when the runner asks for its rows, hands
// them out in plan order, writes their results and ends each file in its turn.
class CompareBatch::BatchRowSource : public RowSource {
 public:
  BatchRowSource(const std::vector<FileJob>& jobs, const CompareOptions& options,
                 BatchConsole& console)
      : options_(options), console_(console), scaledClips_(options.scaleClip) {
    console_.SetFileCount(jobs.size());
    for (const FileJob& job : jobs) {
      files_.push_back(std::make_unique<FileState>());
      FileState& file = *files_.back();
      file.configFile = job.configFile;
      file.resultFile = job.resultFile;
      const size_t slash = job.configFile.rfind(platform::kPathSeparator);
      file.name = slash == std::string::npos ? job.configFile : job.configFile.substr(slash + 1);
    }
  }

  bool Next(RowTicket* ticket) override {
    const BatchOutput output(console_);
    while (current_ < files_.size()) {
      FileState& file = *files_[current_];
      if (file.phase == FilePhase::kWaiting) PrepareInTurnOrAhead(file);
      while (file.phase == FilePhase::kOpen && file.next < file.rows.size()) {
        const size_t k = file.next++;
        const results::RowPlan& row = file.rows[k];
        const config::TestCase& parsed = file.cases[row.caseIndex];
        // Rows of a clip that could not be locked are not run; they are written as failed rows
        // in their place.
        if (file.failedClips.count(parsed.inputFile) != 0) continue;
        MakeTicket(file, k, ticket);
        if (TakeFromCache(file, k, *ticket)) {
          // Nothing is running: the row goes out now; else in the turn of the row after it.
          // The files before it end first and what it printed while prepared ahead is shown.
          if (given_ == sunk_) {
            TurnTo(current_);
            WriteRowsNotRun(file, k + 1, console_);
          }
          continue;
        }
        ++given_;
        console_.RowGiven();
        return true;
      }
      ++current_;
    }
    return false;
  }

  void OnStart(const RowTicket& ticket) {
    {
      const BatchOutput output(console_);
      TurnTo(ticket.fileIndex);
    }
    FileState& file = *files_[ticket.fileIndex];
    if (file.phase != FilePhase::kOpen) return;
    const size_t k = ticket.rowNumber - 1;
    {
      const BatchOutput output(console_);
      WriteRowsNotRun(file, k, console_);
      const auto note = file.notes.find(k);
      if (note != file.notes.end()) {
        std::printf("%s\n", note->second.c_str());
        file.notes.erase(note);
      }
    }
    console_.RowStarts(ConsoleRowOf(file, k));
  }

  void OnSink(const RowTicket& ticket, const config::TestCase& rowCase,
              const results::RowResult& result) {
    const BatchOutput output(console_);
    ++sunk_;
    FileState& file = *files_[ticket.fileIndex];
    if (file.phase != FilePhase::kOpen) return;
    try {
      const size_t k = ticket.rowNumber - 1;
      WriteRowsNotRun(file, k, console_);
      ++file.ranRows;
      // A key not made before the row ran (-fresh, an empty cache) is made now, from hashes
      // taken while it ran.
      if (!file.cacheFolder.empty() && k < file.keys.size() && file.keys[k].empty() &&
          ticket.cost > 0) {
        MakeKey(file, k, ticket);
      }
      results::RowResult fingerprinted = result;
      Fingerprint(file, k, rowCase, fingerprinted);
      WriteRow(file.writers, file.rows, k, rowCase, fingerprinted, file.written);
      console_.RowEnded(ConsoleRowOf(file, k), rowCase, fingerprinted, true,
                        k < file.costs.size() ? file.costs[k] : 0);
      Store(file, k, rowCase, fingerprinted);
    } catch (const std::bad_alloc&) {
      OutOfMemory(file);
    }
  }

  // After the runner ran out of memory outside a row: every file begun and not ended stops at
  // the last row written; the rows handed out and not reported are lost with the runner's state.
  void Abandon() {
    const BatchOutput output(console_);
    for (const auto& file : files_) {
      if (file->phase == FilePhase::kOpen) OutOfMemory(*file);
    }
    given_ = sunk_;
  }

  // How far the loop has come: rows handed out, files prepared.
  size_t progress() const { return given_ * (files_.size() + 1) + current_; }

  // Ends every file in turn.
  void Finish() {
    const BatchOutput output(console_);
    TurnTo(files_.size());
  }

  std::vector<int> Statuses() const {
    std::vector<int> statuses;
    for (const auto& file : files_) statuses.push_back(file->status);
    return statuses;
  }

 private:
  // A file is prepared in its turn when every row handed out has been reported: then the files
  // before it have ended and what it prints goes straight out. A runner of rows at once asks
  // ahead; then what it prints is gathered and shown when the file's turn comes.
  void PrepareInTurnOrAhead(FileState& file) {
    file.phase = FilePhase::kClosed;
    if (given_ == sunk_) {
      TurnTo(current_);
      PrepareGuarded(file);
      return;
    }
    platform::OutputCapture capture;
    // Without a capture, the text goes out now rather than never (and nothing is deferred).
    capture.Begin();
    PrepareGuarded(file);
    file.deferred = capture.End();
  }

  void PrepareGuarded(FileState& file) {
    try {
      Prepare(file);
    } catch (const std::bad_alloc&) {
      // The reader's list, the plan or a writer; the writers are closed when the state goes.
      OutOfMemory(file);
    }
  }

  // What the serial batch did for a file before its first row, in the same order.
  void Prepare(FileState& file) {
    std::printf("remove result.txt\n");
    if (!IsReadableEntry(platform::GetFileKind(file.configFile), file.configFile,
                         file.resultFile)) {
      file.tableProblem = "not run: " + file.configFile + " is not a regular file";
      return;
    }
    if (!LockResultFolder(file)) {
      file.status = -1;
      file.tableProblem = "not run: the result folder could not be locked";
      return;
    }
    if (!BeginResultFiles(file.configFile, file.resultFile, options_.provenance, file.results,
                          file.writers, file.allWell)) {
      file.status = -1;
      file.tableProblem = "not run: the table could not be created";
      return;
    }
    config::ConfigReader reader;
    const bool loaded = reader.Load(file.cases, file.configFile);
    if (!ReportReadProblems(file.configFile, loaded, reader)) {
      KeepPreviousResults(file.results, file.writers, file.configFile, file.resultFile);
      file.writers.clear();
      file.tableProblem = "not replaced: " + file.configFile + " could not be read";
      return;
    }
    file.rows = PlanRows(file.cases);
    clipLocks_.Take(file.cases, file.rows, file.configFile, file.failedClips, file.heldClips);
    scaledClips_.Prepare(file.cases, file.rows, file.failedClips);
    file.clipReadable.reserve(file.cases.size());
    for (const config::TestCase& parsed : file.cases) {
      file.clipReadable.push_back(!parsed.inputFile.empty() &&
                                  platform::GetFileKind(parsed.inputFile) ==
                                      platform::FileKind::kRegular);
    }
    file.costs = RowCosts(file);
    console_.FilePlanned(file.costs);
    file.phase = FilePhase::kOpen;
    OpenCache(file);
  }

  // The cache of the file's result folder, made when missing; without it the rows still run.
  // What the keys need (the hashes of the clips, the harness, the libraries and the decoder) is
  // hashed on threads of its own from here on: beside the rows when none can be reused (-fresh,
  // a cache without entries), else waited for by the first lookup, mostly from the stamp memo.
  void OpenCache(FileState& file) {
    if (!options_.cache) return;
    const std::string folder = FolderOf(file.resultFile);
    if (platform::GetFileKind(folder) != platform::FileKind::kDirectory) return;
    const std::string cache = folder + platform::kPathSeparator + results::kRowCacheFolderName;
    const auto judged = cacheFolders_.find(cache);
    if (judged == cacheFolders_.end()) {
      const std::string why = results::OpenRowCacheFolder(cache);
      // Said once per batch: one line, why and what to do.
      if (!why.empty()) std::printf("%s\n", why.c_str());
      cacheFolders_[cache] = why.empty();
      if (!why.empty()) return;
    } else if (!judged->second) {
      return;
    }
    if (hashes_ == nullptr) {
      deferKeys_ = options_.fresh || !results::RowCacheHasEntries(cache);
      hashes_ =
          std::make_unique<results::FileHashes>(cache + platform::kPathSeparator + kStampMemoName);
      results::FileHashes* hashes = hashes_.get();
      // Listed now, before any row ran here: what an encoder loads when it opens is the row's
      // own (kept with its entry), not part of every key.
      const std::vector<std::string> modules = platform::LoadedModulePaths();
      const platform::TerminationSignalsKept kept;
      context_ = std::async(std::launch::async, [hashes, modules] {
                   platform::KeepTerminationSignalsFromThisThread();
                   ContextAnswer answer;
                   answer.ok = results::MakeRowKeyContext(*hashes, modules, &answer.context,
                                                          &answer.reason);
                   return answer;
                 }).share();
    }
    file.cacheFolder = cache;
    file.hashes = hashes_.get();
    file.keys.resize(file.rows.size());
    file.keyTexts.resize(file.rows.size());
    file.perRowFiles = options_.perRowFiles;
    file.decodeStays = !options_.perRowFiles || options_.keepDecode;
    file.leavesStream.assign(file.rows.size(), true);
    file.leavesDecode.assign(file.rows.size(), true);
    std::set<std::string> later;  // paths the rows after k write
    for (size_t k = file.rows.size(); k-- > 0;) {
      const config::TestCase& parsed = file.cases[file.rows[k].caseIndex];
      if (!options_.perRowFiles) {
        file.leavesStream[k] = later.insert(parsed.outputFile).second;
        file.leavesDecode[k] = later.insert(parsed.decodeFile).second;
      }
      if (file.clipReadable[file.rows[k].caseIndex]) HashClip(parsed.inputFile);
    }
  }

  // Starts hashing clip on a thread of its own, unless it was started before.
  void HashClip(const std::string& clip) {
    if (clipHashes_.count(clip) != 0) return;
    results::FileHashes* hashes = hashes_.get();
    const platform::TerminationSignalsKept kept;
    clipHashes_[clip] = std::async(std::launch::async, [hashes, clip] {
                          platform::KeepTerminationSignalsFromThisThread();
                          HashAnswer answer;
                          answer.ok = hashes->Hash(clip, &answer.sha256, &answer.reason);
                          return answer;
                        }).share();
  }

  // Makes row k's key from the hashes (waiting for those not yet taken); false when there is
  // none: a clip that cannot be read (its row says what is wrong), or a file of what runs that
  // cannot be read (said once; no row is then stored or reused).
  bool MakeKey(FileState& file, size_t k, const RowTicket& ticket) {
    const ContextAnswer& context = context_.get();
    if (!context.ok) {
      if (!contextRefusalSaid_) {
        std::printf("result cache not used: %s; every row runs and none is stored\n",
                    context.reason.c_str());
        contextRefusalSaid_ = true;
      }
      return false;
    }
    const auto clip = clipHashes_.find(ticket.rowCase.inputFile);
    if (clip == clipHashes_.end() || !clip->second.get().ok) return false;
    file.keyTexts[k] =
        results::RowKeyText(ticket.rowCase, ticket.row, clip->second.get().sha256, context.context);
    file.keys[k] = results::RowKeyOf(file.keyTexts[k]);
    return true;
  }

  // Finds row k's key and, unless -fresh, its cache entry: true when the row is taken from there
  // (then it waits in file.reused for its turn). A row that fails before encoding has no key.
  bool TakeFromCache(FileState& file, size_t k, const RowTicket& ticket) {
    if (file.cacheFolder.empty() || ticket.cost <= 0 || deferKeys_) return false;
    if (!MakeKey(file, k, ticket)) return false;
    unsigned metrics = 0;
    metric::ParseNames(ticket.rowCase.metrics, &metrics);
    results::CachedRow cached;
    std::string note;
    const std::string entry = results::RowCacheEntryPath(file.cacheFolder, file.keys[k]);
    switch (
        results::LoadCachedRow(file.cacheFolder, file.keys[k], metrics, *hashes_, &cached, &note)) {
      case results::CacheLookup::kMissing:
        return false;
      case results::CacheLookup::kRefused:
        file.notes[k] = "result cache entry " + entry + " not used: " + note + "; the row runs";
        return false;
      case results::CacheLookup::kFound:
        break;
    }
    ReusedRow row;
    row.rowCase = ticket.rowCase;
    if (file.perRowFiles) RowFileNames(row.rowCase, file.name, k + 1);
    row.rowCase.measuredFps = cached.report.measuredFps;
    row.rowCase.measuredBitrate = cached.report.measuredBitrate;
    row.result = std::move(cached.report.result);
    row.result.reused = true;
    row.console = std::move(cached.console);
    row.entry = entry;
    file.reused[k] = std::move(row);
    return true;
  }

  // Gives row k's result its key and the hash of the bitstream it wrote. With the cache in use
  // the stamps of its bitstream and decode file are kept, so a later batch that reuses the row
  // finds them in place without reading them.
  static void Fingerprint(const FileState& file, size_t k, const config::TestCase& rowCase,
                          results::RowResult& result) {
    if (k < file.keys.size()) result.rowKey = file.keys[k];
    std::string reason;
    const bool hashed =
        result.encode.ok &&
        (file.hashes != nullptr
             ? file.hashes->Hash(rowCase.outputFile, &result.bitstreamSha256, &reason)
             : results::FileSha256(rowCase.outputFile, &result.bitstreamSha256, &reason));
    if (!hashed) {
      result.bitstreamSha256.clear();
      return;
    }
    if (file.hashes != nullptr && result.ok && file.decodeStays) {
      file.hashes->RememberMadeFrom(rowCase.decodeFile, result.bitstreamSha256);
    }
  }

  // Stores a well row with a key in the cache, as soon as it has been written, with its
  // bitstream and the libraries its process loaded beyond the batch's.
  void Store(const FileState& file, size_t k, const config::TestCase& rowCase,
             const results::RowResult& result) {
    if (file.cacheFolder.empty() || !result.ok || result.rowKey.empty() ||
        result.bitstreamSha256.empty()) {
      return;
    }
    results::CachedRow row;
    row.report.result = result;
    // Kept as extraLibraries where they matter; the whole list would only make entries longer.
    row.report.result.encode.loadedModules.clear();
    row.report.measuredFps = rowCase.measuredFps;
    row.report.measuredBitrate = rowCase.measuredBitrate;
    row.console = RowLineText(rowCase, result);
    // The case's own list was checked when it was read.
    metric::ParseNames(rowCase.metrics, &row.metrics);
    std::string reason;
    bool stored = ExtraModules(result.encode.loadedModules, &row.extraModules, &reason) &&
                  results::StoreCachedRow(file.cacheFolder, result.rowKey, file.keyTexts[k], row,
                                          rowCase.outputFile, &reason);
    if (!stored) {
      std::printf("row %zu of %s not stored in the result cache %s: %s\n", k + 1, file.name.c_str(),
                  file.cacheFolder.c_str(), reason.c_str());
    }
  }

  // Hashes the libraries of loaded (one path a line) that the batch's own key does not cover.
  bool ExtraModules(const std::string& loaded, std::map<std::string, std::string>* extra,
                    std::string* reason) {
    const std::vector<std::string>& own = context_.get().context.modulePaths;
    size_t start = 0;
    while (start < loaded.size()) {
      size_t end = loaded.find('\n', start);
      if (end == std::string::npos) end = loaded.size();
      const std::string path = loaded.substr(start, end - start);
      start = end + 1;
      if (path.empty() || std::binary_search(own.begin(), own.end(), path)) continue;
      std::string hex, why;
      if (!hashes_->Hash(path, &hex, &why)) {
        *reason = "cannot read the library " + path + " the row loaded: " + why;
        return false;
      }
      (*extra)[path] = hex;
    }
    return true;
  }

  void MakeTicket(const FileState& file, size_t k, RowTicket* ticket) const {
    const results::RowPlan& row = file.rows[k];
    ticket->id = given_;
    ticket->rowCase = RowCase(file.cases[row.caseIndex], row);
    if (options_.threads >= 0 && !CaseSetsThreads(ticket->rowCase.optstring)) {
      ticket->rowCase.threads = options_.threads;
    }
    if (options_.metrics != 0) {
      // The case's own list was checked when it was read.
      unsigned own = 0;
      metric::ParseNames(ticket->rowCase.metrics, &own);
      ticket->rowCase.metrics = metric::Names(own | options_.metrics);
    }
    ticket->rowCase.vmafModels = options_.vmafModels;
    ticket->row = row;
    ticket->fileName = file.name;
    ticket->fileIndex = current_;
    ticket->rowNumber = k + 1;
    // A row that fails before encoding costs nothing; a runner may run it in its own turn.
    const bool fails =
        !file.clipReadable[row.caseIndex] || !RowRefusal(ticket->rowCase, row).empty();
    ticket->cost = fails ? 0 : ExpectedRowCost(ticket->rowCase);
    ticket->memoryBytes = ExpectedRowMemory(ticket->rowCase);
  }

  // Files before index end, in order, each shown first; then file index is shown.
  void TurnTo(size_t index) {
    while (ended_ < index && ended_ < files_.size()) {
      FileState& file = *files_[ended_];
      Show(file);
      End(file);
      ++ended_;
    }
    if (index < files_.size()) Show(*files_[index]);
  }

  // What the file printed while prepared ahead goes out, once.
  static void Show(FileState& file) {
    std::fwrite(file.deferred.data(), 1, file.deferred.size(), stdout);
    file.deferred.clear();
  }

  void End(FileState& file) {
    if (file.phase == FilePhase::kEnded) return;
    const FilePhase phase = file.phase;
    file.phase = FilePhase::kEnded;
    if (phase == FilePhase::kWaiting && file.tableProblem.empty()) file.tableProblem = "not run";
    if (phase == FilePhase::kOpen) {
      try {
        WriteRowsNotRun(file, file.rows.size(), console_);
        file.tableProblem =
            FinishResultFiles(file.results, file.writers, file.allWell, file.resultFile);
        if (options_.cache && !file.rows.empty()) {
          std::printf("%zu of %zu rows reused from the result cache (%zu ran)\n", file.reusedRows,
                      file.rows.size(), file.ranRows);
        }
        SaveMemo();
      } catch (const std::bad_alloc&) {
        OutOfMemory(file);
      }
    }
    console_.TableEnded(file.resultFile, file.tableProblem);
    clipLocks_.Release(file.heldClips);
    // Nothing of an ended file is needed any more: its memory goes back now.
    file.results = results::ResultWriters();
    file.writers.clear();
    std::vector<config::TestCase>().swap(file.cases);
    std::vector<results::RowPlan>().swap(file.rows);
    std::vector<double>().swap(file.costs);
  }

  void OutOfMemory(FileState& file) {
    std::printf(kFileOutOfMemory, file.configFile.c_str());
    file.status = -1;
    file.tableProblem = "not replaced: not enough memory to run the file";
    if (file.phase == FilePhase::kOpen) file.phase = FilePhase::kClosed;
    // The writers close their files as they go; the partial files stay and replace nothing.
    file.writers.clear();
    file.results = results::ResultWriters();
    clipLocks_.Release(file.heldClips);
  }

  // Takes the lock of the file's result folder, waiting for another run that holds it, unless it
  // is held already; false when the lock file cannot be used in an existing folder.
  bool LockResultFolder(const FileState& file) {
    const std::string folder = FolderOf(file.resultFile);
    if (folderLock_.locked() && folder == lockedFolder_) return true;
    folderLock_.Unlock();
    lockedFolder_.clear();
    // Without the folder there is nothing to guard: the table cannot be created and says so.
    if (platform::GetFileKind(folder) != platform::FileKind::kDirectory) return true;
    const std::string lockPath = folder + platform::kPathSeparator + kFolderLockName;
    std::string reason;
    if (folderLock_.Lock(lockPath, RunDescription(FolderOf(file.configFile)), SayWaiting(lockPath),
                         &reason) != platform::LockOutcome::kLocked) {
      std::printf("cannot lock %s: %s; %s is not run\n", lockPath.c_str(), reason.c_str(),
                  file.configFile.c_str());
      return false;
    }
    lockedFolder_ = folder;
    return true;
  }

  CompareOptions options_;
  BatchConsole& console_;
  std::vector<std::unique_ptr<FileState>> files_;
  size_t current_ = 0;  // the file whose rows are being handed out
  size_t ended_ = 0;    // files before this one have ended
  size_t given_ = 0;    // rows handed out
  size_t sunk_ = 0;     // rows reported
  // One lock of the result folder for the whole loop: a second run waits for all of it.
  platform::FileLock folderLock_{platform::LockFileAfterUse::kRemove};
  std::string lockedFolder_;
  ClipLocks clipLocks_;
  ScaledClips scaledClips_;  // the down-scaled clips met so far in this batch
  // The result cache: the folders judged (true: used), the stamp memo and every file's hash,
  // what every key shares, each clip's hash; all hashed once per batch.
  struct HashAnswer {
    bool ok = false;
    std::string sha256, reason;
  };
  struct ContextAnswer {
    bool ok = false;
    results::RowKeyContext context;
    std::string reason;
  };
  void SaveMemo() {
    if (hashes_ == nullptr) return;
    // Only once what was being hashed is done: the memo then holds it.
    for (const auto& clip : clipHashes_) clip.second.wait();
    context_.wait();
    std::string reason;
    // Without the memo the next batch reads the files again; nothing else is lost.
    hashes_->Save(&reason);
  }
  std::map<std::string, bool> cacheFolders_;
  std::unique_ptr<results::FileHashes> hashes_;
  bool deferKeys_ = false;  // -fresh or an empty cache: keys are made once the rows ran
  std::shared_future<ContextAnswer> context_;
  std::map<std::string, std::shared_future<HashAnswer>> clipHashes_;
  bool contextRefusalSaid_ = false;
};

CompareBatch::CompareBatch() : runner_(std::make_unique<SerialRowRunner>()) {}

CompareBatch::CompareBatch(std::unique_ptr<RowRunner> runner, const CompareOptions& options)
    : runner_(std::move(runner)), options_(options) {}

CompareBatch::~CompareBatch() = default;

int CompareBatch::Run() {
  // Without the decoder no row can be measured: nothing is encoded, no table is touched.
  const std::string decoder = check::MissingDecoderProblem();
  if (!decoder.empty()) {
    std::printf("%s\n", decoder.c_str());
    return 1;
  }
  // -quiet: the rows' own text and the batch's goes nowhere; the console still writes each row's
  // line where standard output went.
  platform::OutputDiversion diversion;
  const bool quiet = options_.quiet && diversion.Begin();
  BatchConsoleOptions consoleOptions;
  consoleOptions.status = stderr;
  consoleOptions.statusLine = platform::StandardErrorIsTerminal();
  consoleOptions.rowTextOnTerminal = !quiet && platform::StandardOutputIsTerminal();
  consoleOptions.columns = platform::StandardErrorColumns();
  consoleOptions.rowLines = quiet ? diversion.original() : nullptr;
  consoleOptions.rowsAtOnce = options_.provenance.jobs > 1 ? options_.provenance.jobs : 1;
  BatchConsole console(consoleOptions);
  // What -check finds (but the encoder probe and what the batch says itself), before the first
  // row and on standard error: standard output stays the batch's report.
  check::PrintCompareWarnings(stderr, options_.metrics, options_.vmafModels);
  if (!ScanConfigFolder()) console.Note("configure folder not found: nothing was run");
  std::vector<FileJob> jobs;
  for (const std::string& name : configFiles) {
    resultPath = std::string("..") + platform::kPathSeparator + "result" +
                 platform::kPathSeparator + name + ".csv";
    configPath = kConfigFolder + std::string(1, platform::kPathSeparator) + name;
    jobs.push_back({configPath, resultPath});
  }
  // A file whose table cannot be opened has said so; the next one still runs.
  RunFiles(jobs, console);
  console.Finish();
  return 1;
}

bool CompareBatch::ScanConfigFolder() {
  std::vector<std::string> names;
  if (!platform::ListFolder(kConfigFolder, names)) {
    std::printf("configure folder not found!!!\n");
    std::printf(
        "looked for %s: run zrharness -compare in the folder that holds configure/ (the test "
        "descriptions) beside ../result/ (docs/compare.md)\n",
        platform::CanonicalLockPath(kConfigFolder).c_str());
    return false;
  }
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    // A substring, not a suffix: old.xml.bak runs too, a.XML does not.
    if (name.find(".xml") != std::string::npos) configFiles.push_back(name);
  }
  return true;
}

int CompareBatch::RunConfigFile() { return RunConfigFile(configPath, resultPath); }

int CompareBatch::RunConfigFile(const std::string& configFile, const std::string& resultFile) {
  // One file on its own, as the tests run it: no status line, no summary.
  BatchConsole silent{BatchConsoleOptions()};
  return RunFiles({{configFile, resultFile}}, silent).front();
}

std::vector<int> CompareBatch::RunFiles(const std::vector<FileJob>& jobs, BatchConsole& console) {
  BatchRowSource source(jobs, options_, console);
  const RowStart onStart = [&source](const RowTicket& ticket) { source.OnStart(ticket); };
  const RowSink sink = [&source](const RowTicket& ticket, const config::TestCase& rowCase,
                                 const results::RowResult& result) {
    source.OnSink(ticket, rowCase, result);
  };
  for (;;) {
    const size_t before = source.progress();
    try {
      runner_->Run(source, onStart, sink);
      break;
    } catch (const std::bad_alloc&) {
      // The runner's own state, outside any row (rows guard themselves).
      source.Abandon();
      // Another try goes on with the next file; a runner that cannot even start gives up.
      if (source.progress() == before) break;
    }
  }
  source.Finish();
  return source.Statuses();
}

}  // namespace compare
