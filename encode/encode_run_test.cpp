// The encode run against the scriptable fake encoder library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "encode/encode_row.h"
#include "encode/out_stream.h"
#include "encode/print_test_case.h"
#include "encode/testing/case_encoder.h"
#include "encode/testing/encode_report_parse.h"
#include "encoder/frame_format.h"
#include "platform/clock.h"
#include "tests/fake_encoder.h"
#include "tests/test_support.h"

using namespace encode;

#if defined(__SANITIZE_ADDRESS__)
#define ZR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZR_ASAN 1
#endif
#endif

// Which arrays the run releases: array delete is replaced in this executable and records the
// addresses it is given. Under AddressSanitizer the replacement would defeat its own checks, and
// its leak check shows an unreleased packet instead.
#if !defined(ZR_ASAN)
namespace {
constexpr int kMaxTracked = 1 << 16;
bool trackDeletes = false;
const void* releasedArrays[kMaxTracked];
int releasedCount = 0;
void TrackDelete(void* address) {
  if (trackDeletes && address != nullptr && releasedCount < kMaxTracked) {
    releasedArrays[releasedCount++] = address;
  }
}
}  // namespace
void operator delete[](void* address) noexcept {
  TrackDelete(address);
  std::free(address);
}
void operator delete[](void* address, std::size_t) noexcept {
  TrackDelete(address);
  std::free(address);
}
#endif

namespace {

using testing_support::TempDir;

constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 16;
constexpr int kPacketSize = 16;  // the fake's default

// Keeps every block written, so the order of parameter sets and packets can be checked.
class MemoryStream final : public encode::ZrOutStream {
 public:
  void write(const void* bytes, int32_t count) override {
    blocks.emplace_back(static_cast<const char*>(bytes), static_cast<size_t>(count));
  }
  std::vector<std::string> blocks;
};

// The bytes of fake packet number k.
std::string PacketBytes(int k) {
  std::string bytes(kPacketSize, static_cast<char>(k & 0xFF));
  bytes.replace(0, 4, std::string("\0\0\0\1", 4));
  return bytes;
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Returns how often text occurs in out.
int Occurrences(const std::string& out, const std::string& text) {
  int count = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++count;
  return count;
}

// Standard input from /dev/null while it lives, as for a run without a terminal.
class StdinFromDevNull {
 public:
  StdinFromDevNull() : saved_(dup(STDIN_FILENO)) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  ~StdinFromDevNull() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

class EncodeRun : public testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    clip = dir.File("clip.yuv");
    testing_support::WriteNumberedClip(clip, kWidth, kHeight, 10);
    config::TestCase& testCase = batch.testCase;
    testCase.inputFile = clip;
    testCase.outputFile = clip + ".h264";
    testCase.encoderId = 100;
    testCase.width = kWidth;
    testCase.height = kHeight;
    testCase.fps = 30;
    testCase.frameCount = 10;
    testCase.rcMode = 1;
    testCase.bitrate = 1000;
    // Sentinels: a run that refuses must leave them.
    testCase.measuredFps = -1.0;
    testCase.measuredBitrate = -2.0;
  }
  void TearDown() override { EXPECT_EQ(fake::log().liveObjects, 0); }

  // Runs the case into sink and returns what it printed.
  std::string Run() {
    testing::internal::CaptureStdout();
    batch.EncodeToStream(clip, sink);
    return testing::internal::GetCapturedStdout();
  }

  // Returns "Config:\n" and the print of the case, the start of every run that found its input.
  std::string ConfigText() const {
    std::ostringstream text;
    PrintTestCase(text, batch.testCase);
    return "Config:\n" + text.str();
  }

  // Returns whether the run printed nothing after the case but message, created no encoder and
  // left the case alone.
  void ExpectRefused(const std::string& out, const std::string& message) {
    EXPECT_EQ(out, ConfigText() + message);
    EXPECT_TRUE(fake::log().calls.empty());
    EXPECT_EQ(batch.testCase.measuredFps, -1.0);
    EXPECT_EQ(batch.testCase.measuredBitrate, -2.0);
    EXPECT_TRUE(sink.blocks.empty());
  }

  TempDir dir;
  std::string clip;
  CaseEncoder batch;
  MemoryStream sink;
};

}  // namespace

TEST_F(EncodeRun, CallsTheLibraryInContractOrderAndPrintsTheReport) {
  batch.testCase.frameCount = 3;
  batch.testCase.optstring = "preset=veryfast";
  const std::string out = Run();
  EXPECT_EQ(fake::log().calls,
            (std::vector<std::string>{"create 100", "configure", "open", "addPicture", "getPacket",
                                      "getVps", "getSps", "getPps", "addPicture", "getPacket",
                                      "addPicture", "getPacket", "getPacket", "close", "release"}));
  const std::string start = ConfigText() +
                            "Create encoder Libx264 Codec.encoderConfig.configString:"
                            "preset=veryfast\nbitrate 3.840000, rfps ";
  EXPECT_EQ(out.substr(0, start.size()), start);
  const EncodeReport report = ParseEncodeReport(out);
  ASSERT_TRUE(report.found) << out;
  EXPECT_EQ(report.fps, 30);
  EXPECT_EQ(report.added, 3);
  EXPECT_EQ(report.addErrors, 0);
  EXPECT_EQ(report.got, 3);
  EXPECT_EQ(report.gotErrors, 0);
  EXPECT_EQ(report.keyPictures, 1);
  EXPECT_EQ(report.pPictures, 2);
  // 48 bytes in 3 pictures at 30 fps.
  EXPECT_DOUBLE_EQ(batch.testCase.measuredBitrate, 48 * 8.0 / 1000.0 / 3 * 30);
  EXPECT_GE(batch.testCase.measuredFps, 0.0);
}

