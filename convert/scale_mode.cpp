#include "convert/scale_mode.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/text_to_int.h"
#include "convert/ffmpeg_modules.h"
#include "encode/clip.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/files.h"

namespace convert {

namespace {

using convert::kPixelFormatBgra;
using convert::kPixelFormatYuv420p;

// Images handed to libswscale are laid out for its fast paths, not for the file: its SIMD kernels
// process whole blocks of pixels, write (and read) past the last pixel of a line and up to a few
// dozen bytes past the last line, and skip a line's last pixels when the line has no room for a
// whole block. So every line stride is rounded up to kImageAlign bytes and kSlackRows lines more
// than the picture has are allocated below it. Frames move between the file and these images line
// by line.
constexpr int kImageAlign = 64;
constexpr int kSlackRows = 8;

// One plane of a frame: where it lies in the file's frame, how many bytes it has there, and the
// byte width of its lines in the image libswscale works on.
struct PlaneSpan {
  size_t offset;
  size_t bytes;
  size_t lineBytes;
};

// Returns the planes of a frame of width x height in format, or no planes for a format the run
// does not handle. A 4:2:0 chroma plane holds (w * h) / 4 bytes in the file; libswscale's chroma
// lines are (w + 1) / 2 wide, so for odd sizes the file's bytes fill the plane's lines in order
// and the last line only in part, as they would in an unpadded image.
std::vector<PlaneSpan> FramePlanes(int32_t format, int32_t width, int32_t height) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (format == kPixelFormatYuv420p) {
    const size_t chroma = pixels / 4;
    const size_t chromaLine = (static_cast<size_t>(width) + 1) / 2;
    return {{0, pixels, static_cast<size_t>(width)},
            {pixels, chroma, chromaLine},
            {pixels + chroma, chroma, chromaLine}};
  }
  if (format == kPixelFormatBgra) return {{0, pixels * 4, static_cast<size_t>(width) * 4}};
  return {};
}

// Copies a plane's bytes from the file's frame into the image's plane, line by line.
void CopyIntoImage(const uint8_t* frame, const PlaneSpan& span, uint8_t* plane, int stride) {
  const uint8_t* from = frame + span.offset;
  for (size_t done = 0, row = 0; done < span.bytes; ++row) {
    const size_t count = std::min(span.lineBytes, span.bytes - done);
    std::memcpy(plane + row * static_cast<size_t>(stride), from + done, count);
    done += count;
  }
}

// Copies a plane's lines out of the image into the file's frame, the reverse of CopyIntoImage.
void CopyOutOfImage(const uint8_t* plane, int stride, const PlaneSpan& span, uint8_t* frame) {
  uint8_t* to = frame + span.offset;
  for (size_t done = 0, row = 0; done < span.bytes; ++row) {
    const size_t count = std::min(span.lineBytes, span.bytes - done);
    std::memcpy(to + done, plane + row * static_cast<size_t>(stride), count);
    done += count;
  }
}

// Returns the bytes the planes take in the file's frame.
size_t SpanBytes(const std::vector<PlaneSpan>& planes) {
  size_t bytes = 0;
  for (const PlaneSpan& plane : planes) bytes += plane.bytes;
  return bytes;
}

// Why a pass could not be set up.
enum class SetupFailure {
  kNone,
  kMemory,         // an allocation found no memory
  kImageRefused,   // libavutil refused an image of the size
  kScalerRefused,  // libswscale gave no scaler (beyond its sizes, or short of memory itself)
};

// An image allocated by libavutil with padded strides and slack lines, zeroed, and freed with it.
class ScalerImage {
 public:
  ScalerImage() = default;
  ~ScalerImage() {
    if (planes_[0] != nullptr) convert::Functions().avFreep(&planes_[0]);
  }
  ScalerImage(const ScalerImage&) = delete;
  ScalerImage& operator=(const ScalerImage&) = delete;

