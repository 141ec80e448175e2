#include "compare/compare_batch.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/config_check.h"
#include "compare/batch_progress.h"
#include "config/config_reader.h"
#include "metric/metric_table.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/file_access.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/output_capture.h"
#include "results/result_writers.h"
#include "results/row_cache.h"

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
bool ReportReadProblems(const std::string& configPath, bool loaded, const ConfigReader& reader) {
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
  void Take(const std::vector<TestCase>& cases, const std::vector<RowPlan>& rows,
            const std::string& configFile, std::set<std::string>& failed,
            std::vector<std::string>& held) {
    std::map<std::string, std::string> clips;  // canonical lock path -> clip
    std::set<size_t> seenCases;
    for (const RowPlan& row : rows) {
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
                      const Provenance& provenance, ResultWriters& results,
                      std::vector<RowWriter*>& writers, bool& allWell) {
  results = MakeResultWriters(configFile, resultFile, provenance);
  if (!results.writers.front()->Begin()) {
    // Created but not written (a full disk, a file-size limit): the table says why; nothing of
    // this file runs, and the previous results stay.
    const ResultFile& table = results.files.front();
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
void KeepPreviousResults(const ResultWriters& results, const std::vector<RowWriter*>& writers,
                         const std::string& configFile, const std::string& resultFile) {
  for (RowWriter* writer : writers) writer->End();
  DiscardResultFiles(results.files);
  std::printf("%s: the previous results stay: %s could not be read\n", resultFile.c_str(),
              configFile.c_str());
}

// Ends the file's result files and, when every one of them is whole on the disk, moves them over
// the previous ones; otherwise the previous ones stay and the partial ones are left to look at.
void FinishResultFiles(const ResultWriters& results, const std::vector<RowWriter*>& writers,
                       bool allWell, const std::string& resultFile) {
  for (RowWriter* writer : writers) {
    if (!writer->End()) allWell = false;
  }
  std::string failedPath;
  std::string reason;
  if (!allWell) {
    std::printf("%s: the previous results stay; this run's are left in %s\n", resultFile.c_str(),
                results.files.front().partialPath.c_str());
  } else if (!CommitResultFiles(results.files, &failedPath, &reason)) {
    std::printf("cannot replace %s: %s\n", failedPath.c_str(), reason.c_str());
  }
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
void WriteRow(const std::vector<RowWriter*>& writers, const std::vector<RowPlan>& rows, size_t k,
              const TestCase& rowCase, const RowResult& result, size_t& written) {
  for (RowWriter* writer : writers) writer->Write(rowCase, rows[k], result);
  written = k + 1;
}

// A row taken from the result cache, written in its turn.
struct ReusedRow {
  TestCase rowCase;
  RowResult result;
  std::string console;  // the row's line as it printed it when it ran
  std::string entry;    // the cache entry's path
};

// One configuration file of a batch, from its preparation to its end.
struct FileState {
  std::string name, configFile, resultFile;
  int status = 0;         // what RunConfigFile returns for it
  bool prepared = false;  // its result files were begun (or refused) and it was read
  bool shown = false;     // what its preparation printed is on the console
  bool ended = false;
  std::string deferred;  // what its preparation printed while earlier files' rows still ran
  ResultWriters results;
  std::vector<RowWriter*> writers;  // the result files that began
  bool open = false;                // its rows are run and written
  bool allWell = true;
  std::vector<TestCase> cases;
  std::vector<RowPlan> rows;
  std::vector<bool> clipReadable;  // per case: its clip is a regular file
  std::set<std::string> failedClips;
  std::vector<std::string> heldClips;
  size_t next = 0;     // the next row of rows to hand out
  size_t written = 0;  // rows of rows handed to the writers so far
  std::unique_ptr<BatchProgress> progress;
  std::string cacheFolder;              // the result cache; "" when rows are not stored
  std::vector<std::string> keys;        // per row: its key ("" when it has none)
  std::vector<std::string> keyTexts;    // per row: what its key covers
  std::map<size_t, ReusedRow> reused;   // rows taken from the cache, not yet written
  std::map<size_t, std::string> notes;  // per row: why its cache entry was not used
};

// Writes, in plan order, the rows of file from written up to end that were not handed to the
// runner: a row taken from the cache (its line replayed, said to be reused), or a row whose clip
// could not be locked, as a failed row.
void WriteRowsNotRun(FileState& file, size_t end) {
  for (size_t k = file.written; k < end; ++k) {
    const auto found = file.reused.find(k);
    if (found != file.reused.end()) {
      const ReusedRow& row = found->second;
      std::printf("row %zu of %s reused from the result cache (%s); its speeds are those stored\n",
                  k + 1, file.name.c_str(), row.entry.c_str());
      std::fwrite(row.console.data(), 1, row.console.size(), stdout);
      WriteRow(file.writers, file.rows, k, row.rowCase, row.result, file.written);
      file.reused.erase(found);
      continue;
    }
    RowResult result;
    result.reason = "not run: the clip could not be locked";
    WriteRow(file.writers, file.rows, k, RowCase(file.cases[file.rows[k].caseIndex], file.rows[k]),
             result, file.written);
  }
}

constexpr char kFileOutOfMemory[] =
    "%s: not enough memory to run the file: its results end at the last row written\n";

}  // namespace

// The row source of one batch loop: prepares each file when the runner asks for its rows, hands
// them out in plan order, writes their results and ends each file in its turn.
class CompareBatch::Files : public RowSource {
 public:
  Files(const std::vector<FileJob>& jobs, const CompareOptions& options) : options_(options) {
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
    while (current_ < files_.size()) {
      FileState& file = *files_[current_];
      if (!file.prepared) PrepareInTurnOrAhead(file);
      while (file.open && file.next < file.rows.size()) {
        const size_t k = file.next++;
        const RowPlan& row = file.rows[k];
        const TestCase& parsed = file.cases[row.caseIndex];
        // Rows of a clip that could not be locked are not run; they are written as failed rows
        // in their place.
        if (file.failedClips.count(parsed.inputFile) != 0) continue;
        MakeTicket(file, k, ticket);
        if (TakeFromCache(file, k, *ticket)) {
          // Nothing is running: the row goes out now; else in the turn of the row after it.
          // The files before it end first and what it printed while prepared ahead is shown.
          if (given_ == sunk_) {
            TurnTo(current_);
            WriteRowsNotRun(file, k + 1);
          }
          continue;
        }
        ++given_;
        return true;
      }
      ++current_;
    }
    return false;
  }

  void OnStart(const RowTicket& ticket) {
    TurnTo(ticket.fileIndex);
    FileState& file = *files_[ticket.fileIndex];
    if (!file.open) return;
    const size_t k = ticket.rowNumber - 1;
    WriteRowsNotRun(file, k);
    const auto note = file.notes.find(k);
    if (note != file.notes.end()) {
      std::printf("%s\n", note->second.c_str());
      file.notes.erase(note);
    }
    const RowPlan& row = file.rows[k];
    file.progress->StartRow(static_cast<int>(ticket.rowNumber), static_cast<int>(row.caseIndex) + 1,
                            static_cast<int>(file.cases.size()),
                            row.kind == RateKind::kBitrate ? "bitrate" : "QP", row.value);
  }

  void OnSink(const RowTicket& ticket, const TestCase& rowCase, const RowResult& result) {
    ++sunk_;
    FileState& file = *files_[ticket.fileIndex];
    if (!file.open) return;
    try {
      const size_t k = ticket.rowNumber - 1;
      WriteRowsNotRun(file, k);
      RowResult fingerprinted = result;
      Fingerprint(file, k, rowCase, fingerprinted);
      WriteRow(file.writers, file.rows, k, rowCase, fingerprinted, file.written);
      Store(file, k, rowCase, fingerprinted);
    } catch (const std::bad_alloc&) {
      OutOfMemory(file);
    }
  }

  // After the runner ran out of memory outside a row: every file begun and not ended stops at
  // the last row written; the rows handed out and not reported are lost with the runner's state.
  void Abandon() {
    for (const auto& file : files_) {
      if (file->prepared && !file->ended && file->open) OutOfMemory(*file);
    }
    given_ = sunk_;
  }

  // How far the loop has come: rows handed out, files prepared.
  size_t progress() const { return given_ * (files_.size() + 1) + current_; }

  // Ends every file in turn.
  void Finish() { TurnTo(files_.size()); }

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
    file.prepared = true;
    if (given_ == sunk_) {
      TurnTo(current_);
      file.shown = true;
      PrepareGuarded(file);
      return;
    }
    platform::OutputCapture capture;
    // Without a capture, the text goes out now rather than never.
    file.shown = !capture.Begin();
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
      return;
    }
    if (!LockResultFolder(file)) {
      file.status = -1;
      return;
    }
    if (!BeginResultFiles(file.configFile, file.resultFile, options_.provenance, file.results,
                          file.writers, file.allWell)) {
      file.status = -1;
      return;
    }
    ConfigReader reader;
    const bool loaded = reader.Load(file.cases, file.configFile);
    if (!ReportReadProblems(file.configFile, loaded, reader)) {
      KeepPreviousResults(file.results, file.writers, file.configFile, file.resultFile);
      file.writers.clear();
      return;
    }
    file.rows = PlanRows(file.cases);
    clipLocks_.Take(file.cases, file.rows, file.configFile, file.failedClips, file.heldClips);
    file.clipReadable.reserve(file.cases.size());
    for (const TestCase& parsed : file.cases) {
      file.clipReadable.push_back(!parsed.inputFile.empty() &&
                                  platform::GetFileKind(parsed.inputFile) ==
                                      platform::FileKind::kRegular);
    }
    file.progress = std::make_unique<BatchProgress>(stderr, platform::StandardErrorIsTerminal(),
                                                    file.name, static_cast<int>(file.rows.size()));
    file.open = true;
    OpenCache(file);
  }

  // The cache of the file's result folder, made when missing; without it the rows still run.
  void OpenCache(FileState& file) {
    if (!options_.cache) return;
    const std::string folder = FolderOf(file.resultFile);
    if (platform::GetFileKind(folder) != platform::FileKind::kDirectory) return;
    const std::string cache = folder + platform::kPathSeparator + kRowCacheFolderName;
    std::string reason;
    if (!platform::MakeFolder(cache, &reason)) {
      std::printf("cannot use the result cache %s: %s; every row runs and none is stored\n",
                  cache.c_str(), reason.c_str());
      return;
    }
    file.cacheFolder = cache;
    file.keys.resize(file.rows.size());
    file.keyTexts.resize(file.rows.size());
    if (!keyContextDone_) {
      Provenance found;
      CompleteProvenance(&found);
      keyContext_.encoderLibrary = options_.provenance.encoderLibrary;
      keyContext_.libraryPath = options_.provenance.libraryPath;
      keyContext_.decoderVersion = found.decoderVersion;
      keyContextDone_ = true;
    }
  }

  // Finds row k's key and, unless -fresh, its cache entry: true when the row is taken from there
  // (then it waits in file.reused for its turn). A row that fails before encoding has no key.
  bool TakeFromCache(FileState& file, size_t k, const RowTicket& ticket) {
    if (file.cacheFolder.empty() || ticket.cost <= 0) return false;
    const std::string& clip = ticket.rowCase.inputFile;
    auto identity = clips_.find(clip);
    if (identity == clips_.end()) {
      ClipIdentity read;
      std::string reason;
      // A clip that cannot be read gives no key; its row runs and says what is wrong.
      if (!ReadClipIdentity(clip, &read, &reason)) return false;
      identity = clips_.emplace(clip, read).first;
    }
    file.keyTexts[k] = RowKeyText(ticket.rowCase, ticket.row, identity->second, keyContext_);
    file.keys[k] = RowKeyOf(file.keyTexts[k]);
    if (options_.fresh) return false;
    CachedRow cached;
    std::string note;
    const std::string entry = RowCacheEntryPath(file.cacheFolder, file.keys[k]);
    switch (LoadCachedRow(file.cacheFolder, file.keys[k], &cached, &note)) {
      case CacheLookup::kMissing:
        return false;
      case CacheLookup::kRefused:
        file.notes[k] = "result cache entry " + entry + " not used: " + note + "; the row runs";
        return false;
      case CacheLookup::kFound:
        break;
    }
    ReusedRow row;
    row.rowCase = ticket.rowCase;
    row.rowCase.measuredFps = cached.report.measuredFps;
    row.rowCase.measuredBitrate = cached.report.measuredBitrate;
    row.result = std::move(cached.report.result);
    row.result.reused = true;
    row.console = std::move(cached.console);
    row.entry = entry;
    file.reused[k] = std::move(row);
    return true;
  }

  // Gives row k's result its key and the hash of the bitstream it wrote.
  static void Fingerprint(const FileState& file, size_t k, const TestCase& rowCase,
                          RowResult& result) {
    if (k < file.keys.size()) result.rowKey = file.keys[k];
    std::string reason;
    if (!result.encode.ok || !FileSha256(rowCase.outputFile, &result.bitstreamSha256, &reason)) {
      result.bitstreamSha256.clear();
    }
  }

  // Stores a well row with a key in the cache, as soon as it has been written.
  static void Store(const FileState& file, size_t k, const TestCase& rowCase,
                    const RowResult& result) {
    if (file.cacheFolder.empty() || !result.ok || result.rowKey.empty()) return;
    CachedRow row;
    row.report.result = result;
    row.report.measuredFps = rowCase.measuredFps;
    row.report.measuredBitrate = rowCase.measuredBitrate;
    row.console = RowLineText(rowCase, result);
    std::string reason;
    if (!StoreCachedRow(file.cacheFolder, result.rowKey, file.keyTexts[k], row, &reason)) {
      std::printf("row %zu of %s not stored in the result cache %s: %s\n", k + 1, file.name.c_str(),
                  file.cacheFolder.c_str(), reason.c_str());
    }
  }

  void MakeTicket(const FileState& file, size_t k, RowTicket* ticket) const {
    const RowPlan& row = file.rows[k];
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
        !file.clipReadable[row.caseIndex] || !RatePointProblem(ticket->rowCase, row).empty();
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
    if (index < files_.size() && files_[index]->prepared) Show(*files_[index]);
  }

  static void Show(FileState& file) {
    if (file.shown) return;
    file.shown = true;
    std::fwrite(file.deferred.data(), 1, file.deferred.size(), stdout);
    file.deferred.clear();
  }

  void End(FileState& file) {
    if (file.ended) return;
    file.ended = true;
    if (file.open) {
      try {
        WriteRowsNotRun(file, file.rows.size());
        FinishResultFiles(file.results, file.writers, file.allWell, file.resultFile);
      } catch (const std::bad_alloc&) {
        OutOfMemory(file);
      }
    }
    file.open = false;
    clipLocks_.Release(file.heldClips);
    // Nothing of an ended file is needed any more: its memory goes back now.
    file.results = ResultWriters();
    file.writers.clear();
    std::vector<TestCase>().swap(file.cases);
    std::vector<RowPlan>().swap(file.rows);
    file.progress.reset();
  }

  void OutOfMemory(FileState& file) {
    std::printf(kFileOutOfMemory, file.configFile.c_str());
    file.status = -1;
    file.open = false;
    // The writers close their files as they go; the partial files stay and replace nothing.
    file.writers.clear();
    file.results = ResultWriters();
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
  std::vector<std::unique_ptr<FileState>> files_;
  size_t current_ = 0;  // the file whose rows are being handed out
  size_t ended_ = 0;    // files before this one have ended
  size_t given_ = 0;    // rows handed out
  size_t sunk_ = 0;     // rows reported
  // One lock of the result folder for the whole loop: a second run waits for all of it.
  platform::FileLock folderLock_{platform::LockFileAfterUse::kRemove};
  std::string lockedFolder_;
  ClipLocks clipLocks_;
  // The result cache: each clip's identity, read once per batch, and what every key shares.
  std::map<std::string, ClipIdentity> clips_;
  RowKeyContext keyContext_;
  bool keyContextDone_ = false;
};

CompareBatch::CompareBatch() : runner_(std::make_unique<SerialRowRunner>()) {}

CompareBatch::CompareBatch(std::unique_ptr<RowRunner> runner, const CompareOptions& options)
    : runner_(std::move(runner)), options_(options) {}

CompareBatch::~CompareBatch() = default;

int CompareBatch::Run() {
  // What -check finds (but the encoder probe and what the batch says itself), before the first
  // row and on standard error: standard output stays the batch's report.
  PrintCompareWarnings(stderr, options_.metrics, options_.vmafModels);
  ScanConfigFolder();
  std::vector<FileJob> jobs;
  for (const std::string& name : configFiles) {
    resultPath = std::string("..") + platform::kPathSeparator + "result" +
                 platform::kPathSeparator + name + ".csv";
    configPath = kConfigFolder + std::string(1, platform::kPathSeparator) + name;
    jobs.push_back({configPath, resultPath});
  }
  // A file whose table cannot be opened has said so; the next one still runs.
  RunFiles(jobs);
  return 1;
}

void CompareBatch::ScanConfigFolder() {
  std::vector<std::string> names;
  if (!platform::ListFolder(kConfigFolder, names)) {
    std::printf("configure folder not found!!!\n");
    std::printf(
        "looked for %s: run zrharness -compare in the folder that holds configure/ (the test "
        "descriptions) beside ../result/ (docs/compare.md)\n",
        platform::CanonicalLockPath(kConfigFolder).c_str());
    return;
  }
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    // A substring, not a suffix: old.xml.bak runs too, a.XML does not.
    if (name.find(".xml") != std::string::npos) configFiles.push_back(name);
  }
}

int CompareBatch::RunConfigFile() { return RunConfigFile(configPath, resultPath); }

int CompareBatch::RunConfigFile(const std::string& configFile, const std::string& resultFile) {
  return RunFiles({{configFile, resultFile}}).front();
}

std::vector<int> CompareBatch::RunFiles(const std::vector<FileJob>& jobs) {
  Files files(jobs, options_);
  const RowStart onStart = [&files](const RowTicket& ticket) { files.OnStart(ticket); };
  const RowSink sink = [&files](const RowTicket& ticket, const TestCase& rowCase,
                                const RowResult& result) { files.OnSink(ticket, rowCase, result); };
  for (;;) {
    const size_t before = files.progress();
    try {
      runner_->Run(files, onStart, sink);
      break;
    } catch (const std::bad_alloc&) {
      // The runner's own state, outside any row (rows guard themselves).
      files.Abandon();
      // Another try goes on with the next file; a runner that cannot even start gives up.
      if (files.progress() == before) break;
    }
  }
  files.Finish();
  return files.Statuses();
}
