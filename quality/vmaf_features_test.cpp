// VMAF's feature pass and PSNR-HVS: every kernel set gives the plain reference's bits, the
// whole pass gives the same bits with every kernel set, and the edges of what it measures.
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

namespace {

using metric_fixtures::Bits;

const uint16_t kFilter17[17] = {489,  935,  1640, 2640, 3896, 5274, 6547, 7455, 7784,
                                7455, 6547, 5274, 3896, 2640, 1640, 935,  489};

struct KernelCase {
  int taps;
  int width;
  int maxSample;
  int shiftMu;
  int shiftSq;
};

template <typename Sample>
void CheckVertical(const KernelCase& c, std::mt19937& random) {
  std::uniform_int_distribution<int> sample(0, c.maxSample);
  std::vector<std::vector<Sample>> rows(2 * c.taps, std::vector<Sample>(c.width));
  std::vector<const Sample*> pointers;
  for (auto& row : rows) {
    for (Sample& s : row) s = static_cast<Sample>(sample(random));
    pointers.push_back(row.data());
  }
  // Any filter of taps summing to at most 65536 is in range; the widest one's first taps do.
  std::vector<uint32_t> want(5 * c.width), got(5 * c.width);
  auto args = [&](std::vector<uint32_t>& out) {
    quality::VifVerticalArgs a;
    a.filter = kFilter17;
    a.taps = c.taps;
    a.width = c.width;
    a.shiftMu = c.shiftMu;
    a.addMu = 1u << (c.shiftMu - 1);
    a.shiftSq = c.shiftSq;
    a.addSq = c.shiftSq == 0 ? 0 : uint64_t{1} << (c.shiftSq - 1);
    a.mu1 = out.data();
    a.mu2 = a.mu1 + c.width;
    a.xx = a.mu2 + c.width;
    a.yy = a.xx + c.width;
    a.xy = a.yy + c.width;
    return a;
  };
  const quality::VmafKernels& plain = quality::PlainVmafKernels();
  for (const quality::VmafKernels* k : quality::AvailableVmafKernels()) {
    SCOPED_TRACE(k->name);
    if constexpr (sizeof(Sample) == 1) {
      plain.vifVertical8(pointers.data(), args(want));
      k->vifVertical8(pointers.data(), args(got));
    } else {
      plain.vifVertical16(pointers.data(), args(want));
      k->vifVertical16(pointers.data(), args(got));
    }
    EXPECT_EQ(want, got);
  }
}

TEST(VmafKernels, VerticalPassesGiveThePlainBits) {
  std::mt19937 random(35);
  for (const KernelCase& c : {KernelCase{17, 1923, 255, 8, 0}, KernelCase{17, 77, 255, 8, 0}}) {
    CheckVertical<uint8_t>(c, random);
  }
  for (const KernelCase& c :
       {KernelCase{17, 1921, 1023, 10, 4}, KernelCase{9, 960, 65535, 16, 16},
        KernelCase{5, 131, 65535, 16, 16}, KernelCase{3, 61, 65535, 16, 16}}) {
    CheckVertical<uint16_t>(c, random);
  }
}

TEST(VmafKernels, HorizontalPassGivesThePlainBits) {
  std::mt19937 random(36);
  for (int taps : {17, 9, 5, 3}) {
    const int width = 1000 + taps;
    const int half = taps / 2;
    std::uniform_int_distribution<uint32_t> mu(0, 65535);
    std::uniform_int_distribution<uint32_t> sq(0, 4000000000u);
    std::vector<std::vector<uint32_t>> in(5, std::vector<uint32_t>(width + 2 * half));
    for (int r = 0; r < 5; ++r) {
      for (uint32_t& v : in[r]) v = r < 2 ? mu(random) : sq(random);
    }
    std::vector<int32_t> want(3 * width), got(3 * width);
    auto args = [&](std::vector<int32_t>& out) {
      return quality::VifHorizontalArgs{kFilter17 + 8 - half,
                                        taps,
                                        width,
                                        in[0].data() + half,
                                        in[1].data() + half,
                                        in[2].data() + half,
                                        in[3].data() + half,
                                        in[4].data() + half,
                                        out.data(),
                                        out.data() + width,
                                        out.data() + 2 * width};
    };
    for (const quality::VmafKernels* k : quality::AvailableVmafKernels()) {
      SCOPED_TRACE(k->name);
      quality::PlainVmafKernels().vifHorizontal(args(want));
      k->vifHorizontal(args(got));
      EXPECT_EQ(want, got) << taps << " taps";
    }
  }
}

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

TEST(VmafFeatures, EveryKernelSetGivesTheSameFeatures) {
  std::mt19937 random(37);
  const int w = 198, h = 130;
  const size_t luma = static_cast<size_t>(w) * h;
  for (int depth : {8, 10}) {
    SCOPED_TRACE(depth);
    std::uniform_int_distribution<int> sample(0, (1 << depth) - 1);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::vector<uint16_t> previous(luma), source(luma), decoded(luma);
    for (size_t i = 0; i < luma; ++i) {
      const int smooth = static_cast<int>((i % w) * ((1 << depth) - 1) / w);
      previous[i] = static_cast<uint16_t>((smooth + sample(random) / 8) % (1 << depth));
      source[i] = static_cast<uint16_t>(
          std::min((1 << depth) - 1, std::max(0, previous[i] + noise(random))));
      decoded[i] =
          static_cast<uint16_t>(std::min((1 << depth) - 1, std::max(0, source[i] + noise(random))));
    }
    std::vector<uint8_t> p8(previous.begin(), previous.end()), s8(source.begin(), source.end()),
        d8(decoded.begin(), decoded.end());
    VmafFeatureSettings settings{w, h, depth, true, 1.0, 1.0};
    std::vector<uint64_t> want;
    for (const quality::VmafKernels* k : quality::AvailableVmafKernels()) {
      SCOPED_TRACE(k->name);
      VmafScratch scratch;
      VmafFrameFeatures f;
      ASSERT_TRUE(depth == 8 ? MeasureVmafFeatures(settings, s8.data(), d8.data(), p8.data(), *k,
                                                   scratch, &f)
                             : MeasureVmafFeatures16(settings, source.data(), decoded.data(),
                                                     previous.data(), *k, scratch, &f));
      EXPECT_GT(f.motion, 0.0);
      EXPECT_LT(f.vifLimited[0], f.vif[0] + 1e-12);
      if (want.empty()) want = FeatureBits(f);
      EXPECT_EQ(want, FeatureBits(f));
    }
  }
}

TEST(VmafFeatures, RefusesWhatItCannotMeasure) {
  std::vector<uint8_t> picture(200 * 200, 100);
  VmafScratch scratch;
  VmafFrameFeatures f;
  const quality::VmafKernels& k = quality::ActiveVmafKernels();
  struct Case {
    VmafFeatureSettings settings;
  };
  for (const VmafFeatureSettings& s :
       {VmafFeatureSettings{kVmafMinWidth - 1, 100, 8, false, 1, 1},
        VmafFeatureSettings{100, kVmafMinHeight - 1, 8, false, 1, 1},
        VmafFeatureSettings{100, 100, 10, false, 1, 1},  // 10 bits through the 8-bit entry
        VmafFeatureSettings{100, 100, 8, true, 0.5, 1},
        VmafFeatureSettings{100, 100, 8, true, 1, 101}}) {
    EXPECT_FALSE(MeasureVmafFeatures(s, picture.data(), picture.data(), nullptr, k, scratch, &f));
  }
  // The first frame has no motion; a still picture has none either.
  const VmafFeatureSettings ok{kVmafMinWidth, kVmafMinHeight, 8, false, 1, 1};
  ASSERT_TRUE(MeasureVmafFeatures(ok, picture.data(), picture.data(), nullptr, k, scratch, &f));
  EXPECT_EQ(f.motion, 0.0);
  ASSERT_TRUE(
      MeasureVmafFeatures(ok, picture.data(), picture.data(), picture.data(), k, scratch, &f));
  EXPECT_EQ(f.motion, 0.0);
  EXPECT_EQ(f.adm2, 1.0);  // a flat picture: no denominator
}

TEST(VmafMotion2, SmallerOfAFramesAndTheNextFramesMotion) {
  EXPECT_EQ(VmafMotion2({}), std::vector<double>{});
  EXPECT_EQ(VmafMotion2({0}), std::vector<double>{0});
  EXPECT_EQ(VmafMotion2({0, 3}), (std::vector<double>{0, 3}));
  EXPECT_EQ(VmafMotion2({0, 3, 1, 5, 4}), (std::vector<double>{0, 1, 1, 4, 4}));
}

TEST(PsnrHvs, IdenticalPicturesAreInfiniteAndSmallOnesRefused) {
  const int w = 64, h = 48;
  std::mt19937 random(38);
  std::vector<uint8_t> frame =
      metric_fixtures::RandomBytes(random, metric_fixtures::FrameBytes(w, h));
  PsnrHvsValues v;
  ASSERT_TRUE(MeasurePsnrHvs(frame.data(), frame.data(), w, h, &v));
  EXPECT_TRUE(std::isinf(v.y) && std::isinf(v.cb) && std::isinf(v.cr) && std::isinf(v.combined));
  const std::vector<uint8_t> noisy = metric_fixtures::NearCopy(random, frame, 3);
  ASSERT_TRUE(MeasurePsnrHvs(frame.data(), noisy.data(), w, h, &v));
  EXPECT_GT(v.y, 20.0);
  EXPECT_LT(v.y, 80.0);
  EXPECT_FALSE(MeasurePsnrHvs(frame.data(), frame.data(), 14, 14, &v));
  std::vector<uint16_t> wide(frame.size(), 100);
  EXPECT_FALSE(MeasurePsnrHvs16(wide.data(), wide.data(), w, h, 14, &v));  // above 12 bits
}

}  // namespace