TEST_F(EncodeRun, ReturnsItsCountsAndStatusAsARecord) {
  fake::script().frameTypes = {3, 4, 4, 1, 2, 7};
  fake::script().refusedPictures = {2};
  batch.testCase.frameCount = 7;
  Run();
  const EncodeResult& result = batch.last;
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.picturesAccepted, 6);
  EXPECT_EQ(result.picturesRefused, 1);
  EXPECT_EQ(result.packetsEncoded, 6);
  EXPECT_EQ(result.pictureI, 1);
  EXPECT_EQ(result.pictureIntra, 1);
  EXPECT_EQ(result.pictureB, 2);
  EXPECT_EQ(result.pictureP, 2);  // 1 and the unknown 7
  EXPECT_EQ(result.packetTypes, (std::vector<int32_t>{3, 4, 4, 1, 2, 7}));
  EXPECT_EQ(result.bytes, 6u * 16);
  EXPECT_DOUBLE_EQ(result.bitrateKbps, batch.testCase.measuredBitrate);
  EXPECT_EQ(result.fps, batch.testCase.measuredFps);
  // A refused picture fails the run, with the encoder's own reason.
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "1 of 7 pictures refused: fake: picture refused");

  fake::Reset();
  fake::script().refusedPictures.clear();
  Run();
  EXPECT_TRUE(batch.last.ok) << batch.last.reason;
  EXPECT_EQ(batch.last.reason, "");
}

TEST_F(EncodeRun, RunThatStopsEarlySaysWhyAndMeasuresNothing) {
  struct Case {
    const char* what;
    int32_t encoderId;
    bool missingInput;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"missing input", 100, true, "cannot open the input file "},
      {"id outside the table", 7, false, "unsupported encoder 7"},
  };
  for (const Case& c : cases) {
    fake::Reset();
    batch.testCase.encoderId = c.encoderId;
    testing::internal::CaptureStdout();
    batch.EncodeToStream(c.missingInput ? dir.File("none.yuv") : clip, sink);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(batch.last.ok) << c.what;
    EXPECT_FALSE(batch.last.finished) << c.what;
    EXPECT_EQ(batch.last.reason.rfind(c.reason, 0), 0u) << c.what << ": " << batch.last.reason;
    EXPECT_EQ(batch.testCase.measuredFps, -1.0) << c.what;
  }
}

TEST_F(EncodeRun, ReadsTheInputCyclicallyAndFlagsOnlyTheLastPosition) {
  testing_support::WriteNumberedClip(clip, kWidth, kHeight, 100);
  batch.testCase.frameCount = 250;
  Run();
  const std::vector<fake::PictureRecord>& pictures = fake::log().pictures;
  ASSERT_EQ(pictures.size(), 250u);
  for (int p = 0; p < 250; ++p) {
    const fake::PictureRecord& picture = pictures[static_cast<size_t>(p)];
    const int frame = p % 100;  // 0-99, 0-99, 0-49
    EXPECT_EQ(picture.firstY, frame) << p;
    EXPECT_EQ(picture.firstU, (128 + frame) & 0xFF) << p;
    EXPECT_EQ(picture.firstV, (64 + frame) & 0xFF) << p;
    EXPECT_EQ(picture.flags, p == 249 ? kPictureFlagLast : 0u) << p;
    EXPECT_EQ(picture.timestamp, 33 * (p + 1)) << p;
    EXPECT_EQ(picture.fourcc, kFourccI420);
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.strides[0], kWidth);
    EXPECT_EQ(picture.strides[2], kWidth / 2);
  }
}

// Both speeds are encoded packets per second of the run's own time: with every getPacket taking
// at least 5 ms, ten packets in at least 70 ms (14 calls) can come out no faster than 10 * 1000 /
// 70, and no slower than over the whole wall time of the call.
TEST_F(EncodeRun, SpeedIsEncodedPacketsPerSecondOfTheRun) {
  fake::script().onGetPacket = [] { platform::SleepMilliseconds(5); };
  fake::script().packetLag = 3;
  const uint32_t before = platform::TickCount();
  const std::string out = Run();
  const uint32_t wall = platform::TickCount() - before;
  const EncodeReport report = ParseEncodeReport(out);
  ASSERT_TRUE(report.found) << out;
  ASSERT_EQ(report.got, 10);
  const double slowest = 10 * 1000.0 / (wall + 1);
  const double fastest = 10 * 1000.0 / 70;
  EXPECT_GE(batch.testCase.measuredFps, slowest);
  EXPECT_LE(batch.testCase.measuredFps, fastest);
  EXPECT_NEAR(report.rfps, batch.testCase.measuredFps, 1e-5);
  // The second speed is taken a moment later: never faster.
  EXPECT_GE(report.speed, slowest - 0.01);
  EXPECT_LE(report.speed, batch.testCase.measuredFps + 0.01);
}

TEST_F(EncodeRun, TimestampsAdvanceByTheTruncatedFrameDuration) {
  const struct {
    int32_t fps;
    int32_t step;
  } cases[] = {{30, 33}, {25, 40}, {7, 142}, {1000, 1}, {3000, 0}};
  for (const auto& c : cases) {
    fake::Reset();
    batch.testCase.fps = c.fps;
    batch.testCase.frameCount = 4;
    Run();
    ASSERT_EQ(fake::log().pictures.size(), 4u);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(fake::log().pictures[static_cast<size_t>(p)].timestamp, c.step * (p + 1)) << c.fps;
    }
  }
}

