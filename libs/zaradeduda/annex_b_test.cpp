#include "libs/zaradeduda/annex_b.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zaradeduda::Codec;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out += static_cast<char>(v);
  return out;
}

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(AnnexB, SplitsUnitsWithThreeAndFourByteStartCodes) {
  // Leading garbage, a 4-byte start code, a 3-byte one, then one more 4-byte unit.
  const std::string stream =
      Bytes({0x55, 0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5, 6});
  const auto units = zaradeduda::SplitNalUnits(Data(stream), stream.size());
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].begin, 1u);
  EXPECT_EQ(units[0].payload, 5u);
  EXPECT_EQ(units[0].end, 8u);
  EXPECT_EQ(units[1].begin, 8u);
  EXPECT_EQ(units[1].payload, 11u);
  EXPECT_EQ(units[1].end, 13u);
  EXPECT_EQ(units[2].begin, 13u);
  EXPECT_EQ(units[2].end, stream.size());
  EXPECT_TRUE(zaradeduda::SplitNalUnits(Data(stream), 0).empty());
  const std::string none = Bytes({0, 0, 2, 0, 0});
  EXPECT_TRUE(zaradeduda::SplitNalUnits(Data(none), none.size()).empty());
}

TEST(AnnexB, NalTypesOfBothCodecs) {
  const uint8_t h264Sps = 0x67;
  const uint8_t hevcVps = 0x40, hevcSps = 0x42, hevcPps = 0x44, hevcSei = 0x4E;
  EXPECT_EQ(zaradeduda::NalUnitType(Codec::kH264, &h264Sps, 1), zaradeduda::kH264Sps);
  EXPECT_EQ(zaradeduda::NalUnitType(Codec::kHevc, &hevcVps, 1), zaradeduda::kHevcVps);
  EXPECT_EQ(zaradeduda::NalUnitType(Codec::kHevc, &hevcSps, 1), zaradeduda::kHevcSps);
  EXPECT_EQ(zaradeduda::NalUnitType(Codec::kHevc, &hevcPps, 1), zaradeduda::kHevcPps);
  EXPECT_EQ(zaradeduda::NalUnitType(Codec::kHevc, &hevcSei, 1), 39);
  EXPECT_EQ(zaradeduda::NalUnitType(Codec::kHevc, &hevcSei, 0), -1);
  EXPECT_TRUE(zaradeduda::IsSliceType(Codec::kH264, 5));
  EXPECT_FALSE(zaradeduda::IsSliceType(Codec::kH264, 6));
  EXPECT_TRUE(zaradeduda::IsSliceType(Codec::kHevc, 19));
  EXPECT_FALSE(zaradeduda::IsSliceType(Codec::kHevc, 32));
}

TEST(AnnexB, CollectsOnlyUnitsOfTheAskedTypeAndSkipsTheSei) {
  // HEVC headers as libx265 gives them: VPS, SPS, PPS and a user-data SEI.
  const std::string vps = Bytes({0, 0, 0, 1, 0x40, 1, 0xA});
  const std::string sps = Bytes({0, 0, 0, 1, 0x42, 1, 0xB, 0xC});
  const std::string pps = Bytes({0, 0, 1, 0x44, 1, 0xD});
  const std::string sei = Bytes({0, 0, 0, 1, 0x4E, 1, 5, 9, 9, 9});
  const std::string headers = vps + sps + pps + sei;
  EXPECT_EQ(CollectNalUnits(Codec::kHevc, Data(headers), headers.size(), 32), vps);
  EXPECT_EQ(CollectNalUnits(Codec::kHevc, Data(headers), headers.size(), 33), sps);
  EXPECT_EQ(CollectNalUnits(Codec::kHevc, Data(headers), headers.size(), 34), pps);
  EXPECT_EQ(CollectNalUnits(Codec::kHevc, Data(headers), headers.size(), 35), "");
  // Two SPS units both come out, in order.
  const std::string twice = sps + pps + sps;
  EXPECT_EQ(CollectNalUnits(Codec::kHevc, Data(twice), twice.size(), 33), sps + sps);
}

