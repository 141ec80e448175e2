#include "results/row_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "metric/metric_table.h"
#include "results/file_hashes.h"
#include "results/record_schema.h"
#include "tests/test_support.h"

using namespace results;

namespace {

constexpr unsigned kXpsnrBit = metric::kMetrics[metric::IndexOf("xpsnr")].bit;
constexpr unsigned kMsSsimBit = metric::kMetrics[metric::IndexOf("ms-ssim")].bit;

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kStream[] = "bitstream bytes";

CachedRow StoredRow(const std::string& key) {
  CachedRow row;
  row.report.result.ok = true;
  row.report.result.rowKey = key;
  row.report.result.bitstreamSha256 = Sha256Hex(kStream);
  row.report.result.encode.fps = 123.456789;
  row.report.result.quality.psnr[0] = 38.25;
  row.metrics = metric::kAllExtraMetrics;
  row.report.result.quality.extra[metric::RowValueAt("msSsim")] = 0.99;
  row.report.result.quality.extra[metric::RowValueAt("xpsnr.y")] = 41.5;
  row.report.result.quality.extra[metric::RowValueAt("ciede2000")] = 44.25;
  row.report.result.quality.frames.resize(1);
  row.report.result.quality.frames[0].extra[metric::FrameValueAt("ms_ssim")] = 0.98;
  row.report.measuredFps = 123.456789;
  row.report.measuredBitrate = 150.5;
  row.console = "psnr 38.250000, ssim 0.000000, fps 123.456789, bitrate 150.500000\n";
  return row;
}

// Stores StoredRow(key) in dir with its bitstream.
void Store(const TempDir& dir, const std::string& key, const CachedRow& row) {
  WriteFile(dir.File("row.h264"), kStream);
  std::string reason;
  ASSERT_TRUE(StoreCachedRow(dir.path(), key, "{}", row, dir.File("row.h264"), &reason)) << reason;
}

// The hashes are those of the system's sha256sum: the known vectors, and a file of 200,000 bytes
// (several read blocks).
TEST(RowCache, Sha256MatchesSha256sum) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  TempDir dir;
  std::string bytes;
  for (int k = 0; k < 200000; ++k) bytes.push_back(static_cast<char>(k * 7 + k / 251));
  WriteFile(dir.File("clip.yuv"), bytes);
  std::string hex, reason;
  ASSERT_TRUE(FileSha256(dir.File("clip.yuv"), &hex, &reason)) << reason;
  EXPECT_EQ(hex, Sha256Hex(bytes));
  const std::string command =
      "sha256sum '" + dir.File("clip.yuv") + "' > '" + dir.File("sum") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(dir.File("sum")).substr(0, 64), hex);
}

