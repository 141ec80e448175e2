// One row of the JSON sidecar (results/json_sidecar_writer.h) as a record, read back through the
// same field tables it was written with: what zrreport's reader builds its rows on, and what a
// test compares with the row that was written.
#ifndef ZRHARNESS_RESULTS_SIDECAR_ROW_H_
#define ZRHARNESS_RESULTS_SIDECAR_ROW_H_

#include <set>
#include <string>

#include "config/test_case.h"
#include "results/row_result.h"

namespace results {

struct SidecarRow {
  config::TestCase
      rowCase;       // the case's fields the sidecar holds; the others as a new TestCase has them
  RowPlan plan;      // rate kind and value
  RowResult result;  // status, reason, encode and quality fields the sidecar holds
  std::string shortName;       // the table's CODEC, which the sidecar derives from the encoder id
  double psnr611 = 0;          // quality.psnr.global611, derived: (6 Y + U + V) / 8
  double ssimDbY = 0;          // quality.ssimDb.y, derived: -10 log10(1 - SSIM Y)
  bool hasQuality = false;     // quality is an object (not null: a row without its own values)
  std::set<std::string> held;  // the dotted names of the fields the row held
  bool Holds(const std::string& name) const { return held.count(name) != 0; }
};

// Returns the sidecar's text for row number (1-based) of the table: one line of JSON.
std::string SidecarRowJson(int number, const config::TestCase& rowCase, const RowPlan& row,
                           const RowResult& result);

// Parses the text of one sidecar row (a line of a sidecar, without its trailing comma). Fields a
// sidecar of another writer may lack are left as they are and not held; a field of the wrong
// kind, or one zrreport cannot do without (case.clip, width, height, frameCount, shortName,
// preset, optstring, rateKind, status; for a row whose status is "ok" also encode.bitrateKbps and
// quality.psnr.y) missing, makes it false with the reason ("encode.bitrateKbps is not a number").
// The encode and quality fields of a failed row are not read.
bool ParseSidecarRow(const std::string& text, SidecarRow* row, std::string* reason);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_SIDECAR_ROW_H_
