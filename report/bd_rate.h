// Bjontegaard deltas between two rate-distortion curves: the mean difference in bitrate at equal
// quality (BD-rate) and in quality at equal bitrate (BD-quality, e.g. BD-PSNR).
//
// Log-rate is interpolated as a function of quality (and quality as a function of log-rate) either
// by a piecewise cubic Hermite interpolant with shape-preserving slopes (PCHIP: Fritsch-Carlson
// interior slopes, three-point end slopes), or by the least-squares cubic polynomial of the classic
// method. Both are integrated in closed form over the overlap of the two curves' ranges; nothing
// is sampled. The functions hold no state and allocate only small vectors.
#ifndef ZRHARNESS_REPORT_BD_RATE_H_
#define ZRHARNESS_REPORT_BD_RATE_H_

#include <string>
#include <vector>

namespace report {

// One measured point of a curve: achieved bitrate in kbit/s (> 0) and quality (e.g. dB).
struct RdPoint {
  double rate = 0;
  double quality = 0;
};

enum class BdMethod { kPchip, kCubic };

// The smallest number of distinct points a curve needs.
constexpr size_t kMinCurvePoints = 4;

// A BD-rate beyond this many percent either way is not computable (its reason says so).
constexpr double kMaxBdRatePercent = 1000;

// The outcome of one delta. When ok is false, value is 0 and reason says why (one of the guard
// texts, see docs/report.md); warning is non-empty when the value stands but is weak (small
// overlap).
struct BdResult {
  bool ok = false;
  double value = 0;  // BD-rate in percent (negative: fewer bits), or BD-quality in quality units
  std::string reason;
  std::string warning;
};

// Checks that points make a usable curve and returns them sorted by quality, exact duplicates
// merged. Returns "" when usable, else the reason: "fewer than 4 distinct points (N)" or
// "rate does not rise with quality".
std::string PrepareCurve(const std::vector<RdPoint>& points, std::vector<RdPoint>& sorted);

// Returns the slopes of the shape-preserving piecewise cubic Hermite interpolant through (x, y);
// x strictly increasing, at least two points.
std::vector<double> PchipSlopes(const std::vector<double>& x, const std::vector<double>& y);

// Returns the integral from a to b of the PCHIP interpolant through (x, y), with
// x[0] <= a <= b <= x.back(). Each piece is integrated exactly.
double PchipIntegral(const std::vector<double>& x, const std::vector<double>& y, double a,
                     double b);

// Fits y as a cubic polynomial of x by least squares (at least four points) and returns its
// integral from a to b.
double CubicFitIntegral(const std::vector<double>& x, const std::vector<double>& y, double a,
                        double b);

// One cubic piece of an interpolant in Hermite form: on [x0, x1] it runs from y0 to y1 with the
// slopes d0 and d1 at its ends. The report draws the curves from these pieces, so what is drawn is
// exactly what is integrated.
struct HermitePiece {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0, d0 = 0, d1 = 0;
};

// Returns the interpolant of y over x (x strictly increasing, at least four points for kCubic,
// two for kPchip) that the method integrates: one piece per interval for kPchip, one piece over
// the whole range for kCubic (a cubic polynomial is its own Hermite form).
std::vector<HermitePiece> InterpolantPieces(const std::vector<double>& x,
                                            const std::vector<double>& y, BdMethod method);

// Returns the value and slope of piece at x (x0 <= x <= x1).
void HermiteAt(const HermitePiece& piece, double x, double& value, double& slope);

// Returns the BD-rate of test against anchor in percent: the mean log-rate difference at equal
// quality over the overlap of their quality ranges, as a rate ratio minus one. Not computable
// (ok false) beyond kMaxBdRatePercent, or with kCubic when either fit falls within the overlap.
BdResult BdRate(const std::vector<RdPoint>& anchor, const std::vector<RdPoint>& test,
                BdMethod method);

// Returns the BD-quality of test against anchor: the mean quality difference at equal log-rate
// over the overlap of their log-rate ranges (positive: test is better). With kCubic, not
// computable when either fit falls within the overlap.
BdResult BdQuality(const std::vector<RdPoint>& anchor, const std::vector<RdPoint>& test,
                   BdMethod method);

}  // namespace report

#endif  // ZRHARNESS_REPORT_BD_RATE_H_
