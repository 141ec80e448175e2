// The parallel row runner with stand-in row processes that end in an order of their own: results
// and console text come out in plan order, never more rows run than allowed by the processors
// and the memory, the longest start first, rows that fail to start or end without a report fail
// alone, threads are the case's; the per-row file names; the row request and report files carry
// every value back exactly.
#include "compare/parallel_row_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compare/testing/plan_row_source.h"
#include "compare/testing/stand_in_row_processes.h"
#include "results/row_record.h"
#include "tests/test_support.h"

using namespace compare;

namespace {

using testing_support::FileExists;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Sunk {
  size_t index;
  config::TestCase rowCase;
  results::RowResult result;
};

struct RunnerRun {
  std::string out;
  std::vector<Sunk> sunk;
  size_t mostAhead = 0;
  std::unique_ptr<ParallelRowRunner> runner;  // keeps the stand-in processes for the checks
};

config::TestCase CaseWithBitrates(const std::vector<int32_t>& bitrates,
                                  const std::string& decodeFile) {
  config::TestCase testCase;
  testCase.inputFile = "clip.yuv";
  testCase.outputFile = "clip.yuv.h264";
  testCase.bitrateList = bitrates;
  testCase.decodeFile = decodeFile;
  return testCase;
}

RunnerRun RunRows(ParallelRowOptions options, StandInProcesses* processes,
                  const std::vector<config::TestCase>& cases, const std::vector<double>& costs = {},
                  const std::vector<uint64_t>& memory = {}) {
  RunnerRun run;
  run.runner =
      std::make_unique<ParallelRowRunner>(options, std::unique_ptr<RowProcesses>(processes));
  PlanRowSource source(cases, costs, memory);
  ::testing::internal::CaptureStdout();
  run.runner->Run(
      source, [&](const RowTicket& ticket) { std::printf("start %zu\n", ticket.id); },
      [&](const RowTicket& ticket, const config::TestCase& rowCase,
          const results::RowResult& result) {
        std::printf("sink %zu\n", ticket.id);
        run.sunk.push_back({ticket.id, rowCase, result});
        ++source.reported;
      });
  run.out = ::testing::internal::GetCapturedStdout();
  run.mostAhead = source.mostAhead;
  return run;
}

TEST(ParallelRowRunner, ReportsRowsInPlanOrderWhateverOrderTheyEndIn) {
  for (const int rowsAtOnce : {1, 2, 3, 7, 20}) {
    auto* processes = new StandInProcesses;
    ParallelRowOptions options;
    options.rowsAtOnce = rowsAtOnce;
    options.removeDecode = false;
    const RunnerRun run =
        RunRows(options, processes,
                {CaseWithBitrates({100, 200, 300}, "d1"), CaseWithBitrates({}, "d2"),
                 CaseWithBitrates({400, 500, 600, 700}, "d3")});

    std::string expected;
    for (size_t row = 0; row < 7; ++row) {
      expected += "start " + std::to_string(row) + "\ntext of row " + std::to_string(row) +
                  "\nsink " + std::to_string(row) + "\n";
    }
    EXPECT_EQ(run.out, expected) << rowsAtOnce << " at once";
    ASSERT_EQ(run.sunk.size(), 7u);
    const int32_t bitrates[] = {100, 200, 300, 400, 500, 600, 700};
    for (size_t row = 0; row < 7; ++row) {
      EXPECT_EQ(run.sunk[row].index, row);
      // Each row keeps its own case and result, not a neighbour's.
      EXPECT_EQ(run.sunk[row].rowCase.bitrate, bitrates[row]);
      EXPECT_EQ(run.sunk[row].rowCase.measuredFps, bitrates[row]);
      EXPECT_EQ(run.sunk[row].result.quality.psnr[0], 40.0 + static_cast<double>(row));
    }
    EXPECT_EQ(processes->mostAtOnce, std::min(rowsAtOnce, 7)) << rowsAtOnce << " at once";
    EXPECT_EQ(processes->started, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
  }
}

TEST(ParallelRowRunner, ARowThatCannotStartOrLeavesNoReportFailsAlone) {
  auto* processes = new StandInProcesses;
  processes->refuseStart = {1};
  processes->crash = {2};
  ParallelRowOptions options;
  options.rowsAtOnce = 3;
  options.removeDecode = false;
  const RunnerRun run = RunRows(options, processes, {CaseWithBitrates({10, 20, 30, 40}, "d")});

  ASSERT_EQ(run.sunk.size(), 4u);
  EXPECT_TRUE(run.sunk[0].result.ok);
  EXPECT_TRUE(run.sunk[3].result.ok);
  EXPECT_FALSE(run.sunk[1].result.ok);
  EXPECT_EQ(run.sunk[1].result.reason, "row process could not be started: no room");
  EXPECT_FALSE(run.sunk[2].result.ok);
  EXPECT_EQ(run.sunk[2].result.reason, "row process was killed by signal 11");
  // A failed row shows no measurement of its own nor of another row.
  EXPECT_EQ(run.sunk[2].rowCase.measuredFps, 0);
  EXPECT_EQ(run.sunk[2].result.quality.psnr[0], 0);
  // What the crashed row printed, its line ended, then why it failed and its row line.
  EXPECT_NE(run.out.find("start 2\nhalf a line\nError: the row's process was killed by signal 11; "
                         "the row is failed.\npsnr 0.000000, ssim 0.000000, fps 0.000000, "
                         "bitrate 0.000000\nsink 2\nstart 3\n"),
            std::string::npos)
      << run.out;
}

TEST(ParallelRowRunner, StartsTheLongestRowsFirstAndStillReportsInPlanOrder) {
  auto* processes = new StandInProcesses;
  ParallelRowOptions options;
  options.rowsAtOnce = 2;
  options.removeDecode = false;
  const RunnerRun run =
      RunRows(options, processes, {CaseWithBitrates({1, 2, 3, 4, 5}, "d")}, {1, 5, 3, 9, 2});
  // 9 and 5 first; the stand-in ends the row started last first, so 3, 2, 1 take its slot.
  EXPECT_EQ(processes->started, (std::vector<size_t>{3, 1, 2, 4, 0}));
  ASSERT_EQ(run.sunk.size(), 5u);
  for (size_t row = 0; row < 5; ++row) EXPECT_EQ(run.sunk[row].index, row);
}

TEST(ParallelRowRunner, RunsNoMoreRowsAtOnceThanTheMemoryBudgetHoldsAndABigRowAlone) {
  const struct {
    uint64_t rowMemory;
    uint64_t peakMemory;  // what the ended rows report
    int mostAtOnce;
  } cases[] = {
      {100, 0, 2},   // 250 holds two rows of 100
      {1000, 0, 1},  // a row bigger than the budget still runs, alone
      {10, 0, 8},    // small rows: the processor bound holds
      {10, 200, 8},  // the first wave at the estimate; later rows at the learnt 225: alone
  };
  for (const auto& c : cases) {
    auto* processes = new StandInProcesses;
    processes->maxRssBytes = c.peakMemory;
    ParallelRowOptions options;
    options.rowsAtOnce = 8;
    options.removeDecode = false;
    options.memoryBudgetBytes = 250;
    const RunnerRun run =
        RunRows(options, processes, {CaseWithBitrates({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "d")}, {1},
                {c.rowMemory});
    EXPECT_EQ(processes->mostAtOnce, c.mostAtOnce) << c.rowMemory << " " << c.peakMemory;
    EXPECT_EQ(run.sunk.size(), 10u);
    if (c.peakMemory != 0) {
      // Once learnt, one at a time: the rows of the first wave count at the learnt 225 too, so
      // the rows started after them ran alone.
      ASSERT_EQ(processes->atOnceWhenStarted.size(), 10u);
      for (size_t k = 8; k < 10; ++k) EXPECT_EQ(processes->atOnceWhenStarted[k], 1) << k;
    }
  }
}

TEST(ParallelRowRunner, AsksForFewRowsAheadHoweverManyTheBatchHas) {
  auto* processes = new StandInProcesses;
  ParallelRowOptions options;
  options.rowsAtOnce = 2;
  options.removeDecode = false;
  std::vector<int32_t> bitrates(5000);
  for (size_t k = 0; k < bitrates.size(); ++k) bitrates[k] = static_cast<int32_t>(k + 1);
  const RunnerRun run = RunRows(options, processes, {CaseWithBitrates(bitrates, "d")});
  EXPECT_EQ(run.sunk.size(), 5000u);
  EXPECT_LE(run.mostAhead, 16u);
  // Each row's case holds its own rate point only.
  EXPECT_TRUE(run.sunk[4999].rowCase.bitrateList.empty());
  EXPECT_EQ(run.sunk[4999].rowCase.bitrate, 5000);
}

TEST(ParallelRowRunner, RunsARowThatFailsBeforeEncodingHereInItsTurn) {
  auto* processes = new StandInProcesses;
  ParallelRowOptions options;
  options.rowsAtOnce = 4;
  options.removeDecode = false;
  config::TestCase missing = CaseWithBitrates({7}, "d");
  missing.inputFile = "no-such-clip.yuv";
  missing.encoderId = 100;
  const RunnerRun run =
      RunRows(options, processes, {CaseWithBitrates({1}, "d"), missing, CaseWithBitrates({3}, "d")},
              {1, 0, 1});
  EXPECT_EQ(processes->started, (std::vector<size_t>{0, 2}));
  ASSERT_EQ(run.sunk.size(), 3u);
  EXPECT_FALSE(run.sunk[1].result.ok);
  const size_t at = run.out.find("start 1\n");
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_LT(run.out.find("sink 0\n"), at);
  EXPECT_NE(run.out.find("Row failed: no-such-clip.yuv bitrate 7: encode: ", at), std::string::npos)
      << run.out;
  EXPECT_LT(run.out.find("sink 1\n"), run.out.find("start 2\n"));
}

TEST(ParallelRowRunner, GivesEachEncoderTheThreadsItsCaseAsksForAndNoShare) {
  auto* processes = new StandInProcesses;
  ParallelRowOptions options;
  options.rowsAtOnce = 4;
  options.removeDecode = false;
  config::TestCase own = CaseWithBitrates({1}, "d");
  own.threads = 6;
  const RunnerRun run = RunRows(options, processes, {CaseWithBitrates({1}, "d"), own});
  EXPECT_EQ(processes->threads, (std::vector<int32_t>{0, 6}));
}

TEST(ParallelRowRunner, RemovesEachDecodeFileOnceMeasuredUnlessAskedToKeepIt) {
  for (const bool remove : {true, false}) {
    TempDir dir;
    WriteFile(dir.File("a.decode.yuv"), "x");
    WriteFile(dir.File("b.decode.yuv"), "x");
    ParallelRowOptions options;
    options.removeDecode = remove;
    // The runner gives each row its own names: INPUT + tag + ".decode.yuv".
    config::TestCase a = CaseWithBitrates({1}, dir.File("a.decode.yuv"));
    config::TestCase b = CaseWithBitrates({2}, dir.File("b.decode.yuv"));
    a.inputFile = dir.File("a");
    b.inputFile = dir.File("b");
    a.decodeFile = dir.File("adecode.yuv");
    b.decodeFile = dir.File("bdecode.yuv");
    WriteFile(dir.File("a.t.xml.row1.decode.yuv"), "x");
    WriteFile(dir.File("b.t.xml.row2.decode.yuv"), "x");
    RunRows(options, new StandInProcesses, {a, b});
    EXPECT_EQ(FileExists(dir.File("a.t.xml.row1.decode.yuv")), !remove);
    EXPECT_EQ(FileExists(dir.File("b.t.xml.row2.decode.yuv")), !remove);
  }
}

TEST(ParallelRowRunner, TellsWhichOptionTextsSetTheEncodersThreads) {
  const struct {
    const char* optstring;
    bool sets;
  } cases[] = {
      {"", false},
      {"preset=medium", false},
      {"threads=4", true},
      {"preset=fast\tthreads=2", true},
      {"x264-params=ref=2:threads=3", true},
      {"x265-params=pools=4", true},
      {"x265-params=log-level=info:frame-threads=2", true},
      {"x265-params=numa-pools=8", true},
      {"x265-params=no-sao=1", false},
      {"mythreads=2", false},
      {"x264-params=sliced-threads=1", false},
      {"threads", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CaseSetsThreads(c.optstring), c.sets) << c.optstring;
}

TEST(ParallelRowRunner, NamesEachRowsBitstreamAndDecodeFileAfterItsFileAndRow) {
  config::TestCase testCase;
  testCase.inputFile = "clips/a.yuv";
  testCase.outputFile = "clips/a.yuv.h265";
  testCase.decodeFile = "clips/a.yuvdecode.yuv";
  RowFileNames(testCase, "tests.xml", 12);
  EXPECT_EQ(testCase.outputFile, "clips/a.yuv.tests.xml.row12.h265");
  EXPECT_EQ(testCase.decodeFile, "clips/a.yuv.tests.xml.row12.decode.yuv");
}

TEST(ParallelRowRunner, RowFileNamesFitWhereverTheSerialNamesFit) {
  const struct {
    size_t clipName;    // bytes of the clip's file name
    size_t configName;  // bytes of the configuration file's name
  } cases[] = {{243, 5}, {200, 60}, {10, 250}, {245, 250}};
  for (const auto& c : cases) {
    config::TestCase testCase;
    testCase.inputFile = "clips/" + std::string(c.clipName - 4, 'c') + ".yuv";
    testCase.outputFile = testCase.inputFile + ".h265";
    testCase.decodeFile = testCase.inputFile + "decode.yuv";
    config::TestCase other = testCase;
    const std::string config = std::string(c.configName - 4, 'x') + ".xml";
    RowFileNames(testCase, config, 7);
    RowFileNames(other, config, 8);
    for (const std::string* name : {&testCase.outputFile, &testCase.decodeFile}) {
      EXPECT_LE(name->size() - name->rfind('/') - 1, 255u) << *name;
      EXPECT_EQ(name->rfind("clips/", 0), 0u) << *name;
    }
    EXPECT_NE(testCase.outputFile, other.outputFile);
    EXPECT_NE(testCase.decodeFile, other.decodeFile);
    EXPECT_EQ(testCase.outputFile.substr(testCase.outputFile.size() - 5), ".h265");
  }
}

double Bits(uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint64_t BitsOf(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(RowRecord, RequestAndReportComeBackExactlyWithEveryValueJsonHasNoNumberFor) {
  TempDir dir;
  results::RowRequest request;
  request.rowCase.inputFile = "clips/caf\xe9.yuv";  // Latin-1, no UTF-8
  request.rowCase.outputFile = "clips/caf\xc3\xa9.yuv.h264";
  request.rowCase.decodeFile = "d";
  request.rowCase.encoderId = 101;
  request.rowCase.width = 1920;
  request.rowCase.height = 1080;
  request.rowCase.fps = 30;
  request.rowCase.frameCount = 60;
  request.rowCase.bitrate = -5;
  request.rowCase.rcMode = 2;
  request.rowCase.curQP = 27;
  request.rowCase.qpList = {22, 27};
  request.rowCase.bitrateList = {std::numeric_limits<int32_t>::min()};
  request.rowCase.optstring = "preset=medium \"q\" \\ x265-params=a=1:b=2";
  request.rowCase.preset = "medium";
  request.encoderThreads = 3;
  std::string reason;
  ASSERT_TRUE(results::WriteRowRequest(dir.File("request.json"), request, &reason)) << reason;
  results::RowRequest read;
  ASSERT_TRUE(results::ReadRowRequest(dir.File("request.json"), &read, &reason)) << reason;
  EXPECT_EQ(read.rowCase.inputFile, request.rowCase.inputFile);
  EXPECT_EQ(read.rowCase.outputFile, request.rowCase.outputFile);
  EXPECT_EQ(read.rowCase.encoderId, 101);
  EXPECT_EQ(read.rowCase.width, 1920);
  EXPECT_EQ(read.rowCase.bitrate, -5);
  EXPECT_EQ(read.rowCase.curQP, 27);
  EXPECT_EQ(read.rowCase.qpList, request.rowCase.qpList);
  EXPECT_EQ(read.rowCase.bitrateList, request.rowCase.bitrateList);
  EXPECT_EQ(read.rowCase.optstring, request.rowCase.optstring);
  EXPECT_EQ(read.rowCase.preset, "medium");
  EXPECT_EQ(read.encoderThreads, 3);

  results::RowReport report;
  report.result.ok = false;
  report.result.reason = "quality: the decoder gave 3 frames for 4 encoded pictures";
  report.result.encode.finished = true;
  report.result.encode.packetsEncoded = 4;
  report.result.encode.bytes = 1ull << 40;
  report.result.encode.fps = 1234.5678901234567;
  report.result.encode.cpuFps = std::numeric_limits<double>::infinity();
  report.result.encode.bitrateKbps = Bits(0xfff8000000000000ull);  // -nan, as the table prints it
  report.result.encode.packetTypes = {3, 4, 1};
  report.result.quality.psnr[0] = std::numeric_limits<double>::infinity();
  report.result.quality.ssim[0] = std::nan("");
  report.result.quality.ssim[1] = 0.1 + 0.2;
  report.result.quality.frames.push_back(
      {{1.5, 2.5, 3.5}, {0.9, 0.8, 0.7}, {7, 8, 1ull << 62}, {}});
  report.measuredFps = 1234.5678901234567;
  report.measuredBitrate = Bits(0xfff8000000000000ull);
  ASSERT_TRUE(results::WriteRowReport(dir.File("report.json"), report, &reason)) << reason;
  results::RowReport back;
  ASSERT_TRUE(results::ReadRowReport(dir.File("report.json"), &back, &reason)) << reason;
  EXPECT_FALSE(back.result.ok);
  EXPECT_EQ(back.result.reason, report.result.reason);
  EXPECT_TRUE(back.result.encode.finished);
  EXPECT_EQ(back.result.encode.bytes, 1ull << 40);
  EXPECT_EQ(back.result.encode.fps, report.result.encode.fps);
  EXPECT_TRUE(std::isinf(back.result.encode.cpuFps));
  EXPECT_EQ(BitsOf(back.result.encode.bitrateKbps), 0xfff8000000000000ull);
  EXPECT_EQ(back.result.encode.packetTypes, report.result.encode.packetTypes);
  EXPECT_TRUE(std::isinf(back.result.quality.psnr[0]));
  EXPECT_EQ(BitsOf(back.result.quality.ssim[0]), BitsOf(report.result.quality.ssim[0]));
  EXPECT_EQ(back.result.quality.ssim[1], 0.1 + 0.2);
  ASSERT_EQ(back.result.quality.frames.size(), 1u);
  EXPECT_EQ(back.result.quality.frames[0].sse[2], 1ull << 62);
  EXPECT_EQ(back.result.quality.frames[0].ssim[2], 0.7);
  EXPECT_EQ(back.measuredFps, report.measuredFps);
  EXPECT_EQ(BitsOf(back.measuredBitrate), 0xfff8000000000000ull);
}

TEST(RowRecord, RefusesFilesThatAreMissingBrokenOrOfAnotherKind) {
  TempDir dir;
  std::string reason;
  results::RowReport report;
  report.measuredFps = 7;
  ASSERT_TRUE(results::WriteRowReport(dir.File("good.json"), report, &reason));
  const std::string good = testing_support::ReadFile(dir.File("good.json"));
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"empty", "", "is no JSON row report"},
      {"cut", good.substr(0, good.size() / 2), "is no JSON row report"},
      {"array", "[1,2]", "is no JSON row report"},
      {"version", "{\"version\":2,\"kind\":\"row report\"}", "is no row report of version 1"},
      {"kind", "{\"version\":1,\"kind\":\"row request\"}", "is no row report of version 1"},
      {"missing", "{\"version\":1,\"kind\":\"row report\",\"status\":\"ok\"}",
       "field \"reason\" is missing"},
      {"wrong", "{\"version\":1,\"kind\":\"row report\",\"status\":1}",
       "field \"status\" is 1, not \"ok\" or \"failed\""},
  };
  for (const auto& c : cases) {
    WriteFile(dir.File(c.name), c.text);
    results::RowReport read;
    read.measuredFps = 99;
    EXPECT_FALSE(results::ReadRowReport(dir.File(c.name), &read, &reason)) << c.name;
    EXPECT_NE(reason.find(c.says), std::string::npos) << c.name << ": " << reason;
    EXPECT_EQ(read.measuredFps, 99) << c.name << ": a refused file changes nothing";
  }
  results::RowReport read;
  EXPECT_FALSE(results::ReadRowReport(dir.File("none.json"), &read, &reason));
  EXPECT_NE(reason.find("cannot read"), std::string::npos) << reason;
  results::RowRequest request;
  EXPECT_FALSE(results::ReadRowRequest(dir.File("good.json"), &request, &reason));
  EXPECT_NE(reason.find("is no row request"), std::string::npos) << reason;
}

}  // namespace
