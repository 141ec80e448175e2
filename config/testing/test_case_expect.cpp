#include "config/testing/test_case_expect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Returns the text of a buffer up to its zero byte, or all of it when it has none.
std::string Text(const char (&buffer)[kTestCaseTextSize]) {
  return std::string(buffer, strnlen(buffer, kTestCaseTextSize));
}

}  // namespace

void ExpectSameTestCase(const TestCase& actual, const TestCase& expected) {
  EXPECT_EQ(actual.inputFile, expected.inputFile);
  EXPECT_EQ(actual.outputFile, expected.outputFile);
  EXPECT_EQ(actual.decodeFile, expected.decodeFile);
  EXPECT_EQ(actual.encoderId, expected.encoderId);
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_EQ(actual.threads, expected.threads);
  EXPECT_EQ(actual.fps, expected.fps);
  EXPECT_EQ(actual.frameCount, expected.frameCount);
  EXPECT_EQ(actual.bitrate, expected.bitrate);
  EXPECT_EQ(actual.rcMode, expected.rcMode);
  EXPECT_EQ(actual.rewind, expected.rewind);
  EXPECT_EQ(actual.measuredFps, expected.measuredFps);
  EXPECT_EQ(actual.measuredBitrate, expected.measuredBitrate);
  EXPECT_EQ(std::memcmp(actual.optstring, expected.optstring, kTestCaseTextSize), 0)
      << "optstring differs: \"" << Text(actual.optstring) << "\"";
  EXPECT_EQ(actual.curQP, expected.curQP);
  EXPECT_EQ(actual.qpList, expected.qpList);
  EXPECT_EQ(actual.bitrateList, expected.bitrateList);
  EXPECT_EQ(std::memcmp(actual.preset, expected.preset, kTestCaseTextSize), 0)
      << "preset differs: \"" << Text(actual.preset) << "\"";
}
