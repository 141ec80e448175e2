#include "report/bd_rate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {
namespace {

int Sign(double v) { return (v > 0) - (v < 0); }

// The three-point end slope, kept shape-preserving: no overshoot past the data and zero where the
// first secant is flat or the estimate turns against it.
double EdgeSlope(double h0, double h1, double m0, double m1) {
  double d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
  if (Sign(d) != Sign(m0)) {
    d = 0;
  } else if (Sign(m0) != Sign(m1) && std::fabs(d) > 3 * std::fabs(m0)) {
    d = 3 * m0;
  }
  return d;
}

// Integral over [sa, sb] (offsets from the piece's left end) of the Hermite cubic of one piece of
// width h through y0, y1 with end slopes d0, d1, in its power form y0 + d0 s + c2 s^2 + c3 s^3.
double HermitePieceIntegral(double h, double y0, double y1, double d0, double d1, double sa,
                            double sb) {
  const double delta = (y1 - y0) / h;
  const double c2 = (3 * delta - 2 * d0 - d1) / h;
  const double c3 = (d0 + d1 - 2 * delta) / (h * h);
  auto antiderivative = [&](double s) {
    return s * (y0 + s * (d0 / 2 + s * (c2 / 3 + s * c3 / 4)));
  };
  return antiderivative(sb) - antiderivative(sa);
}

// Solves the 4x4 system a * c = b by Gaussian elimination with partial pivoting.
void Solve4(double a[4][4], double b[4], double c[4]) {
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (int r = col + 1; r < 4; ++r) {
      const double f = a[r][col] / a[col][col];
      for (int k = col; k < 4; ++k) a[r][k] -= f * a[col][k];
      b[r] -= f * b[col];
    }
  }
  for (int r = 3; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < 4; ++k) s -= a[r][k] * c[k];
    c[r] = s / a[r][r];
  }
}

// Finds whether the least-squares cubic of y over x falls anywhere in [lo, hi]; at is where its
// slope is lowest. Defined with the fit below.
bool CubicFitFalls(const std::vector<double>& x, const std::vector<double>& y, double lo, double hi,
                   double& at);

double Integrate(const std::vector<double>& x, const std::vector<double>& y, double a, double b,
                 BdMethod method) {
  return method == BdMethod::kPchip ? PchipIntegral(x, y, a, b) : CubicFitIntegral(x, y, a, b);
}

std::string Range(double lo, double hi, bool rate) {
  char text[96];
  if (rate) {
    std::snprintf(text, sizeof text, "%.6g to %.6g kbit/s", std::exp(lo), std::exp(hi));
  } else {
    std::snprintf(text, sizeof text, "%.4f to %.4f", lo, hi);
  }
  return text;
}

// The common part of both deltas: x and y are the abscissa and ordinate of each curve (quality
// and log-rate, or log-rate and quality), each sorted by x. Returns the mean of test minus anchor
// over the overlap.
BdResult MeanDifference(const std::vector<double>& ax, const std::vector<double>& ay,
                        const std::vector<double>& tx, const std::vector<double>& ty,
                        BdMethod method, bool xIsRate) {
  BdResult result;
  const double lo = std::max(ax.front(), tx.front());
  const double hi = std::min(ax.back(), tx.back());
  const char* what = xIsRate ? "rate" : "quality";
  if (!(hi > lo)) {
    result.reason = std::string("no overlap of the ") + what + " ranges (anchor " +
                    Range(ax.front(), ax.back(), xIsRate) + ", test " +
                    Range(tx.front(), tx.back(), xIsRate) + ")";
    return result;
  }
  const double anchorSpan = ax.back() - ax.front();
  const double testSpan = tx.back() - tx.front();
  if (hi - lo < 0.5 * anchorSpan || hi - lo < 0.5 * testSpan) {
    result.warning = std::string("the ") + what + " ranges overlap over less than half of " +
                     (hi - lo < 0.5 * anchorSpan ? "the anchor's" : "the test's") + " range (" +
                     Range(lo, hi, xIsRate) + ")";
  }
  // A cubic through points that rise can still turn back between them (near saturation, where
  // quality barely moves with rate); its integral then measures the wiggle, not the curves, so
  // the delta is not computed. PCHIP of rising points never falls.
  if (method == BdMethod::kCubic) {
    for (const bool isAnchor : {true, false}) {
      double at = 0;
      if (!CubicFitFalls(isAnchor ? ax : tx, isAnchor ? ay : ty, lo, hi, at)) continue;
      char where[64];
      if (xIsRate) {
        std::snprintf(where, sizeof where, "near %.6g kbit/s", std::exp(at));
      } else {
        std::snprintf(where, sizeof where, "near quality %.4f", at);
      }
      result.warning.clear();
      result.reason = std::string(isAnchor ? "anchor" : "test") + " curve: the cubic fit of " +
                      (xIsRate ? "quality over log-rate" : "log-rate over quality") +
                      " is not monotone over the overlap (it falls " + where +
                      "); -method pchip can compare these curves";
      return result;
    }
  }
  const double anchorArea = Integrate(ax, ay, lo, hi, method);
  const double testArea = Integrate(tx, ty, lo, hi, method);
  result.ok = true;
  result.value = (testArea - anchorArea) / (hi - lo);
  return result;
}

