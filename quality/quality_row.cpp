// The quality measurement of one row: decodes the row's bitstream with ffmpeg, checks that the
// decoder left exactly the frames the encoder coded, compares the decode file with the source and
// prints and returns the results.
#include "quality/quality_row.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "config/colour_names.h"
#include "encode/clip.h"
#include "encode/frame_source.h"
#include "metric/metric_table.h"
#include "platform/environment.h"
#include "platform/file_identity.h"
#include "platform/file_position.h"
#include "platform/files.h"
#include "platform/process.h"
#include "quality/metric_measurers.h"
#include "quality/psnr_ssim.h"

namespace quality {

namespace {

constexpr char kDecoderProgram[] = "ffmpeg";
constexpr char kTimeLimitVariable[] = "ZR_DECODER_TIME_LIMIT_MS";

// Closes the record's files however the operation is left.
class CloseOnExit {
 public:
  explicit CloseOnExit(PsnrSsim& record) : record_(record) {}
  ~CloseOnExit() { record_.Close(); }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  PsnrSsim& record_;
};

// The decoder reads a path that begins with "-" as an option and one with ":" in it as a
// protocol ("concat:", "http:", ...); behind "file:" every path is a plain file.
std::string PlainFileArgument(const std::string& path) { return "file:" + path; }

// Returns the time limit set for tests in the environment, or 0 when none (or no valid one) is.
uint32_t TimeLimitFromEnvironment() {
  std::string text;
  if (!platform::ReadEnvironmentVariable(kTimeLimitVariable, &text)) return 0;
  bool digits = !text.empty() && text.size() <= 10;
  for (const char c : text) digits = digits && c >= '0' && c <= '9';
  const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
  if (value == 0 || value > UINT32_MAX) {
    std::printf(
        "%s=\"%s\" is not a number of milliseconds from 1 to %u; the default limit "
        "applies\n",
        kTimeLimitVariable, text.c_str(), static_cast<unsigned>(UINT32_MAX));
    return 0;
  }
  return static_cast<uint32_t>(value);
}

// Removes the decode file an earlier row left, so that only this row's decode can be measured.
// Returns "" or why the path cannot be made free.
std::string ClearDecodePath(const std::string& path) {
  const platform::FileKind kind = platform::GetFileKind(path);
  if (kind == platform::FileKind::kMissing) return "";
  if (kind != platform::FileKind::kRegular) {
    // Not removed: a folder or device there is nobody's old decode file.
    return std::string("the decode file ") + path + " is " + platform::FileKindName(kind) +
           ", which the decoder cannot replace";
  }
  std::string why;
  if (!platform::DeleteFile(path, &why)) {
    return "cannot remove the decode file " + path + " left by an earlier row: " + why;
  }
  return "";
}

// The row's source as the encode run read it: the case with what a Y4M header gives filled in,
// and the clip's format and frame offsets.
struct RowSource {
  config::TestCase rowCase;
  encode::Clip clip;
};

// Describes the case's source into source, or takes the description the encode made (described);
// returns "" or why it cannot be measured. A source that cannot be opened is left to PsnrSsim,
// which reports it as it always has.
std::string DescribeSource(const config::TestCase& testCase, RowSource& source,
                           const encode::Clip* described = nullptr) {
  source.rowCase = testCase;
  if (described != nullptr) {
    source.clip = *described;
    encode::ApplyClip(source.clip, source.rowCase);
    return "";
  }
  std::FILE* file = platform::OpenRegularFileForReading(testCase.inputFile);
  if (file == nullptr) {
    source.clip.format =
        testCase.pixfmt.empty() ? &DefaultFrameFormat() : FindFrameFormat(testCase.pixfmt);
    if (source.clip.format == nullptr) {
      return "pixfmt \"" + testCase.pixfmt + "\" is not a sample format the harness reads; " +
             "the accepted ones are " + FrameFormatNames();
    }
    source.clip.frames = -1;
    return "";
  }
  std::string why;
  const bool readable = encode::DescribeClip(file, testCase, source.clip, &why);
  std::fclose(file);
  if (!readable) return why;
  encode::ApplyClip(source.clip, source.rowCase);
  return "";
}

// Counts the whole frames of the decode file, size bytes long, into frames; returns "" or why the
// file is not what the decoder should have left.
std::string CheckDecodeSize(const config::TestCase& testCase, const FrameFormat& format,
                            int32_t expectedFrames, int64_t size, int32_t& frames) {
  const std::string& path = testCase.decodeFile;
  if (size < 0) return "cannot take the size of the decode file " + path;
  const uint64_t frameSize = FrameLayout(format, testCase.width, testCase.height).frameBytes;
  if (frameSize == 0) {
    return "the picture size " + std::to_string(testCase.width) + "x" +
           std::to_string(testCase.height) + " has no frames to measure";
  }
  const std::string picture =
      std::to_string(testCase.width) + "x" + std::to_string(testCase.height);
  if (size % frameSize != 0) {
    return "the decode file " + path + " holds " + std::to_string(size) +
           " bytes, not a whole number of " + picture + " frames (" + std::to_string(frameSize) +
           " bytes each)";
  }
  const int64_t whole = size / frameSize;
  frames = whole > INT32_MAX ? INT32_MAX : static_cast<int32_t>(whole);
  if (expectedFrames >= 0 && whole != expectedFrames) {
    return "the decode file " + path + " holds " + std::to_string(whole) +
           " frames, the encoder gave " + std::to_string(expectedFrames) + " pictures";
  }
  if (whole == 0) return "the decode file " + path + " holds no frame";
  return "";
}

// The decoder's standard output and error for one row, in a file nobody else can open; without
// one (no temporary folder) the decoder writes to the harness's standard error as before.
class DecoderLog {
 public:
  DecoderLog() : file_(platform::OpenAnonymousTemporaryFile()) {}
  ~DecoderLog() {
    if (file_ != nullptr) std::fclose(file_);
  }
  DecoderLog(const DecoderLog&) = delete;
  DecoderLog& operator=(const DecoderLog&) = delete;

