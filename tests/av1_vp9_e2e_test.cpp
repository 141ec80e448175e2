// The AV1 and VP9 encoders end to end, with the real libraries and ffmpeg: a -compare batch of
// SVT-AV1, libaom, rav1e and VP9 at constant QPs on a few CIF frames measures every row, writes
// IVF files that ffprobe reads as av1/vp9 with every frame, gives the same bitstreams and rows
// when its rows run at once (-jobs 0) as serially, and fails a QP outside an encoder's range
// with that range; -encoders lists all four as supported with their versions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int kFrames = 6;

struct Encoder {
  int id;
  const char* clip;  // one clip per encoder, so the serial run keeps each one's last bitstream
  const char* codec;
  const char* optstring;
  const char* qps;  // the last is the serial run's bitstream; out-of-range values fail
  const char* shortName;
};

// Fast settings; threads=1 so that serial rows and rows at once (which give the encoders threads
// unless the optstring sets them) run alike.
const Encoder kEncoders[] = {
    {200, "svt.yuv", "av1", "preset=12 threads=1", "0;50;35", "SVTAV1"},
    {201, "aom.yuv", "av1", "cpu-used=8 threads=1", "50;35", "AOMAV1"},
    {202, "rav1e.yuv", "av1", "speed=10 threads=1", "256;150;100", "RAV1E"},
    {203, "vp9.yuv", "vp9", "cpu-used=8 threads=1", "50;35", "VP9"},
};

std::string Configuration() {
  std::string xml = "<?xml version=\"1.0\"?>\n<tests>\n";
  for (const Encoder& e : kEncoders) {
    xml += std::string("  <test yuvfile=\"clips/") + e.clip + "\" encodetype=\"" +
           std::to_string(e.id) + "\" width=\"352\" height=\"288\" fps=\"30\" frameCount=\"" +
           std::to_string(kFrames) + "\" rc_mode=\"0\" optstring=\"" + e.optstring +
           "\">\n    <QPISlice value=\"" + e.qps + "\"/>\n  </test>\n";
  }
  return xml + "</tests>\n";
}