struct Axes {
  std::vector<double> quality, logRate;
};

// Prepares one curve for a delta, or returns the reason it cannot take part.
std::string CurveAxes(const std::vector<RdPoint>& points, const char* which, Axes& axes) {
  std::vector<RdPoint> sorted;
  const std::string reason = PrepareCurve(points, sorted);
  if (!reason.empty()) return std::string(which) + " curve: " + reason;
  for (const RdPoint& p : sorted) {
    axes.quality.push_back(p.quality);
    axes.logRate.push_back(std::log(p.rate));
  }
  return "";
}

}  // namespace

std::string PrepareCurve(const std::vector<RdPoint>& points, std::vector<RdPoint>& sorted) {
  sorted.clear();
  for (const RdPoint& p : points) {
    if (!std::isfinite(p.rate) || !(p.rate > 0) || !std::isfinite(p.quality)) {
      return "a point has no finite positive rate or no finite quality";
    }
  }
  sorted = points;
  std::sort(sorted.begin(), sorted.end(), [](const RdPoint& a, const RdPoint& b) {
    return a.quality != b.quality ? a.quality < b.quality : a.rate < b.rate;
  });
  sorted.erase(std::unique(sorted.begin(), sorted.end(),
                           [](const RdPoint& a, const RdPoint& b) {
                             return a.quality == b.quality && a.rate == b.rate;
                           }),
               sorted.end());
  if (sorted.size() < kMinCurvePoints) {
    return "fewer than " + std::to_string(kMinCurvePoints) + " distinct points (" +
           std::to_string(sorted.size()) + ")";
  }
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (!(sorted[i].quality > sorted[i - 1].quality) || !(sorted[i].rate > sorted[i - 1].rate)) {
      return "rate does not rise with quality";
    }
  }
  return "";
}

std::vector<double> PchipSlopes(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = x.size();
  std::vector<double> h(n - 1), m(n - 1), d(n, 0.0);
  for (size_t k = 0; k + 1 < n; ++k) {
    h[k] = x[k + 1] - x[k];
    m[k] = (y[k + 1] - y[k]) / h[k];
  }
  if (n == 2) {
    d[0] = d[1] = m[0];
    return d;
  }
  for (size_t k = 1; k + 1 < n; ++k) {
    // A weighted harmonic mean of the neighbouring secants; zero at a local extremum or a flat
    // secant, which is what keeps the interpolant monotone where the data are.
    if (Sign(m[k - 1]) != Sign(m[k]) || m[k - 1] == 0 || m[k] == 0) continue;
    const double w1 = 2 * h[k] + h[k - 1];
    const double w2 = h[k] + 2 * h[k - 1];
    d[k] = (w1 + w2) / (w1 / m[k - 1] + w2 / m[k]);
  }
  d[0] = EdgeSlope(h[0], h[1], m[0], m[1]);
  d[n - 1] = EdgeSlope(h[n - 2], h[n - 3], m[n - 2], m[n - 3]);
  return d;
}

double PchipIntegral(const std::vector<double>& x, const std::vector<double>& y, double a,
                     double b) {
  const std::vector<double> d = PchipSlopes(x, y);
  double sum = 0;
  for (size_t k = 0; k + 1 < x.size(); ++k) {
    const double left = std::max(a, x[k]);
    const double right = std::min(b, x[k + 1]);
    if (!(right > left)) continue;
    sum += HermitePieceIntegral(x[k + 1] - x[k], y[k], y[k + 1], d[k], d[k + 1], left - x[k],
                                right - x[k]);
  }
  return sum;
}

namespace {

// The least-squares cubic of y over x in t = (x - centre) / halfWidth, within [-1, 1], so the
// normal equations stay well conditioned whatever the units of x.
struct CubicFit {
  double centre = 0, halfWidth = 1, c[4] = {};
};

CubicFit FitCubic(const std::vector<double>& x, const std::vector<double>& y) {
  CubicFit fit;
  const auto [lowIt, highIt] = std::minmax_element(x.begin(), x.end());
  fit.centre = (*lowIt + *highIt) / 2;
  fit.halfWidth = (*highIt - *lowIt) / 2;
  const double centre = fit.centre, halfWidth = fit.halfWidth;
  double* c = fit.c;
  double gram[4][4] = {}, rhs[4] = {};
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = (x[i] - centre) / halfWidth;
    double powers[7] = {1};
    for (int p = 1; p < 7; ++p) powers[p] = powers[p - 1] * t;
    for (int r = 0; r < 4; ++r) {
      rhs[r] += powers[r] * y[i];
      for (int k = 0; k < 4; ++k) gram[r][k] += powers[r + k];
    }
  }
  Solve4(gram, rhs, c);
  return fit;
}

