#include "convert/scale_mode.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "common/text_to_int.h"
#include "convert/ffmpeg_modules.h"
#include "platform/files.h"

namespace {

using ffmpeg::kPixelFormatBgra;
using ffmpeg::kPixelFormatYuv420p;

// Zeroed bytes kept after the source image's last line, beyond what libswscale reads past it.
constexpr int kSourceSlackBytes = 64;

// Where a read or written frame's planes lie in one unbroken run of bytes: Y, then U and V at a
// quarter of the pixel count each (4:2:0), or one packed BGRA plane.
struct PlaneSpan {
  size_t offset;
  size_t bytes;
};

// Returns the planes of a frame of pixels pixels in format, or no planes for a format the run
// does not handle.
std::vector<PlaneSpan> FramePlanes(int32_t format, int64_t pixels) {
  const size_t luma = static_cast<size_t>(pixels);
  if (format == kPixelFormatYuv420p) {
    const size_t chroma = luma / 4;
    return {{0, luma}, {luma, chroma}, {luma + chroma, chroma}};
  }
  if (format == kPixelFormatBgra) return {{0, luma * 4}};
  return {};
}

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
  const ffmpeg::EntryPoints& av = ffmpeg::Functions();
  // FFmpeg is spoken to in the loaded library's own pixel-format numbers.
  const int srcFormat = ffmpeg::LoadedPixelFormat(job.srcFormat);
  const int dstFormat = ffmpeg::LoadedPixelFormat(job.dstFormat);
  const int64_t srcPixels = static_cast<int64_t>(job.srcWidth) * job.srcHeight;
  const int64_t dstPixels = static_cast<int64_t>(job.dstWidth) * job.dstHeight;

  const AVPixFmtDescriptor* descriptor = av.avPixFmtDescGet(srcFormat);
  if (descriptor == nullptr) {
    std::printf("Unknown source pixel format %d.\n", job.srcFormat);
    return false;
  }
  const int64_t frameBytes = srcPixels * av.avGetBitsPerPixel(descriptor) / 8;
  if (frameBytes <= 0) {
    std::printf("Cannot read frames of %dx%d in pixel format %d.\n", job.srcWidth, job.srcHeight,
                job.srcFormat);
    return false;
  }

  uint8_t* srcPlanes[4] = {};
  int srcStrides[4] = {};
  uint8_t* dstPlanes[4] = {};
  int dstStrides[4] = {};
  // Alignment 1: every stride is the byte width of a line, so each plane is one unbroken run.
  // libswscale reads up to a few dozen bytes past the last line of a packed source of odd width,
  // so the source image gets zeroed rows of slack below it: no read leaves the allocation and
  // the result does not depend on whatever memory follows it.
  const int slackRows =
      2 * ((kSourceSlackBytes + std::max(1, job.srcWidth / 2) - 1) / std::max(1, job.srcWidth / 2));
  const int srcAllocated =
      av.avImageAlloc(srcPlanes, srcStrides, job.srcWidth, job.srcHeight + slackRows, srcFormat, 1);
  if (srcAllocated > 0) std::memset(srcPlanes[0], 0, static_cast<size_t>(srcAllocated));
  const int dstAllocated =
      av.avImageAlloc(dstPlanes, dstStrides, job.dstWidth, job.dstHeight, dstFormat, 1);
  const int scaleWidth = job.halfSource ? job.srcWidth / 2 : job.srcWidth;
  const int scaleHeight = job.halfSource ? job.srcHeight / 2 : job.srcHeight;
  SwsContext* scaler =
      srcAllocated >= 0 && dstAllocated >= 0
          ? av.swsGetContext(scaleWidth, scaleHeight, srcFormat, job.dstWidth, job.dstHeight,
                             dstFormat, ffmpeg::kSwsBicubic, nullptr, nullptr, nullptr)
          : nullptr;

