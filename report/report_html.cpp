#include "report/report_html.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "encoder/frame_format.h"
#include "platform/sha256.h"
#include "report/axis_ticks.h"
#include "report/report_frames.h"
#include "results/crops_writer.h"

namespace report {
namespace axis {

// kMaxTicks bounds every axis, whatever its range: a range that doubles can barely tell apart
// must still end in a short list. Each tick is computed from its index, not by adding steps, so
// a step below the spacing of the doubles at hand ends the list instead of repeating one value
// forever.
std::vector<double> LinearTicks(double lo, double hi, int wanted) {
  std::vector<double> ticks;
  const double raw = (hi - lo) / wanted;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(raw > 0) || !std::isfinite(raw)) return ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double f : {1.0, 2.0, 5.0, 10.0}) {
    step = f * power;
    if (step >= raw) break;
  }
  const double first = std::ceil(lo / step);
  for (int i = 0; i < kMaxTicks; ++i) {
    const double t = (first + i) * step;
    if (t > hi + step * 1e-9) break;
    if (!ticks.empty() && !(t > ticks.back())) break;  // the step no longer moves t
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0 : t);
  }
  return ticks;
}

// Ticks of a log axis: 1, 2, 5 per decade, or every digit when the range is under a decade; over
// many decades only every n-th power of ten, so the list stays short.
std::vector<double> LogTicks(double lo, double hi) {
  std::vector<double> ticks;
  if (!(lo > 0) || !(hi >= lo) || !std::isfinite(hi)) return ticks;
  const int first = static_cast<int>(std::floor(std::log10(lo)));
  const int last = static_cast<int>(std::ceil(std::log10(hi)));
  const int stride = std::max(1, (last - first) / 8);
  for (const bool dense : {false, true}) {
    ticks.clear();
    for (int e = first; e <= last; e += stride) {
      for (int d = 1; d <= 9; ++d) {
        if (d != 1 && (stride > 1 || (!dense && d != 2 && d != 5))) continue;
        const double v = d * std::pow(10.0, e);
        if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) ticks.push_back(v);
      }
    }
    if (ticks.size() >= 3 || stride > 1) break;
  }
  return ticks;
}

// Widens [lo, hi] to at least minimum (and to a part of its size that doubles can still tell
// apart from it), then by fraction on each side; the range is first limited to what its width
// can be computed for.
void Pad(double& lo, double& hi, double fraction, double minimum) {
  // Keep the padded range and its width finite.
  constexpr double kLimit = 1e306;
  lo = std::max(lo, -kLimit);
  hi = std::min(hi, kLimit);
  const double mid = lo / 2 + hi / 2;
  const double least = std::max(minimum, std::fabs(mid) * 1e-6);
  if (!(hi - lo >= least)) {
    lo = mid - least / 2;
    hi = mid + least / 2;
  }
  const double pad = (hi - lo) * fraction;
  lo -= pad;
  hi += pad;
}

}  // namespace axis

