#include "config/scales.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace config {
namespace {

TEST(ParseScales, ReadsDivisorsAndNamesWhatIsWrong) {
  struct Case {
    const char* text;
    std::vector<double> scales;
    const char* problem;  // part of the message; "" when the text is good
  };
  const std::vector<Case> cases = {
      {"1;1.5;2;3;4;6", {1, 1.5, 2, 3, 4, 6}, ""},
      {" 2 ; 1 ", {2, 1}, ""},
      {"", {1}, ""},
      {"1;;2", {}, "\"\" is not a scale"},
      {"1;0.5", {}, "scale 0.5 is outside 1 to 64"},
      {"65", {}, "scale 65 is outside 1 to 64"},
      {"2;2.0", {}, "scale 2.0 is given twice"},
      {"1,2", {}, "\"1,2\" is not a scale"},
      {"-2", {}, "\"-2\" is not a scale"},
      {"1e1", {}, "\"1e1\" is not a scale"},
      {"inf", {}, "\"inf\" is not a scale"},
  };
  for (const Case& c : cases) {
    std::vector<double> scales;
    const std::string problem = ParseScales(c.text, &scales);
    EXPECT_EQ(scales, c.scales) << c.text;
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.text;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
    }
  }
}

TEST(ScaledDimension, RoundsToTheNearestEvenSize) {
  const struct {
    int32_t size;
    double scale;
    int32_t scaled;
  } cases[] = {{1280, 1, 1280},   {1280, 1.5, 854}, {720, 1.5, 480}, {1280, 2, 640},
               {1280, 3, 426},    {720, 3, 240},    {1280, 6, 214},  {720, 6, 120},
               {1920, 1.5, 1280}, {1080, 1.5, 720}, {7, 1, 8},       {4, 64, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScaledDimension(c.size, c.scale), c.scaled) << c.size << " / " << c.scale;
  }
  EXPECT_EQ(ScaledClipPath("clips/a.yuv", 640, 360), "clips/a.yuv.640x360.lanczos.yuv");
}

}  // namespace
}  // namespace config
