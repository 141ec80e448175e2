// The encode run: feeds the raw frames of a test case to the encoder library, writes the
// bitstream, counts what went in and came out, and reports speed and bitrate.
#include "encode/encode_row.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "encode/bitstream_writer.h"
#include "encode/clip.h"
#include "encode/frame_source.h"
#include "encode/out_stream.h"
#include "encode/print_test_case.h"
#include "encoder/encoder_catalog.h"
#include "encoder/video_encoder.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/loaded_modules.h"

namespace encode {

namespace {

// Returns the encoder's error text, or "" when it gives none.
const char* ErrorText(IVideoEncoder* encoder) {
  const char* text = encoder->lastError();
  return text != nullptr ? text : "";
}

// Prints the one refusal message for a case the run cannot carry out, or returns true. frames is
// the whole-frame count of the input, taken only once the picture size is known to be positive.
// reason receives the message without its line break.
bool CaseCanRun(const config::TestCase& testCase, const Clip& clip, const std::string& inputPath,
                int32_t& frames, std::string& reason) {
  char text[256 + 4096];
  if (testCase.width <= 0) {
    std::snprintf(text, sizeof text, "width %d is not positive; the case is not encoded.",
                  testCase.width);
  } else if (testCase.height <= 0) {
    std::snprintf(text, sizeof text, "height %d is not positive; the case is not encoded.",
                  testCase.height);
  } else if (testCase.fps <= 0) {
    std::snprintf(text, sizeof text, "fps %d is not positive; the case is not encoded.",
                  testCase.fps);
  } else if (testCase.frameCount < 0) {
    std::snprintf(text, sizeof text, "frameCount %d is negative; the case is not encoded.",
                  testCase.frameCount);
  } else {
    frames = clip.frames;
    if (frames > 0) return true;
    std::printf("Error: input file holds no whole %dx%d frame: %s\n", testCase.width,
                testCase.height, inputPath.c_str());
    std::snprintf(text, sizeof text, "input file holds no whole %dx%d frame", testCase.width,
                  testCase.height);
    reason = text;
    return false;
  }
  std::printf("Error: %s\n", text);
  reason = text;
  return false;
}

// Returns the processor time of the process in milliseconds.
double CpuMilliseconds() { return platform::ProcessCpuMilliseconds(); }

// Hands the run its output once the case is known to run, so that nothing is created for a case
// that is refused. Returns null, with the reason, when the output cannot be had.
using OutputOpener = std::function<encode::ZrOutStream*(std::string& reason)>;

// The area the library writes the parameter sets into: kHeaderBufferSize bytes that may be
// written to the bitstream, then a guard the library must not touch.
class HeaderArea {
 public:
  HeaderArea() : bytes_(kHeaderBufferSize + kHeaderGuardSize, kHeaderGuardByte) {
    std::memset(bytes_.data(), 0, kHeaderBufferSize);
  }

  // Collects VPS, SPS and PPS one behind the other. Returns their total length, or -1 when a
  // length is negative, the sets do not fit into kHeaderBufferSize bytes, or the library wrote
  // into the guard; the guard is restored then, and a getter whose destination would lie beyond
  // the buffer is not called.
  int32_t Collect(IVideoEncoder* encoder, int32_t lengths[3]) {
    lengths[0] = lengths[1] = lengths[2] = 0;
    int32_t total = 0;
    bool fits = true;
    for (int set = 0; set < 3 && fits; ++set) {
      uint8_t* destination = bytes_.data() + total;
      lengths[set] = set == 0   ? encoder->getVps(destination)
                     : set == 1 ? encoder->getSps(destination)
                                : encoder->getPps(destination);
      fits = lengths[set] >= 0 && lengths[set] <= kHeaderBufferSize - total;
      if (fits) total += lengths[set];
    }
    const bool guardIntact = GuardIntact();
    if (fits && guardIntact) return total;
    std::memset(bytes_.data() + kHeaderBufferSize, kHeaderGuardByte, kHeaderGuardSize);
    return -1;
  }

  const uint8_t* data() const { return bytes_.data(); }

 private:
  bool GuardIntact() const {
    for (size_t at = kHeaderBufferSize; at < bytes_.size(); ++at) {
      if (bytes_[at] != kHeaderGuardByte) return false;
    }
    return true;
  }

