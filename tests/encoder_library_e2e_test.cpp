// End-to-end runs of the support probe of the built zrharness against the real encoder library
// (libzaradeduda.so beside it): the software encoders must open, the hardware rows must carry
// libavcodec's reason when they do not, and nothing of the encoders' log may reach the output.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testing_support::BinaryFolder;
using testing_support::RunProgram;
using testing_support::TempDir;

struct Row {
  const char* name;
  const char* encoder;  // libavcodec name that starts the reason of a refused open
  unsigned bit;
};

const Row kHardwareRows[] = {
    {"NVIDIA H264/AVC Codec", "h264_nvenc", 0x01},
    {"INTEL H264/AVC Codec", "h264_qsv", 0x04},
    {"NVIDIA H265/HEVC Codec", "hevc_nvenc", 0x02},
    {"INTEL H265/HEVC Codec", "hevc_qsv", 0x08},
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

testing_support::ProcessResult RunHarness(const std::vector<std::string>& args) {
  TempDir folder;
  return RunProgram(BinaryFolder() + "/zrharness", args, folder.path(), 120);
}

TEST(EncoderLibraryE2e, ProbeOfAllEncodersFindsTheSoftwareEncodersAndExplainsTheRest) {
  const auto run = RunHarness({});
  EXPECT_EQ(run.err, "");  // no libavcodec or x265 log lines
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 6u + 2u + 7u) << run.out;

  unsigned expectedMask = 0x30;
  for (size_t i = 0; i < 4; ++i) {
    const Row& row = kHardwareRows[i];
    const std::string& line = lines[i];
    const std::string supported = std::string(" -- [") + row.name + "] support.";
    const std::string refused = std::string(" -- [") + row.name +
                                "] not support parameters. err msg: " + row.encoder + ": ";
    const std::string missing = std::string(" -- [") + row.name + "] not support. ret = 131090";
    if (line == supported) {
      expectedMask |= row.bit;  // a machine with the device
    } else if (line.rfind(refused, 0) == 0) {
      EXPECT_GT(line.size(), refused.size()) << "no reason: " << line;
    } else {
      EXPECT_EQ(line, missing);
    }
  }
  EXPECT_EQ(lines[4], " -- [Libx264 Codec] support.");
  EXPECT_EQ(lines[5], " -- [Libx265 Codec] support.");
  char maskLine[32];
  std::snprintf(maskLine, sizeof maskLine, "ret = 0x%08X", expectedMask);
  EXPECT_EQ(lines[6], maskLine);
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[12], "Libx264 Codec support");
  EXPECT_EQ(lines[13], "Libx265 Codec support");
  EXPECT_EQ(lines[14], "Vudad265 Codec not support");
  EXPECT_EQ(run.status, static_cast<int>(expectedMask));
}

TEST(EncoderLibraryE2e, ProbeOfOneEncoderReturnsItsResult) {
  struct Case {
    const char* id;
    const char* line;
    int status;
  };
  const Case cases[] = {
      {"100", " -- [Libx264 Codec] support.\n", 0},
      {"101", " -- [Libx265 Codec] support.\n", 0},
      {"102", "", 4},  // never probed: 0x100004
      {"5", "", 4},
  };
  for (const Case& c : cases) {
    const auto run = RunHarness({c.id});
    EXPECT_EQ(run.out, c.line) << c.id;
    EXPECT_EQ(run.err, "") << c.id;
    EXPECT_EQ(run.status, c.status) << c.id;
  }
  // A hardware encoder either opens (status 0) or is refused with its reason (0x100002 gives 2).
  const auto nvenc = RunHarness({"1"});
  if (nvenc.status != 0) {
    EXPECT_EQ(nvenc.status, 2) << nvenc.out;
    EXPECT_EQ(nvenc.out.rfind(" -- [NVIDIA H264/AVC Codec] not support parameters. err msg: "
                              "h264_nvenc: ",
                              0),
              0u)
        << nvenc.out;
  }
}

}  // namespace
