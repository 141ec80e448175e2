// The console print of one test case: ten labelled lines and an empty line, in dark yellow on a
// terminal. The encode run prints the case it is about to encode with it.
#ifndef ZRHARNESS_ENCODE_PRINT_TEST_CASE_H_
#define ZRHARNESS_ENCODE_PRINT_TEST_CASE_H_

#include <ostream>

#include "config/test_case.h"

namespace encode {

// Prints the case's input and output file, encoderId, width, height, fps, rcMode, optstring,
// preset and curQP, one per line (each line flushed), then an empty line; sets the console
// colour to dark yellow before and to grey after (nothing is written for the colour unless
// standard output is a terminal). Returns stream.
std::ostream& PrintTestCase(std::ostream& stream, const config::TestCase& testCase);

}  // namespace encode

#endif  // ZRHARNESS_ENCODE_PRINT_TEST_CASE_H_
