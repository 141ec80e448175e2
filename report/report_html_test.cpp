/*
 * Checks the tick lists and padded ranges behind the chart axes, and the choice of Pareto-optimal
 * configurations. The tick tests run tables of ordinary and extreme ranges through one shared
 * check of length, order and finiteness, then apply a minimum count per case. The cases share no
 * state, so a new one is simply another table row.
 */
#include "report/report_html.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "report/axis_ticks.h"

namespace report {
namespace {

// An empty list passes, so callers that need ticks must check the count themselves.
void ExpectShortRisingFinite(const std::vector<double>& ticks) {
  EXPECT_LE(ticks.size(), static_cast<size_t>(axis::kMaxTicks));
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_TRUE(std::isfinite(ticks[i])) << i;
    if (i > 0) {
      // Strictly greater, so repeats fail too: doubles near 1e20 lie 16384 apart, and adding a
      // smaller step can give the same value again.
      EXPECT_GT(ticks[i], ticks[i - 1]) << i;
    }
  }
}

// Ranges a damaged file could once reach: each must end in a short list (an endless loop here
// is the fault this guards; the ctest time limit ends it).
TEST(AxisTicks, AnyRangeGivesAShortRisingList) {
  const double big = 1e20;
  const struct {
    const char* name;
    double lo, hi;
    size_t atLeast;  // ticks a sound range must get
  } cases[] = {
      {"an ordinary range", 30, 45, 3},
      {"one ulp at 1e20", big, std::nextafter(big, INFINITY), 0},
      {"one ulp at 1e300", 1e300, std::nextafter(1e300, INFINITY), 0},
      {"an empty range", 5, 5, 0},
      {"the whole double range", -DBL_MAX, DBL_MAX, 0},
      {"infinite", -INFINITY, INFINITY, 0},
      {"not a number", NAN, 1, 0},
      {"reversed", 10, 1, 0},
      {"subnormal", 4.9e-324, 1e-323, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> ticks = axis::LinearTicks(c.lo, c.hi, 6);
    ExpectShortRisingFinite(ticks);
    EXPECT_GE(ticks.size(), c.atLeast);
  }
  const struct {
    const char* name;
    double lo, hi;
    size_t atLeast;
  } logCases[] = {
      {"two decades", 300, 2400, 3},
      {"the whole positive range", 4.9e-324, DBL_MAX, 3},
      {"from zero", 0, 100, 0},
      {"to infinity", 1, INFINITY, 0},
      {"one ulp", 1e300, std::nextafter(1e300, INFINITY), 0},
  };
  for (const auto& c : logCases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> ticks = axis::LogTicks(c.lo, c.hi);
    ExpectShortRisingFinite(ticks);
    EXPECT_GE(ticks.size(), c.atLeast);
    // The whole positive range spans about 631 decades, so one tick for each would break this
    // limit.
    EXPECT_LE(ticks.size(), 20u);
  }
}

TEST(AxisTicks, PaddedRangesAreFiniteAndWide) {
  const double cases[][2] = {{5, 5}, {1e300, 1e300}, {-DBL_MAX, DBL_MAX}, {1e20, 1e20}};
  for (const auto& c : cases) {
    // Pad changes both ends in place, hence the copies.
    double lo = c[0], hi = c[1];
    axis::Pad(lo, hi, 0.1, 1.0);
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi)) << c[0];
    // Finite ends are not enough: DBL_MAX minus -DBL_MAX overflows to infinity.
    EXPECT_TRUE(std::isfinite(hi - lo)) << c[0];
    EXPECT_GT(hi - lo, 0) << c[0];
    // Wide enough that a few ticks fit between doubles there.
    EXPECT_FALSE(axis::LinearTicks(lo, hi, 6).empty()) << c[0];
  }
}

// (BD-rate, frames per second): lower BD-rate and more speed are better.
TEST(SpeedChart, ParetoOptimalConfigurationsAreThoseNoOtherBeatsOnBoth) {
  const struct {
    const char* name;
    std::vector<std::pair<double, double>> points;
    std::vector<size_t> front;
  } cases[] = {
      {"a trade-off: all three", {{0, 400}, {-10, 150}, {-20, 60}}, {2, 1, 0}},
      {"one slower and worse than another", {{0, 400}, {5, 100}, {-20, 60}}, {2, 0}},
      {"as fast but worse", {{-5, 100}, {-2, 100}}, {0}},
      {"equal points are both kept", {{-5, 100}, {-5, 100}, {1, 50}}, {0, 1}},
      {"one point", {{3, 10}}, {0}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Order counts as well: in the trade-off case BD-rates -20, -10 and 0 sit at indexes 2, 1 and
    // 0.
    EXPECT_EQ(ParetoOptimal(c.points), c.front);
  }
}

}  // namespace
}  // namespace report
