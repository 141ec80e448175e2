// PsnrSsim: PSNR and SSIM of two raw planar YUV files of the same size and sample format (by
// default 8-bit 4:2:0; SetFormat), compared frame by frame. Per plane (Y, U, V) it yields the
// mean of the per-frame PSNRs (dB, peak 2^B - 1: 255 for 8 bits) and of the per-frame SSIMs, and
// for each measure a global value weighting luma four times as much as each chroma plane.
//
// One record serves one run: construct, Calculate once, read the getters, Close. The record owns
// the two open files from Calculate until Close; nothing closes them implicitly, so the owner
// calls Close on every path. Failures are printed on standard output ("PsnrSsim: ...") and leave
// the values reached so far.
//
// Calculate measures several frame pairs at once, one per worker thread (SetWorkers; by default
// DefaultQualityWorkers(1)). Each worker reads its own frame pairs through its own file handles
// into its own two frame buffers and scratch area, so reading one pair overlaps measuring others.
// The per-frame values are added to the sums strictly in frame order, so every value (per frame,
// sums, means, global) has the same bits as with one worker. The frame buffers and the workers
// live only inside Calculate; the caller's thread is one of the workers, and the record is still
// used by one caller at a time.
//
// CalculateFrame runs the fastest implementation of the per-plane kernels the processor offers;
// all give the same bits as the plain reference kernels (psnr_ssim_kernels.h, and
// quality/psnr_ssim_reference.h for the tests).
#ifndef ZRHARNESS_QUALITY_PSNR_SSIM_H_
#define ZRHARNESS_QUALITY_PSNR_SSIM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "encoder/frame_format.h"
#include "metric/metric_table.h"
#include "quality/metric_measurers.h"

namespace quality {

// The values of one frame pair, per plane Y, U, V, and the extra metrics' values at their
// places in the metric table (metric/metric_table.h), not-a-number where not measured (or, for
// MS-SSIM, where the picture is too small).
struct FrameQuality {
  double psnr[3];
  double ssim[3];
  uint64_t sse[3];  // sum of squared differences
  metric::PerFrame extra;
};

// True when the extra metrics can read frames of format at width x height: 4:2:0 of 8 bits, or of
// 9 to 16 bits in two-byte samples, of even width and height.
bool ExtraMetricsFit(const FrameFormat& format, int32_t width, int32_t height);
// True when the metric table's row m can read frames of format at width x height: its bit
// depths, its layout (4:2:0) and even sizes where it asks for them.
bool MetricFits(int m, const FrameFormat& format, int32_t width, int32_t height);

// Returns 10 * log10(255^2 * count / sse) in dB: positive infinity for sse 0, not-a-number for
// sse 0 with count 0.
double SseToPsnr(uint64_t sse, uint64_t count);
// The same for samples whose peak value is peak (2^B - 1 for B-bit samples).
double SseToPsnr(uint64_t sse, uint64_t count, int32_t peak);

// Returns the number of workers one PsnrSsim run uses by default when rowsAtOnce runs go on at
// the same time (values below 1 count as 1): the processor cores shared among the runs, at most
// 8 each (beyond that reading the files, not measuring, sets the pace), at least 1. With extra
// metrics (bits of the metric table) measuring sets the pace, and the cap of 8 does not apply.
int DefaultQualityWorkers(int rowsAtOnce, unsigned extraMetrics = 0);

// A decoded file that its writer (the decoder) may still be adding to, read while it grows: the
// measurement reads a frame only once every byte of it is there. The writer only appends, so a
// byte once there never changes, and the values are those of the finished file.
class GrowingFile {
 public:
  virtual ~GrowingFile() = default;
  // Waits until the file holds at least bytes bytes, or its writer has ended; returns whether it
  // holds them. Called by several workers at once.
  virtual bool WaitForSize(uint64_t bytes) = 0;
};

class PsnrSsim {
 public:
  // The frame buffers of all workers of one run together stay within this many bytes; a run
  // whose frames are larger gets fewer workers, down to one.
  static constexpr uint64_t kFrameBufferBudget = uint64_t{1} << 30;
  // No run uses more workers than this, whatever SetWorkers asks.
  static constexpr int kMaxWorkers = 64;

  PsnrSsim() = default;
  PsnrSsim(const PsnrSsim&) = delete;
  PsnrSsim& operator=(const PsnrSsim&) = delete;

  // Sets the number of worker threads Calculate uses; 0 or less means DefaultQualityWorkers(1)
  // with the extra metrics asked.
  // Fewer run when the frames are too large for kFrameBufferBudget, when a file cannot be
  // positioned (a pipe: one worker), or when a worker's files, buffers or thread cannot be had.
  void SetWorkers(int workers) { requestedWorkers = workers; }

  // Sets the sample format of both files (by default yuv420p): the frames' geometry, the peak
  // 2^B - 1 of PSNR and the SSIM constants of L = 2^B - 1. Every plane is measured at its own
  // size; of two-byte samples only the low B bits count. The record keeps the pointer (the formats
  // are constants).
  void SetFormat(const FrameFormat& frameFormat) { format = &frameFormat; }
  // Takes the source's frames from these offsets (a Y4M file: each frame behind its own header)
  // instead of one behind the other from the start; null goes back to that. The vector must live
  // until Calculate returns; frames beyond it are not in the source.
  void SetSourceFrameOffsets(const std::vector<uint64_t>* offsets) { sourceOffsets = offsets; }

