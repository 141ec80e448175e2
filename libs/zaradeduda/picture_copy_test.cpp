#include "libs/zaradeduda/picture_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// A picture whose rows are wider than its samples (the padding must never be copied) and whose
// every sample tells its plane, row and column.
struct PaddedPicture {
  PaddedPicture(int width, int height) {
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const int strides[3] = {width + 5, chromaWidth + 3, chromaWidth + 7};
    const int rows[3] = {height, chromaHeight, chromaHeight};
    std::memset(&picture, 0, sizeof picture);
    picture.fourcc = kFourccI420;
    picture.width = width;
    picture.height = height;
    for (int p = 0; p < 3; ++p) {
      planes[p].assign(static_cast<size_t>(strides[p]) * rows[p], 0xEE);
      for (int y = 0; y < rows[p]; ++y) {
        for (int x = 0; x < (p == 0 ? width : chromaWidth); ++x)
          planes[p][y * strides[p] + x] = Sample(p, x, y);
      }
      picture.planes[p].ptr = planes[p].data();
      picture.strides[p] = strides[p];
    }
  }
  static uint8_t Sample(int plane, int x, int y) {
    return static_cast<uint8_t>(plane * 80 + y * 9 + x);
  }
  VideoPicture picture;
  std::vector<uint8_t> planes[3];
};

AVFrame* MakeFrame(AVPixelFormat format, int width, int height) {
  AVFrame* frame = av_frame_alloc();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame, 0) < 0) av_frame_free(&frame);
  return frame;
}

TEST(PictureCopy, PlanarFrameGetsEverySampleAndNoPadding) {
  for (const int width : {6, 7}) {
    const int height = 5;
    PaddedPicture source(width, height);
    AVFrame* frame = MakeFrame(AV_PIX_FMT_YUV420P, width, height);
    ASSERT_NE(frame, nullptr);
    zaradeduda::CopyPictureToFrame(source.picture, frame);
    const int chromaWidth = (width + 1) / 2;
    for (int p = 0; p < 3; ++p) {
      const int rows = p == 0 ? height : (height + 1) / 2;
      const int columns = p == 0 ? width : chromaWidth;
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
          ASSERT_EQ(frame->data[p][y * frame->linesize[p] + x], PaddedPicture::Sample(p, x, y))
              << "plane " << p << " x " << x << " y " << y;
        }
      }
    }
    av_frame_free(&frame);
  }
}

TEST(PictureCopy, Nv12FrameInterleavesTheChromaPlanes) {
  const int width = 6, height = 4;
  PaddedPicture source(width, height);
  AVFrame* frame = MakeFrame(AV_PIX_FMT_NV12, width, height);
  ASSERT_NE(frame, nullptr);
  zaradeduda::CopyPictureToFrame(source.picture, frame);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(frame->data[0][y * frame->linesize[0] + x], PaddedPicture::Sample(0, x, y));
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      const uint8_t* uv = frame->data[1] + y * frame->linesize[1] + 2 * x;
      EXPECT_EQ(uv[0], PaddedPicture::Sample(1, x, y));
      EXPECT_EQ(uv[1], PaddedPicture::Sample(2, x, y));
    }
  }
  av_frame_free(&frame);
}

}  // namespace
