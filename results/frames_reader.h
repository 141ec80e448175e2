// Reading the per-frame file of a table (NAME.frames.csv beside NAME.csv): the values of every
// compared frame of each row, for the report's per-frame charts and the choice of the frame whose
// crops it shows. Input that is not what the harness writes gives one message per file (its first
// bad line and how many were left out); the other lines are still used. Nothing here prints.
#ifndef ZRHARNESS_RESULTS_FRAMES_READER_H_
#define ZRHARNESS_RESULTS_FRAMES_READER_H_

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "metric/metric_table.h"

namespace results {

// One frame of one row, as the per-frame file gives it; NaN where the file says nan.
struct FrameValues {
  int frame = 0;
  char type = 0;  // 'I' key picture, 'i' other intra, 'P'; 0 where the file does not say
  double psnr[3] = {}, ssim[3] = {};
  // The extra metrics' values at their places in the metric table (metric/metric_table.h); NaN
  // where the file holds an empty cell (not measured) or has no such column.
  metric::PerFrame extra;
};

// The frames of each row of one table, by the row number (1-based, as NAME.frames.csv names it),
// in frame order.
using FramesByRow = std::map<int, std::vector<FrameValues>>;

// The header line of the per-frame files, from the frame fields the writer writes
// (results/record_schema.h).
const std::string& FramesHeader();

// Parses the text of one per-frame file named name in messages. Returns false, with a message,
// when it is not one (another first line); a line that is not a frame's is left out and counted.
// With only given, the frames of the rows it does not hold are checked but not kept.
bool ParseFramesFile(const std::string& name, const std::string& text, FramesByRow& rows,
                     std::vector<std::string>& messages, const std::set<int>* only = nullptr);

// Returns the per-frame file name of a table or its sidecar ("t.xml.csv", "t.xml.json" ->
// "t.xml.frames.csv"), or "" for another name.
std::string FramesFileOf(const std::string& table);

// One crop a row kept (NAME.crops): a region of one frame of the source and of the row's decode,
// each a PNG file in base64.
struct CropRecord {
  int frame = 0, x = 0, y = 0, width = 0, height = 0;
  double sse = 0;  // luma squared error over the region
  std::string sourceBase64, decodeBase64;
};

// The crops of each row of one table, by row number, and for a row that kept none the reason it
// gives.
struct CropsByRow {
  std::map<int, std::vector<CropRecord>> crops;
  std::map<int, std::string> none;
};

// The first line of a crops file.
extern const char kCropsHeader[];

// Parses the text of one crops file named name in messages. Returns false, with a message, when
// it is not one; a damaged line is left out and counted, as in ParseFramesFile.
bool ParseCropsFile(const std::string& name, const std::string& text, CropsByRow& rows,
                    std::vector<std::string>& messages);

// Returns the crops file name of a table or its sidecar ("t.xml.csv" -> "t.xml.crops"), or "".
std::string CropsFileOf(const std::string& table);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_FRAMES_READER_H_
