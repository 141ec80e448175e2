#include "encode/frame_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/test_support.h"

using namespace encode;

namespace {

using testing_support::LimitAddressSpaceGrowth;
using testing_support::TempDir;

constexpr int32_t kCifWidth = 352;
constexpr int32_t kCifHeight = 288;
constexpr uint64_t kCifFrame = 152064;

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
  Picture(int32_t width, int32_t height) { EXPECT_TRUE(AllocatePicture(picture, width, height)); }
  ~Picture() { ReleasePicture(picture); }
  VideoPicture picture{};
};

// Returns whether every sample of each plane holds the value of a numbered clip's frame k.
bool HoldsNumberedFrame(const VideoPicture& picture, int k) {
  const uint64_t luma = LumaPlaneSize(picture.width, picture.height);
  const uint64_t chroma = ChromaPlaneSize(picture.width, picture.height);
  for (uint64_t i = 0; i < luma; ++i) {
    if (picture.planes[0].ptr[i] != static_cast<uint8_t>(k)) return false;
  }
  for (uint64_t i = 0; i < chroma; ++i) {
    if (picture.planes[1].ptr[i] != static_cast<uint8_t>(128 + k)) return false;
    if (picture.planes[2].ptr[i] != static_cast<uint8_t>(64 + k)) return false;
  }
  return true;
}

// Writes a numbered clip of whole frames, then pads it with zero bytes to totalBytes.
void WriteNumberedClipOfSize(const std::string& path, int32_t width, int32_t height,
                             uint64_t totalBytes) {
  const uint64_t frame = FrameSize(width, height);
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

// 32-bit arithmetic would wrap a 65535 x 65535 frame (6,442,254,337 bytes) to 2,147,287,041.
TEST(FrameSource, SizesDoNotWrapForLargePictures) {
  EXPECT_EQ(LumaPlaneSize(65535, 65535), 4294836225u);
  EXPECT_EQ(ChromaPlaneSize(65535, 65535), 1073709056u);
  EXPECT_EQ(FrameSize(65535, 65535), 6442254337u);
  EXPECT_EQ(FrameSize(INT32_MAX, INT32_MAX), 6917529021198630913u);
}

TEST(FrameSource, AllocateSetsLayoutAndLeavesOtherFields) {
  VideoPicture picture{};
  picture.flags = kPictureFlagLast;
  picture.timestamp = 99;
  ASSERT_TRUE(AllocatePicture(picture, 351, 287));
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

// A file of the wrapped 32-bit size holds no whole 65535 x 65535 frame; one of the true size holds
// one. Sparse files, so no disk space is used.
TEST(FrameSource, CountsLargeFramesBy64BitSize) {
  const struct {
    uint64_t bytes;
    int32_t frames;
  } cases[] = {{2147287041u, 0}, {6442254336u, 0}, {6442254337u, 1}, {2 * 6442254337u, 2}};
  TempDir dir;
  const std::string path = dir.File("huge.yuv");
  for (const auto& c : cases) {
    testing_support::WriteFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.bytes)), 0) << c.bytes;
    OpenFile input(path);
    ASSERT_NE(input.file, nullptr);
    EXPECT_EQ(CountFrames(input.file, 65535, 65535), c.frames) << c.bytes;
  }
}

// The position of a frame far beyond any file cannot wrap around into the file.
TEST(FrameSource, ReadRefusesAPositionBeyondTheFileRange) {
  TempDir dir;
  const std::string path = dir.File("clip.yuv");
  WriteNumberedClipOfSize(path, kCifWidth, kCifHeight, kCifFrame);
  OpenFile input(path);
  VideoPicture huge{};
  huge.width = INT32_MAX;
  huge.height = INT32_MAX;
  for (uint32_t index : {2u, UINT32_MAX}) {
    EXPECT_FALSE(ReadFrame(input.file, huge, index)) << index;
  }
}

// A picture that cannot be allocated is refused, not thrown; run in a child process whose
// address space cannot grow by the size of the planes.
TEST(FrameSource, AllocateReportsAPictureThatDoesNotFit) {
#ifdef ZR_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer's allocator aborts instead of failing an allocation";
#else
  EXPECT_EXIT(
      {
        LimitAddressSpaceGrowth(64 << 20);
        VideoPicture picture{};
        picture.width = 7;
        const bool allocated = AllocatePicture(picture, 4096, 4096 * 4);  // 96 MiB of planes
        bool clean = picture.width == 7 && picture.fourcc == 0;
        for (const AddressSlot& plane : picture.planes) clean = clean && plane.ptr == nullptr;
        // Below the limit the same call still works.
        const bool small = AllocatePicture(picture, 1024, 1024);
        ReleasePicture(picture);
        std::exit(!allocated && clean && small ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // Sizes no machine can address are refused without any limit.
  VideoPicture picture{};
  EXPECT_FALSE(AllocatePicture(picture, INT32_MAX, INT32_MAX));
  for (const AddressSlot& plane : picture.planes) EXPECT_EQ(plane.ptr, nullptr);
#endif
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
  const uint64_t frame = FrameSize(kWidth, kHeight);
  TempDir dir;
  const std::string path = dir.File("large.yuv");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const uint64_t luma = LumaPlaneSize(kWidth, kHeight);
  const uint64_t chroma = ChromaPlaneSize(kWidth, kHeight);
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