  std::vector<uint8_t> bytes_;
};

// Counts one packet, writes it (behind the parameter sets for a key picture) unless the run
// loops, and releases its data in every case.
// The first packet whose parameter sets could not be written names the failure in headerFailure.
void HandlePacket(VideoPacket& packet, IVideoEncoder* encoder, HeaderArea& header, bool write,
                  BitstreamWriter& out, EncodeResult& counters, std::string& headerFailure) {
  if (packet.frameType == kFrameTypeNone) {
    ++counters.packetsEmpty;
  } else {
    switch (packet.frameType) {
      case kFrameTypeKey: {
        ++counters.pictureI;
        int32_t lengths[3];
        const int32_t total = header.Collect(encoder, lengths);
        if (total < 0) {
          if (headerFailure.empty()) {
            headerFailure = "the parameter sets of a key picture did not fit the " +
                            std::to_string(kHeaderBufferSize) +
                            "-byte header buffer and were not written";
          }
          std::printf(
              "Error: parameter sets (VPS %d, SPS %d, PPS %d bytes) do not fit the %d-byte "
              "header buffer; not written.\n",
              lengths[0], lengths[1], lengths[2], kHeaderBufferSize);
        } else if (write) {
          out.WriteParameterSets(header.data(), total);
        }
        break;
      }
      case kFrameTypeI:
        ++counters.pictureIntra;
        break;
      case kFrameTypeB:
        ++counters.pictureB;
        break;
      default:
        ++counters.pictureP;
        break;
    }
    ++counters.packetsEncoded;
    counters.packetTypes.push_back(packet.frameType);
    // Summed as signed, as the size is: a library that reports a negative size lowers the total.
    counters.bytes = static_cast<uint64_t>(static_cast<int64_t>(counters.bytes) + packet.size);
    if (write) out.WritePacket(packet.data.ptr, packet.size);
  }
  if (packet.data.ptr != nullptr) {
    delete[] packet.data.ptr;
    packet.data.ptr = nullptr;
  }
  packet.size = 0;
}

// Closes the input file however the run is left.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// The run's one picture; its planes are released however the run is left.
class OwnedPicture {
 public:
  OwnedPicture() { std::memset(&picture_, 0, sizeof picture_); }
  ~OwnedPicture() { Release(); }
  OwnedPicture(const OwnedPicture&) = delete;
  OwnedPicture& operator=(const OwnedPicture&) = delete;

  bool Allocate(int32_t width, int32_t height, const FrameFormat& format) {
    allocated_ = AllocatePicture(picture_, width, height, format);
    return allocated_;
  }
  void Release() {
    if (allocated_) ReleasePicture(picture_);
    allocated_ = false;
  }
  VideoPicture& get() { return picture_; }

 private:
  VideoPicture picture_;
  bool allocated_ = false;
};

// An encoder object the library created: closed and released however the run is left. A create
// that failed hands over nothing, so such an object is never touched.
class EncoderObject {
 public:
  EncoderObject() = default;
  ~EncoderObject() { CloseAndRelease(); }
  EncoderObject(const EncoderObject&) = delete;
  EncoderObject& operator=(const EncoderObject&) = delete;

  // Creates the encoder; returns the library's code. The object is kept only when the code is
  // kZrOk and an object came with it.
  int32_t Create(int32_t id) {
    IVideoEncoder* created = nullptr;
    const int32_t code = ZrCreateVideoEncoder(id, &created);
    if (code == kZrOk) encoder_ = created;
    return code;
  }
  IVideoEncoder* get() const { return encoder_; }
  void CloseAndRelease() {
    if (encoder_ == nullptr) return;
    encoder_->close();
    ZrReleaseVideoEncoder(encoder_);
    encoder_ = nullptr;
  }

 private:
  IVideoEncoder* encoder_ = nullptr;
};

// What the frame loop and the drain share.
struct LoopState {
  IVideoEncoder* encoder;
  std::FILE* input;
  VideoPicture& picture;
  const Clip& clip;
  int32_t frames;             // whole frames of the input
  uint32_t picturesRead = 0;  // pictures read so far, for the timestamps of a ratio rate
  BitstreamWriter& out;
  HeaderArea& header;
  VideoPacket packet;
  std::string headerFailure;
  std::string readFailure;
  EncodeWatcher* watcher = nullptr;
  bool stop = false;  // a picture must not reach the encoder: the run feeds no more
};

void Moved(const LoopState& state) {
  if (state.watcher != nullptr) state.watcher->EncoderMoved();
}

// Tells the watcher the encoder is done with however the run is left, once it was told of its
// start.
class WatchedEncoder {
 public:
  WatchedEncoder(EncodeWatcher* watcher, const config::TestCase& runCase) : watcher_(watcher) {
    if (watcher_ != nullptr) watcher_->EncoderStarts(runCase);
  }
  ~WatchedEncoder() {
    if (watcher_ != nullptr) watcher_->EncoderDone();
  }
  WatchedEncoder(const WatchedEncoder&) = delete;
  WatchedEncoder& operator=(const WatchedEncoder&) = delete;

