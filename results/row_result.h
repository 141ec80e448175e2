// The record of one row of a -compare run: which rate point of which case it is (RowPlan) and
// what came of it (RowResult: status and reason, the encode run's and the measurement's records),
// and the interface of a file the rows are written to (RowWriter). These are the records every
// result file and the row process's report carry; results/record_schema.h lists their fields.
#ifndef ZRHARNESS_RESULTS_ROW_RESULT_H_
#define ZRHARNESS_RESULTS_ROW_RESULT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/test_case.h"
#include "encode/encode_row.h"
#include "quality/quality_row.h"

namespace results {

enum class RateKind { kBitrate, kQp };

// One row: case caseIndex of the file's cases at the target bitrate (kbit/s) or QP value, encoded
// at the source size divided by scale (a case's scales, docs/hull.md): encodedWidth x
// encodedHeight, 0 x 0 when the row encodes the source itself (scale 1).
struct RowPlan {
  size_t caseIndex = 0;
  RateKind kind = RateKind::kBitrate;
  int32_t value = 0;
  double scale = 1;
  int32_t encodedWidth = 0, encodedHeight = 0;
};

struct RowResult {
  bool ok = false;     // the row measured what it says: encoded, decoded whole and measured
  std::string reason;  // why not ok ("rate point: ...", "encode: ...", "quality: ..."); "" when ok
  encode::EncodeResult encode;
  quality::QualityResult quality;
  // The row's fingerprint (results/row_cache.h): the SHA-256 of the bitstream it wrote (lowercase
  // hex; "" when none was written or it could not be read) and its row key, the hash of everything
  // its result depends on ("" when the row has none: it failed before encoding).
  std::string bitstreamSha256;
  std::string rowKey;
  bool reused = false;  // taken from the result cache, speeds included, rather than run again
};

// One result file of a configuration file. Begin before the first row, Write once per row in
// plan order, End after the last; each says on standard output what went wrong and returns false.
class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual bool Begin() = 0;
  virtual bool Write(const config::TestCase& rowCase, const RowPlan& row,
                     const RowResult& result) = 0;
  virtual bool End() = 0;
};

}  // namespace results

#endif  // ZRHARNESS_RESULTS_ROW_RESULT_H_
