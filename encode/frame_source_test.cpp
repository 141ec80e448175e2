#include "encode/frame_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/test_support.h"

namespace {

using testing_support::TempDir;

constexpr int32_t kCifWidth = 352;
constexpr int32_t kCifHeight = 288;
constexpr uint32_t kCifFrame = 152064;

// Owns an open file for the length of a test.
struct OpenFile {
  explicit OpenFile(const std::string& path) : file(std::fopen(path.c_str(), "rb")) {}
  ~OpenFile() {
    if (file != nullptr) std::fclose(file);
  }
  std::FILE* file;
};

// Owns the planes of a picture for the length of a test.
struct Picture {
  Picture(int32_t width, int32_t height) { AllocatePicture(picture, width, height); }
  ~Picture() { ReleasePicture(picture); }
  VideoPicture picture{};
};

// Returns whether every sample of each plane holds the value of a numbered clip's frame k.
bool HoldsNumberedFrame(const VideoPicture& picture, int k) {
  const uint32_t luma = LumaPlaneSize(picture.width, picture.height);
  const uint32_t chroma = ChromaPlaneSize(picture.width, picture.height);
  for (uint32_t i = 0; i < luma; ++i) {
    if (picture.planes[0].ptr[i] != static_cast<uint8_t>(k)) return false;
  }
  for (uint32_t i = 0; i < chroma; ++i) {
    if (picture.planes[1].ptr[i] != static_cast<uint8_t>(128 + k)) return false;
    if (picture.planes[2].ptr[i] != static_cast<uint8_t>(64 + k)) return false;
  }
  return true;
}

// Writes a numbered clip of whole frames, then pads it with zero bytes to totalBytes.
void WriteNumberedClipOfSize(const std::string& path, int32_t width, int32_t height,
                             uint64_t totalBytes) {
  const uint32_t frame = FrameSize(width, height);
  testing_support::WriteNumberedClip(path, width, height, static_cast<int>(totalBytes / frame));
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(totalBytes)), 0);
}

}  // namespace

TEST(FrameSource, SizesFollowTheSubsampling) {
  EXPECT_EQ(FrameSize(kCifWidth, kCifHeight), kCifFrame);
  EXPECT_EQ(FrameSize(1920, 1080), 3110400u);
  EXPECT_EQ(LumaPlaneSize(kCifWidth, kCifHeight), 101376u);
  EXPECT_EQ(ChromaPlaneSize(kCifWidth, kCifHeight), 25344u);
  // Odd sizes truncate each quantity on its own.
  EXPECT_EQ(FrameSize(351, 287), 351u * 287u * 3u / 2u);
  EXPECT_EQ(ChromaPlaneSize(351, 287), 351u * 287u / 4u);
  for (const auto& size : {std::pair<int32_t, int32_t>{0, 288}, {352, 0}, {-352, 288}}) {
    EXPECT_EQ(FrameSize(size.first, size.second), 0u);
    EXPECT_EQ(LumaPlaneSize(size.first, size.second), 0u);
  }
}

TEST(FrameSource, AllocateSetsLayoutAndLeavesOtherFields) {
  VideoPicture picture{};
  picture.flags = kPictureFlagLast;
  picture.timestamp = 99;
  AllocatePicture(picture, 351, 287);
  EXPECT_EQ(picture.fourcc, kFourccI420);
  EXPECT_EQ(picture.width, 351);
  EXPECT_EQ(picture.height, 287);
  EXPECT_EQ(picture.strides[0], 351);
  EXPECT_EQ(picture.strides[1], 175);
  EXPECT_EQ(picture.strides[2], 175);
  EXPECT_EQ(picture.flags, kPictureFlagLast);
  EXPECT_EQ(picture.timestamp, 99);
  for (const AddressSlot& plane : picture.planes) EXPECT_NE(plane.ptr, nullptr);
  // The planes are as large as the frame layout says (ASan would flag a shorter one).
  picture.planes[0].ptr[351 * 287 - 1] = 1;
  picture.planes[2].ptr[351 * 287 / 4 - 1] = 1;
  ReleasePicture(picture);
  for (const AddressSlot& plane : picture.planes) EXPECT_EQ(plane.ptr, nullptr);
}

