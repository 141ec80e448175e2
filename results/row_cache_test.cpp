#include "results/row_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "results/record_schema.h"
#include "tests/test_support.h"

namespace {

CachedRow StoredRow(const std::string& key) {
  CachedRow row;
  row.report.result.ok = true;
  row.report.result.rowKey = key;
  row.report.result.bitstreamSha256 = Sha256Hex("bitstream");
  row.report.result.encode.fps = 123.456789;
  row.report.result.quality.psnr[0] = 38.25;
  row.report.measuredFps = 123.456789;
  row.report.measuredBitrate = 150.5;
  row.console = "psnr 38.250000, ssim 0.000000, fps 123.456789, bitrate 150.500000\n";
  return row;
}

// The hashes are those of the system's sha256sum: the known vectors, and a file of 200,000 bytes
// (several read blocks).
TEST(RowCache, Sha256MatchesSha256sum) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  testing_support::TempDir dir;
  std::string bytes;
  for (int k = 0; k < 200000; ++k) bytes.push_back(static_cast<char>(k * 7 + k / 251));
  testing_support::WriteFile(dir.File("clip.yuv"), bytes);
  std::string hex, reason;
  ASSERT_TRUE(FileSha256(dir.File("clip.yuv"), &hex, &reason)) << reason;
  EXPECT_EQ(hex, Sha256Hex(bytes));
  const std::string command =
      "sha256sum '" + dir.File("clip.yuv") + "' > '" + dir.File("sum") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(testing_support::ReadFile(dir.File("sum")).substr(0, 64), hex);
}

// Every input of the key changes it; the file names and the measurements do not.
TEST(RowCache, KeyCoversTheRowsInputsOnly) {
  TestCase base;
  base.inputFile = "clips/a.yuv";
  base.width = 352;
  base.height = 288;
  base.fps = 30;
  base.frameCount = 10;
  base.encoderId = 100;
  base.optstring = "preset=fast";
  const RowPlan plan{0, RateKind::kBitrate, 150};
  const ClipIdentity clip{1000, 5, Sha256Hex("clip")};
  const RowKeyContext context{"x264 164", "ffmpeg version 5.1", "/a"};
  const std::string key = RowKeyOf(RowKeyText(base, plan, clip, context));
  EXPECT_EQ(key.size(), 64u);

  TestCase renamed = base;
  renamed.inputFile = "elsewhere/a.yuv";
  renamed.outputFile = "x.h264";
  renamed.measuredFps = 99;
  EXPECT_EQ(RowKeyOf(RowKeyText(renamed, plan, clip, context)), key);
  RowPlan otherIndex = plan;
  otherIndex.caseIndex = 3;
  EXPECT_EQ(RowKeyOf(RowKeyText(base, otherIndex, clip, context)), key);

  struct Change {
    const char* what;
    void (*apply)(TestCase&, RowPlan&, ClipIdentity&, RowKeyContext&);
  };
  const Change changes[] = {
      {"optstring",
       [](TestCase& c, RowPlan&, ClipIdentity&, RowKeyContext&) { c.optstring += " "; }},
      {"preset", [](TestCase& c, RowPlan&, ClipIdentity&, RowKeyContext&) { c.preset = "slow"; }},
      {"threads", [](TestCase& c, RowPlan&, ClipIdentity&, RowKeyContext&) { c.threads = 2; }},
      {"frameCount",
       [](TestCase& c, RowPlan&, ClipIdentity&, RowKeyContext&) { c.frameCount = 9; }},
      {"fps", [](TestCase& c, RowPlan&, ClipIdentity&, RowKeyContext&) { c.fps = 25; }},
      {"size", [](TestCase& c, RowPlan&, ClipIdentity&, RowKeyContext&) { c.width = 176; }},
      {"encoder", [](TestCase& c, RowPlan&, ClipIdentity&, RowKeyContext&) { c.encoderId = 101; }},
      {"rcMode", [](TestCase& c, RowPlan&, ClipIdentity&, RowKeyContext&) { c.rcMode = 1; }},
      {"rate value", [](TestCase&, RowPlan& p, ClipIdentity&, RowKeyContext&) { p.value = 151; }},
      {"rate kind",
       [](TestCase&, RowPlan& p, ClipIdentity&, RowKeyContext&) { p.kind = RateKind::kQp; }},
      {"clip size", [](TestCase&, RowPlan&, ClipIdentity& i, RowKeyContext&) { i.size = 1001; }},
      {"clip time", [](TestCase&, RowPlan&, ClipIdentity& i, RowKeyContext&) { i.modifiedNs = 6; }},
      {"clip content",
       [](TestCase&, RowPlan&, ClipIdentity& i, RowKeyContext&) { i.sha256[0] ^= 1; }},
      {"encoder version",
       [](TestCase&, RowPlan&, ClipIdentity&, RowKeyContext& x) { x.encoderLibrary += "+"; }},
      {"decoder version",
       [](TestCase&, RowPlan&, ClipIdentity&, RowKeyContext& x) { x.decoderVersion += "+"; }},
      {"metrics",
       [](TestCase& c, RowPlan&, ClipIdentity&, RowKeyContext&) { c.metrics = "xpsnr"; }},
      {"library path",
       [](TestCase&, RowPlan&, ClipIdentity&, RowKeyContext& x) { x.libraryPath = "/b"; }},
  };
  for (const Change& change : changes) {
    TestCase c = base;
    RowPlan p = plan;
    ClipIdentity i = clip;
    RowKeyContext x = context;
    change.apply(c, p, i, x);
    EXPECT_NE(RowKeyOf(RowKeyText(c, p, i, x)), key) << change.what;
  }
}