TEST(AnnexB, DropsRepeatedParameterSetsOnlyInFrontOfTheFirstSlice) {
  const std::string sps = Bytes({0, 0, 0, 1, 0x67, 0x42, 0x11});
  const std::string pps = Bytes({0, 0, 0, 1, 0x68, 0xCE});
  const std::string otherSps = Bytes({0, 0, 0, 1, 0x67, 0x42, 0x22});
  const std::string sei = Bytes({0, 0, 0, 1, 0x06, 5, 1});
  // The slice carries bytes that look like a repeated PPS; they are slice data, never looked at.
  const std::string slice = Bytes({0, 0, 0, 1, 0x65, 0x88, 0, 0, 1, 0x68, 0xCE});
  const std::vector<std::string> known = {"", sps, pps};
  struct Case {
    std::string packet;
    bool changed;
    std::string expected;
  };
  const Case cases[] = {
      {sps + pps + sei + slice, true, sei + slice},
      // A 3-byte start code before the repeat still matches.
      {Bytes({0, 0, 1, 0x67, 0x42, 0x11}) + slice, true, slice},
      {otherSps + pps + slice, true, otherSps + slice},  // a changed SPS stays
      {sei + slice, false, ""},
      {slice + pps, false, ""},
  };
  for (const Case& c : cases) {
    bool changed = false;
    const std::string out = zaradeduda::DropRepeatedParameterSets(Codec::kH264, Data(c.packet),
                                                                  c.packet.size(), known, &changed);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(AnnexB, TakesParameterSetsAndChecksWhatTheyNeedAndTheirSize) {
  const std::string vps = Bytes({0, 0, 0, 1, 0x40, 1, 0xA});
  const std::string hevcSps = Bytes({0, 0, 0, 1, 0x42, 1, 0xB});
  const std::string hevcPps = Bytes({0, 0, 0, 1, 0x44, 1, 0xC});
  const std::string sei = Bytes({0, 0, 0, 1, 0x4E, 1, 5, 9, 9, 9});
  const std::string sps = Bytes({0, 0, 0, 1, 0x67, 0x42});
  const std::string pps = Bytes({0, 0, 0, 1, 0x68, 0xCE});
  // An SPS that alone fills the 4096 bytes but for what the PPS needs, and one byte more.
  const std::string fullSps =
      Bytes({0, 0, 0, 1, 0x67}) + std::string(4096 - pps.size() - 5, '\x11');
  struct Case {
    Codec codec;
    std::string headers;
    bool ok;
    const char* reason;
  };
  const Case cases[] = {
      {Codec::kH264, sps + pps, true, ""},
      {Codec::kHevc, vps + hevcSps + hevcPps + sei, true, ""},
      {Codec::kHevc, hevcSps + hevcPps, false, "lack a parameter set"},
      {Codec::kH264, sps, false, "lack a parameter set"},
      {Codec::kH264, Bytes({1, 0x64, 0, 0x1F}), false, "not in byte-stream form"},  // avcC
      {Codec::kH264, "", false, "no stream headers"},
      {Codec::kH264, fullSps + pps, true, ""},
      {Codec::kH264, fullSps + "\x22" + pps, false, "take 4097 bytes, more than the 4096"},
  };
  for (const Case& c : cases) {
    zaradeduda::ParameterSets sets;
    std::string reason;
    const bool ok = zaradeduda::TakeParameterSets(c.codec, Data(c.headers), c.headers.size(), 4096,
                                                  &sets, &reason);
    EXPECT_EQ(ok, c.ok) << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    if (ok && c.codec == Codec::kHevc) {
      EXPECT_EQ(sets.vps + sets.sps + sets.pps, vps + hevcSps + hevcPps);
    }
  }
}

}  // namespace
