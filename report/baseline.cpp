/*
 * Compares two result folders and reports what B costs against A in bitrate and in encode time.
 * RunBaseline checks the command line and the output path, reads both folders and hands them to
 * BuildBaseline, which groups rows by label, clip and kind of rate point and fills one
 * BaselinePair per label pair and kind. The text table, the HTML page and the gate read their
 * figures from that one Baseline, so a change to a figure belongs in BuildBaseline or its helpers.
 * The grouping holds pointers into the FolderContents, which must stay alive and unchanged
 * meanwhile; the finished Baseline holds copies and needs neither folder.
 */
#include "report/baseline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/output_file.h"
#include "report/report_cli.h"
#include "report/report_frames.h"
#include "report/report_html.h"
#include "report/report_model.h"

namespace report {

const char kBaselineUsage[] =
    "usage: zrreport -baseline FOLDER_A FOLDER_B [-fail-above PERCENT] [-o baseline.html]\n";

namespace {

// Stands for "not measured" in times and ratios: Ratio prints it as n/a, and the means skip it
// with isfinite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Empty parts are left out with their space: encoder "enc", an empty preset and options "-a 1"
// give "enc -a 1". The result is the key rows are paired by, so a change here changes what is
// compared with what.
std::string LabelOf(const results::RowRecord& row) {
  std::string label;
  for (const std::string* part : {&row.encoder, &row.preset, &row.optstring}) {
    if (part->empty()) continue;
    if (!label.empty()) label += ' ';
    label += *part;
  }
  return label.empty() ? "(unnamed)" : label;
}

// The rows of one folder: label -> (clip, kind) -> every row, failed ones too (the gate counts
// them).
struct Side {
  std::vector<std::string> labels;  // in the order first seen
  // The map sorts labels by text, so the list above is what keeps the folder's order for pairing
  // by position. The bool of the inner key is qpRow.
  std::map<std::string,
           std::map<std::pair<std::string, bool>, std::vector<const results::RowRecord*>>>
      rows;
};

// Stores pointers to the rows of contents, so the Side is valid only while that vector lives and
// does not grow.
Side Group(const results::FolderContents& contents) {
  Side side;
  for (const results::RowRecord& row : contents.rows) {
    const std::string label = LabelOf(row);
    // Must come before the next line, whose operator[] creates the entry and would make each label
    // look already seen.
    if (side.rows.count(label) == 0) side.labels.push_back(label);
    side.rows[label][{row.clip, row.qpRow}].push_back(&row);
  }
  return side;
}

// Whether a row can give a point of the PSNR-Y curve.
bool Usable(const results::RowRecord& row) {
  // The bitrate must be above zero because BD-rate works on the logarithm of the rate.
  return !row.failed && std::isfinite(row.psnrY) && std::isfinite(row.bitrateKbps) &&
         row.bitrateKbps > 0;
}

// With yuv false the test is the same as Usable's, so points and unusable rows add up to the
// number of rows. A row may have PSNR-Y but no PSNR-YUV, so the YUV curve can be shorter. Repeat
// runs each give a point.
std::vector<RdPoint> PointsOf(const std::vector<const results::RowRecord*>& rows, bool yuv) {
  std::vector<RdPoint> points;
  for (const results::RowRecord* row : rows) {
    if (row->failed) continue;
    const double quality = yuv ? row->psnrYuv611 : row->psnrY;
    if (std::isfinite(quality) && std::isfinite(row->bitrateKbps) && row->bitrateKbps > 0)
      points.push_back({row->bitrateKbps, quality});
  }
  return points;
}

// The rows of a curve that did not measure, and the first reason.
int Unusable(const std::vector<const results::RowRecord*>& rows, std::string& why) {
  // The caller passes why empty; text already in it would be kept, and no reason of these rows
  // would be stored.
  int count = 0;
  for (const results::RowRecord* row : rows) {
    if (Usable(*row)) continue;
    ++count;
    // Rows go on being counted after the first reason is found.
    if (!why.empty()) continue;
    if (row->failed) {
      why = row->reason.empty() ? "failed" : row->reason;
    } else {
      // The row did not fail but is not Usable, so a finite PSNR-Y leaves the bitrate as the
      // cause, whether missing or not above zero. When both are missing, PSNR-Y is the one named.
      why = std::isfinite(row->psnrY) ? "no bitrate measured" : "no PSNR-Y measured";
    }
  }
  return count;
}

// A rate point of a curve: its target (QP or kbit/s). Bitrate rows read from a table alone carry
// no target (0): each such row is a rate point of its own, by its place.
using RateKey = std::pair<int, int>;

// Gathers the usable rows of one curve by rate point, so that repeat runs of a target end up in
// one list. No list in the result is empty, which RunTimes and the division in TimeRatio rely on.
std::map<RateKey, std::vector<const results::RowRecord*>> ByRatePoint(
    const std::vector<const results::RowRecord*>& rows) {
  std::map<RateKey, std::vector<const results::RowRecord*>> points;
  int unknown = 0;
  for (const results::RowRecord* row : rows) {
    if (!Usable(*row)) continue;
    // A QP row with value 0 is a real target, QP 0, and gets key {0, 0}. Two bitrate rows without
    // a target get {0, 1} and {0, 2}, so they are not taken for repeat runs. Unusable rows are
    // skipped before this and take no number.
    const bool known = row->qpRow || row->rateValue != 0;
    points[{row->rateValue, known ? 0 : ++unknown}].push_back(row);
  }
  return points;
}

// Encode seconds of one row: frames over pictures per second; NaN when a speed is missing.
double Seconds(const results::RowRecord& row) {
  // A speed of zero would divide by zero, so it counts as not measured. As an example, 300 frames
  // at 60 pictures per second are 5 seconds.
  if (!std::isfinite(row.fps) || row.fps <= 0 || !std::isfinite(row.framesEncoded)) return kNaN;
  return row.framesEncoded / row.fps;
}

// The times of one rate point's runs. A row reused from the result cache repeats the speed of a
// run that is counted already when a fresh row of the rate point is there, so it counts only
// when none is.
std::vector<double> RunTimes(const std::vector<const results::RowRecord*>& rows, bool& stored) {
  // Needs its own pass, since a fresh row may come after a reused one in the list.
  bool anyFresh = false;
  for (const results::RowRecord* row : rows) anyFresh = anyFresh || !row->reused;
  std::vector<double> times;
  for (const results::RowRecord* row : rows) {
    if (anyFresh && row->reused) continue;
    // The flag is only raised here, never cleared, so one flag collects the answer over both sides
    // and all rate points of a clip.
    stored = stored || row->reused;
    times.push_back(Seconds(*row));
  }
  return times;
}

// B's time over A's over the rate points both measured, each the mean of its runs; the spread
// from the fastest and slowest run of each rate point.
void TimeRatio(const std::vector<const results::RowRecord*>& rowsA,
               const std::vector<const results::RowRecord*>& rowsB, BaselineClip& clip) {
  // Set first, so that each early return below leaves the ratio as not measured, with the run
  // counts still 0.
  clip.timeRatio = clip.timeLow = clip.timeHigh = kNaN;
  const auto pointsA = ByRatePoint(rowsA), pointsB = ByRatePoint(rowsB);
  // In these arrays index 0 is A and index 1 is B.
  double mean[2] = {0, 0}, low[2] = {0, 0}, high[2] = {0, 0};
  int runs[2] = {0, 0};
  bool any = false;
  for (const auto& [key, a] : pointsA) {
    const auto found = pointsB.find(key);
    // Points that only one side has are left out, so both sums cover the same work; otherwise a
    // missing rate point would look like a speed-up.
    if (found == pointsB.end()) continue;
    const std::vector<double> times[2] = {RunTimes(a, clip.storedTimes),
                                          RunTimes(found->second, clip.storedTimes)};
    for (int side = 0; side < 2; ++side) {
      double sum = 0, lo = INFINITY, hi = 0;
      for (const double t : times[side]) {
        // One missing speed gives up the ratio of the whole clip, rather than leaving a sum that
        // covers fewer runs than the counts say.
        if (!std::isfinite(t)) return;
        sum += t;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
      }
      const int n = static_cast<int>(times[side].size());
      // The mean is taken per rate point before adding, so a point with three runs weighs no more
      // in the sum than it would with one.
      mean[side] += sum / n;
      low[side] += lo;
      high[side] += hi;
      // Keeps the fewest runs of any shared rate point: 3 at one and 2 at the next give 2. The
      // first point must set the value, as the starting 0 would win each min; any therefore turns
      // true only after both sides are done.
      runs[side] = any ? std::min(runs[side], n) : n;
    }
    any = true;
  }
  // A's sums are the divisors below. Its highest sum is at least its lowest, so these two tests
  // cover all three divisions.
  if (!any || !(mean[0] > 0) || !(low[0] > 0)) return;
  clip.timeRatio = mean[1] / mean[0];
  // The lowest ratio sets B's fastest runs against A's slowest, the highest does the reverse. With
  // one rate point, A at 10 and 12 s and B at 9 and 11 s, the ratio is 10/11 = 0.909, from 9/12 =
  // 0.750 to 11/10 = 1.100.
  clip.timeLow = low[1] / high[0];
  clip.timeHigh = high[1] / low[0];
  clip.runsA = runs[0];
  clip.runsB = runs[1];
}

// Two numbers the same, NaN (not measured) matching NaN.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Every value a row measured (not its speed, which no two runs share).
bool SameMeasurements(const results::RowRecord& a, const results::RowRecord& b) {
  // Every extra metric's row values too, as the metric table lists them.
  for (int k = 0; k < metric::kRowValueCount; ++k) {
    // A metric that one side alone measured makes the rows differ, since NaN equals no number.
    if (!Same(a.extra[k], b.extra[k])) return false;
  }
  return Same(a.bitrateKbps, b.bitrateKbps) && Same(a.psnrY, b.psnrY) &&
         Same(a.psnrYuv611, b.psnrYuv611) && Same(a.ssimY, b.ssimY) && Same(a.ssimDbY, b.ssimDbY) &&
         Same(a.framesEncoded, b.framesEncoded);
}

// Whether both curves have the same rate points, every row of a rate point in both folders the
// same bitstream hash (sameStreams), and also the same measured values (the result).
bool Identical(const std::vector<const results::RowRecord*>& a,
               const std::vector<const results::RowRecord*>& b, bool& sameStreams) {
  // Cleared first, so each early return reports differing streams. It becomes true only once all
  // hashes have matched.
  sameStreams = false;
  // One row of A per target, the reference for all other rows. The target alone is enough as a
  // key, since Group has already split QP rows from bitrate rows.
  std::map<int, const results::RowRecord*> first;
  for (const auto* side : {&a, &b}) {
    for (const results::RowRecord* row : *side) {
      // A row that failed, has no hash or has no target cannot be shown to match, so a single one
      // ends the comparison.
      if (row->failed || row->bitstreamSha256.empty() || (!row->qpRow && row->rateValue == 0))
        return false;
      if (side == &a) first.emplace(row->rateValue, row);
    }
  }
  std::set<int> pointsB;
  for (const results::RowRecord* row : b) pointsB.insert(row->rateValue);
  // Equal counts here, and each target of B found in A below, together mean equal sets. A with
  // {22, 27} and B with {22, 32} pass this line, but 32 is then not found. This also ends the case
  // of a side without rows.
  if (first.empty() || pointsB.size() != first.size()) return false;
  bool values = true;
  // A's own rows are checked too: repeat runs in A with different hashes are not one output that B
  // could match.
  for (const auto* side : {&a, &b}) {
    for (const results::RowRecord* row : *side) {
      const auto found = first.find(row->rateValue);
      if (found == first.end() || found->second->bitstreamSha256 != row->bitstreamSha256)
        return false;
      // A differing value does not end the loop, because the remaining hashes still decide
      // sameStreams.
      values = values && SameMeasurements(*found->second, *row);
    }
  }
  sameStreams = true;
  return values;
}

bool AnyReused(const std::vector<const results::RowRecord*>& rows) {
  for (const results::RowRecord* row : rows) {
    if (row->reused) return true;
  }
  return false;
}

// The sign is printed for gains and losses alike: 1.5 gives "+1.50 %".
std::string Percent(const BdResult& result) {
  if (!result.ok) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f %%", result.value);
  return text;
}

std::string Ratio(double ratio) {
  if (!std::isfinite(ratio)) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ratio);
  return text;
}

// The time ratio with the runs it rests on: "0.858 (1 run each: no spread)", "0.858 (0.801 to
// 0.932 over 3 runs of A, 3 of B)"; "(stored)" when a row's speed is from an earlier run.
std::string TimeText(const BaselineClip& clip) {
  std::string text = Ratio(clip.timeRatio);
  if (std::isfinite(clip.timeRatio)) {
    if (clip.runsA == 1 && clip.runsB == 1) {
      text += " (1 run each: no spread)";
    } else {
      text += " (" + Ratio(clip.timeLow) + " to " + Ratio(clip.timeHigh) + " over " +
              std::to_string(clip.runsA) + " run" + (clip.runsA == 1 ? "" : "s") + " of A, " +
              std::to_string(clip.runsB) + " of B)";
    }
  }
  // The mark can also follow "n/a": TimeRatio may have met a stored speed before it gave up on a
  // missing one.
  return text + (clip.storedTimes ? " (stored)" : "");
}

// The order of the tests matters: identical output has sameStreams set as well, so it must be
// asked first. A clip missing in B has neither flag and falls through to the last line.
std::string OutputText(const BaselineClip& clip) {
  if (clip.identical) return "identical output";
  if (clip.sameStreams) return "same bitstreams, measured values differ";
  return clip.missingB ? "not in B" : "changed";
}

// Shared by the text, the gate and the page. It returns plain text, so the page has to escape it.
std::string PairHeading(const BaselinePair& pair) {
  return "B \"" + pair.labelB + "\" against A \"" + pair.labelA + "\" (" +
         (pair.qp ? "QP" : "bitrate") + " rows)";
}

std::string Escape(const std::string& text) { return EscapeHtml(text); }

}  // namespace

