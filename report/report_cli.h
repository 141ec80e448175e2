// The zrreport program as a function: reads the options, the result folder, and writes the text
// table to out, bdrate.csv and the HTML page beside each other, and messages to err.
#ifndef ZRHARNESS_REPORT_REPORT_CLI_H_
#define ZRHARNESS_REPORT_REPORT_CLI_H_

#include <ostream>
#include <string>
#include <vector>

namespace report {

// Returns the usage line, with the metric table's axes.
std::string Usage();

// Runs zrreport with args (without the program name). Returns 0 when a report was written, 1
// when nothing could be reported (no folder, no rows) or an output could not be written, 2 for a
// bad command line or an anchor that names no configuration.
int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Checks that path may take an output of a run that reads folder: not a folder or a device, not
// a result file of folder (by its name there, or as another name of one of them). Returns ""
// when it may, else the message.
std::string RefusedOutput(const std::string& path, const std::string& folder);

}  // namespace report

#endif  // ZRHARNESS_REPORT_REPORT_CLI_H_
