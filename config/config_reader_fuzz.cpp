// Fuzz target for the configuration reader: each input is loaded as a configuration file and also
// parsed as a value list. Beyond the sanitizers' own checks it aborts when a result breaks what
// the reader promises (paths derived from the input path, terminated text buffers, one number per
// list piece, nothing appended on failure).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_reader.h"
#include "encoder/encoder_catalog.h"

namespace {

// The input goes to an anonymous file in memory, read back by the reader through its
// /proc/self/fd name: no file at a fixed name in a folder other users can write to (where a link
// planted by another user would be written through), and nothing left behind, however the fuzzer
// ends.
int InputFile() {
  static const int fd = [] {
    const int made = memfd_create("config_reader_fuzz", MFD_CLOEXEC);
    if (made < 0) std::abort();
    return made;
  }();
  return fd;
}

const std::string& InputPath() {
  static const std::string path = "/proc/self/fd/" + std::to_string(InputFile());
  return path;
}

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

// Returns true when text fits the encoder's configString with its terminating zero.
bool FitsTextSize(const std::string& text) {
  return text.size() < static_cast<size_t>(config::kTestCaseTextSize) &&
         text.find('\0') == std::string::npos;
}

void FuzzLoad(const uint8_t* data, size_t size) {
  if (ftruncate(InputFile(), 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t wrote = pwrite(InputFile(), data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) std::abort();
    done += static_cast<size_t>(wrote);
  }

  std::vector<config::TestCase> cases(1);
  cases[0].inputFile = "earlier";
  config::ConfigReader reader;
  const bool loaded = reader.Load(cases, InputPath());
  Check(cases[0].inputFile == "earlier", "a case already in the list changed");
  if (!loaded) Check(cases.size() == 1, "a failed load appended cases");
  Check(reader.CaseLines().size() == cases.size() - 1, "not one line per case");
  Check(reader.Warnings().size() <= config::ConfigReader::kMaxWarnings + 2,
        "warnings beyond their bound");
  if (!loaded) Check(reader.Warnings().empty(), "warnings of a refused file");
  for (size_t i = 1; i < cases.size(); ++i) {
    const config::TestCase& testCase = cases[i];
    if (testCase.inputFile.empty()) {
      Check(testCase.outputFile.empty() && testCase.decodeFile.empty(),
            "derived paths without an input path");
    } else {
      Check(testCase.outputFile ==
                testCase.inputFile + encoder::BitstreamExtension(testCase.encoderId),
            "output path is not the input path plus the extension");
      Check(testCase.decodeFile == testCase.inputFile + "decode.yuv",
            "decode path is not the input path plus decode.yuv");
    }
    Check(FitsTextSize(testCase.optstring) && FitsTextSize(testCase.preset), "text too long");
    Check(testCase.threads == 0 && testCase.bitrate == 0 && testCase.curQP == 0 &&
              testCase.measuredFps == 0.0 && testCase.measuredBitrate == 0.0,
          "the reader filled a field that no attribute sets");
  }
}

void FuzzValueList(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<int32_t> values = {7};
  config::ConfigReader::ParseValueList(text, values);
  size_t separators = 0;
  for (char c : text) separators += c == ';' ? 1 : 0;
  const size_t expected = text.empty() ? 0 : separators + 1;
  Check(values.size() == 1 + expected, "not one number per list piece");
  Check(values[0] == 7, "a number already in the list changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLoad(data, size);
  FuzzValueList(data, size);
  return 0;
}
