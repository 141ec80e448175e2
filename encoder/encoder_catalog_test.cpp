#include "encoder/encoder_catalog.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(encoderTable[row].id, expected[row].id);
    EXPECT_EQ(encoderTable[row].capability, expected[row].capability);
    EXPECT_STREQ(encoderTable[row].displayName, expected[row].name);
  }
}

TEST(EncoderCatalog, LookupFindsOnlyTableIds) {
  EXPECT_EQ(FindEncoderEntry(101), &encoderTable[5]);
  EXPECT_EQ(FindEncoderEntry(102), &encoderTable[6]);
  for (EncoderId id : {0, 5, 7, 103, -1}) EXPECT_EQ(FindEncoderEntry(id), nullptr) << id;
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
               {103, "X264", ".h265"}};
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
  const Case cases[] = {{1, 0, 51},   {2, 1, 51},   {3, 0, 51},  {4, 1, 51},
                        {100, 0, 51}, {101, 0, 51}, {102, 0, 51}};
  for (const Case& c : cases) {
    int32_t lowest = -1, highest = -1;
    ASSERT_TRUE(EncoderQpRange(c.id, &lowest, &highest)) << c.id;
    EXPECT_EQ(lowest, c.lowest) << c.id;
    EXPECT_EQ(highest, c.highest) << c.id;
  }
  int32_t lowest = -1, highest = -1;
  EXPECT_FALSE(EncoderQpRange(7, &lowest, &highest));
}
