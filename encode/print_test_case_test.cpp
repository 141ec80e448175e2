#include "encode/print_test_case.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

using namespace encode;

namespace {

config::TestCase ExampleCase() {
  config::TestCase testCase;
  testCase.inputFile = "clip.yuv";
  testCase.outputFile = "clip.yuv.h264";
  testCase.encoderId = 1;
  testCase.width = 1280;
  testCase.height = 720;
  testCase.fps = 30;
  testCase.rcMode = 0;
  testCase.curQP = 27;
  testCase.frameCount = 300;  // not printed
  return testCase;
}

const char kExampleText[] =
    "input file: clip.yuv\n"
    "output file: clip.yuv.h264\n"
    "encoderId:1\n"
    "width:1280\n"
    "height:720\n"
    "fps:30\n"
    "rcMode:0\n"
    "optstring:\n"
    "preset:\n"
    "curQP:27\n"
    "\n";

}  // namespace

TEST(PrintTestCase, PrintsTheTenLinesThenAnEmptyLineWithoutColourOffTerminal) {
  testing::internal::CaptureStdout();
  std::printf("before|");
  std::ostream& result = PrintTestCase(std::cout, ExampleCase());
  std::printf("|after");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(&result, &std::cout);
  // Captured standard output is a file, not a terminal: no escape codes, and printf and the
  // stream keep their order.
  EXPECT_EQ(out, std::string("before|") + kExampleText + "|after");
}

TEST(PrintTestCase, PrintsTheOptionTextsWhole) {
  config::TestCase testCase = ExampleCase();
  testCase.preset = "medium";
  // The longest text the reader lets through.
  testCase.optstring = std::string(config::kTestCaseTextSize - 1, 'o');
  std::ostringstream stream;
  testing::internal::CaptureStdout();
  PrintTestCase(stream, testCase);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string text = stream.str();
  EXPECT_NE(text.find("\noptstring:" + std::string(config::kTestCaseTextSize - 1, 'o') +
                      "\npreset:medium\n"),
            std::string::npos)
      << text;
}

// On a terminal the print is dark yellow and grey follows it, whatever was set before.
TEST(PrintTestCase, ColoursTheTextOnATerminal) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    GTEST_SKIP() << "no pseudo-terminal available";
  }
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(slave, STDOUT_FILENO);
  PrintTestCase(std::cout, ExampleCase());
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(slave);

  std::string got;
  fcntl(master, F_SETFL, O_NONBLOCK);
  char chunk[4096];
  for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) got.append(chunk, n);
  close(master);
  // The terminal turns each line break into CR LF.
  std::string expected = std::string("\033[33m") + kExampleText + "\033[0m";
  for (size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
    expected.insert(at, "\r");
  }
  EXPECT_EQ(got, expected);
}