namespace {

using axis::LinearTicks;
using axis::LogTicks;
using axis::Pad;

// Ten colours that stay apart on screen and paper; markers change shape every colour cycle
// step as well, so curves stay apart in grey print.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#555555", "#bcbd22", "#17becf"};
constexpr int kMarkers = 4;

const char* Colour(size_t index) { return kColours[index % 10]; }

// A page holds hundreds of thousands of numbers: std::to_chars gives printf's digits ("%.*f",
// "%g") without its locale and format parsing. A value too long for the buffer (none on a chart)
// falls back to printf itself.
std::string Fixed(double value, int decimals = 1) {
  char text[48];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (end.ec == std::errc()) return std::string(text, end.ptr);
  std::string wide(400, '\0');
  wide.resize(std::snprintf(&wide[0], wide.size(), "%.*f", decimals, value));
  return wide;
}

std::string Short(double value) {
  char text[48];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  return std::string(text, end.ec == std::errc() ? end.ptr : text);
}

// One point marker; shape by configuration so that grey print tells curves apart.
std::string Marker(size_t config, double x, double y, const char* colour) {
  const std::string fill = std::string(" fill=\"") + colour + "\"";
  switch (config % kMarkers) {
    case 0:
      return "<circle cx=\"" + Fixed(x) + "\" cy=\"" + Fixed(y) + "\" r=\"3.5\"" + fill + "/>";
    case 1:
      return "<rect x=\"" + Fixed(x - 3.5) + "\" y=\"" + Fixed(y - 3.5) +
             "\" width=\"7\" height=\"7\"" + fill + "/>";
    case 2:
      return "<polygon points=\"" + Fixed(x) + "," + Fixed(y - 4.5) + " " + Fixed(x - 4) + "," +
             Fixed(y + 3) + " " + Fixed(x + 4) + "," + Fixed(y + 3) + "\"" + fill + "/>";
    default:
      return "<polygon points=\"" + Fixed(x) + "," + Fixed(y - 4.5) + " " + Fixed(x + 4.5) + "," +
             Fixed(y) + " " + Fixed(x) + "," + Fixed(y + 4.5) + " " + Fixed(x - 4.5) + "," +
             Fixed(y) + "\"" + fill + "/>";
  }
}

// Charts are drawn at about the width of a phone, so that on one their text keeps its size
// (12 user units shown at 10 CSS pixels or more down to a 334-pixel column).
struct Frame {
  double width = 400, height = 290;
  double left = 56, right = 10, top = 12, bottom = 46;
  double x0, x1, y0, y1;  // data ranges (in log10 on a log axis)
  bool logX = true, logY = false;
  double X(double v) const { return XOf(logX ? std::log10(v) : v); }
  // x of a value already on the axis' scale (log10 of it on a log axis).
  double XOf(double x) const { return left + (x - x0) / (x1 - x0) * (width - left - right); }
  double XScale() const { return (width - left - right) / (x1 - x0); }
  double YScale() const { return (height - top - bottom) / (y1 - y0); }
  double Y(double v) const {
    const double y = logY ? std::log10(v) : v;
    return height - bottom - (y - y0) / (y1 - y0) * (height - top - bottom);
  }
};

std::string GridLine(double x1, double y1, double x2, double y2) {
  return "<line class=\"grid\" x1=\"" + Fixed(x1) + "\" y1=\"" + Fixed(y1) + "\" x2=\"" +
         Fixed(x2) + "\" y2=\"" + Fixed(y2) + "\"/>";
}

std::string TickLabel(double x, double y, const char* anchor, double value) {
  return "<text class=\"tick\" x=\"" + Fixed(x) + "\" y=\"" + Fixed(y) + "\" text-anchor=\"" +
         anchor + "\">" + Short(value) + "</text>";
}

std::vector<double> Ticks(double lo, double hi, bool log, int wanted) {
  std::vector<double> ticks =
      log ? LogTicks(std::pow(10.0, lo), std::pow(10.0, hi)) : LinearTicks(lo, hi, wanted);
  // A narrow chart has room for about eight labels across; keep every n-th.
  const size_t stride = ticks.size() / 9 + 1;
  if (stride > 1) {
    std::vector<double> kept;
    for (size_t i = 0; i < ticks.size(); i += stride) kept.push_back(ticks[i]);
    ticks.swap(kept);
  }
  return ticks;
}

// Draws the axes, grid, tick labels and the two axis captions.
std::string Axes(const Frame& f, const std::string& xCaption, const std::string& yCaption,
                 int xTicks = 5) {
  const double plotRight = f.width - f.right, plotBottom = f.height - f.bottom;
  std::string svg = "<rect class=\"plot\" x=\"" + Fixed(f.left) + "\" y=\"" + Fixed(f.top) +
                    "\" width=\"" + Fixed(plotRight - f.left) + "\" height=\"" +
                    Fixed(plotBottom - f.top) + "\"/>";
  for (const double t : Ticks(f.x0, f.x1, f.logX, xTicks)) {
    const double x = f.X(t);
    svg += GridLine(x, f.top, x, plotBottom) + TickLabel(x, plotBottom + 16, "middle", t);
  }
  for (const double t : Ticks(f.y0, f.y1, f.logY, 6)) {
    const double y = f.Y(t);
    svg += GridLine(f.left, y, plotRight, y) + TickLabel(f.left - 6, y + 4, "end", t);
  }
  svg += "<text class=\"axis-label\" x=\"" + Fixed((f.left + plotRight) / 2) + "\" y=\"" +
         Fixed(f.height - 8) + "\" text-anchor=\"middle\">" + EscapeHtml(xCaption) + "</text>";
  svg += "<text class=\"axis-label\" transform=\"translate(14," + Fixed((f.top + plotBottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + EscapeHtml(yCaption) + "</text>";
  return svg;
}

std::string ChartStart(const Frame& f, const std::string& label) {
  return "<svg class=\"chart\" viewBox=\"0 0 " + Fixed(f.width, 0) + " " + Fixed(f.height, 0) +
         "\" width=\"" + Fixed(f.width, 0) + "\" height=\"" + Fixed(f.height, 0) +
         "\" role=\"img\" aria-label=\"" + EscapeHtml(label) + "\">";
}

std::string Swatch(size_t config) {
  return "<svg class=\"swatch\" width=\"26\" height=\"12\" viewBox=\"0 0 26 12\"><line x1=\"1\" "
         "y1=\"6\" x2=\"25\" y2=\"6\" stroke=\"" +
         std::string(Colour(config)) + "\" stroke-width=\"2\"/>" +
         Marker(config, 13, 6, Colour(config)) + "</svg>";
}

// The curves with a curve on the clip, and the frame that holds all their points; false when
// no curve has a point.
bool RdFrame(const Report& report, size_t clip, std::vector<const Curve*>& curves, Frame& f) {
  double rLo = INFINITY, rHi = 0, qLo = INFINITY, qHi = -INFINITY;
  for (size_t c = 0; c < report.configs.size(); ++c) {
    const int index = report.curveAt[c][clip];
    if (index < 0) continue;
    curves.push_back(&report.curves[index]);
    for (const RdPoint& p : report.curves[index].points) {
      if (!(p.rate > 0) || !std::isfinite(p.rate)) continue;
      rLo = std::min(rLo, p.rate);
      rHi = std::max(rHi, p.rate);
      qLo = std::min(qLo, p.quality);
      qHi = std::max(qHi, p.quality);
    }
  }
  if (!(rHi > 0)) return false;
  f.x0 = std::log10(rLo);
  f.x1 = std::log10(rHi);
  Pad(f.x0, f.x1, 0.06, 0.1);
  f.y0 = qLo;
  f.y1 = qHi;
  Pad(f.y0, f.y1, 0.08, 1.0);
  return true;
}

// A number for a title: "n/a" where the row does not hold it.
std::string Held(double value, int decimals, const char* unit) {
  if (std::isnan(value)) return "n/a";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return Fixed(value, decimals) + unit;
}

// What the pointer shows over a point: the configuration, the rate point, the bitrate, every
// metric the row holds and the speed.
std::string PointTitle(const Report& report, const Curve& curve, size_t i) {
  const PointRow& row = curve.rows[i];
  std::string text = report.configs[curve.config].name + "\n";
  if (row.qp) {
    text += "QP " + std::to_string(row.rateValue);
  } else {
    text +=
        row.rateValue > 0 ? "target " + std::to_string(row.rateValue) + " kbit/s" : "target n/a";
    if (row.offTarget) text += " (achieved more than 2x off it)";
  }
  text += "\nbitrate " + Fixed(row.bitrate, 2) + " kbit/s\nPSNR-Y " + Held(row.psnrY, 3, " dB") +
          "\nPSNR-YUV " + Held(row.psnrYuv, 3, " dB") + "\nSSIM-Y " + Held(row.ssimY, 5, "") +
          " (" + Held(row.ssimDb, 3, " dB") + ")\nspeed " + Held(row.fps, 1, " frames/s") + "\n" +
          row.table + ":" + std::to_string(row.line);
  return EscapeHtml(text);
}

// One cubic Bezier segment in chart coordinates.
struct Bezier {
  double x0, y0, cx1, cy1, cx2, cy2, x1, y1;
};

// The interpolant of log10-rate over quality between qa and qb as Bezier segments: each Hermite
// piece is a cubic in quality and the chart's axes are linear in quality and log-rate, so every
// piece is exactly one segment, nothing sampled.
std::vector<Bezier> Segments(const std::vector<HermitePiece>& pieces, double qa, double qb,
                             const Frame& f) {
  std::vector<Bezier> segments;
  const double sx = f.XScale(), sy = f.YScale();
  for (const HermitePiece& piece : pieces) {
    const double a = std::max(qa, piece.x0), b = std::min(qb, piece.x1);
    if (!(b > a)) continue;
    double la = 0, da = 0, lb = 0, db = 0;
    HermiteAt(piece, a, la, da);
    HermiteAt(piece, b, lb, db);
    const double third = (b - a) / 3;
    Bezier z;
    z.x0 = f.XOf(la);
    z.y0 = f.Y(a);
    z.x1 = f.XOf(lb);
    z.y1 = f.Y(b);
    z.cx1 = z.x0 + third * sx * da;
    z.cy1 = z.y0 - third * sy;
    z.cx2 = z.x1 - third * sx * db;
    z.cy2 = z.y1 + third * sy;
    segments.push_back(z);
  }
  return segments;
}

std::string PathOf(const std::vector<Bezier>& segments) {
  std::string d;
  for (const Bezier& z : segments) {
    if (d.empty()) d = "M" + Fixed(z.x0) + "," + Fixed(z.y0);
    d += " C" + Fixed(z.cx1) + "," + Fixed(z.cy1) + " " + Fixed(z.cx2) + "," + Fixed(z.cy2) + " " +
         Fixed(z.x1) + "," + Fixed(z.y1);
  }
  return d;
}

// The interpolant BD-rate integrates for a usable curve: log10-rate over quality; empty for a
// curve that fails a guard.
std::vector<HermitePiece> CurvePieces(const Curve& curve, BdMethod method, double& qLo,
                                      double& qHi) {
  std::vector<RdPoint> sorted;
  if (!curve.problem.empty() || !PrepareCurve(curve.points, sorted).empty()) return {};
  std::vector<double> x, y;
  for (const RdPoint& p : sorted) {
    x.push_back(p.quality);
    y.push_back(std::log10(p.rate));
  }
  qLo = x.front();
  qHi = x.back();
  return InterpolantPieces(x, y, method);
}

std::string CurveSvg(const Report& report, const Curve& curve, const Frame& f,
                     const std::string& clipId) {
  const char* colour = Colour(curve.config);
  const std::string name = EscapeHtml(report.configs[curve.config].name);
  double qLo = 0, qHi = 0;
  const std::vector<HermitePiece> pieces = CurvePieces(curve, report.options.method, qLo, qHi);
  std::string svg = "<g class=\"curve\" data-config=\"" + name + "\" data-curve=\"" +
                    std::to_string(curve.config) + "\"><title>" + name + "</title>";
  if (!pieces.empty()) {
    svg += "<path class=\"interpolant\" clip-path=\"url(#" + clipId + ")\" d=\"" +
           PathOf(Segments(pieces, qLo, qHi, f)) + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"2\"/>";
  } else {
    // A curve that cannot be interpolated is drawn point to point, dashed.
    std::vector<RdPoint> points = curve.points;
    std::sort(points.begin(), points.end(),
              [](const RdPoint& a, const RdPoint& b) { return a.rate < b.rate; });
    std::string line;
    for (const RdPoint& p : points) line += Fixed(f.X(p.rate)) + "," + Fixed(f.Y(p.quality)) + " ";
    svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"2\" stroke-dasharray=\"5 4\"/>";
  }
  for (size_t i = 0; i < curve.points.size(); ++i) {
    const RdPoint& p = curve.points[i];
    svg += "<g class=\"point\"><title>" + PointTitle(report, curve, i) + "</title>" +
           Marker(curve.config, f.X(p.rate), f.Y(p.quality), colour) + "</g>";
  }
  return svg + "</g>";
}

// The area between a curve and its anchor's over the overlap of their quality ranges: its mean
// width on the log-rate axis is the BD-rate.
std::string OverlapSvg(const Report& report, const Curve& test, const Frame& f,
                       const std::string& clipId) {
  const size_t anchor = report.anchorOf[test.config];
  if (anchor == kNoAnchor || anchor == test.config) return "";
  const int base = report.curveAt[anchor][test.clip];
  if (base < 0) return "";
  double aLo = 0, aHi = 0, tLo = 0, tHi = 0;
  const std::vector<HermitePiece> a =
      CurvePieces(report.curves[base], report.options.method, aLo, aHi);
  const std::vector<HermitePiece> t = CurvePieces(test, report.options.method, tLo, tHi);
  const double lo = std::max(aLo, tLo), hi = std::min(aHi, tHi);
  if (a.empty() || t.empty() || !(hi > lo)) return "";
  const std::vector<Bezier> upper = Segments(t, lo, hi, f);
  std::vector<Bezier> back = Segments(a, lo, hi, f);
  if (upper.empty() || back.empty()) return "";
  std::string d = PathOf(upper) + " L" + Fixed(back.back().x1) + "," + Fixed(back.back().y1);
  for (auto it = back.rbegin(); it != back.rend(); ++it) {
    d += " C" + Fixed(it->cx2) + "," + Fixed(it->cy2) + " " + Fixed(it->cx1) + "," +
         Fixed(it->cy1) + " " + Fixed(it->x0) + "," + Fixed(it->y0);
  }
  const Cell& cell = report.cells[test.config][test.clip];
  const std::string value = cell.rate.ok ? "BD-rate " + FormatPercent(cell.rate.value) + " %" +
                                               (cell.rate.warning.empty() ? "" : " (warning)")
                                         : "no BD-rate: " + cell.rate.reason;
  const std::string title = "Overlap of " + report.configs[test.config].name + " with " +
                            report.configs[anchor].name + ": " + report.options.Axis().caption +
                            " " + Fixed(lo, 3) + " to " + Fixed(hi, 3) + "; " + value;
  return "<path class=\"overlap\" data-curve=\"" + std::to_string(test.config) +
         "\" clip-path=\"url(#" + clipId + ")\" d=\"" + d + " Z\" fill=\"" + Colour(test.config) +
         "\" fill-opacity=\"0.18\" stroke=\"none\"><title>" + EscapeHtml(title) + "</title></path>";
}

std::string ClipRect(const Frame& f, const std::string& id) {
  return "<defs><clipPath id=\"" + id + "\"><rect x=\"" + Fixed(f.left) + "\" y=\"" + Fixed(f.top) +
         "\" width=\"" + Fixed(f.width - f.left - f.right) + "\" height=\"" +
         Fixed(f.height - f.top - f.bottom) + "\"/></clipPath></defs>";
}

// A link to a chart's numbers as a CSV file, carried in the page itself (a data: URI), so that
// the page stays one file and needs no server.
std::string CsvLink(const std::string& fileName, const std::string& csv) {
  return "<a class=\"csv\" download=\"" + EscapeHtml(fileName) +
         "\" href=\"data:text/csv;charset=utf-8;base64," + results::Base64(csv) +
         "\">data (CSV)</a>";
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A file name for a download made of text: letters, digits, dots and dashes only.
std::string FileNamePart(const std::string& text) {
  std::string name;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-';
    name += plain ? c : '_';
  }
  return name.substr(0, 80);
}

// A legend entry that hides and shows its curve (the page's script; without it, a plain entry).
std::string LegendEntry(size_t config, const std::string& html) {
  return "<li data-toggle=\"" + std::to_string(config) + "\" title=\"click: hide or show\">" +
         html + "</li>";
}

std::string RdFigure(const Report& report, size_t clip, const std::string& idPrefix = "") {
  const std::string name = report.clips[clip].name;
  std::string html = "<figure class=\"rd\"><figcaption>" + EscapeHtml(name) + "</figcaption>";
  std::vector<const Curve*> curves;
  Frame f;
  if (!RdFrame(report, clip, curves, f)) {
    return html + "<p class=\"empty\">No measured points on this clip.</p></figure>";
  }
  const std::string clipId = "rd-plot-" + idPrefix + std::to_string(clip);
  html += ChartStart(f, "RD curves of " + name) + ClipRect(f, clipId) +
          Axes(f, "Bitrate (kbit/s, log scale)", report.options.Axis().caption);
  for (const Curve* curve : curves) html += OverlapSvg(report, *curve, f, clipId);
  for (const Curve* curve : curves) html += CurveSvg(report, *curve, f, clipId);
  html += "</svg><ul class=\"legend\">";
  const std::string metric = report.options.Axis().name;
  std::string csv = "configuration,clip,bitrate_kbps," + metric + ",table,line\n";
  for (const Curve* curve : curves) {
    std::string entry =
        Swatch(curve->config) + " " + EscapeHtml(report.configs[curve->config].name);
    if (IsAnchor(report, curve->config)) entry += " <em>(anchor)</em>";
    if (!curve->problem.empty()) entry += " <em>(dashed: " + EscapeHtml(curve->problem) + ")</em>";
    html += LegendEntry(curve->config, entry);
    for (size_t i = 0; i < curve->points.size(); ++i) {
      csv += CsvField(report.configs[curve->config].name) + "," + CsvField(name) + "," +
             Short(curve->points[i].rate) + "," + Fixed(curve->points[i].quality, 4) + "," +
             CsvField(curve->rows[i].table) + "," + std::to_string(curve->rows[i].line) + "\n";
    }
  }
  return html + "</ul>" + CsvLink("rd-" + metric + "-" + FileNamePart(name) + ".csv", csv) +
         "</figure>";
}

// Frames per hover band of a per-frame chart: one band per frame up to this many frames, so a
// long clip's chart stays a bounded size.
constexpr size_t kMaxBands = 1000;

std::string FrameValueText(double value) {
  return std::isfinite(value) ? Fixed(value, 3) + " dB" : "n/a";
}

std::string SeriesLine(const std::vector<FramePoint>& series, const Frame& f, const char* colour,
                       const char* dash) {
  std::string svg, points;
  auto flush = [&]() {
    if (points.empty()) return;
    svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"1.5\"" + dash + "/>";
    points.clear();
  };
  for (const FramePoint& p : series) {
    if (!std::isfinite(p.value)) {
      flush();  // a frame without a value breaks the line rather than joining across it
      continue;
    }
    points += Fixed(f.X(p.frame)) + "," + Fixed(f.Y(p.value)) + " ";
  }
  flush();
  return svg;
}

// One chart of the metric per frame for a configuration and its anchor at comparable rate points:
// both rows' lines, key pictures marked, the frame where they differ most, and under the pointer
// each frame's number, type and values.
std::string FrameChart(const Report& report, const FramePair& pair) {
  const Curve& a = report.curves[report.curveAt[pair.anchorConfig][pair.clip]];
  const Curve& t = report.curves[report.curveAt[pair.config][pair.clip]];
  Frame f;
  f.height = 220;
  f.bottom = 40;
  f.logX = false;
  double qLo = INFINITY, qHi = -INFINITY;
  int last = 0;
  for (const auto* series : {&pair.anchorFrames, &pair.testFrames}) {
    for (const FramePoint& p : *series) {
      last = std::max(last, p.frame);
      if (!std::isfinite(p.value)) continue;
      qLo = std::min(qLo, p.value);
      qHi = std::max(qHi, p.value);
    }
  }
  if (!(qHi >= qLo)) return "<p class=\"empty\">No frame has a value.</p>";
  f.x0 = -0.5;
  f.x1 = last + 0.5;
  Pad(f.x0, f.x1, 0.0, 1.0);
  f.y0 = qLo;
  f.y1 = qHi;
  Pad(f.y0, f.y1, 0.08, 0.5);
  const std::string caption = report.options.Axis().caption;
  std::string svg = ChartStart(f, "Per-frame " + caption + " of " +
                                      report.configs[pair.config].name + " and the anchor") +
                    Axes(f, "Frame", caption);
  const double top = f.top, bottom = f.height - f.bottom;
  // Key pictures: a mark at the foot of the plot for each, of the row that has them.
  bool typesKnown = false;
  for (const auto* series : {&pair.anchorFrames, &pair.testFrames}) {
    const bool isTest = series == &pair.testFrames;
    for (const FramePoint& p : *series) {
      if (p.type == 0) continue;
      typesKnown = true;
      if (p.type != 'I' && p.type != 'i') continue;
      const double x = f.X(p.frame), y = bottom - (isTest ? 0 : 7);
      svg += "<rect class=\"key\" x=\"" + Fixed(x - 1.5) + "\" y=\"" + Fixed(y - 7) +
             "\" width=\"3\" height=\"7\" fill=\"" +
             Colour(isTest ? pair.config : pair.anchorConfig) + "\"" +
             (p.type == 'i' ? " fill-opacity=\"0.5\"" : "") + "/>";
    }
  }
  if (pair.mostDifferent >= 0) {
    const double x = f.X(pair.mostDifferent);
    svg += "<line class=\"worst\" x1=\"" + Fixed(x) + "\" y1=\"" + Fixed(top) + "\" x2=\"" +
           Fixed(x) + "\" y2=\"" + Fixed(bottom) + "\" stroke=\"#000\" stroke-dasharray=\"3 3\"/>";
  }
  svg += SeriesLine(pair.anchorFrames, f, Colour(pair.anchorConfig), " stroke-dasharray=\"6 2\"");
  svg += SeriesLine(pair.testFrames, f, Colour(pair.config), "");
  // Hover bands: each frame (or run of frames, on a long clip) holds its values in its title.
  std::map<int, const FramePoint*> anchorAt;
  for (const FramePoint& p : pair.anchorFrames) anchorAt[p.frame] = &p;
  const size_t frames = pair.testFrames.size();
  const size_t stride = frames / kMaxBands + 1;
  for (size_t i = 0; i < frames; i += stride) {
    const size_t end = std::min(frames, i + stride);
    std::string title;
    for (size_t j = i; j < end; ++j) {
      const FramePoint& p = pair.testFrames[j];
      const auto it = anchorAt.find(p.frame);
      const double av = it == anchorAt.end() ? NAN : it->second->value;
      const char type = p.type != 0 ? p.type : it != anchorAt.end() ? it->second->type : 0;
      title += (title.empty() ? "" : "\n") + std::string("frame ") + std::to_string(p.frame) +
               (type != 0 ? std::string(" (") + type + ")" : "") + ": anchor " +
               FrameValueText(av) + ", " + report.configs[pair.config].name + " " +
               FrameValueText(p.value);
      if (std::isfinite(av) && std::isfinite(p.value)) {
        title +=
            ", difference " + std::string(p.value - av >= 0 ? "+" : "") + Fixed(p.value - av, 3);
      }
    }
    const double x0 = f.X(pair.testFrames[i].frame - 0.5);
    const double x1 = f.X(pair.testFrames[end - 1].frame + 0.5);
    svg += "<rect class=\"band\" x=\"" + Fixed(x0) + "\" y=\"" + Fixed(top) + "\" width=\"" +
           Fixed(std::max(x1 - x0, 0.5)) + "\" height=\"" + Fixed(bottom - top) + "\"><title>" +
           EscapeHtml(title) + "</title></rect>";
  }
  svg += "</svg>";
  const PointRow& ar = a.rows[pair.anchorPoint];
  const PointRow& tr = t.rows[pair.testPoint];
  std::string legend = "<ul class=\"legend\"><li>" + Swatch(pair.anchorConfig) + " " +
                       EscapeHtml(report.configs[pair.anchorConfig].name) +
                       " (anchor, dashed) at " + Fixed(ar.bitrate, 2) + " kbit/s</li><li>" +
                       Swatch(pair.config) + " " + EscapeHtml(report.configs[pair.config].name) +
                       " at " + Fixed(tr.bitrate, 2) + " kbit/s</li>";
  if (pair.mostDifferent >= 0) {
    legend += "<li>dotted line: frame " + std::to_string(pair.mostDifferent) +
              ", where they differ most (" + (pair.difference >= 0 ? "+" : "") +
              Fixed(pair.difference, 3) + " dB)</li>";
  }
  legend += typesKnown ? "<li>marks at the foot: key pictures (I; paler: other intra pictures)</li>"
                       : "<li>picture types not known (the rows use B pictures or several packets "
                         "per frame)</li>";
  std::string csv = "frame,type,anchor,configuration\n";
  for (const FramePoint& p : pair.testFrames) {
    const auto it = anchorAt.find(p.frame);
    const char type = p.type != 0 ? p.type : it != anchorAt.end() ? it->second->type : 0;
    csv += std::to_string(p.frame) + "," + (type != 0 ? std::string(1, type) : "") + "," +
           (it != anchorAt.end() && std::isfinite(it->second->value) ? Fixed(it->second->value, 4)
                                                                     : "") +
           "," + (std::isfinite(p.value) ? Fixed(p.value, 4) : "") + "\n";
  }
  return svg + legend + "</ul>" +
         CsvLink("frames-" + std::string(report.options.Axis().name) + "-" +
                     FileNamePart(report.clips[pair.clip].name + "-" +
                                  report.configs[pair.config].name) +
                     ".csv",
                 csv);
}

// Says what the crops' pictures are against the clip's samples: the PNG's bit depth, and what
// was done to show the samples (scaled down from a higher depth, chroma brought to the luma grid).
std::string CropPicturesText(const Clip& clip, int pngBits) {
  std::string text =
      (pngBits > 0 ? std::to_string(pngBits) + "-bit " : std::string()) + "RGB PNG of the clip's ";
  const FrameFormat* format = FindFrameFormat(clip.pixfmt);
  if (format == nullptr) return text + clip.pixfmt + " samples";
  text += std::to_string(format->bitDepth) + "-bit " + format->sampling + " samples";
  if (pngBits > 0 && pngBits < format->bitDepth) {
    text += ", scaled to " + std::to_string(pngBits) + " bits";
  }
  if (format->chromaShiftX != 0 || format->chromaShiftY != 0) {
    text += ", chroma brought to the luma grid";
  }
  return text;
}

// The crops of a pair: source, anchor and other, enlarged without smoothing.
std::string CropsHtml(const Report& report, const FramePair& pair) {
  if (pair.cropSource.empty()) {
    return "<p class=\"empty\">No crops: " + EscapeHtml(pair.cropProblem) + ".</p>";
  }
  const int scale = std::max(1, std::min(4, 128 / std::max(1, pair.cropWidth)));
  const std::string size = "width=\"" + std::to_string(pair.cropWidth * scale) + "\" height=\"" +
                           std::to_string(pair.cropHeight * scale) + "\"";
  auto image = [&](const std::string& png, const std::string& caption) {
    return "<figure class=\"crop\" style=\"width:" + std::to_string(pair.cropWidth * scale + 2) +
           "px\"><img class=\"crop\" " + size + " alt=\"" + EscapeHtml(caption) +
           "\" src=\"data:image/png;base64," + png + "\"><figcaption>" + EscapeHtml(caption) +
           "</figcaption></figure>";
  };
  const std::string which = pair.cropFrame == pair.mostDifferent
                                ? ""
                                : " (the most different frame of those both rows kept crops of)";
  return "<p class=\"note\">Frame " + std::to_string(pair.cropFrame) + which + ", the " +
         std::to_string(pair.cropWidth) + "x" + std::to_string(pair.cropHeight) + " region at (" +
         std::to_string(pair.cropX) + ", " + std::to_string(pair.cropY) +
         ") with the largest error, " + std::to_string(scale) + "x; " +
         EscapeHtml(CropPicturesText(report.clips[pair.clip], pair.cropPngBits)) +
         ":</p><div class=\"crops\">" + image(pair.cropSource, "source") +
         image(pair.cropAnchor, report.configs[pair.anchorConfig].name + " (anchor)") +
         image(pair.cropTest, report.configs[pair.config].name) + "</div>";
}

std::string FrameFigure(const Report& report, const FramePair& pair) {
  std::string html = "<figure class=\"rd frames\"><figcaption>" +
                     EscapeHtml(report.clips[pair.clip].name) + ": " +
                     EscapeHtml(report.configs[pair.config].name) + "</figcaption>";
  if (!pair.problem.empty()) {
    return html + "<p class=\"empty\">No per-frame values: " + EscapeHtml(pair.problem) +
           ".</p></figure>";
  }
  return html + FrameChart(report, pair) + CropsHtml(report, pair) + "</figure>";
}

std::string CellStyle(double percent, double full) { return DeltaCellStyle(percent, full); }

std::string DeltaText(bool rate, double value) {
  return rate ? FormatPercent(value) + " %" : Fixed(value, 3);
}

// The mark of a cell whose curve (or its anchor's) holds bitrate rows more than 2x off their
// target: the rate points are not what they name, so the number says less than it seems to.
std::string OffTargetMark(const Report& report, size_t c, size_t k) {
  int rows = 0;
  const size_t anchor = c < report.anchorOf.size() ? report.anchorOf[c] : kNoAnchor;
  for (const size_t config : {c, anchor}) {
    if (config >= report.configs.size()) continue;
    const int index = report.curveAt[config][k];
    if (index >= 0) rows += report.curves[static_cast<size_t>(index)].offTargetRows;
  }
  if (rows == 0) return "";
  return "<br><small class=\"offtarget\">&#8225; " + std::to_string(rows) + " bitrate row" +
         (rows == 1 ? "" : "s") + " &gt;2x off target</small>";
}

// One delta cell. A number with a warning is muted (no colour, grey, marked) and counts in no
// mean, so a doubtful number never looks like the strongest result of the table.
std::string CellHtml(const Report& report, size_t c, size_t k, bool rate) {
  const Cell& cell = report.cells[c][k];
  const BdResult& r = rate ? cell.rate : cell.quality;
  if (!cell.hasCurve) return "<td class=\"none\">&ndash;</td>";
  if (!r.ok) return "<td class=\"na\">n/a<br><small>" + EscapeHtml(r.reason) + "</small></td>";
  if (IsAnchor(report, c)) return "<td class=\"anchor\">anchor</td>";
  if (!r.warning.empty()) {
    return "<td class=\"cell warn\" data-v=\"" + Short(r.value) + "\">&#9888; " +
           DeltaText(rate, r.value) + "<br><small>warning: " + EscapeHtml(r.warning) +
           "; not in the mean</small></td>";
  }
  const double shown = rate ? r.value : -r.value;  // colour better as green in both
  return "<td class=\"cell\" style=\"" + CellStyle(shown, rate ? 20.0 : 1.0) + "\">" +
         DeltaText(rate, r.value) + OffTargetMark(report, c, k) + "</td>";
}

std::string MeanHtml(const Report& report, size_t c, bool rate) {
  const Mean& mean = report.means[c];
  const bool ok = rate ? mean.ok : mean.qualityClips > 0;
  if (IsAnchor(report, c) && ok) return "<td class=\"anchor\">anchor</td>";
  if (!ok) {
    return std::string("<td class=\"") + (mean.compared == 0 ? "none\">&ndash;" : "na\">n/a") +
           "</td>";
  }
  const double value = rate ? mean.rate : mean.quality;
  const int used = rate ? mean.clips : mean.qualityClips;
  const std::string count = MeanCount(used, mean.compared);
  return "<td class=\"cell\" style=\"" + CellStyle(rate ? value : -value, rate ? 20.0 : 1.0) +
         "\"><b>" + DeltaText(rate, value) + "</b><br><small>mean of " +
         (count.empty() ? std::to_string(used) : count) + " clip" +
         (mean.compared == 1 ? "" : "s") + "</small></td>";
}

// The page in pieces of about a megabyte: a large page is never held whole.
class Page {
 public:
  explicit Page(const PageWriter& write) : write_(write) { buffer_.reserve(kPiece + 65536); }
  ~Page() { Flush(); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  Page& operator<<(const std::string& text) {
    buffer_ += text;
    if (buffer_.size() >= kPiece) Flush();
    return *this;
  }
  Page& operator<<(const char* text) { return *this << std::string(text); }
  void Flush() {
    if (buffer_.empty()) return;
    write_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr size_t kPiece = 1 << 20;
  const PageWriter& write_;
  std::string buffer_;
};

// Configurations down, the shown clips across, and the mean over every clip.
void BdTable(const Report& report, bool rate, size_t shown, Page& page) {
  page << "<div class=\"scroll\"><table class=\"bd\"><thead><tr><th>Configuration</th>";
  for (size_t k = 0; k < shown; ++k) page << "<th>" + HeaderText(report.clips[k].name) + "</th>";
  page << (shown < report.clips.size() ? "<th>Mean of all " + std::to_string(report.clips.size()) +
                                             " clips</th></tr></thead><tbody>"
                                       : std::string("<th>Mean</th></tr></thead><tbody>"));
  for (size_t c = 0; c < report.configs.size(); ++c) {
    std::string line = "<tr><th class=\"config\">" + Swatch(c) + " " +
                       EscapeHtml(report.configs[c].name) + "</th>";
    for (size_t k = 0; k < shown; ++k) line += CellHtml(report, c, k, rate);
    page << line + MeanHtml(report, c, rate) + "</tr>";
  }
  page << "</tbody></table></div>";
}

struct SpeedPoint {
  size_t config;
  double bd, fps;
};

// The speed table, and the points of the configurations with both a mean BD-rate (the guarded
// mean of the table above) and a measured speed.
std::string SpeedTable(const Report& report, std::vector<SpeedPoint>& points) {
  std::string table =
      "<table class=\"speed\"><thead><tr><th>Configuration</th><th>Mean <span "
      "class=\"w\">BD-rate</span></th>"
      "<th>Encoding speed <span class=\"w\">(frames/s,</span> mean of rows)</th><th>CPU time (ms "
      "per frame)</th>"
      "</tr></thead><tbody>";
  for (size_t c = 0; c < report.configs.size(); ++c) {
    const Configuration& config = report.configs[c];
    const Mean& mean = report.means[c];
    const double fps = config.fpsRows > 0 ? config.fpsSum / config.fpsRows : NAN;
    table += "<tr><th class=\"config\">" + Swatch(c) + " " + EscapeHtml(config.name) + "</th><td>" +
             (IsAnchor(report, c) ? std::string("anchor")
              : mean.ok           ? FormatPercent(mean.rate) + " %"
                                  : "n/a") +
             "</td><td>" + (config.fpsRows > 0 ? Fixed(fps, 1) : "n/a") + "</td><td>" +
             (config.cpuRows > 0 && config.cpuFrames > 0 ? Fixed(config.cpuMs / config.cpuFrames, 2)
                                                         : "n/a (needs the sidecar)") +
             "</td></tr>";
    if (mean.ok && config.fpsRows > 0 && fps > 0) points.push_back({c, mean.rate, fps});
  }
  return "<div class=\"scroll\">" + table + "</tbody></table></div>";
}

std::vector<size_t> ParetoFront(const std::vector<SpeedPoint>& points) {
  std::vector<std::pair<double, double>> pairs;
  for (const SpeedPoint& p : points) pairs.emplace_back(p.bd, p.fps);
  return ParetoOptimal(pairs);
}

std::string SpeedChart(const Report& report, const std::vector<SpeedPoint>& points) {
  Frame f;
  f.logX = false;
  f.logY = true;  // y values are log10(fps); the ticks show frames per second
  double bLo = INFINITY, bHi = -INFINITY, sLo = INFINITY, sHi = -INFINITY;
  for (const SpeedPoint& p : points) {
    bLo = std::min(bLo, p.bd);
    bHi = std::max(bHi, p.bd);
    sLo = std::min(sLo, std::log10(p.fps));
    sHi = std::max(sHi, std::log10(p.fps));
  }
  f.x0 = bLo;
  f.x1 = bHi;
  Pad(f.x0, f.x1, 0.1, 2.0);
  f.y0 = sLo;
  f.y1 = sHi;
  Pad(f.y0, f.y1, 0.1, 0.3);
  std::string svg =
      ChartStart(f, "Speed against BD-rate") +
      Axes(f, "Mean BD-rate (%, negative = fewer bits)", "Encoding speed (frames/s, log scale)");
  const std::vector<size_t> front = ParetoFront(points);
  std::vector<bool> onFront(points.size(), false);
  std::string line;
  for (const size_t i : front) {
    onFront[i] = true;
    line += Fixed(f.X(points[i].bd)) + "," + Fixed(f.Y(points[i].fps)) + " ";
  }
  svg += "<polyline class=\"pareto\" points=\"" + line +
         "\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"/>";
  const double middle = (f.left + f.width - f.right) / 2;
  for (size_t i = 0; i < points.size(); ++i) {
    const SpeedPoint& p = points[i];
    const double x = f.X(p.bd), y = f.Y(p.fps);
    const std::string name = EscapeHtml(report.configs[p.config].name);
    svg += "<g class=\"speed-point\" data-curve=\"" + std::to_string(p.config) + "\"><title>" +
           name + "\nmean BD-rate " + FormatPercent(p.bd) + " %\n" + Fixed(p.fps, 1) + " frames/s" +
           (onFront[i] ? "\nPareto-optimal: no other is both faster and better" : "") + "</title>";
    if (onFront[i]) {
      svg += "<circle class=\"pareto-mark\" cx=\"" + Fixed(x) + "\" cy=\"" + Fixed(y) +
             "\" r=\"7.5\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.5\"/>";
    }
    // Names left of the points in the right half, so that they stay inside the chart.
    const bool right = x > middle;
    svg += Marker(p.config, x, y, Colour(p.config)) + "<text class=\"tick point-name\" x=\"" +
           Fixed(right ? x - 10 : x + 10) + "\" y=\"" + Fixed(y - 8) + "\" text-anchor=\"" +
           (right ? "end" : "start") + "\">" + name + "</text></g>";
  }
  return svg + "</svg>";
}

std::string SpeedSection(const Report& report) {
  std::vector<SpeedPoint> points;
  const std::string table = SpeedTable(report, points);
  if (points.empty()) {
    return "<p class=\"empty\">No configuration has both a mean BD-rate and a measured speed.</p>" +
           table;
  }
  std::string csv = "configuration,mean_bd_rate_percent,fps,pareto_optimal\n";
  const std::vector<size_t> front = ParetoFront(points);
  for (size_t i = 0; i < points.size(); ++i) {
    const bool optimal = std::find(front.begin(), front.end(), i) != front.end();
    csv += CsvField(report.configs[points[i].config].name) + "," + Short(points[i].bd) + "," +
           Short(points[i].fps) + "," + (optimal ? "yes" : "no") + "\n";
  }
  std::string optimal;
  for (const size_t i : front) {
    optimal += (optimal.empty() ? "" : ", ") + EscapeHtml(report.configs[points[i].config].name);
  }
  return "<figure class=\"rd speed\">" + SpeedChart(report, points) +
         CsvLink("speed-" + std::string(report.options.Axis().name) + ".csv", csv) +
         "</figure><p class=\"note\">Each point is a configuration, named beside it. Ringed and "
         "joined by the dashed line: the Pareto-optimal ones, which no other beats on both speed "
         "and BD-rate (" +
         optimal +
         "). The BD-rate is the mean of the BD-rate table: cells with a warning are not in "
         "it.</p>" +
         table;
}

std::string ProvenanceSection(const Report& report) {
  std::string html = "<h2>Provenance</h2>";
  if (report.provenance.empty()) {
    return html + "<p class=\"empty\">The tables do not record how they were made.</p>";
  }
  html +=
      "<div class=\"scroll\"><table "
      "class=\"speed\"><thead><tr><th>Table</th><th>Harness</th><th>Encoders</th>"
      "<th>Decoder</th><th>Host</th><th>Started</th><th>Ended</th><th><span "
      "class=\"w\">-jobs</span></th><th><span class=\"w\">-threads</span></th>"
      "<th>Command line</th></tr></thead><tbody>";
  for (const Provenance& made : report.provenance) {
    std::string encoders;
    for (const EncoderVersion& entry : made.encoders) {
      encoders += (encoders.empty() ? "" : "<br>") + EscapeHtml(entry.ident + " " + entry.version);
    }
    html += "<tr><td>" + EscapeHtml(made.table) + "</td><td>" + EscapeHtml(made.harnessVersion) +
            "</td><td>" + encoders + "</td><td>" + EscapeHtml(made.decoderVersion) + "</td><td>" +
            EscapeHtml(made.host) + "</td><td>" + EscapeHtml(made.started) + "</td><td>" +
            EscapeHtml(made.ended) + "</td><td>" + EscapeHtml(made.jobs) + "</td><td>" +
            EscapeHtml(made.threads) + "</td><td><code>" + EscapeHtml(made.commandLine) +
            "</code></td></tr>";
  }
  return html + "</tbody></table></div>";
}

const char kStyle[] = R"(
body{font-family:sans-serif;color:#111;background:#fff;margin:16px;max-width:1400px}
h1{font-size:1.5em;margin:0 0 .3em}h2{font-size:1.2em;margin:1.4em 0 .5em;border-bottom:1px solid #ccc}
.summary{color:#333}.summary td,.summary th{padding:1px 10px 1px 0;vertical-align:top}
.summary th{text-align:left;font-weight:normal;white-space:nowrap}
th{overflow-wrap:normal;word-break:normal;hyphens:manual}
.summary td,li,p,figcaption{overflow-wrap:anywhere}
.scroll{max-width:100%;overflow-x:auto}
table.bd,table.speed{border-collapse:collapse;font-size:.9em}
table.bd th,table.bd td,table.speed th,table.speed td{border:1px solid #bbb;padding:4px 8px;vertical-align:top}
table.bd td{text-align:right;min-width:6em}table.bd td small{display:block;text-align:left;max-width:18em;color:#333}
th.config{text-align:left;font-weight:normal;white-space:nowrap}
td.anchor{background:#e8e8e8;text-align:center}td.warn{background:#f2f2f2;color:#777;font-style:italic}td.na{background:#fff6d5;text-align:left}td.none{color:#888;text-align:center}
.figures{display:flex;flex-wrap:wrap;gap:16px}
figure.rd{margin:0;border:1px solid #ddd;padding:6px;min-width:0;max-width:100%;box-sizing:border-box;width:414px}
figure.rd>figcaption{font-weight:bold;margin-bottom:4px}
svg.chart{background:#fff;display:block;width:100%;max-width:400px;height:auto}
svg .plot{fill:none;stroke:#444;stroke-width:1}svg .grid{stroke:#ddd;stroke-width:1}
svg text{font-family:sans-serif}svg .tick{font-size:12px;fill:#333}svg .axis-label{font-size:13px;fill:#111}
svg .band{fill:#000;fill-opacity:0}svg .band:hover{fill-opacity:.08}
ul.legend{list-style:none;padding:0;margin:4px 0 0;font-size:.85em}ul.legend li{margin:2px 0}
svg.swatch{vertical-align:middle}
.crops{display:flex;gap:6px}figure.crop{margin:0;font-size:.8em;min-width:0;max-width:calc((100% - 12px) / 3)}
img.crop{image-rendering:pixelated;image-rendering:crisp-edges;display:block;max-width:100%;height:auto;border:1px solid #888}
.leftout li,.problems li{margin:2px 0;font-size:.9em}
.empty,.note{color:#555;font-size:.9em}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
@media (max-width:600px){body{margin:8px}th.config{white-space:normal;min-width:7em}}
@media (min-width:1000px){figure.rd{width:654px}svg.chart{max-width:640px}}
nav.metrics{margin:.6em 0;line-height:1.8}nav.metrics a{margin-right:.5em;white-space:nowrap}
.metric-sections:has(section.metric:target) section.metric:not(:target){display:none}
section.metric{border-top:3px solid #ccc;margin-top:1.2em}section.metric:target{border-top-color:#1f77b4}
h2.metric-title{font-size:1.35em;border:0}h2.metric-title small{font-weight:normal;color:#555}
a.csv{display:inline-block;font-size:.85em;margin-top:4px}
.js ul.legend li[data-toggle]{cursor:pointer}ul.legend li.off{opacity:.45;text-decoration:line-through}
svg .hidden{display:none}span.w{white-space:nowrap}
.js thead th{cursor:pointer}th[aria-sort=ascending]::after{content:" \25B2"}th[aria-sort=descending]::after{content:" \25BC"}
@page{margin:12mm}
@media print{body{margin:0;font-size:10pt}figure.rd,table,svg,.crops{break-inside:avoid;page-break-inside:avoid}
h2{break-after:avoid;page-break-after:avoid}.figures{display:block}figure.rd{margin-bottom:8px;width:auto}
.scroll{overflow:visible}}
)";

}  // namespace

// Background of a cell: green for better (fewer bits, more quality), red for worse, deeper with
// size up to full.
std::string DeltaCellStyle(double shown, double full) {
  const double strength = std::min(std::fabs(shown) / full, 1.0);
  const int lightness = static_cast<int>(std::lround(96 - 40 * strength));
  const int hue = shown < 0 ? 125 : 0;
  return "background:hsl(" + std::to_string(hue) + ",60%," + std::to_string(lightness) + "%)";
}

std::string HeaderText(const std::string& text) {
  std::string html;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    html += word.find_first_of("-/") != std::string::npos && word.size() > 1
                ? "<span class=\"w\">" + EscapeHtml(word) + "</span>"
                : EscapeHtml(word);
    if (end < text.size()) html += ' ';
    start = end + 1;
  }
  return html;
}

std::vector<size_t> ParetoOptimal(const std::vector<std::pair<double, double>>& points) {
  std::vector<size_t> front;
  for (size_t i = 0; i < points.size(); ++i) {
    bool beaten = false;
    for (size_t j = 0; j < points.size() && !beaten; ++j) {
      const auto &p = points[i], &q = points[j];
      beaten = j != i && q.first <= p.first && q.second >= p.second &&
               (q.first < p.first || q.second > p.second);
    }
    if (!beaten) front.push_back(i);
  }
  std::stable_sort(front.begin(), front.end(),
                   [&](size_t x, size_t y) { return points[x].first < points[y].first; });
  return front;
}

std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

std::string Summary(const Report& report, size_t shown) {
  const ReportOptions& options = report.options;
  std::string html = "<h1>RD curves and BD-rate</h1><table class=\"summary\">";
  html += "<tr><th>Result folder</th><td>" + EscapeHtml(options.folder) + "</td></tr>";
  html += "<tr><th>Tables</th><td>" + std::to_string(report.tablesRead) + " of " +
          std::to_string(report.tablesFound) + " read; " + std::to_string(report.rowsRead) +
          " rows, " + std::to_string(report.rowsFailed) + " failed rows left out" +
          (report.rowsDamaged > 0 ? ", " + std::to_string(report.rowsDamaged) + " damaged" : "") +
          "</td></tr>";
  html += "<tr><th>Metric (text output)</th><td>" + EscapeHtml(options.Axis().caption) + " (" +
          options.Axis().name + ")</td></tr>";
  html += std::string("<tr><th>Method</th><td>") +
          (options.method == BdMethod::kPchip
               ? "piecewise cubic Hermite interpolation (pchip), integrated exactly"
               : "least-squares cubic fit (cubic), integrated exactly") +
          "</td></tr>";
  if (shown < report.clips.size()) {
    html += "<tr><th>Shown</th><td class=\"aggregate\">aggregates of all " +
            std::to_string(report.clips.size()) +
            " clips (the means); the RD curves, per-clip "
            "cells and per-frame charts of the first " +
            std::to_string(shown) +
            " only, so that the page stays a size a browser opens. Every clip's BD-rate is in "
            "bdrate.csv and in zrreport's text output.</td></tr>";
  }
  return html + "<tr><th>Anchor</th><td>" + EscapeHtml(AnchorText(report)) + "</td></tr></table>\n";
}

void FramesSection(const Report& report, Page& page) {
  if (report.framePairs.empty()) {
    page << "<p class=\"empty\">No configuration has a curve to compare with the anchor's.</p>";
    return;
  }
  page << "<p class=\"note\">Each configuration against its anchor on each clip at comparable "
          "rate points: the row of each whose achieved bitrates are closest. Under the pointer: "
          "each frame's values. The crops show the frame, of those both rows kept crops of, where "
          "the two differ most, at the region with the largest error.</p>";
  // Clip by clip, side by side as far as the page is wide: one pass over the pairs in clip
  // order (a stable sort keeps each clip's pairs in the order they were made).
  std::vector<size_t> order(report.framePairs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return report.framePairs[a].clip < report.framePairs[b].clip;
  });
  page << "<div class=\"figures\">";
  for (const size_t i : order) page << FrameFigure(report, report.framePairs[i]);
  page << "</div>";
}

// Lists lines, the first kMaxListed of them on a large folder.
constexpr size_t kMaxListed = 1000;

void ItemList(const char* cssClass, const std::vector<std::string>& lines, const char* whereAll,
              Page& page) {
  page << std::string("<ul class=\"") + cssClass + "\">";
  const size_t listed = std::min(lines.size(), kMaxListed);
  for (size_t i = 0; i < listed; ++i) page << "<li>" + EscapeHtml(lines[i]) + "</li>";
  page << "</ul>";
  if (listed < lines.size()) {
    page << "<p class=\"note\">The first " + std::to_string(listed) + " of " +
                std::to_string(lines.size()) + "; " + whereAll + " lists every one.</p>";
  }
}

// One metric's delta tables and RD curves. idPrefix keeps the charts' element ids apart when
// the page holds several metrics' sections.
void MetricSections(const Report& report, size_t shown, const std::string& idPrefix, Page& page) {
  const std::string metric = report.options.Axis().name;
  page << "<h2>BD-rate against the anchor</h2><p class=\"note\">Percent change of bitrate at "
          "equal " +
              metric +
              " over the overlap of the quality ranges; negative = fewer bits. A number marked "
              "&#9888; has a warning and is not in the mean.</p>";
  BdTable(report, true, shown, page);
  page << "\n<h2>BD-" + metric + " against the anchor</h2><p class=\"note\">Mean " + metric +
              " difference at equal bitrate; positive = better quality.</p>";
  BdTable(report, false, shown, page);
  page << "\n<h2>RD curves</h2>";
  if (shown < report.clips.size()) {
    page << "<p class=\"note\">The first " + std::to_string(shown) + " of " +
                std::to_string(report.clips.size()) + " clips.</p>";
  }
  page << "<div class=\"figures\">";
  for (size_t k = 0; k < shown; ++k) page << RdFigure(report, k, idPrefix);
  page << "</div>\n";
}

// The sections that are about the rows rather than one metric's curves, after the metrics'.
void RowSections(const Report& report, Page& page) {
  const std::string metric = report.options.Axis().name;
  page << "<h2>Per-frame " + metric + " and the frames that differ</h2>";
  FramesSection(report, page);
  page << "\n<h2>Speed against BD-rate (" + metric + ")</h2>" + SpeedSection(report) + "\n";
  const std::vector<std::string> warnings = LeftOutLines(report);
  page << "<h2>Warnings</h2>";
  if (warnings.empty()) {
    page << "<p class=\"empty\">No warnings.</p>";
  } else {
    ItemList("leftout", warnings, "zrreport's text output", page);
  }
  page << ProvenanceSection(report);
  if (!report.messages.empty()) {
    page << "<h2>Input problems</h2>";
    ItemList("problems", report.messages, "zrreport's standard error", page);
  }
}

// The report's sections after its heading and summary, as HtmlReportSections describes them.
void WriteSections(const Report& report, size_t shown, Page& page) {
  MetricSections(report, shown, "", page);
  RowSections(report, page);
}

// Configurations down; for each metric its mean BD-rate against the anchor, then speed and CPU
// time per frame. The metrics' analyses group the same rows, so their configurations are the
// same, in the same order.
std::string MetricsSummary(const Report& report, const std::vector<const Report*>& metrics) {
  std::string html =
      "<h2 id=\"summary\">Summary: mean BD-rate against the anchor</h2><p class=\"note\">For "
      "each metric, the mean BD-rate over the clips (percent; negative = fewer bits at equal "
      "quality). Cells with a warning are not in a mean: the count says how many clips are. "
      "Click a column's heading to sort by it.</p><div class=\"scroll\"><table "
      "class=\"bd summary-table\"><thead><tr><th>Configuration</th>";
  for (const Report* m : metrics) {
    html += "<th><a href=\"#metric-" + std::string(m->options.Axis().name) + "\">" +
            HeaderText(m->options.Axis().name) + "</a></th>";
  }
  html +=
      "<th>Encoding speed <span class=\"w\">(frames/s)</span></th><th>CPU time (ms per "
      "frame)</th></tr></thead><tbody>";
  for (size_t c = 0; c < report.configs.size(); ++c) {
    const Configuration& config = report.configs[c];
    html += "<tr><th class=\"config\">" + Swatch(c) + " " + EscapeHtml(config.name) + "</th>";
    for (const Report* m : metrics) {
      if (c >= m->means.size() || m->configs[c].name != config.name) {
        html += "<td class=\"none\">&ndash;</td>";
        continue;
      }
      // As in the metric's own table: the clips whose number has a warning are named, and are
      // not in the mean.
      std::string cell = MeanHtml(*m, c, true);
      const int warned = m->means[c].warned;
      if (warned > 0 && !IsAnchor(*m, c)) {
        cell.insert(cell.size() - 5,
                    "<br><small class=\"warned\">&#9888; " + std::to_string(warned) + " clip" +
                        (warned == 1 ? "" : "s") + " with a warning, not in the mean</small>");
      }
      html += cell;
    }
    const double fps = config.fpsRows > 0 ? config.fpsSum / config.fpsRows : NAN;
    html += "<td>" + (config.fpsRows > 0 ? Fixed(fps, 1) : std::string("n/a")) + "</td><td>" +
            (config.cpuRows > 0 && config.cpuFrames > 0 ? Fixed(config.cpuMs / config.cpuFrames, 2)
                                                        : std::string("n/a")) +
            "</td></tr>";
  }
  return html + "</tbody></table></div>\n";
}

// The metric switch: plain links to each metric's section. With CSS alone, the section a link
// names is the one shown (:target); with none named, every section is, one after the other.
std::string MetricNav(const std::vector<const Report*>& metrics) {
  std::string html = "<nav class=\"metrics\"><span>Metric:</span>";
  for (const Report* m : metrics) {
    const std::string name = m->options.Axis().name;
    html += " <a href=\"#metric-" + name + "\" title=\"" + EscapeHtml(m->options.Axis().caption) +
            "\">" + EscapeHtml(name) + "</a>";
  }
  return html + " <a href=\"#all-metrics\">all</a></nav>\n";
}

// The page's one script: legend entries hide and show their curve, table headings sort their
// table. Everything it acts on is already on the page, so without it nothing is missing.
const char kScript[] =
    "document.documentElement.className='js';"
    "document.addEventListener('click',function(e){"
    "var t=e.target;if(!t.closest)return;"
    "var li=t.closest('[data-toggle]');"
    "if(li){var f=li.closest('figure'),off=li.classList.toggle('off'),k=li.getAttribute('data-"
    "toggle');"
    "f.querySelectorAll('[data-curve]').forEach(function(g){"
    "if(g.getAttribute('data-curve')===k)g.classList.toggle('hidden',off);});"
    "li.setAttribute('aria-pressed',off?'false':'true');return;}"
    "var th=t.closest('thead th');if(!th||t.closest('a'))return;"
    "var table=th.closest('table'),body=table.tBodies[0];if(!body)return;"
    "var col=Array.prototype.indexOf.call(th.parentNode.children,th);"
    "var dir=th.getAttribute('aria-sort')==='ascending'?-1:1;"
    "th.parentNode.querySelectorAll('th').forEach(function(h){h.removeAttribute('aria-sort');});"
    "th.setAttribute('aria-sort',dir>0?'ascending':'descending');"
    "function key(r){var c=r.children[col];if(!c)return '';"
    "var v=c.getAttribute('data-v');if(v===null)v=c.textContent;"
    "var n=parseFloat(v);return isNaN(n)?v.trim().toLowerCase():n;}"
    "var rows=Array.prototype.slice.call(body.rows);"
    "rows.sort(function(a,b){var x=key(a),y=key(b);"
    "if(typeof x!==typeof y)return typeof x==='number'?-1:1;"
    "return (x<y?-1:x>y?1:0)*dir;});"
    "rows.forEach(function(r){body.appendChild(r);});});";

// The Content-Security-Policy of the page: nothing from anywhere, the page's own styles and
// images, and the one script above by its hash, so that no other script (one injected through a
// name in a table, say) can run.
std::string ContentSecurityPolicy() {
  platform::Sha256 sha;
  sha.Update(kScript, sizeof kScript - 1);
  const std::string hex = sha.HexDigest();
  std::string digest;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    digest += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return "default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src 'sha256-" +
         results::Base64(digest) + "'; base-uri 'none'; form-action 'none'";
}

std::string PageHead(const std::string& title) {
  static const std::string policy = ContentSecurityPolicy();
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
         policy +
         "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         EscapeHtml(title) + "</title><style>" + kStyle + "</style><script>" + kScript +
         "</script></head><body>\n";
}

const char kPageTail[] = "\n</body></html>\n";

}  // namespace

std::string HtmlPage(const std::string& title, const std::string& body) {
  return PageHead(title) + body + kPageTail;
}

std::string HtmlReportSections(const Report& report) {
  std::string html;
  const PageWriter write = [&html](const std::string& piece) { html += piece; };
  {
    Page page(write);
    WriteSections(report, ClipsShown(report), page);
  }
  return html;
}

void WriteHtmlReport(const Report& report, const PageWriter& write) {
  WriteHtmlReport(report, {&report}, write);
}

void WriteHtmlReport(const Report& report, const std::vector<const Report*>& metrics,
                     const PageWriter& write) {
  Page page(write);
  // The metrics' sections share the page's budget of points.
  const size_t count = std::max<size_t>(1, metrics.size());
  size_t shown = report.clips.size();
  for (const Report* m : metrics) shown = std::min(shown, ClipsShown(*m, kMaxPointsShown / count));
  page << PageHead("zrreport: " + report.options.folder) + Summary(report, shown) +
              MetricNav(metrics) + MetricsSummary(report, metrics) +
              "<div class=\"metric-sections\" id=\"all-metrics\">";
  for (const Report* m : metrics) {
    const std::string name = m->options.Axis().name;
    page << "<section class=\"metric\" id=\"metric-" + name + "\"><h2 class=\"metric-title\">" +
                EscapeHtml(m->options.Axis().caption) + " (" + name + ")" +
                (m == &report || m->options.metric == report.options.metric
                     ? " <small>(-metric: the text output's)</small>"
                     : "") +
                "</h2>";
    MetricSections(*m, shown, name + "-", page);
    page << "</section>\n";
  }
  page << "</div>";
  RowSections(report, page);
  page << kPageTail;
}

std::string HtmlReport(const Report& report) {
  std::string html;
  WriteHtmlReport(report, [&html](const std::string& piece) { html += piece; });
  return html;
}

}  // namespace report
