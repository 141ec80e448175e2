// The fields of every record a row's result is made of, each listed once: its key, where it is
// written, and which member holds it. Every writer and reader of the records walks these tables
// (results/json_fields.h): the row process's request and report (results/row_record.h), the JSON
// sidecar (results/json_sidecar_writer.h), the per-frame file (results/frames_csv_writer.h) and
// zrreport's reader (results/result_reader.h). A field added to a record is one line here, and
// then every one of them carries it; a field read under another field's key cannot happen, since
// no reader names keys of its own.
#ifndef ZRHARNESS_RESULTS_RECORD_SCHEMA_H_
#define ZRHARNESS_RESULTS_RECORD_SCHEMA_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/test_case.h"
#include "results/row_result.h"

namespace results {

// Where a field is written (a bit set).
enum FieldUse : unsigned {
  kInRowFiles =
      1,           // the row process's request and report: every field, so the row comes back whole
  kInSidecar = 2,  // the JSON sidecar, the public record zrreport reads
  kInFramesCsv = 4,   // a column of the per-frame file (frame fields only)
  kEmptyWhenNan = 8,  // in the per-frame file an empty cell for not-a-number (not measured)
  kEverywhere = kInRowFiles | kInSidecar,
};

// What kind of value a field holds; the one reader and writer of values switch on it.
enum class ValueKind {
  kBool,
  kInt32,
  kUint64,
  kSize,
  kDouble,
  kText,        // any text; text that is not UTF-8 is kept byte for byte (docs/results.md)
  kOptionText,  // a case's option text: at most kTestCaseTextSize - 1 bytes
  kInt32List,
  kRateKind,   // "bitrate" or "qp"
  kStatus,     // a row's ok flag as "ok" or "failed"
  kFrameList,  // QualityResult::frames, each element by FrameFields()
  kCropList,   // QualityResult::crops, each element by CropFields()
};

// A typed pointer to the member a field names.
struct Slot {
  ValueKind kind;
  void* at;
};
inline Slot SlotOf(bool* at) { return {ValueKind::kBool, at}; }
inline Slot SlotOf(int32_t* at) { return {ValueKind::kInt32, at}; }
inline Slot SlotOf(uint64_t* at) { return {ValueKind::kUint64, at}; }
inline Slot SlotOf(double* at) { return {ValueKind::kDouble, at}; }
inline Slot SlotOf(std::string* at) { return {ValueKind::kText, at}; }
inline Slot SlotOf(std::vector<int32_t>* at) { return {ValueKind::kInt32List, at}; }
inline Slot SlotOf(RateKind* at) { return {ValueKind::kRateKind, at}; }
inline Slot SlotOf(std::vector<quality::FrameQuality>* at) { return {ValueKind::kFrameList, at}; }
inline Slot SlotOf(std::vector<quality::FrameCrop>* at) { return {ValueKind::kCropList, at}; }

// One field of Record: its key (a dotted path: "psnr.y" is "y" in the object "psnr"), where it is
// written, and its member. Writers call slot on a record they only read.
template <typename Record>
struct Field {
  const char* key;
  unsigned use;
  Slot (*slot)(Record&);
};

// The row's case (the sidecar's "case" object; the request's too). "clip" is the case's yuvfile.
const std::vector<Field<config::TestCase>>& CaseFields();
// The rate point, written into the same "case" object.
const std::vector<Field<RowPlan>>& PlanFields();
// The row's own fields: status, reason, the row process's times.
const std::vector<Field<RowResult>>& ResultFields();
// The "encode" object.
const std::vector<Field<encode::EncodeResult>>& EncodeFields();
// The "quality" object.
const std::vector<Field<quality::QualityResult>>& QualityFields();
// One frame of QualityResult::frames; the fields marked kInFramesCsv are the per-frame file's
// columns, named by their key with "_" for "." (psnr_y).
const std::vector<Field<quality::FrameQuality>>& FrameFields();

// One crop of QualityResult::crops (row files only: the crops file carries them to zrreport).
const std::vector<Field<quality::FrameCrop>>& CropFields();

}  // namespace results

#endif  // ZRHARNESS_RESULTS_RECORD_SCHEMA_H_
