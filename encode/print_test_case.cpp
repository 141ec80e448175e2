/*
 * Prints a test case as labelled lines to the given stream, between two changes of the console
 * colour.
 */
#include "encode/print_test_case.h"

#include "platform/console.h"

namespace encode {

std::ostream& PrintTestCase(std::ostream& stream, const config::TestCase& testCase) {
  // The colour call does not take stream, so text sent to a string or file gets no colour codes
  // from it.
  platform::SetConsoleTextColour(platform::kConsoleDarkYellow);
  stream << "input file: " << testCase.inputFile << std::endl;
  stream << "output file: " << testCase.outputFile << std::endl;
  stream << "encoderId:" << testCase.encoderId << std::endl;
  stream << "width:" << testCase.width << std::endl;
  stream << "height:" << testCase.height << std::endl;
  stream << "fps:" << testCase.fps << std::endl;
  stream << "rcMode:" << testCase.rcMode << std::endl;
  stream << "optstring:" << testCase.optstring << std::endl;
  stream << "preset:" << testCase.preset << std::endl;
  stream << "curQP:" << testCase.curQP << std::endl;
  stream << std::endl;
  // The endl above has flushed the text, so grey cannot overtake it.
  platform::SetConsoleTextColour(platform::kConsoleGrey);
  return stream;
}

}  // namespace encode
