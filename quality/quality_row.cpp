// The quality measurement of one row: decodes the row's bitstream with ffmpeg, compares the decode
// file with the source and prints and returns the results.
#include "quality/quality_row.h"

#include <cstdio>
#include <string>
#include <vector>

#include "encode/frame_source.h"
#include "platform/files.h"
#include "platform/process.h"
#include "quality/psnr_ssim.h"

namespace {

constexpr char kDecoderProgram[] = "ffmpeg";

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

// Returns the whole frames of width x height in the file at path; 0 when there is none.
int32_t CountDecodedFrames(const std::string& path, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  const int32_t frames = CountFrames(file, width, height);
  std::fclose(file);
  return frames;
}

}  // namespace

std::string QualityText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

QualityResult MeasureRowQuality(const TestCase& testCase) {
  QualityResult result;
  const std::vector<std::string> args = {"-i",       testCase.outputFile, "-c:v",   "rawvideo",
                                         "-pix_fmt", "yuv420p",           "-vsync", "0",
                                         "-y",       testCase.decodeFile};
  std::string commandLine = kDecoderProgram;
  for (const std::string& arg : args) commandLine += " " + arg;
  std::fputs(commandLine.c_str(), stdout);
  std::printf("\n");

  // A decode file left by an earlier row must not be measured as this row's when the decoder
  // fails: remove it first, so a failed decode finds no file.
  platform::DeleteFile(testCase.decodeFile);
  const platform::ChildExit decoder = platform::RunChildProcess(kDecoderProgram, args);
  if (!decoder.started) {
    std::printf("PsnrSsim: Could not start the decoder %s: %s\n", kDecoderProgram,
                decoder.failure.c_str());
    result.reason =
        std::string("could not start the decoder ") + kDecoderProgram + ": " + decoder.failure;
  } else if (decoder.status != 0) {
    std::printf("PsnrSsim: The decoder %s failed with status %d\n", kDecoderProgram,
                decoder.status);
    result.reason = std::string("the decoder ") + kDecoderProgram + " failed with status " +
                    std::to_string(decoder.status);
  }
  result.framesDecoded = CountDecodedFrames(testCase.decodeFile, testCase.width, testCase.height);

  PsnrSsim psnrSsim;
  CloseOnExit closer(psnrSsim);
  psnrSsim.KeepFrames(true);
  const bool measured =
      psnrSsim.Calculate(testCase.width, testCase.height, testCase.inputFile, testCase.decodeFile);
  const double* psnr = psnrSsim.GetPsnr();
  const double* ssim = psnrSsim.GetSsim();
  std::printf("PSNR Y:%.4f  U:%.4f  V:%.4f  Global:%.4f \n", psnr[0], psnr[1], psnr[2],
              psnrSsim.GetGlobalPsnr());
  std::printf("SSIM Y:%.5f  U:%.5f  V:%.5f  Global:%.5f \n", ssim[0], ssim[1], ssim[2],
              psnrSsim.GetGlobalSsim());

  result.framesCompared = psnrSsim.FramesMeasured();
  for (int plane = 0; plane < 3; ++plane) {
    result.psnr[plane] = psnr[plane];
    result.ssim[plane] = ssim[plane];
  }
  result.globalPsnr = psnrSsim.GetGlobalPsnr();
  result.globalSsim = psnrSsim.GetGlobalSsim();
  result.frames = psnrSsim.Frames();
  if (measured) {
    const uint64_t luma = static_cast<uint64_t>(testCase.width) * testCase.height;
    const uint64_t planeSamples[3] = {luma, luma / 4, luma / 4};
    for (int plane = 0; plane < 3; ++plane) {
      result.pooledPsnr[plane] =
          SseToPsnr(psnrSsim.GetSseSum()[plane],
                    planeSamples[plane] * static_cast<uint64_t>(result.framesCompared));
    }
  }
  if (result.reason.empty() && !measured) {
    result.reason =
        result.framesCompared == 0
            ? "no frame of the decode file was measured"
            : "the measurement stopped after " + std::to_string(result.framesCompared) + " frames";
  }
  result.ok = result.reason.empty();
  return result;
}
