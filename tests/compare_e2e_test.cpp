// The -compare mode end to end: the built zrharness with the real encoder library and ffmpeg, run
// in a temporary work folder with configure/ inside it and result/ beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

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

const char kHeader[] =
    "FILE, WIDTH, HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, CODEC,PRESET,OPTSTRING\n";
constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kFrames = 30;

// One test element on the shared clip.
std::string TestElement(int encodeType, int rcMode, const std::string& preset,
                        const std::string& optstring, const std::string& bitrates,
                        const std::string& qps, const std::string& yuv = "clips/clip.yuv") {
  std::string xml = "  <test yuvfile=\"" + yuv + "\" encodetype=\"" + std::to_string(encodeType) +
                    "\" width=\"352\" height=\"288\" fps=\"30\" frameCount=\"" +
                    std::to_string(kFrames) + "\" rc_mode=\"" + std::to_string(rcMode) +
                    "\" preset=\"" + preset + "\" optstring=\"" + optstring + "\">\n";
  if (!bitrates.empty()) xml += "    <bitrate value=\"" + bitrates + "\"/>\n";
  if (!qps.empty()) xml += "    <QPISlice value=\"" + qps + "\"/>\n";
  return xml + "  </test>\n";
}

std::string Document(const std::string& tests) {
  return "<?xml version=\"1.0\"?>\n<tests>\n" + tests + "</tests>\n";
}

double Number(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Runs zrharness -compare in cwd with standard output into outPath and standard error on a
// pseudo-terminal; returns what reached the terminal, or "" when no terminal could be made.
std::string RunCompareWithTerminalStderr(const std::string& cwd, const std::string& outPath) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
  const std::string slave = ptsname(master);
  const std::string program = testing_support::BinaryFolder() + "zrharness";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-compare"),
                             nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string seen;
  if (spawned != 0) {
    close(master);
    return seen;
  }
  // The terminal reports an error once the child, its last writer, has ended.
  for (int waited = 0; waited < 600 * 5; ++waited) {
    pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return seen;
}

class CompareE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = root_.File("work");
    ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work_ + "/clips").c_str(), 0755), 0);
  }

  void MakeConfigure() { ASSERT_EQ(mkdir(Work("configure").c_str(), 0755), 0); }
  void MakeResult() { ASSERT_EQ(mkdir(root_.File("result").c_str(), 0755), 0); }
  void MakeClip() {
    ASSERT_TRUE(
        testing_support::MakeTestSourceClip(Work("clips/clip.yuv"), kWidth, kHeight, kFrames));
  }
  void WriteConfig(const std::string& name, const std::string& xml) {
    WriteFile(Work("configure/" + name), xml);
  }

  ProcessResult RunCompare() {
    return RunProgram(testing_support::BinaryFolder() + "zrharness", {"-compare"}, work_, 600);
  }

  std::string Work(const std::string& name) const { return work_ + "/" + name; }
  std::string Result(const std::string& name) const { return root_.File("result/" + name); }

  TempDir root_;
  std::string work_;
};

TEST_F(CompareE2eTest, WritesMeasuredRowsForEveryXmlFileAndOnlyThose) {
  MakeConfigure();
  MakeResult();
  MakeClip();
  WriteConfig("tests.xml",
              Document(TestElement(100, 2, "fast", "preset=fast", "1000;2000", "30;35")));
  // A preset with a comma, on the H.265 encoder, in a file whose name only contains ".xml".
  WriteConfig("old.xml.bak",
              Document(TestElement(101, 0, "medium,tuned", "preset=ultrafast", "", "30")));
  WriteConfig("empty.xml", Document(""));
  WriteConfig("a.XML", Document(TestElement(100, 0, "fast", "", "", "30")));
  // An old table is replaced from scratch, not appended to.
  WriteFile(Result("tests.xml.csv"), "stale line 1\nstale line 2\nstale line 3\n");
  WriteFile(Result("empty.xml.csv"), "stale\n");

  const ProcessResult run = RunCompare();
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(CountOf(run.out, "remove result.txt\n"), 3u) << run.out;
  EXPECT_EQ(CountOf(run.out, "\npsnr "), 5u) << run.out;
  EXPECT_FALSE(FileExists(Result("a.XML.csv")));
  EXPECT_EQ(ReadFile(Result("empty.xml.csv")), kHeader);

  // tests.xml: header byte for byte, an empty second line, four rows, no line break at the end.
  const std::string table = ReadFile(Result("tests.xml.csv"));
  ASSERT_EQ(table.rfind(std::string(kHeader) + "\n", 0), 0u) << table;
  ASSERT_FALSE(table.empty());
  EXPECT_NE(table.back(), '\n');
  const auto records = csv_test::Parse(table);
  ASSERT_EQ(records.size(), 6u) << table;
  EXPECT_EQ(records[1], std::vector<std::string>({""}));
  const std::vector<std::string> qpColumn = {" 0", " 0", " 30", " 35"};
  for (size_t i = 0; i < 4; ++i) {
    const std::vector<std::string>& row = records[i + 2];
    ASSERT_EQ(row.size(), 12u) << i;
    EXPECT_EQ(row[0], "clips/clip.yuv") << i;
    EXPECT_EQ(row[1], " 352") << i;
    EXPECT_EQ(row[2], " 288") << i;
    EXPECT_EQ(row[3], " 0") << i;
    EXPECT_GT(Number(row[4]), 0.0) << i;
    EXPECT_GT(Number(row[5]), 25.0) << i;
    EXPECT_GT(Number(row[6]), 0.8) << i;
    EXPECT_LE(Number(row[6]), 1.0) << i;
    EXPECT_EQ(row[7], qpColumn[i]) << i;
    EXPECT_GT(Number(row[8]), 0.0) << i;
    EXPECT_EQ(row[9], " X264") << i;
    EXPECT_EQ(row[10], "fast") << i;
    EXPECT_EQ(row[11], "preset=fast") << i;
  }
  // The measured bitrate follows the target, and the quality grows with it.
  EXPECT_GT(Number(records[3][8]), Number(records[2][8]) * 1.3);
  EXPECT_GT(Number(records[3][5]), Number(records[2][5]));
  EXPECT_GT(Number(records[3][6]), Number(records[2][6]));

  // old.xml.bak: the comma in the preset keeps its row at twelve columns.
  const std::string bak = ReadFile(Result("old.xml.bak.csv"));
  const auto bakRecords = csv_test::Parse(bak);
  ASSERT_EQ(bakRecords.size(), 3u) << bak;
  ASSERT_EQ(bakRecords[2].size(), 12u) << bak;
  EXPECT_EQ(bakRecords[2][7], " 30");
  EXPECT_GT(Number(bakRecords[2][5]), 25.0) << bak;
  EXPECT_EQ(bakRecords[2][9], " TK265");
  EXPECT_EQ(bakRecords[2][10], "medium,tuned");
  EXPECT_EQ(bakRecords[2][11], "preset=ultrafast");
}