  std::FILE* file() const { return file_; }

  // Returns the last kDecoderLogLines non-empty lines of the last kDecoderLogBytes bytes; a line
  // cut by that start is left out. Progress lines end in a carriage return, and count as lines.
  std::vector<std::string> LastLines() const {
    std::vector<std::string> lines;
    if (file_ == nullptr || !platform::SeekFile(file_, 0, SEEK_END)) return lines;
    const int64_t size = platform::TellFile(file_);
    if (size <= 0) return lines;
    const int64_t start = size > kDecoderLogBytes ? size - kDecoderLogBytes : 0;
    if (!platform::SeekFile(file_, start, SEEK_SET)) return lines;
    std::string text(static_cast<size_t>(size - start), '\0');
    text.resize(std::fread(&text[0], 1, text.size(), file_));
    size_t at = 0;
    if (start > 0) {
      // The kept part begins inside a line: that line starts before it.
      const size_t cut = text.find_first_of("\r\n");
      at = cut == std::string::npos ? text.size() : cut;
    }
    while (at < text.size()) {
      const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
      if (end > at) lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    if (lines.size() > static_cast<size_t>(kDecoderLogLines)) {
      lines.erase(lines.begin(), lines.end() - kDecoderLogLines);
    }
    return lines;
  }

 private:
  std::FILE* file_;
};

// Returns "" or why the decoder, given timeLimitMs, did not decode.
std::string JudgeDecoderExit(const config::TestCase& testCase, const platform::ChildExit& decoder,
                             uint32_t timeLimitMs) {
  const std::string bitstream = " (decoding " + testCase.outputFile + ")";
  if (!decoder.started) {
    return std::string("could not start the decoder ") + kDecoderProgram + ": " + decoder.failure;
  }
  if (decoder.timedOut) {
    return std::string("the decoder ") + kDecoderProgram +
           " did not end within its time limit of " + std::to_string(timeLimitMs) +
           " ms and was stopped" + bitstream;
  }
  if (decoder.signal != 0) {
    return std::string("the decoder ") + kDecoderProgram + " was ended by signal " +
           std::to_string(decoder.signal) + bitstream;
  }
  if (decoder.status != 0) {
    return std::string("the decoder ") + kDecoderProgram + " failed with status " +
           std::to_string(decoder.status) + bitstream;
  }
  return "";
}

// Whether the decoder writes the decode file front to back, each byte once: the muxer it picks
// for the file's name (its extension, as the decoder matches it: in any case) is its raw video
// one, which writes every frame as it comes and never goes back. Only then may the file be read
// while it is written; any other muxer may rewrite a header at its end.
bool DecoderAppendsOnly(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "yuv" || extension == "rgb";
}

// How often a measurement waiting for the decoder's next frame looks again.
constexpr int64_t kDecodeLookMs = 1;

// The most workers PSNR and SSIM take while the decoder writes the decode file: one keeps pace
// with it, the second takes a frame while the first is busy with another.
constexpr int kWorkersBesideTheDecoder = 2;

// One row's decode: the decoder's command line, the decode file the row creates itself and keeps
// open (the decoder opens the same path and truncates and writes that very file; the measurement
// reads it through this handle only, never by its name again), and the decoder running beside
// the measurement until Finish has checked what it left. A decoder still running when the
// record goes (the row was given up) is stopped.
class RowDecode : public GrowingFile {
 public:
  RowDecode(const config::TestCase& testCase, const FrameFormat& format, int32_t picturesEncoded)
      : testCase_(testCase),
        format_(format),
        picturesEncoded_(picturesEncoded),
        frameBytes_(std::max<uint64_t>(
            1, FrameLayout(format, testCase.width, testCase.height).frameBytes)) {}
  ~RowDecode() override {
    if (child_.started() && !ended_) platform::StopChild(child_);
    if (file_ != nullptr) std::fclose(file_);
  }
  RowDecode(const RowDecode&) = delete;
  RowDecode& operator=(const RowDecode&) = delete;