// Changes the value a field names, whatever its kind.
void ChangeSlot(const results::Slot& slot) {
  switch (slot.kind) {
    case results::ValueKind::kBool:
      *static_cast<bool*>(slot.at) = !*static_cast<bool*>(slot.at);
      break;
    case results::ValueKind::kInt32:
      *static_cast<int32_t*>(slot.at) += 1;
      break;
    case results::ValueKind::kUint64:
      *static_cast<uint64_t*>(slot.at) += 1;
      break;
    case results::ValueKind::kSize:
      *static_cast<size_t*>(slot.at) += 1;
      break;
    case results::ValueKind::kDouble:
      *static_cast<double*>(slot.at) += 0.5;
      break;
    case results::ValueKind::kText:
    case results::ValueKind::kOptionText:
      *static_cast<std::string*>(slot.at) += "x";
      break;
    case results::ValueKind::kInt32List:
      static_cast<std::vector<int32_t>*>(slot.at)->push_back(7);
      break;
    default:
      FAIL() << "a case field of another kind";
  }
}

// The key walks the case's record schema: every field is in the key, except those that name
// files or hold measurements. A field added to the case is in the key from the start, and one
// left out of it (colormatrix, say) fails here.
TEST(RowCache, KeyHoldsEveryCaseFieldButFileNamesAndMeasurements) {
  const std::set<std::string> notInKey = {"clip",        "outputFile",      "decodeFile",
                                          "measuredFps", "measuredBitrate", "qpList",
                                          "bitrateList", "vmafModels"};
  TestCase base;
  base.inputFile = "clips/a.yuv";
  base.width = 352;
  base.height = 288;
  base.encoderId = 100;
  const RowPlan plan{0, RateKind::kBitrate, 150};
  const ClipIdentity clip{1000, 5, Sha256Hex("clip")};
  const RowKeyContext context{"x264 164", "ffmpeg version 5.1", "/a"};
  const std::string key = RowKeyOf(RowKeyText(base, plan, clip, context));
  for (const results::Field<TestCase>& field : results::CaseFields()) {
    TestCase changed = base;
    ChangeSlot(field.slot(changed));
    EXPECT_EQ(RowKeyOf(RowKeyText(changed, plan, clip, context)) != key,
              notInKey.count(field.key) == 0)
        << field.key;
  }
}

TEST(RowCache, StoredRowComesBackWhole) {
  testing_support::TempDir dir;
  const std::string key = Sha256Hex("key");
  std::string reason;
  ASSERT_TRUE(StoreCachedRow(dir.path(), key, "{}", StoredRow(key), &reason)) << reason;
  CachedRow back;
  std::string note;
  ASSERT_EQ(LoadCachedRow(dir.path(), key, &back, &note), CacheLookup::kFound) << note;
  EXPECT_EQ(back.report.result.bitstreamSha256, Sha256Hex("bitstream"));
  EXPECT_EQ(back.report.result.encode.fps, 123.456789);
  EXPECT_EQ(back.report.measuredBitrate, 150.5);
  EXPECT_EQ(back.console, StoredRow(key).console);
  EXPECT_FALSE(testing_support::FileExists(RowCacheEntryPath(dir.path(), key) + ".partial"));
  EXPECT_EQ(LoadCachedRow(dir.path(), Sha256Hex("other"), &back, &note), CacheLookup::kMissing);
}

// A torn entry, one edited by hand, one copied under another key's name, and a foreign file are
// refused with a note.
TEST(RowCache, DamagedOrForeignEntryIsRefused) {
  const std::string key = Sha256Hex("key");
  struct Damage {
    const char* what;
    std::string (*apply)(const std::string& text);
  };
  const Damage damages[] = {
      {"torn", [](const std::string& t) { return t.substr(0, t.size() / 2); }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"edited speed",
       [](const std::string& t) {
         std::string edited = t;
         const size_t at = edited.find("123.456789");
         edited.replace(at, 3, "999");
         return edited;
       }},
      {"foreign", [](const std::string&) { return std::string("{\"format\":\"other\"}"); }},
  };
  for (const Damage& damage : damages) {
    testing_support::TempDir dir;
    std::string reason;
    ASSERT_TRUE(StoreCachedRow(dir.path(), key, "{}", StoredRow(key), &reason)) << reason;
    const std::string path = RowCacheEntryPath(dir.path(), key);
    testing_support::WriteFile(path, damage.apply(testing_support::ReadFile(path)));
    CachedRow back;
    std::string note;
    EXPECT_EQ(LoadCachedRow(dir.path(), key, &back, &note), CacheLookup::kRefused) << damage.what;
    EXPECT_FALSE(note.empty()) << damage.what;
  }
  // A whole entry of one key under another key's name.
  testing_support::TempDir dir;
  std::string reason;
  ASSERT_TRUE(StoreCachedRow(dir.path(), key, "{}", StoredRow(key), &reason)) << reason;
  const std::string other = Sha256Hex("other");
  testing_support::WriteFile(RowCacheEntryPath(dir.path(), other),
                             testing_support::ReadFile(RowCacheEntryPath(dir.path(), key)));
  CachedRow back;
  std::string note;
  EXPECT_EQ(LoadCachedRow(dir.path(), other, &back, &note), CacheLookup::kRefused);
}

}  // namespace
