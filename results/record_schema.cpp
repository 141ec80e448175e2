/*
 * Maps each record type to a table of its fields, where an entry joins the key used in files,
 * marks for the files it belongs in, and a function that finds the member in a given record. Code
 * that writes or reads records walks these tables, so key and member are tied together in one
 * place. The quality and frame tables also take entries from the metric table, through functions
 * generated for each index. Tables are built on first use and stay unchanged for the life of the
 * process, so references to them may be kept.
 */
#include "results/record_schema.h"

#include <string>
#include <utility>
#include <vector>

#include "metric/metric_table.h"

// The schema names these records on almost every line.
using quality::FrameCrop;
using quality::FrameQuality;
using quality::QualityResult;

namespace results {

// One line per field: FIELD(record type, key, use, member expression of r).
#define FIELD(Record, key, use, member)                   \
  Field<Record> {                                         \
    key, use, [](Record& r) { return SlotOf(&r.member); } \
  }
// For members whose C++ type does not say how they are to be written: a bool shown as a status, or
// a string that holds encoder options. The kind is given by hand and has to suit the member's
// type.
#define FIELD_OF_KIND(Record, key, use, kind, member)                    \
  Field<Record> {                                                        \
    key, use, [](Record& r) { return Slot{ValueKind::kind, &r.member}; } \
  }

namespace {

// The slot of the metrics' value at index of a record's extra values.
template <typename Record, int kIndex>
Slot ExtraSlot(Record& record) {
  // The index is a template argument because a field holds a plain function pointer, which has no
  // room for a captured index. A separate function therefore exists for each position in extra.
  return SlotOf(&record.extra[kIndex]);
}

// Expands to one push_back per index, in rising order, so slots[i] is the function for extra[i]. A
// sequence of 0, 1, 2 appends three functions.
template <typename Record, int... kIndexes>
void AddExtraSlots(std::vector<Slot (*)(Record&)>& slots, std::integer_sequence<int, kIndexes...>) {
  (slots.push_back(&ExtraSlot<Record, kIndexes>), ...);
}

// Appends a field per value of the metric table's rows that have extra values: the row values
// (quality.KEY) or the frame values (COLUMN) not kept for the pooling only.
template <typename Record, int kCount>
void AddMetricFields(std::vector<Field<Record>>& fields, unsigned use, bool frameValues) {
  // The loop below knows its index only at run time, so the functions for all kCount positions are
  // made first and then picked from this list. kCount has to be the size of the extra array that
  // frameValues selects, or offset + k would run past the end.
  std::vector<Slot (*)(Record&)> slots;
  AddExtraSlots<Record>(slots, std::make_integer_sequence<int, kCount>());
  for (int m = 0; m < metric::kMetricCount; ++m) {
    const metric::Metric& row = metric::kMetrics[m];
    const int count = frameValues ? row.frameValueCount : row.rowValueCount;
    const int offset = frameValues ? metric::FrameValueOffset(m) : metric::RowValueOffset(m);
    for (int k = 0; k < count; ++k) {
      const char* key = frameValues ? row.frameValues[k] : row.rowValues[k];
      // A skipped value still takes up its place in extra. For a metric at offset 4 whose second
      // of three values starts with a dot, the fields added use slots 4 and 6.
      if (key[0] == '.') continue;
      fields.push_back(Field<Record>{key, use, slots[static_cast<size_t>(offset + k)]});
    }
  }
}

}  // namespace

// The key is what stands in the files, not the member's name: inputFile is stored as "clip" and
// colorMatrix as "colormatrix". Renaming a member leaves existing files readable, while changing a
// key does not. Entries marked kInRowFiles do not reach the sidecar, so a case read back from
// there has defaults for them.
const std::vector<Field<config::TestCase>>& CaseFields() {
  static const std::vector<Field<config::TestCase>> fields = {
      FIELD(config::TestCase, "clip", kEverywhere, inputFile),
      FIELD(config::TestCase, "outputFile", kInRowFiles, outputFile),
      FIELD(config::TestCase, "decodeFile", kInRowFiles, decodeFile),
      FIELD(config::TestCase, "width", kEverywhere, width),
      FIELD(config::TestCase, "height", kEverywhere, height),
      FIELD(config::TestCase, "frameCount", kEverywhere, frameCount),
      FIELD(config::TestCase, "fps", kEverywhere, fps),
      FIELD(config::TestCase, "fpsNum", kEverywhere, fpsNum),
      FIELD(config::TestCase, "fpsDen", kEverywhere, fpsDen),
      FIELD(config::TestCase, "pixfmt", kEverywhere, pixfmt),
      FIELD(config::TestCase, "encoderId", kEverywhere, encoderId),
      FIELD_OF_KIND(config::TestCase, "preset", kEverywhere, kOptionText, preset),
      FIELD_OF_KIND(config::TestCase, "optstring", kEverywhere, kOptionText, optstring),
      FIELD(config::TestCase, "rcMode", kEverywhere, rcMode),
      FIELD(config::TestCase, "threads", kEverywhere, threads),
      FIELD(config::TestCase, "metrics", kEverywhere, metrics),
      FIELD(config::TestCase, "colormatrix", kEverywhere, colorMatrix),
      FIELD(config::TestCase, "colorrange", kEverywhere, colorRange),
      FIELD(config::TestCase, "vmafModels", kInRowFiles, vmafModels),
      FIELD(config::TestCase, "bitrate", kInRowFiles, bitrate),
      FIELD(config::TestCase, "curQP", kInRowFiles, curQP),
      FIELD(config::TestCase, "rewind", kInRowFiles, rewind),
      FIELD(config::TestCase, "measuredFps", kInRowFiles, measuredFps),
      FIELD(config::TestCase, "measuredBitrate", kInRowFiles, measuredBitrate),
      FIELD(config::TestCase, "qpList", kInRowFiles, qpList),
      FIELD(config::TestCase, "bitrateList", kInRowFiles, bitrateList),
  };
  return fields;
}

// caseIndex stays out of the sidecar, and a plan read back from there has 0 for it.
const std::vector<Field<RowPlan>>& PlanFields() {
  static const std::vector<Field<RowPlan>> fields = {
      FIELD(RowPlan, "rateKind", kEverywhere, kind),
      FIELD(RowPlan, "rateValue", kEverywhere, value),
      FIELD(RowPlan, "scale", kEverywhere, scale),
      FIELD(RowPlan, "encodedWidth", kEverywhere, encodedWidth),
      FIELD(RowPlan, "encodedHeight", kEverywhere, encodedHeight),
      FIELD_OF_KIND(RowPlan, "caseIndex", kInRowFiles, kSize, caseIndex),
  };
  return fields;
}

// The encode and quality parts of a row have no entry here; their fields are in the two tables
// that follow. The row's ok is stored under "status", as a status and not as a plain boolean.
const std::vector<Field<RowResult>>& ResultFields() {
  static const std::vector<Field<RowResult>> fields = {
      FIELD_OF_KIND(RowResult, "status", kEverywhere, kStatus, ok),
      FIELD(RowResult, "reason", kEverywhere, reason),
      FIELD(RowResult, "bitstreamSha256", kEverywhere, bitstreamSha256),
      FIELD(RowResult, "rowKey", kEverywhere, rowKey),
      FIELD(RowResult, "reused", kEverywhere, reused),
  };
  return fields;
}

// Several keys, such as "width", "fps" and "pixfmt", are also in CaseFields with a different
// meaning: asked for there, measured or produced here. The two tables must therefore not be
// written into the same object. The encode's own ok and reason are for the row files; the sidecar
// has the row's.
const std::vector<Field<encode::EncodeResult>>& EncodeFields() {
  static const std::vector<Field<encode::EncodeResult>> fields = {
      FIELD(encode::EncodeResult, "ok", kInRowFiles, ok),
      FIELD(encode::EncodeResult, "reason", kInRowFiles, reason),
      FIELD(encode::EncodeResult, "finished", kInRowFiles, finished),
      FIELD(encode::EncodeResult, "picturesAccepted", kEverywhere, picturesAccepted),
      FIELD(encode::EncodeResult, "picturesRefused", kEverywhere, picturesRefused),
      FIELD(encode::EncodeResult, "packetsEncoded", kEverywhere, packetsEncoded),
      FIELD(encode::EncodeResult, "packetsEmpty", kEverywhere, packetsEmpty),
      FIELD(encode::EncodeResult, "pictureI", kEverywhere, pictureI),
      FIELD(encode::EncodeResult, "pictureIntra", kEverywhere, pictureIntra),
      FIELD(encode::EncodeResult, "pictureP", kEverywhere, pictureP),
      FIELD(encode::EncodeResult, "pictureB", kEverywhere, pictureB),
      FIELD(encode::EncodeResult, "bytes", kEverywhere, bytes),
      FIELD(encode::EncodeResult, "pixfmt", kEverywhere, pixfmt),
      FIELD(encode::EncodeResult, "bitDepth", kEverywhere, bitDepth),
      FIELD(encode::EncodeResult, "width", kEverywhere, width),
      FIELD(encode::EncodeResult, "height", kEverywhere, height),
      FIELD(encode::EncodeResult, "fpsNum", kEverywhere, fpsNum),
      FIELD(encode::EncodeResult, "fpsDen", kEverywhere, fpsDen),
      FIELD(encode::EncodeResult, "bitrateKbps", kEverywhere, bitrateKbps),
      FIELD(encode::EncodeResult, "wallMs", kEverywhere, wallMs),
      FIELD(encode::EncodeResult, "cpuMs", kEverywhere, cpuMs),
      FIELD(encode::EncodeResult, "fps", kEverywhere, fps),
      FIELD(encode::EncodeResult, "cpuFps", kEverywhere, cpuFps),
      FIELD(encode::EncodeResult, "packetTypes", kInRowFiles, packetTypes),
      FIELD(encode::EncodeResult, "loadedModules", kInRowFiles, loadedModules),
  };
  return fields;
}

// The key "frames" is the number of compared frames, while the member called frames goes under
// "perFrame". Mixing the two up would put a list where readers expect a count.
const std::vector<Field<QualityResult>>& QualityFields() {
  static const std::vector<Field<QualityResult>> fields = [] {
    std::vector<Field<QualityResult>> list = {
        FIELD(QualityResult, "ok", kInRowFiles, ok),
        FIELD(QualityResult, "reason", kInRowFiles, reason),
        FIELD(QualityResult, "framesDecoded", kEverywhere, framesDecoded),
        FIELD(QualityResult, "frames", kEverywhere, framesCompared),
        FIELD(QualityResult, "psnr.y", kEverywhere, psnr[0]),
        FIELD(QualityResult, "psnr.u", kEverywhere, psnr[1]),
        FIELD(QualityResult, "psnr.v", kEverywhere, psnr[2]),
        FIELD(QualityResult, "psnr.global", kEverywhere, globalPsnr),
        FIELD(QualityResult, "psnrPooled.y", kEverywhere, pooledPsnr[0]),
        FIELD(QualityResult, "psnrPooled.u", kEverywhere, pooledPsnr[1]),
        FIELD(QualityResult, "psnrPooled.v", kEverywhere, pooledPsnr[2]),
        FIELD(QualityResult, "ssim.y", kEverywhere, ssim[0]),
        FIELD(QualityResult, "ssim.u", kEverywhere, ssim[1]),
        FIELD(QualityResult, "ssim.v", kEverywhere, ssim[2]),
        FIELD(QualityResult, "ssim.global", kEverywhere, globalSsim),
        FIELD(QualityResult, "perFrame", kInRowFiles, frames),
        FIELD(QualityResult, "crops", kInRowFiles, crops),
        FIELD(QualityResult, "cropsWhy", kInRowFiles, cropsWhy),
    };
    // The extra metrics' row values (metric/metric_table.h), after the global SSIM: "nan" where
    // not asked for.
    std::vector<Field<QualityResult>> extra;
    // The metric fields are gathered in a list of their own first, so that they go in as one block
    // and keep the metric table's order.
    AddMetricFields<QualityResult, metric::kRowValueCount>(extra, kEverywhere, false);
    // The key is turned into a std::string because comparing two char pointers would compare
    // addresses, not text.
    auto at = list.begin();
    while (at != list.end() && std::string(at->key) != "ssim.global") ++at;
    // The insertion point is one past "ssim.global", which puts the block between it and
    // "perFrame". If that key were gone, the block would go to the end of the list instead of
    // stepping past it.
    list.insert(at == list.end() ? at : at + 1, extra.begin(), extra.end());
    return list;
  }();
  return fields;
}

// The squared errors travel between processes but are not columns of the frames CSV, so they lack
// the kInFramesCsv mark that the PSNR and SSIM values have.
const std::vector<Field<FrameQuality>>& FrameFields() {
  constexpr unsigned kFrameValue = kInRowFiles | kInFramesCsv;
  static const std::vector<Field<FrameQuality>> fields = {
      FIELD(FrameQuality, "psnr.y", kFrameValue, psnr[0]),
      FIELD(FrameQuality, "psnr.u", kFrameValue, psnr[1]),
      FIELD(FrameQuality, "psnr.v", kFrameValue, psnr[2]),
      FIELD(FrameQuality, "ssim.y", kFrameValue, ssim[0]),
      FIELD(FrameQuality, "ssim.u", kFrameValue, ssim[1]),
      FIELD(FrameQuality, "ssim.v", kFrameValue, ssim[2]),
      FIELD(FrameQuality, "sse.y", kInRowFiles, sse[0]),
      FIELD(FrameQuality, "sse.u", kInRowFiles, sse[1]),
      FIELD(FrameQuality, "sse.v", kInRowFiles, sse[2]),
  };
  // This list starts as a copy of the fixed fields, which must be built before it, and has the
  // metric columns appended. Of the two, only these appended columns are left empty for
  // not-a-number; a PSNR or SSIM that is not-a-number is still written out.
  static const std::vector<Field<FrameQuality>> all = [] {
    std::vector<Field<FrameQuality>> list = fields;
    // The extra metrics' frame values under their column names: empty cells where not measured.
    AddMetricFields<FrameQuality, metric::kFrameValueCount>(
        list, kInRowFiles | kInFramesCsv | kEmptyWhenNan, true);
    return list;
  }();
  return all;
}

// None of these fields is marked for the sidecar: crops and their picture bytes travel in the row
// files alone.
const std::vector<Field<FrameCrop>>& CropFields() {
  static const std::vector<Field<FrameCrop>> fields = {
      FIELD(FrameCrop, "frame", kInRowFiles, frame),
      FIELD(FrameCrop, "x", kInRowFiles, x),
      FIELD(FrameCrop, "y", kInRowFiles, y),
      FIELD(FrameCrop, "width", kInRowFiles, width),
      FIELD(FrameCrop, "height", kInRowFiles, height),
      FIELD(FrameCrop, "sse", kInRowFiles, sse),
      FIELD(FrameCrop, "sourcePng", kInRowFiles, sourcePng),
      FIELD(FrameCrop, "decodePng", kInRowFiles, decodePng),
  };
  return fields;
}

#undef FIELD
#undef FIELD_OF_KIND

}  // namespace results