 private:
  EncodeWatcher* watcher_;
};

// Opens the input, describes it (a Y4M header fills in what the case leaves out: runCase is the
// case as the run carries it out), prints the case and checks that it can run and its picture
// fits into memory. Returns false, with the reason in result, when the case is not encoded.
bool PrepareCase(const config::TestCase& testCase, const std::string& inputPath, InputFile& input,
                 config::TestCase& runCase, Clip& clip, int32_t& frames, OwnedPicture& picture,
                 EncodeResult& result) {
  // Only a regular file: a FIFO would block the open for ever, a device such as /dev/zero would
  // give an endless clip, and a folder has no frames at all.
  std::string whyNot;
  input.reset(platform::OpenRegularFileForReading(inputPath, &whyNot));
  if (input == nullptr) {
    std::printf("Error: can not find input file: %s\n", inputPath.c_str());
    result.reason = "cannot open the input file " + inputPath + ": " + whyNot;
    return false;
  }
  runCase = testCase;
  std::string clipProblem;
  const bool described = DescribeClip(input.get(), testCase, clip, &clipProblem);
  if (described) {
    ApplyClip(clip, runCase);
    result.pixfmt = clip.format->name;
    result.bitDepth = clip.format->bitDepth;
    result.width = clip.width;
    result.height = clip.height;
    result.fpsNum = clip.fpsNum;
    result.fpsDen = clip.fpsDen;
  }
  std::printf("Config:\n");
  PrintTestCase(std::cout, runCase);
  if (!described) {
    std::printf("Error: %s; the case is not encoded: %s\n", clipProblem.c_str(), inputPath.c_str());
    result.reason = clipProblem;
    return false;
  }
  if (!CaseCanRun(runCase, clip, inputPath, frames, result.reason)) return false;
  // The picture is allocated before the encoder exists, so a frame too large for the memory
  // refuses the case with one message instead of ending the process.
  if (!picture.Allocate(runCase.width, runCase.height, *clip.format)) {
    char text[128];
    std::snprintf(text, sizeof text, "not enough memory for one %dx%d frame (%" PRIu64 " bytes)",
                  runCase.width, runCase.height, clip.frameBytes);
    std::printf("Error: %s: %s\n", text, inputPath.c_str());
    result.reason = text;
    return false;
  }
  return true;
}

// Feeds the picture at one position and counts what the encoder made of it.
void FeedPosition(const config::TestCase& testCase, const std::string& inputPath, int32_t position,
                  LoopState& state, EncodeResult& result) {
  const int32_t last = testCase.frameCount - 1;
  VideoPicture& picture = state.picture;
  if (position == last && testCase.rewind == 0) picture.flags |= kPictureFlagLast;
  const int32_t frame = position % state.frames;
  if (ReadFrameAt(state.input, picture, state.clip.FrameOffset(static_cast<uint32_t>(frame)))) {
    SampleAboveDepth above;
    if (!SamplesWithinDepth(picture, &above)) {
      const FrameFormat& format = *state.clip.format;
      static const char* const kPlanes[3] = {"Y", "U", "V"};
      state.readFailure = "frame " + std::to_string(frame) + " of the input file " + inputPath +
                          " holds the sample value " + std::to_string(above.value) + " (" +
                          kPlanes[above.plane] + " plane, row " + std::to_string(above.row) +
                          ", column " + std::to_string(above.column) + "), above " +
                          std::to_string((1u << format.bitDepth) - 1u) + ", the largest " +
                          std::to_string(format.bitDepth) + "-bit value: the clip is not " +
                          format.name + " as read";
      std::printf("Error: %s; the rest of the case is not encoded.\n", state.readFailure.c_str());
      state.stop = true;
      return;
    }
    ++state.picturesRead;
    if (testCase.fpsDen == 0) {
      // Unsigned, so a looping run's timestamp wraps instead of overflowing.
      picture.timestamp = static_cast<int32_t>(static_cast<uint32_t>(picture.timestamp) +
                                               static_cast<uint32_t>(1000 / testCase.fps));
    } else {
      // At a ratio rate each picture's time is taken from its number, so no rounding adds up.
      const uint64_t ms = static_cast<uint64_t>(state.picturesRead) * 1000u *
                          static_cast<uint64_t>(testCase.fpsDen) /
                          static_cast<uint64_t>(testCase.fpsNum);
      picture.timestamp = static_cast<int32_t>(static_cast<uint32_t>(ms));
    }
    if (state.encoder->addPicture(&picture)) {
      ++result.picturesAccepted;
      Moved(state);
    } else {
      std::printf("encode error : %s\n", ErrorText(state.encoder));
      if (result.picturesRefused == 0) result.reason = ErrorText(state.encoder);
      ++result.picturesRefused;
    }
    return;
  }
  // The clip is shorter than when the run counted its frames: a picture is missing from the
  // stream, and without the picture flagged last the encoder is never flushed.
  if (state.readFailure.empty()) {
    state.readFailure = "cannot read frame " + std::to_string(frame) + " of the input file " +
                        inputPath + " (picture " + std::to_string(position + 1) + " of " +
                        std::to_string(testCase.frameCount) + ")";
  }
  if (position == last && testCase.rewind == 0) {
    state.readFailure +=
        "; the picture flagged last was never sent, so the encoder was not flushed";
  }
}

// The frame loop and the drain. A run that loops (rewind set) never leaves it.
void EncodeFrames(const config::TestCase& testCase, const std::string& inputPath, LoopState& state,
                  EncodeResult& result) {
  const bool write = testCase.rewind == 0;
  const int32_t last = testCase.frameCount - 1;
  for (int32_t position = 0; position < testCase.frameCount && !state.stop;) {
    FeedPosition(testCase, inputPath, position, state, result);
    if (state.stop) break;
    if (state.encoder->getPacket(&state.packet)) {
      Moved(state);
      HandlePacket(state.packet, state.encoder, state.header, write, state.out, result,
                   state.headerFailure);
    }
    if (position == last && testCase.rewind != 0) {
      std::fseek(state.input, 0, SEEK_SET);
      position = 0;
      continue;
    }
    ++position;
  }
  while (state.encoder->getPacket(&state.packet)) {
    Moved(state);
    HandlePacket(state.packet, state.encoder, state.header, write, state.out, result,
                 state.headerFailure);
  }
  if (write) state.out.Finish();
}

// Packets per second of elapsed milliseconds; a run that gave no packet ran at 0, also when no
// millisecond passed (0 / 0 would otherwise print as -nan or nan by chance of the clock).
double PacketRate(int32_t packets, double elapsedMs) {
  return packets == 0 ? 0.0 : packets * 1000.0 / elapsedMs;
}

// Measures speed and bitrate of the finished run and prints the report.
void Report(const config::TestCase& testCase, uint32_t start, double cpuStart,
            EncodeResult& result) {
  const double elapsed = static_cast<double>(static_cast<uint32_t>(platform::TickCount() - start));
  result.cpuMs = CpuMilliseconds() - cpuStart;
  result.wallMs = elapsed;
  result.fps = PacketRate(result.packetsEncoded, elapsed);
  result.cpuFps = PacketRate(result.packetsEncoded, result.cpuMs);
  // The nominal rate: a ratio rate exactly (30000 / 1001), a whole one as it always was.
  const double rate = testCase.fpsDen != 0 ? static_cast<double>(testCase.fpsNum) / testCase.fpsDen
                                           : static_cast<double>(testCase.fps);
  result.bitrateKbps = static_cast<double>(static_cast<int64_t>(result.bytes)) * 8.0 / 1000.0 /
                       result.packetsEncoded * rate;
  result.finished = true;
  std::printf("bitrate %f, rfps %f, fps %d", result.bitrateKbps, result.fps, testCase.fps);
  const double secondSpeed =
      PacketRate(result.packetsEncoded,
                 static_cast<double>(static_cast<uint32_t>(platform::TickCount() - start)));
  std::printf(
      "\nAdd %d frames(%d error frames), get %d encoded frames(%d error frames) done.  %2.2f "
      "FPS\nI: %d, i %d, p %d, b %d\n.",
      result.picturesAccepted + result.picturesRefused, result.picturesRefused,
      result.packetsEncoded + result.packetsEmpty, result.packetsEmpty, secondSpeed,
      result.pictureI, result.pictureIntra, result.pictureP, result.pictureB);
}

// Decides whether the finished run is the row's whole encode.
void Judge(const LoopState& state, EncodeResult& result) {
  if (!state.readFailure.empty()) {
    result.reason = state.readFailure;
  } else if (result.picturesRefused > 0) {
    result.reason = std::to_string(result.picturesRefused) + " of " +
                    std::to_string(result.picturesAccepted + result.picturesRefused) +
                    " pictures refused: " + result.reason;
  } else if (!state.headerFailure.empty()) {
    result.reason = state.headerFailure;
  } else if (result.packetsEncoded == 0) {
    result.reason = "the encoder gave no encoded picture";
  } else {
    result.ok = true;
  }
}

EncodeResult EncodeCase(const config::TestCase& testCase, const std::string& inputPath,
                        const OutputOpener& open, int32_t encoderThreads,
                        const RewriteBytes& rewrite, EncodeWatcher* watcher, HeaderArea& header,
                        InputFile& input, const Clip& clip, int32_t frames, OwnedPicture& picture,
                        EncodeResult& result);

// The run proper. open is called once the case is known to run, before the encoder is created.
EncodeResult Encode(const config::TestCase& testCase, const std::string& inputPath,
                    const OutputOpener& open, int32_t encoderThreads,
                    const RewriteBytes& rewrite = nullptr, EncodeWatcher* watcher = nullptr,
                    Clip* described = nullptr) {
  EncodeResult result;
  // Allocated before anything that must be released, so that running out of memory here leaves
  // nothing open behind.
  HeaderArea header;
  InputFile input;
  OwnedPicture picture;
  int32_t frames = 0;
  config::TestCase runCase;
  Clip clip;
  if (!PrepareCase(testCase, inputPath, input, runCase, clip, frames, picture, result)) {
    return result;
  }
  if (described != nullptr) *described = clip;
  return EncodeCase(runCase, inputPath, open, encoderThreads, rewrite, watcher, header, input, clip,
                    frames, picture, result);
}

// The run of a case that can run, from the encoder's creation on.
EncodeResult EncodeCase(const config::TestCase& testCase, const std::string& inputPath,
                        const OutputOpener& open, int32_t encoderThreads,
                        const RewriteBytes& rewrite, EncodeWatcher* watcher, HeaderArea& header,
                        InputFile& input, const Clip& clip, int32_t frames, OwnedPicture& picture,
                        EncodeResult& result) {
  const encoder::EncoderEntry* entry = encoder::FindEncoderEntry(testCase.encoderId);
  if (entry == nullptr) {
    std::printf("Create unsupported encoder: %d.\n", testCase.encoderId);
    result.reason = "unsupported encoder " + std::to_string(testCase.encoderId);
    return result;
  }
  encode::ZrOutStream* output = open(result.reason);
  if (output == nullptr) return result;
  std::printf("Create encoder %s.", entry->displayName);
  // Declared before the encoder, so it is told the encoder is done once that is released.
  const WatchedEncoder watched(watcher, testCase);
  EncoderObject encoder;
  const int32_t created = encoder.Create(testCase.encoderId);
  if (encoder.get() == nullptr) {
    std::printf("error, code: %x\n", static_cast<unsigned>(created));
    char code[32];
    std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(created));
    result.reason = std::string("encoder ") + entry->displayName + " not created, code " + code;
    platform::PauseForKey();
    return result;
  }
  const EncoderConfig config = BuildEncoderConfig(testCase, encoderThreads);
  std::printf("encoderConfig.configString:%s\n", config.configString);

