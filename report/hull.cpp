#include "report/hull.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "metric/metric_table.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "report/report_cli.h"
#include "report/report_html.h"

namespace report {
namespace {

// An axis of the metric table (metric::AxisAt): its name, caption, and whether its metric is
// lower-is-better (compared negated, shown as measured).
const char* AxisName(int axis) { return metric::AxisAt(axis).axis->name; }
const char* AxisCaption(int axis) { return metric::AxisAt(axis).axis->caption; }
bool LowerIsBetter(int axis) {
  return metric::kMetrics[metric::AxisAt(axis).metric].better == metric::Better::kLower;
}
// The caption of a lower-is-better axis drawn as measured, lower values up.
std::string MeasuredCaption(int axis) {
  const metric::Metric& m = metric::kMetrics[metric::AxisAt(axis).metric];
  return std::string(m.title) + " (" + m.unit + ", lower up)";
}

// The cross product of (b - a) and (c - a): positive when a, b, c turn left.
double Cross(double ax, double ay, double bx, double by, double cx, double cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::vector<size_t> UpperHull(const std::vector<RdPoint>& points) {
  std::vector<size_t> order(points.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Rising rate; at equal rate the best quality first, so the others are dropped just below.
  std::stable_sort(order.begin(), order.end(), [&points](size_t a, size_t b) {
    if (points[a].rate != points[b].rate) return points[a].rate < points[b].rate;
    return points[a].quality > points[b].quality;
  });
  std::vector<size_t> hull;
  for (const size_t i : order) {
    if (!hull.empty() && points[hull.back()].rate == points[i].rate) continue;
    const double x = points[i].rate, y = points[i].quality;
    // Andrew's monotone chain, upper half: a vertex that does not turn right (clockwise) seen from
    // the left goes, so points on a straight edge are no vertices. "On the edge" allows for
    // rounding (1e-12 of the triangle's extent).
    while (hull.size() >= 2) {
      const RdPoint& a = points[hull[hull.size() - 2]];
      const RdPoint& b = points[hull.back()];
      const double extent = (std::fabs(b.rate - a.rate) + std::fabs(x - a.rate)) *
                            (std::fabs(b.quality - a.quality) + std::fabs(y - a.quality));
      if (Cross(a.rate, a.quality, b.rate, b.quality, x, y) < -1e-12 * extent) break;
      hull.pop_back();
    }
    hull.push_back(i);
  }
  // Past the best quality the hull falls: more rate for less quality is never chosen.
  size_t best = 0;
  for (size_t k = 0; k < hull.size(); ++k) {
    if (points[hull[k]].quality > points[hull[best]].quality) best = k;
  }
  if (!hull.empty()) hull.resize(best + 1);
  return hull;
}

bool ParseLadder(const std::string& text, std::vector<double>& targets, std::string* error) {
  targets.clear();
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    char* stop = nullptr;
    const double value = item.empty() ? 0 : std::strtod(item.c_str(), &stop);
    if (item.empty() || stop != item.c_str() + item.size() || !std::isfinite(value)) {
      *error = "-ladder \"" + text + "\": \"" + item +
               "\" is not a number (give target qualities, e.g. -ladder 36,40,44)";
      return false;
    }
    targets.push_back(value);
    at = end + 1;
  }
  return true;
}

namespace {

// The hull points of a curve, in rising rate.
std::vector<HullPoint> HullOf(const Curve& curve) {
  std::vector<HullPoint> hull;
  for (const size_t i : UpperHull(curve.points)) {
    hull.push_back({curve.points[i].rate, curve.points[i].quality, i});
  }
  return hull;
}

std::vector<RdPoint> RdPointsOf(const std::vector<HullPoint>& hull) {
  std::vector<RdPoint> points;
  for (const HullPoint& p : hull) points.push_back({p.rate, p.quality});
  return points;
}

void CompareHulls(MetricHulls& m, BdMethod method) {
  const Report& r = m.report;
  m.bdRates.assign(r.configs.size(), std::vector<BdResult>(r.clips.size()));
  m.measuredCurves.assign(r.configs.size(), 0);
  for (size_t c = 0; c < r.configs.size(); ++c) {
    const size_t anchor = r.anchorOf[c];
    for (size_t k = 0; k < r.clips.size(); ++k) {
      BdResult& cell = m.bdRates[c][k];
      const int test = r.curveAt[c][k];
      if (test < 0) continue;
      if (!r.curves[test].points.empty()) ++m.measuredCurves[c];
      const int base = anchor == kNoAnchor ? -1 : r.curveAt[anchor][k];
      if (base < 0) {
        // The report's own words for the same cases.
        cell.reason = anchor != kNoAnchor
                          ? "the anchor has no curve for this clip"
                          : std::string("the anchor has no ") +
                                (r.configs[c].qp ? "QP" : "bitrate") + " curves to compare with";
        continue;
      }
      cell = BdRate(RdPointsOf(m.hulls[base]), RdPointsOf(m.hulls[test]), method);
      // The report's own warnings list reads its cells: they say what the hulls gave.
      m.report.cells[c][k].rate = cell;
    }
  }
}

}  // namespace

bool BuildHullReport(const results::FolderContents& contents, const HullOptions& options,
                     HullReport& hull, std::string* error) {
  hull = HullReport();
  hull.options = options;
  std::vector<int> order = {options.report.metric};
  for (int m = 0; m < metric::AxisCount(); ++m) {
    if (m != options.report.metric) order.push_back(m);
  }
  for (const int metric : order) {
    MetricHulls m;
    m.metric = metric;
    ReportOptions each = options.report;
    each.metric = metric;
    each.mergeScales = true;
    if (!BuildReport(contents, each, m.report, error)) {
      // The grouping and the anchor do not depend on the metric: only the first can fail.
      if (hull.metrics.empty()) {
        hull.metrics.push_back(std::move(m));
        return false;
      }
      continue;
    }
    for (Curve& curve : m.report.curves) {
      m.hulls.push_back(HullOf(curve));
      if (!curve.points.empty()) m.measured = true;
      // The points of every scale together are no curve; the hull is, and what keeps it from
      // being compared is its own guard.
      std::vector<RdPoint> sorted;
      const std::string problem = PrepareCurve(RdPointsOf(m.hulls.back()), sorted);
      curve.problem = problem.empty() ? "" : "hull: " + problem;
    }
    CompareHulls(m, options.report.method);
    // Metrics no row holds are left out; the chosen one is always shown.
    if (m.measured || hull.metrics.empty()) hull.metrics.push_back(std::move(m));
  }
  const MetricHulls& chosen = hull.metrics.front();
  // -CIEDE2000 is held negated; its targets are given as Delta-E00 values.
  const double sign = LowerIsBetter(options.report.metric) ? -1 : 1;
  for (const std::vector<HullPoint>& points : chosen.hulls) {
    std::vector<LadderStep> steps;
    for (const double given : options.ladder) {
      LadderStep step;
      step.target = sign * given;
      for (const HullPoint& p : points) {
        if (p.quality >= step.target) {
          step.reached = true;
          step.at = p;
          break;
        }
      }
      steps.push_back(step);
    }
    hull.ladder.push_back(std::move(steps));
  }
  return true;
}

namespace {

double Shown(int metric, double quality) { return LowerIsBetter(metric) ? -quality : quality; }

// "scale 2 (640x360) QP 32"
std::string PlaceText(const PointRow& row) {
  std::string text = "scale " + ScaleText(row.scale);
  if (row.encodedWidth > 0) {
    text += " (" + std::to_string(row.encodedWidth) + "x" + std::to_string(row.encodedHeight) + ")";
  }
  if (row.rateValue > 0) {
    text += row.qp ? " QP " + std::to_string(row.rateValue)
                   : " " + std::to_string(row.rateValue) + " kbit/s target";
  }
  return text;
}

std::string PointText(const MetricHulls& m, const Curve& curve, const HullPoint& p) {
  const PointRow& row = curve.rows[p.point];
  return PlaceText(row) + ": " + Fixed(p.rate, 3) + " kbit/s, " + AxisName(m.metric) + " " +
         Fixed(Shown(m.metric, p.quality), 4) + " [" + row.table + ":" + std::to_string(row.line) +
         "]";
}

std::vector<double> ScalesOf(const Curve& curve) {
  std::vector<double> scales;
  for (const PointRow& row : curve.rows) {
    if (std::find(scales.begin(), scales.end(), row.scale) == scales.end()) {
      scales.push_back(row.scale);
    }
  }
  std::sort(scales.begin(), scales.end());
  return scales;
}

std::string ScalesText(const Curve& curve) {
  std::string text;
  for (const double s : ScalesOf(curve)) text += (text.empty() ? "" : ", ") + ScaleText(s);
  return text;
}

// The mean of a configuration's hull BD-rates without warning, as the report's means count.
bool MeanOf(const std::vector<BdResult>& cells, double& mean, int& used) {
  double sum = 0;
  used = 0;
  for (const BdResult& cell : cells) {
    if (cell.ok && cell.warning.empty()) {
      sum += cell.value;
      ++used;
    }
  }
  if (used > 0) mean = sum / used;
  return used > 0;
}

}  // namespace

namespace {

// Each clip's hulls, point by point.
std::string HullPointsText(const MetricHulls& chosen) {
  const Report& r = chosen.report;
  std::string text;
  for (size_t k = 0; k < r.clips.size(); ++k) {
    text += "\n" + r.clips[k].name + "\n";
    for (size_t c = 0; c < r.configs.size(); ++c) {
      const int i = r.curveAt[c][k];
      if (i < 0) continue;
      const Curve& curve = r.curves[i];
      const std::vector<HullPoint>& points = chosen.hulls[i];
      text += "  " + r.configs[c].name + ": " + std::to_string(points.size()) + " of " +
              std::to_string(curve.points.size()) + " points on the hull (scales " +
              ScalesText(curve) + ")\n";
      for (const HullPoint& p : points) text += "    " + PointText(chosen, curve, p) + "\n";
    }
  }
  return text;
}

// One metric's hull BD-rates: per configuration, each clip and the mean.
std::string BdRatesText(const MetricHulls& m) {
  std::string text = std::string(AxisName(m.metric)) + ":\n";
  if (!m.measured) return text + "  not measured by any row\n";
  for (size_t c = 0; c < m.report.configs.size(); ++c) {
    if (IsAnchor(m.report, c) || m.measuredCurves[c] == 0) continue;
    text += "  " + m.report.configs[c].name + ":\n";
    for (size_t k = 0; k < m.report.clips.size(); ++k) {
      if (m.report.curveAt[c][k] < 0) continue;
      const BdResult& cell = m.bdRates[c][k];
      text += "    " + m.report.clips[k].name + ": " +
              (cell.ok ? FormatPercent(cell.value) +
                             (cell.warning.empty() ? "" : " (warning: " + cell.warning + ")")
                       : "no BD-rate: " + cell.reason) +
              "\n";
    }
    double mean = 0;
    int used = 0;
    text +=
        "    mean: " +
        (MeanOf(m.bdRates[c], mean, used) ? FormatPercent(mean) + " over " + std::to_string(used) +
                                                " clip" + (used == 1 ? "" : "s")
                                          : std::string("none")) +
        "\n";
  }
  return text;
}

// Each curve's rungs, target by target.
std::string LadderText(const HullReport& hull) {
  const MetricHulls& chosen = hull.metrics.front();
  const Report& r = chosen.report;
  std::string text = "\nLadder (" + std::string(AxisName(chosen.metric)) +
                     "): for each target, the hull point that reaches it at the lowest rate\n";
  for (size_t i = 0; i < r.curves.size(); ++i) {
    const Curve& curve = r.curves[i];
    if (curve.points.empty()) continue;
    text += "  " + r.configs[curve.config].name + " on " + r.clips[curve.clip].name + "\n";
    for (const LadderStep& step : hull.ladder[i]) {
      text += "    " + Fixed(Shown(chosen.metric, step.target), 4) + ": " +
              (step.reached
                   ? PointText(chosen, curve, step.at)
                   : "not reached (the hull's best is " +
                         Fixed(Shown(chosen.metric, chosen.hulls[i].back().quality), 4) + ")") +
              "\n";
    }
  }
  return text;
}

}  // namespace

std::string HullText(const HullReport& hull) {
  const MetricHulls& chosen = hull.metrics.front();
  std::string text = "Convex hull of every scale in (bitrate, " +
                     std::string(AxisName(chosen.metric)) +
                     "); anchor: " + AnchorText(chosen.report) + "\n" + HullPointsText(chosen);
  text += "\nHull BD-rate against the anchor's hull (%, " +
          std::string(MethodName(hull.options.report.method)) + "; negative = fewer bits)\n";
  for (const MetricHulls& m : hull.metrics) text += BdRatesText(m);
  if (!hull.options.ladder.empty()) text += LadderText(hull);
  const std::vector<std::string> leftOut = LeftOutLines(chosen.report);
  if (!leftOut.empty()) {
    text += "\nLeft out:\n";
    for (const std::string& line : leftOut) text += "  " + line + "\n";
  }
  return text;
}

namespace {

const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                "#8c564b", "#e377c2", "#17becf", "#7f7f7f", "#bcbd22"};

const char* ColourOf(size_t config) { return kColours[config % 10]; }

std::string Num(double value) { return Fixed(value, 2); }

// The chart's frame: log10 rate across, the metric as shown up (Delta-E00 for -CIEDE2000, whose
// axis runs the other way so that better is still up).
struct Axes {
  double xLo = 0, xHi = 1, yLo = 0, yHi = 1;
  int metric = 0;  // an axis of metric::AxisAt
  static constexpr double kLeft = 60, kTop = 16, kWidth = 560, kHeight = 340;
  bool Flipped() const { return LowerIsBetter(metric); }
  double X(double rate) const { return kLeft + (std::log10(rate) - xLo) / (xHi - xLo) * kWidth; }
  // Returns the height of a value as shown.
  double AtShown(double shown) const {
    const double up = Flipped() ? yHi + yLo - shown : shown;
    return kTop + (yHi - up) / (yHi - yLo) * kHeight;
  }
  // Returns the height of a quality as the curves hold it.
  double Y(double quality) const { return AtShown(Shown(metric, quality)); }
};

// Returns at most about ten round steps over [lo, hi].
double TickStep(double lo, double hi) {
  const double raw = (hi - lo) / 8;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

// Fits the axes around every point of the clip's curves; false when there is none.
bool FitAxes(const MetricHulls& m, size_t clip, Axes& a) {
  const Report& r = m.report;
  a.metric = m.metric;
  bool any = false;
  for (size_t c = 0; c < r.configs.size(); ++c) {
    const int i = r.curveAt[c][clip];
    if (i < 0) continue;
    for (const RdPoint& p : r.curves[i].points) {
      const double x = std::log10(p.rate), y = Shown(m.metric, p.quality);
      if (!any) a.xLo = a.xHi = x, a.yLo = a.yHi = y;
      any = true;
      a.xLo = std::min(a.xLo, x), a.xHi = std::max(a.xHi, x);
      a.yLo = std::min(a.yLo, y), a.yHi = std::max(a.yHi, y);
    }
  }
  // Room around the points; a single value still gets an axis.
  const double xPad = std::max(0.05, (a.xHi - a.xLo) * 0.05);
  const double yPad = std::max(0.1, (a.yHi - a.yLo) * 0.05);
  a.xLo -= xPad, a.xHi += xPad, a.yLo -= yPad, a.yHi += yPad;
  return any;
}

// The frame, grid lines with their values (1, 2, 5 per decade across) and the two captions.
std::string GridSvg(const Axes& a) {
  std::string svg =
      "<rect x=\"60\" y=\"16\" width=\"560\" height=\"340\" fill=\"none\" stroke=\"#999\"/>";
  const double yStep = TickStep(a.yLo, a.yHi);
  for (double t = std::ceil(a.yLo / yStep) * yStep; t <= a.yHi; t += yStep) {
    const double at = a.AtShown(t);
    svg += "<line x1=\"60\" x2=\"620\" y1=\"" + Num(at) + "\" y2=\"" + Num(at) +
           "\" stroke=\"#eee\"/><text x=\"55\" y=\"" + Num(at + 4) +
           "\" text-anchor=\"end\" font-size=\"11\">" + Fixed(t, yStep < 1 ? 1 : 0) + "</text>";
  }
  for (double decade = std::floor(a.xLo); decade <= a.xHi; decade += 1) {
    for (const double m10 : {1.0, 2.0, 5.0}) {
      const double x = decade + std::log10(m10);
      if (x < a.xLo || x > a.xHi) continue;
      const double at = a.X(std::pow(10, x));
      svg += "<line x1=\"" + Num(at) + "\" x2=\"" + Num(at) +
             "\" y1=\"16\" y2=\"356\" stroke=\"#eee\"/><text x=\"" + Num(at) +
             "\" y=\"372\" text-anchor=\"middle\" font-size=\"11\">" +
             Fixed(std::pow(10, x), x < 0 ? 2 : 0) + "</text>";
    }
  }
  const std::string caption =
      a.Flipped() ? MeasuredCaption(a.metric) : std::string(AxisCaption(a.metric));
  return svg +
         "<text x=\"340\" y=\"392\" text-anchor=\"middle\" font-size=\"12\">bitrate (kbit/s, "
         "log scale; hull edges drawn straight)</text><text transform=\"translate(14,186) "
         "rotate(-90)\" text-anchor=\"middle\" font-size=\"12\">" +
         EscapeHtml(caption) + "</text>";
}

// Every scale's own curve of configuration c, faint.
std::string ScaleCurvesSvg(const Axes& a, const Report& r, size_t c, const Curve& curve) {
  std::string svg;
  for (const double s : ScalesOf(curve)) {
    std::vector<RdPoint> own;
    for (size_t p = 0; p < curve.points.size(); ++p) {
      if (curve.rows[p].scale == s) own.push_back(curve.points[p]);
    }
    std::sort(own.begin(), own.end(),
              [](const RdPoint& u, const RdPoint& v) { return u.rate < v.rate; });
    std::string line, dots;
    for (const RdPoint& p : own) {
      line += Num(a.X(p.rate)) + "," + Num(a.Y(p.quality)) + " ";
      dots += "<circle cx=\"" + Num(a.X(p.rate)) + "\" cy=\"" + Num(a.Y(p.quality)) +
              "\" r=\"2\" fill=\"" + ColourOf(c) + "\" fill-opacity=\"0.35\"/>";
    }
    svg += "<g class=\"scale\"><title>" + EscapeHtml(r.configs[c].name) + ", scale " +
           ScaleText(s) + "</title><polyline points=\"" + line + "\" fill=\"none\" stroke=\"" +
           ColourOf(c) + "\" stroke-opacity=\"0.35\" stroke-width=\"1\"/>" + dots + "</g>";
  }
  return svg;
}

// The hull of configuration c, bold, each point named under the pointer.
std::string HullSvg(const Axes& a, const MetricHulls& m, size_t c, int curve) {
  std::string line, dots;
  for (const HullPoint& p : m.hulls[curve]) {
    line += Num(a.X(p.rate)) + "," + Num(a.Y(p.quality)) + " ";
    dots += "<circle cx=\"" + Num(a.X(p.rate)) + "\" cy=\"" + Num(a.Y(p.quality)) +
            "\" r=\"3.5\" fill=\"" + ColourOf(c) + "\"><title>" +
            EscapeHtml(PointText(m, m.report.curves[curve], p)) + "</title></circle>";
  }
  return "<g class=\"hull\"><title>" + EscapeHtml(m.report.configs[c].name) +
         ": convex hull</title><polyline points=\"" + line + "\" fill=\"none\" stroke=\"" +
         ColourOf(c) + "\" stroke-width=\"2.5\"/>" + dots + "</g>";
}

std::string Chart(const MetricHulls& m, size_t clip) {
  const Report& r = m.report;
  Axes a;
  if (!FitAxes(m, clip, a)) return "<p class=\"empty\">No measured points.</p>";
  std::string svg =
      "<svg class=\"chart\" viewBox=\"0 0 640 400\" width=\"640\" height=\"400\" role=\"img\">" +
      GridSvg(a);
  std::string legend = "<p class=\"legend\">";
  for (size_t c = 0; c < r.configs.size(); ++c) {
    const int i = r.curveAt[c][clip];
    if (i < 0) continue;
    svg += ScaleCurvesSvg(a, r, c, r.curves[i]) + HullSvg(a, m, c, i);
    legend += "<span style=\"color:" + std::string(ColourOf(c)) + "\">&#9632;</span> " +
              EscapeHtml(r.configs[c].name) + " &nbsp; ";
  }
  return svg + "</svg>" + legend + "faint: each scale; bold: the hull</p>";
}

std::string BdTableHtml(const MetricHulls& m) {
  const Report& r = m.report;
  std::string html = "<table><tr><th>configuration</th>";
  for (const Clip& clip : r.clips) html += "<th>" + EscapeHtml(clip.name) + "</th>";
  html += "<th>mean</th></tr>";
  for (size_t c = 0; c < r.configs.size(); ++c) {
    if (IsAnchor(r, c) || m.measuredCurves[c] == 0) continue;
    html += "<tr><td>" + EscapeHtml(r.configs[c].name) + "</td>";
    for (size_t k = 0; k < r.clips.size(); ++k) {
      const BdResult& cell = m.bdRates[c][k];
      if (r.curveAt[c][k] < 0) {
        html += "<td></td>";
      } else if (cell.ok) {
        html += "<td" +
                (cell.warning.empty() ? " style=\"" + DeltaCellStyle(cell.value, 30) + "\""
                                      : " title=\"" + EscapeHtml(cell.warning) + "\"") +
                ">" + FormatPercent(cell.value) + (cell.warning.empty() ? "" : " &#9888;") +
                "</td>";
      } else {
        html += "<td title=\"" + EscapeHtml(cell.reason) + "\">&ndash;</td>";
      }
    }
    double mean = 0;
    int used = 0;
    html += "<td>" + (MeanOf(m.bdRates[c], mean, used) ? FormatPercent(mean) : "&ndash;") +
            "</td></tr>";
  }
  return html + "</table>";
}

}  // namespace

std::string HullHtml(const HullReport& hull) {
  const MetricHulls& chosen = hull.metrics.front();
  const Report& r = chosen.report;
  std::string body = "<h1>zrreport -hull: " + EscapeHtml(r.options.folder) + "</h1>";
  body += "<p>Upper convex hull of the rows of every scale of a configuration, in (bitrate, " +
          std::string(AxisCaption(chosen.metric)) + "); anchor: " + EscapeHtml(AnchorText(r)) +
          ". BD-rate compares each hull with the anchor's hull on the same clip (" +
          MethodName(hull.options.report.method) + ").</p>";
  body += "<h2>Hull BD-rate against the anchor's hull</h2>";
  for (const MetricHulls& m : hull.metrics) {
    body += "<h3>" + std::string(AxisCaption(m.metric)) + "</h3>";
    body += m.measured ? BdTableHtml(m) : "<p class=\"empty\">Not measured by any row.</p>";
  }
  body += "<h2>Curves and hulls (" + std::string(AxisCaption(chosen.metric)) + ")</h2>";
  for (size_t k = 0; k < r.clips.size(); ++k) {
    body += "<h3>" + EscapeHtml(r.clips[k].name) + "</h3>" + Chart(chosen, k);
    body += "<table><tr><th>configuration</th><th>hull point</th></tr>";
    for (size_t c = 0; c < r.configs.size(); ++c) {
      const int i = r.curveAt[c][k];
      if (i < 0) continue;
      for (const HullPoint& p : chosen.hulls[i]) {
        body += "<tr><td>" + EscapeHtml(r.configs[c].name) + "</td><td>" +
                EscapeHtml(PointText(chosen, r.curves[i], p)) + "</td></tr>";
      }
    }
    body += "</table>";
  }
  if (!hull.options.ladder.empty()) {
    body += "<h2>Ladder</h2><p class=\"note\">For each target " +
            std::string(AxisName(chosen.metric)) +
            ", the hull point that reaches it at the lowest rate.</p><table><tr>"
            "<th>configuration</th><th>clip</th><th>target</th><th>hull point</th></tr>";
    for (size_t i = 0; i < r.curves.size(); ++i) {
      const Curve& curve = r.curves[i];
      if (curve.points.empty()) continue;
      for (const LadderStep& step : hull.ladder[i]) {
        body += "<tr><td>" + EscapeHtml(r.configs[curve.config].name) + "</td><td>" +
                EscapeHtml(r.clips[curve.clip].name) + "</td><td>" +
                Fixed(Shown(chosen.metric, step.target), 4) + "</td><td>" +
                (step.reached ? EscapeHtml(PointText(chosen, curve, step.at)) : "not reached") +
                "</td></tr>";
      }
    }
    body += "</table>";
  }
  const std::vector<std::string> leftOut = LeftOutLines(r);
  if (!leftOut.empty()) {
    body += "<h2>Warnings</h2><ul>";
    for (const std::string& line : leftOut) body += "<li>" + EscapeHtml(line) + "</li>";
    body += "</ul>";
  }
  if (!r.messages.empty()) {
    body += "<h2>Input problems</h2><ul>";
    for (const std::string& line : r.messages) body += "<li>" + EscapeHtml(line) + "</li>";
    body += "</ul>";
  }
  return HtmlPage("zrreport -hull: " + r.options.folder, body);
}

int RunHull(const ReportOptions& options, std::ostream& out, std::ostream& err) {
  HullOptions hullOptions;
  hullOptions.report = options;
  std::string error;
  if (!options.ladder.empty() && !ParseLadder(options.ladder, hullOptions.ladder, &error)) {
    err << "zrreport: " << error << "\n";
    return 2;
  }
  if (hullOptions.report.htmlPath.empty()) {
    hullOptions.report.htmlPath = options.folder;
    if (hullOptions.report.htmlPath.back() != platform::kPathSeparator) {
      hullOptions.report.htmlPath += platform::kPathSeparator;
    }
    hullOptions.report.htmlPath += "hull.html";
  }
  error = RefusedOutput(hullOptions.report.htmlPath, options.folder);
  if (!error.empty()) {
    err << "zrreport: " << error << "\n";
    return 2;
  }
  const results::FolderContents contents = results::ReadResultFolder(options.folder);
  HullReport hull;
  const bool built = BuildHullReport(contents, hullOptions, hull, &error);
  const Report& r = hull.metrics.front().report;
  for (const std::string& message : r.messages) err << "zrreport: " << message << "\n";
  if (!built) {
    err << "zrreport: " << error << "\n";
    return r.configs.empty() ? 1 : 2;
  }
  out << HullText(hull);
  std::string reason;
  if (!platform::ReplaceFileContents(hullOptions.report.htmlPath, HullHtml(hull), &reason)) {
    err << "zrreport: cannot write " << hullOptions.report.htmlPath << " (" << reason << ")\n";
    return 1;
  }
  out << "\nwrote " << hullOptions.report.htmlPath << "\n";
  return 0;
}

}  // namespace report
