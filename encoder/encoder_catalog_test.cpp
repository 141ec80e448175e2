#include "encoder/encoder_catalog.h"

#include <gtest/gtest.h>

using namespace encoder;

TEST(EncoderCatalog, TableRowsInProbingOrder) {
  const struct {
    EncoderId id;
    uint32_t capability;
    const char* name;
  } expected[] = {{1, 0x01, "NVIDIA H264/AVC Codec"},  {2, 0x04, "INTEL H264/AVC Codec"},
                  {3, 0x02, "NVIDIA H265/HEVC Codec"}, {4, 0x08, "INTEL H265/HEVC Codec"},
                  {100, 0x10, "Libx264 Codec"},        {101, 0x20, "Libx265 Codec"},
                  {102, 0x40, "Vudad265 Codec"}};
  for (int row = 0; row < kEncoderTableSize; ++row) {
    EXPECT_EQ(encoderCatalog[row].id, expected[row].id);
    EXPECT_EQ(encoderCatalog[row].capability, expected[row].capability);
    EXPECT_STREQ(encoderCatalog[row].displayName, expected[row].name);
  }
}

TEST(EncoderCatalog, LookupFindsOnlyTableIds) {
  EXPECT_EQ(FindEncoderEntry(101), &encoderCatalog[5]);
  EXPECT_EQ(FindEncoderEntry(102), &encoderCatalog[6]);
  for (EncoderId id : {0, 5, 7, 103, 199, 204, -1}) {
    EXPECT_EQ(FindEncoderEntry(id), nullptr) << id;
  }
}

TEST(EncoderCatalog, CatalogueIsTheTableThenTheAv1AndVp9Encoders) {
  for (int row = 0; row < kEncoderCatalogSize; ++row) {
    EXPECT_EQ(encoderCatalog[row].capability != 0, row < kEncoderTableSize) << row;
  }
  const struct {
    EncoderId id;
    const char* name;
    StreamCodec codec;
  } added[] = {{200, "SVT-AV1 Codec", StreamCodec::kAv1},
               {201, "Libaom AV1 Codec", StreamCodec::kAv1},
               {202, "Rav1e AV1 Codec", StreamCodec::kAv1},
               {203, "Libvpx VP9 Codec", StreamCodec::kVp9}};
  for (int i = 0; i < 4; ++i) {
    const EncoderEntry& entry = encoderCatalog[kEncoderTableSize + i];
    EXPECT_EQ(entry.id, added[i].id);
    // Outside the support mask: no bit, so the probe's mask stays that of the seven.
    EXPECT_EQ(entry.capability, 0u);
    EXPECT_STREQ(entry.displayName, added[i].name);
    EXPECT_EQ(FindEncoderEntry(entry.id), &entry);
    EXPECT_EQ(EncoderStreamCodec(entry.id), added[i].codec);
  }
  for (EncoderId id : {1, 2, 100}) EXPECT_EQ(EncoderStreamCodec(id), StreamCodec::kH264) << id;
  for (EncoderId id : {3, 4, 101, 102, 0, 5, 103}) {
    EXPECT_EQ(EncoderStreamCodec(id), StreamCodec::kHevc) << id;
  }
}

TEST(EncoderCatalog, ShortNamesAndExtensions) {
  const struct {
    EncoderId id;
    const char* shortName;
    const char* extension;
  } cases[] = {{1, "HW_CODEC_NVIDIA_NVENC", ".h264"},
               {2, "HW_CODEC_INTEL_QUICKSYNC", ".h264"},
               {3, "HW_CODEC_NVIDIA_NVENC_HEVC", ".h265"},
               {4, "HW_CODEC_INTEL_QUICKSYNC_HEVC", ".h265"},
               {100, "X264", ".h264"},
               {101, "TK265", ".h265"},
               {102, "RUV265", ".h265"},
               {0, "X264", ".h265"},
               {5, "X264", ".h265"},
               {103, "X264", ".h265"},
               {200, "SVTAV1", ".ivf"},
               {201, "AOMAV1", ".ivf"},
               {202, "RAV1E", ".ivf"},
               {203, "VP9", ".ivf"},
               {199, "X264", ".h265"},
               {204, "X264", ".h265"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EncoderShortName(c.id), c.shortName) << c.id;
    EXPECT_EQ(BitstreamExtension(c.id), c.extension) << c.id;
  }
}

