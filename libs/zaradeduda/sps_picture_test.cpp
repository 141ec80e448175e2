// Tests of the sequence parameter set reader against what the real x264 and x265 write for
// pictures of many sizes, samplings and depths, opened straight through libavcodec.
#include "libs/zaradeduda/sps_picture.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

using zaradeduda::Codec;

// Returns the SPS block x264 or x265 writes into its global headers for the picture; empty
// when the encoder refused to open.
std::string EncoderSps(const char* encoder, AVPixelFormat format, int width, int height,
                       const char* params = "") {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (codec == nullptr) return "";
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = width;
  context->height = height;
  context->pix_fmt = format;
  context->time_base = AVRational{1, 25};
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const bool x264 = std::string(encoder) == "libx264";
  std::string options = x264 ? "" : "log-level=none";
  if (*params != '\0') options += (options.empty() ? "" : ":") + std::string(params);
  av_opt_set(context->priv_data, x264 ? "x264-params" : "x265-params", options.c_str(), 0);
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  std::string sps;
  if (avcodec_open2(context, codec, nullptr) >= 0) {
    const Codec kind = x264 ? Codec::kH264 : Codec::kHevc;
    sps = zaradeduda::CollectNalUnits(kind, context->extradata,
                                      static_cast<size_t>(context->extradata_size),
                                      x264 ? zaradeduda::kH264Sps : zaradeduda::kHevcSps);
  }
  avcodec_free_context(&context);
  return sps;
}

struct SpsCase {
  const char* encoder;
  AVPixelFormat format;
  int width, height;
  const char* params;
  int chromaFormat, bitDepth;
};

TEST(SpsPicture, ReadsSizeSamplingAndDepthAsTheEncodersWriteThem) {
  av_log_set_level(AV_LOG_QUIET);
  const SpsCase cases[] = {
      {"libx264", AV_PIX_FMT_YUV420P, 176, 144, "", 1, 8},
      {"libx264", AV_PIX_FMT_YUV420P, 170, 98, "", 1, 8},  // cropped to a macroblock multiple
      {"libx264", AV_PIX_FMT_YUV420P, 176, 144, "interlaced=1", 1, 8},  // field pairs
      {"libx264", AV_PIX_FMT_YUV420P, 176, 148, "interlaced=1", 1, 8},
      {"libx264", AV_PIX_FMT_YUV422P, 176, 144, "", 2, 8},
      {"libx264", AV_PIX_FMT_YUV444P, 175, 143, "", 3, 8},
      {"libx264", AV_PIX_FMT_YUV420P10LE, 176, 144, "", 1, 10},
      {"libx264", AV_PIX_FMT_YUV420P, 176, 144, "cqm=jvt", 1, 8},  // scaling lists
      {"libx265", AV_PIX_FMT_YUV420P, 176, 144, "", 1, 8},
      {"libx265", AV_PIX_FMT_YUV420P, 170, 98, "", 1, 8},  // conformance window
      {"libx265", AV_PIX_FMT_YUV422P, 176, 144, "", 2, 8},
      {"libx265", AV_PIX_FMT_YUV444P, 175, 143, "", 3, 8},
      {"libx265", AV_PIX_FMT_YUV420P10LE, 176, 144, "", 1, 10},
      {"libx265", AV_PIX_FMT_YUV420P, 176, 144, "bframes=3:b-pyramid=1", 1, 8},  // sub-layers
      {"libx265", AV_PIX_FMT_YUV420P, 176, 144, "temporal-layers=1", 1, 8},
  };
  for (const SpsCase& c : cases) {
    const std::string label = std::string(c.encoder) + " " + std::to_string(c.width) + "x" +
                              std::to_string(c.height) + " format " + std::to_string(c.format) +
                              " " + c.params;
    const std::string sps = EncoderSps(c.encoder, c.format, c.width, c.height, c.params);
    ASSERT_FALSE(sps.empty()) << label;
    zaradeduda::SpsPicture picture;
    std::string reason;
    const Codec codec = std::string(c.encoder) == "libx264" ? Codec::kH264 : Codec::kHevc;
    ASSERT_TRUE(zaradeduda::ReadSpsPicture(codec, reinterpret_cast<const uint8_t*>(sps.data()),
                                           sps.size(), &picture, &reason))
        << label << ": " << reason;
    EXPECT_EQ(picture.width, c.width) << label;
    EXPECT_EQ(picture.height, c.height) << label;
    EXPECT_EQ(picture.chromaFormat, c.chromaFormat) << label;
    EXPECT_EQ(picture.lumaBitDepth, c.bitDepth) << label;
    EXPECT_EQ(picture.chromaBitDepth, c.bitDepth) << label;
  }
}