  // Prints the decoder's command line as the case names the paths, clears the decode path,
  // creates the decode file and starts the decoder on plain-file paths. Returns "" or why the
  // decoder did not start.
  std::string Start() {
    // A row encoded down-scaled is decoded back up to the source's size (docs/hull.md): ffmpeg's
    // scale filter, Lanczos, the scaler that made the down-scaled clip.
    std::vector<std::string> scaleBack;
    if (testCase_.encodedWidth > 0 && testCase_.encodedHeight > 0) {
      scaleBack = {"-vf", "scale=" + std::to_string(testCase_.width) + ":" +
                              std::to_string(testCase_.height) + ":flags=lanczos"};
    }
    std::vector<std::string> shown = {"-i", testCase_.outputFile};
    std::vector<std::string> args = {"-i", PlainFileArgument(testCase_.outputFile)};
    for (std::vector<std::string>* list : {&shown, &args}) {
      list->insert(list->end(), scaleBack.begin(), scaleBack.end());
      list->insert(list->end(),
                   {"-c:v", "rawvideo", "-pix_fmt", format_.name, "-vsync", "0", "-y"});
    }
    shown.push_back(testCase_.decodeFile);
    args.push_back(PlainFileArgument(testCase_.decodeFile));
    std::string commandLine = kDecoderProgram;
    for (const std::string& arg : shown) commandLine += " " + arg;
    std::fputs(commandLine.c_str(), stdout);
    std::printf("\n");
    // A decode file left by an earlier row must never be measured as this row's.
    std::string reason = ClearDecodePath(testCase_.decodeFile);
    if (!reason.empty()) return reason;
    // Created here, exclusively (no link followed, nothing another process put at the name in
    // between): the file this row reads is the one it made. Where it cannot be made, the decoder
    // still runs as it always has and says why it cannot write there; a decoder that ends well
    // there anyway has written a file this row did not make, which is not measured.
    file_ = platform::OpenFile(testCase_.decodeFile, "w+bx", &createFailure_);
    if (file_ != nullptr && !platform::ReadOpenFileIdentity(file_, &made_, &createFailure_)) {
      std::fclose(file_);
      file_ = nullptr;
    }
    const int32_t pictures = picturesEncoded_ >= 0 ? picturesEncoded_ : testCase_.frameCount;
    platform::ChildOptions options;
    options.timeLimitMs = DecoderTimeLimitMs(pictures, testCase_.fps);
    options.standardOutput = log_.file();
    options.standardError = log_.file();
    timeLimitMs_ = options.timeLimitMs;
    // ext4 takes a file emptied by its opener (the decoder's -y) for one being replaced and,
    // when that opener closes it, writes all of it to the disk at once: hundreds of megabytes
    // of a file that is deleted a moment later. A second handle of the row's, closed once the
    // decoder has emptied the file and begun writing it, takes that write upon itself while
    // the file holds next to nothing.
    std::FILE* spare = file_ != nullptr ? platform::OpenSecondHandle(file_) : nullptr;
    child_ = platform::SpawnChild(kDecoderProgram, args, options);
    if (!child_.started()) {
      if (spare != nullptr) std::fclose(spare);
      ended_ = true;
      exit_.failure = child_.failure;
      return JudgeDecoderExit(testCase_, exit_, timeLimitMs_);
    }
    if (spare != nullptr) {
      // Its first bytes come after the emptying; the measurement has nothing to read before.
      while (!ended_ && platform::OpenFileSize(file_) == 0) {
        ended_ = platform::WaitChild(child_, kDecodeLookMs, &exit_);
      }
      std::fclose(spare);
    }
    return "";
  }

