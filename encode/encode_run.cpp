// The encode run: feeds the raw frames of the current test case to the encoder library, writes
// the bitstream, counts what went in and came out, and reports speed and bitrate.
#include "encode/encode_run.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "compare/compare_batch.h"
#include "encode/frame_source.h"
#include "encode/out_stream.h"
#include "encode/print_test_case.h"
#include "encoder/encoder_catalog.h"
#include "encoder/video_encoder.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

struct Counters {
  int32_t picturesAccepted = 0;
  int32_t picturesRefused = 0;
  int32_t packetsEncoded = 0;
  int32_t packetsEmpty = 0;
  int32_t keyPictures = 0;    // frameType 3, "I"
  int32_t intraPictures = 0;  // frameType 2, "i"
  int32_t pPictures = 0;      // frameType 1 and every unknown value
  int32_t bPictures = 0;      // frameType 4
  // 64 bits: a long run can write more than 2 GiB of pictures.
  int64_t totalBytes = 0;
};

// Returns the encoder's error text, or "" when it gives none.
const char* ErrorText(IVideoEncoder* encoder) {
  const char* text = encoder->lastError();
  return text != nullptr ? text : "";
}

// Prints the one refusal message for a case the run cannot carry out, or returns true. frames is
// the whole-frame count of the input, taken only once the picture size is known to be positive.
bool CaseCanRun(const TestCase& testCase, std::FILE* input, const std::string& inputPath,
                int32_t& frames) {
  if (testCase.width <= 0) {
    std::printf("Error: width %d is not positive; the case is not encoded.\n", testCase.width);
    return false;
  }
  if (testCase.height <= 0) {
    std::printf("Error: height %d is not positive; the case is not encoded.\n", testCase.height);
    return false;
  }
  if (testCase.fps <= 0) {
    std::printf("Error: fps %d is not positive; the case is not encoded.\n", testCase.fps);
    return false;
  }
  if (testCase.frameCount < 0) {
    std::printf("Error: frameCount %d is negative; the case is not encoded.\n",
                testCase.frameCount);
    return false;
  }
  frames = CountFrames(input, testCase.width, testCase.height);
  if (frames <= 0) {
    std::printf("Error: input file holds no whole %dx%d frame: %s\n", testCase.width,
                testCase.height, inputPath.c_str());
    return false;
  }
  return true;
}

// The area the library writes the parameter sets into: kHeaderBufferSize bytes that may be
// written to the bitstream, then a guard the library must not touch.
class HeaderArea {
 public:
  HeaderArea() : bytes_(kHeaderBufferSize + kHeaderGuardSize, kHeaderGuardByte) {
    std::memset(bytes_.data(), 0, kHeaderBufferSize);
  }

  // Collects VPS, SPS and PPS one behind the other. Returns their total length, or -1 when a
  // length is negative, the sets do not fit into kHeaderBufferSize bytes, or the library wrote
  // into the guard; the guard is restored then, and a getter whose destination would lie beyond
  // the buffer is not called.
  int32_t Collect(IVideoEncoder* encoder, int32_t lengths[3]) {
    lengths[0] = lengths[1] = lengths[2] = 0;
    int32_t total = 0;
    bool fits = true;
    for (int set = 0; set < 3 && fits; ++set) {
      uint8_t* destination = bytes_.data() + total;
      lengths[set] = set == 0   ? encoder->getVps(destination)
                     : set == 1 ? encoder->getSps(destination)
                                : encoder->getPps(destination);
      fits = lengths[set] >= 0 && lengths[set] <= kHeaderBufferSize - total;
      if (fits) total += lengths[set];
    }
    const bool guardIntact = GuardIntact();
    if (fits && guardIntact) return total;
    std::memset(bytes_.data() + kHeaderBufferSize, kHeaderGuardByte, kHeaderGuardSize);
    return -1;
  }

  const uint8_t* data() const { return bytes_.data(); }

 private:
  bool GuardIntact() const {
    for (size_t at = kHeaderBufferSize; at < bytes_.size(); ++at) {
      if (bytes_[at] != kHeaderGuardByte) return false;
    }
    return true;
  }

  std::vector<uint8_t> bytes_;
};

// Counts one packet, writes it (behind the parameter sets for a key picture) unless the run
// loops, and releases its data in every case.
void HandlePacket(VideoPacket& packet, IVideoEncoder* encoder, HeaderArea& header, bool write,
                  tools::ZrOutStream& out, Counters& counters) {
  if (packet.frameType == kFrameTypeNone) {
    ++counters.packetsEmpty;
  } else {
    switch (packet.frameType) {
      case kFrameTypeKey: {
        ++counters.keyPictures;
        int32_t lengths[3];
        const int32_t total = header.Collect(encoder, lengths);
        if (total < 0) {
          std::printf(
              "Error: parameter sets (VPS %d, SPS %d, PPS %d bytes) do not fit the %d-byte "
              "header buffer; not written.\n",
              lengths[0], lengths[1], lengths[2], kHeaderBufferSize);
        } else if (write) {
          out.write(header.data(), total);
        }
        break;
      }
      case kFrameTypeI:
        ++counters.intraPictures;
        break;
      case kFrameTypeB:
        ++counters.bPictures;
        break;
      default:
        ++counters.pPictures;
        break;
    }
    ++counters.packetsEncoded;
    counters.totalBytes += packet.size;
    if (write && packet.data.ptr != nullptr) out.write(packet.data.ptr, packet.size);
  }
  if (packet.data.ptr != nullptr) {
    delete[] packet.data.ptr;
    packet.data.ptr = nullptr;
  }
  packet.size = 0;
}

}  // namespace