  // The container follows the codec: Annex B for H.264/HEVC, IVF for AV1/VP9, timed at the
  // case's rate (a ratio rate as its fraction).
  IvfStreamInfo info;
  info.width = testCase.width;
  info.height = testCase.height;
  info.fps = testCase.fpsDen > 0 ? testCase.fpsNum : testCase.fps;
  info.fpsScale = testCase.fpsDen > 0 ? testCase.fpsDen : 1;
  info.frames = testCase.frameCount;
  info.rewrite = rewrite;
  const std::unique_ptr<BitstreamWriter> writer =
      MakeBitstreamWriter(encoder::EncoderStreamCodec(testCase.encoderId), *output, info);
  LoopState state{
      encoder.get(), input.get(), picture.get(), clip, frames, 0, *writer, header, {}, {}, {},
      watcher};
  std::memset(&state.packet, 0, sizeof state.packet);
  const double cpuStart = CpuMilliseconds();
  const uint32_t start = platform::TickCount();
  encoder.get()->configure(&config);
  encoder.get()->open();
  EncodeFrames(testCase, inputPath, state, result);
  picture.Release();
  Report(testCase, start, cpuStart, result);
  // Listed while the encoder is still open, after the timed part: an encoder library may load
  // further libraries when it opens, and those ran too.
  for (const std::string& path : platform::LoadedModulePaths()) result.loadedModules += path + "\n";
  encoder.CloseAndRelease();
  input.reset();
  Judge(state, result);
  return result;
}

}  // namespace

