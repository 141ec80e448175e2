#include "quality/xpsnr.h"

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace quality {

namespace {

constexpr double kUhdSamples = 3840.0 * 2160.0;
constexpr int64_t kDownsampleAbove = int64_t{2048} * 1152;
constexpr int64_t kSmoothUpTo = int64_t{640} * 480;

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

// What the picture size fixes: the blocks, the activity filter, the smoothing and sqrt(a_pic).
struct Geometry {
  int width, height, block, blocksX, blocksY;
  int step;       // 2 when the activity is measured on 2x2 groups, else 1
  bool smoothed;  // small pictures: each block's weight at most the largest of its neighbours'
  double rootPictureActivity;
  double minActivity;
};

Geometry MakeGeometry(const XpsnrSettings& settings) {
  Geometry g;
  g.width = settings.width;
  g.height = settings.height;
  g.block = XpsnrBlockSize(g.width, g.height);
  const int block = g.block < 4 ? 1 : g.block;
  g.blocksX = (g.width + block - 1) / block;
  g.blocksY = (g.height + block - 1) / block;
  g.step = XpsnrDownsampled(g.width, g.height) ? 2 : 1;
  g.smoothed = static_cast<int64_t>(g.width) * g.height <= kSmoothUpTo;
  const double ratio = static_cast<double>(g.width) * static_cast<double>(g.height) / kUhdSamples;
  // sqrt(a_pic), a_pic = 16 x 2^(2 BD - 9) / sqrt(R), with the authors' floor on R.
  g.rootPictureActivity = std::sqrt(16.0 * std::ldexp(1.0, 2 * settings.bitDepth - 9) /
                                    std::sqrt(ratio > 0.00001 ? ratio : 0.00001));
  g.minActivity = std::ldexp(1.0, settings.bitDepth - 6);
  return g;
}

// One block's place: its samples [x, x + w) x [y, y + h) and the part the spatial filter is
// centred on, [x + x0, x + x1) x [y + y0, y + y1): the picture's border samples (two above 2048 x
// 1152) are left out.
struct BlockPlace {
  int x, y, w, h, x0, x1, y0, y1;
};

BlockPlace PlaceBlock(const Geometry& g, int bx, int by) {
  BlockPlace p;
  p.x = bx * g.block;
  p.y = by * g.block;
  p.w = p.x + g.block > g.width ? g.width - p.x : g.block;
  p.h = p.y + g.block > g.height ? g.height - p.y : g.block;
  p.x0 = p.x > 0 ? 0 : g.step;
  p.y0 = p.y > 0 ? 0 : g.step;
  p.x1 = p.x + p.w < g.width ? p.w : p.w - g.step;
  p.y1 = p.y + p.h < g.height ? p.h : p.h - g.step;
  return p;
}

template <typename Sample>
struct Pictures {
  const Sample* source;   // the frame
  const Sample* decoded;  // the frame
  const Sample* previous1;
  const Sample* previous2;
  ptrdiff_t stride1, stride2;  // 0 for the black rows standing in for a missing frame
};

// Per block of one block row, the sums its activity and error come from.
struct BlockSums {
  uint64_t* spatial;   // |hs| over the part the spatial filter is centred on
  uint64_t* temporal;  // |ht| over the block
  uint64_t* sse;       // squared luma errors over the block
};

// Adds up one block row's sums row by row, each row's blocks in one call: the rows are read from
// left to right, which the processor's prefetching follows.
template <typename Sample>
void SumBlockRow(const Geometry& g, int by, const Pictures<Sample>& pics, int order,
                 const quality::XpsnrRowKernels<Sample>& k, const BlockSums& sums) {
  const BlockPlace first = PlaceBlock(g, 0, by);
  const ptrdiff_t stride = g.width;
  for (int y = 0; y < first.h; ++y) {
    const ptrdiff_t row = static_cast<ptrdiff_t>(first.y + y) * stride;
    const Sample* c = pics.source + row;
    k.sseRow(c, pics.decoded + row, g.width, g.block, sums.sse);
    if (y >= first.y0 && y < first.y1 && (y - first.y0) % g.step == 0) {
      (g.step == 1 ? k.spatialRow : k.spatialDownRow)(c, stride, g.step, g.width - g.step, g.block,
                                                      sums.spatial);
    }
    if (order > 0 && y % g.step == 0) {
      // The black stand-in has two rows, so a group's lower row is black too.
      const Sample* p1 = pics.previous1 + (first.y + y) * pics.stride1;
      const Sample* p2 = pics.previous2 + (first.y + y) * pics.stride2;
      if (g.step == 1) {
        k.temporalRow(c, p1, p2, order, g.width, g.block, sums.temporal);
      } else {
        k.temporalDownRow(c, p1, p2, stride, order, g.width, g.block, sums.temporal);
      }
    }
  }
}

// The block's activity: the larger of the floor and the mean |hs| plus the mean 2 |ht|. A block
// too thin to centre the filter on gets 1, as in the authors' code.
double BlockActivity(const Geometry& g, const BlockPlace& p, uint64_t spatial, uint64_t temporal) {
  if (p.x1 <= p.x0 || p.y1 <= p.y0) return 1.0;
  double activity = static_cast<double>(spatial) /
                    (static_cast<double>(p.x1 - p.x0) * static_cast<double>(p.y1 - p.y0));
  activity += static_cast<double>(2 * temporal) / (static_cast<double>(p.w) * p.h);
  return activity < g.minActivity ? g.minActivity : activity;
}

// The authors' "minimum smoothing" of small pictures, in their order: block i - 1, once block i
// is known, is lowered to the largest weight of its left, right and upper neighbours where it is
// above it (its left one already lowered); at a row's end left and up only; the last block of the
// picture then to the larger of its left and upper ones. The authors' code lowers the first block
// of a picture one block wide to 0; here a block with no neighbour to compare with keeps its own.
void SmoothWeights(const Geometry& g, double* w) {
  const int across = g.blocksX;
  const int count = g.blocksX * g.blocksY;
  for (int i = 1; i < count; ++i) {
    const int column = i % across;
    double limit = 0.0;
    bool compared = true;
    if (column == 0) {
      compared = i > 1;
      if (compared) limit = w[i - 2];
    } else {
      limit = column > 1 ? std::fmax(w[i - 2], w[i]) : w[i];
    }
    if (i > across) {
      limit = compared ? std::fmax(limit, w[i - 1 - across]) : w[i - 1 - across];
      compared = true;
    }
    if (compared && w[i - 1] > limit) w[i - 1] = limit;
  }
  const int last = count - 1;
  if (last > across) {
    const double limit = std::fmax(w[last - 1], w[last - across]);
    if (w[last] > limit) w[last] = limit;
  }
}

}  // namespace

namespace {

// D of one plane, rounded as the authors round it: sqrt(a_pic) x the weighted sum, to the
// nearest whole number (0 stays 0).
double RoundedWeighted(double weightedSum, const Geometry& g) {
  if (weightedSum <= 0.0) return 0.0;
  return static_cast<double>(static_cast<uint64_t>(weightedSum * g.rootPictureActivity + 0.5));
}

BlockSums ZeroedSums(const Geometry& g, XpsnrScratch& scratch) {
  uint64_t* base = scratch.sums.data();
  for (size_t i = 0; i < 3 * static_cast<size_t>(g.blocksX); ++i) base[i] = 0;
  return {base, base + g.blocksX, base + 2 * g.blocksX};
}

// Luma: every block's squared error and weight (1 / activity), in raster order.
template <typename Sample>
void WeighLumaBlocks(const Geometry& g, const Pictures<Sample>& pics, int order,
                     const quality::XpsnrRowKernels<Sample>& k, XpsnrScratch& scratch) {
  for (int by = 0; by < g.blocksY; ++by) {
    const BlockSums sums = ZeroedSums(g, scratch);
    SumBlockRow(g, by, pics, order, k, sums);
    for (int bx = 0; bx < g.blocksX; ++bx) {
      const size_t index = static_cast<size_t>(by) * g.blocksX + bx;
      scratch.lumaSse[index] = static_cast<double>(sums.sse[bx]);
      const double activity =
          BlockActivity(g, PlaceBlock(g, bx, by), sums.spatial[bx], sums.temporal[bx]);
      scratch.weights[index] = 1.0 / std::sqrt(activity * activity);
    }
  }
  if (g.smoothed) SmoothWeights(g, scratch.weights.data());
}

// The weighted sum of one chroma plane: blocks of half the luma block's size, co-located; read row
// by row as the luma is.
template <typename Sample>
double WeighChromaPlane(const Geometry& g, const Sample* a, const Sample* b,
                        const quality::XpsnrRowKernels<Sample>& k, XpsnrScratch& scratch) {
  const int width = g.width / 2;
  const int height = g.height / 2;
  const int block = g.block / 2;
  double total = 0.0;
  for (int by = 0; by < g.blocksY; ++by) {
    const BlockSums sums = ZeroedSums(g, scratch);
    const int bottom = (by + 1) * block > height ? height : (by + 1) * block;
    for (int y = by * block; y < bottom; ++y) {
      const ptrdiff_t row = static_cast<ptrdiff_t>(y) * width;
      k.sseRow(a + row, b + row, width, block, sums.sse);
    }
    const double* weights = scratch.weights.data() + static_cast<size_t>(by) * g.blocksX;
    for (int bx = 0; bx < g.blocksX; ++bx) {
      total += static_cast<double>(sums.sse[bx]) * weights[bx];
    }
  }
  return total;
}

bool Measurable(const XpsnrSettings& s, int lowestDepth) {
  return s.width >= 2 && s.height >= 2 && s.width % 2 == 0 && s.height % 2 == 0 &&
         s.bitDepth >= lowestDepth && s.bitDepth <= 16 && s.temporalOrder >= 0 &&
         s.temporalOrder <= 2;
}

template <typename Sample>
bool MeasurePlanes(const XpsnrSettings& settings, const Sample* source, const Sample* decoded,
                   const Sample* previous1, const Sample* previous2,
                   const quality::XpsnrRowKernels<Sample>& k, XpsnrScratch& scratch,
                   double weightedSse[3]) {
  if (!scratch.Reserve(settings.width, settings.height)) return false;
  const Geometry g = MakeGeometry(settings);
  const size_t luma = static_cast<size_t>(g.width) * g.height;
  const size_t offsets[3] = {0, luma, luma + luma / 4};
  if (g.block < 4) {  // too small to weigh: the plain squared errors
    for (int c = 0; c < 3; ++c) {
      const int shift = c == 0 ? 0 : 1;
      weightedSse[c] =
          static_cast<double>(k.blockSse(source + offsets[c], decoded + offsets[c],
                                         g.width >> shift, g.width >> shift, g.height >> shift));
    }
    return true;
  }
  const Sample* black = reinterpret_cast<const Sample*>(scratch.zeroes.data());
  const Pictures<Sample> pics = {source,
                                 decoded,
                                 previous1 != nullptr ? previous1 : black,
                                 previous2 != nullptr ? previous2 : black,
                                 previous1 != nullptr ? g.width : 0,
                                 previous2 != nullptr ? g.width : 0};
  WeighLumaBlocks(g, pics, settings.temporalOrder, k, scratch);
  double lumaSum = 0.0;
  for (size_t i = 0; i < scratch.weights.size(); ++i) {
    lumaSum += scratch.lumaSse[i] * scratch.weights[i];
  }
  weightedSse[0] = RoundedWeighted(lumaSum, g);
  for (int c = 1; c < 3; ++c) {
    weightedSse[c] = RoundedWeighted(
        WeighChromaPlane(g, source + offsets[c], decoded + offsets[c], k, scratch), g);
  }
  return true;
}

}  // namespace

int XpsnrBlockSize(int width, int height) {
  const double ratio = static_cast<double>(width) * static_cast<double>(height) / kUhdSamples;
  return 4 * static_cast<int>(32.0 * std::sqrt(ratio) + 0.5);
}

int XpsnrTemporalOrder(int fps) { return fps > 32 ? 2 : 1; }

int XpsnrTemporalOrder(int fpsNumerator, int fpsDenominator) {
  if (fpsDenominator <= 0) return XpsnrTemporalOrder(fpsNumerator);
  return XpsnrTemporalOrder(fpsNumerator / fpsDenominator);
}

bool XpsnrDownsampled(int width, int height) {
  return static_cast<int64_t>(width) * height > kDownsampleAbove;
}

bool XpsnrScratch::Reserve(int newWidth, int newHeight) {
  if (newWidth == width && newHeight == height) return true;
  const int block = XpsnrBlockSize(newWidth, newHeight);
  const int side = block < 4 ? 1 : block;
  const size_t blocks = static_cast<size_t>((newWidth + side - 1) / side) *
                        static_cast<size_t>((newHeight + side - 1) / side);
  const size_t across = static_cast<size_t>((newWidth + side - 1) / side);
  if (!Resize(weights, blocks) || !Resize(lumaSse, blocks) || !Resize(sums, 3 * across) ||
      !Resize(zeroes, 2 * static_cast<size_t>(newWidth))) {
    width = 0;
    height = 0;
    return false;
  }
  width = newWidth;
  height = newHeight;
  return true;
}

bool MeasureXpsnr(const XpsnrSettings& settings, const uint8_t* sourceFrame,
                  const uint8_t* decodedFrame, const uint8_t* previous1, const uint8_t* previous2,
                  const quality::XpsnrKernels& kernels, XpsnrScratch& scratch,
                  double weightedSse[3]) {
  if (!Measurable(settings, 8) || settings.bitDepth != 8) return false;
  return MeasurePlanes(settings, sourceFrame, decodedFrame, previous1, previous2, kernels.eight,
                       scratch, weightedSse);
}

bool MeasureXpsnr16(const XpsnrSettings& settings, const uint16_t* sourceFrame,
                    const uint16_t* decodedFrame, const uint16_t* previous1,
                    const uint16_t* previous2, const quality::XpsnrKernels& kernels,
                    XpsnrScratch& scratch, double weightedSse[3]) {
  if (!Measurable(settings, 9)) return false;
  return MeasurePlanes(settings, sourceFrame, decodedFrame, previous1, previous2, kernels.sixteen,
                       scratch, weightedSse);
}

double XpsnrFromWeightedSse(double weightedSse, uint64_t samples, int bitDepth) {
  if (weightedSse == 0.0) return std::numeric_limits<double>::infinity();
  const uint64_t peak = (uint64_t{1} << bitDepth) - 1;
  const double root = std::sqrt(weightedSse);
  return 10.0 * std::log10(static_cast<double>(samples * peak * peak) / (root * root));
}

double XpsnrPooled(const std::vector<double>& weightedSse, uint64_t samples, int bitDepth) {
  if (weightedSse.empty()) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (const double d : weightedSse) sum += std::sqrt(d);
  if (std::isnan(sum)) return sum;
  const double frames = static_cast<double>(weightedSse.size());
  // Below one unit of D per frame some frame had none: the authors' mean of frame values, which
  // is then infinite.
  if (!(sum >= frames)) return std::numeric_limits<double>::infinity();
  const double mean = sum / frames;
  const uint64_t peak = (uint64_t{1} << bitDepth) - 1;
  return 10.0 * std::log10(static_cast<double>(samples * peak * peak) / (mean * mean));
}

double XpsnrCombined(double y, double u, double v) { return (4 * y + u + v) / 6; }

}  // namespace quality