bool CubicFitFalls(const std::vector<double>& x, const std::vector<double>& y, double lo, double hi,
                   double& at) {
  const CubicFit fit = FitCubic(x, y);
  const double* c = fit.c;
  // The slope in t is c1 + 2 c2 t + 3 c3 t^2: lowest at an end of the range or at its vertex.
  auto slope = [c](double t) { return c[1] + t * (2 * c[2] + t * 3 * c[3]); };
  const double tLo = (lo - fit.centre) / fit.halfWidth, tHi = (hi - fit.centre) / fit.halfWidth;
  double lowest = tLo;
  if (slope(tHi) < slope(lowest)) lowest = tHi;
  if (c[3] != 0) {
    const double vertex = -c[2] / (3 * c[3]);
    if (vertex > tLo && vertex < tHi && slope(vertex) < slope(lowest)) lowest = vertex;
  }
  at = fit.centre + lowest * fit.halfWidth;
  return slope(lowest) < 0;
}

}  // namespace

double CubicFitIntegral(const std::vector<double>& x, const std::vector<double>& y, double a,
                        double b) {
  const CubicFit fit = FitCubic(x, y);
  const double centre = fit.centre, halfWidth = fit.halfWidth;
  const double* c = fit.c;
  auto antiderivative = [&](double xv) {
    const double t = (xv - centre) / halfWidth;
    return halfWidth * t * (c[0] + t * (c[1] / 2 + t * (c[2] / 3 + t * c[3] / 4)));
  };
  return antiderivative(b) - antiderivative(a);
}

std::vector<HermitePiece> InterpolantPieces(const std::vector<double>& x,
                                            const std::vector<double>& y, BdMethod method) {
  std::vector<HermitePiece> pieces;
  if (x.size() < 2 || x.size() != y.size()) return pieces;
  if (method == BdMethod::kCubic) {
    if (x.size() < 4) return pieces;
    const CubicFit fit = FitCubic(x, y);
    auto at = [&fit](double xv, double& value, double& slope) {
      const double t = (xv - fit.centre) / fit.halfWidth;
      const double* c = fit.c;
      value = c[0] + t * (c[1] + t * (c[2] + t * c[3]));
      slope = (c[1] + t * (2 * c[2] + t * 3 * c[3])) / fit.halfWidth;
    };
    HermitePiece piece;
    piece.x0 = x.front();
    piece.x1 = x.back();
    at(piece.x0, piece.y0, piece.d0);
    at(piece.x1, piece.y1, piece.d1);
    pieces.push_back(piece);
    return pieces;
  }
  const std::vector<double> d = PchipSlopes(x, y);
  for (size_t k = 0; k + 1 < x.size(); ++k) {
    pieces.push_back({x[k], x[k + 1], y[k], y[k + 1], d[k], d[k + 1]});
  }
  return pieces;
}

void HermiteAt(const HermitePiece& piece, double x, double& value, double& slope) {
  const double h = piece.x1 - piece.x0;
  const double s = x - piece.x0;
  const double delta = (piece.y1 - piece.y0) / h;
  const double c2 = (3 * delta - 2 * piece.d0 - piece.d1) / h;
  const double c3 = (piece.d0 + piece.d1 - 2 * delta) / (h * h);
  value = piece.y0 + s * (piece.d0 + s * (c2 + s * c3));
  slope = piece.d0 + s * (2 * c2 + s * 3 * c3);
}

BdResult BdRate(const std::vector<RdPoint>& anchor, const std::vector<RdPoint>& test,
                BdMethod method) {
  Axes a, t;
  BdResult result;
  result.reason = CurveAxes(anchor, "anchor", a);
  if (result.reason.empty()) result.reason = CurveAxes(test, "test", t);
  if (!result.reason.empty()) return result;
  result = MeanDifference(a.quality, a.logRate, t.quality, t.logRate, method, false);
  if (!result.ok) return result;
  result.value = std::expm1(result.value) * 100;
  // Beyond this the curves have too little in common for a mean rate difference to mean
  // anything; such a number is a symptom (of a fit, or of comparing unlike things), not a result.
  if (std::fabs(result.value) > kMaxBdRatePercent) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "BD-rate %+.2f %% is beyond %.0f %%: the curves are too far apart to compare",
                  result.value, kMaxBdRatePercent);
    result = BdResult{};
    result.reason = text;
  }
  return result;
}

BdResult BdQuality(const std::vector<RdPoint>& anchor, const std::vector<RdPoint>& test,
                   BdMethod method) {
  Axes a, t;
  BdResult result;
  result.reason = CurveAxes(anchor, "anchor", a);
  if (result.reason.empty()) result.reason = CurveAxes(test, "test", t);
  if (!result.reason.empty()) return result;
  // Both axes rise together on a prepared curve, so sorting by quality sorted by rate as well.
  return MeanDifference(a.logRate, a.quality, t.logRate, t.quality, method, true);
}

}  // namespace report
