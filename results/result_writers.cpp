/*
 * Sets up the writers of one run's result files, and later moves their partial files into place or
 * deletes them. The names come from the table's path: "t.xml.csv" gives "t.xml.json",
 * "t.xml.frames.csv" and "t.xml.crops". The files list that MakeResultWriters fills is what
 * CommitResultFiles or DiscardResultFiles takes afterwards.
 */
#include "results/result_writers.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "results/crops_writer.h"
#include "results/csv_table_writer.h"
#include "results/frames_csv_writer.h"
#include "results/json_sidecar_writer.h"

namespace results {

namespace {

// Returns the table's path without ".csv": the stem the other result files share.
std::string ResultStem(const std::string& tablePath) {
  const std::string suffix = ".csv";
  if (tablePath.size() >= suffix.size() &&
      tablePath.compare(tablePath.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return tablePath.substr(0, tablePath.size() - suffix.size());
  }
  return tablePath;
}

}  // namespace

ResultWriters MakeResultWriters(const std::string& configPath, const std::string& resultPath,
                                const Provenance& provenance, const platform::FileSync& sync) {
  ResultWriters set;
  AddResultFile<CsvTableWriter>(set, resultPath, sync);
  const std::string stem = ResultStem(resultPath);
  // The sidecar gets the bare file name; without a separator rfind gives npos and the path is used
  // whole.
  const size_t slash = configPath.rfind(platform::kPathSeparator);
  const std::string configName =
      slash == std::string::npos ? configPath : configPath.substr(slash + 1);
  AddResultFile<JsonSidecarWriter>(set, stem + ".json", configName, provenance, sync);
  AddResultFile<FramesCsvWriter>(set, stem + ".frames.csv", sync);
  AddResultFile<CropsWriter>(set, stem + ".crops", sync);
  return set;
}

bool CommitResultFiles(const std::vector<ResultFile>& files, std::string* failedPath,
                       std::string* reason) {
  for (const ResultFile& file : files) {
    // The first failure ends the loop, so the files after it stay under their partial names.
    // failedPath may be null.
    if (!platform::RenameFile(file.partialPath, file.path, reason)) {
      if (failedPath != nullptr) *failedPath = file.path;
      return false;
    }
  }
  return true;
}

void DiscardResultFiles(const std::vector<ResultFile>& files) {
  for (const ResultFile& file : files) platform::DeleteFile(file.partialPath);
}

}  // namespace results
