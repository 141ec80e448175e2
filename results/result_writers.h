// The result files of one configuration file, and how they replace the previous ones safely.
//
// Every result file is written under its partial name (PATH + ".partial", beside it), flushed row
// by row so a running batch can be watched, and only moved over PATH by CommitResultFiles once
// the file's run has ended and every writer's End has succeeded (End flushes, syncs the file to
// the disk and closes it). Until then the previous PATH stays as it was: a run that fails to
// write, is interrupted or killed, or crashes leaves the previous results whole and its own under
// the partial names. The name is fixed, so even a run killed outright leaves it recognisable;
// the next run of the same file starts it anew: each writer removes what is at its partial name
// (a symbolic link too, never followed) and creates the file exclusively
// (results/result_file_writer.h).
//
// The table comes first: a file whose table cannot be created is not run. A new result file is
// one more AddResultFile line in MakeResultWriters; its writer's constructor takes the path to
// write (the partial name) as its first argument and the FileSync as its last.
#ifndef ZRHARNESS_RESULTS_RESULT_WRITERS_H_
#define ZRHARNESS_RESULTS_RESULT_WRITERS_H_

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "results/provenance.h"
#include "results/row_result.h"

namespace results {

// The name a result file is written under until its run has ended well.
constexpr char kPartialSuffix[] = ".partial";

// One result file: its final path and the partial one its writer writes.
struct ResultFile {
  std::string path;
  std::string partialPath;
};

// The writers of one configuration file, files[k] written by writers[k].
struct ResultWriters {
  std::vector<std::unique_ptr<RowWriter>> writers;
  std::vector<ResultFile> files;
};

// Adds a result file at path whose Writer is constructed with its partial path and args.
template <typename Writer, typename... Args>
void AddResultFile(ResultWriters& set, const std::string& path, Args&&... args) {
  set.files.push_back({path, path + kPartialSuffix});
  set.writers.push_back(
      std::make_unique<Writer>(set.files.back().partialPath, std::forward<Args>(args)...));
}

// Returns the writers for the configuration file configPath whose table is resultPath, the
// table first. provenance goes into the sidecar; what it leaves empty the sidecar finds out
// itself (results/provenance.h). Every writer puts its file on the disk through sync, which must
// outlive them.
ResultWriters MakeResultWriters(const std::string& configPath, const std::string& resultPath,
                                const Provenance& provenance = Provenance(),
                                const platform::FileSync& sync = platform::DiskFileSync());

// Moves every partial file over its final path, in order. Returns false, with the path that
// could not be replaced and why, when a rename fails; the files before it are replaced already.
bool CommitResultFiles(const std::vector<ResultFile>& files, std::string* failedPath,
                       std::string* reason);

// Deletes the partial files (of a run whose results are not wanted, e.g. an unreadable
// configuration file).
void DiscardResultFiles(const std::vector<ResultFile>& files);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_RESULT_WRITERS_H_