  // Allocates the image for width x height in the loaded library's format; says why not when
  // libavutil refused (for want of memory, or the size), or its strides are too short for the
  // lines of spans.
  SetupFailure Allocate(int width, int height, int loadedFormat,
                        const std::vector<PlaneSpan>& spans) {
    const int allocated = convert::Functions().avImageAlloc(
        planes_, strides_, width, height + kSlackRows, loadedFormat, kImageAlign);
    // libavutil's error codes are the negated errno values.
    if (allocated == -ENOMEM) return SetupFailure::kMemory;
    if (allocated <= 0 || planes_[0] == nullptr) return SetupFailure::kImageRefused;
    std::memset(planes_[0], 0, static_cast<size_t>(allocated));
    for (size_t p = 0; p < spans.size(); ++p) {
      if (p >= 4 || planes_[p] == nullptr || strides_[p] < 0 ||
          static_cast<size_t>(strides_[p]) < spans[p].lineBytes) {
        return SetupFailure::kImageRefused;
      }
    }
    return SetupFailure::kNone;
  }

  uint8_t* const* planes() { return planes_; }
  const int* strides() const { return strides_; }

 private:
  uint8_t* planes_[4] = {};
  int strides_[4] = {};
};

// Reads the options from argv[2] on; the value is always the next argument. Sets *missingValue
// to an option that stood last without one.
void ReadOptions(int argc, char** argv, ScaleOptions* options, const char** missingValue) {
  struct Option {
    const char* word;
    int32_t* number;
    std::string* text;
  };
  const Option kOptions[] = {{"mode", &options->mode, nullptr},
                             {"rewind", &options->rewind, nullptr},
                             {"w", &options->width, nullptr},
                             {"h", &options->height, nullptr},
                             {"i", nullptr, &options->inputPath}};
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') continue;
    const Option* match = nullptr;
    for (const Option& option : kOptions) {
      if (std::strcmp(arg + 1, option.word) == 0) {
        match = &option;
        break;
      }
    }
    if (match == nullptr) continue;
    if (i + 1 >= argc) {
      *missingValue = arg;
      return;
    }
    const char* value = argv[++i];
    if (match->number != nullptr) *match->number = common::TextToInt(value);
    if (match->text != nullptr) *match->text = value;
  }
}

// Returns whether the frame size can be converted in every pass of the mode; prints why not.
bool FrameSizeUsable(const ScaleOptions& options) {
  if (options.width <= 0) {
    std::printf("Missing or invalid width: -w must be a positive number (got %d).\n",
                options.width);
    return false;
  }
  if (options.height <= 0) {
    std::printf("Missing or invalid height: -h must be a positive number (got %d).\n",
                options.height);
    return false;
  }
  // Every byte count of a frame (up to 4 bytes a pixel) stays within 32 signed bits.
  const int64_t bgraBytes = static_cast<int64_t>(options.width) * options.height * 4;
  if (bgraBytes > std::numeric_limits<int32_t>::max()) {
    std::printf("Frame size %dx%d is too large.\n", options.width, options.height);
    return false;
  }
  if ((options.mode == 3 || options.mode == 4) && (options.width < 2 || options.height < 2)) {
    std::printf("Frame size %dx%d is too small for mode %d, which halves it.\n", options.width,
                options.height, options.mode);
    return false;
  }
  return true;
}

// Returns what lies at path when it is something other than a regular file ("a directory", "a
// FIFO", ...), or nullptr when it is a regular file or nothing is there. Reading a FIFO blocks in
// its open until a writer comes, and a device such as /dev/zero never ends, so only regular
// files are converted. The standard library asks the system, so no platform call is needed.
const char* NonRegularKind(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  switch (status.type()) {
    case fs::file_type::regular:
    case fs::file_type::not_found:
    case fs::file_type::none:
      return nullptr;
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a FIFO (named pipe)";
    case fs::file_type::character:
    case fs::file_type::block:
      return "a device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return error ? nullptr : "not a regular file";
  }
}

// Most worker threads a pass converts with. One reader and one writer feed them, so beyond a few
// workers a pass only gains frame slots, whose fresh memory costs the system time to hand out: at
// 1080p 8 workers took as long as 4 and 16 took a quarter longer on a 15-processor machine.
constexpr int kMostWorkers = 8;

