#include "quality/psnr_ssim.h"

#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/cpu.h"
#include "platform/file_position.h"
#include "platform/files.h"
#include "platform/termination.h"
#include "quality/metric_measurers.h"
#include "quality/psnr_ssim_kernels.h"
#include "quality/psnr_ssim_reference.h"

namespace quality {

namespace {

// A plane too small for one window has no SSIM; not-a-number says so instead of a number that
// could pass for a measurement (a plain 0 / 0 would give NaN, 0 or -0 depending on the shape).
constexpr double kNoWindowSsim = std::numeric_limits<double>::quiet_NaN();

// w * h at or above this many samples is refused: (3 * w * h) / 2 must stay below 2^30.
constexpr int64_t kMaxLumaSamples = 0x2AAAAAAA;
// Two rows of block sums at or above this many 16-byte entries pairs are refused.
constexpr int64_t kMaxScratchUnits = 0x1FFFFFFF;

void ReferenceMeasurePlane(const uint8_t* source, const uint8_t* decoded, ptrdiff_t stride,
                           int width, int height, size_t length, void* scratch, uint64_t* sse,
                           double* ssim) {
  *sse = PlaneSse(source, decoded, length);
  *ssim = PlaneSsim(source, stride, decoded, stride, width, height, scratch);
}

// Frame buffers start on a page boundary: the system's copy from its file cache into a buffer
// that is not even 64-byte aligned runs at little more than half speed.
constexpr std::align_val_t kFrameAlignment{4096};

// No default worker count above this: beyond it reading the files sets the pace, and the rest of
// the cores are better left to other rows.
constexpr int kMaxDefaultWorkers = 8;

struct FrameBufferDelete {
  void operator()(uint8_t* buffer) const { ::operator delete[](buffer, kFrameAlignment); }
};
using FrameBuffer = std::unique_ptr<uint8_t[], FrameBufferDelete>;

// Returns a buffer of frameSize bytes, or none when that much cannot be had.
FrameBuffer AllocateFrame(uint64_t frameSize) {
  if (frameSize > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) return nullptr;
  return FrameBuffer(static_cast<uint8_t*>(
      ::operator new[](static_cast<size_t>(frameSize), kFrameAlignment, std::nothrow)));
}

// Returns the scratch area of one frame pair of the given width: two rows of block sums of its
// widest plane, or none when that much cannot be had.
std::unique_ptr<uint8_t[]> AllocateScratch(int32_t width) {
  const int64_t scratchUnits = 2 * (static_cast<int64_t>(width) + 6);
  if (scratchUnits >= kMaxScratchUnits) return nullptr;
  return std::unique_ptr<uint8_t[]>(new (std::nothrow)
                                        uint8_t[static_cast<size_t>(4 * scratchUnits)]);
}

// Reads one whole frame; a short read counts as no frame.
bool ReadWholeFrame(std::FILE* file, uint8_t* buffer, uint64_t frameSize) {
  return std::fread(buffer, 1, static_cast<size_t>(frameSize), file) == frameSize;
}

// Appends value; false when the room for it cannot be had. Thread start and container growth
// are the only places a run could meet an exception, and a worker thread must not let one out.
template <typename T, typename V>
bool PushBack(std::vector<T>& values, V&& value) {
  try {
    values.push_back(std::forward<V>(value));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

template <typename T>
bool Reserve(std::vector<T>& values, size_t count) {
  try {
    values.reserve(count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// Starts a thread running body into room reserved before; false when the system has no thread
// to give.
template <typename F>
bool StartThread(std::vector<std::thread>& threads, F&& body) {
  try {
    // The measuring threads never take a termination signal: the main thread's handler ends
    // the process.
    const platform::TerminationSignalsKept kept;
    threads.emplace_back(std::forward<F>(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Measures the three planes of one frame pair of format into values. Each plane is measured at
// its own size; SSIM covers its width rounded down to a multiple of 8.
void MeasureFrame(int32_t width, int32_t height, const FrameFormat& format,
                  const uint8_t* sourceFrame, const uint8_t* decodedFrame, void* scratch,
                  FrameQuality* values) {
  const quality::QualityKernels& kernels = quality::ActiveKernels();
  const FrameGeometry geometry = FrameLayout(format, width, height);
  const int32_t peak = PeakValue(format);
  for (int plane = 0; plane < 3; ++plane) {
    const PlaneGeometry& p = geometry.planes[plane];
    const uint64_t samples = p.bytes / static_cast<uint64_t>(format.bytesPerSample);
    uint64_t sse = 0;
    double ssim = 0.0;
    if (format.bytesPerSample == 1) {
      kernels.measurePlane(sourceFrame + p.offset, decodedFrame + p.offset, p.stride, p.width & ~7,
                           p.height, static_cast<size_t>(samples), scratch, &sse, &ssim);
    } else {
      // Two-byte samples: the plane's offset and stride are even, and the frame buffers are
      // page-aligned, so the planes are aligned for 16-bit reads.
      kernels.measurePlane16(reinterpret_cast<const uint16_t*>(sourceFrame + p.offset),
                             reinterpret_cast<const uint16_t*>(decodedFrame + p.offset),
                             p.stride / 2, p.width & ~7, p.height, static_cast<size_t>(samples),
                             format.bitDepth, scratch, &sse, &ssim);
    }
    values->psnr[plane] = SseToPsnr(sse, samples, peak);
    values->ssim[plane] = ssim;
    values->sse[plane] = sse;
  }
}

}  // namespace

bool MetricFits(int m, const FrameFormat& format, int32_t width, int32_t height) {
  const metric::Metric& row = metric::kMetrics[m];
  // One-byte samples are 8 bits; two-byte samples hold 9 to 16.
  const bool samples = format.bitDepth >= row.minBitDepth && format.bitDepth <= row.maxBitDepth &&
                       (format.bytesPerSample == 1) == (format.bitDepth == 8);
  const bool layout = !row.only420 || (format.chromaShiftX == 1 && format.chromaShiftY == 1);
  const bool sizes = !row.evenSizes || (width % 2 == 0 && height % 2 == 0);
  return samples && layout && sizes;
}

bool ExtraMetricsFit(const FrameFormat& format, int32_t width, int32_t height) {
  for (int m = 0; m < metric::kMetricCount; ++m) {
    if (metric::kMetrics[m].bit != 0 && !MetricFits(m, format, width, height)) return false;
  }
  return true;
}

namespace {

// One worker's working areas of the extra metrics, kept from frame to frame, each made when its
// metric first needs it.
struct ExtraWork {
  // At each measurer's WorkRowOf: rows sharing a working area find it at their group's first row.
  std::unique_ptr<quality::MetricWork> of[metric::kMetricCount];
  uint64_t pairs = 0;  // the pairs measured, numbering each (MetricFrames::pair)
};

// Measures the extra metrics of one frame pair of format (ExtraMetricsFit) into values; previous
// holds the luma planes of the source frames before it (none where there is none). False when a
// working area cannot be had.
bool MeasureExtras(const ExtraMetrics& extra, const FrameFormat& format, int32_t width,
                   int32_t height, const uint8_t* sourceFrame, const uint8_t* decodedFrame,
                   const uint8_t* const previous[2], ExtraWork& work, FrameQuality* values) {
  quality::MetricFrames frames;
  frames.width = width;
  frames.height = height;
  frames.bitDepth = format.bytesPerSample == 1 ? 8 : format.bitDepth;
  frames.bytesPerSample = format.bytesPerSample;
  frames.source = sourceFrame;
  frames.decoded = decodedFrame;
  frames.pair = ++work.pairs;
  for (int m = 0; m < metric::kMetricCount; ++m) {
    if ((extra.metrics & metric::kMetrics[m].bit) == 0) continue;
    const quality::Measurer* measurer = quality::MeasurerOf(m);
    if (measurer == nullptr) continue;
    const int before = measurer->framesBefore != nullptr ? measurer->framesBefore(extra) : 0;
    for (int k = 0; k < 2; ++k) frames.previous[k] = k < before ? previous[k] : nullptr;
    std::unique_ptr<quality::MetricWork>& area = work.of[quality::WorkRowOf(m)];
    if (area == nullptr) area = measurer->newWork();
    if (area == nullptr ||
        !measurer->measure(extra, frames, *area, &values->extra[metric::FrameValueOffset(m)])) {
      return false;
    }
  }
  return true;
}

// Returns how many source frames before a pair the extra metrics read (at most 2).
int FramesBefore(const ExtraMetrics& extra) {
  int most = 0;
  for (int m = 0; m < metric::kMetricCount; ++m) {
    if ((extra.metrics & metric::kMetrics[m].bit) == 0) continue;
    const quality::Measurer* measurer = quality::MeasurerOf(m);
    if (measurer == nullptr || measurer->framesBefore == nullptr) continue;
    const int before = measurer->framesBefore(extra);
    if (before > most) most = before > 2 ? 2 : before;
  }
  return most;
}

// Returns the title of the first metric asked for that reads source frames before a pair.
const char* TemporalMetricTitle(const ExtraMetrics& extra) {
  for (int m = 0; m < metric::kMetricCount; ++m) {
    const quality::Measurer* measurer = quality::MeasurerOf(m);
    if ((extra.metrics & metric::kMetrics[m].bit) != 0 && measurer != nullptr &&
        measurer->framesBefore != nullptr && measurer->framesBefore(extra) > 0) {
      return metric::kMetrics[m].title;
    }
  }
  return "";
}

// One worker's view of the two files: its own handles (the first worker's are the record's),
// frame buffers and scratch area.
class FrameReader {
 public:
  // Returns a reader of the two files, which it closes if ownsFiles; none when the frame buffers
  // cannot be had (the files are then closed if owned).
  static std::unique_ptr<FrameReader> Make(std::FILE* source, std::FILE* decoded, bool ownsFiles,
                                           uint64_t frameSize,
                                           const std::vector<uint64_t>* sourceOffsets) {
    std::unique_ptr<FrameReader> reader(new (std::nothrow) FrameReader);
    if (reader == nullptr) {
      if (ownsFiles) {
        if (source != nullptr) std::fclose(source);
        if (decoded != nullptr) std::fclose(decoded);
      }
      return nullptr;
    }
    reader->source = source;
    reader->decoded = decoded;
    reader->ownsFiles = ownsFiles;
    reader->frameSize = frameSize;
    reader->sourceOffsets = sourceOffsets;
    reader->sourceFrame = AllocateFrame(frameSize);
    reader->decodedFrame = AllocateFrame(frameSize);
    if (reader->sourceFrame == nullptr || reader->decodedFrame == nullptr) return nullptr;
    return reader;
  }
  ~FrameReader() {
    if (!ownsFiles) return;
    if (source != nullptr) std::fclose(source);
    if (decoded != nullptr) std::fclose(decoded);
  }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Reads the decoded frames from shared, at their offsets, instead of through a handle of its
  // own; with growing, each only once its bytes are all there.
  void ShareDecoded(std::FILE* shared, GrowingFile* growingFile) {
    sharedDecoded = shared;
    growing = growingFile;
  }

  // Reads frame pair index (the source frame first); false when either file does not hold it
  // whole. Positions the files only when they are not there already, so one worker reads both
  // files straight through, as a pipe must be read.
  bool Read(int64_t index) {
    // A container's source frames lie behind their own headers: each is found by its offset.
    if (sourceOffsets != nullptr) {
      if (index >= static_cast<int64_t>(sourceOffsets->size()) ||
          !platform::SeekFile(source, static_cast<int64_t>((*sourceOffsets)[index]), SEEK_SET)) {
        position = -1;
        return false;
      }
    }
    if (index != position) {
      const int64_t offset = index * static_cast<int64_t>(frameSize);
      if ((sourceOffsets == nullptr && !platform::SeekFile(source, offset, SEEK_SET)) ||
          (sharedDecoded == nullptr && !platform::SeekFile(decoded, offset, SEEK_SET))) {
        position = -1;
        return false;
      }
    }
    if (!ReadWholeFrame(source, sourceFrame.get(), frameSize) || !ReadDecoded(index)) {
      position = -1;
      return false;
    }
    position = index + 1;
    return true;
  }
  const uint8_t* Source() const { return sourceFrame.get(); }
  const uint8_t* Decoded() const { return decodedFrame.get(); }

  // Returns the luma plane of source frame index (lumaSize bytes at its start): a copy kept from
  // this reader's own frames when it has one (so one worker reading a pipe never seeks), else
  // read from the file, not replacing the copy of keepIndex. None when it cannot be had.
  const uint8_t* SourceLuma(int64_t index, int64_t keepIndex, uint64_t lumaSize) {
    for (int slot = 0; slot < 2; ++slot) {
      if (lumaIndex[slot] == index) return luma[slot].get();
    }
    const int slot = lumaIndex[0] == keepIndex ? 1 : 0;
    if (!LumaSlot(slot, lumaSize)) return nullptr;
    position = -1;
    lumaIndex[slot] = -1;
    // A container's source frames lie behind their own headers: each is found by its offset.
    const int64_t offset =
        sourceOffsets == nullptr
            ? index * static_cast<int64_t>(frameSize)
            : (index < static_cast<int64_t>(sourceOffsets->size())
                   ? static_cast<int64_t>((*sourceOffsets)[static_cast<size_t>(index)])
                   : -1);
    if (offset < 0 || !platform::SeekFile(source, offset, SEEK_SET) ||
        std::fread(luma[slot].get(), 1, static_cast<size_t>(lumaSize), source) != lumaSize) {
      return nullptr;
    }
    lumaIndex[slot] = index;
    return luma[slot].get();
  }
  // Keeps the luma of the source frame just read (frame index), in place of the older copy.
  bool KeepSourceLuma(int64_t index, uint64_t lumaSize) {
    const int slot = lumaIndex[0] < lumaIndex[1] ? 0 : 1;
    if (!LumaSlot(slot, lumaSize)) return false;
    std::memcpy(luma[slot].get(), sourceFrame.get(), static_cast<size_t>(lumaSize));
    lumaIndex[slot] = index;
    return true;
  }
  ExtraWork& Extra() { return extra; }
  // Returns the scratch area, allocated on first use; none when it cannot be had.
  void* Scratch(int32_t width) {
    if (scratch == nullptr && !scratchRefused) {
      scratch = AllocateScratch(width);
      scratchRefused = scratch == nullptr;
    }
    return scratch.get();
  }

 private:
  FrameReader() = default;

  std::FILE* source = nullptr;
  std::FILE* decoded = nullptr;
  std::FILE* sharedDecoded = nullptr;  // read at offsets, by every worker; not owned
  GrowingFile* growing = nullptr;
  bool ownsFiles = false;
  uint64_t frameSize = 0;
  const std::vector<uint64_t>* sourceOffsets = nullptr;
  int64_t position = 0;  // the frame pair both files are at; -1 when unknown
  FrameBuffer sourceFrame;
  FrameBuffer decodedFrame;
  std::unique_ptr<uint8_t[]> scratch;
  bool scratchRefused = false;
  FrameBuffer luma[2];              // source luma planes kept for a temporal metric (XPSNR)
  int64_t lumaIndex[2] = {-1, -1};  // the frame each holds; -1 none
  ExtraWork extra;

  bool ReadDecoded(int64_t index) {
    if (sharedDecoded == nullptr) return ReadWholeFrame(decoded, decodedFrame.get(), frameSize);
    const uint64_t offset = static_cast<uint64_t>(index) * frameSize;
    if (growing != nullptr && !growing->WaitForSize(offset + frameSize)) return false;
    return platform::ReadFileAt(sharedDecoded, static_cast<int64_t>(offset), decodedFrame.get(),
                                static_cast<size_t>(frameSize)) == frameSize;
  }

  bool LumaSlot(int slot, uint64_t lumaSize) {
    if (luma[slot] == nullptr) luma[slot] = AllocateFrame(lumaSize);
    return luma[slot] != nullptr;
  }
};

}  // namespace

uint64_t PlaneSse(const uint8_t* source, const uint8_t* decoded, size_t length) {
  return quality::ScalarSse(source, decoded, length);
}

double SseToPsnr(uint64_t sse, uint64_t count) { return SseToPsnr(sse, count, 255); }

double SseToPsnr(uint64_t sse, uint64_t count, int32_t peak) {
  const uint64_t peakSquared = static_cast<uint64_t>(peak) * static_cast<uint64_t>(peak);
  const double x = static_cast<double>(sse) / static_cast<double>(count * peakSquared);
  return -10.0 * std::log(x) / std::log(10.0);
}

void BlockPairSums(const uint8_t* source, ptrdiff_t sourceStride, const uint8_t* decoded,
                   ptrdiff_t decodedStride, BlockSums* out) {
  for (int block = 0; block < 2; ++block) {
    int32_t s1 = 0, s2 = 0, ss = 0, s12 = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 4 * block; x < 4 * block + 4; ++x) {
        const int32_t a = source[y * sourceStride + x];
        const int32_t b = decoded[y * decodedStride + x];
        s1 += a;
        s2 += b;
        ss += a * a + b * b;
        s12 += a * b;
      }
    }
    out[block] = BlockSums{s1, s2, ss, s12};
  }
}

float WindowGroupSsim(const BlockSums* current, const BlockSums* previous, int n) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const BlockSums& a = current[i];
    const BlockSums& b = current[i + 1];
    const BlockSums& c = previous[i];
    const BlockSums& d = previous[i + 1];
    sum += quality::WindowSsim(a.s1 + b.s1 + c.s1 + d.s1, a.s2 + b.s2 + c.s2 + d.s2,
                               a.ss + b.ss + c.ss + d.ss, a.s12 + b.s12 + c.s12 + d.s12);
  }
  return sum;
}

double PlaneSsim(const uint8_t* source, ptrdiff_t sourceStride, const uint8_t* decoded,
                 ptrdiff_t decodedStride, int width, int height, void* scratch) {
  const int w4 = width / 4;
  const int h4 = height / 4;
  if (w4 < 2 || h4 < 2) return kNoWindowSsim;
  BlockSums* rowA = static_cast<BlockSums*>(scratch);
  BlockSums* rowB = rowA + w4 + 3;
  BlockSums* current = rowA;
  BlockSums* previous = rowB;
  int z = 0;
  double total = 0.0;
  for (int y = 1; y < h4; ++y) {
    for (; z <= y; ++z) {
      BlockSums* swap = current;
      current = previous;
      previous = swap;
      for (int x = 0; x < w4; x += 2) {
        BlockPairSums(source + 4 * x + 4 * z * sourceStride, sourceStride,
                      decoded + 4 * x + 4 * z * decodedStride, decodedStride, current + x);
      }
    }
    for (int x = 0; x < w4 - 1; x += 4) {
      const int n = w4 - 1 - x < 4 ? w4 - 1 - x : 4;
      total += WindowGroupSsim(current + x, previous + x, n);
    }
  }
  return total / static_cast<double>((w4 - 1) * (h4 - 1));
}

void MeasurePlaneOnePass(BlockRowFunction blockRow, WindowRowFunction windowRow,
                         PlaneSseFunction planeSse, const uint8_t* source, const uint8_t* decoded,
                         ptrdiff_t stride, int width, int height, size_t length, void* scratch,
                         uint64_t* sse, double* ssim) {
  const int w4 = width / 4;
  const int h4 = height / 4;
  if (w4 < 2 || h4 < 2) {
    *sse = planeSse(source, decoded, length);
    *ssim = kNoWindowSsim;
    return;
  }
  int32_t* base = static_cast<int32_t*>(scratch);
  BlockRow rows[2] = {{base, base + w4, base + 2 * w4, base + 3 * w4},
                      {base + 4 * w4, base + 5 * w4, base + 6 * w4, base + 7 * w4}};
  const size_t tail = static_cast<size_t>(stride - width);
  uint64_t sum = 0;
  double total = 0.0;
  for (int z = 0; z < h4; ++z) {
    const ptrdiff_t offset = 4 * static_cast<ptrdiff_t>(z) * stride;
    BlockRow& current = rows[z & 1];
    sum += blockRow(source + offset, decoded + offset, stride, w4, current);
    // The columns right of the SSIM area count for PSNR only.
    for (int y = 0; y < 4; ++y) {
      const ptrdiff_t rowEnd = offset + y * stride + width;
      sum += ScalarSse(source + rowEnd, decoded + rowEnd, tail);
    }
    if (z > 0) total = windowRow(current, rows[(z & 1) ^ 1], w4, total);
  }
  // So do the rows below the last whole block row, to the end of the plane's bytes.
  const size_t covered = 4 * static_cast<size_t>(h4) * static_cast<size_t>(stride);
  sum += planeSse(source + covered, decoded + covered, length - covered);
  *sse = sum;
  *ssim = total / static_cast<double>((w4 - 1) * (h4 - 1));
}

const QualityKernels& ReferenceKernels() {
  static const QualityKernels kernels = {"reference", PlaneSse, ReferenceMeasurePlane,
                                         MeasurePlane16Reference};
  return kernels;
}

// Everything the workers of one Calculate share, guarded by mutex. Frames are handed out in runs
// of consecutive frames (nextTake), each run to one worker, which measures them in order, so its
// metrics' caches meet the colours of the frames just before and it reads both files straight
// through, the previous source frame's luma already at hand. Frame k is parked in
// window[k % windowSize] and added to the sums when every frame before it has been (nextCommit). A
// worker takes no frame beyond the window, so the window is all the room results need, however
// the workers get ahead of each other. All of it is fixed in size: nothing here allocates once
// the workers run. Which worker measured which frame changes no value.
struct PsnrSsim::RunResult {
  // kNoEarlierFrames: XPSNR's earlier source frames could not be read or kept.
  enum class Slot { kEmpty, kMeasured, kFailed, kNoEarlierFrames };
  Slot slot = Slot::kEmpty;
  FrameQuality values;
};

struct PsnrSsim::Run {
  using Result = RunResult;
  using Slot = RunResult::Slot;

  int32_t width = 0;
  int32_t height = 0;
  uint64_t frameSize = 0;
  std::unique_ptr<FrameReader> readers[PsnrSsim::kMaxWorkers];
  int readerCount = 0;

  std::mutex mutex;
  std::condition_variable changed;
  static constexpr int64_t kWindowCapacity = 4 * PsnrSsim::kMaxWorkers;
  Result window[kWindowCapacity];
  int64_t windowSize = 1;
  // The frames both files hold, as far as their sizes said when the run began (0: unknown): only
  // the length of the runs handed out depends on it, never where the run ends.
  int64_t framesHint = 0;
  int64_t longestTake = 1;  // the most frames one take hands out
  int64_t nextTake = 0;
  int64_t nextCommit = 0;
  // The first frame pair that one of the files does not hold whole: the run ends before it. The
  // frame count is a signed 32-bit number, so no run goes beyond its largest value.
  int64_t end = std::numeric_limits<int32_t>::max();
  bool failed = false;  // a frame could not be measured or kept: the run stopped there
};

namespace {

// No take hands out more frames than this: a worker's caches are warm after a few frames, and a
// longer run would leave the last workers alone at the end of a short clip.
constexpr int64_t kMaxTake = 8;

// Returns how many frames the take from frame first hands out: the frames left (of framesHint)
// shared among the workers (so a clip of N frames gives each worker N / workers of them in one
// take), at most longestTake, at least 1 (also once the hint is passed).
int64_t TakeLength(int64_t framesHint, int workers, int64_t longestTake, int64_t first) {
  const int64_t left = framesHint - first;
  const int64_t share = left > 0 && workers > 0 ? (left + workers - 1) / workers : 1;
  return share < 1 ? 1 : (share > longestTake ? longestTake : share);
}

// Returns the whole frames a file of frameSize-byte frames holds, by its size: 0 when it cannot be
// told. The file is left at its start.
int64_t FramesBySize(std::FILE* file, uint64_t frameSize) {
  if (!platform::SeekFile(file, 0, SEEK_END)) return 0;
  const int64_t bytes = platform::TellFile(file);
  if (!platform::SeekFile(file, 0, SEEK_SET) || bytes <= 0) return 0;
  return bytes / static_cast<int64_t>(frameSize);
}

// Returns workers, or fewer (at least 1) so that their frame buffers, one frame of each file
// apiece, stay within the budget.
int WorkersWithinBudget(int workers, uint64_t frameSize) {
  const uint64_t affordable = PsnrSsim::kFrameBufferBudget / (2 * frameSize);
  if (affordable >= static_cast<uint64_t>(workers)) return workers;
  return affordable < 1 ? 1 : static_cast<int>(affordable);
}

}  // namespace

int DefaultQualityWorkers(int rowsAtOnce, unsigned extraMetrics) {
  // The cores this process may use (its affinity mask), so a run pinned to a few cores or given a
  // share by a batch system does not start more workers than it has cores.
  const unsigned cores = static_cast<unsigned>(platform::AvailableCores());
  const int rows = rowsAtOnce < 1 ? 1 : rowsAtOnce;
  const int share = cores == 0 ? 1 : static_cast<int>(cores / static_cast<unsigned>(rows));
  // The extra metrics cost many times what reading a frame pair does: every core pays.
  const int cap = extraMetrics != 0 ? PsnrSsim::kMaxWorkers : kMaxDefaultWorkers;
  return share < 1 ? 1 : (share > cap ? cap : share);
}

void PsnrSsim::Say(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!holdMessages) {
    std::fputs(text, stdout);
    return;
  }
  try {
    heldMessages += text;
  } catch (const std::bad_alloc&) {
    // A message that cannot be held is printed: lost, it would hide why a run failed.
    std::fputs(text, stdout);
  }
}

bool PsnrSsim::Calculate(int32_t width, int32_t height, const std::string& sourcePath,
                         const std::string& decodedPath) {
  sourceFile = platform::OpenFile(sourcePath, "rb");
  decodedFile = platform::OpenFile(decodedPath, "rb");
  if (sourceFile == nullptr || decodedFile == nullptr) {
    Say("PsnrSsim: Could not open the file!\n");
    return false;
  }
  return CalculateOpen(width, height, sourcePath, decodedPath, nullptr, nullptr);
}

bool PsnrSsim::Calculate(int32_t width, int32_t height, const std::string& sourcePath,
                         std::FILE* decoded, GrowingFile* growing) {
  sourceFile = platform::OpenFile(sourcePath, "rb");
  if (sourceFile == nullptr || decoded == nullptr) {
    Say("PsnrSsim: Could not open the file!\n");
    return false;
  }
  return CalculateOpen(width, height, sourcePath, "", decoded, growing);
}

bool PsnrSsim::CalculateOpen(int32_t width, int32_t height, const std::string& sourcePath,
                             const std::string& decodedPath, std::FILE* sharedDecoded,
                             GrowingFile* growing) {
  const int64_t lumaSamples = static_cast<int64_t>(width) * height;
  if (width <= 0 || height <= 0 || lumaSamples >= kMaxLumaSamples) {
    Say("PsnrSsim: Dimensions are too large, or invalid\n");
    return false;
  }
  // Formed in 64 bits after the check; below 2^31, but no size of the run is formed narrower.
  const uint64_t frameSize = FrameLayout(*format, width, height).frameBytes;
  this->width = width;
  this->height = height;
  // The extra metrics read frames in the layouts their table rows name; one asked for on any
  // other format or size stays unmeasured (not-a-number), and says so.
  unsigned unfit = 0;
  for (int m = 0; m < metric::kMetricCount; ++m) {
    const unsigned bit = metric::kMetrics[m].bit;
    if ((extraMetrics.metrics & bit) != 0 && !MetricFits(m, *format, width, height)) unfit |= bit;
  }
  if (unfit != 0) {
    Say("PsnrSsim: %s are measured on 4:2:0 clips of even width and height only, not on "
        "%s %dx%d; left unmeasured\n",
        metric::Names(unfit).c_str(), format->name, width, height);
    extraMetrics.metrics &= ~unfit;
  }

  Run run;
  run.width = width;
  run.height = height;
  run.frameSize = frameSize;
  // The first worker reads through the record's own files, from their start.
  run.readers[0] = FrameReader::Make(sourceFile, decodedFile, false, frameSize, sourceOffsets);
  if (run.readers[0] != nullptr) run.readers[0]->ShareDecoded(sharedDecoded, growing);
  if (run.readers[0] == nullptr) {
    Say("PsnrSsim: Alloc yuv buffer failed! (two frame buffers of %llu bytes each)\n",
        static_cast<unsigned long long>(frameSize));
    return false;
  }
  run.readerCount = 1;

  AddWorkers(run, sourcePath, decodedPath, sharedDecoded, growing);
  // Room for two takes per worker lets a worker that finished early go on while a slow one
  // catches up; the takes are as long as the window allows.
  run.windowSize = 2 * kMaxTake * run.readerCount;
  if (run.windowSize > Run::kWindowCapacity) run.windowSize = Run::kWindowCapacity;
  run.longestTake = run.windowSize / (2 * run.readerCount);
  if (run.longestTake < 1) run.longestTake = 1;
  // A decode file still being written gets no hint, so single frames: its frames come one after
  // the other, and a run of them given to one worker would leave that worker alone with the last
  // ones once the decoder ends. A shared decode file is not sized (its position is the caller's):
  // the source's frames are the hint.
  if (run.readerCount > 1 && growing == nullptr) {
    const int64_t sourceFrames = sourceOffsets != nullptr
                                     ? static_cast<int64_t>(sourceOffsets->size())
                                     : FramesBySize(sourceFile, frameSize);
    const int64_t decodedFrames =
        sharedDecoded == nullptr ? FramesBySize(decodedFile, frameSize) : sourceFrames;
    run.framesHint = decodedFrames < sourceFrames ? decodedFrames : sourceFrames;
  }

  std::vector<std::thread> threads;
  if (!Reserve(threads, static_cast<size_t>(run.readerCount))) run.readerCount = 1;
  for (int i = 1; i < run.readerCount; ++i) {
    if (!StartThread(threads, [this, &run, i] { Work(run, i); })) break;
  }
  Work(run, 0);
  for (std::thread& thread : threads) thread.join();

  if (run.failed) return false;
  const int64_t frameCount = run.nextCommit;
  if (frameCount == 0) {
    Say("PsnrSsim: No valid frame!\n");
    return false;
  }
  Average(static_cast<int32_t>(frameCount));
  CombineGlobal();
  FinishExtras(static_cast<int32_t>(frameCount));
  return true;
}

void PsnrSsim::AddWorkers(Run& run, const std::string& sourcePath, const std::string& decodedPath,
                          std::FILE* sharedDecoded, GrowingFile* growing) {
  int workers =
      requestedWorkers > 0 ? requestedWorkers : DefaultQualityWorkers(1, extraMetrics.metrics);
  if (workers > kMaxWorkers) workers = kMaxWorkers;
  workers = WorkersWithinBudget(workers, run.frameSize);
  // Workers read frames out of order, so each needs files it can position; a pipe cannot be.
  if (workers > 1 && (platform::TellFile(sourceFile) < 0 ||
                      (sharedDecoded == nullptr && platform::TellFile(decodedFile) < 0))) {
    workers = 1;
  }
  // Further workers are a gain, not a need: any that cannot be had are done without.
  for (int i = 1; i < workers; ++i) {
    std::FILE* source = platform::OpenFile(sourcePath, "rb");
    // A shared decoded file is read at offsets by every worker: no handle of its own.
    std::FILE* decoded = sharedDecoded != nullptr ? nullptr : platform::OpenFile(decodedPath, "rb");
    std::unique_ptr<FrameReader> reader;
    if (source != nullptr && (decoded != nullptr || sharedDecoded != nullptr)) {
      reader = FrameReader::Make(source, decoded, true, run.frameSize, sourceOffsets);
      if (reader != nullptr) reader->ShareDecoded(sharedDecoded, growing);
    } else {
      if (source != nullptr) std::fclose(source);
      if (decoded != nullptr) std::fclose(decoded);
    }
    if (reader == nullptr) break;
    run.readers[run.readerCount++] = std::move(reader);
  }
}

bool PsnrSsim::MeasurePair(Run& run, int worker, int64_t frame, RunResult* out) {
  FrameReader& reader = *run.readers[worker];
  RunResult& result = *out;
  // XPSNR's temporal term needs the source frames before this one (their luma), got before this
  // pair is read so the reader's files end up at the pair.
  const uint8_t* previous[2] = {nullptr, nullptr};
  bool extrasOk = true;
  const uint64_t lumaSize =
      static_cast<uint64_t>(run.width) * static_cast<uint64_t>(run.height) * format->bytesPerSample;
  const int order = FramesBefore(extraMetrics);
  for (int back = 1; back <= order && back <= frame && extrasOk; ++back) {
    previous[back - 1] = reader.SourceLuma(frame - back, frame - 1, lumaSize);
    extrasOk = previous[back - 1] != nullptr;
  }
  if (!reader.Read(frame)) return false;
  void* scratch = reader.Scratch(run.width);
  if (scratch == nullptr || !extrasOk) {
    result.slot = extrasOk ? Run::Slot::kFailed : Run::Slot::kNoEarlierFrames;
    return true;
  }
  MeasureFrame(run.width, run.height, *format, reader.Source(), reader.Decoded(), scratch,
               &result.values);
  result.slot = Run::Slot::kMeasured;
  if (extraMetrics.metrics != 0 &&
      (!MeasureExtras(extraMetrics, *format, run.width, run.height, reader.Source(),
                      reader.Decoded(), previous, reader.Extra(), &result.values) ||
       (order > 0 && !reader.KeepSourceLuma(frame, lumaSize)))) {
    result.slot = Run::Slot::kFailed;
  }
  return true;
}

void PsnrSsim::CommitReady(Run& run) {
  // Whoever completes the oldest outstanding frame adds it, and any after it that wait.
  while (!run.failed && run.nextCommit < run.end) {
    Run::Result& next = run.window[static_cast<size_t>(run.nextCommit % run.windowSize)];
    if (next.slot == Run::Slot::kEmpty) break;
    if (next.slot == Run::Slot::kNoEarlierFrames) {
      Say("PsnrSsim: cannot have the source frames before frame %lld (%s's temporal term)\n",
          static_cast<long long>(run.nextCommit), TemporalMetricTitle(extraMetrics));
      Say("PsnrSsim: calculate frame failed!\n");
      run.failed = true;
      break;
    }
    if (next.slot == Run::Slot::kFailed) {
      Say("PsnrSsim: Alloc temp buffer failed!\n");
      Say("PsnrSsim: calculate frame failed!\n");
      run.failed = true;
      break;
    }
    if (!AddFrame(next.values)) {
      Say("PsnrSsim: calculate frame failed!\n");
      run.failed = true;
      break;
    }
    next.slot = Run::Slot::kEmpty;
    ++run.nextCommit;
  }
}

void PsnrSsim::Work(Run& run, int worker) {
  const int64_t windowSize = run.windowSize;
  std::unique_lock<std::mutex> lock(run.mutex);
  for (;;) {
    run.changed.wait(lock, [&run, windowSize] {
      return run.failed || run.nextTake >= run.end || run.nextTake < run.nextCommit + windowSize;
    });
    if (run.failed || run.nextTake >= run.end) break;
    // Consecutive frames, none beyond the window: every one's slot is free until it is parked.
    const int64_t first = run.nextTake;
    int64_t count = TakeLength(run.framesHint, run.readerCount, run.longestTake, first);
    if (first + count > run.nextCommit + windowSize) count = run.nextCommit + windowSize - first;
    run.nextTake = first + count;
    for (int64_t frame = first; frame < first + count; ++frame) {
      if (run.failed || frame >= run.end) break;
      lock.unlock();

      RunResult result;
      const bool whole = MeasurePair(run, worker, frame, &result);

      lock.lock();
      if (!whole) {
        if (frame < run.end) run.end = frame;
      } else {
        run.window[static_cast<size_t>(frame % windowSize)] = result;
      }
      CommitReady(run);
      run.changed.notify_all();
    }
  }
  lock.unlock();
  // A worker gives its frame buffers and its metrics' areas back as soon as it has no frame left,
  // beside the workers still measuring: left to the end of the run, the areas of every worker
  // (some 25 MB each with the extra metrics) would be unmapped one after the other once the last
  // frame is done. No other worker reads this reader, and nothing does after the run.
  run.readers[worker].reset();
}

bool PsnrSsim::CalculateFrame(int32_t width, int32_t height, const uint8_t* sourceFrame,
                              const uint8_t* decodedFrame) {
  std::unique_ptr<uint8_t[]> scratch = AllocateScratch(width);
  if (scratch == nullptr) {
    Say("PsnrSsim: Alloc temp buffer failed!\n");
    return false;
  }
  FrameQuality values;
  MeasureFrame(width, height, *format, sourceFrame, decodedFrame, scratch.get(), &values);
  return AddFrame(values);
}

bool PsnrSsim::AddFrame(const FrameQuality& values) {
  if (keepFrames && !PushBack(frames, values)) {
    Say("PsnrSsim: Out of memory keeping the values of frame %d\n", framesMeasured);
    return false;
  }
  if (extraMetrics.metrics != 0 && !PushBack(extraFrames, values.extra)) {
    Say("PsnrSsim: Out of memory keeping the values of frame %d\n", framesMeasured);
    return false;
  }
  for (int plane = 0; plane < 3; ++plane) {
    framePsnr[plane] = values.psnr[plane];
    frameSsim[plane] = values.ssim[plane];
    sseSum[plane] += values.sse[plane];
    planePsnr[plane] += framePsnr[plane];
    planeSsim[plane] += frameSsim[plane];
  }
  ++framesMeasured;
  return true;
}

void PsnrSsim::Close() {
  if (sourceFile != nullptr) std::fclose(sourceFile);
  if (decodedFile != nullptr) std::fclose(decodedFile);
  sourceFile = nullptr;
  decodedFile = nullptr;
}

void PsnrSsim::Average(int32_t frameCount) {
  for (int plane = 0; plane < 3; ++plane) {
    planePsnr[plane] /= frameCount;
    planeSsim[plane] /= frameCount;
  }
}

void PsnrSsim::CombineGlobal() {
  globalPsnr = (4 * planePsnr[0] + planePsnr[1] + planePsnr[2]) / 6;
  globalSsim = (4 * planeSsim[0] + planeSsim[1] + planeSsim[2]) / 6;
}

void PsnrSsim::FinishExtras(int32_t frameCount) {
  if (frameCount <= 0) return;
  // Values that need the frames after their own (VMAF's motion2) are completed first, in the
  // frames kept for the pooling and in those kept for the caller alike.
  for (int m = 0; m < metric::kMetricCount; ++m) {
    if ((extraMetrics.metrics & metric::kMetrics[m].bit) == 0) continue;
    const quality::Measurer* measurer = quality::MeasurerOf(m);
    if (measurer == nullptr || measurer->finishFrames == nullptr) continue;
    const int offset = metric::FrameValueOffset(m);
    measurer->finishFrames(extraMetrics, m, extraFrames, offset);
    if (!keepFrames) continue;
    for (size_t i = 0; i < frames.size() && i < extraFrames.size(); ++i) {
      for (int k = 0; k < metric::kMetrics[m].frameValueCount; ++k) {
        frames[i].extra[offset + k] = extraFrames[i][offset + k];
      }
    }
  }
  quality::MetricPooling pooling;
  pooling.frames = &extraFrames;
  pooling.width = width;
  pooling.height = height;
  pooling.bitDepth = format->bitDepth;
  for (int m = 0; m < metric::kMetricCount; ++m) {
    if ((extraMetrics.metrics & metric::kMetrics[m].bit) == 0) continue;
    const quality::Measurer* measurer = quality::MeasurerOf(m);
    if (measurer == nullptr) continue;
    measurer->pool(pooling, metric::FrameValueOffset(m), &extraValues[metric::RowValueOffset(m)]);
  }
}

}  // namespace quality
