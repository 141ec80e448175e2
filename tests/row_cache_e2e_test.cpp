// The result cache end to end, with real x264 and ffmpeg: a batch run again reuses every row
// (its tables and sidecars as the first run's, speeds included) and leaves the files a run
// leaves, a changed case re-runs its own rows only, a rebuilt library re-runs every row while a
// touched clip re-runs none, a run killed midway resumes from the rows it finished, an entry torn
// or edited by hand is not trusted, and a cache folder that is not the user's own is not used.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "tests/test_support.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kReused[] = "of t.xml reused from the result cache";

std::string Sha256(const std::string& bytes) {
  platform::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return hash.HexDigest();
}

// The bitstreamSha256 of each row of a sidecar, in row order.
std::vector<std::string> StreamHashes(const std::string& sidecar) {
  std::vector<std::string> hashes;
  const nlohmann::json document = nlohmann::json::parse(sidecar);
  for (const auto& row : document["rows"]) {
    hashes.push_back(row["bitstreamSha256"]);
  }
  return hashes;
}

std::string TestElement(const std::string& yuv, const std::string& optstring,
                        const std::string& qps) {
  return "  <test yuvfile=\"" + yuv +
         "\" encodetype=\"100\" width=\"176\" height=\"144\" fps=\"25\" frameCount=\"10\" "
         "rc_mode=\"0\" preset=\"p\" optstring=\"" +
         optstring + "\">\n    <QPISlice value=\"" + qps + "\"/>\n  </test>\n";
}

// Sixteen rows: two cases of eight QPs each. One encoder thread, so every run encodes alike.
std::string Configuration(const std::string& secondOptions = "preset=ultrafast threads=1") {
  const std::string qps = "20;23;26;29;32;35;38;41";
  return "<?xml version=\"1.0\"?>\n<tests>\n" +
         TestElement("clips/a.yuv", "preset=ultrafast threads=1", qps) +
         TestElement("clips/b.yuv", secondOptions, qps) + "</tests>\n";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Masks the value after each key (up to the next , or }).
std::string MaskKeys(std::string text, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      at += key.size();
      const size_t end = text.find_first_of(",}", at);
      if (end == std::string::npos) break;
      text.replace(at, end - at, "<>");
    }
  }
  return text;
}

// What differs between two runs of one folder however the rows were got: the batch's times and
// arguments, and whether a row was reused.
std::string MaskRun(const std::string& sidecar) {
  return MaskKeys(
      sidecar, {"\"startTime\":", "\"endTime\":", "\"commandLine\":", "\"jobs\":", "\"reused\":"});
}

// The table with its FPS column masked.
std::string MaskFps(const std::string& table) {
  std::string masked;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    std::string line = table.substr(start, end - start);
    if (line.rfind("clips/", 0) == 0) {
      size_t field = 0;
      for (int k = 0; k < 4; ++k) field = line.find(", ", field) + 2;
      line.replace(field, line.find(',', field) - field, "<fps>");
    }
    masked += line + "\n";
    start = end + 1;
  }
  return masked;
}

std::vector<std::string> CacheEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
      names.push_back(folder + "/" + name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

class RowCacheE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(root_.File("work").c_str(), 0755);
    mkdir(root_.File("work/clips").c_str(), 0755);
    mkdir(root_.File("work/configure").c_str(), 0755);
    mkdir(root_.File("result").c_str(), 0755);
    ASSERT_TRUE(testing_support::MakeTestSourceClip(Work("clips/a.yuv"), 176, 144, 10));
    ASSERT_TRUE(
        testing_support::MakeTestSourceClip(Work("clips/b.yuv"), 176, 144, 10, "mandelbrot"));
    WriteFile(Work("configure/t.xml"), Configuration());
  }
  std::string Work(const std::string& name) const { return root_.File("work/" + name); }
  std::string Result(const std::string& name) const { return root_.File("result/" + name); }
  std::string Cache() const { return root_.File("result/.zrharness-cache"); }
  ProcessResult Run(const std::vector<std::string>& args) const {
    return RunProgram(program_, args, root_.File("work"), 600);
  }

  std::string program_ = testing_support::BinaryFolder() + "zrharness";

  TempDir root_;
};

