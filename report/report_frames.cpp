#include "report/report_frames.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/files.h"
#include "results/frames_reader.h"

namespace report {
namespace {

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return !in.bad();
}

// The per-frame files of the folder, each read once, when a pair first needs it.
class FramesFiles {
 public:
  // wanted: the rows, by file, whose frames may be asked for; the others are not kept.
  FramesFiles(const std::string& folder, std::map<std::string, std::set<int>> wanted,
              std::vector<std::string>& messages)
      : base_(folder), wanted_(std::move(wanted)), messages_(messages) {
    if (!base_.empty() && base_.back() != platform::kPathSeparator) {
      base_ += platform::kPathSeparator;
    }
  }

  // Returns the crops of a row, or nullptr with why set.
  const std::vector<results::CropRecord>* Crops(const std::string& table, int row,
                                                std::string& why) {
    const std::string name = results::CropsFileOf(table);
    auto it = crops_.find(name);
    if (it == crops_.end()) it = crops_.emplace(name, LoadCrops(name)).first;
    if (!it->second.problem.empty()) {
      why = it->second.problem;
      return nullptr;
    }
    const auto found = it->second.rows.crops.find(row);
    if (found == it->second.rows.crops.end() || found->second.empty()) {
      const auto none = it->second.rows.none.find(row);
      why = "row " + std::to_string(row) + " of " + table + " kept no crops" +
            (none != it->second.rows.none.end() ? ": " + none->second : "");
      return nullptr;
    }
    return &found->second;
  }

  // Returns the frames of a row, or nullptr with why set.
  const std::vector<results::FrameValues>* Row(const std::string& table, int row,
                                               std::string& why) {
    const std::string name = results::FramesFileOf(table);
    auto it = files_.find(name);
    if (it == files_.end()) it = files_.emplace(name, Load(name)).first;
    if (!it->second.problem.empty()) {
      why = it->second.problem;
      return nullptr;
    }
    const auto found = it->second.rows.find(row);
    if (found == it->second.rows.end() || found->second.empty()) {
      why = "row " + std::to_string(row) + " of " + table + " has no lines in " + name;
      return nullptr;
    }
    return &found->second;
  }

 private:
  struct File {
    results::FramesByRow rows;
    std::string problem;
  };

  File Load(const std::string& name) {
    File file;
    std::string text;
    if (name.empty() || !platform::PathExists(base_ + name)) {
      file.problem = "no per-frame file " + name;
    } else if (!ReadWholeFile(base_ + name, text)) {
      messages_.push_back(name + ": cannot be read");
      file.problem = name + " cannot be read";
    } else if (!results::ParseFramesFile(name, text, file.rows, messages_, &wanted_[name])) {
      file.problem = name + " is not a per-frame file";
    }
    return file;
  }

  struct CropsFile {
    results::CropsByRow rows;
    std::string problem;
  };

  CropsFile LoadCrops(const std::string& name) {
    CropsFile file;
    std::string text;
    if (name.empty() || !platform::PathExists(base_ + name)) {
      file.problem = "the batch kept no crops (no " + name + ")";
    } else if (!ReadWholeFile(base_ + name, text)) {
      messages_.push_back(name + ": cannot be read");
      file.problem = name + " cannot be read";
    } else if (!results::ParseCropsFile(name, text, file.rows, messages_)) {
      file.problem = name + " is not a crops file";
    }
    return file;
  }

