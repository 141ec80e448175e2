// VMAF's feature pass and PSNR-HVS: every build of the pass (plain, SSE2, AVX2) gives the plain
// reference's bits, and the edges of what it measures.
// (The values against libvmaf's are checked on the shared reference pairs by
// results/vmaf_reference_test.cpp, where the models are read.)
#include "quality/vmaf_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "quality/psnr_hvs.h"
#include "quality/testing/metric_fixtures.h"
#include "quality/vmaf_kernels.h"
#include "quality/vmaf_model.h"

using namespace quality;

namespace {

using metric_fixtures::Bits;

// Turns a feature set into 19 bit patterns, so that comparing two vectors tests exact bits.
// Comparing the doubles themselves would let 0.0 pass for -0.0.
std::vector<uint64_t> FeatureBits(const VmafFrameFeatures& f) {
  std::vector<uint64_t> bits;
  for (int s = 0; s < 4; ++s) {
    bits.push_back(Bits(f.vif[s]));
    bits.push_back(Bits(f.vifLimited[s]));
    bits.push_back(Bits(f.admScale[s]));
    bits.push_back(Bits(f.admScaleLimited[s]));
  }
  bits.push_back(Bits(f.adm2));
  bits.push_back(Bits(f.adm2Limited));
  bits.push_back(Bits(f.motion));
  return bits;
}

// Runs the same pictures through the builds AvailableVmafKernels lists and compares their bits
// with those of the first, the plain one. On a processor without AVX2 that build is not in the
// list and so is not tested.
TEST(VmafFeatures, EveryBuildGivesThePlainBits) {
  std::mt19937 random(37);
  struct Case {
    int w, h, depth;
  };
  // Widths off the vector lengths and the loops' chunks, odd sizes, 8 to 12 bits.
  for (const Case& c : {Case{198, 130, 8}, Case{333, 97, 8}, Case{64, 64, 8}, Case{271, 150, 10},
                        Case{130, 66, 12}, Case{96, 80, 9}}) {
    const int w = c.w, h = c.h, depth = c.depth;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(depth));
    const size_t luma = static_cast<size_t>(w) * h;
    std::uniform_int_distribution<int> sample(0, (1 << depth) - 1);
    // The noise grows with the sample range: up to 6 either way at 8 bits, 24 at 10 bits and 96 at
    // 12 bits.
    std::uniform_int_distribution<int> noise(-(6 << (depth - 8)), 6 << (depth - 8));
    std::vector<uint16_t> previous(luma), source(luma), decoded(luma);
    for (size_t i = 0; i < luma; ++i) {
      // A ramp from left to right: at width 64 and 8 bits, column 63 gives 63 * 255 / 64 = 251.
      const int smooth = static_cast<int>((i % w) * ((1 << depth) - 1) / w);
      // The random part adds up to an eighth of the range, 31 at 8 bits. The modulo keeps the sum
      // a valid sample and makes hard edges where it wraps: 251 + 31 = 282 becomes 26.
      previous[i] = static_cast<uint16_t>((smooth + sample(random) / 8) % (1 << depth));
      // Clamped while still an int: a sum of -3 cast straight to uint16_t would become 65533, far
      // above the bit depth.
      source[i] = static_cast<uint16_t>(
          std::min((1 << depth) - 1, std::max(0, previous[i] + noise(random))));
      decoded[i] =
          static_cast<uint16_t>(std::min((1 << depth) - 1, std::max(0, source[i] + noise(random))));
    }
    // Narrow copies for the 8-bit entry. Above 8 bits the casts cut the samples off, but then only
    // the two-byte vectors are measured.
    std::vector<uint8_t> p8(luma), s8(luma), d8(luma);
    for (size_t i = 0; i < luma; ++i) {
      p8[i] = static_cast<uint8_t>(previous[i]);
      s8[i] = static_cast<uint8_t>(source[i]);
      d8[i] = static_cast<uint8_t>(decoded[i]);
    }
    // Both limits are 1 and standard keeps its default of true, so one call fills the plain and
    // the limited values together.
    VmafFeatureSettings settings{w, h, depth, true, 1.0, 1.0};
    std::vector<uint64_t> want;
    for (const quality::VmafKernels* k : quality::AvailableVmafKernels()) {
      SCOPED_TRACE(k->name);
      // A new scratch area for each build, so no build can lean on what another left in the
      // buffers.
      VmafScratch scratch;
      VmafFrameFeatures f;
      ASSERT_TRUE(depth == 8 ? MeasureVmafFeatures(settings, s8.data(), d8.data(), p8.data(), *k,
                                                   scratch, &f)
                             : MeasureVmafFeatures16(settings, source.data(), decoded.data(),
                                                     previous.data(), *k, scratch, &f));
      EXPECT_GT(f.motion, 0.0);
      // A gain limit can lower VIF but not raise it. The small margin lets the two be equal under
      // a strict comparison.
      EXPECT_LT(f.vifLimited[0], f.vif[0] + 1e-12);
      if (want.empty()) want = FeatureBits(f);
      EXPECT_EQ(want, FeatureBits(f));
      // The limited variant alone has the same bits as beside the standard one.
      VmafFeatureSettings limitedOnly = settings;
      // This second pass reuses the scratch area already filled above, so a result that depended
      // on old buffer contents would show here as well.
      limitedOnly.standard = false;
      VmafFrameFeatures g;
      ASSERT_TRUE(depth == 8 ? MeasureVmafFeatures(limitedOnly, s8.data(), d8.data(), p8.data(), *k,
                                                   scratch, &g)
                             : MeasureVmafFeatures16(limitedOnly, source.data(), decoded.data(),
                                                     previous.data(), *k, scratch, &g));
      // Only the limited values and the motion are compared, because this pass was not asked for
      // the standard ones.
      for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(Bits(g.vifLimited[s]), Bits(f.vifLimited[s]));
        EXPECT_EQ(Bits(g.admScaleLimited[s]), Bits(f.admScaleLimited[s]));
      }
      EXPECT_EQ(Bits(g.adm2Limited), Bits(f.adm2Limited));
      EXPECT_EQ(Bits(g.motion), Bits(f.motion));
    }
  }
}