  // A failed allocation or scaler would be dereferenced by the library on the first frame.
  bool ok = scaler != nullptr;
  if (!ok) {
    std::printf("Cannot set up the conversion of %dx%d frames to %dx%d.\n", scaleWidth, scaleHeight,
                job.dstWidth, job.dstHeight);
  }
  // Each plane of a frame is read straight into the source image; bytes of the frame that no
  // plane takes (one, for some odd sizes) or a whole frame of a format not handled go to spare.
  const std::vector<PlaneSpan> readPlanes = FramePlanes(job.srcFormat, srcPixels);
  const std::vector<PlaneSpan> writePlanes = FramePlanes(job.dstFormat, dstPixels);
  size_t planeBytes = 0;
  for (const PlaneSpan& plane : readPlanes) planeBytes += plane.bytes;
  std::vector<uint8_t> spare(static_cast<size_t>(frameBytes) - planeBytes);
  auto readFrame = [&]() {
    for (size_t p = 0; p < readPlanes.size(); ++p) {
      if (std::fread(srcPlanes[p], 1, readPlanes[p].bytes, input) != readPlanes[p].bytes) {
        return false;
      }
    }
    return std::fread(spare.data(), 1, spare.size(), input) == spare.size();
  };

  int frame = 0;
  while (ok && readFrame()) {
    if (readPlanes.empty()) std::printf("Not Support Input Pixel Format.\n");
    av.swsScale(scaler, srcPlanes, srcStrides, 0, scaleHeight, dstPlanes, dstStrides);
    std::printf("Finish process frame %5d\n", frame);
    if (output != nullptr) {
      if (writePlanes.empty()) std::printf("Not Support Output Pixel Format.\n");
      for (size_t p = 0; p < writePlanes.size() && ok; ++p) {
        if (std::fwrite(dstPlanes[p], 1, writePlanes[p].bytes, output) != writePlanes[p].bytes) {
          std::printf("Cannot write frame %d to the output file.\n", frame);
          ok = false;
        }
      }
    }
    ++frame;
  }

  if (scaler != nullptr) av.swsFreeContext(scaler);
  av.avFreep(&srcPlanes[0]);
  av.avFreep(&dstPlanes[0]);
  return ok;
}

int RunScaleMode(int argc, char** argv) {
  // The executable's own folder is the second place the loader's guard looks.
  const bool loaded = ffmpeg::InitModules(platform::ExecutableFolder());

  ScaleOptions options;
  const char* missingValue = nullptr;
  ReadOptions(argc, argv, &options, &missingValue);
  options.outputPath = options.inputPath + ".convert.rgb";

  ConvertJob first;
  ConvertJob second;
  if (!BuildConvertJobs(options, &first, &second)) {
    std::printf("Not Support Mode.\n");
    return 0;
  }
  if (!loaded) return 0;
  if (missingValue != nullptr) {
    std::printf("Option %s has no value.\n", missingValue);
    return 0;
  }
  if (!FrameSizeUsable(options)) return 0;
  if (options.inputPath.empty()) {
    std::printf("No input file given: -i is missing.\n");
    return 0;
  }

  std::FILE* input = std::fopen(options.inputPath.c_str(), "rb");
  if (input == nullptr) {
    std::printf("Cannot open input file %s.\n", options.inputPath.c_str());
    return 0;
  }
  std::FILE* output = std::fopen(options.outputPath.c_str(), "wb");
  if (output == nullptr) {
    std::printf("Cannot create output file %s.\n", options.outputPath.c_str());
    std::fclose(input);
    return 0;
  }
  bool ok = ConvertFrames(first, input, output);
  std::fclose(input);
  if (std::fclose(output) != 0 && ok) {
    std::printf("Cannot write the output file %s.\n", options.outputPath.c_str());
    ok = false;
  }
  if (!ok) return 0;

  std::FILE* converted = std::fopen(options.outputPath.c_str(), "rb");
  if (converted == nullptr) {
    std::printf("Cannot open %s for the second pass.\n", options.outputPath.c_str());
    return 0;
  }
  do {
    std::fseek(converted, 0, SEEK_SET);
    if (!ConvertFrames(second, converted, nullptr)) break;
  } while (options.rewind != 0);
  std::fclose(converted);
  return 0;
}