TEST_F(CompareE2eTest, ShowsProgressOnTerminalStderrAndKeepsStdoutClean) {
  MakeConfigure();
  MakeResult();
  MakeClip();
  WriteConfig("tests.xml", Document(TestElement(100, 2, "fast", "", "1000", "") +
                                    TestElement(100, 0, "fast", "", "", "30")));
  const std::string terminal = RunCompareWithTerminalStderr(work_, root_.File("stdout.txt"));
  const std::string out = ReadFile(root_.File("stdout.txt"));
  // Standard output is no terminal: one line redrawn in place (cut at the terminal's width).
  EXPECT_NE(terminal.find("\r[compare] 0 of 2 rows done, 1 running | elapsed 0:00, ETA after the "
                          "first row"),
            std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find("\r[compare] 2 of 2 rows done, 0 running | elapsed 0:"),
            std::string::npos)
      << terminal;
  EXPECT_EQ(out.find("[compare]"), std::string::npos);
  EXPECT_EQ(CountOf(out, "\npsnr "), 2u) << out;

  // Without a terminal the same run writes no progress at all, and still ends with the summary.
  const ProcessResult piped = RunCompare();
  EXPECT_EQ(piped.err.find("[compare]"), std::string::npos);
  // Both rows were stored by the run before: taken from the result cache.
  EXPECT_NE(piped.err.find("zrharness -compare: 2 rows, 2 ok (2 reused), 0 failed; wall time "),
            std::string::npos)
      << piped.err;
  EXPECT_NE(piped.err.find("; wall time 0:"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.substr(piped.err.find("\ntables:")),
            "\ntables:\n  ../result/tests.xml.csv\n");
}

// A run in a terminal (script gives it one for standard output and error): above each row's
// text a status line with the rows done, the time elapsed and, once a row has finished, the
// estimate of the time left; the run ends with the summary, its failed row and reason in it.
TEST_F(CompareE2eTest, UnderATerminalEachRowHasAStatusLineWithAnEstimateAndTheRunASummary) {
  MakeConfigure();
  MakeResult();
  MakeClip();
  WriteConfig("tests.xml", Document(TestElement(100, 2, "fast", "", "1000;2000", "30;99")));
  const std::string program = testing_support::BinaryFolder() + "zrharness";
  const ProcessResult run = RunProgram(
      "script", {"-q", "-e", "-c", "'" + program + "' -compare", "/dev/null"}, work_, 600);
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("[compare] 0 of 4 rows done, 1 running | elapsed 0:00, ETA after the "
                         "first row | tests.xml: case 1 of 1, bitrate 1000: row 1 of 4\r\n"),
            std::string::npos)
      << run.out;
  // Once a row has finished, the estimate of the time left.
  const size_t second = run.out.find("[compare] 1 of 4 rows done, 1 running | elapsed 0:");
  ASSERT_NE(second, std::string::npos) << run.out;
  const size_t eta = run.out.find(", ETA 0:", second);
  EXPECT_LT(eta, run.out.find(" | tests.xml: case 1 of 1, bitrate 2000: row 2 of 4\r\n", second))
      << run.out;
  // The summary is the run's last text.
  const size_t summary = run.out.find("zrharness -compare: 4 rows, 3 ok, 1 failed; wall time ");
  ASSERT_NE(summary, std::string::npos) << run.out;
  EXPECT_NE(
      run.out.find("failed rows:\r\n  tests.xml row 4: clips/clip.yuv X264 fast QP 99: ", summary),
      std::string::npos)
      << run.out.substr(summary);
  EXPECT_NE(run.out.find("tables:\r\n  ../result/tests.xml.csv\r\n", summary), std::string::npos)
      << run.out.substr(summary);
  EXPECT_EQ(run.out.find("psnr ", summary), std::string::npos);
}

