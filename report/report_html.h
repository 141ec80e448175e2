// The HTML report: one self-contained page (inline SVG and CSS, no script, no fonts or files from
// anywhere else) that opens offline in any browser and prints on paper. It holds the RD curves of
// every clip, the BD-rate and BD-quality tables with cells coloured by sign and size, speed
// against BD-rate per configuration, the list of what was left out and why, and the input
// problems met while reading.
#ifndef ZRHARNESS_REPORT_REPORT_HTML_H_
#define ZRHARNESS_REPORT_REPORT_HTML_H_

#include <functional>
#include <string>

#include "report/report_model.h"

namespace report {

// Returns text with the five HTML special characters replaced by entities.
std::string EscapeHtml(const std::string& text);

// Receives the page piece by piece, in order.
using PageWriter = std::function<void(const std::string& piece)>;

// Writes the page to write in pieces of about a megabyte, so that a large page is never held
// whole. On a large folder the page shows the first clips in full and aggregates of all (see
// ClipsShown in report/report_frames.h), and says so.
void WriteHtmlReport(const Report& report, const PageWriter& write);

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
