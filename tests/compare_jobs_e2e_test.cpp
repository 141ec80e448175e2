// zrharness -compare -jobs end to end: with real x264/x265 and ffmpeg, rows at once give the
// serial batch's tables and its console blocks in the same order; an encoder that crashes fails
// its own row only; SIGTERM during a batch leaves no row process and no decoder behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/private_folder.h"
#include "platform/termination.h"
#include "tests/csv_test_parser.h"
#include "tests/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

extern "C" char** environ;

std::string TestElement(const std::string& yuv, int encodeType, int rcMode,
                        const std::string& optstring, const std::string& bitrates,
                        const std::string& qps, int width, int height, int frames) {
  std::string xml = "  <test yuvfile=\"" + yuv + "\" encodetype=\"" + std::to_string(encodeType) +
                    "\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" fps=\"25\" frameCount=\"" +
                    std::to_string(frames) + "\" rc_mode=\"" + std::to_string(rcMode) +
                    "\" preset=\"p\" optstring=\"" + optstring + "\">\n";
  if (!bitrates.empty()) xml += "    <bitrate value=\"" + bitrates + "\"/>\n";
  if (!qps.empty()) xml += "    <QPISlice value=\"" + qps + "\"/>\n";
  return xml + "  </test>\n";
}

std::string Document(const std::string& tests) {
  return "<?xml version=\"1.0\"?>\n<tests>\n" + tests + "</tests>\n";
}

// Replaces what lies between each start and the next end on the same line with mask.
std::string MaskBetween(std::string text, const std::string& start, const std::string& end,
                        const std::string& mask) {
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at)) {
    at += start.size();
    const size_t stop = text.find(end, at);
    const size_t line = text.find('\n', at);
    if (stop == std::string::npos || (line != std::string::npos && line < stop)) continue;
    text.replace(at, stop - at, mask);
  }
  return text;
}

// The speeds vary from run to run; the rest of the output must not.
std::string MaskSpeeds(const std::string& text) {
  const std::string rfps = MaskBetween(text, "rfps ", ",", "<fps>");
  const std::string done = MaskBetween(rfps, "done.  ", " FPS", "<fps>");
  return MaskBetween(done, ", fps ", ", bitrate", "<fps>");
}

// The sidecar with the speeds of every row (wall and CPU time, FPS) masked.
std::string MaskSidecar(std::string text) {
  // Speeds, and what differs by how and when the batch ran: its times, its arguments and -jobs;
  // the row key covers the clip's modification time, which differs between two folders.
  for (const char* key : {"\"wallMs\":", "\"cpuMs\":", "\"cpuFps\":", "\"fps\":", "\"startTime\":",
                          "\"endTime\":", "\"commandLine\":", "\"jobs\":", "\"rowKey\":"}) {
    const std::string name = key;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      at += name.size();
      const size_t end = text.find_first_of(",}", at);
      if (end == std::string::npos) break;
      text.replace(at, end - at, "<speed>");
    }
  }
  return text;
}

// Names rows at once give their files (P.NAME.xml.rowK.EXT, P.NAME.xml.rowK.decode.yuv), put
// back to the serial names (P.EXT, Pdecode.yuv).
std::string SerialNames(std::string text) {
  const std::string marker = ".xml.row";
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    size_t begin = at;
    while (begin > 0 && text[begin - 1] >= 'a' && text[begin - 1] <= 'z') --begin;
    size_t end = at + marker.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (begin == 0 || text[begin - 1] != '.') {
      at = end;
      continue;
    }
    const bool decode = text.compare(end, 11, ".decode.yuv") == 0;
    text.erase(begin - 1, end - begin + 1 + (decode ? 1 : 0));
    at = begin - 1;
  }
  return text;
}

