#include "probe/probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fake_encoder.h"

using namespace probe;

namespace {

class Probe : public testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  void TearDown() override { EXPECT_EQ(fake::log().liveObjects, 0); }
};

}  // namespace

TEST_F(Probe, AllWithOnlySoftwareEncodersGivesMask0x30) {
  for (int id : {1, 2, 3, 4}) fake::script().refuseOpen.insert(id);
  fake::script().openError = "Cannot load libcuda.so.1";
  testing::internal::CaptureStdout();
  const uint32_t mask = ProbeAllEncoders();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(mask, 0x30u);
  EXPECT_EQ(
      out,
      " -- [NVIDIA H264/AVC Codec] not support parameters. err msg: Cannot load libcuda.so.1\n"
      " -- [INTEL H264/AVC Codec] not support parameters. err msg: Cannot load libcuda.so.1\n"
      " -- [NVIDIA H265/HEVC Codec] not support parameters. err msg: Cannot load libcuda.so.1\n"
      " -- [INTEL H265/HEVC Codec] not support parameters. err msg: Cannot load libcuda.so.1\n"
      " -- [Libx264 Codec] support.\n"
      " -- [Libx265 Codec] support.\n"
      "ret = 0x00000030\n"
      "\n"
      "NVIDIA H264/AVC Codec not support\n"
      "INTEL H264/AVC Codec not support\n"
      "NVIDIA H265/HEVC Codec not support\n"
      "INTEL H265/HEVC Codec not support\n"
      "Libx264 Codec support\n"
      "Libx265 Codec support\n"
      "Vudad265 Codec not support\n");
  // Six encoders created and released, id 102 never.
  EXPECT_EQ(fake::CountCalls("create 102"), 0);
  EXPECT_EQ(fake::CountCalls("release"), 6);
}

TEST_F(Probe, CreateFailureReturnsCodeWithoutConfiguring) {
  fake::script().createResult[1] = 7;
  uint32_t mask = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ProbeEncoder(&mask, 1), 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " -- [NVIDIA H264/AVC Codec] not support. ret = 7\n");
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(fake::log().calls, std::vector<std::string>{"create 1"});
}

TEST_F(Probe, OpenRefusalClosesReleasesAndReportsText) {
  fake::script().refuseOpen.insert(101);
  fake::script().openError = "x265 refused: width";
  uint32_t mask = 0x10;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ProbeEncoder(&mask, 101), kProbeRefusedConfig);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " -- [Libx265 Codec] not support parameters. err msg: x265 refused: width\n");
  EXPECT_EQ(mask, 0x10u);
  EXPECT_EQ(fake::log().calls,
            (std::vector<std::string>{"create 101", "configure", "open", "close", "release"}));
}

TEST_F(Probe, SupportedEncoderAddsItsBitOnlyWithMask) {
  uint32_t mask = 0x01;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ProbeEncoder(&mask, 3), 0);
  EXPECT_EQ(ProbeEncoder(nullptr, 4), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " -- [NVIDIA H265/HEVC Codec] support.\n -- [INTEL H265/HEVC Codec] support.\n");
  EXPECT_EQ(mask, 0x03u);
}

TEST_F(Probe, UnlistedIdsAnd102AreNeverCreated) {
  for (encoder::EncoderId id : {102, 5, 0, 7, -1}) {
    uint32_t mask = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ProbeEncoder(&mask, id), 0x100004) << id;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << id;
    EXPECT_EQ(mask, 0u);
  }
  EXPECT_TRUE(fake::log().calls.empty());
}

TEST_F(Probe, SuccessWithoutObjectIsNotSupport) {
  fake::script().createWithoutObject.insert(100);
  uint32_t mask = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ProbeEncoder(&mask, 100), kProbeNoObject);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " -- [Libx264 Codec] not support. ret = 0\n");
  EXPECT_EQ(mask, 0u);
}

TEST_F(Probe, DefaultConfigurationByteForByte) {
  testing::internal::CaptureStdout();
  ProbeEncoder(nullptr, 100);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(fake::log().configs.size(), 1u);
  EncoderConfig expected;
  std::memset(&expected, 0, sizeof expected);
  const int32_t fields[10] = {720, 1280, 15, 25, 2, 2, 1500, 1500, 1500, 1};
  std::memcpy(&expected, fields, sizeof fields);
  EXPECT_EQ(std::memcmp(&fake::log().configs[0], &expected, sizeof expected), 0);
  EXPECT_EQ(std::memcmp(&ProbeDefaultConfig(), &expected, sizeof expected), 0);
}
