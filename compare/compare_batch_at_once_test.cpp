// The batch whose rows run at once: every configuration file is planned first, yet the console
// output and the tables come out exactly as the serial batch gives them, file after file; rows of
// the next file start while a file's rows still run; each row gets its own file names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compare/compare_batch.h"
#include "compare/parallel_row_runner.h"
#include "compare/testing/fake_row_runner.h"
#include "compare/testing/stand_in_row_processes.h"
#include "tests/test_support.h"

using namespace compare;

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct BatchRun {
  std::string out;
  std::vector<std::string> tables;
};

class CompareBatchAtOnceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = dir_.File("work");
    ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((work_ + "/configure").c_str(), 0755), 0);
    // a.xml: two cases, three rows and an element the reader refuses; b.xml: no rows;
    // c.xml: one row.
    WriteFile(work_ + "/configure/a.xml",
              "<t><c yuvfile=\"a.yuv\" encodetype=\"100\"><bitrate value=\"100;200\"/></c>"
              "<c yuvfile=\"b.yuv\" encodetype=\"101\" rc_mode=\"0\"><QPISlice value=\"30\"/></c>"
              "</t>");
    WriteFile(work_ + "/configure/b.xml", "<t></t>");
    WriteFile(work_ + "/configure/c.xml",
              "<t><c yuvfile=\"c.yuv\" encodetype=\"100\"><bitrate value=\"300\"/></c></t>");
    // Clips that exist, so their rows are run by the runner, not refused at once.
    for (const char* clip : {"a.yuv", "b.yuv", "c.yuv"}) WriteFile(work_ + "/" + clip, "x");
  }

  // Runs the batch in work_ and returns its output and the three tables.
  BatchRun Run(CompareBatch& batch) {
    char saved[4096];
    EXPECT_NE(getcwd(saved, sizeof saved), nullptr);
    EXPECT_EQ(chdir(work_.c_str()), 0);
    BatchRun run;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(batch.Run(), 1);
    run.out = ::testing::internal::GetCapturedStdout();
    for (const char* table : {"a.xml.csv", "b.xml.csv", "c.xml.csv"}) {
      run.tables.push_back(ReadFile(dir_.File("result/") + table));
    }
    if (chdir(saved) != 0) std::abort();
    return run;
  }

  void MakeResult() { ASSERT_EQ(mkdir(dir_.File("result").c_str(), 0755), 0); }

  TempDir dir_;
  std::string work_;
};

TEST_F(CompareBatchAtOnceTest, GivesTheSerialBatchsOutputAndTables) {
  MakeResult();
  auto serialRunner = std::make_unique<FakeRowRunner>();
  FakeRowRunner* serialSeen = serialRunner.get();
  CompareBatch serialBatch(std::move(serialRunner));
  const BatchRun serial = Run(serialBatch);
  auto atOnceRunner = std::make_unique<FakeRowRunner>();
  atOnceRunner->givesOwnFileNames = true;
  FakeRowRunner* atOnceSeen = atOnceRunner.get();
  CompareBatch atOnceBatch(std::move(atOnceRunner));
  const BatchRun atOnce = Run(atOnceBatch);

  EXPECT_EQ(atOnce.out, serial.out);
  EXPECT_EQ(atOnce.tables, serial.tables);
  EXPECT_NE(serial.out.find("configure/b.xml: no test element in the file"), std::string::npos);
  ASSERT_EQ(serialSeen->seen.size(), 4u);
  ASSERT_EQ(atOnceSeen->seen.size(), 4u);
  // The serial rows share the case's files; rows at once have their own.
  EXPECT_EQ(serialSeen->seen[1].outputFile, "a.yuv.h264");
  EXPECT_EQ(atOnceSeen->seen[0].outputFile, "a.yuv.a.xml.row1.h264");
  EXPECT_EQ(atOnceSeen->seen[1].outputFile, "a.yuv.a.xml.row2.h264");
  EXPECT_EQ(atOnceSeen->seen[2].decodeFile, "b.yuv.a.xml.row3.decode.yuv");
  EXPECT_EQ(atOnceSeen->seen[3].outputFile, "c.yuv.c.xml.row1.h264");
}

