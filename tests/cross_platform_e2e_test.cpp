// The cross-platform case (tests/cross_platform_case.h) on Linux: zrharness over the fake encoder
// library, a decoder stand-in that flips each sample's lowest bit, every metric. Its digits are
// the ones kept in tests/cross_platform_expected.txt, which the 32-bit Windows build must give
// too (tests/windows/suites/windows_e2e_test.cpp). ZR_UPDATE_CROSS_PLATFORM=1 writes them anew
// after an intended change of a metric.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "tests/cross_platform_case.h"
#include "tests/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The decoder: the clip the bitstream was encoded from (its name up to ".yuv"), written back
// with every byte's lowest bit flipped, as tests/windows/stand_in_ffmpeg.cpp does.
constexpr char kFlipBits[] =
    "exec python3 -c '\n"
    "import sys\n"
    "args = sys.argv[1:]\n"
    "name = lambda p: p[5:] if p.startswith(\"file:\") else p\n"
    "bitstream = name(args[args.index(\"-i\") + 1])\n"
    "clip = bitstream[:bitstream.index(\".yuv\") + 4]\n"
    "data = open(clip, \"rb\").read()\n"
    "open(name(args[-1]), \"wb\").write(bytes(b ^ 1 for b in data))\n"
    "' \"$@\"";

}  // namespace

TEST(CrossPlatform, TheCaseGivesTheKeptDigits) {
  TempDir root;
  const std::string work = root.File("work");
  mkdir(work.c_str(), 0755);
  mkdir((work + "/configure").c_str(), 0755);
  mkdir(root.File("result").c_str(), 0755);
  WriteFile(work + "/" + cross_platform::kClipName, cross_platform::Clip());
  WriteFile(work + "/configure/" + cross_platform::kConfigName, cross_platform::Config());
  const testing_support::StandInDecoder decoder(kFlipBits);
  const testing_support::ProcessResult run = testing_support::RunProgram(
      testing_support::BinaryFolder() + "zrharness_plain_fake", {"-compare"}, work, 300);
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  const std::string result = root.File("result/") + cross_platform::kConfigName;
  const std::string digits = cross_platform::Digits(
      ReadFile(result + ".csv"), ReadFile(result + ".frames.csv"), ReadFile(result + ".json"));
  // Every metric measured, none left empty.
  EXPECT_EQ(digits.find(",,"), std::string::npos) << digits;
  EXPECT_EQ(digits.find("nan"), std::string::npos) << digits;
  const char* update = std::getenv("ZR_UPDATE_CROSS_PLATFORM");
  if (update != nullptr && std::string(update) == "1") {
    WriteFile(ZR_CROSS_PLATFORM_EXPECTED, digits);
    GTEST_SKIP() << "wrote " << ZR_CROSS_PLATFORM_EXPECTED;
  }
  EXPECT_EQ(digits, ReadFile(ZR_CROSS_PLATFORM_EXPECTED))
      << "after an intended change: ZR_UPDATE_CROSS_PLATFORM=1 ctest -R CrossPlatform";
}