  std::string base_;
  std::map<std::string, std::set<int>> wanted_;
  std::vector<std::string>& messages_;
  std::map<std::string, File> files_;
  std::map<std::string, CropsFile> crops_;
};

// The frame's value of the axis, negated for a lower-is-better metric as the rows' are.
double FrameMetric(const results::FrameValues& frame, int axisIndex) {
  const metric::AxisRef ref = metric::AxisAt(axisIndex);
  const metric::Axis& axis = *ref.axis;
  double value = NAN;
  switch (axis.source) {
    case metric::AxisSource::kPsnrY:
      value = frame.psnr[0];
      break;
    case metric::AxisSource::kPsnrYuv611:
      value = (6 * frame.psnr[0] + frame.psnr[1] + frame.psnr[2]) / 8;
      break;
    case metric::AxisSource::kSsimDbY:
      value = -10 * std::log10(1 - frame.ssim[0]);
      break;
    case metric::AxisSource::kRowValue:
      value = frame.extra[metric::FrameValueOffset(ref.metric) + axis.frameValue];
      if (axis.frameScale == metric::FrameScale::kDbOfOneMinus) value = -10 * std::log10(1 - value);
      break;
  }
  if (metric::kMetrics[ref.metric].better == metric::Better::kLower) value = -value;
  // A frame identical to its source is drawn and compared at the ceiling, as rows are.
  return value > kQualityCeiling ? kQualityCeiling : value;
}

std::vector<FramePoint> Series(const std::vector<results::FrameValues>& frames, int metric) {
  std::vector<FramePoint> series;
  series.reserve(frames.size());
  for (const results::FrameValues& frame : frames) {
    series.push_back({frame.frame, frame.type, FrameMetric(frame, metric)});
  }
  return series;
}

// Picks the two points, one of each curve, whose achieved bitrates are closest (the first such
// pair in row order on a tie).
void ComparablePoints(const Curve& anchor, const Curve& test, int& a, int& t) {
  double best = INFINITY;
  for (size_t i = 0; i < anchor.points.size(); ++i) {
    for (size_t j = 0; j < test.points.size(); ++j) {
      const double gap = std::fabs(std::log(test.points[j].rate / anchor.points[i].rate));
      if (gap < best) {
        best = gap;
        a = static_cast<int>(i);
        t = static_cast<int>(j);
      }
    }
  }
}

// The frame, present in both series, where the metric differs most (the first on a tie).
void MostDifferent(FramePair& pair) {
  std::map<int, double> anchor;
  for (const FramePoint& p : pair.anchorFrames) anchor[p.frame] = p.value;
  double best = -1;
  for (const FramePoint& p : pair.testFrames) {
    const auto it = anchor.find(p.frame);
    if (it == anchor.end() || !std::isfinite(p.value) || !std::isfinite(it->second)) continue;
    const double gap = std::fabs(p.value - it->second);
    if (gap > best) {
      best = gap;
      pair.mostDifferent = p.frame;
      pair.difference = p.value - it->second;
    }
  }
}

// Returns the bit depth a PNG file in base64 declares in its IHDR chunk (the first, at bytes 8 to
// 32), or 0 when the text does not begin as a PNG file does.
int PngBitDepth(const std::string& base64) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  // 36 digits are 27 bytes: the signature, the chunk's length and type, width, height, depth.
  for (size_t i = 0; i + 4 <= base64.size() && bytes.size() < 27; i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const size_t digit = kDigits.find(base64[i + k]);
      if (digit == std::string::npos) return 0;
      group = group << 6 | static_cast<uint32_t>(digit);
    }
    for (int shift = 16; shift >= 0; shift -= 8) bytes += static_cast<char>(group >> shift & 255);
  }
  if (bytes.size() < 25 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0) {
    return 0;
  }
  return static_cast<unsigned char>(bytes[24]);
}

// Picks the crops of a pair: of the frames both rows kept crops of, the one where the metric
// differs most, and there the region both kept with the largest error of the two together.
void ChooseCrops(const std::vector<results::CropRecord>& a,
                 const std::vector<results::CropRecord>& t, FramePair& pair) {
  std::map<int, double> anchor, test;
  for (const FramePoint& p : pair.anchorFrames) anchor[p.frame] = p.value;
  for (const FramePoint& p : pair.testFrames) test[p.frame] = p.value;
  double best = -1;
  const results::CropRecord* chosenA = nullptr;
  const results::CropRecord* chosenT = nullptr;
  for (const results::CropRecord& ca : a) {
    for (const results::CropRecord& ct : t) {
      if (ca.frame != ct.frame || ca.x != ct.x || ca.y != ct.y || ca.width != ct.width ||
          ca.height != ct.height) {
        continue;
      }
      const auto va = anchor.find(ca.frame), vt = test.find(ca.frame);
      double gap = 0;
      if (va != anchor.end() && vt != test.end() && std::isfinite(va->second) &&
          std::isfinite(vt->second)) {
        gap = std::fabs(vt->second - va->second);
      }
      // The frame first; between regions of one frame, the larger error.
      const double score = gap * 1e6 + (ca.sse + ct.sse) / (ca.sse + ct.sse + 1.0);
      if (score > best) {
        best = score;
        chosenA = &ca;
        chosenT = &ct;
      }
    }
  }
  if (chosenA == nullptr) {
    pair.cropProblem = "the two rows kept no crop of the same region of the same frame";
    return;
  }
  pair.cropFrame = chosenA->frame;
  pair.cropX = chosenA->x;
  pair.cropY = chosenA->y;
  pair.cropWidth = chosenA->width;
  pair.cropHeight = chosenA->height;
  pair.cropSource = chosenA->sourceBase64;
  pair.cropAnchor = chosenA->decodeBase64;
  pair.cropTest = chosenT->decodeBase64;
  pair.cropPngBits = PngBitDepth(pair.cropSource);
}

}  // namespace