// Pairs the labels, notes A's labels left without a partner, then works out each pair clip by
// clip. The walk goes over A's labels and clips, so a clip that only B has gets no entry.
Baseline BuildBaseline(const results::FolderContents& a, const results::FolderContents& b,
                       BdMethod method) {
  Baseline baseline;
  for (const std::string& message : a.messages) baseline.notes.push_back("A: " + message);
  for (const std::string& message : b.messages) baseline.notes.push_back("B: " + message);
  const Side sideA = Group(a), sideB = Group(b);
  std::vector<std::pair<std::string, std::string>> labels;
  for (const std::string& label : sideA.labels) {
    if (sideB.rows.count(label) != 0) {
      labels.push_back({label, label});
    }
  }
  // A single shared label turns pairing by order off. With none shared, A's x, y, z against B's p,
  // q gives x with p and y with q, and z stays unpaired.
  if (labels.empty()) {
    // Two option sets standing in for two builds: the k-th label of A with the k-th of B.
    for (size_t k = 0; k < sideA.labels.size() && k < sideB.labels.size(); ++k) {
      labels.push_back({sideA.labels[k], sideB.labels[k]});
      baseline.notes.push_back("no label is in both folders: \"" + sideA.labels[k] +
                               "\" (A) is paired with \"" + sideB.labels[k] + "\" (B) by order");
    }
  }
  for (size_t k = 0; k < sideA.labels.size(); ++k) {
    bool paired = false;
    for (const auto& pair : labels) paired = paired || pair.first == sideA.labels[k];
    if (!paired) baseline.unpaired.push_back(sideA.labels[k]);
  }
  for (const std::string& label : baseline.unpaired) {
    baseline.notes.push_back("\"" + label + "\" of A has no rows in B");
  }
  for (const auto& [labelA, labelB] : labels) {
    // The two kinds stay apart because rateValue is a QP in one and kbit/s in the other; one label
    // pair can thus give two entries.
    for (const bool qp : {false, true}) {
      BaselinePair pair;
      pair.labelA = labelA;
      pair.labelB = labelB;
      pair.qp = qp;
      // Starts true and is narrowed by each clip; a clip that B lacks is not identical and so
      // makes it false.
      pair.allIdentical = true;
      double sumY = 0, sumYuv = 0, sumTime = 0;
      int timeClips = 0, yuvClips = 0;
      const auto& ofB = sideB.rows.at(labelB);
      for (const auto& [key, rowsA] : sideA.rows.at(labelA)) {
        if (key.second != qp) continue;
        const auto found = ofB.find(key);
        // An empty list to refer to when B lacks the clip, so the steps below need no special
        // case. It is static because rowsB binds to it by reference.
        static const std::vector<const results::RowRecord*> kNoRows;
        const std::vector<const results::RowRecord*>& rowsB =
            found == ofB.end() ? kNoRows : found->second;
        BaselineClip clip;
        clip.clip = key.first;
        clip.missingB = found == ofB.end();
        clip.curveA = PointsOf(rowsA, false);
        clip.curveB = PointsOf(rowsB, false);
        clip.pointsA = static_cast<int>(clip.curveA.size());
        clip.pointsB = static_cast<int>(clip.curveB.size());
        std::string whyA;
        // B goes first, with its own string, because the gate quotes failedWhy as B's reason. A's
        // reason is used only when B has none.
        clip.failedB = Unusable(rowsB, clip.failedWhy);
        clip.failedA = Unusable(rowsA, whyA);
        if (clip.failedWhy.empty()) clip.failedWhy = whyA;
        clip.identical = !clip.missingB && Identical(rowsA, rowsB, clip.sameStreams);
        // Wider than storedTimes: a reused row counts here even when a fresh run of its rate point
        // supplied the time.
        clip.reusedA = AnyReused(rowsA);
        clip.reusedB = AnyReused(rowsB);
        if (clip.missingB) {
          clip.rateY.reason = clip.rateYuv.reason = "B has no rows of this clip";
        } else if (clip.identical) {
          // Identical output is 0 % by definition, so no curve is fitted and a clip with a single
          // rate point still counts in the means.
          clip.rateY = clip.rateYuv = BdResult{true, 0, "", ""};
        } else {
          clip.rateY = BdRate(clip.curveA, clip.curveB, method);
          clip.rateYuv = BdRate(PointsOf(rowsA, true), PointsOf(rowsB, true), method);
        }
        TimeRatio(rowsA, rowsB, clip);
        pair.allIdentical = pair.allIdentical && clip.identical;
        // Each figure has its own count, because a clip may have a PSNR-Y rate but no YUV rate or
        // no time. Dividing by the number of clips would pull the mean towards 0.
        if (clip.rateY.ok) {
          sumY += clip.rateY.value;
          ++pair.meanClips;
        }
        if (clip.rateYuv.ok) {
          sumYuv += clip.rateYuv.value;
          ++yuvClips;
        }
        if (std::isfinite(clip.timeRatio)) {
          sumTime += clip.timeRatio;
          ++timeClips;
        }
        pair.clips.push_back(clip);
      }
      // A has no rows of this kind under this label.
      if (pair.clips.empty()) continue;
      pair.hasMean = pair.meanClips > 0;
      // A mean of 0 here may stand for no mean at all, so readers must ask hasMean or hasMeanYuv
      // first. The time ratio below has no flag and uses NaN instead.
      pair.meanRateY = pair.hasMean ? sumY / pair.meanClips : 0;
      pair.hasMeanYuv = yuvClips > 0;
      pair.meanRateYuv = pair.hasMeanYuv ? sumYuv / yuvClips : 0;
      pair.meanTimeRatio = timeClips > 0 ? sumTime / timeClips : kNaN;
      baseline.pairs.push_back(pair);
    }
  }
  return baseline;
}

