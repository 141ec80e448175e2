#include "encode/print_test_case.h"

#include <cstring>
#include <string>

#include "platform/console.h"

namespace {

// The text buffers are zero-terminated by contract; never read past them if one is not.
std::string BufferText(const char (&text)[kTestCaseTextSize]) {
  return std::string(text, strnlen(text, sizeof text));
}

}  // namespace

std::ostream& PrintTestCase(std::ostream& stream, const TestCase& testCase) {
  platform::SetConsoleTextColour(platform::kConsoleDarkYellow);
  stream << "input file: " << testCase.inputFile << std::endl;
  stream << "output file: " << testCase.outputFile << std::endl;
  stream << "encoderId:" << testCase.encoderId << std::endl;
  stream << "width:" << testCase.width << std::endl;
  stream << "height:" << testCase.height << std::endl;
  stream << "fps:" << testCase.fps << std::endl;
  stream << "rcMode:" << testCase.rcMode << std::endl;
  stream << "optstring:" << BufferText(testCase.optstring) << std::endl;
  stream << "preset:" << BufferText(testCase.preset) << std::endl;
  stream << "curQP:" << testCase.curQP << std::endl;
  stream << std::endl;
  platform::SetConsoleTextColour(platform::kConsoleGrey);
  return stream;
}
