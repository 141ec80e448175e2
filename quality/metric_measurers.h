// The measurers of the extra metrics: one entry per row of the metric table (metric/), each
// saying how its metric measures one frame pair, how the frames' values make the row's, and the
// console line it prints. PsnrSsim runs them in its pass over the two files, on every worker, in
// frame order for the pooling; it knows no metric by name.
//
// A measurer writes its values into the record at its row's place (metric::FrameValueOffset,
// metric::RowValueOffset): frame values in the table's order of frameValues, row values in the
// order of rowValues.
#ifndef ZRHARNESS_QUALITY_METRIC_MEASURERS_H_
#define ZRHARNESS_QUALITY_METRIC_MEASURERS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "metric/metric_table.h"
#include "quality/ciede2000.h"
#include "quality/vmaf_model.h"

namespace quality {

// Which extra metrics one run measures, and what they need to know of the video.
struct ExtraMetrics {
  unsigned metrics = 0;   // bits of the metric table's rows
  ColourSettings colour;  // CIEDE2000's conversion
  int fps = 25;           // XPSNR's temporal filter order: the frame rate, a whole number
  int fpsNum = 0;         // or exactly fpsNum / fpsDen where fpsDen > 0 (a ratio, a Y4M rate)
  int fpsDen = 0;
  // The models of the VMAF rows asked for (their table row's model), read by the caller
  // (results/vmaf_model_file.h); a VMAF row asked for without its model is left unmeasured.
  VmafModel vmafModels[metric::kMetricCount];
  // Returns XPSNR's temporal filter order for the rate.
  int TemporalOrder() const;
};

// One frame pair as the measurers read it: 4:2:0 frames of even size, Y then U then V, one byte
// per sample at bit depth 8, else two (host order, page-aligned, so 16-bit reads are aligned).
struct MetricFrames {
  int32_t width = 0, height = 0;
  int bitDepth = 8;
  int bytesPerSample = 1;
  const uint8_t* source = nullptr;
  const uint8_t* decoded = nullptr;
  // The luma planes of the source frames one and two before it; null where there is none or the
  // measurer asked for fewer (framesBefore).
  const uint8_t* previous[2] = {nullptr, nullptr};
};

// The frames' values a run kept, for the pooling, and the picture they were measured on.
struct MetricPooling {
  const std::vector<metric::PerFrame>* frames = nullptr;
  int32_t width = 0, height = 0;
  int bitDepth = 8;
};

// A measurer's working area on one worker, kept from frame to frame.
class MetricWork {
 public:
  virtual ~MetricWork() = default;
};

struct Measurer {
  const char* name;  // the metric table row it measures
  // Returns how many source frames before the pair it reads (at most 2); null for none.
  int (*framesBefore)(const ExtraMetrics& extra);
  // Returns a new working area, or null when it cannot be had.
  std::unique_ptr<MetricWork> (*newWork)();
  // Measures one frame pair into values (its frame values); false when a working area cannot be
  // had.
  bool (*measure)(const ExtraMetrics& extra, const MetricFrames& frames, MetricWork& work,
                  double* values);
  // Forms its row values from the frames' values (each frame's at offset) into values.
  void (*pool)(const MetricPooling& pooling, int offset, double* values);
  // Prints its console line from its row values.
  void (*print)(const double* values);
  // Completes the frames' values before the pooling, where a frame's value needs frames after
  // it (VMAF's motion2 reads the next frame's motion); null for none. frames[i] + offset are its
  // values of frame i.
  void (*finishFrames)(const ExtraMetrics& extra, int m, std::vector<metric::PerFrame>& frames,
                       int offset);
};

// Returns the measurer of the metric table's row m; null for PSNR and SSIM, which PsnrSsim
// measures itself.
const Measurer* MeasurerOf(int m);

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_METRIC_MEASURERS_H_