TEST_F(EncodeRun, RatioRatesTimeEachPictureByItsNumberAndGoToTheEncoderWhole) {
  // 30000/1001: picture n carries n * 1001 / 30 ms truncated, so no rounding adds up (a step of
  // 33 would give 330 at picture 10, not 333); the configuration carries the ratio.
  batch.testCase.fps = 30;
  batch.testCase.fpsNum = 30000;
  batch.testCase.fpsDen = 1001;
  batch.testCase.frameCount = 10;
  const std::string out = Run();
  ASSERT_EQ(fake::log().pictures.size(), 10u);
  const int32_t expected[] = {33, 66, 100, 133, 166, 200, 233, 266, 300, 333};
  for (int p = 0; p < 10; ++p) {
    EXPECT_EQ(fake::log().pictures[static_cast<size_t>(p)].timestamp, expected[p]) << p;
  }
  ASSERT_EQ(fake::log().configs.size(), 1u);
  EXPECT_EQ(fake::log().configs[0].fps, 30000);
  EXPECT_EQ(fake::log().configs[0].fpsDenominator, 1001);
  EXPECT_EQ(fake::log().configs[0].formatCode, 0);
  // The bitrate is the mean packet size at exactly 30000/1001 pictures per second.
  const EncodeReport report = ParseEncodeReport(out);
  ASSERT_TRUE(report.found) << out;
  EXPECT_DOUBLE_EQ(batch.last.bitrateKbps, static_cast<double>(batch.last.bytes) * 8.0 / 1000.0 /
                                               batch.last.packetsEncoded * 30000.0 / 1001.0);
}

TEST_F(EncodeRun, AWholeRateAndYuv420pLeaveTheConfigurationAsItWas) {
  Run();
  ASSERT_EQ(fake::log().configs.size(), 1u);
  EXPECT_EQ(fake::log().configs[0].fps, batch.testCase.fps);
  EXPECT_EQ(fake::log().configs[0].fpsDenominator, 0);
  EXPECT_EQ(fake::log().configs[0].formatCode, 0);
}

TEST_F(EncodeRun, FeedsPicturesOfTheCasesPixfmtAndRefusesAnUnknownOne) {
  const FrameFormat& format = *FindFrameFormat("yuv444p10le");
  // Every sample 0x0303 = 771, within 10 bits.
  testing_support::WriteFile(
      clip, std::string(FrameLayout(format, kWidth, kHeight).frameBytes * 3, '\x03'));
  batch.testCase.pixfmt = "yuv444p10le";
  batch.testCase.frameCount = 3;
  Run();
  ASSERT_EQ(fake::log().pictures.size(), 3u);
  EXPECT_EQ(fake::log().pictures[0].fourcc, format.fourcc);
  EXPECT_EQ(fake::log().pictures[0].strides[0], 2 * kWidth);
  EXPECT_EQ(fake::log().pictures[0].strides[2], 2 * kWidth);
  EXPECT_EQ(fake::log().configs[0].formatCode, format.code);

  fake::Reset();
  batch.testCase.pixfmt = "yuv411p";
  const std::string out = Run();
  EXPECT_FALSE(batch.last.ok);
  EXPECT_EQ(batch.last.reason.rfind("pixfmt \"yuv411p\" is not a sample format", 0), 0u)
      << batch.last.reason;
  EXPECT_NE(out.find("Error: pixfmt \"yuv411p\" is not a sample format the harness reads; the "
                     "accepted ones are yuv420p, "),
            std::string::npos)
      << out;
  EXPECT_TRUE(fake::log().calls.empty());
}

TEST_F(EncodeRun, ASampleAboveTheBitDepthStopsTheRunBeforeTheEncoderSeesIt) {
  // An encoder handed 10-bit samples above 1023 may abort (libaom does) or code them as some
  // other value; the measurement would then compare what the format does not hold.
  for (const auto& [pixfmt, depth] : {std::pair<const char*, int>{"yuv420p10le", 10},
                                      std::pair<const char*, int>{"yuv420p12le", 12}}) {
    fake::Reset();
    const FrameGeometry g = FrameLayout(*FindFrameFormat(pixfmt), kWidth, kHeight);
    std::vector<uint16_t> samples(g.frameBytes / 2 * 3, static_cast<uint16_t>((1 << depth) - 1));
    // Frame 1, U plane, row 2, column 3.
    const size_t at = (g.frameBytes + g.planes[1].offset + 2 * g.planes[1].stride) / 2 + 3;
    samples[at] = static_cast<uint16_t>(1 << depth);
    testing_support::WriteFile(
        clip, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2));
    batch.testCase.pixfmt = pixfmt;
    batch.testCase.frameCount = 3;
    const std::string out = Run();
    EXPECT_FALSE(batch.last.ok) << pixfmt;
    EXPECT_EQ(fake::log().pictures.size(), 1u) << pixfmt;
    const std::string why = "frame 1 of the input file " + clip + " holds the sample value " +
                            std::to_string(1 << depth) + " (U plane, row 2, column 3), above " +
                            std::to_string((1 << depth) - 1) + ", the largest " +
                            std::to_string(depth) + "-bit value: the clip is not " + pixfmt +
                            " as read";
    EXPECT_EQ(batch.last.reason, why);
    EXPECT_NE(out.find("Error: " + why + "; the rest of the case is not encoded.\n"),
              std::string::npos)
        << out;
  }
}

