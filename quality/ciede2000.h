// CIEDE2000 colour difference (CIE 2001; with the implementation notes of Sharma, Wu and Dalal,
// "The CIEDE2000 color-difference formula: implementation notes, supplementary test data, and
// mathematical observations", Color Research and Application 30(1), 2005; kL = kC = kH = 1)
// between a source and a decoded 4:2:0 frame: every luma position's Y'CbCr (the chroma of its 2x2
// block, no interpolation) goes to R'G'B' in [0, 1] by the BT.709 (or BT.601) matrix from limited
// (or full) range, clipped; to linear RGB by the sRGB transfer function; to CIE XYZ with the
// sRGB/BT.709 primaries and D65 white (Y of white 1); to CIE L*a*b* with that white. The frame's
// value is the mean Delta-E00 of its positions.
//
// Every step is our own arithmetic (ciede2000_kernels.h: IEEE operations and series for the
// transcendental functions), so the values are the same bits on every platform and in every
// implementation; they are within 1e-9 (relative) of the textbook formula computed with the C
// library. FrameCiede2000Reference runs the plain kernel; Ciede2000Measurer the fastest one this
// processor has, bit for bit the same. A position whose two colours are equal adds exactly 0
// without computing, which is what the formula gives.
//
// Samples are read at the settings' bit depth: 8-bit frames (one byte a sample) and 9- to 16-bit
// frames (two bytes a sample, host order, values below 2^bitDepth; a larger value counts as
// 2^bitDepth - 1). Limited range at bit depth B is luma 16 2^(B-8) .. 235 2^(B-8) and chroma
// 16 2^(B-8) .. 240 2^(B-8) about 128 2^(B-8); full range 0 .. 2^B - 1 with chroma about 2^(B-1).
#ifndef ZRHARNESS_QUALITY_CIEDE2000_H_
#define ZRHARNESS_QUALITY_CIEDE2000_H_

#include <cstdint>
#include <memory>
#include <vector>

namespace quality {

struct Ciede2000Kernel;

enum class ColourMatrix { kBt709, kBt601 };
enum class ColourRange { kLimited, kFull };

struct ColourSettings {
  ColourMatrix matrix = ColourMatrix::kBt709;
  ColourRange range = ColourRange::kLimited;
  int bitDepth = 8;
};

struct Lab {
  double l;
  double a;
  double b;
};

// Returns the CIE L*a*b* of one Y'CbCr sample triple (at the settings' bit depth).
Lab YCbCrToLab(int y, int cb, int cr, const ColourSettings& settings);
// Returns Delta-E00 of two colours (kL = kC = kH = 1).
double DeltaE2000(const Lab& first, const Lab& second);

// Returns the mean Delta-E00 of two 4:2:0 frames in the harness's layout (Y width * height, then
// U and V (width / 2) * (height / 2) samples), by the plain kernel; not-a-number for a picture with
// no chroma sample (width or height below 2) or settings it cannot take (bit depth outside 8..16;
// 8-bit frames are read at bit depth 8 whatever the settings say).
double FrameCiede2000Reference(int width, int height, const uint8_t* sourceFrame,
                               const uint8_t* decodedFrame, const ColourSettings& settings);
double FrameCiede2000Reference16(int width, int height, const uint16_t* sourceFrame,
                                 const uint16_t* decodedFrame, const ColourSettings& settings);

// The fast measurement; one per worker. It keeps its tables and caches between frames: the
// L*a*b* of colours and the Delta-E00 of colour pairs met before, each the bits the kernel gives
// for that colour or pair whenever it is computed, so no frame's value depends on another.
class Ciede2000Measurer {
 public:
  Ciede2000Measurer();
  // Prepares for settings (8-bit frames are read at bit depth 8 whatever settings.bitDepth says);
  // false when the bit depth is outside 8..16 or the room cannot be had.
  bool Prepare(const ColourSettings& settings);
  // Return what FrameCiede2000Reference / FrameCiede2000Reference16 return, bit for bit.
  double Measure(int width, int height, const uint8_t* sourceFrame, const uint8_t* decodedFrame);
  double Measure16(int width, int height, const uint16_t* sourceFrame,
                   const uint16_t* decodedFrame);

  // For tests: the kernel to run in place of the fastest.
  void UseKernel(const quality::Ciede2000Kernel* kernel) { chosen = kernel; }

 private:
  template <typename Sample>
  double Run(int width, int height, const Sample* sourceFrame, const Sample* decodedFrame,
             int bitDepth);
  bool Tables(int bitDepth);
  // The working arrays of one batch of positions whose colours differ, and the frame's sums.
  struct Batch;
  // Adds the batch's values to the sums and empties it; the steps below, in their order.
  void Flush(Batch& batch);
  // Takes the values of pairs met before (and of a pair equal to the one before it); returns how
  // many are left to compute.
  size_t TakePairsMet(Batch& batch);
  // Takes the colours of the pairs left from the colour cache; returns how many are to convert.
  size_t GatherColours(Batch& batch, size_t missing);
  void ConvertColours(Batch& batch, size_t converting);
  void ComputePairs(Batch& batch, size_t missing);

  ColourSettings settings;
  bool prepared = false;
  int tableDepth = 0;               // the bit depth lumaValue and chromaValue are for
  std::vector<double> lumaValue;    // Y' of every sample value
  std::vector<double> chromaValue;  // Pb or Pr of every sample value
  struct ColourEntry {
    uint64_t key;  // the triple plus one; 0 is empty
    double lab[3];
  };
  struct PairEntry {
    uint64_t first;  // the two colours' keys; 0 is empty
    uint64_t second;
    double deltaE;
  };
  // Left uninitialised when allocated: Tables empties them before the first frame, so a worker
  // writes them once before its first frame instead of twice.
  std::unique_ptr<ColourEntry[]> colours;
  std::unique_ptr<PairEntry[]> pairs;
  std::vector<double> scratch;  // the batch's arrays of doubles
  std::vector<uint64_t> keys;   // the batch's colour keys and places
  const quality::Ciede2000Kernel* chosen = nullptr;
};

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_CIEDE2000_H_