EncodeResult RunEncodeToFile(const config::TestCase& testCase, const std::string& outputPath) {
  return RunEncodeToFile(testCase, testCase.inputFile, outputPath);
}

EncodeResult RunEncodeToFile(const config::TestCase& testCase, const std::string& inputPath,
                             const std::string& outputPath, int32_t encoderThreads,
                             EncodeWatcher* watcher, Clip* described) {
  std::unique_ptr<encode::ZrFileOutputStream> file;
  EncodeResult result = Encode(
      testCase, inputPath,
      [&](std::string& reason) {
        std::string why;
        std::FILE* handle = platform::OpenFile(outputPath, "wb", &why);
        if (handle == nullptr) {
          // The decoder would otherwise read whatever an earlier run left at this path.
          reason = "cannot open the bitstream file " + outputPath + " for writing: " + why;
          return static_cast<encode::ZrOutStream*>(nullptr);
        }
        file = std::make_unique<encode::ZrFileOutputStream>(handle);
        return static_cast<encode::ZrOutStream*>(file.get());
      },
      encoderThreads,
      [&file](uint64_t offset, const uint8_t* bytes, int32_t count) {
        return file != nullptr && file->WriteAt(offset, bytes, count);
      },
      watcher, described);
  if (file != nullptr && !file->Close()) {
    // A bitstream cut short decodes to fewer frames or none: the file's failure is the row's.
    result.ok = false;
    result.reason = "cannot write the bitstream file " + outputPath + ": " + file->failure();
  }
  return result;
}