TEST(EncoderCatalog, QpRangesOfTheEncoders) {
  struct Case {
    EncoderId id;
    int32_t lowest, highest;
  };
  // Quick Sync reads 0 as "its own default", so its range starts at 1.
  const Case cases[] = {{1, 0, 51},   {2, 1, 51},    {3, 0, 51},   {4, 1, 51},
                        {100, 0, 51}, {101, 0, 51},  {102, 0, 51}, {200, 1, 63},
                        {201, 0, 63}, {202, 0, 255}, {203, 0, 63}};
  for (const Case& c : cases) {
    int32_t lowest = -1, highest = -1;
    ASSERT_TRUE(EncoderQpRange(c.id, &lowest, &highest)) << c.id;
    EXPECT_EQ(lowest, c.lowest) << c.id;
    EXPECT_EQ(highest, c.highest) << c.id;
  }
  int32_t lowest = -1, highest = -1;
  EXPECT_FALSE(EncoderQpRange(7, &lowest, &highest));
}

// Every row is whole, and every look-up answers from the row of its id: a row planted with a
// fault (a shared bit, an empty name, a cost of 0) fails here.
TEST(EncoderCatalog, EveryRowIsWholeAndEveryLookUpIsItsRows) {
  uint32_t bits = 0;
  for (const EncoderEntry& entry : encoderCatalog) {
    SCOPED_TRACE(entry.id);
    EXPECT_EQ(FindEncoderEntry(entry.id), &entry);
    EXPECT_EQ(bits & entry.capability, 0u);
    bits |= entry.capability;
    EXPECT_STRNE(entry.displayName, "");
    EXPECT_STRNE(entry.shortName, "");
    EXPECT_EQ(EncoderShortName(entry.id), entry.shortName);
    EXPECT_EQ(EncoderStreamCodec(entry.id), entry.codec);
    int32_t lowest = -1, highest = -1;
    ASSERT_TRUE(EncoderQpRange(entry.id, &lowest, &highest));
    EXPECT_EQ(lowest, entry.qpLowest);
    EXPECT_EQ(highest, entry.qpHighest);
    EXPECT_LT(lowest, highest);
    EXPECT_STREQ(EncoderPresetOption(entry.id), entry.presetOption);
    EXPECT_GT(entry.costFactor, 0);
    EXPECT_EQ(EncoderCostFactor(entry.id), entry.costFactor);
    EXPECT_GT(entry.framesInFlight, 0);
    EXPECT_EQ(EncoderFramesInFlight(entry.id), entry.framesInFlight);
    EXPECT_EQ(EncoderIsProbed(entry.id), entry.probed);
  }
  EXPECT_EQ(bits, 0x7Fu);
  // The AV1 and VP9 encoders each have their own preset option and estimates, not x264's.
  const struct {
    EncoderId id;
    const char* presetOption;
  } own[] = {{200, "preset"}, {201, "cpu-used"}, {202, "speed"}, {203, "cpu-used"}};
  for (const auto& o : own) {
    EXPECT_STREQ(EncoderPresetOption(o.id), o.presetOption) << o.id;
    EXPECT_NE(EncoderCostFactor(o.id), EncoderCostFactor(100)) << o.id;
    EXPECT_NE(EncoderFramesInFlight(o.id), EncoderFramesInFlight(100)) << o.id;
  }
  // Only 102 is never probed; an id outside the catalogue gets x264's defaults and no probe.
  for (const EncoderEntry& entry : encoderCatalog) EXPECT_EQ(entry.probed, entry.id != 102);
  EXPECT_FALSE(EncoderIsProbed(7));
  EXPECT_STREQ(EncoderPresetOption(7), "preset");
  EXPECT_EQ(EncoderCostFactor(7), 1.0);
  EXPECT_EQ(EncoderFramesInFlight(7), 100);
}