// -quiet: one line per row on standard output and nothing else, the summary on standard error;
// the tables are those of a run without it.
TEST_F(CompareE2eTest, QuietGivesOneLinePerRowAndTheSummary) {
  MakeConfigure();
  MakeResult();
  MakeClip();
  WriteConfig("tests.xml", Document(TestElement(100, 2, "fast", "", "1000", "30;99")));
  const ProcessResult run = RunProgram(testing_support::BinaryFolder() + "zrharness",
                                       {"-compare", "-quiet", "-jobs", "2"}, work_, 600);
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0].rfind("tests.xml row 1 of 3: clips/clip.yuv X264 fast bitrate 1000: psnr ", 0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("tests.xml row 2 of 3: clips/clip.yuv X264 fast QP 30: psnr ", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2].rfind("tests.xml row 3 of 3: clips/clip.yuv X264 fast QP 99: failed: ", 0), 0u)
      << lines[2];
  EXPECT_NE(run.err.find("zrharness -compare: 3 rows, 2 ok, 1 failed; wall time "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("\nfailed rows:\n  tests.xml row 3: clips/clip.yuv X264 fast QP 99: "),
            std::string::npos)
      << run.err;
  const auto records = csv_test::Parse(ReadFile(Result("tests.xml.csv")));
  EXPECT_EQ(records.size(), 5u);
}

TEST_F(CompareE2eTest, WithoutConfigureFolderSaysSoAndDoesNothingElse) {
  MakeResult();
  const ProcessResult run = RunCompare();
  EXPECT_EQ(run.status, 1);
  // The line of old, then where it looked (the absolute path) and what to do.
  char here[4096];
  ASSERT_NE(realpath(work_.c_str(), here), nullptr);
  EXPECT_EQ(run.out, "configure folder not found!!!\nlooked for " + std::string(here) +
                         "/configure: run zrharness -compare in the folder that holds configure/ "
                         "(the test descriptions) beside ../result/ (docs/compare.md)\n");
  // The summary, on standard error, says it too.
  EXPECT_EQ(run.err,
            "zrharness -compare: 0 rows, 0 ok, 0 failed; wall time 0:00\n"
            "configure folder not found: nothing was run\ntables: none\n");
}

TEST_F(CompareE2eTest, RefusesUnknownOptionsWithTheUsageAndRunsNothing) {
  MakeResult();
  MakeConfigure();
  WriteFile(Work("configure/tests.xml"), "<t></t>");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"-compare", "-job", "4"}, "unknown option \"-job\" after -compare; nothing was run.\n"},
      {{"-compare", "-keep-decodes"},
       "unknown option \"-keep-decodes\" after -compare; nothing was run.\n"},
      {{"-compare", "-threads"},
       "-threads takes the encoder threads of every case that sets none, 0 to 1024 (0: the "
       "encoder's default), not nothing; nothing was run.\n"},
      {{"-compare", "-threads", "x"}, "-threads takes the encoder threads"},
  };
  for (const auto& c : cases) {
    const ProcessResult run =
        RunProgram(testing_support::BinaryFolder() + "zrharness", c.args, work_, 60);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("usage: zrharness -compare [-jobs N] [-threads T] [-keep-decode]"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("remove result.txt"), std::string::npos) << run.out;
  }
}

TEST_F(CompareE2eTest, WithoutResultFolderRefusesEachFileAndGoesOn) {
  MakeConfigure();
  WriteConfig("a.xml", Document(TestElement(100, 0, "", "", "", "30")));
  WriteConfig("b.xml", Document(TestElement(100, 0, "", "", "", "30")));
  const ProcessResult run = RunCompare();
  EXPECT_EQ(run.status, 1);
  // The console's own line, then which file and why.
  EXPECT_EQ(run.out,
            "remove result.txt\ncannot open file!\n"
            "cannot create ../result/a.xml.csv.partial: No such file or directory\n"
            "remove result.txt\ncannot open file!\n"
            "cannot create ../result/b.xml.csv.partial: No such file or directory\n");
}