// Every input of the key changes it; the file names, the measurements and the extra metrics
// asked for do not.
TEST(RowCache, KeyCoversWhatRanAndWhatWasAsked) {
  config::TestCase base;
  base.inputFile = "clips/a.yuv";
  base.width = 352;
  base.height = 288;
  base.fps = 30;
  base.frameCount = 10;
  base.encoderId = 100;
  base.optstring = "preset=fast";
  const RowPlan plan{0, RateKind::kBitrate, 150};
  const std::string clip = Sha256Hex("clip");
  RowKeyContext context;
  context.harness = Sha256Hex("harness");
  context.modules = {Sha256Hex("libavcodec"), Sha256Hex("libx264")};
  context.decoder = Sha256Hex("ffmpeg");
  const std::string key = RowKeyOf(RowKeyText(base, plan, clip, context));
  EXPECT_EQ(key.size(), 64u);

  config::TestCase renamed = base;
  renamed.inputFile = "elsewhere/a.yuv";
  renamed.outputFile = "x.h264";
  renamed.measuredFps = 99;
  renamed.metrics = "all";
  EXPECT_EQ(RowKeyOf(RowKeyText(renamed, plan, clip, context)), key);
  RowPlan otherIndex = plan;
  otherIndex.caseIndex = 3;
  EXPECT_EQ(RowKeyOf(RowKeyText(base, otherIndex, clip, context)), key);
  RowKeyContext otherPaths = context;
  otherPaths.modulePaths = {"/elsewhere/libx264.so"};
  EXPECT_EQ(RowKeyOf(RowKeyText(base, plan, clip, otherPaths)), key);

  using Apply = void (*)(config::TestCase&, RowPlan&, std::string&, RowKeyContext&);
  const struct {
    const char* what;
    Apply apply;
  } changes[] = {
      {"optstring",
       [](config::TestCase& c, RowPlan&, std::string&, RowKeyContext&) { c.optstring += " "; }},
      {"preset",
       [](config::TestCase& c, RowPlan&, std::string&, RowKeyContext&) { c.preset = "slow"; }},
      {"threads",
       [](config::TestCase& c, RowPlan&, std::string&, RowKeyContext&) { c.threads = 2; }},
      {"frameCount",
       [](config::TestCase& c, RowPlan&, std::string&, RowKeyContext&) { c.frameCount = 9; }},
      {"fps", [](config::TestCase& c, RowPlan&, std::string&, RowKeyContext&) { c.fps = 25; }},
      {"size", [](config::TestCase& c, RowPlan&, std::string&, RowKeyContext&) { c.width = 176; }},
      {"encoder",
       [](config::TestCase& c, RowPlan&, std::string&, RowKeyContext&) { c.encoderId = 101; }},
      {"rcMode", [](config::TestCase& c, RowPlan&, std::string&, RowKeyContext&) { c.rcMode = 1; }},
      {"rate value",
       [](config::TestCase&, RowPlan& p, std::string&, RowKeyContext&) { p.value = 151; }},
      {"rate kind",
       [](config::TestCase&, RowPlan& p, std::string&, RowKeyContext&) { p.kind = RateKind::kQp; }},
      {"clip content",
       [](config::TestCase&, RowPlan&, std::string& i, RowKeyContext&) { i[0] ^= 1; }},
      {"harness",
       [](config::TestCase&, RowPlan&, std::string&, RowKeyContext& x) { x.harness[0] ^= 1; }},
      {"a library rebuilt",
       [](config::TestCase&, RowPlan&, std::string&, RowKeyContext& x) { x.modules[1][0] ^= 1; }},
      {"a library more", [](config::TestCase&, RowPlan&, std::string&,
                            RowKeyContext& x) { x.modules.push_back("0"); }},
      {"preload", [](config::TestCase&, RowPlan&, std::string&,
                     RowKeyContext& x) { x.preload = "/lib/x.so"; }},
      {"decoder",
       [](config::TestCase&, RowPlan&, std::string&, RowKeyContext& x) { x.decoder = ""; }},
  };
  for (const auto& change : changes) {
    config::TestCase c = base;
    RowPlan p = plan;
    std::string i = clip;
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
// files or hold measurements and the extra metrics (an entry that measured more serves a row that
// asks fewer). A field added to the case is in the key from the start, and one left out of it
// (colormatrix, say) fails here.
TEST(RowCache, KeyHoldsEveryCaseFieldButFileNamesAndMeasurements) {
  const std::set<std::string> notInKey = {"clip",        "outputFile",      "decodeFile",
                                          "measuredFps", "measuredBitrate", "qpList",
                                          "bitrateList", "metrics",         "vmafModels"};
  config::TestCase base;
  base.inputFile = "clips/a.yuv";
  base.width = 352;
  base.height = 288;
  base.encoderId = 100;
  const RowPlan plan{0, RateKind::kBitrate, 150};
  const std::string clip = Sha256Hex("clip");
  RowKeyContext context;
  context.harness = Sha256Hex("harness");
  context.decoder = Sha256Hex("ffmpeg");
  const std::string key = RowKeyOf(RowKeyText(base, plan, clip, context));
  for (const results::Field<config::TestCase>& field : results::CaseFields()) {
    config::TestCase changed = base;
    ChangeSlot(field.slot(changed));
    EXPECT_EQ(RowKeyOf(RowKeyText(changed, plan, clip, context)) != key,
              notInKey.count(field.key) == 0)
        << field.key;
  }
}

TEST(RowCache, StoredRowComesBackWhole) {
  TempDir dir;
  const std::string key = Sha256Hex("key");
  Store(dir, key, StoredRow(key));
  FileHashes hashes;
  CachedRow back;
  std::string note;
  ASSERT_EQ(LoadCachedRow(dir.path(), key, metric::kAllExtraMetrics, hashes, &back, &note),
            CacheLookup::kFound)
      << note;
  EXPECT_EQ(back.report.result.bitstreamSha256, Sha256Hex(kStream));
  EXPECT_EQ(back.report.result.encode.fps, 123.456789);
  EXPECT_EQ(back.report.measuredBitrate, 150.5);
  EXPECT_EQ(back.console, StoredRow(key).console);
  EXPECT_FALSE(testing_support::FileExists(RowCacheEntryPath(dir.path(), key) + ".partial"));
  EXPECT_EQ(ReadFile(RowCacheStreamPath(dir.path(), Sha256Hex(kStream))), kStream);
  EXPECT_EQ(LoadCachedRow(dir.path(), Sha256Hex("other"), 0, hashes, &back, &note),
            CacheLookup::kMissing);
  // The stored stream comes back at a path, replacing what was there.
  WriteFile(dir.File("out.h264"), "an older row's stream");
  std::string reason;
  ASSERT_TRUE(CopyStoredStream(dir.path(), Sha256Hex(kStream), dir.File("out.h264"), &reason))
      << reason;
  EXPECT_EQ(ReadFile(dir.File("out.h264")), kStream);
  // Gone from the store: the entry is no row to reuse.
  ASSERT_EQ(unlink(RowCacheStreamPath(dir.path(), Sha256Hex(kStream)).c_str()), 0);
  EXPECT_EQ(LoadCachedRow(dir.path(), key, 0, hashes, &back, &note), CacheLookup::kMissing);
}

// An entry measured with every extra metric serves a row asking for fewer, showing only those;
// one measured with fewer than asked is no entry for the row.
TEST(RowCache, AnEntryWithMoreMetricsServesARowAskingFewer) {
  TempDir dir;
  const std::string key = Sha256Hex("key");
  Store(dir, key, StoredRow(key));
  FileHashes hashes;
  CachedRow back;
  std::string note;
  ASSERT_EQ(LoadCachedRow(dir.path(), key, kXpsnrBit, hashes, &back, &note), CacheLookup::kFound)
      << note;
  const quality::QualityResult& quality = back.report.result.quality;
  EXPECT_EQ(quality.metrics, static_cast<unsigned>(kXpsnrBit));
  EXPECT_EQ(quality.extra[metric::RowValueAt("xpsnr.y")], 41.5);
  EXPECT_TRUE(std::isnan(quality.extra[metric::RowValueAt("msSsim")]));
  EXPECT_TRUE(std::isnan(quality.extra[metric::RowValueAt("ciede2000")]));
  EXPECT_TRUE(std::isnan(quality.frames[0].extra[metric::FrameValueAt("ms_ssim")]));

  CachedRow fewer = StoredRow(key);
  fewer.metrics = kMsSsimBit;
  Store(dir, key, fewer);
  EXPECT_EQ(LoadCachedRow(dir.path(), key, kMsSsimBit | kXpsnrBit, hashes, &back, &note),
            CacheLookup::kMissing);
  EXPECT_EQ(LoadCachedRow(dir.path(), key, 0, hashes, &back, &note), CacheLookup::kFound);
}

// A library the row's process loaded beyond the batch's is checked by content at each lookup.
TEST(RowCache, AnEntryWhoseOwnLibraryChangedIsNoEntry) {
  TempDir dir;
  WriteFile(dir.File("libextra.so"), "build one");
  const std::string key = Sha256Hex("key");
  CachedRow row = StoredRow(key);
  row.extraModules[dir.File("libextra.so")] = Sha256Hex("build one");
  Store(dir, key, row);
  FileHashes hashes;
  CachedRow back;
  std::string note;
  EXPECT_EQ(LoadCachedRow(dir.path(), key, 0, hashes, &back, &note), CacheLookup::kFound) << note;
  WriteFile(dir.File("libextra.so"), "build one!");
  EXPECT_EQ(LoadCachedRow(dir.path(), key, 0, hashes, &back, &note), CacheLookup::kMissing);
}

// A torn entry, one edited by hand, one copied under another key's name, a foreign file and one
// above the size bound are refused with a note.
TEST(RowCache, DamagedForeignOrHugeEntryIsRefused) {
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
  FileHashes hashes;
  for (const Damage& damage : damages) {
    TempDir dir;
    Store(dir, key, StoredRow(key));
    const std::string path = RowCacheEntryPath(dir.path(), key);
    WriteFile(path, damage.apply(ReadFile(path)));
    CachedRow back;
    std::string note;
    EXPECT_EQ(LoadCachedRow(dir.path(), key, 0, hashes, &back, &note), CacheLookup::kRefused)
        << damage.what;
    EXPECT_FALSE(note.empty()) << damage.what;
  }
  TempDir dir;
  Store(dir, key, StoredRow(key));
  const std::string other = Sha256Hex("other");
  WriteFile(RowCacheEntryPath(dir.path(), other), ReadFile(RowCacheEntryPath(dir.path(), key)));
  CachedRow back;
  std::string note;
  EXPECT_EQ(LoadCachedRow(dir.path(), other, 0, hashes, &back, &note), CacheLookup::kRefused);
  // Above 64 MiB (a sparse file: nothing is written, and nothing must be read).
  ASSERT_EQ(truncate(RowCacheEntryPath(dir.path(), key).c_str(), (64 << 20) + 1), 0);
  EXPECT_EQ(LoadCachedRow(dir.path(), key, 0, hashes, &back, &note), CacheLookup::kRefused);
  EXPECT_NE(note.find("larger than 64 MiB"), std::string::npos) << note;
}

// The memo saves reading an unchanged file again in a later batch; a file rewritten in place
// (one byte appended, its old time put back) or touched is read again, and only the content
// decides its hash. A file hashed within a tenth of a second of its last change is read again
// too: it could still change within the same tick of the file system's clock.
TEST(FileHashes, TheMemoRereadsOnlyFilesThatChanged) {
  TempDir dir;
  const std::string memo = dir.File("stamps");
  const std::string lib = dir.File("libzaradeduda.so");
  WriteFile(lib, "build one");
  std::string first, reason;
  const auto batch = [&memo, &lib, &reason](std::string* hex) {
    FileHashes hashes(memo);
    EXPECT_TRUE(hashes.Hash(lib, hex, &reason)) << reason;
    EXPECT_TRUE(hashes.Save(&reason)) << reason;
    return hashes.filesRead();
  };
  EXPECT_EQ(batch(&first), 1);
  EXPECT_EQ(first, Sha256Hex("build one"));
  EXPECT_EQ(batch(&first), 1) << "changed just before it was hashed: read again";
  ASSERT_EQ(std::system("sleep 0.2"), 0);
  EXPECT_EQ(batch(&first), 1);
  std::string again;
  EXPECT_EQ(batch(&again), 0);
  EXPECT_EQ(again, first);
  // touch: a new stamp, the same content.
  ASSERT_EQ(std::system(("touch '" + lib + "'").c_str()), 0);
  std::string touched;
  EXPECT_EQ(batch(&touched), 1);
  EXPECT_EQ(touched, first);
  // One byte appended in place, the old modification time put back: the change time still shows.
  ASSERT_EQ(std::system(("cp -p '" + lib + "' '" + dir.File("old") + "' && printf x >> '" + lib +
                         "' && touch -r '" + dir.File("old") + "' '" + lib + "'")
                            .c_str()),
            0);
  std::string rebuilt;
  EXPECT_EQ(batch(&rebuilt), 1);
  EXPECT_EQ(rebuilt, Sha256Hex("build onex"));
}

// Only a folder of the user's own that no one else may write to holds the cache.
TEST(RowCache, OnlyTheUsersOwnFolderIsUsed) {
  TempDir dir;
  EXPECT_EQ(OpenRowCacheFolder(dir.File("made")), "");
  struct stat status {};
  ASSERT_EQ(stat(dir.File("made").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(chmod(dir.File("made").c_str(), 0755), 0);
  EXPECT_EQ(OpenRowCacheFolder(dir.File("made")), "");

  ASSERT_EQ(mkdir(dir.File("open").c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir.File("open").c_str(), 0777), 0);
  EXPECT_NE(OpenRowCacheFolder(dir.File("open")).find("others may write to it (mode 0777)"),
            std::string::npos);
  ASSERT_EQ(symlink(dir.File("made").c_str(), dir.File("link").c_str()), 0);
  EXPECT_NE(OpenRowCacheFolder(dir.File("link")).find("it is a symbolic link"), std::string::npos);
  if (geteuid() == 0) {
    ASSERT_EQ(mkdir(dir.File("theirs").c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.File("theirs").c_str(), 65534, 65534), 0);
    EXPECT_NE(OpenRowCacheFolder(dir.File("theirs")).find("owned by user 65534"),
              std::string::npos);
  }
}

}  // namespace