// How frames move between the file and the images of a pass. A plane whose image stride equals
// its line bytes (every plane of a frame whose line widths are multiples of kImageAlign, as at
// 1920 pixels) lies in the image exactly as in the file, so it is read and written in one piece
// straight from and to the image; only a frame with a padded plane goes through a buffer of its
// own, its lines copied one by one.
struct FrameLayout {
  std::vector<PlaneSpan> readPlanes;
  std::vector<PlaneSpan> writePlanes;
  size_t readBytes = 0;   // a whole frame in the input file
  size_t writeBytes = 0;  // a whole frame in the output file
  bool readDirect = false;
  bool writeDirect = false;
};

// Returns whether every plane of spans has an image stride equal to its line bytes.
bool StridesMatch(const std::vector<PlaneSpan>& spans, const int* strides) {
  for (size_t p = 0; p < spans.size(); ++p) {
    if (static_cast<size_t>(strides[p]) != spans[p].lineBytes) return false;
  }
  return true;
}

// One frame on its way through a pass: in the two images libswscale works on, and, where a plane
// is padded, as read and as written. Allocated once per pass and reused for every frame.
struct FrameSlot {
  std::unique_ptr<uint8_t[]> readBuffer;
  std::unique_ptr<uint8_t[]> writeBuffer;
  ScalerImage source;
  ScalerImage destination;
  int64_t frame = -1;

  // Allocates the images; fills in the layout's direct flags the first time (every slot of a pass
  // gets the same strides), and the buffers a padded layout needs. Says why it could not.
  SetupFailure Allocate(const ConvertJob& job, int srcFormat, int dstFormat, bool writes,
                        FrameLayout* layout, bool first) {
    SetupFailure failure =
        source.Allocate(job.srcWidth, job.srcHeight, srcFormat, layout->readPlanes);
    if (failure == SetupFailure::kNone) {
      failure = destination.Allocate(job.dstWidth, job.dstHeight, dstFormat, layout->writePlanes);
    }
    if (failure != SetupFailure::kNone) return failure;
    if (first) {
      layout->readDirect = StridesMatch(layout->readPlanes, source.strides());
      layout->writeDirect = StridesMatch(layout->writePlanes, destination.strides());
    }
    if (!layout->readDirect) {
      readBuffer.reset(new (std::nothrow) uint8_t[layout->readBytes]);
      if (readBuffer == nullptr) return SetupFailure::kMemory;
    }
    if (writes && !layout->writeDirect) {
      writeBuffer.reset(new (std::nothrow) uint8_t[layout->writeBytes + 1]);
      if (writeBuffer == nullptr) return SetupFailure::kMemory;
    }
    return SetupFailure::kNone;
  }
};

// Reads the next frame into slot's source image; returns false at the end of the input (a
// partial frame included). Bytes of the frame that no plane takes (one, for some odd sizes, or a
// whole frame of a format not handled) go to spare, which holds them.
bool ReadFrame(const FrameLayout& layout, std::FILE* input, FrameSlot* slot,
               std::vector<uint8_t>* spare) {
  uint8_t* const* planes = slot->source.planes();
  if (!layout.readDirect) {
    if (std::fread(slot->readBuffer.get(), 1, layout.readBytes, input) != layout.readBytes) {
      return false;
    }
    for (size_t p = 0; p < layout.readPlanes.size(); ++p) {
      CopyIntoImage(slot->readBuffer.get(), layout.readPlanes[p], planes[p],
                    slot->source.strides()[p]);
    }
    return true;
  }
  for (size_t p = 0; p < layout.readPlanes.size(); ++p) {
    const size_t bytes = layout.readPlanes[p].bytes;
    if (std::fread(planes[p], 1, bytes, input) != bytes) return false;
  }
  return spare->empty() || std::fread(spare->data(), 1, spare->size(), input) == spare->size();
}

