// Encodes a raw YUV 4:2:0 file through libzaradeduda the way the harness's encode run drives it
// (one getPacket per picture, the drain after the last, parameter sets before key pictures) and
// writes the bitstream through the run's own writer (Annex B for H.264/HEVC, IVF for AV1/VP9).
// run.sh times it against the x264 program with the same settings, ffmpeg_peer.sh against the
// ffmpeg command line with the same encoder and options. Usage: encoder_bench IN.yuv WIDTH HEIGHT
// FPS FRAMES OUT RCMODE RATE THREADS OPTIONS [ID] RATE is the bitrate in kbit/s, or the QP when
// RCMODE is 0; ID the encoder id (100: libx264).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encode/bitstream_writer.h"
#include "encode/out_stream.h"
#include "encoder/encoder_catalog.h"
#include "encoder/video_encoder.h"

int main(int argc, char** argv) {
  if (argc != 11 && argc != 12) {
    std::fprintf(stderr,
                 "usage: %s IN.yuv WIDTH HEIGHT FPS FRAMES OUT RCMODE RATE THREADS OPTIONS "
                 "[ID]\n",
                 argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const int fps = std::atoi(argv[4]);
  const int frames = std::atoi(argv[5]);
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = std::fopen(argv[6], "wb");
  if (in == nullptr || out == nullptr || width <= 0 || height <= 0 || fps <= 0) {
    std::fprintf(stderr, "cannot open the files or bad size/rate\n");
    return 2;
  }

  EncoderConfig config;
  std::memset(&config, 0, sizeof config);
  config.width = width;
  config.height = height;
  config.fps = fps;
  config.rcMode = std::atoi(argv[7]);
  const int rate = std::atoi(argv[8]);
  if (config.rcMode == 0) {
    config.qp = rate;
  } else {
    config.bitrate1 = rate;
    config.bitrate2 = rate;
    config.bitrate3 = rate;
  }
  config.setting3 = std::atoi(argv[9]);
  std::snprintf(config.configString, sizeof config.configString, "%s", argv[10]);

  const int32_t id = argc == 12 ? std::atoi(argv[11]) : 100;
  IVideoEncoder* encoder = nullptr;
  if (ZrCreateVideoEncoder(id, &encoder) != kZrOk || encoder == nullptr) {
    std::fprintf(stderr, "no encoder %d\n", id);
    return 1;
  }
  encoder->configure(&config);
  if (!encoder->open()) {
    std::fprintf(stderr, "open: %s\n", encoder->lastError());
    encoder->close();
    ZrReleaseVideoEncoder(encoder);
    return 1;
  }

  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = static_cast<size_t>(width / 2) * (height / 2);
  std::vector<uint8_t> frame(luma + 2 * chroma);
  std::vector<uint8_t> header(kHeaderBufferSize);
  VideoPicture picture;
  std::memset(&picture, 0, sizeof picture);
  picture.fourcc = kFourccI420;
  picture.width = width;
  picture.height = height;
  picture.planes[0].ptr = frame.data();
  picture.planes[1].ptr = frame.data() + luma;
  picture.planes[2].ptr = frame.data() + luma + chroma;
  picture.strides[0] = width;
  picture.strides[1] = width / 2;
  picture.strides[2] = width / 2;
  VideoPacket packet;
  std::memset(&packet, 0, sizeof packet);
  long packets = 0;
  encode::ZrFileOutputStream stream(out);
  encode::IvfStreamInfo info;
  info.width = width;
  info.height = height;
  info.fps = fps;
  info.frames = frames;
  const auto writer = encode::MakeBitstreamWriter(encoder::EncoderStreamCodec(id), stream, info);
  auto write = [&]() {
    if (packet.frameType == kFrameTypeKey) {
      int32_t size = encoder->getVps(header.data());
      size += encoder->getSps(header.data() + size);
      size += encoder->getPps(header.data() + size);
      writer->WriteParameterSets(header.data(), size);
    }
    writer->WritePacket(packet.data.ptr, packet.size);
    delete[] packet.data.ptr;
    ++packets;
  };
  for (int p = 0; p < frames; ++p) {
    if (p == frames - 1) picture.flags |= kPictureFlagLast;
    if (std::fread(frame.data(), 1, frame.size(), in) == frame.size()) {
      picture.timestamp += 1000 / fps;
      if (!encoder->addPicture(&picture)) std::fprintf(stderr, "%s\n", encoder->lastError());
    }
    if (encoder->getPacket(&packet)) write();
  }
  while (encoder->getPacket(&packet)) write();
  writer->Finish();
  encoder->close();
  ZrReleaseVideoEncoder(encoder);
  std::fclose(in);
  if (!stream.Close()) {
    std::fprintf(stderr, "%s: %s\n", argv[6], stream.failure().c_str());
    return 1;
  }
  if (packets != frames) {
    std::fprintf(stderr, "%ld packets for %d pictures\n", packets, frames);
    return 1;
  }
  return 0;
}
