// What the result files beyond the table derive from a row's result: whether its quality values
// can be shown at all, the picture type of each frame, and the text of a value that may be
// infinite or not-a-number.
#ifndef ZRHARNESS_RESULTS_ROW_VALUES_H_
#define ZRHARNESS_RESULTS_ROW_VALUES_H_

#include <string>
#include <vector>

#include "results/row_result.h"

namespace results {

// Returns true when the row's quality values are its own and were measured: the encode run
// wrote this row's bitstream and the measurement ran. A row whose encode failed may have been
// measured on a bitstream an earlier row left, so it shows no quality values at all.
bool RowHasQuality(const RowResult& result);

// Returns the picture type letter of each compared frame, in display order: "I" (key picture),
// "i" (other intra picture), "P". The encoder reports types in its output order, which is display
// order only when no picture was reordered; so letters are given only when the row has no B
// picture and exactly one packet per compared frame, and every entry is empty otherwise (and for
// a type the encoder did not name). Frames are not matched to packets by guesswork.
std::vector<std::string> FrameTypeLetters(const RowResult& result);

// A bitrate row whose achieved bitrate is more than this many times off its target, either way,
// is marked: it is not the rate point it names (x264 at 58 kbit/s for a target of 1000), and a
// curve through it says less than it seems to.
constexpr double kRateOffTargetFactor = 2.0;

// Returns whether a bitrate row (not a QP row) with a positive target (kbit/s) achieved a
// positive bitrate more than kRateOffTargetFactor times above or below it.
bool RateOffTarget(bool bitrateRow, double targetKbps, double achievedKbps);

// Returns value as "%.6f", with infinities as "inf" and "-inf" and not-a-number as "nan".
std::string FrameValueText(double value);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_ROW_VALUES_H_
