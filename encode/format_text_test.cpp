#include "encode/format_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace encode;

namespace {

// The buffer with a fence behind it, to see that nothing is written past its end.
struct FencedBuffer {
  char text[kFormatTextSize];
  char fence[64];
};

}  // namespace

TEST(FormatText, FormatsLikePrintfAndReturnsTheLength) {
  char buffer[kFormatTextSize];
  EXPECT_EQ(FormatText(buffer, "%s,%d,%.2f", "X264", 27, 1.5), 12);
  EXPECT_STREQ(buffer, "X264,27,1.50");
  EXPECT_EQ(FormatText(buffer, "%s", ""), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(FormatText, LongestTextFitsAndLongerIsRefusedWhole) {
  const struct {
    size_t length;
    int result;
  } cases[] = {{kFormatTextSize - 1, kFormatTextSize - 1},
               {kFormatTextSize, -1},
               {kFormatTextSize + 5000, -1}};
  for (const auto& c : cases) {
    FencedBuffer buffer;
    std::memset(&buffer, 'F', sizeof buffer);
    const std::string text(c.length, 'a');
    EXPECT_EQ(FormatText(buffer.text, "%s", text.c_str()), c.result) << c.length;
    if (c.result < 0) {
      EXPECT_EQ(buffer.text[0], '\0') << "a refused text leaves the buffer empty";
    } else {
      EXPECT_EQ(std::string(buffer.text), text);
    }
    EXPECT_EQ(std::string(buffer.fence, sizeof buffer.fence), std::string(64, 'F')) << c.length;
  }
}
