#include "report/report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace report {
namespace {

// Ten colours that stay apart on screen and paper; markers change shape every colour cycle
// step as well, so curves stay apart in grey print.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#555555", "#bcbd22", "#17becf"};
constexpr int kMarkers = 4;

const char* Colour(size_t index) { return kColours[index % 10]; }

std::string Fixed(double value, int decimals = 1) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Short(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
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

// Round tick steps (1, 2 or 5 times a power of ten) giving about `wanted` ticks over [lo, hi].
std::vector<double> LinearTicks(double lo, double hi, int wanted) {
  const double raw = (hi - lo) / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double f : {1.0, 2.0, 5.0, 10.0}) {
    step = f * power;
    if (step >= raw) break;
  }
  std::vector<double> ticks;
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) {
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0 : t);
  }
  return ticks;
}

// Ticks of a log axis: 1, 2, 5 per decade, or every digit when the range is under a decade.
std::vector<double> LogTicks(double lo, double hi) {
  std::vector<double> ticks;
  for (const bool dense : {false, true}) {
    ticks.clear();
    for (int e = static_cast<int>(std::floor(std::log10(lo))); e <= std::ceil(std::log10(hi));
         ++e) {
      for (int d = 1; d <= 9; ++d) {
        if (!dense && d != 1 && d != 2 && d != 5) continue;
        const double v = d * std::pow(10.0, e);
        if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) ticks.push_back(v);
      }
    }
    if (ticks.size() >= 3) break;
  }
  return ticks;
}

struct Frame {
  double width = 620, height = 400;
  double left = 64, right = 16, top = 14, bottom = 52;
  double x0, x1, y0, y1;  // data ranges (x already in log10 when logX)
  bool logX = true;
  double X(double v) const {
    const double x = logX ? std::log10(v) : v;
    return left + (x - x0) / (x1 - x0) * (width - left - right);
  }
  double Y(double v) const {
    return height - bottom - (v - y0) / (y1 - y0) * (height - top - bottom);
  }
};

void Pad(double& lo, double& hi, double fraction, double minimum) {
  if (hi - lo < minimum) {
    const double mid = (lo + hi) / 2;
    lo = mid - minimum / 2;
    hi = mid + minimum / 2;
  }
  const double pad = (hi - lo) * fraction;
  lo -= pad;
  hi += pad;
}