// Collects all reasons instead of stopping at the first, and one clip can add two lines. Encode
// time and PSNR-YUV are not gated.
std::vector<std::string> GateFailures(const Baseline& baseline, double threshold) {
  std::vector<std::string> lines;
  for (const std::string& label : baseline.unpaired) {
    lines.push_back("FAIL: A \"" + label + "\" has no rows in B");
  }
  for (const BaselinePair& pair : baseline.pairs) {
    const std::string heading = "FAIL: " + PairHeading(pair);
    for (const BaselineClip& clip : pair.clips) {
      const std::string on = heading + " on " + clip.clip + ": ";
      if (clip.failedB > 0) {
        // With failedB above 0, failedWhy holds B's reason, as BuildBaseline asks B first.
        lines.push_back(on + std::to_string(clip.failedB) + " row" +
                        (clip.failedB == 1 ? "" : "s") + " of B did not measure (" +
                        clip.failedWhy + ")");
      }
      if (!clip.rateY.ok) lines.push_back(on + "no BD-rate (PSNR-Y): " + clip.rateY.reason);
    }
    // A BD-rate with a warning (small overlap) stays in this mean: a regression that shifts
    // quality shrinks the overlap, and leaving its number out would let it pass.
    if (pair.hasMean && pair.meanRateY > threshold) {
      // A mean equal to the threshold passes. The unrounded mean is compared, so 1.004 against 1
      // fails although it prints as +1.00 %.
      char line[128];
      std::snprintf(line, sizeof line, ": mean BD-rate (PSNR-Y) %+.2f %% is above %.2f %%",
                    pair.meanRateY, threshold);
      // The labels are joined outside the fixed buffer, so long option texts are not cut.
      lines.push_back("FAIL: B \"" + pair.labelB + "\" against A \"" + pair.labelA + "\"" + line);
    }
  }
  return lines;
}

