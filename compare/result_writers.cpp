#include "compare/result_writers.h"

#include <memory>
#include <string>
#include <vector>

#include "compare/csv_table_writer.h"
#include "compare/frames_csv_writer.h"
#include "compare/json_sidecar_writer.h"
#include "platform/files.h"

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

std::vector<std::unique_ptr<RowWriter>> MakeResultWriters(const std::string& configPath,
                                                          const std::string& resultPath) {
  std::vector<std::unique_ptr<RowWriter>> writers;
  writers.push_back(std::make_unique<CsvTableWriter>(resultPath));
  const std::string stem = ResultStem(resultPath);
  const size_t slash = configPath.rfind(platform::kPathSeparator);
  const std::string configName =
      slash == std::string::npos ? configPath : configPath.substr(slash + 1);
  writers.push_back(std::make_unique<JsonSidecarWriter>(stem + ".json", configName));
  writers.push_back(std::make_unique<FramesCsvWriter>(stem + ".frames.csv"));
  return writers;
}
