#include "config/test_case.h"

#include <gtest/gtest.h>

#include "config/testing/test_case_expect.h"

using namespace config;

namespace {

// Sets every field to a non-empty value; the option texts get the longest length the reader takes
// (past any short-string storage), so that a partial clear or a shared copy shows.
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
  testCase.optstring.assign(kTestCaseTextSize - 1, 'o');
  testCase.curQP = 27;
  testCase.qpList = {22, 27, 32};
  testCase.bitrateList = {1000, 2000};
  testCase.preset.assign(kTestCaseTextSize - 1, 'p');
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
  EXPECT_TRUE(testCase.optstring.empty());
  EXPECT_EQ(testCase.curQP, 0);
  EXPECT_TRUE(testCase.qpList.empty());
  EXPECT_TRUE(testCase.bitrateList.empty());
  EXPECT_TRUE(testCase.preset.empty());
}

// Changes every owned part of the copy; the original must not see any of it.
void ChangeEveryOwnedPart(TestCase& testCase) {
  testCase.inputFile += "x";
  testCase.outputFile += "x";
  testCase.decodeFile += "x";
  testCase.optstring[0] = 'X';
  testCase.optstring.back() = 'X';
  testCase.qpList.push_back(51);
  testCase.qpList[0] = 1;
  testCase.bitrateList.clear();
  testCase.preset[0] = 'X';
  testCase.preset.back() = 'X';
}

}  // namespace

TEST(TestCase, ConstructedInTheEmptyState) {
  TestCase testCase;
  ExpectEmptyState(testCase);
}

// A batch holds every parsed case of a file at once: a file of millions of small test elements
// must cost a few hundred bytes per case, not the two kilobytes of fixed text buffers.
TEST(TestCase, AnEmptyCaseIsSmall) { EXPECT_LE(sizeof(TestCase), 512u); }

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

  TestCase target;
  target.qpList = {7, 8, 9, 10};
  target.inputFile = "other.yuv";
  target = original;
  ExpectSameTestCase(target, original);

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
