#include "encode/frame_source.h"

#include <cstdint>
#include <new>

#include "platform/file_position.h"

namespace {

void SetLayout(VideoPicture& picture, int32_t width) {
  picture.strides[0] = width;
  picture.strides[1] = width / 2;
  picture.strides[2] = width / 2;
  picture.fourcc = kFourccI420;
}

bool ReadWhole(std::FILE* file, uint8_t* plane, uint64_t bytes) {
  if (bytes == 0) return true;
  if (plane == nullptr || bytes > SIZE_MAX) return false;
  return std::fread(plane, 1, static_cast<size_t>(bytes), file) == bytes;
}

// Returns a new[] array of bytes, or null when it cannot be had (also when bytes exceeds what the
// platform can address), never throwing.
uint8_t* NewPlane(uint64_t bytes) {
  if (bytes > SIZE_MAX) return nullptr;
  return new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
}

}  // namespace

uint64_t FrameSize(int32_t width, int32_t height) {
  // Below 2^62 * 3 for any two positive 32-bit sides, so the product never wraps.
  return LumaPlaneSize(width, height) * 3u / 2u;
}

uint64_t LumaPlaneSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

uint64_t ChromaPlaneSize(int32_t width, int32_t height) {
  // Derived from the luma size by the 4:2:0 subsampling (half width, half height).
  return LumaPlaneSize(width, height) / 4u;
}

bool AllocatePicture(VideoPicture& picture, int32_t width, int32_t height) {
  const uint64_t luma = LumaPlaneSize(width, height);
  const uint64_t chroma = ChromaPlaneSize(width, height);
  uint8_t* planes[3] = {NewPlane(luma), NewPlane(chroma), NewPlane(chroma)};
  if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr) {
    for (uint8_t*& plane : planes) delete[] plane;
    for (AddressSlot& slot : picture.planes) slot.ptr = nullptr;
    return false;
  }
  for (int i = 0; i < 3; ++i) picture.planes[i].ptr = planes[i];
  picture.width = width;
  picture.height = height;
  SetLayout(picture, width);
  return true;
}

void ReleasePicture(VideoPicture& picture) {
  for (AddressSlot& plane : picture.planes) {
    delete[] plane.ptr;
    plane.ptr = nullptr;
  }
}

int32_t CountFrames(std::FILE* file, int32_t width, int32_t height) {
  // 64-bit positions throughout, so files beyond 4 GiB count whole.
  if (!platform::SeekFile(file, 0, SEEK_END)) return 0;
  const int64_t size = platform::TellFile(file);
  platform::SeekFile(file, 0, SEEK_SET);
  const uint64_t frameSize = FrameSize(width, height);
  if (size <= 0 || frameSize == 0) return 0;
  const uint64_t frames = static_cast<uint64_t>(size) / frameSize;
  // More frames than a signed 32-bit count holds cannot be addressed by a position anyway.
  return frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
}

bool ReadFrame(std::FILE* file, VideoPicture& picture, uint32_t index) {
  const uint64_t frameSize = FrameSize(picture.width, picture.height);
  // A picture without samples has no frame to read.
  if (frameSize == 0) return false;
  // No file position reaches past INT64_MAX; checked before the product can wrap.
  if (index != 0 && frameSize > static_cast<uint64_t>(INT64_MAX) / index) return false;
  const uint64_t offset = frameSize * index;
  if (!platform::SeekFile(file, static_cast<int64_t>(offset), SEEK_SET)) return false;
  const uint64_t luma = LumaPlaneSize(picture.width, picture.height);
  const uint64_t chroma = ChromaPlaneSize(picture.width, picture.height);
  if (!ReadWhole(file, picture.planes[0].ptr, luma)) return false;
  if (!ReadWhole(file, picture.planes[1].ptr, chroma)) return false;
  if (!ReadWhole(file, picture.planes[2].ptr, chroma)) return false;
  SetLayout(picture, picture.width);
  return true;
}
