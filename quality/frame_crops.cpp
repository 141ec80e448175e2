/*
 * Picks a few frames by luma PSNR and position, compares source and decode on a fixed grid, and
 * turns the worst regions into pairs of RGB images. The frame choice and the grid are computed
 * first; then each chosen frame is read whole from both files, every grid region is scored by luma
 * squared error, and the highest scores are converted and encoded. Results are all or nothing: a
 * failure after some crops were made empties the list again.
 */
#include "quality/frame_crops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/file_position.h"
#include "platform/files.h"
#include "quality/png_encoder.h"

namespace quality {

namespace {

// Closes a file however the function is left.
class FileCloser {
 public:
  // Takes ownership of the file; null is accepted, so the guard can be set up before the open is
  // checked.
  explicit FileCloser(std::FILE* file) : file_(file) {}
  ~FileCloser() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // A copy would close the same file twice.
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  std::FILE* file_;
};

// The size of out sets how much is read, so the caller sizes it to one frame first. A short read
// counts as failure.
bool ReadFrame(std::FILE* file, uint64_t offset, std::vector<uint8_t>& out) {
  return platform::SeekFile(file, static_cast<int64_t>(offset), SEEK_SET) &&
         std::fread(out.data(), 1, out.size(), file) == out.size();
}

// Returns sample (x, y) of a plane at the clip's depth; bits above it are ignored, as the
// measurement ignores them.
uint32_t Sample(const uint8_t* frame, const PlaneGeometry& plane, const FrameFormat& format,
                int32_t x, int32_t y) {
  const uint8_t* row = frame + plane.offset + static_cast<uint64_t>(plane.stride) * y;
  if (format.bytesPerSample == 1) return row[x];
  // Two-byte samples are stored low byte first.
  const uint32_t value = row[2 * x] | static_cast<uint32_t>(row[2 * x + 1]) << 8;
  return value & static_cast<uint32_t>(PeakValue(format));
}

// Limits before rounding, so the cast stays within 0 to 255: black with a negative chroma term
// gives 0 instead of wrapping.
uint8_t Clamp(double v) {
  return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
}

struct Region {
  int32_t x, y;
  uint64_t sse;
};

}  // namespace

std::vector<int32_t> CropFrames(const std::vector<FrameQuality>& frames) {
  std::vector<int32_t> chosen;
  const int32_t count = static_cast<int32_t>(frames.size());
  if (count == 0) return chosen;
  std::vector<int32_t> order(frames.size());
  for (int32_t i = 0; i < count; ++i) order[i] = i;
  // Lowest PSNR first; a NaN frame is never among the worst.
  std::stable_sort(order.begin(), order.end(), [&frames](int32_t a, int32_t b) {
    const double pa = frames[a].psnr[0], pb = frames[b].psnr[0];
    // NaN compares false with everything, which would break the strict ordering the sort requires.
    // Here NaN goes after every number, and two NaNs count as equal.
    if (std::isnan(pa) || std::isnan(pb)) return !std::isnan(pa) && std::isnan(pb);
    return pa < pb;
  });
  for (int32_t i = 0; i < std::min<int32_t>(2, count); ++i) chosen.push_back(order[i]);
  // With 8 frames these are 0, 4 and 7; if the worst are 3 and 5, the result is 0, 3, 4, 5, 7.
  for (const int32_t fixed : {0, count / 2, count - 1}) chosen.push_back(fixed);
  std::sort(chosen.begin(), chosen.end());
  // unique drops only neighbouring repeats, so it depends on the sort above. A single frame is
  // pushed four times and kept once.
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

std::vector<int32_t> CropGrid(int32_t size) {
  std::vector<int32_t> grid;
  const int32_t crop = std::min(size, kCropSize) & ~1;  // even: whole chroma samples
  // A size of 0 or 1 gives a crop of 0, and the loop below would never advance.
  if (crop <= 0) return grid;
  for (int32_t at = 0; at < size; at += crop) {
    // For 352 the step at 320 moves back to 288, overlapping the region at 256. Starts stay even,
    // so an odd size leaves its last row or column outside the grid.
    const int32_t start = std::min(at, (size - crop) & ~1);
    // For 129 the step at 128 moves back to 64, which is already in the grid, and is dropped.
    if (grid.empty() || start > grid.back()) grid.push_back(start);
  }
  return grid;
}

// The region is in luma samples and must lie inside the picture, since luma coordinates are not
// checked. The cb plane's size limits the chroma position for cr as well.
bool RegionPng(const uint8_t* frame, const FrameFormat& format, int32_t width, int32_t height,
               int32_t x, int32_t y, int32_t regionWidth, int32_t regionHeight, std::string& png) {
  const FrameGeometry geometry = FrameLayout(format, width, height);
  const PlaneGeometry& luma = geometry.planes[0];
  const PlaneGeometry& cb = geometry.planes[1];
  const PlaneGeometry& cr = geometry.planes[2];
  // Limited range at B bits is 8-bit limited range times 2^(B - 8): dividing by that is the
  // exact 8-bit view (10-bit black 64 is 16, white 940 is 235).
  const double scale = 1.0 / static_cast<double>(1 << (format.bitDepth - 8));
  std::vector<uint8_t> rgb(static_cast<size_t>(regionWidth) * regionHeight * 3);
  for (int32_t row = 0; row < regionHeight; ++row) {
    const int32_t py = y + row;
    const int32_t cy = std::min(py >> format.chromaShiftY, cb.height - 1);
    for (int32_t column = 0; column < regionWidth; ++column) {
      const int32_t px = x + column;
      // The chroma sample that covers this luma sample, repeated over all it covers.
      const int32_t cx = std::min(px >> format.chromaShiftX, cb.width - 1);
      // Grey 128 gives 1.164 x 112 = 130.4, so 130 in all three channels when chroma is neutral. A
      // V of 148 adds 1.596 x 20 to red, making 162.
      const double l = 1.164 * (Sample(frame, luma, format, px, py) * scale - 16);
      const double u = Sample(frame, cb, format, cx, cy) * scale - 128.0;
      const double v = Sample(frame, cr, format, cx, cy) * scale - 128.0;
      uint8_t* out = &rgb[(static_cast<size_t>(row) * regionWidth + column) * 3];
      out[0] = Clamp(l + 1.596 * v);
      out[1] = Clamp(l - 0.392 * u - 0.813 * v);
      out[2] = Clamp(l + 2.017 * u);
    }
  }
  return EncodeRgbPng(rgb, regionWidth, regionHeight, png);
}

bool TakeCrops(const std::string& sourcePath, const encode::Clip& clip,
               const std::string& decodePath, const std::vector<FrameQuality>& frames,
               std::vector<FrameCrop>& crops, std::string* why) {
  // Cleared here too, because a failed open returns before the other overload runs.
  crops.clear();
  std::FILE* decode = platform::OpenRegularFileForReading(decodePath, why);
  FileCloser closeDecode(decode);
  if (decode == nullptr) return false;
  return TakeCrops(sourcePath, clip, decode, frames, crops, why);
}

bool TakeCrops(const std::string& sourcePath, const encode::Clip& clip, std::FILE* decode,
               const std::vector<FrameQuality>& frames, std::vector<FrameCrop>& crops,
               std::string* why) {
  crops.clear();
  if (clip.format == nullptr) {
    *why = "the clip has no sample format";
    return false;
  }
  const FrameFormat& format = *clip.format;
  const int32_t width = clip.width, height = clip.height;
  const FrameGeometry geometry = FrameLayout(format, width, height);
  const uint64_t frameSize = geometry.frameBytes;
  const std::vector<int32_t> xs = CropGrid(width), ys = CropGrid(height);
  if (frameSize == 0 || xs.empty() || ys.empty()) {
    *why = "the picture is too small to crop";
    return false;
  }
  std::FILE* source = platform::OpenRegularFileForReading(sourcePath, why);
  FileCloser closeSource(source);
  if (source == nullptr) return false;
  // Must match the crop size CropGrid derives, or regions would run past the edge of the picture.
  const int32_t cropWidth = std::min(width, kCropSize) & ~1;
  const int32_t cropHeight = std::min(height, kCropSize) & ~1;
  try {
    // Allocated inside the try so that running out of memory is reported through why; both buffers
    // are reused for each frame.
    std::vector<uint8_t> a(frameSize), b(frameSize);
    for (const int32_t frame : CropFrames(frames)) {
      // A Y4M clip knows where each of its frames is; one beyond them cannot be read.
      const bool inClip = !clip.y4m || static_cast<size_t>(frame) < clip.frameOffsets.size();
      // The source offset comes from the clip, which accounts for Y4M headers, while the decode is
      // packed frames with nothing between them.
      if (!inClip || !ReadFrame(source, clip.FrameOffset(static_cast<uint32_t>(frame)), a) ||
          !ReadFrame(decode, frameSize * static_cast<uint64_t>(frame), b)) {
        *why = "cannot read frame " + std::to_string(frame) + " of the source or the decode";
        crops.clear();
        return false;
      }
      std::vector<Region> regions;
      for (const int32_t y : ys) {
        for (const int32_t x : xs) {
          uint64_t sse = 0;
          for (int32_t row = y; row < y + cropHeight; ++row) {
            for (int32_t i = x; i < x + cropWidth; ++i) {
              // Signed, because the unsigned difference would wrap when the decode is brighter.
              // The sum needs 64 bits: 4096 samples off by 4095 total about 68.7 billion.
              const int64_t d =
                  static_cast<int64_t>(Sample(a.data(), geometry.planes[0], format, i, row)) -
                  Sample(b.data(), geometry.planes[0], format, i, row);
              sse += static_cast<uint64_t>(d * d);
            }
          }
          regions.push_back({x, y, sse});
        }
      }
      // Regions were added row by row, so a stable sort gives ties to the upper, then the left
      // one. A frame without any error still keeps the first regions of the grid.
      std::stable_sort(regions.begin(), regions.end(),
                       [](const Region& l, const Region& r) { return l.sse > r.sse; });
      for (size_t i = 0; i < regions.size() && i < static_cast<size_t>(kCropTiles); ++i) {
        FrameCrop crop;
        crop.frame = frame;
        crop.x = regions[i].x;
        crop.y = regions[i].y;
        crop.width = cropWidth;
        crop.height = cropHeight;
        crop.sse = regions[i].sse;
        if (!RegionPng(a.data(), format, width, height, crop.x, crop.y, cropWidth, cropHeight,
                       crop.sourcePng) ||
            !RegionPng(b.data(), format, width, height, crop.x, crop.y, cropWidth, cropHeight,
                       crop.decodePng)) {
          *why = "cannot encode a crop as PNG (this build may have no PNG encoder)";
          crops.clear();
          return false;
        }
        crops.push_back(std::move(crop));
      }
    }
  } catch (const std::bad_alloc&) {
    *why = "out of memory for the crops";
    crops.clear();
    return false;
  }
  return true;
}

}  // namespace quality