// The table without its FPS column (the fifth field), which varies from run to run.
std::string WithoutSpeeds(const std::string& table) {
  std::string out;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    std::string line = table.substr(start, end - start);
    size_t field = 0;
    for (int k = 0; k < 4 && field != std::string::npos; ++k) {
      field = line.find(", ", field);
      if (field != std::string::npos) field += 2;
    }
    if (field != std::string::npos && line.find(',', field) != std::string::npos) {
      line.replace(field, line.find(',', field) - field, "<fps>");
    }
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

class Folder {
 public:
  Folder() {
    for (const char* sub : {"work", "work/clips", "work/configure", "result"}) {
      mkdir(root_.File(sub).c_str(), 0755);
    }
  }
  std::string Work(const std::string& name) const { return root_.File("work/" + name); }
  std::string Result(const std::string& name) const { return root_.File("result/" + name); }
  ProcessResult Run(const std::vector<std::string>& args) const {
    return RunProgram(testing_support::BinaryFolder() + "zrharness", args, root_.File("work"), 300);
  }

 private:
  TempDir root_;
};

// ffprobe's codec name and frame count of an IVF file, as "av1 6".
std::string Probe(const std::string& path) {
  const ProcessResult probe = RunProgram(
      "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                  "stream=codec_name,nb_read_frames", "-of", "csv=p=0:s=\\ ", path});
  return probe.status == 0 ? probe.out.substr(0, probe.out.find('\n')) : "ffprobe: " + probe.err;
}

}  // namespace

TEST(Av1Vp9E2e, BatchMeasuresEveryRowInIvfAndRowsAtOnceGiveTheSameStreams) {
  Folder serial, atOnce;
  for (const Folder* folder : {&serial, &atOnce}) {
    for (const Encoder& e : kEncoders) {
      ASSERT_TRUE(testing_support::MakeTestSourceClip(folder->Work(std::string("clips/") + e.clip),
                                                      352, 288, kFrames));
    }
    WriteFile(folder->Work("configure/av.xml"), Configuration());
  }
  const ProcessResult one = serial.Run({"-compare"});
  ASSERT_EQ(one.status, 1) << one.out << one.err;
  const ProcessResult many = atOnce.Run({"-compare", "-jobs", "0"});
  ASSERT_EQ(many.status, 1) << many.out << many.err;
  // Nothing of the encoders' own logs reaches the console.
  EXPECT_EQ(one.err.find("Svt["), std::string::npos) << one.err;

  const std::string table = ReadFile(serial.Result("av.xml.csv"));
  EXPECT_EQ(WithoutSpeeds(ReadFile(atOnce.Result("av.xml.csv"))), WithoutSpeeds(table));
  for (const Encoder& e : kEncoders) {
    const std::string bitstream = serial.Work(std::string("clips/") + e.clip + ".ivf");
    // The serial run's last row of the case, and the same row of the run at once.
    const std::string stream = ReadFile(bitstream);
    ASSERT_GT(stream.size(), 32u) << e.shortName;
    EXPECT_EQ(stream.substr(0, 4), "DKIF");
    EXPECT_EQ(stream.substr(8, 4), e.id == 203 ? "VP90" : "AV01");
    EXPECT_EQ(Probe(bitstream), std::string(e.codec) + " " + std::to_string(kFrames));
    const std::string rowFile = atOnce.Work(std::string("clips/") + e.clip + ".av.xml.row");
    bool found = false;
    for (int row = 1; row <= 20 && !found; ++row) {
      const std::string candidate = ReadFile(rowFile + std::to_string(row) + ".ivf");
      if (candidate == stream) found = true;
    }
    EXPECT_TRUE(found) << e.shortName << ": no row of the run at once gave the serial stream";
  }
  // Every in-range row is measured; the out-of-range ones fail naming the range.
  for (const char* measured : {", 50, ", ", 35, ", ", 150, ", ", 100, "}) {
    EXPECT_NE(table.find(measured), std::string::npos) << measured << "\n" << table;
  }
  EXPECT_NE(one.out.find("QP 0 is outside the range 1..63 that SVT-AV1 Codec codes as given"),
            std::string::npos)
      << one.out;
  EXPECT_NE(one.out.find("QP 256 is outside the range 0..255 that Rav1e AV1 Codec codes as given"),
            std::string::npos)
      << one.out;
  EXPECT_EQ(one.out.find("Row failed: clips/aom.yuv"), std::string::npos) << one.out;
  EXPECT_EQ(one.out.find("Row failed: clips/vp9.yuv"), std::string::npos) << one.out;

  // zrreport's provenance names each encoder the table used with its library's own version, in
  // the text and on the page.
  const ProcessResult report =
      RunProgram(testing_support::BinaryFolder() + "zrreport",
                 {serial.Result(""), "-anchor", "SVTAV1", "-o", serial.Result("report.html")});
  ASSERT_EQ(report.status, 0) << report.out << report.err;
  const std::string page = ReadFile(serial.Result("report.html"));
  for (const char* version :
       {"SVTAV1 SVT-AV1 v", "AOMAV1 libaom v", "RAV1E rav1e ", "VP9 libvpx v"}) {
    EXPECT_NE(report.out.find(std::string(", ") + version), std::string::npos) << version << "\n"
                                                                               << report.out;
    EXPECT_NE(page.find(std::string("<br>") + version), std::string::npos) << version;
  }
}

TEST(Av1Vp9E2e, SecondRunGivesTheSameBitstreams) {
  // Constant QP on default threads: libaom and libvpx too repeat bit for bit.
  std::vector<std::string> first;
  for (int run = 0; run < 2; ++run) {
    Folder folder;
    std::string xml = "<?xml version=\"1.0\"?>\n<tests>\n";
    for (const Encoder& e : kEncoders) {
      ASSERT_TRUE(testing_support::MakeTestSourceClip(folder.Work(std::string("clips/") + e.clip),
                                                      176, 144, 4));
      xml += std::string("  <test yuvfile=\"clips/") + e.clip + "\" encodetype=\"" +
             std::to_string(e.id) +
             "\" width=\"176\" height=\"144\" fps=\"30\" frameCount=\"4\" rc_mode=\"0\" "
             "optstring=\"" +
             std::string(e.optstring).substr(0, std::string(e.optstring).find(" threads")) +
             "\">\n    <QPISlice value=\"40\"/>\n  </test>\n";
    }
    WriteFile(folder.Work("configure/r.xml"), xml + "</tests>\n");
    const ProcessResult result = folder.Run({"-compare"});
    ASSERT_EQ(result.status, 1) << result.out << result.err;
    for (size_t i = 0; i < std::size(kEncoders); ++i) {
      const std::string stream =
          ReadFile(folder.Work(std::string("clips/") + kEncoders[i].clip + ".ivf"));
      ASSERT_GT(stream.size(), 32u) << kEncoders[i].shortName << result.out;
      if (run == 0) {
        first.push_back(stream);
      } else {
        EXPECT_EQ(stream, first[i]) << kEncoders[i].shortName;
      }
    }
  }
}

TEST(Av1Vp9E2e, EncodersListsTheFourAsSupportedWithVersions) {
  Folder folder;
  const ProcessResult result = folder.Run({"-encoders"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  for (const char* expected :
       {"\n200   SVTAV1 ", "SVT-AV1 v", "\n201   AOMAV1 ", "libaom v", "\n202   RAV1E ", "rav1e 0.",
        "\n203   VP9 ", "libvpx v", "\n100   X264 "}) {
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
  }
  for (const char* id : {"200", "201", "202", "203"}) {
    const size_t line = result.out.find(std::string("\n") + id + " ");
    ASSERT_NE(line, std::string::npos);
    const size_t support = result.out.find("supported here: ", line);
    EXPECT_EQ(result.out.compare(support, 19, "supported here: yes"), 0) << id << result.out;
  }
  // The probe's mask and listing stay those of the seven.
  const ProcessResult all = folder.Run({"-all"});
  EXPECT_EQ(all.out.find("SVT"), std::string::npos) << all.out;
}

// SVT-AV1 options that crash the library (a second pass without its stats) or deadlock it (a
// reconstruction nobody collects) are refused by the option guard; let through, each fails its
// own row (the signal, the time limit) in one serial batch, and the other rows are measured.
TEST(Av1Vp9E2e, SvtAv1OptionsThatCrashOrHangFailTheirOwnRowsOnly) {
  Folder folder;
  ASSERT_TRUE(testing_support::MakeTestSourceClip(folder.Work("clips/c.yuv"), 176, 144, 6));
  const std::string recon = folder.Work("clips/recon.yuv");
  const auto test = [](int id, const std::string& optstring, const char* qp) {
    return "  <test yuvfile=\"clips/c.yuv\" encodetype=\"" + std::to_string(id) +
           "\" width=\"176\" height=\"144\" fps=\"30\" frameCount=\"6\" rc_mode=\"0\" optstring=\"" +
           optstring + "\">\n    <QPISlice value=\"" + qp + "\"/>\n  </test>\n";
  };
  WriteFile(folder.Work("configure/t.xml"),
            "<?xml version=\"1.0\"?>\n<tests>\n" + test(200, "preset=12", "40") +
                test(200, "preset=12 svtav1-params=pass=2:stats=MISSING", "40") +
                test(200, "preset=12 svtav1-params=recon=" + recon, "40") +
                test(100, "preset=veryfast", "30") + "</tests>\n");
  const testing_support::ScopedEnv limit("ZR_ROW_TIME_LIMIT_MS", "3000");
  // Under AddressSanitizer its own handler would turn the segfault into an exit status.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const testing_support::ScopedEnv segv(
      "ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") + ":handle_segv=0");
  const struct {
    const char* allow;
    std::vector<std::string> failures;
  } runs[] = {
      {"0",
       {"Row failed: clips/c.yuv QP 40: options: optstring item \"svtav1-params=pass=2:stats="
        "MISSING\": pass makes the encoder read or write files of its own or run more than one "
        "pass; refused (ZR_ALLOW_FILE_OPTIONS=1 lets it run)\n",
        "Row failed: clips/c.yuv QP 40: options: optstring item \"svtav1-params=recon=" + recon +
            "\": recon makes the encoder read or write files of its own or run more than one "
            "pass; refused (ZR_ALLOW_FILE_OPTIONS=1 lets it run)\n"}},
      {"1",
       {"Error: the row's process was killed by signal 11 (SIGSEGV); the row is failed.\n",
        "Error: the row's process was ended at the row time limit: its encoder accepted no "
        "picture and returned no packet for 3000 ms (ZR_ROW_TIME_LIMIT_MS sets the limit); the "
        "row is failed.\n"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string("ZR_ALLOW_FILE_OPTIONS=") + run.allow);
    const testing_support::ScopedEnv allow("ZR_ALLOW_FILE_OPTIONS", run.allow);
    const ProcessResult result = folder.Run({"-compare", "-fresh"});
    ASSERT_EQ(result.status, 1) << result.out << result.err;
    size_t at = 0;
    for (const std::string& failure : run.failures) {
      at = result.out.find(failure, at);
      EXPECT_NE(at, std::string::npos) << failure << result.out;
    }
    const std::string table = ReadFile(folder.Result("t.xml.csv"));
    std::vector<std::string> psnr;
    for (size_t line = table.find("\nclips/"); line != std::string::npos;
         line = table.find("\nclips/", line + 1)) {
      size_t field = line;
      for (int k = 0; k < 5; ++k) field = table.find(", ", field) + 2;
      psnr.push_back(table.substr(field, table.find(',', field) - field));
    }
    ASSERT_EQ(psnr.size(), 4u) << table;
    EXPECT_GT(std::stod(psnr[0]), 25) << table;
    EXPECT_EQ(psnr[1], "0.000000") << table;
    EXPECT_EQ(psnr[2], "0.000000") << table;
    EXPECT_GT(std::stod(psnr[3]), 25) << table;
  }
}
