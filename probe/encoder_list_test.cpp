#include "probe/encoder_list.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fake_encoder.h"

using namespace probe;

TEST(EncoderList, DescriptionValueFindsWholeLinesOnly) {
  const std::string text =
      "zaradeduda: interface 1\nencoder 20: x\nencoder 200: libsvtav1\n"
      "encoder 200 version: SVT-AV1 v1.4.1\nlast: no line break";
  EXPECT_EQ(DescriptionValue(text, "zaradeduda"), "interface 1");
  EXPECT_EQ(DescriptionValue(text, "encoder 200"), "libsvtav1");
  EXPECT_EQ(DescriptionValue(text, "encoder 200 version"), "SVT-AV1 v1.4.1");
  EXPECT_EQ(DescriptionValue(text, "encoder 2"), "");
  EXPECT_EQ(DescriptionValue(text, "last"), "no line break");
  EXPECT_EQ(DescriptionValue("", "encoder 1"), "");
}

// Every catalogue encoder gets its line and its support line, the refused ones with the
// library's reason, and each object is released.
TEST(EncoderList, ListsEveryCatalogueEncoderWithItsSupport) {
  fake::Reset();
  fake::script().refuseOpen.insert(203);
  fake::script().openError = "no VP9 here";
  testing::internal::CaptureStdout();
  EXPECT_EQ(ListEncoders(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("ID    SHORT NAME", 0), 0u) << out;
  for (const char* expected :
       {"\n1     HW_CODEC_NVIDIA_NVENC", "\n102   RUV265", "\n200   SVTAV1", "\n201   AOMAV1",
        "\n202   RAV1E", "\n203   VP9", "supported here: no (never probed)\n",
        "supported here: no (no VP9 here)\n"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
  }
  size_t lines = 0;
  for (const char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 1u + 2 * encoder::kEncoderCatalogSize);
  EXPECT_EQ(fake::log().liveObjects, 0);
}
