// The HTML report: one self-contained page (inline SVG and CSS, one small inline script admitted
// by the page's Content-Security-Policy, no fonts or files from anywhere else) that opens offline
// in any browser and prints on paper. It holds the RD curves of every clip, the BD-rate and
// BD-quality tables with cells coloured by sign and size, speed against BD-rate per configuration,
// the list of what was left out and why, and the input problems met while reading.
#ifndef ZRHARNESS_REPORT_REPORT_HTML_H_
#define ZRHARNESS_REPORT_REPORT_HTML_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "report/report_model.h"

namespace report {

// Returns text with the five HTML special characters replaced by entities.
std::string EscapeHtml(const std::string& text);

// Returns text for a header cell: escaped, with each word that holds a hyphen or slash kept on
// one line, so that no header cell is narrower than its longest word.
std::string HeaderText(const std::string& text);

// Returns the indexes of the Pareto-optimal points of (BD-rate, speed) pairs, lower BD-rate and
// higher speed being better: those no other point is at least as good as on both and better on
// one. In order of BD-rate, best first; equal points are all kept.
std::vector<size_t> ParetoOptimal(const std::vector<std::pair<double, double>>& points);

// Receives the page piece by piece, in order.
using PageWriter = std::function<void(const std::string& piece)>;

// Writes the page to write in pieces of about a megabyte, so that a large page is never held
// whole. On a large folder the page shows the first clips in full and aggregates of all (see
// ClipsShown in report/report_frames.h), and says so.
void WriteHtmlReport(const Report& report, const PageWriter& write);

// The same with a summary of every metric in metrics (analyses of the same rows, one per metric,
// report's own among them) and one section per metric with its delta tables and RD curves; the
// per-frame charts, speed, warnings and provenance are report's.
void WriteHtmlReport(const Report& report, const std::vector<const Report*>& metrics,
                     const PageWriter& write);

// Returns the whole page.
std::string HtmlReport(const Report& report);

// Returns the report's sections after its heading and summary (the delta tables, RD curves,
// per-frame charts, speed, warnings, provenance, input problems), for a page that has its own.
std::string HtmlReportSections(const Report& report);

// Returns a whole page with the report's style around body.
std::string HtmlPage(const std::string& title, const std::string& body);

// Returns the style attribute text of a delta cell: green for better (shown below 0), red for
// worse, deeper with size up to full.
std::string DeltaCellStyle(double shown, double full);

}  // namespace report

#endif  // ZRHARNESS_REPORT_REPORT_HTML_H_