TEST_F(EncodeRun, LaggingPacketsComeOutInTheDrainAndAllCount) {
  fake::script().packetLag = 3;
  const std::string out = Run();
  const std::vector<std::string>& calls = fake::log().calls;
  // Ten positions with one getPacket each (the first three find nothing yet), then three
  // drained packets and the final false.
  EXPECT_EQ(fake::CountCalls("getPacket"), 14);
  const std::vector<std::string> tail(calls.end() - 8, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"addPicture", "getPacket", "getPacket", "getPacket",
                                            "getPacket", "getPacket", "close", "release"}));
  const EncodeReport report = ParseEncodeReport(out);
  ASSERT_TRUE(report.found) << out;
  EXPECT_EQ(report.got, 10);
  EXPECT_EQ(report.gotErrors, 0);
  EXPECT_EQ(sink.blocks.size(), 11u);  // the parameter sets and ten packets
  EXPECT_EQ(sink.blocks.back(), PacketBytes(9));
}

TEST_F(EncodeRun, RefusedPicturesPrintTheLibraryTextAndCountAsErrorFrames) {
  fake::script().refusedPictures = {2, 5};
  fake::script().refuseError = "fake: queue full";
  const std::string out = Run();
  EXPECT_EQ(Occurrences(out, "\nencode error : fake: queue full\n"), 2);
  const EncodeReport report = ParseEncodeReport(out);
  ASSERT_TRUE(report.found) << out;
  EXPECT_EQ(report.added, 10);
  EXPECT_EQ(report.addErrors, 2);
  EXPECT_EQ(report.got, 8);
  // The run went on to the end: the last position still carried the flag.
  EXPECT_EQ(fake::log().pictures.back().flags, kPictureFlagLast);
}

TEST_F(EncodeRun, EncoderThatRefusedToOpenShowsAsRefusedPictures) {
  fake::script().refuseOpen = {100};
  batch.testCase.frameCount = 4;
  const std::string out = Run();
  EXPECT_EQ(Occurrences(out, "encode error : fake: not open\n"), 4);
  const EncodeReport report = ParseEncodeReport(out);
  ASSERT_TRUE(report.found) << out;
  EXPECT_EQ(report.added, 4);
  EXPECT_EQ(report.addErrors, 4);
  EXPECT_EQ(report.got, 0);
  EXPECT_TRUE(std::isnan(batch.testCase.measuredBitrate));
  EXPECT_EQ(fake::CountCalls("close"), 1);
  EXPECT_EQ(fake::CountCalls("release"), 1);
}

TEST_F(EncodeRun, EmptyPacketsCountAsErrorFramesAndEveryPacketIsReleased) {
  fake::script().frameTypes = {kFrameTypeKey, kFrameTypeNone, kFrameTypeP, kFrameTypeNone};
  batch.testCase.frameCount = 8;
#if !defined(ZR_ASAN)
  releasedCount = 0;
  trackDeletes = true;
#endif
  const std::string out = Run();
#if !defined(ZR_ASAN)
  trackDeletes = false;
  const std::vector<const uint8_t*>& delivered = fake::log().packetData;
  ASSERT_EQ(delivered.size(), 8u);
  for (const uint8_t* data : delivered) {
    const int given = static_cast<int>(std::count(delivered.begin(), delivered.end(), data));
    const int released = static_cast<int>(
        std::count(releasedArrays, releasedArrays + releasedCount, static_cast<const void*>(data)));
    EXPECT_GE(released, given) << "packet data not released with delete[]";
  }
#endif
  const EncodeReport report = ParseEncodeReport(out);
  ASSERT_TRUE(report.found) << out;
  EXPECT_EQ(report.got, 8);
  EXPECT_EQ(report.gotErrors, 4);
  EXPECT_EQ(report.keyPictures, 2);
  EXPECT_EQ(report.pPictures, 2);
  const std::string header = Bytes(fake::script().sps) + Bytes(fake::script().pps);
  EXPECT_EQ(sink.blocks, (std::vector<std::string>{header, PacketBytes(0), PacketBytes(2), header,
                                                   PacketBytes(4), PacketBytes(6)}));
  // Only the four pictures count, in bytes and in the average.
  EXPECT_DOUBLE_EQ(batch.testCase.measuredBitrate, 4 * 16 * 8.0 / 1000.0 / 4 * 30);
}

TEST_F(EncodeRun, ParameterSetsPrecedeEachKeyPictureAndStayOutOfTheBitrate) {
  fake::script().vps = {0, 0, 0, 1, 0x40, 0x01, 0x0C};
  fake::script().frameTypes = {
      kFrameTypeKey, kFrameTypeP, kFrameTypeP, kFrameTypeI, kFrameTypeB, kFrameTypeKey, 7};
  fake::script().packetSize = 40;
  batch.testCase.frameCount = 7;
  const std::string out = Run();
  const std::string header =
      Bytes(fake::script().vps) + Bytes(fake::script().sps) + Bytes(fake::script().pps);
  ASSERT_EQ(sink.blocks.size(), 9u);
  EXPECT_EQ(sink.blocks[0], header);
  EXPECT_EQ(sink.blocks[6], header);
  for (size_t block : {1u, 2u, 3u, 4u, 5u, 7u, 8u}) EXPECT_EQ(sink.blocks[block].size(), 40u);
  // VPS, SPS, PPS are asked for in that order, once per key picture.
  EXPECT_EQ(fake::CountCalls("getVps"), 2);
  const std::vector<std::string>& calls = fake::log().calls;
  const auto vps = std::find(calls.begin(), calls.end(), "getVps");
  ASSERT_LE(vps + 3, calls.end());
  EXPECT_EQ(std::vector<std::string>(vps, vps + 3),
            (std::vector<std::string>{"getVps", "getSps", "getPps"}));
  const EncodeReport report = ParseEncodeReport(out);
  ASSERT_TRUE(report.found) << out;
  EXPECT_EQ(report.keyPictures, 2);
  EXPECT_EQ(report.intraPictures, 1);
  EXPECT_EQ(report.pPictures, 3);  // two P pictures and the unknown type 7
  EXPECT_EQ(report.bPictures, 1);
  EXPECT_DOUBLE_EQ(batch.testCase.measuredBitrate, 7 * 40 * 8.0 / 1000.0 / 7 * 30);
}