std::string BaselineText(const Baseline& baseline) {
  std::string text;
  for (const BaselinePair& pair : baseline.pairs) {
    text += PairHeading(pair) + "\n";
    text += "  clip | BD-rate PSNR-Y | BD-rate PSNR-YUV | encode time B/A | output\n";
    for (const BaselineClip& clip : pair.clips) {
      text += "  " + clip.clip + " | " + Percent(clip.rateY) + " | " + Percent(clip.rateYuv) +
              " | " + TimeText(clip) + " | " + OutputText(clip) + "\n";
      if (!clip.rateY.ok) text += "    BD-rate: " + clip.rateY.reason + "\n";
      if (clip.rateY.ok && !clip.rateY.warning.empty()) {
        text += "    BD-rate warning: " + clip.rateY.warning + "\n";
      }
      for (const bool isB : {false, true}) {
        const int failed = isB ? clip.failedB : clip.failedA;
        if (failed == 0) continue;
        // There is one failedWhy per clip, and it is B's when B has unusable rows. A's line may
        // therefore quote it only when B has none.
        text += std::string("    ") + (isB ? "B" : "A") + ": " + std::to_string(failed) + " row" +
                (failed == 1 ? "" : "s") + " did not measure" +
                (isB || clip.failedB == 0 ? " (" + clip.failedWhy + ")" : "") + "\n";
      }
    }
    char mean[200];
    if (pair.hasMean) {
      char yuv[32] = "n/a";
      if (pair.hasMeanYuv) std::snprintf(yuv, sizeof yuv, "%+.2f %%", pair.meanRateYuv);
      const int clips = static_cast<int>(pair.clips.size());
      char over[48];
      // Clips without a BD-rate are not in the mean, so a partial mean says so, as in "3 of 5
      // clips".
      if (pair.meanClips == clips) {
        std::snprintf(over, sizeof over, "%d clip(s)", clips);
      } else {
        std::snprintf(over, sizeof over, "%d of %d clips", pair.meanClips, clips);
      }
      std::snprintf(mean, sizeof mean, "  mean over %s | %+.2f %% | %s | %s | %s\n", over,
                    pair.meanRateY, yuv, Ratio(pair.meanTimeRatio).c_str(),
                    pair.allIdentical ? "identical output" : "changed");
    } else {
      std::snprintf(mean, sizeof mean, "  mean | n/a | n/a | %s | %s\n",
                    Ratio(pair.meanTimeRatio).c_str(),
                    pair.allIdentical ? "identical output" : "changed");
    }
    text += mean;
  }
  return text;
}

