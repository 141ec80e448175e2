/*
 * Checks the exact progress lines of an enabled BatchProgress and the silence of a disabled one,
 * each written to a temporary file and read back.
 */
#include "compare/batch_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Rewinding comes first: the stream stands at its end after the writes, and C requires
// repositioning between writing and reading the same stream.
std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[256];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  return text;
}

TEST(BatchProgress, NamesFileCaseRatePointAndRow) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  BatchProgress progress(out, true, "tests.xml", 4);
  progress.StartRow(1, 1, 2, "bitrate", 1000);
  progress.StartRow(4, 2, 2, "QP", 35);
  EXPECT_EQ(ReadAll(out),
            "[compare] tests.xml: case 1 of 2, bitrate 1000: row 1 of 4\n"
            "[compare] tests.xml: case 2 of 2, QP 35: row 4 of 4\n");
  std::fclose(out);
}

TEST(BatchProgress, WritesNothingWhenDisabled) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  BatchProgress progress(out, false, "tests.xml", 1);
  progress.StartRow(1, 1, 1, "QP", 30);
  EXPECT_EQ(ReadAll(out), "");
  std::fclose(out);
}

}  // namespace