TEST_F(CompareE2eTest, ReportsUnreadableFileAndStillWritesRowOfMissingClip) {
  MakeConfigure();
  MakeResult();
  WriteConfig("bad.xml", "<tests>\n  <test yuvfile=\"clips/clip.yuv\">\n</tests>\n");
  WriteConfig("missing.xml",
              Document(TestElement(100, 0, "fast", "", "", "30", "clips/missing.yuv")));
  const ProcessResult run = RunCompare();
  EXPECT_EQ(run.status, 1);

  // The reader's reason names the file; no table is made from a file that cannot be read.
  EXPECT_NE(run.out.find("remove result.txt\nconfigure/bad.xml: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n../result/bad.xml.csv: the previous results stay: configure/bad.xml "
                         "could not be read\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(FileExists(Result("bad.xml.csv")));
  EXPECT_FALSE(FileExists(Result("bad.xml.csv.partial")));

  // The encode run says what is missing; the row is written with what the steps left.
  EXPECT_NE(run.out.find("Error: can not find input file: clips/missing.yuv\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("psnr 0.000000, ssim 0.000000, fps 0.000000, bitrate 0.000000\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFile(Result("missing.xml.csv")),
            std::string(kHeader) +
                "\nclips/missing.yuv, 352, 288, 0, 0.000000, 0.000000, 0.000000, 30, 0.000000,"
                " X264,fast,");
}

// The table's fields that do not vary from run to run: all but FPS (column 5).
std::vector<std::vector<std::string>> StableFields(const std::string& table) {
  std::vector<std::vector<std::string>> records = csv_test::Parse(table);
  for (std::vector<std::string>& record : records) {
    if (record.size() > 4) record[4] = "<fps>";
  }
  return records;
}

// The "psnr ..., ssim ..., fps ..., bitrate ..." lines of a run's output, FPS masked.
std::vector<std::string> RowLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = out.find("\npsnr ", at)) != std::string::npos) {
    const size_t end = out.find('\n', at + 1);
    std::string line = out.substr(at + 1, end - at - 1);
    const size_t fps = line.find(", fps ");
    const size_t bitrate = line.find(", bitrate ");
    if (fps != std::string::npos && bitrate != std::string::npos) {
      line.replace(fps, bitrate - fps, ", fps <fps>");
    }
    lines.push_back(line);
    at = end;
  }
  return lines;
}

// A table that a run must leave alone when it does not end well.
const char kPreviousTable[] =
    "FILE, WIDTH, HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, CODEC,PRESET,OPTSTRING\n"
    "\nprevious, 1, 1, 0, 1.000000, 40.000000, 0.990000, 30, 100.000000, X264,,";

// How a run is ended, as a shell script run in the work folder ($Z is zrharness).
struct Ending {
  const char* name;
  const char* script;
  bool tableKept;       // the previous table is still there afterwards
  bool partialLeft;     // the run's rows are left in tests.xml.csv.partial
  const char* message;  // a line the run prints, or ""
};

// Polls (bounded) until the partial table shows a finished row (rows are flushed one by one;
// the console output to a file is not), then sends SIG. -fresh: every run encodes, whatever an
// earlier one stored in the result cache.
#define ZR_KILL_AFTER_FIRST_ROW(SIG)                                                      \
  "$Z -compare -fresh > out.txt 2>/dev/null & pid=$!; n=0; "                              \
  "while ! grep -q clips ../result/tests.xml.csv.partial 2>/dev/null && [ $n -lt 600 ]; " \
  "do sleep 0.05; n=$((n+1)); done; "                                                     \
  "kill -" SIG " $pid; wait $pid; cat out.txt"

TEST_F(CompareE2eTest, APreviousTableSurvivesEveryRunThatDoesNotEndWell) {
  const Ending endings[] = {
      {"typo", "printf '<tests><test' > configure/tests.xml; $Z -compare -fresh", true, false,
       "../result/tests.xml.csv: the previous results stay: configure/tests.xml could not be "
       "read\n"},
      // SIGPIPE is ignored: the run goes on with its console output lost, and its table is whole.
      {"pipe", "$Z -compare -fresh | head -1", false, false, "remove result.txt\n"},
      {"kill", ZR_KILL_AFTER_FIRST_ROW("KILL"), true, true, ""},
      {"term", ZR_KILL_AFTER_FIRST_ROW("TERM"), true, true, ""},
      // A file-size limit stands for a full disk: the table's first row does not fit.
      {"full disk", "trap '' XFSZ; prlimit --fsize=150 $Z -compare -fresh", true, true,
       "cannot write file ../result/tests.xml.csv.partial! (File too large)\n"
       "../result/tests.xml.csv: the previous results stay; this run's are left in "
       "../result/tests.xml.csv.partial\n"},
  };
  MakeConfigure();
  MakeResult();
  MakeClip();
  const std::string config = Document(TestElement(100, 0, "veryfast", "preset=veryfast", "",
                                                  "20;22;24;26;28;30;32;34;36;38;40;42"));
  testing_support::ScopedEnv program("Z", testing_support::BinaryFolder() + "zrharness");
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    WriteConfig("tests.xml", config);
    WriteFile(Result("tests.xml.csv"), kPreviousTable);
    std::remove(Result("tests.xml.csv.partial").c_str());
    const ProcessResult run = RunProgram("/bin/sh", {"-c", ending.script}, work_, 600);
    const std::string table = ReadFile(Result("tests.xml.csv"));
    if (ending.tableKept) {
      EXPECT_EQ(table, kPreviousTable);
    } else {
      EXPECT_EQ(csv_test::Parse(table).size(), 14u) << table;
    }
    EXPECT_EQ(FileExists(Result("tests.xml.csv.partial")), ending.partialLeft);
    if (ending.partialLeft) {
      // The rows finished before the end are there, under a name that says what they are.
      const std::string partial = ReadFile(Result("tests.xml.csv.partial"));
      EXPECT_EQ(partial.rfind(kHeader, 0), 0u) << partial;
      if (std::string(ending.name) == "kill" || std::string(ending.name) == "term") {
        EXPECT_NE(partial.find("\nclips/clip.yuv, 352, 288, 0, "), std::string::npos) << partial;
      }
    }
    // Each line of the expected message is there (other result files may add lines between).
    std::string expected = ending.message;
    for (size_t end; (end = expected.find('\n')) != std::string::npos; expected.erase(0, end + 1)) {
      EXPECT_NE(run.out.find(expected.substr(0, end + 1)), std::string::npos) << run.out << run.err;
    }
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out << run.err;
    // Only a run killed outright leaves its lock files; the next run takes them over.
    if (std::string(ending.name) != "kill") {
      EXPECT_FALSE(FileExists(Result(".zrharness.lock")));
      EXPECT_FALSE(FileExists(Work("clips/clip.yuv.lock")));
    }
  }
  // After all that, a run that ends well replaces the table and tidies up.
  std::remove(Result("tests.xml.csv.partial").c_str());
  const ProcessResult run = RunCompare();
  EXPECT_EQ(csv_test::Parse(ReadFile(Result("tests.xml.csv"))).size(), 14u) << run.out;
  EXPECT_FALSE(FileExists(Result("tests.xml.csv.partial")));
  EXPECT_FALSE(FileExists(Result(".zrharness.lock")));
  EXPECT_FALSE(FileExists(Work("clips/clip.yuv.lock")));
}