// Converts slot's source image into its destination image and, where the output is padded,
// gathers the destination's lines for writing.
void ConvertSlot(const FrameLayout& layout, SwsContext* scaler, int scaleHeight, bool writes,
                 FrameSlot* slot) {
  convert::Functions().swsScale(scaler, slot->source.planes(), slot->source.strides(), 0,
                                scaleHeight, slot->destination.planes(),
                                slot->destination.strides());
  if (!writes || layout.writeDirect) return;
  for (size_t p = 0; p < layout.writePlanes.size(); ++p) {
    CopyOutOfImage(slot->destination.planes()[p], slot->destination.strides()[p],
                   layout.writePlanes[p], slot->writeBuffer.get());
  }
}

// Writes slot's converted frame; returns false when the output took less than all of it.
bool WriteFrame(const FrameLayout& layout, std::FILE* output, FrameSlot* slot) {
  if (!layout.writeDirect) {
    return std::fwrite(slot->writeBuffer.get(), 1, layout.writeBytes, output) == layout.writeBytes;
  }
  for (size_t p = 0; p < layout.writePlanes.size(); ++p) {
    const size_t bytes = layout.writePlanes[p].bytes;
    if (std::fwrite(slot->destination.planes()[p], 1, bytes, output) != bytes) return false;
  }
  return true;
}

// The hand-over of slots between the reader, the workers and the writer: free slots go to the
// reader, read ones to the workers, converted ones to the writer, which takes them in frame order.
struct Pipeline {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<FrameSlot*> free;
  std::deque<FrameSlot*> read;
  std::deque<FrameSlot*> converted;
  bool readerDone = false;
  bool stopped = false;
  int workersLeft = 0;

  // Waits for a slot in queue; returns nullptr once the pass is stopped.
  FrameSlot* Take(std::deque<FrameSlot*>* queue) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return stopped || !queue->empty(); });
    if (stopped) return nullptr;
    FrameSlot* slot = queue->front();
    queue->pop_front();
    return slot;
  }

  // Waits for a read slot; returns nullptr when the reader has ended and none is left.
  FrameSlot* TakeToConvert() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return stopped || !read.empty() || readerDone; });
    if (stopped || read.empty()) return nullptr;
    FrameSlot* slot = read.front();
    read.pop_front();
    return slot;
  }

  // Waits for converted frame; returns nullptr when every worker has ended without it.
  FrameSlot* TakeConverted(int64_t frame) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      for (auto at = converted.begin(); at != converted.end(); ++at) {
        if ((*at)->frame == frame) {
          FrameSlot* slot = *at;
          converted.erase(at);
          return slot;
        }
      }
      if (stopped || workersLeft == 0) return nullptr;
      changed.wait(lock);
    }
  }

  void Give(std::deque<FrameSlot*>* queue, FrameSlot* slot) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue->push_back(slot);
    }
    changed.notify_all();
  }

  void FinishStage(bool* done) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      *done = true;
    }
    changed.notify_all();
  }

  void SetWorkers(int count) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      workersLeft += count;
    }
    changed.notify_all();
  }

  void FinishWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      --workersLeft;
    }
    changed.notify_all();
  }

  // Ends the pass: every thread stops at its next wait.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopped = true;
    }
    changed.notify_all();
  }
};

// A scaler of libswscale, freed with it.
struct ScalerFree {
  void operator()(SwsContext* scaler) const { convert::Functions().swsFreeContext(scaler); }
};
using Scaler = std::unique_ptr<SwsContext, ScalerFree>;

// The threads of a pass, stopped and joined however the pass ends.
class PassThreads {
 public:
  explicit PassThreads(Pipeline* pipeline) : pipeline_(pipeline) {}
  ~PassThreads() { StopAndJoin(); }
  PassThreads(const PassThreads&) = delete;
  PassThreads& operator=(const PassThreads&) = delete;

