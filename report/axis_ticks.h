// The tick and range steps of the report's charts (report_html.cpp), declared here so their test
// can require that any range, however absurd, gives a short, strictly rising list of finite
// ticks.
#ifndef ZRHARNESS_REPORT_AXIS_TICKS_H_
#define ZRHARNESS_REPORT_AXIS_TICKS_H_

#include <vector>

namespace report {
namespace axis {

// No axis gets more ticks than this.
constexpr int kMaxTicks = 60;

// Round ticks (1, 2 or 5 times a power of ten) giving about wanted ticks over [lo, hi].
std::vector<double> LinearTicks(double lo, double hi, int wanted);

// Ticks of a log axis over [lo, hi] (values, not logarithms).
std::vector<double> LogTicks(double lo, double hi);

// Widens [lo, hi] to at least minimum, then by fraction on each side, keeping it finite.
void Pad(double& lo, double& hi, double fraction, double minimum);

}  // namespace axis
}  // namespace report

#endif  // ZRHARNESS_REPORT_AXIS_TICKS_H_
