// The two small files that carry one row between the batch and the process that runs the row
// (compare/parallel_row_runner.h): the request (the row's case, as the batch planned it, and how
// many threads its encoder gets) and the report (the row's result and the two measurements the
// encode run stored into the case). Both are JSON. The child gets its case from the batch rather
// than reading the configuration file again, which could have changed meanwhile.
//
// Numbers come back exactly as they left: a finite double is written with enough digits to read
// back bit for bit, and a value that JSON cannot hold (inf, nan, -nan, which the tables and the
// console print as such) is written as the text "bits:" and its 64-bit pattern in hexadecimal.
#ifndef ZRHARNESS_COMPARE_ROW_RECORD_H_
#define ZRHARNESS_COMPARE_ROW_RECORD_H_

#include <cstdint>
#include <string>

#include "compare/row.h"
#include "config/test_case.h"

struct RowRequest {
  TestCase rowCase;            // the row's case: rate point set, the row's own file names
  RowPlan row;                 // its rate point (kind and value), for the checks and messages
  int32_t encoderThreads = 0;  // the encoder's thread count (setting3); 0: the encoder's default
  int32_t rowsAtOnce = 1;      // rows of the batch running at once: the measurement's share
};

struct RowReport {
  RowResult result;
  double measuredFps = 0;  // the row case's measurements after the row
  double measuredBitrate = 0;
};

// Each writes path anew and returns false with the reason when it cannot.
bool WriteRowRequest(const std::string& path, const RowRequest& request, std::string* reason);
bool WriteRowReport(const std::string& path, const RowReport& report, std::string* reason);

// Each reads path and returns false with the reason when the file is missing, is no JSON, or
// lacks a field or holds one of the wrong kind; the record is then left as it was.
bool ReadRowRequest(const std::string& path, RowRequest* request, std::string* reason);
bool ReadRowReport(const std::string& path, RowReport* report, std::string* reason);

#endif  // ZRHARNESS_COMPARE_ROW_RECORD_H_