TEST_F(CompareE2eTest, TwoRunsInOneFolderEachGiveTheRowsOfARunAlone) {
  MakeConfigure();
  MakeResult();
  MakeClip();
  // One encoder thread: x264's rate control with frame threads depends on timing, so two runs
  // alone would not agree either.
  WriteConfig("tests.xml",
              Document(TestElement(100, 2, "veryfast", "preset=veryfast threads=1", "300;900", "") +
                       TestElement(100, 0, "veryfast", "preset=veryfast", "", "22;38")));
  const ProcessResult alone = RunCompare();
  const auto aloneTable = StableFields(ReadFile(Result("tests.xml.csv")));
  ASSERT_EQ(aloneTable.size(), 6u);
  ASSERT_EQ(RowLines(alone.out).size(), 4u) << alone.out;

  // -fresh: the runs encode again rather than take the rows the runs alone stored.
  testing_support::ScopedEnv program("Z", testing_support::BinaryFolder() + "zrharness");
  const ProcessResult both = RunProgram(
      "/bin/sh", {"-c", "$Z -compare -fresh > 1.txt 2>&1 & $Z -compare -fresh > 2.txt 2>&1 & wait"},
      work_, 600);
  ASSERT_EQ(both.status, 0);
  const std::string first = ReadFile(Work("1.txt"));
  const std::string second = ReadFile(Work("2.txt"));
  EXPECT_EQ(RowLines(first), RowLines(alone.out)) << first;
  EXPECT_EQ(RowLines(second), RowLines(alone.out)) << second;
  EXPECT_EQ(StableFields(ReadFile(Result("tests.xml.csv"))), aloneTable);
  // The run that came second waited, and said for whom.
  EXPECT_EQ(CountOf(first + second, "waiting for ../result/.zrharness.lock: held by pid "), 1u)
      << first << second;
  EXPECT_EQ(CountOf(first + second, ": zrharness -compare of "), 1u) << first << second;
}

TEST_F(CompareE2eTest, TwoRunsInTwoFoldersOnOneClipEachGiveTheRowsOfARunAlone) {
  // root/clips/clip.yuv, shared by root/a/work and root/b/work, each with its own result folder.
  ASSERT_EQ(mkdir(root_.File("clips").c_str(), 0755), 0);
  ASSERT_TRUE(
      testing_support::MakeTestSourceClip(root_.File("clips/clip.yuv"), kWidth, kHeight, kFrames));
  const struct {
    const char* name;
    const char* qps;
  } runs[] = {{"a", "20;28;36;44"}, {"b", "24;32;40;48"}};
  std::vector<std::vector<std::vector<std::string>>> aloneTables;
  std::vector<std::vector<std::string>> aloneLines;
  for (const auto& r : runs) {
    const std::string folder = root_.File(r.name);
    for (const std::string& sub :
         {folder, folder + "/work", folder + "/work/configure", folder + "/result"}) {
      ASSERT_EQ(mkdir(sub.c_str(), 0755), 0) << sub;
    }
    WriteFile(folder + "/work/configure/tests.xml",
              Document(TestElement(100, 0, "veryfast", "preset=veryfast threads=1", "", r.qps,
                                   "../../clips/clip.yuv")));
    const ProcessResult alone =
        RunProgram(testing_support::BinaryFolder() + "zrharness", {"-compare"}, folder + "/work");
    aloneTables.push_back(StableFields(ReadFile(folder + "/result/tests.xml.csv")));
    aloneLines.push_back(RowLines(alone.out));
    ASSERT_EQ(aloneTables.back().size(), 6u);
  }

  // -fresh: the runs encode again rather than take the rows the runs alone stored.
  testing_support::ScopedEnv program("Z", testing_support::BinaryFolder() + "zrharness");
  const ProcessResult both =
      RunProgram("/bin/sh",
                 {"-c",
                  "(cd a/work && exec $Z -compare -fresh > ../out.txt 2>&1) & "
                  "(cd b/work && exec $Z -compare -fresh > ../out.txt 2>&1) & wait"},
                 root_.path(), 600);
  ASSERT_EQ(both.status, 0);
  std::string outs;
  for (size_t i = 0; i < 2; ++i) {
    const std::string folder = root_.File(runs[i].name);
    const std::string out = ReadFile(folder + "/out.txt");
    outs += out;
    EXPECT_EQ(RowLines(out), aloneLines[i]) << out;
    EXPECT_EQ(StableFields(ReadFile(folder + "/result/tests.xml.csv")), aloneTables[i]);
  }
  EXPECT_EQ(CountOf(outs, "waiting for ../../clips/clip.yuv.lock: held by pid "), 1u) << outs;
  EXPECT_FALSE(FileExists(root_.File("clips/clip.yuv.lock")));
}