  // Starts body on a new thread; returns false when the system has no thread to give, in which
  // case the pass goes on with the threads it has.
  template <typename Body>
  bool Start(Body body) {
    try {
      threads_.emplace_back(std::move(body));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void StopAndJoin() {
    if (threads_.empty()) return;
    pipeline_->Stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  Pipeline* pipeline_;
  std::vector<std::thread> threads_;
};

// A file opened by the mode, closed with it.
struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// One conversion pass: what it needs is made by SetUp, before any frame is read or any file
// written, and freed with the object.
class ConvertPass {
 public:
  // Makes the frame slots and the scalers for up to workers threads (0: one per processor this
  // process may run on), for a pass that writes its frames when writes is set. Prints why and
  // returns false when the pass cannot be set up.
  bool SetUp(const ConvertJob& job, bool writes, int workers);

  // Converts every whole frame read from input, as ConvertFrames says.
  bool Run(std::FILE* input, std::FILE* output);

 private:
  bool SetUpLayout(const ConvertJob& job, bool writes);
  SetupFailure MakeSlots(const ConvertJob& job, int workers);
  void PrintSetupFailure(SetupFailure failure) const;
  bool FinishFrame(int frame, FrameSlot* slot, std::FILE* output);
  bool StartThreads(std::FILE* input, Pipeline* pipeline, PassThreads* threads);
  bool RunHere(std::FILE* input, std::FILE* output);
  bool WriteInOrder(Pipeline* pipeline, std::FILE* output);

  FrameLayout layout_;
  int srcFormat_ = 0;
  int dstFormat_ = 0;
  int scaleWidth_ = 0;
  int scaleHeight_ = 0;
  int dstWidth_ = 0;
  int dstHeight_ = 0;
  bool writes_ = false;
  std::vector<std::unique_ptr<FrameSlot>> slots_;
  std::vector<Scaler> scalers_;
  std::vector<uint8_t> spare_;
};

// Finds the frame size in the file and the planes of both sides; prints why not.
bool ConvertPass::SetUpLayout(const ConvertJob& job, bool writes) {
  const convert::EntryPoints& av = convert::Functions();
  // FFmpeg is spoken to in the loaded library's own pixel-format numbers.
  srcFormat_ = convert::LoadedPixelFormat(job.srcFormat);
  dstFormat_ = convert::LoadedPixelFormat(job.dstFormat);
  const AVPixFmtDescriptor* descriptor = av.avPixFmtDescGet(srcFormat_);
  if (descriptor == nullptr) {
    std::printf("Unknown source pixel format %d.\n", job.srcFormat);
    return false;
  }
  const int64_t srcPixels = static_cast<int64_t>(job.srcWidth) * job.srcHeight;
  const int64_t frameBytes = srcPixels * av.avGetBitsPerPixel(descriptor) / 8;
  if (frameBytes <= 0) {
    std::printf("Cannot read frames of %dx%d in pixel format %d.\n", job.srcWidth, job.srcHeight,
                job.srcFormat);
    return false;
  }
  layout_.readPlanes = FramePlanes(job.srcFormat, job.srcWidth, job.srcHeight);
  layout_.writePlanes = FramePlanes(job.dstFormat, job.dstWidth, job.dstHeight);
  layout_.readBytes = static_cast<size_t>(frameBytes);
  layout_.writeBytes = SpanBytes(layout_.writePlanes);
  writes_ = writes;
  scaleWidth_ = job.halfSource ? job.srcWidth / 2 : job.srcWidth;
  scaleHeight_ = job.halfSource ? job.srcHeight / 2 : job.srcHeight;
  dstWidth_ = job.dstWidth;
  dstHeight_ = job.dstHeight;
  return true;
}

// Allocates the slots for workers threads, as many as memory allows; returns why not even one.
SetupFailure ConvertPass::MakeSlots(const ConvertJob& job, int workers) {
  const int slotCount = workers == 1 ? 1 : workers + 2;
  SetupFailure failure = SetupFailure::kNone;
  for (int i = 0; i < slotCount && failure == SetupFailure::kNone; ++i) {
    std::unique_ptr<FrameSlot> slot(new (std::nothrow) FrameSlot);
    failure = slot == nullptr
                  ? SetupFailure::kMemory
                  : slot->Allocate(job, srcFormat_, dstFormat_, writes_, &layout_, i == 0);
    if (failure == SetupFailure::kNone) slots_.push_back(std::move(slot));
  }
  return slots_.empty() ? failure : SetupFailure::kNone;
}

void ConvertPass::PrintSetupFailure(SetupFailure failure) const {
  const char* why = failure == SetupFailure::kMemory ? "not enough memory for its frame buffers"
                    : failure == SetupFailure::kImageRefused
                        ? "FFmpeg refuses images of that size"
                        : "FFmpeg gave no scaler (the size is beyond it, or memory is short)";
  std::printf("Cannot set up the conversion of %dx%d frames to %dx%d: %s.\n", scaleWidth_,
              scaleHeight_, dstWidth_, dstHeight_, why);
}

bool ConvertPass::SetUp(const ConvertJob& job, bool writes, int workers) {
  if (!SetUpLayout(job, writes)) return false;
  // With several processors, reading, converting and writing overlap: a reader thread fills frame
  // slots, worker threads convert them, each with a scaler of its own (libswscale converts every
  // frame alone, so the result does not depend on which worker took it), and the calling thread
  // prints and writes them in frame order. With more slots than workers the reader and the writer
  // never wait for a worker. With one processor (a run under taskset, a batch system's share)
  // threads would only add hand-overs, so one slot is read, converted and written in turn.
  if (workers <= 0) workers = platform::AvailableCores();
  workers = std::max(1, std::min(workers, kMostWorkers));
  SetupFailure failure = MakeSlots(job, workers);
  // A frame too large for several slots still converts with one slot and one worker.
  workers = slots_.size() < 3 ? 1 : std::min(workers, static_cast<int>(slots_.size()) - 2);
  for (int i = 0; i < workers && failure == SetupFailure::kNone; ++i) {
    Scaler scaler(convert::Functions().swsGetContext(
        scaleWidth_, scaleHeight_, srcFormat_, dstWidth_, dstHeight_, dstFormat_,
        convert::kSwsBicubic, nullptr, nullptr, nullptr));
    if (scaler == nullptr) break;
    scalers_.push_back(std::move(scaler));
  }
  // A failed allocation or scaler would be dereferenced by the library on the first frame.
  if (scalers_.empty()) {
    PrintSetupFailure(failure == SetupFailure::kNone ? SetupFailure::kScalerRefused : failure);
    return false;
  }
  spare_.resize(layout_.readBytes - SpanBytes(layout_.readPlanes));
  return true;
}

// Prints the frame's line and writes it; returns false when the pass is to stop: after a message
// when the write failed, and when a pass that writes no file can no longer show its lines.
bool ConvertPass::FinishFrame(int frame, FrameSlot* slot, std::FILE* output) {
  if (layout_.readPlanes.empty()) std::printf("Not Support Input Pixel Format.\n");
  std::printf("Finish process frame %5d\n", frame);
  // Flushed per line, so a watcher on a pipe sees each frame as it is done.
  std::string reason;
  const platform::StandardOutputState console = platform::FlushStandardOutput(&reason);
  if (!writes_) {
    if (console == platform::StandardOutputState::kFailed) {
      std::fprintf(stderr, "Cannot write to standard output: %s; the conversion stops.\n",
                   reason.c_str());
    }
    return console == platform::StandardOutputState::kWritten;
  }
  if (layout_.writePlanes.empty()) std::printf("Not Support Output Pixel Format.\n");
  if (WriteFrame(layout_, output, slot)) return true;
  std::printf("Cannot write frame %d to the output file.\n", frame);
  return false;
}

// Starts the workers, then the reader; returns false, with every started thread stopped, when
// not one worker or no reader could be started, so that the pass has read nothing yet and runs on
// the calling thread instead.
bool ConvertPass::StartThreads(std::FILE* input, Pipeline* pipeline, PassThreads* threads) {
  for (auto& slot : slots_) pipeline->free.push_back(slot.get());
  int started = 0;
  for (const Scaler& scaler : scalers_) {
    SwsContext* context = scaler.get();
    const bool ok = threads->Start([this, pipeline, context]() {
      while (FrameSlot* slot = pipeline->TakeToConvert()) {
        ConvertSlot(layout_, context, scaleHeight_, writes_, slot);
        pipeline->Give(&pipeline->converted, slot);
      }
      pipeline->FinishWorker();
    });
    if (!ok) break;
    ++started;
  }
  pipeline->SetWorkers(started);
  const bool reading = started > 0 && threads->Start([this, pipeline, input]() {
    for (int64_t frame = 0;; ++frame) {
      FrameSlot* slot = pipeline->Take(&pipeline->free);
      if (slot == nullptr) break;
      if (!ReadFrame(layout_, input, slot, &spare_)) {
        pipeline->Give(&pipeline->free, slot);
        break;
      }
      slot->frame = frame;
      pipeline->Give(&pipeline->read, slot);
    }
    pipeline->FinishStage(&pipeline->readerDone);
  });
  if (!reading) threads->StopAndJoin();
  return reading;
}

// Reads, converts and writes one frame after the other on the calling thread.
bool ConvertPass::RunHere(std::FILE* input, std::FILE* output) {
  FrameSlot* slot = slots_[0].get();
  for (int frame = 0; ReadFrame(layout_, input, slot, &spare_); ++frame) {
    ConvertSlot(layout_, scalers_[0].get(), scaleHeight_, writes_, slot);
    if (!FinishFrame(frame, slot, output)) return false;
  }
  return true;
}

// Takes the converted frames in frame order and finishes each.
bool ConvertPass::WriteInOrder(Pipeline* pipeline, std::FILE* output) {
  for (int frame = 0;; ++frame) {
    FrameSlot* slot = pipeline->TakeConverted(frame);
    if (slot == nullptr) return true;
    const bool ok = FinishFrame(frame, slot, output);
    pipeline->Give(&pipeline->free, slot);
    if (!ok) return false;
  }
}

bool ConvertPass::Run(std::FILE* input, std::FILE* output) {
  if (scalers_.size() > 1) {
    Pipeline pipeline;
    PassThreads threads(&pipeline);
    if (StartThreads(input, &pipeline, &threads)) return WriteInOrder(&pipeline, output);
  }
  return RunHere(input, output);
}

}  // namespace

bool BuildConvertJobs(const ScaleOptions& options, ConvertJob* first, ConvertJob* second) {
  const int32_t w = options.width;
  const int32_t h = options.height;
  *first = {w, h, w, h, kPixelFormatYuv420p, kPixelFormatBgra, false};
  switch (options.mode) {
    case 1:
      *second = {w, h, w, h, kPixelFormatYuv420p, kPixelFormatBgra, false};
      return true;
    case 2:
      *second = {w, h, w, h, kPixelFormatBgra, kPixelFormatYuv420p, false};
      return true;
    case 3:
      *second = {w, h, w / 2, h / 2, kPixelFormatBgra, kPixelFormatBgra, true};
      return true;
    case 4:
      *second = {w, h, w / 2, h / 2, kPixelFormatBgra, kPixelFormatBgra, false};
      return true;
    default:
      return false;
  }
}

bool ConvertFrames(const ConvertJob& job, std::FILE* input, std::FILE* output) {
  return ConvertFrames(job, input, output, 0);
}

bool ConvertFrames(const ConvertJob& job, std::FILE* input, std::FILE* output, int workers) {
  ConvertPass pass;
  return pass.SetUp(job, output != nullptr, workers) && pass.Run(input, output);
}

namespace {

// Reads and checks the options and builds the run's jobs; prints the first failure and returns
// false. Nothing is opened or created here.
bool PrepareRun(int argc, char** argv, ScaleOptions* options, ConvertJob* first,
                ConvertJob* second) {
  // The executable's own folder is the second place the loader's guard looks.
  const bool loaded = convert::InitModules(platform::ExecutableFolder());
  const char* missingValue = nullptr;
  ReadOptions(argc, argv, options, &missingValue);
  options->outputPath = options->inputPath + ".convert.rgb";
  if (!BuildConvertJobs(*options, first, second)) {
    std::printf("Not Support Mode.\n");
    return false;
  }
  if (!loaded) return false;
  if (missingValue != nullptr) {
    std::printf("Option %s has no value.\n", missingValue);
    return false;
  }
  if (!FrameSizeUsable(*options)) return false;
  if (options->inputPath.empty()) {
    std::printf("No input file given: -i is missing.\n");
    return false;
  }
  return true;
}

// Returns whether the input and the output can be used, before either is opened; prints why not.
bool FilesUsable(const ScaleOptions& options) {
  if (const char* kind = NonRegularKind(options.inputPath)) {
    std::printf("Input file %s is %s, not a regular file; nothing was converted.\n",
                options.inputPath.c_str(), kind);
    return false;
  }
  if (const char* kind = NonRegularKind(options.outputPath)) {
    std::printf("Output file %s exists and is %s, not a regular file; nothing was converted.\n",
                options.outputPath.c_str(), kind);
    return false;
  }
  // Creating the output empties it, so an output that is the input under another name (a
  // symbolic or a hard link) would lose the clip before a frame of it is read. Same device and
  // inode, as cp checks.
  std::error_code error;
  if (std::filesystem::equivalent(options.inputPath, options.outputPath, error) && !error) {
    std::printf("Output file %s is the input file %s under another name; nothing was converted.\n",
                options.outputPath.c_str(), options.inputPath.c_str());
    return false;
  }
  return true;
}

// Creates the output file of the first pass. The file of an earlier run is removed, not emptied:
// emptying a large file waits for the write-back of its old pages, and closing a file emptied
// that way starts the write-back of the new ones (about half of a 1080p run on ext4); a new file
// pays neither. A file with other names, or reached through a symbolic link, is emptied in place
// as always, so every name still shows the new frames.
File CreateOutput(const std::string& path) {
  if (platform::IsSoleRegularFile(path)) platform::DeleteFile(path);
  File output(platform::OpenFile(path, "wb"));
  if (output == nullptr) std::printf("Cannot create output file %s.\n", path.c_str());
  return output;
}

// Runs the first pass into the output file; returns whether the whole file was written.
bool RunFirstPass(const ScaleOptions& options, const ConvertJob& job) {
  File input(platform::OpenFile(options.inputPath, "rb"));
  if (input == nullptr) {
    std::printf("Cannot open input file %s.\n", options.inputPath.c_str());
    return false;
  }
  // -scale converts headerless frames only: a Y4M file's headers would be read as samples.
  if (encode::IsY4mFile(input.get())) {
    std::printf(
        "Input file %s is a Y4M file; -scale converts raw 8-bit yuv420p or bgra frames only; "
        "nothing was converted.\n",
        options.inputPath.c_str());
    return false;
  }
  // Set up before the output is touched, so a run short of memory leaves an earlier run's file.
  ConvertPass pass;
  if (!pass.SetUp(job, true, 0)) return false;
  File output = CreateOutput(options.outputPath);
  if (output == nullptr) return false;
  const bool ok = pass.Run(input.get(), output.get());
  if (std::fclose(output.release()) != 0 && ok) {
    std::printf("Cannot write the output file %s.\n", options.outputPath.c_str());
    return false;
  }
  return ok;
}

}  // namespace

int RunScaleMode(int argc, char** argv) {
  ScaleOptions options;
  ConvertJob first;
  ConvertJob second;
  if (!PrepareRun(argc, argv, &options, &first, &second)) return 0;
  // Checked before anything is opened or created.
  if (!FilesUsable(options) || !RunFirstPass(options, first)) return 0;
  File converted(platform::OpenFile(options.outputPath, "rb"));
  if (converted == nullptr) {
    std::printf("Cannot open %s for the second pass.\n", options.outputPath.c_str());
    return 0;
  }
  do {
    std::fseek(converted.get(), 0, SEEK_SET);
    if (!ConvertFrames(second, converted.get(), nullptr)) break;
  } while (options.rewind != 0);
  return 0;
}

}  // namespace convert
