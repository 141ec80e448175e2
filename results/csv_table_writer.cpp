#include "results/csv_table_writer.h"

#include <cstdio>
#include <string>
#include <utility>

#include "encode/format_text.h"
#include "encoder/encoder_catalog.h"
#include "results/csv_field.h"

namespace results {

namespace {

constexpr char kHeaderFormat[] = "%s, %s, %s, %s, %s, %s, %s, %s, %s, %s,%s,%s\n";
// Each row starts with its own line break, so the file ends without one.
constexpr char kRowFormat[] = "\n%s, %d, %d, %d, %f, %s, %s, %d, %f, %s,%s,%s";

using LineBuffer = char[encode::kFormatTextSize];

}  // namespace

CsvTableWriter::CsvTableWriter(std::string path, const platform::FileSync& sync)
    : ResultFileWriter(std::move(path), sync) {}

void CsvTableWriter::OpenFailed(const std::string& reason) {
  // The console's own line first, as it has always been; then which file and why.
  std::printf("cannot open file!\ncannot create %s: %s\n", path().c_str(), reason.c_str());
}

bool CsvTableWriter::Begin() {
  LineBuffer line;
  const int length =
      encode::FormatText(line, kHeaderFormat, "FILE", "WIDTH", "HEIGHT", "THREAD", "FPS", "PSNR",
                         "SSIM", "QPISlice", "BITRATE", "CODEC", "PRESET", "OPTSTRING");
  return Start(std::string(line, static_cast<size_t>(length)));
}

bool CsvTableWriter::Write(const config::TestCase& rowCase, const RowPlan& row,
                           const RowResult& result) {
  const bool bitrateRow = row.kind == RateKind::kBitrate;
  // A Y4M clip's case may leave its size to the header: the table shows the size encoded.
  const int32_t width = rowCase.width != 0 ? rowCase.width : result.encode.width;
  const int32_t height = rowCase.height != 0 ? rowCase.height : result.encode.height;
  LineBuffer line;
  const int length = encode::FormatText(
      line, kRowFormat, CsvField(rowCase.inputFile).c_str(), width, height, rowCase.threads,
      rowCase.measuredFps, CsvField(quality::QualityText(result.quality.psnr[0])).c_str(),
      CsvField(quality::QualityText(result.quality.ssim[0])).c_str(), bitrateRow ? 0 : row.value,
      rowCase.measuredBitrate, CsvField(encoder::EncoderShortName(rowCase.encoderId)).c_str(),
      CsvField(rowCase.preset).c_str(), CsvField(rowCase.optstring).c_str());
  // A line cut short would corrupt the table: it is left out, and said so.
  if (length < 0) {
    std::printf("result line not written: longer than %d characters\n",
                encode::kFormatTextSize - 1);
    return false;
  }
  // Rows take seconds each; a table read while the batch runs shows every finished row. A
  // failed write (full disk) is said once, by End.
  return Put(std::string(line, static_cast<size_t>(length)));
}

bool CsvTableWriter::End() {
  // A full disk must not pass for a finished table: the data must be on the disk before the
  // batch moves the file over the previous table.
  return Finish();
}

}  // namespace results
