#include "compare/result_writers.h"

#include <memory>
#include <string>
#include <vector>

#include "compare/csv_table_writer.h"

std::vector<std::unique_ptr<RowWriter>> MakeResultWriters(const std::string& /*configPath*/,
                                                          const std::string& resultPath) {
  std::vector<std::unique_ptr<RowWriter>> writers;
  writers.push_back(std::make_unique<CsvTableWriter>(resultPath));
  return writers;
}
