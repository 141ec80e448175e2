#include "quality/ciede2000.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "quality/ciede2000_kernels.h"

namespace quality {

namespace {

// Positions a batch: the pairs' entries of a whole batch are fetched at once, and 256 of them keep
// the memory busy with fewer waits than 512 (measured on a 1080p encode).
constexpr size_t kBatch = 256;
constexpr int kSampleBits = 6;
constexpr int kColourBits = 3 * kSampleBits;
constexpr int kPairBits = 16;
constexpr size_t kColourCount = size_t{1} << kColourBits;
constexpr size_t kPairCount = size_t{1} << kPairBits;

// A colour's place: the low kSampleBits bits of each of its samples, luma's lowest (it changes
// most from one position to the next), so that the near colours of a picture's neighbourhood
// fall near each other in the cache (fewer trips to memory than hashed).
size_t ColourSlot(uint64_t key) {
  const uint64_t triple = key - 1;
  constexpr uint64_t kMask = (uint64_t{1} << kSampleBits) - 1;
  return static_cast<size_t>(((triple >> 16) & kMask) << (2 * kSampleBits) |
                             (triple & kMask) << kSampleBits | ((triple >> 32) & kMask));
}
size_t PairSlot(uint64_t first, uint64_t second) {
  return static_cast<size_t>(((first * 0x9E3779B97F4A7C15ull) ^ (second * 0xC2B2AE3D27D4EB4Full)) >>
                             (64 - kPairBits));
}

quality::Ciede2000Matrix MatrixOf(ColourMatrix matrix) {
  const double kr = matrix == ColourMatrix::kBt601 ? 0.299 : 0.2126;
  const double kb = matrix == ColourMatrix::kBt601 ? 0.114 : 0.0722;
  return quality::Ciede2000Matrix{kr, kb, 2.0 * (1.0 - kr), 2.0 * (1.0 - kb),
                                  1.0 / (1.0 - kr - kb)};
}

// Y' in [0, 1] and Pb, Pr in [-0.5, 0.5] of the samples, before the matrix. Multiplying a sample
// and its range by the same power of 2 gives the same quotient, so a limited-range 8-bit value
// shifted up to a higher bit depth converts to the same bits.
double LumaValue(int y, ColourRange range, int bitDepth) {
  if (range == ColourRange::kFull) return y / (std::ldexp(1.0, bitDepth) - 1.0);
  const double unit = std::ldexp(1.0, bitDepth - 8);
  return (y - 16.0 * unit) / (219.0 * unit);
}

double ChromaValue(int c, ColourRange range, int bitDepth) {
  if (range == ColourRange::kFull) {
    return (c - std::ldexp(1.0, bitDepth - 1)) / (std::ldexp(1.0, bitDepth) - 1.0);
  }
  const double unit = std::ldexp(1.0, bitDepth - 8);
  return (c - 128.0 * unit) / (224.0 * unit);
}

bool DepthOk(int bitDepth) { return bitDepth >= 8 && bitDepth <= 16; }

template <typename T>
bool Resize(std::vector<T>& values, size_t count) {
  try {
    values.assign(count, T{});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace

Lab YCbCrToLab(int y, int cb, int cr, const ColourSettings& settings) {
  double lab[3];
  quality::ReferenceYPbPrToLab(LumaValue(y, settings.range, settings.bitDepth),
                               ChromaValue(cb, settings.range, settings.bitDepth),
                               ChromaValue(cr, settings.range, settings.bitDepth),
                               MatrixOf(settings.matrix), lab);
  return Lab{lab[0], lab[1], lab[2]};
}

double DeltaE2000(const Lab& first, const Lab& second) {
  const double p[3] = {first.l, first.a, first.b};
  const double q[3] = {second.l, second.a, second.b};
  return quality::ReferenceDeltaE00(p, q);
}

Ciede2000Measurer::Ciede2000Measurer() : chosen(&quality::ActiveCiede2000Kernel()) {}

bool Ciede2000Measurer::Prepare(const ColourSettings& newSettings) {
  if (!DepthOk(newSettings.bitDepth)) return false;
  if (prepared && newSettings.matrix == settings.matrix && newSettings.range == settings.range &&
      newSettings.bitDepth == settings.bitDepth) {
    return true;
  }
  prepared = false;
  tableDepth = 0;
  settings = newSettings;
  if (!Resize(scratch, 20 * kBatch) || !Resize(keys, 8 * kBatch)) return false;
  if (colours == nullptr) colours.reset(new (std::nothrow) ColourEntry[kColourCount]);
  if (pairs == nullptr) pairs.reset(new (std::nothrow) PairEntry[kPairCount]);
  if (colours == nullptr || pairs == nullptr) return false;
  prepared = true;
  return true;
}

bool Ciede2000Measurer::Tables(int bitDepth) {
  if (tableDepth == bitDepth) return true;
  tableDepth = 0;
  // The caches' keys are sample values, which mean other colours at another bit depth (and after
  // Prepare, which sets tableDepth to 0, with other settings); this also empties them the first
  // time, as they are allocated uninitialised.
  for (size_t i = 0; i < kColourCount; ++i) colours[i].key = 0;
  for (size_t i = 0; i < kPairCount; ++i) pairs[i].first = pairs[i].second = 0;
  const size_t count = size_t{1} << bitDepth;
  if (!Resize(lumaValue, count) || !Resize(chromaValue, count)) return false;
  for (size_t v = 0; v < count; ++v) {
    lumaValue[v] = LumaValue(static_cast<int>(v), settings.range, bitDepth);
    chromaValue[v] = ChromaValue(static_cast<int>(v), settings.range, bitDepth);
  }
  tableDepth = bitDepth;
  return true;
}

// Marks a pair equal to the one before it in the batch (flat areas): it takes that one's value.
constexpr uint64_t kSamePair = ~uint64_t{0};

struct Ciede2000Measurer::Batch {
  quality::Ciede2000Matrix matrix;
  // The pairs to compute: L*, a*, b* of both colours, and their values.
  double* lab[6];
  double* missValue;
  double* out;  // the batch's values in position order
  // The colours to convert (at most two a pair): Y', Pb, Pr in, L*, a*, b* out.
  double* convert[6];
  uint64_t* firstKey;
  uint64_t* secondKey;
  uint64_t* missSlot;  // a computed pair's place in the batch
  uint64_t* convertKey;
  uint64_t* convertPlace;  // side * kBatch + the pair
  uint64_t* pairSlot;
  size_t filled = 0;
  size_t rank = 0;  // positions added to the sums before this batch
  double sums[4] = {0.0, 0.0, 0.0, 0.0};
};

size_t Ciede2000Measurer::TakePairsMet(Batch& b) {
  // The caches' entries are fetched ahead, a pass for each cache: the pairs' for the whole batch,
  // then, once the pairs met before are known, the colours' of the others only (the pairs met
  // before need none; fetching theirs too would double the traffic to memory).
  for (size_t j = 0; j < b.filled; ++j) {
    if (j > 0 && b.firstKey[j] == b.firstKey[j - 1] && b.secondKey[j] == b.secondKey[j - 1]) {
      b.pairSlot[j] = kSamePair;
      continue;
    }
    b.pairSlot[j] = PairSlot(b.firstKey[j], b.secondKey[j]);
    __builtin_prefetch(&pairs[b.pairSlot[j]]);
  }
  size_t missing = 0;
  for (size_t j = 0; j < b.filled; ++j) {
    if (b.pairSlot[j] == kSamePair) continue;
    const PairEntry& pair = pairs[b.pairSlot[j]];
    if (pair.first == b.firstKey[j] && pair.second == b.secondKey[j]) {
      b.out[j] = pair.deltaE;
      continue;
    }
    b.missSlot[missing++] = j;
    __builtin_prefetch(&colours[ColourSlot(b.firstKey[j])]);
    __builtin_prefetch(&colours[ColourSlot(b.secondKey[j])]);
  }
  return missing;
}

size_t Ciede2000Measurer::GatherColours(Batch& b, size_t missing) {
  size_t converting = 0;
  for (size_t m = 0; m < missing; ++m) {
    const size_t j = static_cast<size_t>(b.missSlot[m]);
    for (int side = 0; side < 2; ++side) {
      const uint64_t key = side == 0 ? b.firstKey[j] : b.secondKey[j];
      const ColourEntry& colour = colours[ColourSlot(key)];
      if (colour.key == key) {
        for (int c = 0; c < 3; ++c) b.lab[3 * side + c][m] = colour.lab[c];
        continue;
      }
      const uint64_t triple = key - 1;
      b.convert[0][converting] = lumaValue[triple >> 32];
      b.convert[1][converting] = chromaValue[(triple >> 16) & 0xFFFF];
      b.convert[2][converting] = chromaValue[triple & 0xFFFF];
      b.convertKey[converting] = key;
      b.convertPlace[converting] = static_cast<uint64_t>(side) * kBatch + m;
      ++converting;
    }
  }
  return converting;
}

void Ciede2000Measurer::ConvertColours(Batch& b, size_t converting) {
  if (converting == 0) return;
  chosen->toLab(b.convert[0], b.convert[1], b.convert[2], converting, b.matrix, b.convert[3],
                b.convert[4], b.convert[5]);
  for (size_t i = 0; i < converting; ++i) {
    const size_t side = static_cast<size_t>(b.convertPlace[i] / kBatch);
    const size_t m = static_cast<size_t>(b.convertPlace[i] % kBatch);
    ColourEntry& colour = colours[ColourSlot(b.convertKey[i])];
    colour.key = b.convertKey[i];
    for (int c = 0; c < 3; ++c) {
      b.lab[3 * side + c][m] = b.convert[3 + c][i];
      colour.lab[c] = b.convert[3 + c][i];
    }
  }
}

void Ciede2000Measurer::ComputePairs(Batch& b, size_t missing) {
  if (missing == 0) return;
  chosen->deltaE(b.lab, b.lab + 3, missing, b.missValue);
  for (size_t m = 0; m < missing; ++m) {
    const size_t j = static_cast<size_t>(b.missSlot[m]);
    b.out[j] = b.missValue[m];
    PairEntry& pair = pairs[b.pairSlot[j]];
    pair.first = b.firstKey[j];
    pair.second = b.secondKey[j];
    pair.deltaE = b.missValue[m];
  }
}

// A pair met before gives its cached value; for the others, colours not met before go through
// the kernel's conversion, then all such pairs through its Delta-E00. The values are added in
// position order into four sums by the position's rank modulo 4, whichever kernel ran and
// whatever the caches held.
void Ciede2000Measurer::Flush(Batch& b) {
  const size_t missing = TakePairsMet(b);
  ConvertColours(b, GatherColours(b, missing));
  ComputePairs(b, missing);
  for (size_t j = 1; j < b.filled; ++j) {
    if (b.pairSlot[j] == kSamePair) b.out[j] = b.out[j - 1];
  }
  for (size_t i = 0; i < b.filled; ++i) b.sums[(b.rank + i) & 3] += b.out[i];
  b.rank += b.filled;
  b.filled = 0;
}

// The frame's positions whose colours differ are taken kBatch at a time (Flush); the sums are
// added as (s0 + s1) + (s2 + s3).
template <typename Sample>
double Ciede2000Measurer::Run(int width, int height, const Sample* sourceFrame,
                              const Sample* decodedFrame, int bitDepth) {
  const int chromaWidth = width / 2;
  const int chromaHeight = height / 2;
  if (chromaWidth < 1 || chromaHeight < 1 || !prepared || !Tables(bitDepth)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const unsigned top = (1u << bitDepth) - 1;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t vOffset = luma + luma / 4;
  Batch b;
  b.matrix = MatrixOf(settings.matrix);
  double* const arrays = scratch.data();
  for (int i = 0; i < 6; ++i) b.lab[i] = arrays + i * kBatch;
  b.missValue = arrays + 6 * kBatch;
  b.out = arrays + 7 * kBatch;
  for (int i = 0; i < 6; ++i) b.convert[i] = arrays + (8 + 2 * i) * kBatch;
  uint64_t* const k = keys.data();
  b.firstKey = k;
  b.secondKey = k + kBatch;
  b.missSlot = k + 2 * kBatch;
  b.convertKey = k + 3 * kBatch;
  b.convertPlace = k + 5 * kBatch;
  b.pairSlot = k + 7 * kBatch;
  auto clampSample = [top](unsigned v) { return static_cast<uint64_t>(v < top ? v : top); };
  for (int y = 0; y < height; ++y) {
    const int cy = y / 2 < chromaHeight ? y / 2 : chromaHeight - 1;
    const Sample* sourceRow = sourceFrame + static_cast<size_t>(y) * width;
    const Sample* decodedRow = decodedFrame + static_cast<size_t>(y) * width;
    const size_t chromaRow = static_cast<size_t>(cy) * chromaWidth;
    const Sample* sourceU = sourceFrame + luma + chromaRow;
    const Sample* decodedU = decodedFrame + luma + chromaRow;
    const Sample* sourceV = sourceFrame + vOffset + chromaRow;
    const Sample* decodedV = decodedFrame + vOffset + chromaRow;
    // Two luma positions share a chroma sample; an odd width's last column the one before it.
    // Runs of 16 equal positions (most of a good encode's picture) are passed at once.
    for (int x = 0; x < width; x += 2) {
      if ((x & 15) == 0 && x + 16 <= width &&
          std::memcmp(sourceRow + x, decodedRow + x, 16 * sizeof(Sample)) == 0 &&
          std::memcmp(sourceU + x / 2, decodedU + x / 2, 8 * sizeof(Sample)) == 0 &&
          std::memcmp(sourceV + x / 2, decodedV + x / 2, 8 * sizeof(Sample)) == 0) {
        x += 14;
        continue;
      }
      const int cx = x / 2 < chromaWidth ? x / 2 : chromaWidth - 1;
      const size_t c = chromaRow + cx;
      const unsigned su = sourceFrame[luma + c], sv = sourceFrame[vOffset + c];
      const unsigned du = decodedFrame[luma + c], dv = decodedFrame[vOffset + c];
      const bool chromaEqual = su == du && sv == dv;
      const uint64_t sourceChroma = clampSample(su) << 16 | clampSample(sv);
      const uint64_t decodedChroma = clampSample(du) << 16 | clampSample(dv);
      const int end = x + 2 < width ? x + 2 : width;
      for (int xx = x; xx < end; ++xx) {
        const unsigned sy = sourceRow[xx], dy = decodedRow[xx];
        if (chromaEqual && sy == dy) continue;
        b.firstKey[b.filled] = (clampSample(sy) << 32 | sourceChroma) + 1;
        b.secondKey[b.filled] = (clampSample(dy) << 32 | decodedChroma) + 1;
        if (++b.filled == kBatch) Flush(b);
      }
    }
  }
  if (b.filled > 0) Flush(b);
  return ((b.sums[0] + b.sums[1]) + (b.sums[2] + b.sums[3])) / static_cast<double>(luma);
}

double Ciede2000Measurer::Measure(int width, int height, const uint8_t* sourceFrame,
                                  const uint8_t* decodedFrame) {
  return Run(width, height, sourceFrame, decodedFrame, 8);
}

double Ciede2000Measurer::Measure16(int width, int height, const uint16_t* sourceFrame,
                                    const uint16_t* decodedFrame) {
  return Run(width, height, sourceFrame, decodedFrame, settings.bitDepth);
}

double FrameCiede2000Reference(int width, int height, const uint8_t* sourceFrame,
                               const uint8_t* decodedFrame, const ColourSettings& settings) {
  Ciede2000Measurer measurer;
  measurer.UseKernel(&quality::ReferenceCiede2000Kernel());
  if (!measurer.Prepare(settings)) return std::numeric_limits<double>::quiet_NaN();
  return measurer.Measure(width, height, sourceFrame, decodedFrame);
}

double FrameCiede2000Reference16(int width, int height, const uint16_t* sourceFrame,
                                 const uint16_t* decodedFrame, const ColourSettings& settings) {
  Ciede2000Measurer measurer;
  measurer.UseKernel(&quality::ReferenceCiede2000Kernel());
  if (!measurer.Prepare(settings)) return std::numeric_limits<double>::quiet_NaN();
  return measurer.Measure16(width, height, sourceFrame, decodedFrame);
}

}  // namespace quality
