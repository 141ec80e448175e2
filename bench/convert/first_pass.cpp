// Runs the first pass of the -scale mode alone (YUV 4:2:0 to BGRA of the same size, bicubic), as
// RunScaleMode runs it, without the second pass that -scale always adds; for timing.
// Usage: convert_first_pass INPUT WIDTH HEIGHT OUTPUT
#include <cstdio>

#include "common/text_to_int.h"
#include "convert/ffmpeg_modules.h"
#include "convert/scale_mode.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: convert_first_pass INPUT WIDTH HEIGHT OUTPUT\n");
    return 2;
  }
  if (!convert::InitModules(platform::ExecutableFolder())) return 1;
  convert::ScaleOptions options;
  options.mode = 1;
  options.width = common::TextToInt(argv[2]);
  options.height = common::TextToInt(argv[3]);
  convert::ConvertJob first;
  convert::ConvertJob second;
  convert::BuildConvertJobs(options, &first, &second);
  std::FILE* input = std::fopen(argv[1], "rb");
  std::FILE* output = std::fopen(argv[4], "wb");
  if (input == nullptr || output == nullptr) {
    std::fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[4]);
    return 1;
  }
  const bool ok = convert::ConvertFrames(first, input, output);
  std::fclose(input);
  return std::fclose(output) == 0 && ok ? 0 : 1;
}
