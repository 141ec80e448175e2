#include "config/testing/test_case_expect.h"

#include <gtest/gtest.h>

void ExpectSameTestCase(const config::TestCase& actual, const config::TestCase& expected) {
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
  EXPECT_EQ(actual.optstring, expected.optstring);
  EXPECT_EQ(actual.curQP, expected.curQP);
  EXPECT_EQ(actual.qpList, expected.qpList);
  EXPECT_EQ(actual.bitrateList, expected.bitrateList);
  EXPECT_EQ(actual.preset, expected.preset);
}
