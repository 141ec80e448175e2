// The result files of one configuration file. The table comes first: a file whose table cannot
// be created is not run. A new result file is one more RowWriter appended in MakeResultWriters.
#ifndef ZRHARNESS_COMPARE_RESULT_WRITERS_H_
#define ZRHARNESS_COMPARE_RESULT_WRITERS_H_

#include <memory>
#include <string>
#include <vector>

#include "compare/row.h"

// Returns the writers for the configuration file configPath whose table is resultPath, the
// table first.
std::vector<std::unique_ptr<RowWriter>> MakeResultWriters(const std::string& configPath,
                                                          const std::string& resultPath);

#endif  // ZRHARNESS_COMPARE_RESULT_WRITERS_H_
