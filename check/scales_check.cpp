/*
 * Judges a case's scales in two stages. A clip that cannot be scaled yields a single problem and
 * ends the check; otherwise each scale is applied to the case's size, and those leaving a small
 * picture yield notes.
 */
#include "check/scales_check.h"

#include <cstdio>
#include <string>

#include "config/scales.h"

namespace check {

namespace {

// %g keeps the number as a user would write it, 2 or 1.5, where std::to_string would give
// 2.000000.
std::string ScaleText(double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", scale);
  return text;
}

}  // namespace

std::vector<CheckFinding> ScalesFindings(const config::TestCase& testCase,
                                         const encode::Clip& described) {
  std::vector<CheckFinding> findings;
  std::vector<double> scales;
  if (!config::ParseScales(testCase.scales, &scales).empty()) return findings;  // the reader's
  // Scales that are all 1, or none at all, leave the clip as it is, so its format and size do not
  // matter.
  bool scaled = false;
  for (const double scale : scales) scaled = scaled || scale != 1;
  if (!scaled) return findings;
  const std::string given = "scales=\"" + testCase.scales + "\": ";
  const auto problem = [&](const std::string& why) {
    findings.push_back(
        {CheckFinding::Kind::kProblem, given + why + ": its rows at scales other than 1 fail"});
  };
  if (described.y4m) {
    problem("scales take raw clips, not Y4M (" + testCase.inputFile + ")");
    return findings;
  }
  // An empty pixfmt passes as yuv420p.
  if (!testCase.pixfmt.empty() && testCase.pixfmt != "yuv420p") {
    problem("scales take 8-bit 4:2:0 clips (yuv420p), not " + testCase.pixfmt);
    return findings;
  }
  // Must precede the loop, which divides these dimensions.
  if (testCase.width <= 0 || testCase.height <= 0) {
    problem("scales need the case's width and height to divide");
    return findings;
  }
  for (const double scale : scales) {
    const int32_t width = config::ScaledDimension(testCase.width, scale);
    const int32_t height = config::ScaledDimension(testCase.height, scale);
    // One short side is enough: 128x96 at scale 2 gives 64x48 and a note.
    if (scale != 1 && (width < 64 || height < 64)) {
      findings.push_back({CheckFinding::Kind::kNote,
                          given + "scale " + ScaleText(scale) + " gives " + std::to_string(width) +
                              "x" + std::to_string(height) +
                              ", under 64 samples a side: many encoders refuse such pictures"});
    }
  }
  return findings;
}

}  // namespace check
