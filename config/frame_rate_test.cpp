#include "config/frame_rate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FrameRate, AcceptsTheThreeFormsInTheRangeAndRefusesEverythingElseSayingWhy) {
  struct Case {
    const char* text;
    int32_t num, den;
    const char* why;  // the start of the reason; null when accepted
  };
  const Case cases[] = {
      {"30", 30, 1, nullptr},
      {"1", 1, 1, nullptr},
      {"1000", 1000, 1, nullptr},
      {"30000/1001", 30000, 1001, nullptr},
      {"29.97", 30000, 1001, nullptr},
      {"59.94", 60000, 1001, nullptr},
      {"23.976", 24000, 1001, nullptr},
      {"23.98", 24000, 1001, nullptr},
      {"119.88", 120000, 1001, nullptr},
      {"60000/1001", 60000, 1001, nullptr},
      {"50/2", 25, 1, nullptr},
      {"25.0", 25, 1, nullptr},
      {"12.5", 25, 2, nullptr},
      {"29.9", 299, 10, nullptr},
      {"29.970", 30000, 1001, nullptr},
      {"29.971", 29971, 1000, nullptr},
      {"30000 / 1001", 0, 0, "not a frame rate: write N, N.M or N/D"},
      {" 50/2 ", 0, 0, "not a frame rate"},
      {"30000/-1001", 0, 0, "not a frame rate"},
      {"-30", 0, 0, "not a frame rate"},
      {"1e9/1", 0, 0, "not a frame rate"},
      {"30fps", 0, 0, "not a frame rate"},
      {"", 0, 0, "not a frame rate"},
      {"30/", 0, 0, "not a frame rate"},
      {"a.b", 0, 0, "not a frame rate"},
      {"1.", 0, 0, "not a frame rate"},
      {"99999999999999/1", 0, 0, "not a frame rate"},
      {"1/0", 0, 0, "a frame rate has no zero part"},
      {"0/1001", 0, 0, "a frame rate has no zero part"},
      {"0", 0, 0, "a frame rate has no zero part"},
      {"1/3", 0, 0, "1/3 frames per second is outside the range"},
      {"0.5", 0, 0, "0.5 frames per second is outside the range"},
      {"1000000000/1", 0, 0, "1000000000/1 frames per second is outside the range"},
      {"1001", 0, 0, "1001 frames per second is outside the range"},
      {"100000/65537", 0, 0, "the denominator 65537 of 100000/65537 (reduced) is above 65535"},
  };
  for (const Case& c : cases) {
    int32_t num = 0, den = 0;
    const std::string why = config::ParseFrameRate(c.text, &num, &den);
    if (c.why == nullptr) {
      EXPECT_EQ(why, "") << c.text;
    } else {
      EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.text << ": " << why;
      // Every refusal ends with the accepted forms.
      EXPECT_EQ(why.substr(why.size() - std::string(config::kFrameRateForms).size()),
                config::kFrameRateForms)
          << c.text;
    }
    EXPECT_EQ(num, c.num) << c.text;
    EXPECT_EQ(den, c.den) << c.text;
  }
}

}  // namespace