TEST_F(EncodeRun, ConfigurationCarriesTheCaseAndTheRateFields) {
  const struct {
    int32_t rcMode;
    int32_t curQP;
    int32_t bitrate;
    int32_t qp;
    int32_t bitrate3;
  } cases[] = {{0, 27, 0, 27, 0},     {0, 32, 1000, 32, 500}, {1, 27, 1001, 0, 500},
               {2, 27, 1001, 0, 500}, {1, 27, 0, 0, 0},       {3, 22, -1001, 0, -500}};
  for (const auto& c : cases) {
    fake::Reset();
    batch.testCase.rcMode = c.rcMode;
    batch.testCase.curQP = c.curQP;
    batch.testCase.bitrate = c.bitrate;
    batch.testCase.fps = 25;
    batch.testCase.optstring = "tune=psnr";
    batch.testCase.preset = "slow";
    Run();
    ASSERT_EQ(fake::log().configs.size(), 1u);
    EncoderConfig expected;
    std::memset(&expected, 0, sizeof expected);
    expected.width = kWidth;
    expected.height = kHeight;
    expected.fps = 25;
    expected.rcMode = c.rcMode;
    expected.bitrate1 = c.bitrate;
    expected.bitrate2 = c.bitrate;
    expected.bitrate3 = c.bitrate3;
    expected.qp = c.qp;
    std::strcpy(expected.configString, "tune=psnr");  // the preset is not passed
    EXPECT_EQ(std::memcmp(&fake::log().configs[0], &expected, sizeof expected), 0)
        << "rcMode " << c.rcMode << " bitrate " << c.bitrate;
  }
}

TEST_F(EncodeRun, ZeroFrameCountDrainsAndStoresNotANumber) {
  batch.testCase.frameCount = 0;
  const std::string out = Run();
  EXPECT_EQ(fake::log().calls, (std::vector<std::string>{"create 100", "configure", "open",
                                                         "getPacket", "close", "release"}));
  const EncodeReport report = ParseEncodeReport(out);
  ASSERT_TRUE(report.found) << out;
  EXPECT_EQ(report.added, 0);
  EXPECT_EQ(report.addErrors, 0);
  EXPECT_EQ(report.got, 0);
  EXPECT_TRUE(std::isnan(batch.testCase.measuredBitrate));
  EXPECT_TRUE(sink.blocks.empty());
}

// With no packet out, the speed is 0 whether or not a millisecond passed (0 / 0 would print as
// "-nan" or "nan" by chance of the clock).
TEST_F(EncodeRun, RunWithoutPacketsRanAtZeroFramesPerSecond) {
  const struct {
    int32_t frameCount;
    bool refuseOpen;
    bool slow;  // a millisecond surely passes
  } cases[] = {{0, false, false}, {4, true, false}, {4, true, true}};
  for (const auto& c : cases) {
    fake::Reset();
    if (c.refuseOpen) fake::script().refuseOpen = {100};
    if (c.slow) {
      fake::script().onGetPacket = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      };
    }
    batch.testCase.frameCount = c.frameCount;
    batch.testCase.measuredFps = -1;
    const std::string out = Run();
    const EncodeReport report = ParseEncodeReport(out);
    ASSERT_TRUE(report.found) << out;
    EXPECT_EQ(report.got, 0);
    EXPECT_EQ(batch.testCase.measuredFps, 0.0) << "frameCount " << c.frameCount;
    EXPECT_FALSE(std::signbit(batch.testCase.measuredFps));
    EXPECT_NE(out.find(", rfps 0.000000, fps "), std::string::npos) << out;
    EXPECT_NE(out.find("done.  0.00 FPS\n"), std::string::npos) << out;
  }
}

TEST_F(EncodeRun, CreateFailurePrintsHexCodeAndDoesNotWaitWithoutInput) {
  const struct {
    int32_t result;
    bool withoutObject;
    const char* printed;
  } cases[] = {{static_cast<int32_t>(0x8000ABCDu), false, "8000abcd"},
               {kZrErrorNotAvailable, false, "20012"},
               {-1, false, "ffffffff"},
               {kZrOk, true, "0"}};
  const StdinFromDevNull noInput;
  alarm(60);  // a wait for a key would end the test here instead of hanging the suite
  for (const auto& c : cases) {
    fake::Reset();
    if (c.withoutObject) {
      fake::script().createWithoutObject.insert(100);
    } else {
      fake::script().createResult[100] = c.result;
    }
    const std::string out = Run();
    EXPECT_EQ(out, ConfigText() + "Create encoder Libx264 Codec.error, code: " + c.printed +
                       "\nPress any key to continue . . . \n");
    EXPECT_EQ(fake::log().calls, std::vector<std::string>{"create 100"});
    EXPECT_EQ(batch.testCase.measuredFps, -1.0);
    EXPECT_EQ(batch.testCase.measuredBitrate, -2.0);
  }
  alarm(0);
}