  // Compares every whole frame pair of the two files, up to the shorter one, then forms the
  // averages and the global values. Prints what went wrong, if anything; returns true when at
  // least one frame pair was measured and the averages were formed.
  bool Calculate(int32_t width, int32_t height, const std::string& sourcePath,
                 const std::string& decodedPath);
  // As above, reading the decoded frames from decoded, an open file the caller keeps and closes
  // (every worker reads it at its own offsets: it is never opened again by a name). With growing
  // given, each decoded frame is read once growing says its bytes are all there, and the run ends
  // at the first frame the file will not hold whole.
  bool Calculate(int32_t width, int32_t height, const std::string& sourcePath, std::FILE* decoded,
                 GrowingFile* growing);

  // Keeps the messages of Calculate (and of CalculateFrame) in HeldMessages() instead of printing
  // them, so a caller can print them once it knows the run counts, or drop them.
  void HoldMessages(bool hold) { holdMessages = hold; }
  const std::string& HeldMessages() const { return heldMessages; }

  // Measures the three planes of one frame pair (each one frame of the format) and adds
  // them to the running sums. Returns false when the scratch area cannot be had (or the values
  // cannot be kept). The sizes must be positive (Calculate checks them before it gets here).
  bool CalculateFrame(int32_t width, int32_t height, const uint8_t* sourceFrame,
                      const uint8_t* decodedFrame);

  // Measures the extra metrics too, in the same pass over the files.
  void SetExtraMetrics(const ExtraMetrics& extra) { extraMetrics = extra; }
  // The extra metrics' row values over the frames measured (after a successful Calculate), at
  // their places in the metric table; not-a-number where not measured.
  const metric::PerRow& GetExtraValues() const { return extraValues; }

  // Keeps the values of every frame pair measured from now on, in frame order (Frames()).
  void KeepFrames(bool keep) { keepFrames = keep; }
  const std::vector<FrameQuality>& Frames() const { return frames; }
  // Returns the number of frame pairs measured.
  int32_t FramesMeasured() const { return framesMeasured; }
  // Returns the sums of squared differences of Y, U, V over every frame pair measured.
  const uint64_t* GetSseSum() const { return sseSum; }

  // Closes whichever of the two files is open.
  void Close();

  // Divides the six running plane sums by frameCount.
  void Average(int32_t frameCount);
  // Forms global = (4 * Y + U + V) / 6 for PSNR and for SSIM.
  void CombineGlobal();

  double GetGlobalPsnr() const { return globalPsnr; }
  double GetGlobalSsim() const { return globalSsim; }
  // Returns the plane values Y, U, V: means after a run, running sums during one.
  const double* GetPsnr() const { return planePsnr; }
  const double* GetSsim() const { return planeSsim; }
  // Returns the values Y, U, V of the frame pair measured last.
  const double* GetFramePsnr() const { return framePsnr; }
  const double* GetFrameSsim() const { return frameSsim; }

 private:
  struct Run;
  struct RunResult;
  // Forms the extra metrics' values over frameCount frames.
  void FinishExtras(int32_t frameCount);
  // Adds one frame pair's values to the sums (and to Frames()); false when they cannot be kept.
  bool AddFrame(const FrameQuality& values);
  // Gives run its further workers, each with its own handles of the two files: as many as asked
  // (or the default), within the frame buffer budget, one alone for files that cannot be
  // positioned; those that cannot be had are done without.
  void AddWorkers(Run& run, const std::string& sourcePath, const std::string& decodedPath,
                  std::FILE* sharedDecoded, GrowingFile* growing);
  // The common part of both Calculate: the run over the open files.
  bool CalculateOpen(int32_t width, int32_t height, const std::string& sourcePath,
                     const std::string& decodedPath, std::FILE* sharedDecoded,
                     GrowingFile* growing);
  // Prints a message, or holds it (HoldMessages); the callers are the caller's thread before the
  // workers start and the workers under the run's lock, one at a time.
  void Say(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // Measures frame pairs of run until it ends; the body of every worker.
  void Work(Run& run, int worker);
  // Reads frame pair frame through worker's reader and measures it into result; false when
  // either file does not hold the pair whole.
  bool MeasurePair(Run& run, int worker, int64_t frame, RunResult* result);
  // Adds the frames measured in order from the oldest outstanding one; run's lock is held.
  void CommitReady(Run& run);

  double globalPsnr = 0.0;
  double globalSsim = 0.0;
  double planePsnr[3] = {0.0, 0.0, 0.0};
  double planeSsim[3] = {0.0, 0.0, 0.0};
  double frameSsim[3] = {0.0, 0.0, 0.0};
  double framePsnr[3] = {0.0, 0.0, 0.0};
  uint64_t sseSum[3] = {0, 0, 0};
  int32_t framesMeasured = 0;
  bool keepFrames = false;
  int requestedWorkers = 0;
  int32_t width = 0;
  int32_t height = 0;
  ExtraMetrics extraMetrics;
  std::vector<metric::PerFrame> extraFrames;  // every frame's, for the pooling
  metric::PerRow extraValues;
  std::vector<FrameQuality> frames;
  const FrameFormat* format = &DefaultFrameFormat();
  const std::vector<uint64_t>* sourceOffsets = nullptr;
  std::FILE* sourceFile = nullptr;
  std::FILE* decodedFile = nullptr;
  bool holdMessages = false;
  std::string heldMessages;
};

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_PSNR_SSIM_H_