EncodeResult RunEncode(const config::TestCase& testCase, encode::ZrOutStream& out) {
  return RunEncode(testCase, testCase.inputFile, out);
}

EncodeResult RunEncode(const config::TestCase& testCase, const std::string& inputPath,
                       encode::ZrOutStream& out, int32_t encoderThreads) {
  return Encode(
      testCase, inputPath, [&out](std::string&) { return &out; }, encoderThreads);
}

void StoreMeasurements(const EncodeResult& result, config::TestCase& testCase) {
  if (!result.finished) return;
  testCase.measuredFps = result.fps;
  testCase.measuredBitrate = result.bitrateKbps;
}

EncoderConfig BuildEncoderConfig(const config::TestCase& testCase, int32_t encoderThreads) {
  EncoderConfig config;
  std::memset(&config, 0, sizeof config);
  config.width = testCase.width;
  config.height = testCase.height;
  // A ratio rate goes as numerator and denominator; a whole one as it always did.
  config.fps = testCase.fpsDen != 0 ? testCase.fpsNum : testCase.fps;
  config.fpsDenominator = static_cast<uint16_t>(testCase.fpsDen);
  const FrameFormat* format = FindFrameFormat(testCase.pixfmt);
  config.formatCode = static_cast<uint16_t>(format != nullptr ? format->code : 0);
  config.rcMode = testCase.rcMode;
  if (testCase.rcMode == 0) config.qp = testCase.curQP;
  if (testCase.bitrate != 0) {
    config.bitrate1 = testCase.bitrate;
    config.bitrate2 = testCase.bitrate;
    config.bitrate3 = testCase.bitrate / 2;
  }
  config.setting3 = encoderThreads;
  // At most 1023 characters up to its first zero byte, so configString stays terminated and
  // zero-filled behind the text even for a record the reader did not fill.
  std::memcpy(config.configString, testCase.optstring.c_str(),
              strnlen(testCase.optstring.c_str(), sizeof config.configString - 1));
  return config;
}

}  // namespace encode