TEST(SpsPicture, OnlyTheConfiguredPictureIsAccepted) {
  av_log_set_level(AV_LOG_QUIET);
  struct CheckCase {
    const char* encoder;
    AVPixelFormat format;
    int width, height;  // what the encoder was opened for
    const char* params;
    const char* expected;  // empty: accepted for 176x144
  };
  const CheckCase cases[] = {
      {"libx264", AV_PIX_FMT_YUV420P, 176, 144, "", ""},
      {"libx265", AV_PIX_FMT_YUV420P, 176, 144, "", ""},
      {"libx265", AV_PIX_FMT_YUV420P, 176, 144, "input-res=176x288",
       "the encoder would code 176x288 4:2:0 8-bit pictures, not the configured 176x144 4:2:0 "
       "8-bit; an option changed the picture"},
      {"libx265", AV_PIX_FMT_YUV420P, 176, 144, "input-csp=i444", "176x144 4:4:4 8-bit"},
      {"libx264", AV_PIX_FMT_YUV420P, 176, 144, "crop-rect=0,0,16,16", "160x128 4:2:0 8-bit"},
      {"libx264", AV_PIX_FMT_YUV422P, 176, 144, "", "176x144 4:2:2 8-bit"},
      {"libx264", AV_PIX_FMT_YUV420P10LE, 176, 144, "", "176x144 4:2:0 10-bit"},
      {"libx265", AV_PIX_FMT_YUV420P, 88, 72, "", "88x72 4:2:0 8-bit"},
  };
  for (const CheckCase& c : cases) {
    const std::string sps = EncoderSps(c.encoder, c.format, c.width, c.height, c.params);
    ASSERT_FALSE(sps.empty()) << c.encoder << " " << c.params;
    const Codec codec = std::string(c.encoder) == "libx264" ? Codec::kH264 : Codec::kHevc;
    std::string reason;
    const bool accepted = zaradeduda::SpsCodesPicture(codec, sps, 176, 144, &reason);
    if (*c.expected == '\0') {
      EXPECT_TRUE(accepted) << c.encoder << " " << c.params << ": " << reason;
    } else {
      EXPECT_FALSE(accepted) << c.encoder << " " << c.params;
      EXPECT_NE(reason.find(c.expected), std::string::npos)
          << c.encoder << " " << c.params << " gave: " << reason;
    }
  }
}

TEST(SpsPicture, ShortOrMissingSetIsReportedNotOverrun) {
  std::string sps = EncoderSps("libx265", AV_PIX_FMT_YUV420P, 176, 144);
  ASSERT_GT(sps.size(), 12u);
  struct ShortCase {
    Codec codec;
    std::string bytes;
    const char* expected;
  };
  const ShortCase cases[] = {
      {Codec::kHevc, "", "no sequence parameter set"},
      {Codec::kHevc, sps.substr(0, 10), "ends before"},  // start code, header, part of the profile
      {Codec::kHevc, std::string("\0\0\1\x42\x01", 5), "ends before"},  // header only
      {Codec::kH264, std::string("\0\0\1\x67\x64", 5), "ends before"},
      {Codec::kH264, std::string("\0\0\1\x68\xce\x38\x80", 7), "no sequence parameter set"},
  };
  for (const ShortCase& c : cases) {
    std::string reason;
    EXPECT_FALSE(zaradeduda::SpsCodesPicture(c.codec, c.bytes, 176, 144, &reason));
    EXPECT_NE(reason.find(c.expected), std::string::npos) << reason;
  }
}

}  // namespace
