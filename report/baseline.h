// zrreport -baseline FOLDER_A FOLDER_B: the regression view of two result folders made by two
// builds (or two option sets) of an encoder over one test set. Curves are paired by label
// (encoder, preset, option text), clip and kind of rate point across the folders; each pair gives
// BD-rate of B against A (PSNR-Y and PSNR-YUV), the ratio of B's encode time to A's with the
// runs it rests on, and "identical output" when every rate point's bitstream hash and every
// measured value are the same in both. The gate (-fail-above) fails closed: whatever it cannot
// compare fails it. Nothing here
// prints: RunBaseline writes to the streams it is given.
#ifndef ZRHARNESS_REPORT_BASELINE_H_
#define ZRHARNESS_REPORT_BASELINE_H_

#include <ostream>
#include <string>
#include <vector>

#include "report/bd_rate.h"
#include "results/result_reader.h"

namespace report {

// One clip of one paired configuration.
struct BaselineClip {
  std::string clip;
  BdResult rateY, rateYuv;
  // B's encode time over A's, over the rate points both measured: the sum of each rate point's
  // mean time. NaN when a speed is missing. With repeat runs (several rows of one rate point),
  // timeLow and timeHigh bound the ratio any one run of each side could give; else they equal it.
  double timeRatio = 0, timeLow = 0, timeHigh = 0;
  int runsA = 0, runsB = 0;  // timed runs the ratio rests on (rows per rate point, fewest)
  bool sameStreams = false;  // every rate point's bitstream hash is the same in both
  bool identical = false;    // sameStreams and every measured value the same
  int pointsA = 0, pointsB = 0;
  // Rows of B that failed, or that hold no bitrate or PSNR-Y: the gate fails on them.
  int failedA = 0, failedB = 0;
  std::string failedWhy;                  // the first reason met in B (else in A)
  bool missingB = false;                  // A has rows of this clip and kind, B none
  bool reusedA = false, reusedB = false;  // a row came from the result cache (speeds as stored)
  bool storedTimes = false;               // the time ratio rests on a reused row's stored speed
  std::vector<RdPoint> curveA, curveB;    // bitrate and PSNR-Y of each usable row
};

// A label of A paired with a label of B (the same label, unless the folders share none), for one
// kind of rate point.
struct BaselinePair {
  std::string labelA, labelB;
  bool qp = false;
  std::vector<BaselineClip> clips;
  bool hasMean = false;     // meanRateY over meanClips clips
  bool hasMeanYuv = false;  // meanRateYuv (tables without a sidecar have no YUV values)
  double meanRateY = 0, meanRateYuv = 0, meanTimeRatio = 0;
  int meanClips = 0;
  bool allIdentical = false;
};

struct Baseline {
  std::vector<BaselinePair> pairs;
  std::vector<std::string> notes;     // messages of the readers, how labels were paired
  std::vector<std::string> unpaired;  // labels of A that B has no rows of
};

// Returns the lines that make -fail-above P fail, each naming its curve ("FAIL: ..."): a paired
// curve without a BD-rate (PSNR-Y), a row of B that failed or holds no value, a curve or label
// of A that B lacks, a pair whose mean BD-rate is above P. Empty when the gate passes.
std::vector<std::string> GateFailures(const Baseline& baseline, double threshold);

// Pairs the rows of a and b.
Baseline BuildBaseline(const results::FolderContents& a, const results::FolderContents& b,
                       BdMethod method);

// The table as text, and as an HTML page with the two curves of each clip.
std::string BaselineText(const Baseline& baseline);
std::string BaselineHtml(const Baseline& baseline, const results::FolderContents& a,
                         const results::FolderContents& b, const std::string& folderA,
                         const std::string& folderB);

// The usage line of -baseline.
extern const char kBaselineUsage[];

// Runs zrreport -baseline with the arguments after -baseline; returns the exit status: 0, 1 when
// nothing could be paired, the page could not be written, or -fail-above P is given and the gate
// fails (GateFailures), 2 for a wrong command line or a refused output.
int RunBaseline(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace report

#endif  // ZRHARNESS_REPORT_BASELINE_H_