TEST_F(EncodeRun, UnknownEncoderIdIsReportedWithoutCreatingOne) {
  batch.testCase.encoderId = 55;
  ExpectRefused(Run(), "Create unsupported encoder: 55.\n");
}

TEST_F(EncodeRun, MissingInputIsReportedBeforeAnything) {
  clip = dir.File("missing.yuv");
  testing::internal::CaptureStdout();
  batch.EncodeToStream(clip, sink);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: can not find input file: " + clip + "\n");
  EXPECT_TRUE(fake::log().calls.empty());
  EXPECT_EQ(batch.testCase.measuredFps, -1.0);
}

TEST_F(EncodeRun, CasesThatCannotRunAreRefusedBeforeTheEncoderIsCreated) {
  const struct {
    const char* what;
    int32_t config::TestCase::*field;
    int32_t value;
    const char* message;
  } cases[] = {
      {"width", &config::TestCase::width, 0,
       "Error: width 0 is not positive; the case is not encoded.\n"},
      {"width", &config::TestCase::width, -16,
       "Error: width -16 is not positive; the case is not encoded.\n"},
      {"height", &config::TestCase::height, 0,
       "Error: height 0 is not positive; the case is not encoded.\n"},
      {"fps", &config::TestCase::fps, 0,
       "Error: fps 0 is not positive; the case is not encoded.\n"},
      {"fps", &config::TestCase::fps, -30,
       "Error: fps -30 is not positive; the case is not encoded.\n"},
      {"frameCount", &config::TestCase::frameCount, -1,
       "Error: frameCount -1 is negative; the case is not encoded.\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    batch.testCase.*c.field = c.value;
    const std::string out = Run();
    SCOPED_TRACE(c.what);
    ExpectRefused(out, c.message);
  }
}

TEST_F(EncodeRun, InputWithoutAWholeFrameIsRefusedNamingTheFile) {
  for (size_t bytes : {size_t{0}, size_t{383}}) {
    fake::Reset();
    testing_support::WriteFile(clip, std::string(bytes, 'x'));
    const std::string out = Run();
    SCOPED_TRACE(bytes);
    ExpectRefused(out, "Error: input file holds no whole 16x16 frame: " + clip + "\n");
  }
}

// A 65535x65535 frame holds 6,442,254,337 bytes; in 32 bits that wraps to 2,147,287,041, so a file
// of that size seemed to hold a frame and the run then allocated the planes of a frame it could
// never read. Sparse files: no disk space is used.
TEST_F(EncodeRun, LargeFramesAreCountedBy64BitSize) {
  testing_support::WriteFile(clip, "");
  ASSERT_EQ(truncate(clip.c_str(), 2147287041), 0);
  batch.testCase.width = 65535;
  batch.testCase.height = 65535;
  const std::string out = Run();
  ExpectRefused(out, "Error: input file holds no whole 65535x65535 frame: " + clip + "\n");
  EXPECT_FALSE(batch.last.ok);
  EXPECT_EQ(batch.last.reason, "input file holds no whole 65535x65535 frame");
}

// A frame the memory cannot hold refuses the case with one message, before the encoder is
// created; the process goes on. Run in a child whose address space cannot grow by the frame.
TEST_F(EncodeRun, AFrameThatCannotBeAllocatedRefusesTheCase) {
#ifdef ZR_ASAN
  GTEST_SKIP() << "the address sanitizer's allocator aborts instead of failing an allocation";
#else
  testing_support::WriteFile(clip, "");
  ASSERT_EQ(truncate(clip.c_str(), 4096 * 16384 * 3 / 2), 0);  // one frame of 96 MiB, sparse
  batch.testCase.width = 4096;
  batch.testCase.height = 16384;
  const std::string expected =
      ConfigText() +
      "Error: not enough memory for one 4096x16384 frame (100663296 bytes): " + clip + "\n";
  EXPECT_EXIT(
      {
        testing_support::LimitAddressSpaceGrowth(64 << 20);
        const std::string out = Run();
        const bool refused =
            out == expected && fake::log().calls.empty() && !batch.last.ok &&
            batch.last.reason == "not enough memory for one 4096x16384 frame (100663296 bytes)" &&
            batch.testCase.measuredFps == -1.0 && sink.blocks.empty();
        if (!refused)
          std::fprintf(stderr, "printed: %s\nreason: %s\n", out.c_str(), batch.last.reason.c_str());
        std::exit(refused ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
#endif
}

// The library gets no length for the parameter sets; the run must stay sound whatever it writes
// and reports, and writes only parameter sets that fit the 4096-byte buffer.
TEST_F(EncodeRun, ParameterSetsThatDoNotFitAreRefusedWithoutHarm) {
  const std::vector<uint8_t> big(5000, 0x42);
  const std::vector<uint8_t> small = {0, 0, 0, 1, 0x67, 0xAA};
  const struct {
    const char* what;
    std::vector<uint8_t> vps;
    std::vector<uint8_t> sps;
    std::optional<int32_t> spsLength;
    std::vector<uint8_t> pps;
    const char* lengths;  // empty: the sets fit and are written
  } cases[] = {
      {"sps too large", {}, big, {}, small, "VPS 0, SPS 5000, PPS 0"},
      {"length beyond what was written", {}, small, 5000, small, "VPS 0, SPS 5000, PPS 0"},
      {"wrote more than it says", {}, big, 6, small, "VPS 0, SPS 6, PPS 6"},
      {"negative length", {}, small, -1, small, "VPS 0, SPS -1, PPS 0"},
      {"one byte too many",
       std::vector<uint8_t>(2000, 1),
       std::vector<uint8_t>(2000, 2),
       {},
       std::vector<uint8_t>(97, 3),
       "VPS 2000, SPS 2000, PPS 97"},
      {"exactly the buffer",
       std::vector<uint8_t>(2000, 1),
       std::vector<uint8_t>(2000, 2),
       {},
       std::vector<uint8_t>(96, 3),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Reset();
    sink.blocks.clear();
    fake::script().vps = c.vps;
    fake::script().sps = c.sps;
    fake::script().spsLength = c.spsLength;
    fake::script().pps = c.pps;
    fake::script().frameTypes = {kFrameTypeKey, kFrameTypeP, kFrameTypeKey};
    batch.testCase.frameCount = 3;
    const std::string out = Run();
    const std::string message = std::string("Error: parameter sets (") + c.lengths +
                                " bytes) do not fit the 4096-byte header buffer; not written.\n";
    const EncodeReport report = ParseEncodeReport(out);
    ASSERT_TRUE(report.found) << out;
    EXPECT_EQ(report.got, 3);
    EXPECT_EQ(report.keyPictures, 2);
    if (*c.lengths != '\0') {
      EXPECT_EQ(Occurrences(out, message), 2) << out;
      EXPECT_EQ(sink.blocks,
                (std::vector<std::string>{PacketBytes(0), PacketBytes(1), PacketBytes(2)}));
    } else {
      const std::string header = Bytes(c.vps) + Bytes(c.sps) + Bytes(c.pps);
      ASSERT_EQ(header.size(), 4096u);
      EXPECT_EQ(sink.blocks, (std::vector<std::string>{header, PacketBytes(0), PacketBytes(1),
                                                       header, PacketBytes(2)}));
    }
    EXPECT_DOUBLE_EQ(batch.testCase.measuredBitrate, 3 * 16 * 8.0 / 1000.0 / 3 * 30);
  }
}

TEST_F(EncodeRun, PacketsWithoutDataCountButWriteNothing) {
  fake::script().nullData = true;
  batch.testCase.frameCount = 3;
  const std::string out = Run();
  const EncodeReport report = ParseEncodeReport(out);
  ASSERT_TRUE(report.found) << out;
  EXPECT_EQ(report.got, 3);
  EXPECT_EQ(report.gotErrors, 0);
  ASSERT_EQ(sink.blocks.size(), 1u);  // the parameter sets alone
}

// With rewind the run loops without end: it never flags a last picture, writes nothing and
// keeps counting timestamps. The fake ends the child process after three rounds.
TEST_F(EncodeRun, RewindLoopsWithoutEndAndWritesNothing) {
  testing_support::WriteNumberedClip(clip, kWidth, kHeight, 100);
  batch.testCase.frameCount = 150;
  batch.testCase.rewind = 1;
  EXPECT_EXIT(
      {
        fake::script().onGetPacket = [this] {
          const std::vector<fake::PictureRecord>& pictures = fake::log().pictures;
          if (pictures.size() < 450) return;
          bool sound = sink.blocks.empty() && fake::CountCalls("getVps") >= 1;
          for (size_t p = 0; p < pictures.size(); ++p) {
            sound = sound && pictures[p].flags == 0 && pictures[p].firstY == (p % 150) % 100 &&
                    pictures[p].timestamp == static_cast<int32_t>(33 * (p + 1));
          }
          std::fflush(stdout);
          _exit(sound ? 0 : 1);
        };
        batch.EncodeToStream(clip, sink);
        _exit(2);  // the run returned
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(EncodeRun, EncodeWritesTheBitstreamFileAndClosesIt) {
  batch.testCase.frameCount = 3;
  const std::string output = dir.File("clip.yuv.h264");
  testing::internal::CaptureStdout();
  batch.Encode(clip, output);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing_support::ReadFile(output), Bytes(fake::script().sps) +
                                                   Bytes(fake::script().pps) + PacketBytes(0) +
                                                   PacketBytes(1) + PacketBytes(2));
}

TEST_F(EncodeRun, BitstreamThatCannotBeOpenedFailsTheRunBeforeTheEncoderIsCreated) {
  // An earlier run's bitstream may lie behind any of these; the decoder must never read it as
  // this run's. (Tests may run as root, where permissions stop no write: these paths fail for
  // every user.)
  testing_support::WriteFile(dir.File("plain"), "");
  ASSERT_EQ(mkdir(dir.File("folder.h264").c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::string path;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"missing folder", dir.File("no-such-folder/clip.yuv.h264"), "No such file or directory"},
      {"a folder at the path", dir.File("folder.h264"), "Is a directory"},
      {"a file as a folder of the path", dir.File("plain/clip.yuv.h264"), "Not a directory"},
      {"a name too long for the file system", dir.File(std::string(300, 'n') + ".h264"),
       "File name too long"},
  };
  for (const Case& c : cases) {
    fake::Reset();
    batch.testCase.measuredFps = -1.0;
    batch.testCase.measuredBitrate = -2.0;
    testing::internal::CaptureStdout();
    batch.Encode(clip, c.path);
    const std::string out = testing::internal::GetCapturedStdout();
    ExpectRefused(out, "");
    EXPECT_FALSE(batch.last.ok) << c.what;
    EXPECT_FALSE(batch.last.finished) << c.what;
    EXPECT_EQ(batch.last.reason,
              "cannot open the bitstream file " + c.path + " for writing: " + c.why)
        << c.what;
  }
}

TEST_F(EncodeRun, InputThatIsNoRegularFileIsRefusedBeforeAnythingIsCreated) {
  // /dev/zero would be an endless clip, a FIFO would block the open for ever, a folder has no
  // frames; none of them may leave a bitstream file behind.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
  struct Case {
    std::string input;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"/dev/zero", "is not a regular file (a character device)"},
      {dir.File("fifo"), "is not a regular file (a FIFO)"},
      {dir.File("folder"), "is a directory"},
  };
  for (const Case& c : cases) {
    fake::Reset();
    const std::string bitstream = dir.File("out.h264");
    testing::internal::CaptureStdout();
    batch.Encode(c.input, bitstream);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: can not find input file: " + c.input + "\n");
    EXPECT_EQ(batch.last.reason, "cannot open the input file " + c.input + ": " + c.why);
    EXPECT_TRUE(fake::log().calls.empty()) << c.input;
    EXPECT_FALSE(testing_support::FileExists(bitstream)) << c.input;
  }
}

TEST_F(EncodeRun, BitstreamWriteThatFailsFailsTheRun) {
  // A file-size limit plays the full disk: with SIGXFSZ ignored, a write beyond it fails with
  // EFBIG. The limit is set in a child process, so nothing else of the test is limited.
  constexpr rlim_t kLimit = 100;
  const std::string bitstream = dir.File("clip.yuv.h264");
  for (const int frames : {10, 400}) {  // the failure at the final flush, and in mid-run
    SCOPED_TRACE(frames);
    fake::Reset();
    batch.testCase.frameCount = frames;
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(channel[0]);
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {kLimit, kLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      // The report goes nowhere: only the result matters here.
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      const EncodeResult result = RunEncodeToFile(batch.testCase, clip, bitstream);
      const std::string message = std::string(result.ok ? "ok" : "failed") + "|" +
                                  (result.finished ? "finished" : "stopped") + "|" +
                                  std::to_string(result.packetsEncoded) + "|" + result.reason;
      ssize_t written = write(channel[1], message.data(), message.size());
      _exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
      message.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The run still reaches its report, and says which file failed and why.
    const std::string expected = "failed|finished|" + std::to_string(frames) +
                                 "|cannot write the bitstream file " + bitstream + ": ";
    EXPECT_EQ(message.compare(0, expected.size(), expected), 0) << message;
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_LE(testing_support::ReadFile(bitstream).size(), kLimit);
  }
}

TEST_F(EncodeRun, ClipCutShortDuringTheRunFailsIt) {
  // The clip loses its second half once the first picture is in: the later pictures, the one to
  // be flagged last among them, are never sent, so the encoder is never flushed either. Frames
  // larger than the file buffer, so every frame is read from the file itself.
  constexpr int kSide = 64;
  testing_support::WriteNumberedClip(clip, kSide, kSide, 10);
  batch.testCase.width = kSide;
  batch.testCase.height = kSide;
  bool cut = false;
  fake::script().onGetPacket = [&] {
    if (!cut) {
      cut = true;
      ASSERT_EQ(truncate(clip.c_str(), kSide * kSide * 3 / 2 * 5), 0);
    }
  };
  Run();
  EXPECT_FALSE(batch.last.ok);
  EXPECT_EQ(batch.last.picturesAccepted, 5);
  EXPECT_EQ(batch.last.reason,
            "cannot read frame 5 of the input file " + clip +
                " (picture 6 of 10); the picture flagged last was never sent, so the encoder "
                "was not flushed");
}

// An AV1 encoder's run writes IVF: the file header, then a frame header before each encoded
// picture's bytes; empty packets write nothing, and the header's frame count is corrected to the
// frames written (5 pictures fed, 3 encoded).
TEST_F(EncodeRun, Av1RunWritesIvfFramesAndCorrectsTheFrameCount) {
  fake::script().frameTypes = {kFrameTypeKey, kFrameTypeNone, kFrameTypeP};
  fake::script().sps.clear();  // AV1 has no parameter sets: getVps/getSps/getPps give 0
  fake::script().pps.clear();
  batch.testCase.encoderId = 200;
  batch.testCase.frameCount = 5;
  const std::string output = dir.File("clip.yuv.ivf");
  testing::internal::CaptureStdout();
  const EncodeResult result = RunEncodeToFile(batch.testCase, output);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.finished) << result.reason;
  EXPECT_EQ(result.packetsEncoded, 3);
  const std::string file = testing_support::ReadFile(output);
  ASSERT_EQ(file.size(), 32u + 3 * (12u + 16u));
  EXPECT_EQ(file.substr(0, 4), "DKIF");
  EXPECT_EQ(file.substr(8, 4), "AV01");
  EXPECT_EQ(static_cast<uint8_t>(file[24]), 3);  // frames written, not the 5 fed
  for (int frame = 0; frame < 3; ++frame) {
    const size_t at = 32 + static_cast<size_t>(frame) * 28;
    EXPECT_EQ(static_cast<uint8_t>(file[at]), 16) << frame;         // frame size
    EXPECT_EQ(static_cast<uint8_t>(file[at + 4]), frame) << frame;  // timestamp
    EXPECT_EQ(file.substr(at + 12, 16), PacketBytes(frame == 0 ? 0 : frame == 1 ? 2 : 3));
  }
}
