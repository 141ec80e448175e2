#include "results/crops_writer.h"

#include <string>
#include <utility>

#include "results/row_values.h"

namespace results {

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned b0 = static_cast<unsigned char>(bytes[i]);
    const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const unsigned v = b0 << 16 | b1 << 8 | b2;
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

CropsWriter::CropsWriter(std::string path, const platform::FileSync& sync)
    : ResultFileWriter(std::move(path), sync) {}

bool CropsWriter::Begin() {
  rows_ = 0;
  return Start("zrharness-crops 1\n");
}

bool CropsWriter::Write(const config::TestCase& /*rowCase*/, const RowPlan& /*row*/,
                        const RowResult& result) {
  ++rows_;
  if (!RowHasQuality(result)) return Put("");
  std::string lines;
  const std::string row = std::to_string(rows_);
  if (result.quality.crops.empty()) {
    std::string why = result.quality.cropsWhy.empty() ? "none taken" : result.quality.cropsWhy;
    for (char& c : why) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    lines = row + " - " + why + "\n";
  }
  for (const quality::FrameCrop& crop : result.quality.crops) {
    lines += row + ' ' + std::to_string(crop.frame) + ' ' + std::to_string(crop.x) + ' ' +
             std::to_string(crop.y) + ' ' + std::to_string(crop.width) + ' ' +
             std::to_string(crop.height) + ' ' + std::to_string(crop.sse) + ' ' +
             Base64(crop.sourcePng) + ' ' + Base64(crop.decodePng) + '\n';
  }
  return Put(lines);
}

bool CropsWriter::End() { return Finish(); }

}  // namespace results
