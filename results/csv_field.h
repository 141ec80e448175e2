// Quoting of one field of the result tables. A field that holds a comma, a double quote or a line
// break is enclosed in double quotes with its inner quotes doubled (RFC 4180), so a path, preset or
// option text with a comma keeps every later column in place; every other field is written as it
// is, byte for byte.
#ifndef ZRHARNESS_RESULTS_CSV_FIELD_H_
#define ZRHARNESS_RESULTS_CSV_FIELD_H_

#include <string>

namespace results {

// Returns text as it goes into a result table: unchanged, or quoted when it must be.
std::string CsvField(const std::string& text);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_CSV_FIELD_H_
