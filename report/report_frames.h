// The per-frame part of the report: for every clip, each configuration against its anchor at
// comparable rate points (the two rows whose achieved bitrates are closest), with the per-frame
// values of both rows from the tables' per-frame files (NAME.frames.csv), the frame where they
// differ most, and the crops of the frames that differ (NAME.crops, see docs/report.md).
#ifndef ZRHARNESS_REPORT_REPORT_FRAMES_H_
#define ZRHARNESS_REPORT_REPORT_FRAMES_H_

#include <string>

#include "report/report_model.h"

namespace report {

// The page's budget: it draws the RD curves, the per-clip cells and the per-frame charts of the
// first clips only, as many as hold kMaxPointsShown points together (at least one clip), and the
// per-frame charts of those hold kMaxFramesShown frames together; the means, the warnings, the
// text table and bdrate.csv still cover every clip. A page of a large folder so stays a size a
// browser opens, and the work of drawing it stays bounded whatever the folder holds.
constexpr size_t kMaxPointsShown = 20000;
constexpr size_t kMaxFramesShown = 50000;

// Returns how many clips, counted from the first, the page shows in full.
size_t ClipsShown(const Report& report);
// The same for a budget of maxPoints points.
size_t ClipsShown(const Report& report, size_t maxPoints);

// Fills report.framePairs, for the clips the page shows, from the files of folder; a file that
// cannot be read or is damaged adds a message to report.messages, and the pairs it would have fed
// say why they have no chart.
void AttachFrames(Report& report, const std::string& folder);

}  // namespace report

#endif  // ZRHARNESS_REPORT_REPORT_FRAMES_H_