TEST_F(RowCacheE2e, ASecondRunReusesEveryRowAndGivesTheSameFiles) {
  const ProcessResult first = Run({"-compare"});
  ASSERT_EQ(Count(first.out, kReused), 0u) << first.out;
  ASSERT_EQ(CacheEntries(Cache()).size(), 16u);
  const std::string table = ReadFile(Result("t.xml.csv"));
  const std::string sidecar = ReadFile(Result("t.xml.json"));
  const std::string frames = ReadFile(Result("t.xml.frames.csv"));
  EXPECT_EQ(Count(sidecar, "\"reused\":false"), 16u);
  EXPECT_EQ(Count(sidecar, "\"bitstreamSha256\":\"\""), 0u);

  // Serial and rows at once alike: a reused row starts no encoder and no row process.
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const ProcessResult again = Run({"-compare", "-jobs", jobs});
    EXPECT_EQ(Count(again.out, kReused), 16u) << again.out;
    EXPECT_NE(again.out.find("16 of 16 rows reused from the result cache (0 ran)"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(Count(again.out, "rfps"), 0u) << again.out;  // no encode report
    EXPECT_EQ(ReadFile(Result("t.xml.csv")), table);       // speeds as stored
    const std::string reused = ReadFile(Result("t.xml.json"));
    EXPECT_EQ(Count(reused, "\"reused\":true"), 16u);
    EXPECT_EQ(MaskRun(reused), MaskRun(sidecar));
    EXPECT_EQ(ReadFile(Result("t.xml.frames.csv")), frames);
  }

  // -fresh runs every row again.
  const ProcessResult fresh = Run({"-compare", "-fresh"});
  EXPECT_EQ(Count(fresh.out, kReused), 0u);
  EXPECT_EQ(Count(ReadFile(Result("t.xml.json")), "\"reused\":false"), 16u);
  EXPECT_EQ(MaskFps(ReadFile(Result("t.xml.csv"))), MaskFps(table));
}

TEST_F(RowCacheE2e, AChangedCaseRunsItsOwnRowsOnly) {
  Run({"-compare"});
  // Serial and rows at once: the reused rows come out in their turn, before the changed case's.
  const struct {
    const char* jobs;
    const char* options;
  } runs[] = {{"1", "preset=superfast threads=1"}, {"4", "preset=veryfast threads=1"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.jobs);
    WriteFile(Work("configure/t.xml"), Configuration(run.options));
    const ProcessResult changed = Run({"-compare", "-jobs", run.jobs});
    EXPECT_EQ(Count(changed.out, kReused), 8u) << changed.out;
    size_t at = 0;
    for (int row = 1; row <= 8; ++row) {
      const size_t line = changed.out.find("row " + std::to_string(row) + " of t.xml reused", at);
      ASSERT_NE(line, std::string::npos) << row << changed.out;
      at = line;
    }
    EXPECT_LT(at, changed.out.find("rfps")) << changed.out;
    const std::string sidecar = ReadFile(Result("t.xml.json"));
    // The first case's rows (1 to 8) reused, the second's run.
    const size_t secondCase = sidecar.find("{\"row\":9,");
    ASSERT_NE(secondCase, std::string::npos);
    EXPECT_EQ(Count(sidecar.substr(0, secondCase), "\"reused\":true"), 8u);
    EXPECT_EQ(Count(sidecar.substr(secondCase), "\"reused\":false"), 8u);
  }
}

TEST_F(RowCacheE2e, ARunKilledMidwayResumesFromTheRowsItFinished) {
  Run({"-compare", "-fresh"});
  const std::string uninterrupted = MaskFps(ReadFile(Result("t.xml.csv")));
  ASSERT_EQ(std::system(("rm -rf '" + Cache() + "' '" + Result("t.xml.csv") + "'").c_str()), 0);
  testing_support::ScopedEnv program("Z", testing_support::BinaryFolder() + "zrharness");
  // Killed once the partial table holds five rows.
  RunProgram(
      "/bin/sh",
      {"-c",
       "$Z -compare > out.txt 2>/dev/null & pid=$!; n=0; "
       "while c=$(grep -c clips ../result/t.xml.csv.partial 2>/dev/null); [ \"${c:-0}\" -lt 5 ] "
       "&& [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done; kill -KILL $pid; wait $pid"},
      Work(""), 600);
  const size_t stored = CacheEntries(Cache()).size();
  ASSERT_GE(stored, 4u);
  ASSERT_LT(stored, 16u) << "the run ended before it was killed";
  const ProcessResult resumed = Run({"-compare"});
  EXPECT_EQ(Count(resumed.out, kReused), stored) << resumed.out;
  EXPECT_EQ(MaskFps(ReadFile(Result("t.xml.csv"))), uninterrupted);
  EXPECT_EQ(CacheEntries(Cache()).size(), 16u);
}

// A reused row leaves what a run leaves: each case's bitstream is its last row's (the hash the
// sidecar gives) and its decode file that stream decoded; with -jobs every row's own bitstream.
TEST_F(RowCacheE2e, AFullyReusedRunLeavesEachCasesLastBitstreamAndItsDecode) {
  const ProcessResult first = Run({"-compare"});
  ASSERT_NE(first.out.find("0 of 16 rows reused from the result cache (16 ran)"), std::string::npos)
      << first.out;
  const std::vector<std::string> hashes = StreamHashes(ReadFile(Result("t.xml.json")));
  ASSERT_EQ(hashes.size(), 16u);
  const std::string decoded = ReadFile(Work("clips/b.yuvdecode.yuv"));
  for (const char* name :
       {"clips/a.yuv.h264", "clips/b.yuv.h264", "clips/a.yuvdecode.yuv", "clips/b.yuvdecode.yuv"}) {
    WriteFile(Work(name), "another run's file");
  }
  const ProcessResult again = Run({"-compare"});
  ASSERT_EQ(Count(again.out, kReused), 16u) << again.out;
  EXPECT_EQ(Sha256(ReadFile(Work("clips/a.yuv.h264"))), hashes[7]);
  EXPECT_EQ(Sha256(ReadFile(Work("clips/b.yuv.h264"))), hashes[15]);
  EXPECT_EQ(ReadFile(Work("clips/b.yuvdecode.yuv")), decoded);
  EXPECT_EQ(ReadFile(Work("clips/a.yuvdecode.yuv")).size(), 176u * 144 * 3 / 2 * 10);
  // Only the case's last row puts its files down: the decoder ran once per case.
  EXPECT_EQ(Count(again.out, "ffmpeg -i"), 2u) << again.out;

  const ProcessResult jobs = Run({"-compare", "-jobs", "3"});
  ASSERT_EQ(Count(jobs.out, kReused), 16u) << jobs.out;
  for (int row = 1; row <= 16; ++row) {
    const std::string stream = Work(std::string(row <= 8 ? "clips/a.yuv" : "clips/b.yuv") +
                                    ".t.xml.row" + std::to_string(row) + ".h264");
    EXPECT_EQ(Sha256(ReadFile(stream)), hashes[row - 1]) << stream;
  }
  // Rows at once delete their decode files unless asked to keep them.
  EXPECT_EQ(Count(jobs.out, "ffmpeg -i"), 0u) << jobs.out;

  // Files in place as the rows leave them (known by their stamps) are left alone.
  const ProcessResult inPlace = Run({"-compare"});
  EXPECT_EQ(Count(inPlace.out, "ffmpeg -i"), 0u) << inPlace.out;
  EXPECT_EQ(Sha256(ReadFile(Work("clips/b.yuv.h264"))), hashes[15]);
  EXPECT_EQ(ReadFile(Work("clips/b.yuvdecode.yuv")), decoded);
}

// The key is what ran: a library rebuilt in place (one byte appended) measures every row again;
// a clip touched but unchanged measures none, and neither is read again once its stamp is known.
TEST_F(RowCacheE2e, ARebuiltLibraryRunsEveryRowAndATouchedClipNone) {
  mkdir(root_.File("bin").c_str(), 0755);
  for (const char* name : {"zrharness", "libzaradeduda.so"}) {
    const std::string copy = "cp '" + testing_support::BinaryFolder() + name + "' '" +
                             root_.File(std::string("bin/") + name) + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
  }
  program_ = root_.File("bin/zrharness");
  Run({"-compare"});
  ASSERT_EQ(
      std::system(("touch '" + Work("clips/a.yuv") + "' '" + Work("clips/b.yuv") + "'").c_str()),
      0);
  const ProcessResult touched = Run({"-compare"});
  EXPECT_EQ(Count(touched.out, kReused), 16u) << touched.out;

  const std::string library = root_.File("bin/libzaradeduda.so");
  ASSERT_EQ(std::system(("printf x >> '" + library + "'").c_str()), 0);
  const ProcessResult rebuilt = Run({"-compare"});
  EXPECT_EQ(Count(rebuilt.out, kReused), 0u) << rebuilt.out;
  EXPECT_NE(rebuilt.out.find("0 of 16 rows reused from the result cache (16 ran)"),
            std::string::npos)
      << rebuilt.out;
  const ProcessResult again = Run({"-compare"});
  EXPECT_EQ(Count(again.out, kReused), 16u) << again.out;
}

// A batch asking for fewer extra metrics than an entry holds reuses it.
TEST_F(RowCacheE2e, RowsMeasuredWithMoreMetricsServeARunAskingFewer) {
  Run({"-compare", "-metrics", "all"});
  const ProcessResult fewer = Run({"-compare", "-metrics", "xpsnr"});
  EXPECT_EQ(Count(fewer.out, kReused), 16u) << fewer.out;
  const std::string sidecar = ReadFile(Result("t.xml.json"));
  EXPECT_EQ(Count(sidecar, "\"msSsim\":null"), 0u);
  const ProcessResult none = Run({"-compare"});
  EXPECT_EQ(Count(none.out, kReused), 16u) << none.out;
}

// A cache folder another user owns, or anyone may write to, or a link to one, is not used, and
// the rows forged in it (99 dB, with hashes that match) never reach a table.
TEST_F(RowCacheE2e, ACacheFolderThatIsNotTheUsersOwnIsNotUsed) {
  Run({"-compare"});
  const std::string table = ReadFile(Result("t.xml.csv"));
  // Forge every entry: a better PSNR, the record's hash made to match.
  std::vector<std::string> entries = CacheEntries(Cache());
  ASSERT_EQ(entries.size(), 16u);
  for (const std::string& path : entries) {
    // Three lines: the head with the hash of the rest, the row's line and what is checked, the
    // record.
    const std::string text = ReadFile(path);
    const size_t head = text.find('\n');
    const size_t body = text.find('\n', head + 1);
    nlohmann::json entry = nlohmann::json::parse(text.substr(0, head));
    nlohmann::json report = nlohmann::json::parse(text.substr(body + 1));
    report["quality"]["psnr"]["y"] = 99.0;
    const std::string forged = text.substr(head + 1, body - head) + report.dump() + "\n";
    entry["sha256"] = Sha256(forged);
    WriteFile(path, entry.dump() + "\n" + forged);
  }
  // Used as it is, the forgery would show: the hash detects damage only.
  const ProcessResult own = Run({"-compare"});
  ASSERT_EQ(Count(own.out, kReused), 16u) << own.out;
  ASSERT_NE(ReadFile(Result("t.xml.csv")).find("99.000000"), std::string::npos);

  const std::string cache = Cache();
  const std::string moved = root_.File("elsewhere");
  const struct {
    const char* what;
    std::string setUp;
    std::string message;
  } cases[] = {
      {"mode 0777", "chmod 0777 '" + cache + "'", "others may write to it (mode 0777)"},
      {"another user's", "chmod 0700 '" + cache + "' && chown -R 65534 '" + cache + "'",
       "it is owned by user 65534"},
      {"a link",
       "chown -R 0 '" + cache + "' && mv '" + cache + "' '" + moved + "' && ln -s '" + moved +
           "' '" + cache + "'",
       "it is a symbolic link"},
  };
  for (const auto& untrusted : cases) {
    SCOPED_TRACE(untrusted.what);
    if (std::string(untrusted.what) == "another user's" && geteuid() != 0) continue;
    ASSERT_EQ(std::system(untrusted.setUp.c_str()), 0);
    const ProcessResult run = Run({"-compare"});
    EXPECT_EQ(Count(run.out, kReused), 0u) << run.out;
    EXPECT_EQ(
        Count(run.out, "result cache ../result/.zrharness-cache not used: " + untrusted.message),
        1u)
        << run.out;
    EXPECT_EQ(ReadFile(Result("t.xml.csv")).find("99.000000"), std::string::npos);
    EXPECT_EQ(MaskFps(ReadFile(Result("t.xml.csv"))), MaskFps(table));
  }
}

TEST_F(RowCacheE2e, AnEntryTornOrEditedByHandIsNotReused) {
  Run({"-compare"});
  const std::string table = ReadFile(Result("t.xml.csv"));
  const std::vector<std::string> entries = CacheEntries(Cache());
  ASSERT_EQ(entries.size(), 16u);
  const std::string torn = ReadFile(entries[0]);
  WriteFile(entries[0], torn.substr(0, torn.size() / 3));
  // A PSNR made better by hand: the entry still parses, but no longer matches its hash.
  std::string edited = ReadFile(entries[1]);
  const size_t psnr = edited.find("\"psnr\":{\"y\":");
  ASSERT_NE(psnr, std::string::npos) << edited;
  edited.insert(psnr + 12, "9");
  WriteFile(entries[1], edited);
  const ProcessResult run = Run({"-compare"});
  EXPECT_EQ(Count(run.out, kReused), 14u) << run.out;
  EXPECT_EQ(Count(run.out, "not used: not valid JSON"), 1u) << run.out;
  EXPECT_EQ(Count(run.out, "not used: its record does not match its hash"), 1u) << run.out;
  EXPECT_EQ(MaskFps(ReadFile(Result("t.xml.csv"))), MaskFps(table));
  // The two rows ran and stored whole entries again.
  const ProcessResult after = Run({"-compare"});
  EXPECT_EQ(Count(after.out, kReused), 16u) << after.out;
}

}  // namespace
