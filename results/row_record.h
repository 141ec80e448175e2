// The two records that carry one row between the batch and the process that runs the row
// (compare/parallel_row_runner.h): the request (the row's case as the batch planned it, its rate
// point, and how many threads its encoder gets) and the report (the row's result and the two
// measurements the encode run stored into the case). Both are JSON documents whose fields are
// those of results/record_schema.h, every field of every record, spelled by the one policy of
// results/json_fields.h: every value comes back exactly as it left (a finite double bit for bit;
// inf, -inf, nan and -nan as the console prints them; a text that is not UTF-8 byte for byte).
//
// The child gets its case from the batch rather than reading the configuration file again, which
// could have changed meanwhile. The records go as text (through a pipe or an inherited
// descriptor) or as files.
#ifndef ZRHARNESS_RESULTS_ROW_RECORD_H_
#define ZRHARNESS_RESULTS_ROW_RECORD_H_

#include <cstdint>
#include <string>

#include "config/test_case.h"
#include "results/row_result.h"

namespace results {

struct RowRequest {
  config::TestCase rowCase;    // the row's case: rate point set, the row's own file names
  RowPlan row;                 // its rate point (kind and value), for the checks and messages
  int32_t encoderThreads = 0;  // the encoder's thread count (setting3); 0: the encoder's default
  int32_t rowsAtOnce = 1;      // rows of the batch running at once: the measurement's share
};

struct RowReport {
  RowResult result;
  double measuredFps = 0;  // the row case's measurements after the row
  double measuredBitrate = 0;
};

// Each returns the record as one line of JSON text.
std::string RowRequestJson(const RowRequest& request);
std::string RowReportJson(const RowReport& report);

// Each parses text and returns false, with the reason, when it is no JSON, another record or
// version, or lacks a field or holds one of the wrong kind; the record is then left as it was.
bool ParseRowRequest(const std::string& text, RowRequest* request, std::string* reason);
bool ParseRowReport(const std::string& text, RowReport* report, std::string* reason);

// Each writes path as a fresh file (whatever was at the name, a symbolic link included, is
// removed, never written through: platform::CreateFreshFile) and returns false with the reason
// when it cannot.
bool WriteRowRequest(const std::string& path, const RowRequest& request, std::string* reason);
bool WriteRowReport(const std::string& path, const RowReport& report, std::string* reason);

// Each reads path (a regular file) as the Parse functions read text; the reason names the path.
bool ReadRowRequest(const std::string& path, RowRequest* request, std::string* reason);
bool ReadRowReport(const std::string& path, RowReport* report, std::string* reason);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_ROW_RECORD_H_