namespace {

// Gives a whole table cell with its text already escaped; callers must not escape it again.
std::string PercentCell(const BdResult& result) {
  if (!result.ok) {
    return "<td class=\"na\">n/a<br><small>" + Escape(result.reason) + "</small></td>";
  }
  std::string cell = "<td class=\"cell\" style=\"" + DeltaCellStyle(result.value, 20.0) + "\">" +
                     Escape(Percent(result));
  if (!result.warning.empty()) cell += "<br><small>warning: " + Escape(result.warning) + "</small>";
  return cell + "</td>";
}

std::string BaselineTableHtml(const Baseline& baseline) {
  std::string html;
  for (const BaselinePair& pair : baseline.pairs) {
    html += "<h2>" + Escape(PairHeading(pair)) +
            "</h2>\n<div class=\"scroll\"><table class=\"bd\"><thead><tr><th>Clip</th><th>" +
            HeaderText("BD-rate PSNR-Y") + "</th><th>" + HeaderText("BD-rate PSNR-YUV") +
            "</th><th>" + HeaderText("Encode time B/A") +
            "</th><th>Output</th></tr>"
            "</thead><tbody>\n";
    for (const BaselineClip& clip : pair.clips) {
      // Escaped before the markup is added below, as escaping afterwards would show the tags as
      // text.
      std::string output = Escape(OutputText(clip));
      for (const bool isB : {false, true}) {
        const int failed = isB ? clip.failedB : clip.failedA;
        if (failed == 0) continue;
        output += std::string("<br><small>") + (isB ? "B" : "A") + ": " + std::to_string(failed) +
                  " row" + (failed == 1 ? "" : "s") + " did not measure</small>";
      }
      html += "<tr><th class=\"config\">" + Escape(clip.clip) + "</th>" + PercentCell(clip.rateY) +
              PercentCell(clip.rateYuv) + "<td>" + Escape(TimeText(clip)) + "</td><td>" + output +
              "</td></tr>\n";
    }
    std::string meanY = "<td class=\"na\">n/a</td>", meanYuv = meanY;
    if (pair.hasMean) {
      // Wrapped as a result without a warning, so the mean gets the same format and colouring as
      // the clips' cells.
      meanY = PercentCell(BdResult{true, pair.meanRateY, "", ""});
      if (pair.hasMeanYuv) meanYuv = PercentCell(BdResult{true, pair.meanRateYuv, "", ""});
    }
    const std::string count = MeanCount(pair.meanClips, static_cast<int>(pair.clips.size()));
    html += "<tr><th>Mean of " + (count.empty() ? std::to_string(pair.meanClips) : count) +
            " clip" + (pair.clips.size() == 1 ? "" : "s") + "</th>" + meanY + meanYuv + "<td>" +
            Ratio(pair.meanTimeRatio) + "</td><td>" +
            (pair.allIdentical ? "identical output" : "changed") +
            "</td></tr></tbody></table></div>\n";
  }
  return html;
}

// The rows of both folders as one folder whose labels say which side they are on, so the
// report's page draws A's and B's curves of each clip in one chart. Each row's table is named by
// its path, so the per-frame files and the provenance of each side are found and told apart.
results::FolderContents Merged(const results::FolderContents& a, const results::FolderContents& b,
                               const std::string& folderA, const std::string& folderB) {
  results::FolderContents merged;
  for (const auto* side : {&a, &b}) {
    // The side is told by address, so a and b must be two separate objects.
    const bool isA = side == &a;
    std::string folder = isA ? folderA : folderB;
    if (!folder.empty() && folder.back() != platform::kPathSeparator) {
      folder += platform::kPathSeparator;
    }
    for (results::RowRecord row : side->rows) {
      // The prefix opens the label LabelOf builds, so a configuration present in both folders
      // gives two labels, such as "A:enc slow" and "B:enc slow". The loop works on copies and
      // leaves the caller's rows as they were.
      row.encoder = (isA ? "A:" : "B:") + row.encoder;
      row.table = folder + row.table;
      merged.rows.push_back(row);
    }
    for (results::TableProvenance made : side->provenance) {
      made.table = folder + made.table;
      merged.provenance.push_back(made);
    }
    merged.tablesRead += side->tablesRead;
    merged.tablesFound += side->tablesFound;
  }
  // The readers' messages are not carried over, since BuildBaseline has put them in the notes.
  return merged;
}

}  // namespace