void CompareBatch::Encode(const std::string& inputPath, const std::string& outputPath) {
  tools::ZrFileOutputStream out(std::fopen(outputPath.c_str(), "wb"));
  EncodeToStream(inputPath, out);
}

void CompareBatch::EncodeToStream(const std::string& inputPath, tools::ZrOutStream& out) {
  std::FILE* input = std::fopen(inputPath.c_str(), "rb");
  if (input == nullptr) {
    std::printf("Error: can not find input file: %s\n", inputPath.c_str());
    return;
  }
  std::printf("Config:\n");
  PrintTestCase(std::cout, testCase);

  int32_t frames = 0;
  if (!CaseCanRun(testCase, input, inputPath, frames)) {
    std::fclose(input);
    return;
  }

  const EncoderEntry* entry = FindEncoderEntry(testCase.encoderId);
  if (entry == nullptr) {
    std::printf("Create unsupported encoder: %d.\n", testCase.encoderId);
    std::fclose(input);
    return;
  }
  std::printf("Create encoder %s.", entry->displayName);
  IVideoEncoder* encoder = nullptr;
  const int32_t created = ZrCreateVideoEncoder(testCase.encoderId, &encoder);
  if (created != kZrOk || encoder == nullptr) {
    std::printf("error, code: %x\n", static_cast<unsigned>(created));
    platform::PauseForKey();
    std::fclose(input);
    return;
  }

  EncoderConfig config;
  std::memset(&config, 0, sizeof config);
  config.width = testCase.width;
  config.height = testCase.height;
  config.fps = testCase.fps;
  config.rcMode = testCase.rcMode;
  if (testCase.rcMode == 0) config.qp = testCase.curQP;
  if (testCase.bitrate != 0) {
    config.bitrate1 = testCase.bitrate;
    config.bitrate2 = testCase.bitrate;
    config.bitrate3 = testCase.bitrate / 2;
  }
  // At most 1023 characters, so the text stays terminated even if optstring is not.
  std::memcpy(config.configString, testCase.optstring,
              strnlen(testCase.optstring, sizeof config.configString - 1));
  std::printf("encoderConfig.configString:%s\n", config.configString);

  VideoPicture picture;
  std::memset(&picture, 0, sizeof picture);
  AllocatePicture(picture, testCase.width, testCase.height);
  VideoPacket packet;
  std::memset(&packet, 0, sizeof packet);
  Counters counters;
  HeaderArea header;
  const bool write = testCase.rewind == 0;
  const int32_t step = 1000 / testCase.fps;

  const uint32_t start = platform::TickCount();
  encoder->configure(&config);
  encoder->open();

  const int32_t last = testCase.frameCount - 1;
  for (int32_t position = 0; position < testCase.frameCount;) {
    if (position == last && testCase.rewind == 0) picture.flags |= kPictureFlagLast;
    if (ReadFrame(input, picture, static_cast<uint32_t>(position % frames))) {
      // Unsigned, so a looping run's timestamp wraps instead of overflowing.
      picture.timestamp = static_cast<int32_t>(static_cast<uint32_t>(picture.timestamp) +
                                               static_cast<uint32_t>(step));
      if (encoder->addPicture(&picture)) {
        ++counters.picturesAccepted;
      } else {
        std::printf("encode error : %s\n", ErrorText(encoder));
        ++counters.picturesRefused;
      }
    }
    if (encoder->getPacket(&packet)) HandlePacket(packet, encoder, header, write, out, counters);
    if (position == last && testCase.rewind != 0) {
      std::fseek(input, 0, SEEK_SET);
      position = 0;
      continue;
    }
    ++position;
  }
  while (encoder->getPacket(&packet)) HandlePacket(packet, encoder, header, write, out, counters);
  ReleasePicture(picture);

  const double elapsed = static_cast<double>(static_cast<uint32_t>(platform::TickCount() - start));
  testCase.measuredFps = counters.packetsEncoded * 1000.0 / elapsed;
  testCase.measuredBitrate = static_cast<double>(counters.totalBytes) * 8.0 / 1000.0 /
                             counters.packetsEncoded * testCase.fps;
  std::printf("bitrate %f, rfps %f, fps %d", testCase.measuredBitrate, testCase.measuredFps,
              testCase.fps);
  const double secondSpeed =
      counters.packetsEncoded * 1000.0 /
      static_cast<double>(static_cast<uint32_t>(platform::TickCount() - start));
  std::printf(
      "\nAdd %d frames(%d error frames), get %d encoded frames(%d error frames) done.  %2.2f "
      "FPS\nI: %d, i %d, p %d, b %d\n.",
      counters.picturesAccepted + counters.picturesRefused, counters.picturesRefused,
      counters.packetsEncoded + counters.packetsEmpty, counters.packetsEmpty, secondSpeed,
      counters.keyPictures, counters.intraPictures, counters.pPictures, counters.bPictures);

  encoder->close();
  ZrReleaseVideoEncoder(encoder);
  std::fclose(input);
}
