// CompareBatch: the -compare run over every configuration file of the configure folder. It hands
// the rows of every file, in plan order, to its RowRunner through one loop, whatever the runner:
// the serial runner asks for one row at a time, a runner of rows at once asks ahead. A file is
// prepared (its result files begun, then the file read, planned and its clips locked) only when
// the runner asks for a row beyond the files prepared so far; every row's result goes to the
// file's RowWriters (compare/row.h), and the file ends (its result files replace the previous
// ones, results/result_writers.h) once its last row has been handed on. What the batch prints for
// a file comes out in the file's turn, so the console reads as one row after the other however
// the rows ran. While it writes results the batch holds the lock of the result folder, and while
// a file's rows run, the locks of their clips, so two runs never mix their results
// (docs/compare.md).
#ifndef ZRHARNESS_COMPARE_COMPARE_BATCH_H_
#define ZRHARNESS_COMPARE_COMPARE_BATCH_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compare/row.h"
#include "compare/scaled_clips.h"
#include "platform/file_lock.h"
#include "results/provenance.h"

namespace compare {

// Options of the whole batch, the same for every row.
struct CompareOptions {
  // -threads T: the thread count (setting3, and the THREAD column) of every case whose optstring
  // sets no threads (CaseSetsThreads); -1 leaves every case as it is (the encoder's default).
  int32_t threads = -1;
  // -metrics LIST: the extra metrics (bits of the metric table, metric/metric_table.h) added to
  // every case's own, so a row run in a process of its own gets them with its case.
  unsigned metrics = 0;
  // -vmaf-models DIR: the folder the VMAF models are read from first (every row's case carries
  // it); "" for the default search (results/vmaf_model_file.h).
  std::string vmafModels;
  // How the batch was asked to run (command line, -jobs, -threads, the encoder library's
  // versions), recorded in every table's sidecar; the rest is found out per table.
  Provenance provenance;
  // The result cache (results/row_cache.h, docs/compare.md#the-result-cache): each well row is
  // stored under its key in the result folder's cache, and a row whose key is stored is taken from
  // there rather than run. fresh (-fresh) runs every row, still storing them.
  bool cache = false;
  bool fresh = false;
  // Makes the down-scaled clips of cases with scales (compare/scaled_clips.h); without it their
  // scaled rows fail.
  ClipScaler scaleClip;
  // The files a row leaves, which a reused row leaves too: perRowFiles, each row its own
  // bitstream and decode file (RowFileNames, as rows at once write them), else every row of a
  // case the case's own; keepDecode, a row's decode file stays when it has files of its own.
  bool perRowFiles = false;
  bool keepDecode = false;
  // -quiet: instead of the rows' own text, one line per row on standard output (BatchConsole).
  bool quiet = false;
};

class BatchConsole;

class CompareBatch {
 public:
  // Runs rows one after the other on this thread.
  CompareBatch();
  // Runs rows through runner.
  explicit CompareBatch(std::unique_ptr<RowRunner> runner,
                        const CompareOptions& options = CompareOptions());
  ~CompareBatch();
  CompareBatch(const CompareBatch&) = delete;
  CompareBatch& operator=(const CompareBatch&) = delete;

  // Runs every configuration file of the configure folder, then writes the summary of the run on
  // standard error (compare/batch_console.h); returns 1.
  int Run();
  // Fills configFiles with the names in configure/ that contain ".xml", in sorted order; false
  // (and said on standard output) when there is no configure folder.
  bool ScanConfigFolder();
  // Runs configPath into resultPath; returns 0, or -1 when the CSV file cannot be opened.
  int RunConfigFile();
  // Runs the configuration file configFile into its result files, the table at resultFile;
  // returns 0, or -1 when the table cannot be created or its folder cannot be locked (the file
  // is then not read), or when the memory ran out outside a row (said on standard output; the
  // batch goes on with the next file). A configuration file that cannot be read at all, or is no
  // regular file, leaves the previous result files as they were.
  int RunConfigFile(const std::string& configFile, const std::string& resultFile);

  std::string resultPath;  // the table of the file run last
  std::string configPath;  // the file run last
  std::vector<std::string> configFiles;

 private:
  // The row source of one batch loop, over the files of one Run: prepares each file when the
  // runner asks for its rows, hands them out in plan order, writes their results and ends each
  // file in its turn.
  class BatchRowSource;

  struct FileJob {
    std::string configFile, resultFile;
  };
  // The one batch loop, for every runner: runs jobs in order through the runner; returns each
  // file's result (0 or -1, as RunConfigFile). Serial and rows at once alike (it replaced the
  // two loops of old, RunLockedConfigFile and RunAllFilesAtOnce).
  std::vector<int> RunFiles(const std::vector<FileJob>& jobs, BatchConsole& console);

  std::unique_ptr<RowRunner> runner_;
  CompareOptions options_;
};

}  // namespace compare

#endif  // ZRHARNESS_COMPARE_COMPARE_BATCH_H_