// Puts the comparison table and notes first and the joint report after them. If that report cannot
// be built, the page still carries the table and gives the reason.
std::string BaselineHtml(const Baseline& baseline, const results::FolderContents& a,
                         const results::FolderContents& b, const std::string& folderA,
                         const std::string& folderB) {
  std::string body = "<h1>Regression: B against A</h1><table class=\"summary\"><tr><td>A</td><td>" +
                     Escape(folderA) + "</td></tr><tr><td>B</td><td>" + Escape(folderB) +
                     "</td></tr><tr><td>Method</td><td>piecewise cubic Hermite interpolation "
                     "(pchip), integrated exactly; positive BD-rate: B needs more bits for the "
                     "same quality</td></tr></table>\n";
  body += BaselineTableHtml(baseline);
  if (!baseline.notes.empty()) {
    body += "<h2>Notes</h2><ul class=\"problems\">";
    for (const std::string& note : baseline.notes) body += "<li>" + Escape(note) + "</li>";
    body += "</ul>\n";
  }
  // Below: the report of both folders' rows, A's curves beside B's.
  ReportOptions options;
  options.folder = folderA + " and " + folderB;
  // A's rows come first in the merged list, which is what makes the front row below one of A's
  // whenever A has rows.
  const results::FolderContents both = Merged(a, b, folderA, folderB);
  // The anchor: A's first configuration, by its whole label.
  if (!both.rows.empty()) options.anchor = LabelOf(both.rows.front());
  Report merged;
  std::string error;
  if (BuildReport(both, options, merged, &error, ProvenanceOf(both))) {
    AttachFrames(merged, "");
    body +=
        "<h2>Both folders' rows</h2><p class=\"note\">The report of the rows of A and B "
        "together: A's configurations are named A:..., B's B:..., and each is compared with " +
        Escape(AnchorText(merged)) + ".</p>\n" + HtmlReportSections(merged);
  } else {
    body += "<p class=\"empty\">No row of either folder can be drawn: " + Escape(error) + ".</p>";
  }
  return HtmlPage("zrreport -baseline: " + folderB + " against " + folderA, body);
}