size_t ClipsShown(const Report& report) { return ClipsShown(report, kMaxPointsShown); }

size_t ClipsShown(const Report& report, size_t maxPoints) {
  size_t points = 0;
  for (size_t k = 0; k < report.clips.size(); ++k) {
    size_t clipPoints = 0;
    for (size_t c = 0; c < report.configs.size(); ++c) {
      const int index = report.curveAt[c][k];
      if (index >= 0) clipPoints += report.curves[index].points.size();
    }
    points += clipPoints;
    if (k > 0 && points > maxPoints) return k;
  }
  return report.clips.size();
}

void AttachFrames(Report& report, const std::string& folder) {
  // The pairs first, then the rows they need, so that a per-frame file keeps only those.
  const size_t shown = ClipsShown(report);
  for (size_t k = 0; k < shown; ++k) {
    for (size_t c = 0; c < report.configs.size(); ++c) {
      const size_t anchor = report.anchorOf[c];
      if (anchor == kNoAnchor || anchor == c) continue;
      const int test = report.curveAt[c][k], base = report.curveAt[anchor][k];
      if (test < 0 || base < 0) continue;
      const Curve& a = report.curves[base];
      const Curve& t = report.curves[test];
      if (a.points.empty() || t.points.empty()) continue;
      FramePair pair;
      pair.config = c;
      pair.clip = k;
      pair.anchorConfig = anchor;
      ComparablePoints(a, t, pair.anchorPoint, pair.testPoint);
      report.framePairs.push_back(std::move(pair));
    }
  }
  std::map<std::string, std::set<int>> wanted;
  for (const FramePair& pair : report.framePairs) {
    for (const PointRow* row :
         {&report.curves[report.curveAt[pair.anchorConfig][pair.clip]].rows[pair.anchorPoint],
          &report.curves[report.curveAt[pair.config][pair.clip]].rows[pair.testPoint]}) {
      wanted[results::FramesFileOf(row->table)].insert(row->rowNumber);
    }
  }
  FramesFiles files(folder, std::move(wanted), report.messages);
  size_t framesDrawn = 0;
  for (FramePair& pair : report.framePairs) {
    const PointRow& ar =
        report.curves[report.curveAt[pair.anchorConfig][pair.clip]].rows[pair.anchorPoint];
    const PointRow& tr = report.curves[report.curveAt[pair.config][pair.clip]].rows[pair.testPoint];
    std::string why;
    const std::vector<results::FrameValues>* af = files.Row(ar.table, ar.rowNumber, why);
    const std::vector<results::FrameValues>* tf =
        af == nullptr ? nullptr : files.Row(tr.table, tr.rowNumber, why);
    if (af == nullptr || tf == nullptr) {
      pair.problem = why;
      continue;
    }
    if (framesDrawn > 0 && framesDrawn + af->size() + tf->size() > kMaxFramesShown) {
      pair.problem = "not drawn: the page's per-frame charts hold " +
                     std::to_string(kMaxFramesShown) + " frames at most";
      continue;
    }
    framesDrawn += af->size() + tf->size();
    pair.anchorFrames = Series(*af, report.options.metric);
    pair.testFrames = Series(*tf, report.options.metric);
    MostDifferent(pair);
    const std::vector<results::CropRecord>* ac = files.Crops(ar.table, ar.rowNumber, why);
    const std::vector<results::CropRecord>* tc =
        ac == nullptr ? nullptr : files.Crops(tr.table, tr.rowNumber, why);
    if (ac == nullptr || tc == nullptr) {
      pair.cropProblem = why;
    } else {
      ChooseCrops(*ac, *tc, pair);
    }
  }
}

}  // namespace report
