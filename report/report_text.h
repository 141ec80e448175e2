// The plain outputs of an analysis: the text table for the terminal and the bdrate.csv table.
#ifndef ZRHARNESS_REPORT_REPORT_TEXT_H_
#define ZRHARNESS_REPORT_REPORT_TEXT_H_

#include <string>
#include <vector>

#include "report/report_model.h"

namespace report {

// Returns the text table: configurations down, clips across, BD-rate in percent, a mean column,
// numbered notes for cells without a number, then the left-out list.
std::string TextTable(const Report& report);

// Returns bdrate.csv: one line per configuration and clip with a curve, then one mean line per
// configuration; fields quoted where they hold a comma, quote or line break.
std::string BdRateCsv(const Report& report);

// The same with a column of BD-rate per metric of metrics (analyses of the same rows, one per
// metric): bd_rate_percent_psnr-y, ...; empty where that metric has no number.
std::string BdRateCsv(const Report& report, const std::vector<const Report*>& metrics);

}  // namespace report

#endif  // ZRHARNESS_REPORT_REPORT_TEXT_H_