int RunBaseline(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> folders;
  // Kept apart from the threshold, because 0 is a valid limit and cannot mean "not given".
  bool failAbove = false;
  double threshold = 0;
  std::string htmlPath;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-fail-above" || args[i] == "-o") {
      if (i + 1 >= args.size()) {
        err << "zrreport: option " << args[i] << " needs a value\n" << kBaselineUsage;
        return 2;
      }
      // The value is taken whatever it starts with, so "-fail-above -1.5" asks for a gain of more
      // than 1.5 % or an equal one. After the step, args[i - 1] is the option's name.
      const std::string value = args[++i];
      if (args[i - 1] == "-o") {
        htmlPath = value;
        continue;
      }
      char* end = nullptr;
      threshold = std::strtod(value.c_str(), &end);
      // The whole text must be a number: "5%" stops at the percent sign and is refused. An empty
      // value needs its own test, as strtod then leaves end at the closing zero. "inf" and "nan"
      // do parse, and isfinite turns them away.
      if (value.empty() || *end != '\0' || !std::isfinite(threshold)) {
        err << "zrreport: -fail-above takes a percentage, not \"" << value << "\"\n"
            << kBaselineUsage;
        return 2;
      }
      failAbove = true;
    } else if (!args[i].empty() && args[i][0] == '-') {
      err << "zrreport: unknown option \"" << args[i] << "\" after -baseline\n" << kBaselineUsage;
      return 2;
    } else {
      folders.push_back(args[i]);
    }
  }
  if (folders.size() != 2) {
    err << "zrreport: -baseline takes two result folders, A and B\n" << kBaselineUsage;
    return 2;
  }
  // The page is checked before anything is read, as the report's own outputs are: never over a
  // table, sidecar or other result file of either folder.
  if (htmlPath.empty()) htmlPath = folders[1] + "/baseline.html";
  // Both folders are checked, since -o may point into either of them.
  for (const std::string& folder : folders) {
    const std::string refused = RefusedOutput(htmlPath, folder);
    if (!refused.empty()) {
      err << "zrreport: " << refused << "\n";
      return 2;
    }
  }
  const results::FolderContents a = results::ReadResultFolder(folders[0]);
  const results::FolderContents b = results::ReadResultFolder(folders[1]);
  const Baseline baseline = BuildBaseline(a, b, BdMethod::kPchip);
  // Notes go to err, which leaves out with the table, the path written and the gate's lines. They
  // are printed before the test below, so they can help explain why nothing was paired.
  for (const std::string& note : baseline.notes) err << "zrreport: " << note << "\n";
  if (baseline.pairs.empty()) {
    err << "zrreport: no configuration, clip and kind of rate point is in both " << folders[0]
        << " and " << folders[1] << "\n";
    return 1;
  }
  out << BaselineText(baseline);

  std::string reason;
  const std::string page = BaselineHtml(baseline, a, b, folders[0], folders[1]);
  // Written before the gate is judged, so a failing run still leaves the page to look into.
  if (!platform::ReplaceFileContents(htmlPath, page, &reason)) {
    err << "zrreport: cannot write " << htmlPath << " (" << reason << ")\n";
    return 1;
  }
  out << "\nwrote " << htmlPath << "\n";

  // Without -fail-above the status is 0 however large the loss; the figures are then for reading
  // only.
  if (!failAbove) return 0;
  const std::vector<std::string> failures = GateFailures(baseline, threshold);
  for (const std::string& line : failures) out << line << "\n";
  return failures.empty() ? 0 : 1;
}

}  // namespace report