  // The decode file this row made and holds open; nullptr when it could not be made.
  std::FILE* file() const { return file_; }
  // Whether the file may be measured while the decoder writes it.
  bool Growing() const { return file_ != nullptr && DecoderAppendsOnly(testCase_.decodeFile); }

  bool WaitForSize(uint64_t bytes) override {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Whether the decoder had ended is read before the size: a size read after its end is
      // the file's final one.
      const bool ended = ended_;
      const int64_t size = platform::OpenFileSize(file_);
      if (size >= 0 && static_cast<uint64_t>(size) >= bytes) return true;
      if (ended || size < 0) return false;
      if (looking_) {
        // Woken when a whole frame more is there, when the decoder has ended, or to look next.
        changed_.wait(lock);
        continue;
      }
      // One waiting worker looks at the decoder (and holds it to its time limit) until its own
      // frame is there; the others sleep until a frame is completed or the look is theirs.
      looking_ = true;
      for (;;) {
        lock.unlock();
        platform::ChildExit exit;
        const bool done = platform::WaitChild(child_, kDecodeLookMs, &exit);
        const int64_t now = platform::OpenFileSize(file_);
        lock.lock();
        if (done) {
          exit_ = exit;
          ended_ = true;
        }
        const uint64_t whole = now > 0 ? static_cast<uint64_t>(now) / frameBytes_ : 0;
        if (done || now < 0 || whole > wholeSeen_) {
          wholeSeen_ = whole;
          changed_.notify_all();
        }
        if (done || now < 0 || static_cast<uint64_t>(now) >= bytes) break;
      }
      looking_ = false;
      changed_.notify_one();
    }
  }

  // Waits for the decoder to end and checks what it left: its status, that the path still names
  // the file this row made, and the frames in it. Returns "" or why the decode is not this row's
  // pictures, with the decoder's last lines in result; result.framesDecoded is the file's whole
  // frames.
  std::string Finish(QualityResult& result) {
    if (!ended_) {
      platform::WaitChild(child_, platform::kWaitForever, &exit_);
      ended_ = true;
    }
    std::string reason = JudgeDecoderExit(testCase_, exit_, timeLimitMs_);
    if (reason.empty()) reason = CheckFile(result.framesDecoded);
    // What the decoder left is not this row's picture: nothing is measured, and what the decoder
    // said explains why.
    if (!reason.empty()) result.decoderLog = log_.LastLines();
    return reason;
  }

