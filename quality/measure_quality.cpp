// CompareBatch::MeasureQuality: decodes the row's bitstream with ffmpeg, compares the decode file
// with the source and prints and returns the results.
#include <cstdio>
#include <string>
#include <vector>

#include "compare/compare_batch.h"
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

std::string FormatValue(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace

void CompareBatch::MeasureQuality(std::string& psnrText, std::string& ssimText) {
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
  } else if (decoder.status != 0) {
    std::printf("PsnrSsim: The decoder %s failed with status %d\n", kDecoderProgram,
                decoder.status);
  }

  PsnrSsim psnrSsim;
  CloseOnExit closer(psnrSsim);
  psnrSsim.Calculate(testCase.width, testCase.height, testCase.inputFile, testCase.decodeFile);
  const double* psnr = psnrSsim.GetPsnr();
  const double* ssim = psnrSsim.GetSsim();
  std::printf("PSNR Y:%.4f  U:%.4f  V:%.4f  Global:%.4f \n", psnr[0], psnr[1], psnr[2],
              psnrSsim.GetGlobalPsnr());
  std::printf("SSIM Y:%.5f  U:%.5f  V:%.5f  Global:%.5f \n", ssim[0], ssim[1], ssim[2],
              psnrSsim.GetGlobalSsim());
  psnrText = FormatValue(psnr[0]);
  ssimText = FormatValue(ssim[0]);
}