TEST(VmafFeatures, RefusesWhatItCannotMeasure) {
  // At 200 x 200 the buffer is larger than the sizes asked for below.
  std::vector<uint8_t> picture(200 * 200, 100);
  VmafScratch scratch;
  VmafFrameFeatures f;
  const quality::VmafKernels& k = quality::ActiveVmafKernels();
  struct Case {
    VmafFeatureSettings settings;
  };
  // Each entry breaks one rule and keeps the others, so a false return points at that rule: one
  // sample too narrow or too low, a wrong bit depth, or a gain limit just outside 1 to 100.
  for (const VmafFeatureSettings& s :
       {VmafFeatureSettings{kVmafMinWidth - 1, 100, 8, false, 1, 1},
        VmafFeatureSettings{100, kVmafMinHeight - 1, 8, false, 1, 1},
        VmafFeatureSettings{100, 100, 10, false, 1, 1},  // 10 bits through the 8-bit entry
        VmafFeatureSettings{100, 100, 7, false, 1, 1},
        VmafFeatureSettings{100, 100, 8, true, 0.5, 1},
        VmafFeatureSettings{100, 100, 8, true, 1, 101}}) {
    EXPECT_FALSE(MeasureVmafFeatures(s, picture.data(), picture.data(), nullptr, k, scratch, &f));
  }
  // The first frame has no motion; a still picture has none either.
  const VmafFeatureSettings ok{kVmafMinWidth, kVmafMinHeight, 8, false, 1, 1};
  // The minimum size itself must be accepted: 64 x 64 passes where a width or height of 63 was
  // refused above.
  ASSERT_TRUE(MeasureVmafFeatures(ok, picture.data(), picture.data(), nullptr, k, scratch, &f));
  EXPECT_EQ(f.motion, 0.0);
  ASSERT_TRUE(
      MeasureVmafFeatures(ok, picture.data(), picture.data(), picture.data(), k, scratch, &f));
  EXPECT_EQ(f.motion, 0.0);
  EXPECT_EQ(f.adm2, 1.0);  // a flat picture: no denominator
  std::vector<uint16_t> deep(200 * 200, 1000);
  const VmafFeatureSettings thirteen{100, 100, kVmafMaxBitDepth + 1, false, 1, 1};
  EXPECT_FALSE(MeasureVmafFeatures16(thirteen, deep.data(), deep.data(), nullptr, k, scratch, &f));
}

TEST(VmafMotion2, SmallerOfAFramesAndTheNextFramesMotion) {
  EXPECT_EQ(VmafMotion2({}), std::vector<double>{});
  EXPECT_EQ(VmafMotion2({0}), std::vector<double>{0});
  EXPECT_EQ(VmafMotion2({0, 3}), (std::vector<double>{0, 3}));
  // Index 1 takes min(3, 1) = 1, index 2 min(1, 5) = 1 and index 3 min(5, 4) = 4. The last frame
  // has no successor and keeps its own 4.
  EXPECT_EQ(VmafMotion2({0, 3, 1, 5, 4}), (std::vector<double>{0, 1, 1, 4, 4}));
}

TEST(PsnrHvs, IdenticalPicturesAreInfiniteAndSmallOnesRefused) {
  const int w = 64, h = 48;
  std::mt19937 random(38);
  std::vector<uint8_t> frame =
      metric_fixtures::RandomBytes(random, metric_fixtures::FrameBytes(w, h));
  PsnrHvsValues v;
  ASSERT_TRUE(MeasurePsnrHvs(frame.data(), frame.data(), w, h, &v));
  // Identical pictures have no error to divide by, so the ratio is infinite in the three planes
  // and in the combined value.
  EXPECT_TRUE(std::isinf(v.y) && std::isinf(v.cb) && std::isinf(v.cr) && std::isinf(v.combined));
  const std::vector<uint8_t> noisy = metric_fixtures::NearCopy(random, frame, 3);
  ASSERT_TRUE(MeasurePsnrHvs(frame.data(), noisy.data(), w, h, &v));
  // Loose bounds that only show a plausible finite value, not a reference figure.
  EXPECT_GT(v.y, 20.0);
  EXPECT_LT(v.y, 80.0);
  EXPECT_FALSE(MeasurePsnrHvs(frame.data(), frame.data(), 14, 14, &v));
  std::vector<uint16_t> wide(frame.size(), 100);
  EXPECT_FALSE(MeasurePsnrHvs16(wide.data(), wide.data(), w, h, 14, &v));  // above 12 bits
}

}  // namespace