TEST(FrameSource, CountsWholeFramesOnlyAndRewindsTheFile) {
  const struct {
    uint64_t bytes;
    int32_t frames;
  } cases[] = {{1000000, 6}, {3 * kCifFrame, 3}, {kCifFrame, 1}, {kCifFrame - 1, 0}, {0, 0}};
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.File("clip.yuv");
    WriteNumberedClipOfSize(path, kCifWidth, kCifHeight, c.bytes);
    OpenFile input(path);
    ASSERT_NE(input.file, nullptr);
    std::fseek(input.file, 1000, SEEK_SET);
    EXPECT_EQ(CountFrames(input.file, kCifWidth, kCifHeight), c.frames) << c.bytes;
    EXPECT_EQ(ftello(input.file), 0) << c.bytes;
    // A zero frame size counts nothing instead of dividing by zero.
    EXPECT_EQ(CountFrames(input.file, 0, kCifHeight), 0);
  }
}

TEST(FrameSource, ReadsFramesInAnyOrderAndRefusesThePartialOne) {
  TempDir dir;
  const std::string path = dir.File("clip.yuv");
  WriteNumberedClipOfSize(path, kCifWidth, kCifHeight, 1000000);
  OpenFile input(path);
  Picture frame(kCifWidth, kCifHeight);
  for (int k : {0, 0, 5, 2, 3, 5}) {
    frame.picture.strides[1] = 0;
    frame.picture.fourcc = 0;
    ASSERT_TRUE(ReadFrame(input.file, frame.picture, static_cast<uint32_t>(k))) << k;
    EXPECT_TRUE(HoldsNumberedFrame(frame.picture, k)) << k;
    EXPECT_EQ(frame.picture.strides[1], kCifWidth / 2);
    EXPECT_EQ(frame.picture.fourcc, kFourccI420);
  }
  // Frame 6 begins inside the file but its Y plane is short.
  EXPECT_FALSE(ReadFrame(input.file, frame.picture, 6));
  EXPECT_FALSE(ReadFrame(input.file, frame.picture, 7));
  EXPECT_FALSE(ReadFrame(input.file, frame.picture, UINT32_MAX));
  // The failures leave the file usable.
  EXPECT_TRUE(ReadFrame(input.file, frame.picture, 1));
  EXPECT_TRUE(HoldsNumberedFrame(frame.picture, 1));
}

TEST(FrameSource, ZeroSizedPictureReadsNothing) {
  TempDir dir;
  const std::string path = dir.File("clip.yuv");
  WriteNumberedClipOfSize(path, kCifWidth, kCifHeight, kCifFrame);
  OpenFile input(path);
  Picture empty(0, kCifHeight);
  EXPECT_FALSE(ReadFrame(input.file, empty.picture, 0));
}

// Frames at and across the 4 GiB mark of a sparse file: 1920x1080 frame 1380 straddles byte
// 2^32, and frame 2000 begins at byte 6,220,800,000.
TEST(FrameSource, ReadsFramesBeyondFourGibibytes) {
  constexpr int32_t kWidth = 1920;
  constexpr int32_t kHeight = 1080;
  const uint32_t frame = FrameSize(kWidth, kHeight);
  TempDir dir;
  const std::string path = dir.File("large.yuv");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const uint32_t luma = LumaPlaneSize(kWidth, kHeight);
  const uint32_t chroma = ChromaPlaneSize(kWidth, kHeight);
  for (uint32_t k : {1380u, 2000u}) {
    std::string bytes(luma, static_cast<char>(k & 0xFF));
    bytes.append(chroma, static_cast<char>((128 + k) & 0xFF));
    bytes.append(chroma, static_cast<char>((64 + k) & 0xFF));
    const off_t at = static_cast<off_t>(static_cast<uint64_t>(frame) * k);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  }
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(static_cast<uint64_t>(frame) * 2001)), 0);
  close(fd);

  OpenFile input(path);
  ASSERT_NE(input.file, nullptr);
  EXPECT_EQ(CountFrames(input.file, kWidth, kHeight), 2001);
  Picture picture(kWidth, kHeight);
  for (uint32_t k : {2000u, 1380u, 0u}) {
    ASSERT_TRUE(ReadFrame(input.file, picture.picture, k)) << k;
    if (k == 0) {
      EXPECT_EQ(picture.picture.planes[0].ptr[0], 0);  // a hole reads as zeros
    } else {
      EXPECT_TRUE(HoldsNumberedFrame(picture.picture, static_cast<int>(k))) << k;
    }
  }
  EXPECT_FALSE(ReadFrame(input.file, picture.picture, 2001));
}
