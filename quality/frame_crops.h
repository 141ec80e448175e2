// Crops of the frames a row measured, taken while its decode file still exists: the report shows
// where two configurations differ as pictures, and after the row the decode is gone (the next
// row of the case overwrites it). For a few frames (the two with the lowest luma PSNR, and the
// first, middle and last) the row keeps the kCropTiles regions of kCropSize x kCropSize pixels on
// a fixed grid with the largest luma error, each as two small RGB PNG images (source and decode).
// The grid is the same for every row of a clip, so the report can set the same region of two rows
// side by side. About 200 KB per row (PNG, 64x64): see docs/report.md.
//
// Every sample format the harness reads is cropped: raw or Y4M, 4:2:0, 4:2:2 or 4:4:4, 8, 10 or
// 12 bits. The images are for the eye, not for measuring: always 8-bit RGB, high bit depths
// scaled to 8 bits and chroma brought to the luma grid (each chroma sample repeated over the luma
// samples it covers); the region's error is of the samples themselves, at the clip's depth.
#ifndef ZRHARNESS_QUALITY_FRAME_CROPS_H_
#define ZRHARNESS_QUALITY_FRAME_CROPS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "encode/clip.h"
#include "encoder/frame_format.h"
#include "quality/psnr_ssim.h"

namespace quality {

// Width and height of a crop (smaller only for a picture smaller than it), and how many regions
// of each chosen frame are kept.
constexpr int32_t kCropSize = 64;
constexpr int kCropTiles = 2;

struct FrameCrop {
  int32_t frame = 0;  // 0-based, display order
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint64_t sse = 0;                  // luma squared error over the region, at the clip's depth
  std::string sourcePng, decodePng;  // the region of the source and of the decode, 8-bit RGB PNG
};

// Returns the frames to crop, in increasing order, without repeats: the two with the lowest luma
// PSNR (the first of equals) and the first, middle and last of frameCount frames.
std::vector<int32_t> CropFrames(const std::vector<FrameQuality>& frames);

// Returns the top-left corners of the grid of crop regions of a width x height picture: steps of
// kCropSize from 0, the last of each axis moved in to end at the edge.
std::vector<int32_t> CropGrid(int32_t size);

// Reads the chosen frames of the source (the clip as DescribeClip described it: a raw file or a
// Y4M one, frame n at clip.FrameOffset(n)) and of the decode (raw, in the clip's format and size)
// and fills crops with the kCropTiles regions of each frame with the largest luma error (the
// first on a tie), in frame order. Returns false with why set when a file cannot be read, memory
// runs out or an image cannot be encoded; crops is then empty.
bool TakeCrops(const std::string& sourcePath, const encode::Clip& clip,
               const std::string& decodePath, const std::vector<FrameQuality>& frames,
               std::vector<FrameCrop>& crops, std::string* why);
// As above, reading the decode from decode, an open file the caller keeps (it is read at the
// frames' offsets, its position left anywhere).
bool TakeCrops(const std::string& sourcePath, const encode::Clip& clip, std::FILE* decode,
               const std::vector<FrameQuality>& frames, std::vector<FrameCrop>& crops,
               std::string* why);

// Converts a region of one frame (format's planes at FrameLayout(format, width, height)) to 8-bit
// RGB (BT.601, limited range) and returns it as a PNG file in png; false when the encoder fails.
bool RegionPng(const uint8_t* frame, const FrameFormat& format, int32_t width, int32_t height,
               int32_t x, int32_t y, int32_t regionWidth, int32_t regionHeight, std::string& png);

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_FRAME_CROPS_H_
