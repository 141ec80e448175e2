#include "encode/frame_source.h"

#include <cstdint>
#include <new>

#include "platform/file_position.h"

namespace encode {

namespace {

// Returns the format of a picture's fourcc; a picture whose fourcc names none is yuv420p, as
// every picture was before formats had names.
const FrameFormat& FormatOf(const VideoPicture& picture) {
  const FrameFormat* format = FindFrameFormatByFourcc(picture.fourcc);
  return format != nullptr ? *format : DefaultFrameFormat();
}

void SetLayout(VideoPicture& picture, const FrameGeometry& geometry, const FrameFormat& format) {
  for (int plane = 0; plane < 3; ++plane) {
    picture.strides[plane] = static_cast<int32_t>(geometry.planes[plane].stride);
  }
  picture.fourcc = format.fourcc;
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
  return FrameLayout(DefaultFrameFormat(), width, height).frameBytes;
}

uint64_t LumaPlaneSize(int32_t width, int32_t height) {
  return FrameLayout(DefaultFrameFormat(), width, height).planes[0].bytes;
}

uint64_t ChromaPlaneSize(int32_t width, int32_t height) {
  return FrameLayout(DefaultFrameFormat(), width, height).planes[1].bytes;
}

bool AllocatePicture(VideoPicture& picture, int32_t width, int32_t height) {
  return AllocatePicture(picture, width, height, DefaultFrameFormat());
}

bool AllocatePicture(VideoPicture& picture, int32_t width, int32_t height,
                     const FrameFormat& format) {
  const FrameGeometry geometry = FrameLayout(format, width, height);
  // A row of more than 2^31 bytes cannot be described by a stride.
  if (geometry.planes[0].stride > INT32_MAX) {
    for (AddressSlot& slot : picture.planes) slot.ptr = nullptr;
    return false;
  }
  uint8_t* planes[3] = {NewPlane(geometry.planes[0].bytes), NewPlane(geometry.planes[1].bytes),
                        NewPlane(geometry.planes[2].bytes)};
  if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr) {
    for (uint8_t*& plane : planes) delete[] plane;
    for (AddressSlot& slot : picture.planes) slot.ptr = nullptr;
    return false;
  }
  for (int i = 0; i < 3; ++i) picture.planes[i].ptr = planes[i];
  picture.width = width;
  picture.height = height;
  SetLayout(picture, geometry, format);
  return true;
}

void ReleasePicture(VideoPicture& picture) {
  for (AddressSlot& plane : picture.planes) {
    delete[] plane.ptr;
    plane.ptr = nullptr;
  }
}

int32_t CountFrames(std::FILE* file, int32_t width, int32_t height) {
  return CountFrames(file, width, height, DefaultFrameFormat());
}

int32_t CountFrames(std::FILE* file, int32_t width, int32_t height, const FrameFormat& format) {
  // 64-bit positions throughout, so files beyond 4 GiB count whole.
  if (!platform::SeekFile(file, 0, SEEK_END)) return 0;
  const int64_t size = platform::TellFile(file);
  platform::SeekFile(file, 0, SEEK_SET);
  const uint64_t frameSize = FrameLayout(format, width, height).frameBytes;
  if (size <= 0 || frameSize == 0) return 0;
  const uint64_t frames = static_cast<uint64_t>(size) / frameSize;
  // More frames than a signed 32-bit count holds cannot be addressed by a position anyway.
  return frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
}

bool ReadFrame(std::FILE* file, VideoPicture& picture, uint32_t index) {
  const uint64_t frameSize =
      FrameLayout(FormatOf(picture), picture.width, picture.height).frameBytes;
  // A picture without samples has no frame to read.
  if (frameSize == 0) return false;
  // No file position reaches past INT64_MAX; checked before the product can wrap.
  if (index != 0 && frameSize > static_cast<uint64_t>(INT64_MAX) / index) return false;
  return ReadFrameAt(file, picture, frameSize * index);
}

bool SamplesWithinDepth(const VideoPicture& picture, SampleAboveDepth* above) {
  const FrameFormat& format = FormatOf(picture);
  if (format.bytesPerSample != 2 || format.bitDepth >= 16) return true;
  const uint16_t high = static_cast<uint16_t>(~((1u << format.bitDepth) - 1u));
  const FrameGeometry geometry = FrameLayout(format, picture.width, picture.height);
  for (int plane = 0; plane < 3; ++plane) {
    const PlaneGeometry& p = geometry.planes[plane];
    const uint8_t* base = picture.planes[plane].ptr;
    if (base == nullptr) continue;
    for (int32_t row = 0; row < p.height; ++row) {
      const uint16_t* samples = reinterpret_cast<const uint16_t*>(base + row * p.stride);
      // One OR over the row: the compiler vectorises it, so the check costs little beside the
      // read; the place is looked for only in a row that has one.
      uint16_t any = 0;
      for (int32_t x = 0; x < p.width; ++x) any = static_cast<uint16_t>(any | samples[x]);
      if ((any & high) == 0) continue;
      for (int32_t x = 0; x < p.width; ++x) {
        if ((samples[x] & high) != 0) {
          above->plane = plane;
          above->row = row;
          above->column = x;
          above->value = samples[x];
          return false;
        }
      }
    }
  }
  return true;
}

bool ReadFrameAt(std::FILE* file, VideoPicture& picture, uint64_t offset) {
  const FrameFormat& format = FormatOf(picture);
  const FrameGeometry geometry = FrameLayout(format, picture.width, picture.height);
  if (geometry.frameBytes == 0 || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  if (!platform::SeekFile(file, static_cast<int64_t>(offset), SEEK_SET)) return false;
  for (int plane = 0; plane < 3; ++plane) {
    if (!ReadWhole(file, picture.planes[plane].ptr, geometry.planes[plane].bytes)) return false;
  }
  SetLayout(picture, geometry, format);
  return true;
}

}  // namespace encode