// The table with its FPS column (the fifth field of every row) masked.
std::string MaskTable(const std::string& table) {
  std::string masked;
  size_t start = 0;
  bool header = true;
  while (start <= table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    std::string line = table.substr(start, end - start);
    size_t field = 0;
    for (int k = 0; k < 4 && field != std::string::npos; ++k) {
      field = line.find(", ", field);
      if (field != std::string::npos) field += 2;
    }
    if (!header && field != std::string::npos) {
      line.replace(field, line.find(',', field) - field, "<fps>");
    }
    masked += line + (end < table.size() ? "\n" : "");
    header = false;
    start = end + 1;
  }
  return masked;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A work folder with clips/ and configure/, and result/ beside it.
class Batch {
 public:
  Batch() {
    mkdir(root_.File("work").c_str(), 0755);
    mkdir(root_.File("work/clips").c_str(), 0755);
    mkdir(root_.File("work/configure").c_str(), 0755);
    mkdir(root_.File("result").c_str(), 0755);
  }
  std::string Work(const std::string& name = "") const {
    return root_.File("work") + (name.empty() ? "" : "/" + name);
  }
  std::string Table(const std::string& name) const {
    return ReadFile(root_.File("result/" + name));
  }
  ProcessResult Run(const std::string& program, const std::vector<std::string>& args) const {
    return RunProgram(testing_support::BinaryFolder() + program, args, Work(), 600);
  }

 private:
  TempDir root_;
};

TEST(CompareJobsE2e, RowsAtOnceGiveTheSerialTablesAndConsoleInSerialOrder) {
  // Two files, x264 and x265, bitrate and QP rows. Each case sets its encoder to one thread:
  // the runs then encode alike (rate control with several threads is not reproducible even
  // from one serial run to the next).
  const std::string x264 = "preset=veryfast threads=1";
  const std::string x265 = "preset=ultrafast x265-params=pools=1:frame-threads=1";
  const std::map<std::string, std::string> files = {
      {"a.xml", Document(TestElement("clips/a.yuv", 100, 2, x264, "200;400", "", 176, 144, 10) +
                         TestElement("clips/a.yuv", 100, 0, x264, "", "26;34", 176, 144, 10) +
                         TestElement("clips/b.yuv", 101, 0, x265, "", "32", 176, 144, 10))},
      {"b.xml", Document(TestElement("clips/b.yuv", 101, 2, x265, "300", "", 176, 144, 10) +
                         TestElement("clips/missing.yuv", 100, 0, x264, "", "30", 176, 144, 10) +
                         TestElement("clips/a.yuv", 100, 0, x264, "", "30", 176, 144, 10))},
      {"empty.xml", Document("")},
  };
  Batch serial, atOnce;
  for (const Batch* batch : {&serial, &atOnce}) {
    ASSERT_TRUE(testing_support::MakeTestSourceClip(batch->Work("clips/a.yuv"), 176, 144, 10));
    ASSERT_TRUE(testing_support::MakeTestSourceClip(batch->Work("clips/b.yuv"), 176, 144, 10,
                                                    "mandelbrot"));
    for (const auto& [name, text] : files) WriteFile(batch->Work("configure/" + name), text);
  }
  const ProcessResult one = serial.Run("zrharness", {"-compare", "-jobs", "1"});
  const ProcessResult four = atOnce.Run("zrharness", {"-compare", "-jobs", "4"});
  ASSERT_EQ(one.status, 1) << one.out << one.err;
  ASSERT_EQ(four.status, 1) << four.out << four.err;

  for (const char* name : {"a.xml", "b.xml", "empty.xml"}) {
    const std::string stem = name;
    EXPECT_EQ(MaskTable(atOnce.Table(stem + ".csv")), MaskTable(serial.Table(stem + ".csv")))
        << name;
    // The sidecar and per-frame file hold every field of every row: they too must not depend on
    // how the rows ran.
    EXPECT_EQ(MaskSidecar(atOnce.Table(stem + ".json")), MaskSidecar(serial.Table(stem + ".json")))
        << name;
    EXPECT_NE(serial.Table(stem + ".json"), "") << name;
    EXPECT_EQ(atOnce.Table(stem + ".frames.csv"), serial.Table(stem + ".frames.csv")) << name;
  }
  EXPECT_NE(serial.Table("a.xml.frames.csv").find("\n5,"), std::string::npos);
  const std::string firstLine = four.out.substr(0, four.out.find('\n') + 1);
  EXPECT_EQ(
      firstLine,
      "-jobs 4: up to 4 rows run at once (fewer while memory is short), each encoder with the "
      "threads its case asks for, as in a serial run; FPS values are measured with rows "
      "running at once.\n");
  EXPECT_EQ(SerialNames(MaskSpeeds(four.out.substr(firstLine.size()))), MaskSpeeds(one.out));
  EXPECT_NE(one.out.find("psnr "), std::string::npos);

  // The serial run leaves each case's last bitstream and decode file; rows at once leave every
  // row's bitstream and no decode file (a missing clip's row creates none).
  const std::vector<std::string> left = ListFolder(atOnce.Work("clips"));
  EXPECT_EQ(left, (std::vector<std::string>{
                      "a.yuv", "a.yuv.a.xml.row1.h264", "a.yuv.a.xml.row2.h264",
                      "a.yuv.a.xml.row3.h264", "a.yuv.a.xml.row4.h264", "a.yuv.b.xml.row3.h264",
                      "b.yuv", "b.yuv.a.xml.row5.h265", "b.yuv.b.xml.row1.h265"}));
  EXPECT_TRUE(FileExists(serial.Work("clips/a.yuvdecode.yuv")));
  EXPECT_EQ(ReadFile(atOnce.Work("clips/a.yuv.b.xml.row3.h264")),
            ReadFile(serial.Work("clips/a.yuv.h264")));
}

// Rows at once guard the results as the serial run does: a file that cannot be read, or is no
// regular file, keeps its previous table, and a second batch on the same result folder waits for
// the first instead of mixing rows with it.
TEST(CompareJobsE2e, RowsAtOnceKeepPreviousTablesAndWaitForAnotherRunOfTheFolder) {
  Batch batch;
  ASSERT_TRUE(testing_support::MakeTestSourceClip(batch.Work("clips/a.yuv"), 176, 144, 10));
  const std::string x264 = "preset=veryfast threads=1";
  WriteFile(batch.Work("configure/good.xml"),
            Document(TestElement("clips/a.yuv", 100, 0, x264, "", "26;30;34", 176, 144, 10)));
  WriteFile(batch.Work("configure/typo.xml"), "<tests><test");
  ASSERT_EQ(mkfifo(batch.Work("configure/pipe.xml").c_str(), 0644), 0);
  const std::string previous = "FILE, WIDTH\n\nprevious, 1";
  WriteFile(batch.Work("../result/typo.xml.csv"), previous);
  WriteFile(batch.Work("../result/pipe.xml.csv"), previous);
  const ProcessResult alone = batch.Run("zrharness", {"-compare"});
  ASSERT_EQ(alone.status, 1) << alone.out;
  const std::string aloneTable = MaskTable(batch.Table("good.xml.csv"));

  testing_support::ScopedEnv program("Z", testing_support::BinaryFolder() + "zrharness");
  const ProcessResult both = RunProgram(
      "/bin/sh",
      {"-c",
       "$Z -compare -jobs 2 > 1.txt 2>/dev/null & $Z -compare -jobs 3 > 2.txt 2>/dev/null & "
       "wait"},
      batch.Work(), 600);
  ASSERT_EQ(both.status, 0);
  const std::string out = ReadFile(batch.Work("1.txt")) + ReadFile(batch.Work("2.txt"));
  EXPECT_EQ(MaskTable(batch.Table("good.xml.csv")), aloneTable);
  EXPECT_EQ(batch.Table("typo.xml.csv"), previous);
  EXPECT_EQ(batch.Table("pipe.xml.csv"), previous);
  for (const char* name : {"good.xml.csv.partial", "typo.xml.csv.partial", ".zrharness.lock"}) {
    EXPECT_FALSE(FileExists(batch.Work("../result/") + name)) << name;
  }
  EXPECT_FALSE(FileExists(batch.Work("clips/a.yuv.lock")));
  const auto count = [&out](const std::string& text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("waiting for ../result/.zrharness.lock: held by pid "), 1u) << out;
  EXPECT_EQ(count("../result/typo.xml.csv: the previous results stay: configure/typo.xml could "
                  "not be read\n"),
            2u)
      << out;
  EXPECT_EQ(count("configure/pipe.xml: not run: it is a FIFO, not a regular file; "
                  "../result/pipe.xml.csv stays as it was\n"),
            2u)
      << out;
}

TEST(CompareJobsE2e, KeepDecodeKeepsEveryRowsDecodeFile) {
  Batch batch;
  ASSERT_TRUE(testing_support::MakeTestSourceClip(batch.Work("clips/a.yuv"), 176, 144, 5));
  WriteFile(
      batch.Work("configure/t.xml"),
      Document(TestElement("clips/a.yuv", 100, 0, "preset=ultrafast", "", "30;40", 176, 144, 5)));
  const ProcessResult run = batch.Run("zrharness", {"-compare", "-keep-decode", "-jobs", "2"});
  ASSERT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(ReadFile(batch.Work("clips/a.yuv.t.xml.row1.decode.yuv")).size(),
            176u * 144 * 3 / 2 * 5);
  EXPECT_TRUE(FileExists(batch.Work("clips/a.yuv.t.xml.row2.decode.yuv")));
}

TEST(CompareJobsE2e, RefusesAJobsValueThatIsNoCountOfRows) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-compare", "-jobs"},
                                               {"-compare", "-jobs", "x"},
                                               {"-compare", "-jobs", "-2"},
                                               {"-compare", "-jobs", "3x"},
                                               {"-compare", "-jobs", "257"}}) {
    Batch batch;
    WriteFile(batch.Work("configure/t.xml"), Document(""));
    const ProcessResult run = batch.Run("zrharness", args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("-jobs takes the number of rows to run at once, 0 to 256 (0: one per "
                           "processor), not "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("; nothing was run.\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("remove result.txt"), std::string::npos) << run.out;
  }
}

TEST(CompareJobsE2e, AnEncoderThatCrashesFailsItsOwnRowOnly) {
  Batch batch;
  testing_support::WriteNumberedClip(batch.Work("clips/n.yuv"), 64, 48, 4);
  // The fake's encoder 101 aborts at its second picture.
  WriteFile(batch.Work("configure/t.xml"),
            Document(TestElement("clips/n.yuv", 100, 2, "", "500", "", 64, 48, 4) +
                     TestElement("clips/n.yuv", 101, 2, "", "800", "", 64, 48, 4) +
                     TestElement("clips/n.yuv", 100, 0, "", "", "30", 64, 48, 4)));
  const ProcessResult run = batch.Run("zrharness_crash_fake", {"-compare", "-jobs", "3"});
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  const size_t crash =
      run.out.find("\nError: the row's process was killed by signal " + std::to_string(SIGABRT) +
                   " (SIGABRT); the row is failed.\npsnr 0.000000, ssim 0.000000, fps 0.000000, "
                   "bitrate 0.000000\n");
  ASSERT_NE(crash, std::string::npos) << run.out;
  // The crashed row's own text comes before, in its turn, and the third row after it.
  const size_t second = run.out.find("encoderId:101");
  const size_t third = run.out.find("curQP:30");
  EXPECT_LT(second, crash);
  EXPECT_GT(third, crash);
  EXPECT_NE(third, std::string::npos);

  const auto records = csv_test::Parse(batch.Table("t.xml.csv"));
  ASSERT_EQ(records.size(), 5u) << batch.Table("t.xml.csv");
  for (const size_t row : {2u, 4u}) {  // the first and the third row were encoded and measured
    EXPECT_GT(std::strtod(records[row][4].c_str(), nullptr), 0) << row;
    EXPECT_GT(std::strtod(records[row][8].c_str(), nullptr), 0) << row;
  }
  EXPECT_EQ(records[3][4], " 0.000000");  // FPS
  EXPECT_EQ(records[3][5], " 0.000000");  // PSNR
  EXPECT_EQ(records[3][6], " 0.000000");  // SSIM
  EXPECT_EQ(records[3][8], " 0.000000");  // BITRATE
  EXPECT_EQ(records[3][9], " TK265");
}

// One batch, serial or rows at once: the encoder that aborts and the one that never returns fail
// their own rows (the signal and the time limit named), the other rows are measured, every table
// is written, and no process of the batch is left.
TEST(CompareJobsE2e, EncodersThatAbortOrHangFailTheirOwnRowsSeriallyAndAtOnce) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-compare"}, std::vector<std::string>{"-compare", "-jobs", "2"}}) {
    SCOPED_TRACE(args.size() == 1 ? "serial" : "-jobs 2");
    Batch batch;
    testing_support::WriteNumberedClip(batch.Work("clips/n.yuv"), 64, 48, 4);
    // The fake's packets are no bitstream: the stand-in decoder gives back the source itself, so
    // a row that was encoded is measured (lossless).
    const testing_support::StandInDecoder decoder("cp " + batch.Work("clips/n.yuv") + " \"$out\"");
    const testing_support::ScopedEnv limit("ZR_ROW_TIME_LIMIT_MS", "700");
    // 101 aborts at its second picture, 102 never returns from it.
    WriteFile(batch.Work("configure/a.xml"),
              Document(TestElement("clips/n.yuv", 100, 2, "", "500", "", 64, 48, 4) +
                       TestElement("clips/n.yuv", 101, 2, "", "800", "", 64, 48, 4) +
                       TestElement("clips/n.yuv", 102, 0, "", "", "30", 64, 48, 4)));
    WriteFile(batch.Work("configure/b.xml"),
              Document(TestElement("clips/n.yuv", 100, 0, "", "", "30", 64, 48, 4)));
    const ProcessResult run = batch.Run("zrharness_crash_fake", args);
    ASSERT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("\nError: the row's process was killed by signal " +
                           std::to_string(SIGABRT) + " (SIGABRT); the row is failed.\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Error: the row's process was ended at the row time limit: its encoder "
                           "accepted no picture and returned no packet for 700 ms "
                           "(ZR_ROW_TIME_LIMIT_MS sets the limit); the row is failed.\n"),
              std::string::npos)
        << run.out;
    const auto a = csv_test::Parse(batch.Table("a.xml.csv"));
    const auto b = csv_test::Parse(batch.Table("b.xml.csv"));
    ASSERT_EQ(a.size(), 5u) << batch.Table("a.xml.csv");
    ASSERT_EQ(b.size(), 3u) << batch.Table("b.xml.csv");
    EXPECT_EQ(a[2][5], " inf");  // measured
    EXPECT_EQ(b[2][5], " inf");
    for (const size_t row : {3u, 4u}) EXPECT_EQ(a[row][5], " 0.000000") << row;
    const std::string sidecar = batch.Table("a.xml.json");
    EXPECT_NE(
        sidecar.find("row process was killed by signal " + std::to_string(SIGABRT) + " (SIGABRT)"),
        std::string::npos);
    EXPECT_NE(sidecar.find("row process was ended at the row time limit"), std::string::npos);
    // No process is left working in the batch's folder (a row process, a decoder).
    for (const std::string& name : ListFolder("/proc")) {
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      char cwd[4096];
      const ssize_t length = readlink(("/proc/" + name + "/cwd").c_str(), cwd, sizeof cwd - 1);
      if (length <= 0) continue;
      EXPECT_NE(std::string(cwd, static_cast<size_t>(length)), batch.Work())
          << "process " << name << " outlived the batch";
    }
    // The hung row's bitstream is gone with it.
    EXPECT_FALSE(FileExists(
        batch.Work(args.size() == 1 ? "clips/n.yuv.h265" : "clips/n.yuv.a.xml.row3.h265")));
    EXPECT_TRUE(FileExists(
        batch.Work(args.size() == 1 ? "clips/n.yuv.h264" : "clips/n.yuv.a.xml.row1.h264")));
  }
}