TEST_F(CompareBatchAtOnceTest, StartsTheNextFilesRowsEarlyAndReportsEveryFileInItsTurn) {
  MakeResult();
  auto* processes = new StandInProcesses;
  ParallelRowOptions options;
  options.rowsAtOnce = 8;
  options.removeDecode = false;
  CompareBatch batch(
      std::make_unique<ParallelRowRunner>(options, std::unique_ptr<RowProcesses>(processes)));
  const BatchRun run = Run(batch);

  // All four rows ran at once, the x265 row, the longest, started first ...
  EXPECT_EQ(processes->mostAtOnce, 4);
  EXPECT_EQ(processes->outputs,
            (std::vector<std::string>{"b.yuv.a.xml.row3.h265", "a.yuv.a.xml.row1.h264",
                                      "a.yuv.a.xml.row2.h264", "c.yuv.c.xml.row1.h264"}));
  // ... and still every file's lines come in the serial order.
  EXPECT_EQ(run.out,
            "remove result.txt\ntext of row 0\ntext of row 1\ntext of row 2\n"
            "remove result.txt\nconfigure/b.xml: no test element in the file\n"
            "remove result.txt\ntext of row 3\n");
  EXPECT_NE(run.tables[0].find("\nb.yuv, 0, 0, 0, 0.000000, 42.000000,"), std::string::npos)
      << run.tables[0];
  EXPECT_NE(run.tables[2].find("\nc.yuv, 0, 0, 0, 300.000000, 43.000000,"), std::string::npos)
      << run.tables[2];
}

TEST_F(CompareBatchAtOnceTest, RunsNoRowOfAFileWhoseTableFolderIsMissing) {
  auto runner = std::make_unique<FakeRowRunner>();
  FakeRowRunner* seen = runner.get();
  CompareBatch batch(std::move(runner));
  const BatchRun run = Run(batch);
  EXPECT_EQ(run.out,
            "remove result.txt\ncannot open file!\n"
            "cannot create ../result/a.xml.csv.partial: No such file or directory\n"
            "remove result.txt\ncannot open file!\n"
            "cannot create ../result/b.xml.csv.partial: No such file or directory\n"
            "remove result.txt\ncannot open file!\n"
            "cannot create ../result/c.xml.csv.partial: No such file or directory\n");
  EXPECT_TRUE(seen->seen.empty());
}

TEST_F(CompareBatchAtOnceTest, TellsTheRunnerWhichRowsFailBeforeEncodingAndWhichCostMore) {
  MakeResult();
  WriteFile(work_ + "/configure/a.xml",
            "<t><c yuvfile=\"a.yuv\" encodetype=\"100\" width=\"64\" height=\"48\" "
            "frameCount=\"10\" rc_mode=\"0\"><QPISlice value=\"30;99\"/></c>"
            "<c yuvfile=\"a.yuv\" encodetype=\"101\" width=\"64\" height=\"48\" "
            "frameCount=\"10\" rc_mode=\"0\"><QPISlice value=\"30\"/></c>"
            "<c yuvfile=\"missing.yuv\" encodetype=\"100\"><QPISlice value=\"30\"/></c></t>");
  WriteFile(work_ + "/configure/b.xml", "<t></t>");
  WriteFile(work_ + "/configure/c.xml", "<t></t>");
  auto runner = std::make_unique<FakeRowRunner>();
  FakeRowRunner* seen = runner.get();
  CompareBatch batch(std::move(runner));
  Run(batch);
  ASSERT_EQ(seen->tickets.size(), 4u);
  EXPECT_GT(seen->tickets[0].cost, 0);
  EXPECT_EQ(seen->tickets[1].cost, 0) << "QP 99 is refused before anything is opened";
  EXPECT_GT(seen->tickets[2].cost, seen->tickets[0].cost) << "x265 costs more than x264";
  EXPECT_EQ(seen->tickets[3].cost, 0) << "a missing clip fails at once";
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(seen->tickets[k].id, k);
    EXPECT_EQ(seen->tickets[k].rowNumber, k + 1);
    EXPECT_EQ(seen->tickets[k].fileName, "a.xml");
    EXPECT_GT(seen->tickets[k].memoryBytes, 0u);
  }
}

}  // namespace