// Draws the axes, grid, tick labels and the two axis captions.
std::string Axes(const Frame& f, const std::string& xCaption, const std::string& yCaption) {
  std::string svg;
  const double plotRight = f.width - f.right, plotBottom = f.height - f.bottom;
  svg += "<rect class=\"plot\" x=\"" + Fixed(f.left) + "\" y=\"" + Fixed(f.top) + "\" width=\"" +
         Fixed(plotRight - f.left) + "\" height=\"" + Fixed(plotBottom - f.top) + "\"/>";
  const std::vector<double> xTicks =
      f.logX ? LogTicks(std::pow(10.0, f.x0), std::pow(10.0, f.x1)) : LinearTicks(f.x0, f.x1, 6);
  for (const double t : xTicks) {
    const double x = f.X(t);
    svg += "<line class=\"grid\" x1=\"" + Fixed(x) + "\" y1=\"" + Fixed(f.top) + "\" x2=\"" +
           Fixed(x) + "\" y2=\"" + Fixed(plotBottom) + "\"/>";
    svg += "<text class=\"tick\" x=\"" + Fixed(x) + "\" y=\"" + Fixed(plotBottom + 16) +
           "\" text-anchor=\"middle\">" + Short(t) + "</text>";
  }
  for (const double t : LinearTicks(f.y0, f.y1, 6)) {
    const double y = f.Y(t);
    svg += "<line class=\"grid\" x1=\"" + Fixed(f.left) + "\" y1=\"" + Fixed(y) + "\" x2=\"" +
           Fixed(plotRight) + "\" y2=\"" + Fixed(y) + "\"/>";
    svg += "<text class=\"tick\" x=\"" + Fixed(f.left - 6) + "\" y=\"" + Fixed(y + 4) +
           "\" text-anchor=\"end\">" + Short(t) + "</text>";
  }
  svg += "<text class=\"axis-label\" x=\"" + Fixed((f.left + plotRight) / 2) + "\" y=\"" +
         Fixed(f.height - 12) + "\" text-anchor=\"middle\">" + EscapeHtml(xCaption) + "</text>";
  svg += "<text class=\"axis-label\" transform=\"translate(16," + Fixed((f.top + plotBottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + EscapeHtml(yCaption) + "</text>";
  return svg;
}

std::string Swatch(size_t config) {
  return "<svg class=\"swatch\" width=\"26\" height=\"12\" viewBox=\"0 0 26 12\"><line x1=\"1\" "
         "y1=\"6\" x2=\"25\" y2=\"6\" stroke=\"" +
         std::string(Colour(config)) + "\" stroke-width=\"2\"/>" +
         Marker(config, 13, 6, Colour(config)) + "</svg>";
}

std::string RdFigure(const Report& report, size_t clip) {
  std::vector<const Curve*> curves;
  double rLo = INFINITY, rHi = 0, qLo = INFINITY, qHi = -INFINITY;
  for (size_t c = 0; c < report.configs.size(); ++c) {
    const int index = report.curveAt[c][clip];
    if (index < 0) continue;
    const Curve& curve = report.curves[index];
    curves.push_back(&curve);
    for (const RdPoint& p : curve.points) {
      if (!(p.rate > 0) || !std::isfinite(p.rate)) continue;
      rLo = std::min(rLo, p.rate);
      rHi = std::max(rHi, p.rate);
      qLo = std::min(qLo, p.quality);
      qHi = std::max(qHi, p.quality);
    }
  }
  std::string html =
      "<figure class=\"rd\"><figcaption>" + EscapeHtml(report.clips[clip].name) + "</figcaption>";
  if (!(rHi > 0)) {
    return html + "<p class=\"empty\">No measured points on this clip.</p></figure>";
  }
  Frame f;
  f.x0 = std::log10(rLo);
  f.x1 = std::log10(rHi);
  Pad(f.x0, f.x1, 0.06, 0.1);
  f.y0 = qLo;
  f.y1 = qHi;
  Pad(f.y0, f.y1, 0.08, 1.0);
  html += "<svg class=\"chart\" viewBox=\"0 0 " + Fixed(f.width, 0) + " " + Fixed(f.height, 0) +
          "\" width=\"" + Fixed(f.width, 0) + "\" height=\"" + Fixed(f.height, 0) +
          "\" role=\"img\" aria-label=\"RD curves of " + EscapeHtml(report.clips[clip].name) +
          "\">";
  html += Axes(f, "Bitrate (kbit/s, log scale)", MetricCaption(report.options.metric));
  for (const Curve* curve : curves) {
    std::vector<RdPoint> points = curve->points;
    std::sort(points.begin(), points.end(),
              [](const RdPoint& a, const RdPoint& b) { return a.rate < b.rate; });
    const char* colour = Colour(curve->config);
    html += "<g class=\"curve\" data-config=\"" + EscapeHtml(report.configs[curve->config].name) +
            "\"><title>" + EscapeHtml(report.configs[curve->config].name) + "</title>";
    std::string line;
    for (const RdPoint& p : points) line += Fixed(f.X(p.rate)) + "," + Fixed(f.Y(p.quality)) + " ";
    html += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + colour +
            "\" stroke-width=\"2\"" + (curve->problem.empty() ? "" : " stroke-dasharray=\"5 4\"") +
            "/>";
    for (const RdPoint& p : points)
      html += Marker(curve->config, f.X(p.rate), f.Y(p.quality), colour);
    html += "</g>";
  }
  html += "</svg><ul class=\"legend\">";
  for (const Curve* curve : curves) {
    html += "<li>" + Swatch(curve->config) + " " + EscapeHtml(report.configs[curve->config].name);
    if (curve->config == report.anchor) html += " <em>(anchor)</em>";
    if (!curve->problem.empty()) html += " <em>(dashed: " + EscapeHtml(curve->problem) + ")</em>";
    html += "</li>";
  }
  return html + "</ul></figure>";
}

// Background of a cell: green for better (fewer bits, more quality), red for worse, deeper with
// size up to full.
std::string CellStyle(double percent, double full) {
  const double strength = std::min(std::fabs(percent) / full, 1.0);
  const int lightness = static_cast<int>(std::lround(96 - 40 * strength));
  const int hue = percent < 0 ? 125 : 0;
  return "background:hsl(" + std::to_string(hue) + ",60%," + std::to_string(lightness) + "%)";
}

std::string BdTable(const Report& report, bool rate) {
  std::string html = "<table class=\"bd\"><thead><tr><th>Configuration</th>";
  for (const Clip& clip : report.clips) html += "<th>" + EscapeHtml(clip.name) + "</th>";
  html += "<th>Mean</th></tr></thead><tbody>";
  for (size_t c = 0; c < report.configs.size(); ++c) {
    html += "<tr><th class=\"config\">" + Swatch(c) + " " + EscapeHtml(report.configs[c].name) +
            "</th>";
    for (size_t k = 0; k < report.clips.size(); ++k) {
      const Cell& cell = report.cells[c][k];
      const BdResult& r = rate ? cell.rate : cell.quality;
      if (!cell.hasCurve) {
        html += "<td class=\"none\">&ndash;</td>";
      } else if (!r.ok) {
        html += "<td class=\"na\">n/a<br><small>" + EscapeHtml(r.reason) + "</small></td>";
      } else if (c == report.anchor) {
        html += "<td class=\"anchor\">anchor</td>";
      } else {
        const double shown = rate ? r.value : -r.value;  // colour better as green in both
        html +=
            "<td class=\"cell\" style=\"" + CellStyle(shown, rate ? 20.0 : 1.0) + "\">" +
            (rate ? FormatPercent(r.value) + " %" : Fixed(r.value, 3)) +
            (r.warning.empty() ? "" : "<br><small>warning: " + EscapeHtml(r.warning) + "</small>") +
            "</td>";
      }
    }
    const Mean& mean = report.means[c];
    const bool ok = rate ? mean.ok : mean.qualityClips > 0;
    if (c == report.anchor && ok) {
      html += "<td class=\"anchor\">anchor</td>";
    } else if (!ok) {
      html += std::string("<td class=\"") + (mean.compared == 0 ? "none" : "na") + "\">" +
              (mean.compared == 0 ? "&ndash;" : "n/a") + "</td>";
    } else {
      const double value = rate ? mean.rate : mean.quality;
      const int used = rate ? mean.clips : mean.qualityClips;
      html += "<td class=\"cell\" style=\"" + CellStyle(rate ? value : -value, rate ? 20.0 : 1.0) +
              "\"><b>" + (rate ? FormatPercent(value) + " %" : Fixed(value, 3)) + "</b>" +
              (used < mean.compared ? "<br><small>" + std::to_string(used) + " of " +
                                          std::to_string(mean.compared) + " clips</small>"
                                    : "") +
              "</td>";
    }
    html += "</tr>";
  }
  return html + "</tbody></table>";
}

std::string SpeedSection(const Report& report) {
  struct Point {
    size_t config;
    double bd, fps;
  };
  std::vector<Point> points;
  std::string table =
      "<table class=\"speed\"><thead><tr><th>Configuration</th><th>Mean BD-rate</th>"
      "<th>Encoding speed (frames/s, mean of rows)</th><th>CPU time (ms per frame)</th>"
      "</tr></thead><tbody>";
  for (size_t c = 0; c < report.configs.size(); ++c) {
    const Configuration& config = report.configs[c];
    const Mean& mean = report.means[c];
    const double fps = config.fpsRows > 0 ? config.fpsSum / config.fpsRows : NAN;
    table += "<tr><th class=\"config\">" + Swatch(c) + " " + EscapeHtml(config.name) + "</th><td>" +
             (c == report.anchor ? std::string("anchor")
              : mean.ok          ? FormatPercent(mean.rate) + " %"
                                 : "n/a") +
             "</td><td>" + (config.fpsRows > 0 ? Fixed(fps, 1) : "n/a") + "</td><td>" +
             (config.cpuRows > 0 && config.cpuFrames > 0 ? Fixed(config.cpuMs / config.cpuFrames, 2)
                                                         : "n/a (needs the sidecar)") +
             "</td></tr>";
    if (mean.ok && config.fpsRows > 0 && fps > 0) points.push_back({c, mean.rate, fps});
  }
  table += "</tbody></table>";
  if (points.empty()) {
    return "<p class=\"empty\">No configuration has both a mean BD-rate and a measured speed.</p>" +
           table;
  }
  Frame f;
  f.width = 620;
  f.height = 340;
  f.logX = false;
  double bLo = INFINITY, bHi = -INFINITY, sLo = INFINITY, sHi = -INFINITY;
  for (const Point& p : points) {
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
  // The speed axis is logarithmic: y values are log10(fps); the ticks show frames per second.
  std::string svg =
      "<svg class=\"chart\" viewBox=\"0 0 620 340\" width=\"620\" height=\"340\" "
      "role=\"img\" aria-label=\"Speed against BD-rate\">";
  const double plotRight = f.width - f.right, plotBottom = f.height - f.bottom;
  svg += "<rect class=\"plot\" x=\"" + Fixed(f.left) + "\" y=\"" + Fixed(f.top) + "\" width=\"" +
         Fixed(plotRight - f.left) + "\" height=\"" + Fixed(plotBottom - f.top) + "\"/>";
  for (const double t : LinearTicks(f.x0, f.x1, 6)) {
    svg += "<line class=\"grid\" x1=\"" + Fixed(f.X(t)) + "\" y1=\"" + Fixed(f.top) + "\" x2=\"" +
           Fixed(f.X(t)) + "\" y2=\"" + Fixed(plotBottom) + "\"/><text class=\"tick\" x=\"" +
           Fixed(f.X(t)) + "\" y=\"" + Fixed(plotBottom + 16) + "\" text-anchor=\"middle\">" +
           Short(t) + "</text>";
  }
  for (const double t : LogTicks(std::pow(10.0, f.y0), std::pow(10.0, f.y1))) {
    const double y = f.Y(std::log10(t));
    svg += "<line class=\"grid\" x1=\"" + Fixed(f.left) + "\" y1=\"" + Fixed(y) + "\" x2=\"" +
           Fixed(plotRight) + "\" y2=\"" + Fixed(y) + "\"/><text class=\"tick\" x=\"" +
           Fixed(f.left - 6) + "\" y=\"" + Fixed(y + 4) + "\" text-anchor=\"end\">" + Short(t) +
           "</text>";
  }
  svg += "<text class=\"axis-label\" x=\"" + Fixed((f.left + plotRight) / 2) + "\" y=\"" +
         Fixed(f.height - 12) +
         "\" text-anchor=\"middle\">Mean BD-rate (%, negative = fewer bits)</text>";
  svg += "<text class=\"axis-label\" transform=\"translate(16," + Fixed((f.top + plotBottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">Encoding speed (frames/s, log scale)</text>";
  for (const Point& p : points) {
    const double x = f.X(p.bd), y = f.Y(std::log10(p.fps));
    svg += "<g class=\"speed-point\"><title>" + EscapeHtml(report.configs[p.config].name) +
           "</title>" + Marker(p.config, x, y, Colour(p.config)) + "<text class=\"tick\" x=\"" +
           Fixed(x + 7) + "\" y=\"" + Fixed(y - 6) + "\">" + std::to_string(p.config + 1) +
           "</text></g>";
  }
  svg += "</svg>";
  return svg +
         "<p class=\"note\">Numbers beside the points are the configurations' rows in the "
         "table below, counted from 1.</p>" +
         table;
}

const char kStyle[] = R"(
body{font-family:sans-serif;color:#111;background:#fff;margin:24px;max-width:1400px}
h1{font-size:1.5em;margin:0 0 .3em}h2{font-size:1.2em;margin:1.4em 0 .5em;border-bottom:1px solid #ccc}
.summary{color:#333}.summary td{padding:1px 10px 1px 0}
table.bd,table.speed{border-collapse:collapse;font-size:.9em}
table.bd th,table.bd td,table.speed th,table.speed td{border:1px solid #bbb;padding:4px 8px;vertical-align:top}
table.bd td{text-align:right;min-width:6em}table.bd td small{display:block;text-align:left;max-width:18em;color:#333}
th.config{text-align:left;font-weight:normal;white-space:nowrap}
td.anchor{background:#e8e8e8;text-align:center}td.na{background:#fff6d5;text-align:left}td.none{color:#888;text-align:center}
.figures{display:flex;flex-wrap:wrap;gap:18px}
figure.rd{margin:0;border:1px solid #ddd;padding:8px}figcaption{font-weight:bold;margin-bottom:4px}
svg.chart{background:#fff;max-width:100%;height:auto}
svg .plot{fill:none;stroke:#444;stroke-width:1}svg .grid{stroke:#ddd;stroke-width:1}
svg text{font-family:sans-serif}svg .tick{font-size:11px;fill:#333}svg .axis-label{font-size:13px;fill:#111}
ul.legend{list-style:none;padding:0;margin:4px 0 0;font-size:.85em}ul.legend li{margin:2px 0}
svg.swatch{vertical-align:middle}
.leftout li,.problems li{margin:2px 0;font-size:.9em}
.empty,.note{color:#555;font-size:.9em}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
@page{margin:12mm}
@media print{body{margin:0;font-size:10pt}figure.rd,table,svg{break-inside:avoid;page-break-inside:avoid}
h2{break-after:avoid;page-break-after:avoid}.figures{display:block}figure.rd{margin-bottom:8px}}
)";

}  // namespace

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

std::string HtmlReport(const Report& report) {
  const ReportOptions& options = report.options;
  const std::string metric = MetricName(options.metric);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>zrreport: " +
      EscapeHtml(options.folder) + "</title><style>" + kStyle + "</style></head><body>\n";
  html += "<h1>RD curves and BD-rate</h1><table class=\"summary\">";
  html += "<tr><td>Result folder</td><td>" + EscapeHtml(options.folder) + "</td></tr>";
  html += "<tr><td>Tables</td><td>" + std::to_string(report.tablesRead) + " of " +
          std::to_string(report.tablesFound) + " read; " + std::to_string(report.rowsRead) +
          " rows, " + std::to_string(report.rowsFailed) + " failed rows left out</td></tr>";
  html += "<tr><td>Quality</td><td>" + EscapeHtml(MetricCaption(options.metric)) + " (" + metric +
          ")</td></tr>";
  html += std::string("<tr><td>Method</td><td>") +
          (options.method == BdMethod::kPchip
               ? "piecewise cubic Hermite interpolation (pchip), integrated exactly"
               : "least-squares cubic fit (cubic), integrated exactly") +
          "</td></tr>";
  html += "<tr><td>Anchor</td><td>" + EscapeHtml(report.configs[report.anchor].name) +
          "</td></tr></table>\n";

  html +=
      "<h2>BD-rate against the anchor</h2><p class=\"note\">Percent change of bitrate at "
      "equal " +
      metric + " over the overlap of the quality ranges; negative = fewer bits.</p>" +
      BdTable(report, true) + "\n";
  html += "<h2>BD-" + metric + " against the anchor</h2><p class=\"note\">Mean " + metric +
          " difference at equal bitrate; positive = better quality.</p>" + BdTable(report, false) +
          "\n";

  html += "<h2>RD curves</h2><div class=\"figures\">";
  for (size_t k = 0; k < report.clips.size(); ++k) html += RdFigure(report, k);
  html += "</div>\n<h2>Speed against BD-rate</h2>" + SpeedSection(report) + "\n";

  html += "<h2>Left out</h2>";
  const std::vector<std::string> leftOut = LeftOutLines(report);
  if (leftOut.empty()) {
    html += "<p class=\"empty\">Nothing was left out.</p>";
  } else {
    html += "<ul class=\"leftout\">";
    for (const std::string& line : leftOut) html += "<li>" + EscapeHtml(line) + "</li>";
    html += "</ul>";
  }
  if (!report.messages.empty()) {
    html += "<h2>Input problems</h2><ul class=\"problems\">";
    for (const std::string& line : report.messages) html += "<li>" + EscapeHtml(line) + "</li>";
    html += "</ul>";
  }
  return html + "\n</body></html>\n";
}

}  // namespace report