// Returns the parent process id of pid and its command name, from /proc; false when it is gone
// or a zombie (ended, only waiting to be reaped).
bool ProcessInfo(pid_t pid, pid_t* parent, std::string* command) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  *command = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  rest >> state >> *parent;
  return state != 'Z' && state != 'X';
}

// Returns the living row processes among root's children: those started with the row process's
// argument. The name alone does not tell them: any child the batch starts (a row, the decoder
// whose version it asks) bears the harness's name between its fork and its exec.
std::set<pid_t> RowProcesses(pid_t root) {
  std::set<pid_t> found;
  for (const std::string& name : ListFolder("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
    pid_t parent = 0;
    std::string command;
    if (!ProcessInfo(pid, &parent, &command) || parent != root) continue;
    // Read by fread, not a stream: a process gone between the open and the read makes the read
    // fail (ESRCH), which a stream buffer's iterator reports by throwing.
    std::string arguments;
    if (std::FILE* file = std::fopen(("/proc/" + name + "/cmdline").c_str(), "rb")) {
      char buffer[4096];
      size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) arguments.append(buffer, got);
      std::fclose(file);
    }
    if (arguments.find("--compare-row") != std::string::npos) found.insert(pid);
  }
  return found;
}

// Returns every living descendant of root with its command name.
std::map<pid_t, std::string> Descendants(pid_t root) {
  std::map<pid_t, std::pair<pid_t, std::string>> all;
  for (const std::string& name : ListFolder("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
    pid_t parent = 0;
    std::string command;
    if (ProcessInfo(pid, &parent, &command)) all[pid] = {parent, command};
  }
  std::map<pid_t, std::string> found;
  std::set<pid_t> frontier = {root};
  while (!frontier.empty()) {
    std::set<pid_t> next;
    for (const auto& [pid, info] : all) {
      if (frontier.count(info.first) != 0 && found.count(pid) == 0) {
        found[pid] = info.second;
        next.insert(pid);
      }
    }
    frontier = next;
  }
  return found;
}

TEST(CompareJobsE2e, SigtermStopsEveryRowProcessAndDecoder) {
  Batch batch;
  TempDir temporary;  // the row files go here, so what is left of them can be seen
  testing_support::ScopedEnv tmpdir("TMPDIR", temporary.path());
  ASSERT_TRUE(testing_support::MakeTestSourceClip(batch.Work("clips/a.yuv"), 352, 288, 30));
  // Eight rows of a few seconds each: long enough to be stopped in the middle.
  WriteFile(batch.Work("configure/t.xml"),
            Document(TestElement("clips/a.yuv", 100, 0, "preset=medium threads=1", "",
                                 "20;22;24;26;28;30;32;34", 352, 288, 240)));
  const std::string program = testing_support::BinaryFolder() + "zrharness";
  const std::string out = batch.Work("out.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, batch.Work().c_str());
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-compare"),
                             const_cast<char*>("-jobs"), const_cast<char*>("4"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Wait until four rows run; stop the batch once a decoder has started too, or after a while.
  std::map<pid_t, std::string> seen;
  int rowProcesses = 0;
  bool decoder = false;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    for (const auto& [child, command] : Descendants(pid)) seen[child] = command;
    rowProcesses = 0;
    decoder = false;
    for (const auto& [child, command] : seen) {
      rowProcesses += command == "zrharness" ? 1 : 0;
      decoder = decoder || command == "ffmpeg";
    }
    if (rowProcesses >= 4 &&
        (decoder || std::chrono::steady_clock::now() - start > std::chrono::seconds(20))) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_GE(rowProcesses, 4);
  EXPECT_TRUE(decoder) << "no decoder was seen running";

  // Every process the batch started ends within the children's grace time.
  std::map<pid_t, std::string> alive = seen;
  const auto stopped = std::chrono::steady_clock::now();
  while (!alive.empty() && std::chrono::steady_clock::now() - stopped < std::chrono::seconds(10)) {
    for (auto it = alive.begin(); it != alive.end();) {
      pid_t parent = 0;
      std::string command;
      it = ProcessInfo(it->first, &parent, &command) && command == it->second ? std::next(it)
                                                                              : alive.erase(it);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const auto& [child, command] : alive) {
    ADD_FAILURE() << command << " " << child << " outlived the batch";
    kill(child, SIGKILL);
  }
  EXPECT_TRUE(ListFolder(temporary.path()).empty())
      << "left in the temporary folder: " << ListFolder(temporary.path()).front();
}

}  // namespace

namespace {

// Starts zrharness with args in batch's work folder, standard output to outPath; returns its pid.
pid_t StartBatch(const Batch& batch, const std::vector<std::string>& args,
                 const std::string& outPath) {
  const std::string program = testing_support::BinaryFolder() + "zrharness";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, batch.Work().c_str());
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits up to seconds for every process of pids to be gone (or a zombie); returns those left.
std::map<pid_t, std::string> Outliving(std::map<pid_t, std::string> pids, int seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!pids.empty() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
    for (auto it = pids.begin(); it != pids.end();) {
      pid_t parent = 0;
      std::string command;
      it = ProcessInfo(it->first, &parent, &command) && command == it->second ? std::next(it)
                                                                              : pids.erase(it);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pids;
}

// The names in folder whose name holds part.
std::vector<std::string> NamesWith(const std::string& folder, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& name : ListFolder(folder)) {
    if (name.find(part) != std::string::npos) found.push_back(name);
  }
  return found;
}

}  // namespace

// The row files live in a folder of the run's own, mode 0700 and ours, which another user cannot
// enter: a user nobody who tries to plant a file or a link there is refused, and no forged value
// reaches the table. The folder goes with the run.
TEST(CompareJobsE2e, RowFilesLiveInAPrivateFolderNoOtherUserCanWriteTo) {
  Batch batch;
  TempDir temporary;
  // The shared temporary folder as /tmp is: anyone may enter and create.
  ASSERT_EQ(chmod(temporary.path().c_str(), 01777), 0);
  const std::string log = batch.Work("seen.txt");
  // The decoder, run by a row, looks at the row folder and has user nobody attack it, then decodes.
  const testing_support::StandInDecoder decoder(
      "for d in \"$TMPDIR\"/zrharness-rows-*; do\n"
      "  stat -c 'mode %a owner %u %F' \"$d\" >> " +
      log +
      "\n"
      "  ls \"$d\" | sed 's/^/file /' >> " +
      log +
      "\n"
      "  setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "
      "'printf \"{}\" > \"$1/row-9.report.json\" 2>/dev/null && echo planted || echo refused; "
      "ln -s /etc/shadow \"$1/row-8.report.json\" 2>/dev/null && echo linked || echo refused' "
      "x \"$d\" >> " +
      log +
      "\n"
      "done\n"
      "exec /usr/bin/ffmpeg \"$@\"");
  testing_support::ScopedEnv tmpdir("TMPDIR", temporary.path());
  ASSERT_TRUE(testing_support::MakeTestSourceClip(batch.Work("clips/a.yuv"), 64, 48, 3));
  WriteFile(batch.Work("configure/t.xml"),
            Document(TestElement("clips/a.yuv", 100, 0, "preset=ultrafast threads=1", "", "20;30",
                                 64, 48, 3)));
  const ProcessResult run = batch.Run("zrharness", {"-compare", "-jobs", "2"});
  ASSERT_EQ(run.status, 1) << run.out;
  const std::string seen = ReadFile(log);
  ASSERT_NE(seen.find("mode 700 owner " + std::to_string(getuid()) + " directory\n"),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find("planted"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("linked"), std::string::npos) << seen;
  EXPECT_NE(seen.find("refused"), std::string::npos) << seen;
  // Only the rows' own files were ever in it.
  for (size_t at = seen.find("file "); at != std::string::npos; at = seen.find("file ", at + 1)) {
    const std::string name = seen.substr(at + 5, seen.find('\n', at) - at - 5);
    EXPECT_EQ(name.rfind("row-", 0), 0u) << name;
  }
  const auto records = csv_test::Parse(batch.Table("t.xml.csv"));
  ASSERT_EQ(records.size(), 4u);
  for (const size_t row : {2u, 3u}) {
    const double psnr = std::strtod(records[row][5].c_str(), nullptr);
    EXPECT_GT(psnr, 20) << row;
    EXPECT_LT(psnr, 99) << row;
  }
  EXPECT_TRUE(ListFolder(temporary.path()).empty())
      << "left in the temporary folder: " << ListFolder(temporary.path()).front();
}

// A batch killed outright while no row process runs (between two rows) leaves its row folder:
// nothing of it is alive to remove it. The next batch removes it, serially and with rows at once,
// while the folder of a batch that runs at the same time stays. The batches beside are stand-ins
// that make their folder as a batch does.
TEST(CompareJobsE2e, TheNextBatchRemovesTheRowFolderOfABatchKilledOutrightOnly) {
  for (const bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "-jobs 2" : "serial");
    Batch batch;
    TempDir temporary, names;
    testing_support::ScopedEnv tmpdir("TMPDIR", temporary.path());
    const auto startBatch = [&](const std::string& named) {
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        platform::PrivateFolder folder;
        if (!folder.Make("zrharness-rows", nullptr)) _exit(1);
        WriteFile(folder.path() + "/row-2.request.json", "{}");
        WriteFile(named, folder.path());
        for (;;) pause();
      }
      for (int wait = 0; wait < 300 && ReadFile(named).empty(); ++wait) usleep(10000);
      return pid;
    };
    const pid_t killed = startBatch(names.File("killed"));
    const pid_t live = startBatch(names.File("live"));
    ASSERT_GT(killed, 0);
    ASSERT_GT(live, 0);
    const std::string left = ReadFile(names.File("killed")), kept = ReadFile(names.File("live"));
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    ASSERT_TRUE(FileExists(left + "/row-2.request.json"));

    ASSERT_TRUE(testing_support::MakeTestSourceClip(batch.Work("clips/a.yuv"), 64, 48, 3));
    WriteFile(batch.Work("configure/t.xml"),
              Document(TestElement("clips/a.yuv", 100, 0, "preset=ultrafast threads=1", "", "30",
                                   64, 48, 3)));
    const ProcessResult run =
        batch.Run("zrharness", atOnce ? std::vector<std::string>{"-compare", "-jobs", "2"}
                                      : std::vector<std::string>{"-compare"});
    EXPECT_EQ(run.out.find("Row failed"), std::string::npos) << run.out;
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    EXPECT_FALSE(FileExists(left)) << "the killed batch's folder";
    EXPECT_TRUE(FileExists(kept + "/row-2.request.json")) << "the live batch's folder";
    EXPECT_EQ(ListFolder(temporary.path()),
              (std::vector<std::string>{kept.substr(kept.rfind('/') + 1)}));
    platform::RemoveFlatFolder(kept.c_str());
  }
}

// However the batch ends while rows run, what it and its rows made goes with it: SIGTERM just as
// rows start (request files being written), or the batch killed outright (kill -9: no handler of
// its own runs; its rows end with it and remove their files). No row process or decoder lives on,
// no row file, decode file or row bitstream stays.
// Reaps every child of this process (orphans included, while it is their reaper) until none is
// left or seconds have passed; returns the ids of those still running then.
std::vector<pid_t> ReapOrphans(int seconds) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const pid_t ended = waitpid(-1, nullptr, WNOHANG);
    if (ended > 0) continue;
    if (ended < 0) return {};  // ECHILD: none left
    if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<pid_t> left;
  for (const std::string& name : ListFolder("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
    pid_t parent = 0;
    std::string command;
    if (ProcessInfo(pid, &parent, &command) && parent == getpid()) left.push_back(pid);
  }
  return left;
}

TEST(CompareJobsE2e, ABatchEndedAnyWayTakesItsRowsAndTheirFilesWithIt) {
  // The rows and decoders the batch leaves come to this process, so every one of them is waited
  // for, also one started after the last look at the batch's children (which would otherwise go
  // unseen, and its files be looked at while it still removes them).
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Reaper {
    ~Reaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } reaper;
  const struct {
    int sig;
    bool early;   // as soon as the row folder appears, not once decoders run
    bool serial;  // the rows one at a time (each still in a process of its own)
  } cases[] = {{SIGKILL, false, false},
               {SIGTERM, true, false},
               {SIGKILL, true, false},
               {SIGTERM, true, true},
               {SIGKILL, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.sig) + (c.early ? " early" : " late") +
                 (c.serial ? " serial" : ""));
    Batch batch;
    TempDir temporary;
    ASSERT_TRUE(testing_support::MakeTestSourceClip(batch.Work("clips/a.yuv"), 64, 48, 3));
    // A slow decoder that has begun its decode file.
    const testing_support::StandInDecoder decoder("printf partial > \"$out\"\nexec sleep 60");
    testing_support::ScopedEnv tmpdir("TMPDIR", temporary.path());
    WriteFile(batch.Work("configure/t.xml"),
              Document(TestElement("clips/a.yuv", 100, 0, "preset=ultrafast", "",
                                   "20;22;24;26;28;30;32;34", 64, 48, 3)));
    const pid_t pid = StartBatch(batch,
                                 c.serial ? std::vector<std::string>{"-compare"}
                                          : std::vector<std::string>{"-compare", "-jobs", "8"},
                                 batch.Work("out.txt"));
    ASSERT_GT(pid, 0);
    std::map<pid_t, std::string> seen;
    std::set<pid_t> rowProcesses;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      for (const auto& [child, command] : Descendants(pid)) seen[child] = command;
      for (const pid_t row : RowProcesses(pid)) rowProcesses.insert(row);
      // SIGTERM: as soon as rows start (the row folder appears); kill -9: the first row process
      // has started (before that, nothing but the empty folder exists). The decoder's version is
      // asked beside the first rows, so the first child may be that decoder: a row process is
      // told by its argument.
      if (c.early && c.sig == SIGTERM && !NamesWith(temporary.path(), "zrharness-rows-").empty()) {
        break;
      }
      if (c.early && c.sig == SIGKILL && !rowProcesses.empty()) break;
      if (!c.early && NamesWith(batch.Work("clips"), "decode.yuv").size() >= 8) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(c.early ? 1 : 20));
    }
    ASSERT_EQ(kill(pid, c.sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig)
        << status << ReadFile(batch.Work("out.txt"));
    if (!c.early) {
      EXPECT_EQ(rowProcesses.size(), 8u);
    }
    for (const auto& [child, command] : Outliving(seen, 10)) {
      ADD_FAILURE() << command << " " << child << " outlived the batch";
      kill(child, SIGKILL);
    }
    for (const pid_t child : ReapOrphans(10)) {
      ADD_FAILURE() << child << " outlived the batch";
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    // The rows' handlers may still be at work a moment after the processes are gone from view.
    for (int wait = 0; wait < 100 && !ListFolder(temporary.path()).empty(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ListFolder(temporary.path()).empty())
        << "left in the temporary folder: " << ListFolder(temporary.path()).front();
    // A batch killed outright cannot remove its clip's lock; the next run finds it stale.
    std::vector<std::string> left = ListFolder(batch.Work("clips"));
    if (c.sig == SIGKILL)
      left.erase(std::remove(left.begin(), left.end(), "a.yuv.lock"), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.yuv"}));
  }
}

// A clip whose name is as long as the serial row allows (243 bytes: its decode file's name is
// 253) runs under -jobs too: the row files fall back to shorter names.
TEST(CompareJobsE2e, ARowWithAClipNameAsLongAsTheSerialRowTakesRunsToo) {
  const std::string clip = "clips/" + std::string(239, 'c') + ".yuv";
  for (const char* jobs : {"1", "3"}) {
    Batch batch;
    ASSERT_TRUE(testing_support::MakeTestSourceClip(batch.Work(clip), 64, 48, 3));
    WriteFile(batch.Work("configure/a-long-configuration-name.xml"),
              Document(TestElement(clip, 100, 0, "preset=ultrafast", "", "20;30", 64, 48, 3)));
    const ProcessResult run = batch.Run("zrharness", {"-compare", "-jobs", jobs});
    ASSERT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.out.find("Row failed"), std::string::npos) << jobs << ": " << run.out;
    const auto records = csv_test::Parse(batch.Table("a-long-configuration-name.xml.csv"));
    ASSERT_EQ(records.size(), 4u) << jobs;
    EXPECT_GT(std::strtod(records[3][5].c_str(), nullptr), 20) << jobs;
  }
}

// A result folder that is full when the table's header is written: the batch says so and that
// the previous results stay before any row runs, serially and with rows at once.
TEST(CompareJobsE2e, AFullResultFolderIsToldBeforeAnyRowRuns) {
  for (const char* jobs : {"1", "4"}) {
    Batch batch;
    const std::string result = batch.Work("../result");
    if (std::system(("mount -t tmpfs -o size=64k tmpfs " + result + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted here to be filled";
    }
    struct Unmount {
      std::string path;
      ~Unmount() {
        if (std::system(("umount " + path).c_str()) != 0) ADD_FAILURE() << "umount " << path;
      }
    } unmount{result};
    WriteFile(result + "/t.xml.csv", "previous");
    // Full but one page: the lock file takes that, the table's header finds none.
    const std::string fill = result + "/fill";
    const int fd = open(fill.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string page(4096, 'f');
    while (write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
    }
    struct stat info {};
    fstat(fd, &info);
    ASSERT_EQ(ftruncate(fd, info.st_size - 4096), 0);
    close(fd);

    ASSERT_TRUE(testing_support::MakeTestSourceClip(batch.Work("clips/a.yuv"), 64, 48, 3));
    WriteFile(batch.Work("configure/t.xml"),
              Document(TestElement("clips/a.yuv", 100, 0, "preset=ultrafast", "", "20;30;40", 64,
                                   48, 3)));
    const ProcessResult run = batch.Run("zrharness", {"-compare", "-jobs", jobs});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("../result/t.xml.csv: the previous results stay; this run's are left "
                           "in ../result/t.xml.csv.partial\n"),
              std::string::npos)
        << jobs << ": " << run.out;
    EXPECT_EQ(run.out.find("psnr"), std::string::npos) << jobs << ": " << run.out;
    EXPECT_EQ(ReadFile(result + "/t.xml.csv"), "previous");
    EXPECT_EQ(ListFolder(batch.Work("clips")), (std::vector<std::string>{"a.yuv"})) << jobs;
  }
}

// -threads T gives every case that sets no threads T threads and shows T in the THREAD column; a
// case that sets its own keeps them; -jobs changes neither.
TEST(CompareJobsE2e, ThreadsOptionIsTheOnlyWayTheBatchChangesThreads) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-compare", "-threads", "2"},
        {"-compare", "-jobs", "3", "-threads", "2"}}) {
    Batch batch;
    ASSERT_TRUE(testing_support::MakeTestSourceClip(batch.Work("clips/a.yuv"), 64, 48, 3));
    WriteFile(batch.Work("configure/t.xml"),
              Document(TestElement("clips/a.yuv", 100, 0, "preset=ultrafast", "", "30", 64, 48, 3) +
                       TestElement("clips/a.yuv", 100, 0, "preset=ultrafast threads=1", "", "30",
                                   64, 48, 3)));
    const ProcessResult run = batch.Run("zrharness", args);
    ASSERT_EQ(run.status, 1) << run.out;
    const auto records = csv_test::Parse(batch.Table("t.xml.csv"));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2][3], " 2") << args.size();
    EXPECT_EQ(records[3][3], " 0") << args.size();
  }
}