TEST_F(CompareE2eTest, AFifoAmongTheConfigurationFilesIsSkippedWithoutWaiting) {
  MakeConfigure();
  MakeResult();
  MakeClip();
  ASSERT_EQ(mkfifo(Work("configure/a.xml").c_str(), 0644), 0);
  WriteConfig("b.xml", Document(TestElement(100, 0, "veryfast", "", "", "30")));
  // Bounded: a reader that opened the FIFO would wait for a writer for ever.
  const ProcessResult run =
      RunProgram(testing_support::BinaryFolder() + "zrharness", {"-compare"}, work_, 60);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("remove result.txt\nconfigure/a.xml: not run: it is a FIFO, not a "
                          "regular file; ../result/a.xml.csv stays as it was\n",
                          0),
            0u)
      << run.out;
  EXPECT_FALSE(FileExists(Result("a.xml.csv")));
  EXPECT_EQ(csv_test::Parse(ReadFile(Result("b.xml.csv"))).size(), 3u);
}

TEST_F(CompareE2eTest, TheDecoderInheritsNoResultOrLockFile) {
  MakeConfigure();
  MakeResult();
  MakeClip();
  WriteConfig("tests.xml", Document(TestElement(100, 0, "veryfast", "", "", "30")));
  // A stand-in decoder that lists the files it was started with.
  ASSERT_EQ(mkdir(root_.File("bin").c_str(), 0755), 0);
  const std::string list = root_.File("fds.txt");
  WriteFile(root_.File("bin/ffmpeg"), "#!/bin/sh\nls -l /proc/$$/fd > " + list + "\nexit 1\n");
  ASSERT_EQ(chmod(root_.File("bin/ffmpeg").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  testing_support::ScopedEnv searched("PATH",
                                      root_.File("bin") + ":" + (path != nullptr ? path : ""));
  const ProcessResult run = RunCompare();
  const std::string fds = ReadFile(list);
  ASSERT_NE(fds.find("0 ->"), std::string::npos) << run.out;
  for (const char* name : {"tests.xml.csv", ".lock", "clip.yuv", "configure"}) {
    EXPECT_EQ(fds.find(name), std::string::npos) << name << ":\n" << fds;
  }
}

// A small clip's test element: 96x64, 10 frames at 25 fps, x264 unless said otherwise.
std::string SmallElement(const std::string& yuv, const std::string& bitrates,
                         const std::string& qps, int encodeType = 100) {
  std::string xml = "  <test yuvfile=\"" + yuv + "\" encodetype=\"" + std::to_string(encodeType) +
                    "\" width=\"96\" height=\"64\" fps=\"25\" frameCount=\"10\" rc_mode=\"" +
                    (bitrates.empty() ? "0" : "2") + "\" preset=\"\" optstring=\"threads=1\">\n";
  if (!bitrates.empty()) xml += "    <bitrate value=\"" + bitrates + "\"/>\n";
  if (!qps.empty()) xml += "    <QPISlice value=\"" + qps + "\"/>\n";
  return xml + "  </test>\n";
}

TEST_F(CompareE2eTest, RowsThatCannotMeasureWhatTheySayFailWithOneLineAndZeros) {
  MakeConfigure();
  MakeResult();
  ASSERT_TRUE(testing_support::MakeTestSourceClip(Work("small.yuv"), 96, 64, 10));
  for (const std::string& name : {std::string("refused.yuv"), std::string("-lead.yuv"),
                                  std::string("x:colon.yuv"), std::string(248, 'n') + ".yuv"}) {
    WriteFile(Work(name), ReadFile(Work("small.yuv")));
  }
  ASSERT_EQ(mkfifo(Work("fifo.yuv").c_str(), 0644), 0);
  const bool devZeroBitstreamBefore = FileExists("/dev/zero.h264");
  const std::string longName = std::string(248, 'n') + ".yuv";  // 252 characters: a legal name
  WriteConfig(
      "rows.xml",
      Document(SmallElement("refused.yuv", "-1", "100") +
               SmallElement("refused.yuv", "0", "52", 101) + SmallElement("/dev/zero", "", "30") +
               SmallElement("fifo.yuv", "", "30") + SmallElement(longName, "", "30") +
               SmallElement("small.yuv", "", "30") + SmallElement("-lead.yuv", "", "30") +
               SmallElement("x:colon.yuv", "", "30")));
  const ProcessResult run =
      RunProgram(testing_support::BinaryFolder() + "zrharness", {"-compare"}, work_, 120);
  EXPECT_EQ(run.status, 1) << run.out << run.err;

  const std::vector<std::string> failures = {
      "Row failed: refused.yuv bitrate -1: rate point: bitrate -1 is no target bitrate (a "
      "bitrate row needs at least 1 kbit/s)\n",
      "Row failed: refused.yuv QP 100: rate point: QP 100 is outside the range 0..51 that "
      "Libx264 Codec codes as given\n",
      "Row failed: refused.yuv bitrate 0: rate point: bitrate 0 is no target bitrate (a bitrate "
      "row needs at least 1 kbit/s)\n",
      "Row failed: refused.yuv QP 52: rate point: QP 52 is outside the range 0..51 that Libx265 "
      "Codec codes as given\n",
      "Error: can not find input file: /dev/zero\nRow failed: /dev/zero QP 30: encode: cannot "
      "open the input file /dev/zero: is not a regular file (a character device)\n",
      "Error: can not find input file: fifo.yuv\nRow failed: fifo.yuv QP 30: encode: cannot "
      "open the input file fifo.yuv: is not a regular file (a FIFO)\n",
  };
  // The clip's lock file is as long a name as its bitstream: no row of it runs, one line says so.
  EXPECT_EQ(CountOf(run.out, "cannot lock " + longName + ".lock: File name too long; the rows of " +
                                 longName + " are not run\n"),
            1u)
      << run.out;
  for (const std::string& failure : failures) {
    EXPECT_EQ(CountOf(run.out, failure), 1u) << failure << "\n" << run.out;
  }
  EXPECT_EQ(CountOf(run.out, "Row failed: "), failures.size()) << run.out;
  // Refused rows create nothing; a device or FIFO as input gets no bitstream beside it.
  EXPECT_FALSE(FileExists(Work("refused.yuv.h264")));
  EXPECT_FALSE(FileExists(Work("refused.yuv.h265")));
  EXPECT_FALSE(FileExists(Work("fifo.yuv.h264")));
  if (!devZeroBitstreamBefore) {
    EXPECT_FALSE(FileExists("/dev/zero.h264"));
  }

  const std::string table = ReadFile(Result("rows.xml.csv"));
  const auto records = csv_test::Parse(table);
  ASSERT_EQ(records.size(), 2u + 10u) << table;
  for (size_t i = 2; i < 9; ++i) {
    EXPECT_EQ(records[i][5], " 0.000000") << table;
    EXPECT_EQ(records[i][6], " 0.000000") << table;
  }
  // A leading "-" and a ":" reach the decoder as plain files: the same clip, the same numbers.
  const std::vector<std::string>& reference = records[9];
  EXPECT_GT(Number(reference[5]), 25.0) << table;
  for (size_t i = 10; i < 12; ++i) {
    EXPECT_EQ(records[i][5], reference[5]) << table;
    EXPECT_EQ(records[i][6], reference[6]) << table;
    EXPECT_EQ(records[i][8], reference[8]) << table;
  }
}

TEST_F(CompareE2eTest, HungDecoderIsStoppedAtItsTimeLimitAndTheBatchGoesOn) {
  MakeConfigure();
  MakeResult();
  ASSERT_TRUE(testing_support::MakeTestSourceClip(Work("small.yuv"), 96, 64, 10));
  WriteConfig("rows.xml", Document(SmallElement("small.yuv", "", "30;40")));
  const testing_support::StandInDecoder decoder("sleep 600");
  const testing_support::ScopedEnv limit("ZR_DECODER_TIME_LIMIT_MS", "500");
  const ProcessResult run =
      RunProgram(testing_support::BinaryFolder() + "zrharness", {"-compare"}, work_, 120);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  for (const char* qp : {"30", "40"}) {
    EXPECT_EQ(CountOf(run.out, std::string("Row failed: small.yuv QP ") + qp +
                                   ": quality: the decoder ffmpeg did not end within its time "
                                   "limit of 500 ms and was stopped (decoding small.yuv.h264)\n"),
              1u)
        << run.out;
  }
}

// A signal while a row's decoder runs (SIGTERM, SIGHUP, Ctrl+C twice; a decoder that does not
// listen included), and the measurement beside it, ends the decoder first, then the harness, which
// dies of the signal; no decoder is left running and no decode file is left behind, however far
// the decoder had written it.
TEST_F(CompareE2eTest, ASignalDuringTheDecodeLeavesNoDecoderAndNoDecodeFileBehind) {
  MakeConfigure();
  MakeResult();
  ASSERT_TRUE(testing_support::MakeTestSourceClip(Work("small.yuv"), 96, 64, 10));
  WriteConfig("rows.xml", Document(SmallElement("small.yuv", "", "30")));
  const std::string pidFile = root_.File("decoder.pid");
  const struct {
    const char* name;
    int signal;
    const char* kill;     // what the shell sends the harness
    const char* decoder;  // how the stand-in decoder takes a request to end
    // How much of its decode file it writes before it waits for ever: more than the clip's 10
    // frames (the measurement, reading the file as it grows, has measured them all), or half a
    // frame (the measurement waits for the rest of it beside the decoder).
    const char* bytes;
  } cases[] = {
      {"SIGTERM", SIGTERM, "kill -TERM $pid", "", "11000000"},
      {"SIGHUP", SIGHUP, "kill -HUP $pid", "", "11000000"},
      {"SIGINT twice", SIGINT, "kill -INT $pid; kill -INT $pid", "", "11000000"},
      {"SIGHUP, deaf decoder", SIGHUP, "kill -HUP $pid", "trap '' TERM INT HUP\n", "11000000"},
      {"SIGTERM, measurement waiting", SIGTERM, "kill -TERM $pid", "", "4600"},
      {"SIGINT twice, measurement waiting, deaf decoder", SIGINT, "kill -INT $pid; kill -INT $pid",
       "trap '' TERM INT HUP\n", "4600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(pidFile.c_str());
    const testing_support::StandInDecoder decoder(std::string(c.decoder) + "head -c " + c.bytes +
                                                  " /dev/zero > \"$out\"\necho $$ > " + pidFile +
                                                  "\nwhile :; do sleep 0.1; done");
    testing_support::ScopedEnv program("Z", testing_support::BinaryFolder() + "zrharness");
    // A shell starts a background job with SIGINT ignored, which the harness would keep.
    const ProcessResult run = RunProgram(
        "/bin/sh",
        {"-c", "env --default-signal=INT $Z -compare > out.txt 2>&1 & pid=$!; n=0; while [ ! -s " +
                   pidFile + " ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done; " + c.kill +
                   "; wait $pid; echo \"status $?\""},
        work_, 120);
    ASSERT_TRUE(FileExists(pidFile)) << run.out << ReadFile(Work("out.txt"));
    const pid_t decoderPid = static_cast<pid_t>(std::atol(ReadFile(pidFile).c_str()));
    ASSERT_GT(decoderPid, 0);
    // The harness died of the signal, as the shell sees it.
    EXPECT_NE(run.out.find("status " + std::to_string(128 + c.signal)), std::string::npos)
        << run.out;
    // Reaped and gone: no process of that id is left (give the system a moment to reap it).
    // (A zombie waiting for its new parent to reap it has ended too.)
    const auto ended = [decoderPid] {
      if (kill(decoderPid, 0) != 0) return true;
      const std::string stat = ReadFile("/proc/" + std::to_string(decoderPid) + "/stat");
      const size_t paren = stat.rfind(')');
      return paren != std::string::npos && stat.compare(paren, 4, ") Z ") == 0;
    };
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = ended();
      if (!gone) usleep(20 * 1000);
    }
    if (!gone) kill(decoderPid, SIGKILL);  // never leave it behind, even when the test fails
    EXPECT_TRUE(gone) << "decoder " << decoderPid << " still runs";
    EXPECT_FALSE(FileExists(Work("small.yuvdecode.yuv")));
    EXPECT_FALSE(FileExists(Work("small.yuv.h264")));
  }
}

// Makes a file immutable for its life (root on a file system with attributes), so that not even
// root can open it for writing; undoes it on destruction so the folder can be removed.
class ImmutableFile {
 public:
  explicit ImmutableFile(const std::string& path) : path_(path) {
    made_ = RunProgram("chattr", {"+i", path_}).status == 0;
  }
  ~ImmutableFile() {
    if (made_) RunProgram("chattr", {"-i", path_});
  }
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
};

TEST_F(CompareE2eTest, BitstreamThatCannotBeReplacedIsNeverMeasuredAsTheNewRow) {
  MakeConfigure();
  MakeResult();
  ASSERT_TRUE(testing_support::MakeTestSourceClip(Work("small.yuv"), 96, 64, 10));
  WriteConfig("rows.xml", Document(SmallElement("small.yuv", "", "10")));
  ASSERT_EQ(RunProgram(testing_support::BinaryFolder() + "zrharness", {"-compare"}, work_, 120)
                .out.find("Row failed"),
            std::string::npos);
  const ImmutableFile locked(Work("small.yuv.h264"));
  if (!locked.made()) GTEST_SKIP() << "chattr +i is not available here";
  WriteConfig("rows.xml", Document(SmallElement("small.yuv", "", "51")));
  const ProcessResult run =
      RunProgram(testing_support::BinaryFolder() + "zrharness", {"-compare"}, work_, 120);
  EXPECT_NE(run.out.find("Row failed: small.yuv QP 51: encode: cannot open the bitstream file "
                         "small.yuv.h264 for writing: Operation not permitted\n"),
            std::string::npos)
      << run.out;
  const auto records = csv_test::Parse(ReadFile(Result("rows.xml.csv")));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2][5], " 0.000000");
}

}  // namespace
