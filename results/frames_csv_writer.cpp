/*
 * Turns the quality values measured for each row into comma-separated lines and hands them to the
 * base class to write. Begin has to come first, since it restarts the row count and writes the
 * header; Write then runs once per row in table order, and End finishes the file. Header and lines
 * walk the same field table with the same filter, which keeps names and values in step.
 */
#include "results/frames_csv_writer.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "results/record_schema.h"
#include "results/row_values.h"

namespace results {

FramesCsvWriter::FramesCsvWriter(std::string path, const platform::FileSync& sync)
    : ResultFileWriter(std::move(path), sync) {}

bool FramesCsvWriter::Begin() {
  rows_ = 0;
  std::string header = "row,frame,type";
  for (const results::Field<quality::FrameQuality>& field : results::FrameFields()) {
    if ((field.use & results::kInFramesCsv) == 0) continue;
    std::string column = field.key;
    for (char& c : column) c = c == '.' ? '_' : c;
    header += ',' + column;
  }
  // The size the row was encoded at, on each of its lines (docs/hull.md).
  return Start(header + ",scale,encodedWidth,encodedHeight\n");
}

bool FramesCsvWriter::Write(const config::TestCase& /*rowCase*/, const RowPlan& row,
                            const RowResult& result) {
  // Counted before the quality check, so a row without values still uses up its number: if row 1
  // has none, the first lines written start with 2.
  ++rows_;
  if (!RowHasQuality(result)) return Put("");
  const std::vector<quality::FrameQuality>& frames = result.quality.frames;
  const std::vector<std::string> types = FrameTypeLetters(result);
  char scale[64];
  // Made once per row, as it is the same for all its frames: scale 0.5 at 960x540 gives
  // ",0.5,960,540".
  std::snprintf(scale, sizeof scale, ",%g,%d,%d", row.scale, static_cast<int>(row.encodedWidth),
                static_cast<int>(row.encodedHeight));
  std::string lines;
  for (size_t index = 0; index < frames.size(); ++index) {
    quality::FrameQuality frame = frames[index];
    lines += std::to_string(rows_) + ',' + std::to_string(index) + ',' + types[index];
    for (const results::Field<quality::FrameQuality>& field : results::FrameFields()) {
      if ((field.use & results::kInFramesCsv) == 0) continue;
      const results::Slot slot = field.slot(frame);
      const double value = *static_cast<const double*>(slot.at);
      const bool empty = (field.use & results::kEmptyWhenNan) != 0 && std::isnan(value);
      lines += ',' + (empty ? std::string() : FrameValueText(value));
    }
    lines += scale;
    lines += '\n';
  }
  // Flushed per row: a file read while the batch runs shows every finished row.
  return Put(lines);
}

bool FramesCsvWriter::End() { return Finish(); }

}  // namespace results
