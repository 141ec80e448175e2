#include "config/test_case.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/testing/test_case_expect.h"

namespace {

// Sets every field to a non-empty value, and fills both text buffers to their last byte so that a
// partial clear or copy shows.
void FillEveryField(TestCase& testCase) {
  testCase.inputFile = "clip.yuv";
  testCase.outputFile = "clip.yuv.h264";
  testCase.decodeFile = "clip.yuvdecode.yuv";
  testCase.encoderId = 100;
  testCase.width = 1280;
  testCase.height = 720;
  testCase.threads = 4;
  testCase.fps = 30;
  testCase.frameCount = 300;
  testCase.bitrate = 1000;
  testCase.rcMode = 1;
  testCase.rewind = 1;
  testCase.measuredFps = 123.5;
  testCase.measuredBitrate = 987.25;
  std::memset(testCase.optstring, 'o', sizeof testCase.optstring);
  testCase.curQP = 27;
  testCase.qpList = {22, 27, 32};
  testCase.bitrateList = {1000, 2000};
  std::memset(testCase.preset, 'p', sizeof testCase.preset);
}

bool AllZero(const char (&buffer)[kTestCaseTextSize]) {
  for (char c : buffer) {
    if (c != 0) return false;
  }
  return true;
}

void ExpectEmptyState(const TestCase& testCase) {
  EXPECT_TRUE(testCase.inputFile.empty());
  EXPECT_TRUE(testCase.outputFile.empty());
  EXPECT_TRUE(testCase.decodeFile.empty());
  EXPECT_EQ(testCase.encoderId, 0);
  EXPECT_EQ(testCase.width, 0);
  EXPECT_EQ(testCase.height, 0);
  EXPECT_EQ(testCase.threads, 0);
  EXPECT_EQ(testCase.fps, 0);
  EXPECT_EQ(testCase.frameCount, 0);
  EXPECT_EQ(testCase.bitrate, 0);
  EXPECT_EQ(testCase.rcMode, 0);
  EXPECT_EQ(testCase.rewind, 0);
  EXPECT_EQ(testCase.measuredFps, 0.0);
  EXPECT_EQ(testCase.measuredBitrate, 0.0);
  EXPECT_TRUE(AllZero(testCase.optstring)) << "optstring holds a non-zero byte";
  EXPECT_EQ(testCase.curQP, 0);
  EXPECT_TRUE(testCase.qpList.empty());
  EXPECT_TRUE(testCase.bitrateList.empty());
  EXPECT_TRUE(AllZero(testCase.preset)) << "preset holds a non-zero byte";
}

// Changes every owned part of the copy; the original must not see any of it.
void ChangeEveryOwnedPart(TestCase& testCase) {
  testCase.inputFile += "x";
  testCase.outputFile += "x";
  testCase.decodeFile += "x";
  testCase.optstring[0] = 'X';
  testCase.optstring[kTestCaseTextSize - 1] = 'X';
  testCase.qpList.push_back(51);
  testCase.qpList[0] = 1;
  testCase.bitrateList.clear();
  testCase.preset[0] = 'X';
  testCase.preset[kTestCaseTextSize - 1] = 'X';
}

}  // namespace

TEST(TestCase, ConstructedInTheEmptyState) {
  TestCase testCase;
  ExpectEmptyState(testCase);
  EXPECT_EQ(sizeof testCase.optstring, 1024u);
  EXPECT_EQ(sizeof testCase.preset, 1024u);
}

TEST(TestCase, ResetOnAFullyFilledCaseGivesExactlyTheEmptyState) {
  TestCase testCase;
  FillEveryField(testCase);
  testCase.Reset();
  ExpectEmptyState(testCase);
  // A reset case is as good as a new one: it can be filled and reset again.
  FillEveryField(testCase);
  testCase.Reset();
  ExpectEmptyState(testCase);
}

TEST(TestCase, CopyConstructionCopiesEveryFieldAndSharesNothing) {
  TestCase original;
  FillEveryField(original);
  TestCase copy(original);
  ExpectSameTestCase(copy, original);
  EXPECT_NE(copy.qpList.data(), original.qpList.data());
  EXPECT_NE(copy.inputFile.data(), original.inputFile.data());

  ChangeEveryOwnedPart(copy);
  TestCase pristine;
  FillEveryField(pristine);
  ExpectSameTestCase(original, pristine);
}

TEST(TestCase, CopyAssignmentCopiesEveryFieldAndSharesNothing) {
  TestCase original;
  FillEveryField(original);
  // Bytes behind the terminating zero are copied too: both buffers travel whole.
  std::strcpy(original.optstring, "preset=fast");
  std::strcpy(original.preset, "fast");

  TestCase target;
  target.qpList = {7, 8, 9, 10};
  target.inputFile = "other.yuv";
  target = original;
  ExpectSameTestCase(target, original);
  EXPECT_EQ(target.optstring[kTestCaseTextSize - 1], 'o');
  EXPECT_EQ(target.preset[kTestCaseTextSize - 1], 'p');

  TestCase before(original);
  ChangeEveryOwnedPart(target);
  ExpectSameTestCase(original, before);

  // The other way round: changing the original leaves an earlier copy alone.
  TestCase copy;
  copy = original;
  ChangeEveryOwnedPart(original);
  ExpectSameTestCase(copy, before);
}

TEST(TestCase, AssigningAResetCaseEmptiesTheTarget) {
  TestCase target;
  FillEveryField(target);
  TestCase empty;
  FillEveryField(empty);
  empty.Reset();
  target = empty;
  ExpectEmptyState(target);
}
