#include "compare/result_writers.h"

#include <memory>
#include <string>
#include <vector>

#include "compare/csv_table_writer.h"
#include "platform/files.h"

ResultWriters MakeResultWriters(const std::string& /*configPath*/, const std::string& resultPath) {
  ResultWriters set;
  AddResultFile<CsvTableWriter>(set, resultPath);
  return set;
}

bool CommitResultFiles(const std::vector<ResultFile>& files, std::string* failedPath,
                       std::string* reason) {
  for (const ResultFile& file : files) {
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