 private:
  // Returns "" when the decode path still names the file this row made and that file holds the
  // row's pictures (their count into frames), or why not.
  std::string CheckFile(int32_t& frames) const {
    const std::string& path = testCase_.decodeFile;
    if (platform::GetFileKind(path) == platform::FileKind::kMissing) {
      return std::string("the decoder ") + kDecoderProgram + " left no readable decode file " +
             path + ": does not exist";
    }
    if (file_ == nullptr) {
      return "the decode file " + path + " could not be created for the decoder: " + createFailure_;
    }
    platform::FileIdentity now;
    std::string why;
    if (!platform::ReadFileIdentity(path, &now, &why) || now.device != made_.device ||
        now.inode != made_.inode) {
      return "the decode file " + path +
             " is no longer the file made for the decoder (it was replaced while the decoder "
             "ran); not measured";
    }
    return CheckDecodeSize(testCase_, format_, picturesEncoded_, platform::OpenFileSize(file_),
                           frames);
  }

  const config::TestCase& testCase_;
  const FrameFormat& format_;
  const int32_t picturesEncoded_;
  const uint64_t frameBytes_;  // one frame's bytes (at least 1)
  const DecoderLog log_;
  std::FILE* file_ = nullptr;
  platform::FileIdentity made_;
  std::string createFailure_;
  uint32_t timeLimitMs_ = 0;
  platform::ChildHandle child_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool looking_ = false;    // a worker looks at the decoder (WaitChild)
  uint64_t wholeSeen_ = 0;  // the whole frames the looking worker last saw
  bool ended_ = false;      // the decoder has ended (or never started); exit_ says how
  platform::ChildExit exit_;
};

// Returns "" when the frames compared are those the measurement covers, the first
// min(source frames, decoded frames), or why not. A source shorter than the decode is a clip the
// encode repeated (frameCount beyond its frames): the frames it has are compared, and one note
// line says so.
std::string JudgeComparedFrames(const config::TestCase& testCase, int64_t sourceFrames,
                                bool measured, const QualityResult& result) {
  if (!measured) {
    return result.framesCompared == 0 ? "no frame of the decode file was measured"
                                      : "the measurement stopped after " +
                                            std::to_string(result.framesCompared) + " frames";
  }
  if (result.framesCompared == result.framesDecoded) return "";
  if (sourceFrames != result.framesCompared) {
    // The source holds more frames than could be read: the frames beyond were compared with
    // nothing.
    return "only " + std::to_string(result.framesCompared) + " of the " +
           std::to_string(result.framesDecoded) +
           " decoded frames have a frame of the source file " + testCase.inputFile +
           " to compare with";
  }
  std::printf(
      "Note: the source file %s holds %d frames; the first %d of the %d decoded frames were "
      "compared (the encode repeated the clip)\n",
      testCase.inputFile.c_str(), result.framesCompared, result.framesCompared,
      result.framesDecoded);
  return "";
}

}  // namespace

void PrintDecoderLog(const QualityResult& result) {
  if (result.decoderLog.empty()) return;
  std::printf("The decoder's last %d lines (standard error):\n",
              static_cast<int>(result.decoderLog.size()));
  for (const std::string& line : result.decoderLog) std::printf("  %s\n", line.c_str());
}

std::string QualityText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

uint32_t DecoderTimeLimitMs(int32_t pictures, int32_t fps) {
  const uint32_t fromEnvironment = TimeLimitFromEnvironment();
  if (fromEnvironment != 0) return fromEnvironment;
  const uint64_t count = pictures > 0 ? static_cast<uint64_t>(pictures) : 0;
  const uint64_t rate = fps > 0 ? static_cast<uint64_t>(fps) : 1;
  // Ten times the clip's playing time, plus a minute for starting and a slow machine.
  const uint64_t limit = kDecoderBaseTimeMs + count * 1000u * kDecoderTimeFactor / rate;
  return limit > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(limit);
}

QualityResult MeasureRowQuality(const config::TestCase& testCase) {
  return MeasureRowQuality(testCase, -1);
}

std::string ExtraMetricsOfCase(const config::TestCase& testCase, ExtraMetrics* extra) {
  ExtraMetrics read;
  std::string why = metric::ParseNames(testCase.metrics, &read.metrics);
  if (why.empty()) why = config::CheckColourMatrixName(testCase.colorMatrix);
  if (why.empty()) why = config::CheckColourRangeName(testCase.colorRange);
  if (!why.empty()) return why;
  read.colour.matrix =
      testCase.colorMatrix == "bt601" ? ColourMatrix::kBt601 : ColourMatrix::kBt709;
  read.colour.range = testCase.colorRange == "full" ? ColourRange::kFull : ColourRange::kLimited;
  read.fps = testCase.fps;
  read.fpsNum = testCase.fpsNum;
  read.fpsDen = testCase.fpsDen;
  *extra = read;
  return "";
}

QualityResult MeasureRowQuality(const config::TestCase& testCase, int32_t picturesEncoded,
                                int rowsAtOnce, const encode::Clip* source) {
  ExtraMetrics extra;
  const std::string why = ExtraMetricsOfCase(testCase, &extra);
  if (!why.empty()) {
    QualityResult result;
    result.reason = "the case's metrics cannot be measured: " + why;
    return result;
  }
  return MeasureRowQuality(testCase, picturesEncoded, extra, rowsAtOnce, source);
}

namespace {

// Prints the measurement's lines: PSNR and SSIM, then one line per extra metric asked for.
void PrintQualityLines(const PsnrSsim& psnrSsim, uint32_t metrics) {
  const double* psnr = psnrSsim.GetPsnr();
  const double* ssim = psnrSsim.GetSsim();
  std::printf("PSNR Y:%.4f  U:%.4f  V:%.4f  Global:%.4f \n", psnr[0], psnr[1], psnr[2],
              psnrSsim.GetGlobalPsnr());
  std::printf("SSIM Y:%.5f  U:%.5f  V:%.5f  Global:%.5f \n", ssim[0], ssim[1], ssim[2],
              psnrSsim.GetGlobalSsim());
  for (int m = 0; m < metric::kMetricCount; ++m) {
    const quality::Measurer* measurer = quality::MeasurerOf(m);
    if ((metrics & metric::kMetrics[m].bit) == 0 || measurer == nullptr) continue;
    measurer->print(&psnrSsim.GetExtraValues()[metric::RowValueOffset(m)]);
  }
}

// Stores what psnrSsim measured into result; the pooled PSNR only when every frame was measured.
void StoreQuality(const PsnrSsim& psnrSsim, uint32_t metrics, bool measured,
                  const config::TestCase& testCase, const FrameFormat& format,
                  QualityResult& result) {
  result.metrics = metrics;
  result.extra = psnrSsim.GetExtraValues();
  result.framesCompared = psnrSsim.FramesMeasured();
  for (int plane = 0; plane < 3; ++plane) {
    result.psnr[plane] = psnrSsim.GetPsnr()[plane];
    result.ssim[plane] = psnrSsim.GetSsim()[plane];
  }
  result.globalPsnr = psnrSsim.GetGlobalPsnr();
  result.globalSsim = psnrSsim.GetGlobalSsim();
  result.frames = psnrSsim.Frames();
  if (!measured) return;
  const FrameGeometry geometry = FrameLayout(format, testCase.width, testCase.height);
  for (int plane = 0; plane < 3; ++plane) {
    const uint64_t planeSamples =
        geometry.planes[plane].bytes / static_cast<uint64_t>(format.bytesPerSample);
    result.pooledPsnr[plane] =
        SseToPsnr(psnrSsim.GetSseSum()[plane],
                  planeSamples * static_cast<uint64_t>(result.framesCompared), PeakValue(format));
  }
}

// Takes the crops the report shows, while the decode file is this row's. The source is read
// through the clip's own description (a Y4M clip's frames sit between frame headers), the decode
// in the clip's format.
void KeepCrops(const config::TestCase& testCase, const encode::Clip& clip, std::FILE* decode,
               QualityResult& result) {
  TakeCrops(testCase.inputFile, clip, decode, result.frames, result.crops, &result.cropsWhy);
}

}  // namespace

std::string DecodeRowStream(const config::TestCase& caseGiven, int32_t pictures) {
  RowSource source;
  std::string reason = DescribeSource(caseGiven, source);
  if (!reason.empty()) return reason;
  QualityResult scratch;
  RowDecode decode(source.rowCase, *source.clip.format, pictures);
  reason = decode.Start();
  return reason.empty() ? decode.Finish(scratch) : reason;
}

QualityResult MeasureRowQuality(const config::TestCase& caseGiven, int32_t picturesEncoded,
                                const ExtraMetrics& extra, int rowsAtOnce,
                                const encode::Clip* described) {
  QualityResult result;
  // The source is read through the same description as the encode run read it, so a Y4M clip's
  // size, rate and format need not be in the case.
  RowSource source;
  result.reason = DescribeSource(caseGiven, source, described);
  if (!result.reason.empty()) return result;
  const config::TestCase& testCase = source.rowCase;
  const FrameFormat& format = *source.clip.format;
  RowDecode decode(testCase, format, picturesEncoded);
  result.reason = decode.Start();
  if (!result.reason.empty()) return result;
  // A file that is not known to be written front to back is measured once the decoder has ended
  // and it has been checked; one that is (the raw video the row asks for) while it is written.
  const bool growing = decode.Growing();
  if (!growing) {
    result.reason = decode.Finish(result);
    if (!result.reason.empty()) return result;
  }

  // XPSNR's temporal order follows the clip's own rate: a Y4M clip's header gives it, not the case.
  ExtraMetrics extraOfClip = extra;
  extraOfClip.fps = testCase.fps;
  extraOfClip.fpsNum = testCase.fpsNum;
  extraOfClip.fpsDen = testCase.fpsDen;

  PsnrSsim psnrSsim;
  CloseOnExit closer(psnrSsim);
  psnrSsim.KeepFrames(true);
  int workers = DefaultQualityWorkers(rowsAtOnce < 1 ? 1 : rowsAtOnce, extra.metrics);
  // Beside the decoder, PSNR and SSIM keep pace with it on one worker (a frame measures several
  // times faster than it decodes); more would only wait for its frames, and cost the processor
  // time of waking. The extra metrics are slower than the decoder: they keep every worker.
  if (growing && extra.metrics == 0) workers = std::min(workers, kWorkersBesideTheDecoder);
  psnrSsim.SetWorkers(workers);
  psnrSsim.SetFormat(format);
  if (source.clip.y4m) psnrSsim.SetSourceFrameOffsets(&source.clip.frameOffsets);
  psnrSsim.SetExtraMetrics(extraOfClip);
  // Its messages wait for the decode's check: a decode that is not this row's prints none.
  psnrSsim.HoldMessages(true);
  const bool measured = psnrSsim.Calculate(testCase.width, testCase.height, testCase.inputFile,
                                           decode.file(), growing ? &decode : nullptr);
  if (growing) {
    // The values are those of every frame whose bytes were there; they count only when the
    // decoder ended well and left exactly the row's pictures.
    result.reason = decode.Finish(result);
    if (!result.reason.empty()) return result;
  }
  std::fputs(psnrSsim.HeldMessages().c_str(), stdout);
  PrintQualityLines(psnrSsim, extra.metrics);
  StoreQuality(psnrSsim, extra.metrics, measured, testCase, format, result);
  result.reason = JudgeComparedFrames(testCase, source.clip.frames, measured, result);
  result.ok = result.reason.empty();
  if (result.ok) KeepCrops(testCase, source.clip, decode.file(), result);
  return result;
}

}  // namespace quality
