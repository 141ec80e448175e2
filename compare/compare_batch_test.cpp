// The batch's own logic with its rows run by the scripted FakeRowRunner: the folder scan, the
// order and content of the rows, the CSV format and the messages.
#include "compare/compare_batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "compare/testing/fake_row_runner.h"
#include "platform/file_lock.h"
#include "platform/testing/forked_process.h"
#include "tests/csv_test_parser.h"
#include "tests/test_support.h"

using namespace compare;

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The twelve columns by index: FPS is 4, PSNR 5, SSIM 6, QPISlice 7, BITRATE 8. The header ends
// its own line, while a row begins with a line break and ends without one, so an empty line
// separates the two. A parsed table therefore has the header as record 0, the empty line as record
// 1 and its first row as record 2.
const char kHeader[] =
    "FILE, WIDTH, HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, CODEC,PRESET,OPTSTRING\n";

// Enters folder for the life of the guard; the batch finds configure/ and ../result/ from there.
class CurrentFolder {
 public:
  // When getcwd fails, saved_ stays empty and the destructor leaves the folder alone. A
  // constructor cannot carry ASSERT_*, so a failed chdir is kept in entered_ for the test to check
  // before it uses relative paths.
  explicit CurrentFolder(const std::string& folder) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) != nullptr) saved_ = buffer;
    entered_ = chdir(folder.c_str()) == 0;
  }
  // The working folder belongs to the whole process: if the way back fails, later tests would
  // resolve their relative paths in the wrong place, so the process stops here.
  ~CurrentFolder() {
    if (!saved_.empty() && chdir(saved_.c_str()) != 0) std::abort();
  }
  bool entered() const { return entered_; }

 private:
  std::string saved_;
  bool entered_ = false;
};

// What one run left behind. csv is read from the table's path whatever the result, so after a
// refused run it shows whether the previous table is still there.
struct FileRun {
  int result = 0;
  std::string out;
  std::string csv;
};

// Runs configuration files through a batch whose encoder work is faked, so the clips named in the
// XML need not exist. Set script_ before the run, then look at the returned FileRun and at Seen().
class CompareBatchTest : public ::testing::Test {
 protected:
  // Returns a fresh batch whose rows the fake runner runs with script_.
  CompareBatch& NewBatch() {
    auto runner = std::make_unique<FakeRowRunner>();
    // The script is handed over here, so a change to script_ reaches the next batch and not the
    // one already made. With no script the tables show 50 fps, PSNR 40, SSIM 0.99 and bitrate 1000
    // for a row.
    runner->script = script_;
    // Taken before the move below, which hands ownership to the batch.
    runner_ = runner.get();
    // Destroys the previous batch together with its runner, so a reference got from Seen() earlier
    // must not be used after this.
    batch_ = std::make_unique<CompareBatch>(std::move(runner));
    return *batch_;
  }
  // Returns the cases the last batch's runner was asked to run.
  const std::vector<config::TestCase>& Seen() const { return runner_->seen; }

  // Runs the configuration file holding xml with RunConfigFile and returns what it left.
  FileRun RunXml(const std::string& xml) {
    WriteFile(dir_.File("tests.xml"), xml);
    return RunPaths(dir_.File("tests.xml"), dir_.File("tests.xml.csv"));
  }

  // Drives the overload without arguments, which takes its paths from the public members. The
  // batch is new for this call, so Seen() afterwards covers this file alone, not an earlier one of
  // the same test.
  FileRun RunPaths(const std::string& configPath, const std::string& resultPath) {
    CompareBatch& batch = NewBatch();
    batch.configPath = configPath;
    batch.resultPath = resultPath;
    FileRun run;
    ::testing::internal::CaptureStdout();
    run.result = batch.RunConfigFile();
    run.out = ::testing::internal::GetCapturedStdout();
    run.csv = ReadFile(resultPath);
    return run;
  }

  // Declared before batch_, so it is destroyed after it and the folder outlives the batch that
  // writes there.
  TempDir dir_;
  std::vector<results::RowResult> script_;
  std::unique_ptr<CompareBatch> batch_;
  // Not owned: it points into batch_ and is null until NewBatch has run, so Seen() needs a run
  // before it.
  FakeRowRunner* runner_ = nullptr;
};

// The first case lists its QPs before its bitrates, yet the bitrate rows must come first. The last
// case has no rate point and must leave no row.
TEST_F(CompareBatchTest, WritesHeaderThenOneRowPerRatePointBitratesFirst) {
  const FileRun run = RunXml(
      "<tests>"
      " <test yuvfile=\"clip.yuv\" encodetype=\"100\" width=\"352\" height=\"288\" fps=\"30\""
      "       frameCount=\"60\" rc_mode=\"2\" preset=\"fast\" optstring=\"preset=fast\">"
      "  <QPISlice value=\"30;35\"/><bitrate value=\"1000;2000\"/>"
      " </test>"
      " <test yuvfile=\"other.yuv\" encodetype=\"101\" width=\"176\" height=\"144\">"
      "  <QPISlice value=\"22\"/>"
      " </test>"
      " <test yuvfile=\"never.yuv\" encodetype=\"100\"/>"
      "</tests>");
  EXPECT_EQ(run.result, 0);
  // FPS and BITRATE are what the runner measured, not what the XML asked for: fps 30 shows as
  // 50.000000, and the row at bitrate 2000 shows 1000.000000 like the others. QPISlice is the
  // row's own QP, 0 in a bitrate row. The closing ",," of the last row is its empty preset and
  // optstring.
  EXPECT_EQ(run.csv,
            std::string(kHeader) +
                "\nclip.yuv, 352, 288, 0, 50.000000, 40.000000, 0.990000, 0, 1000.000000,"
                " X264,fast,preset=fast"
                "\nclip.yuv, 352, 288, 0, 50.000000, 40.000000, 0.990000, 0, 1000.000000,"
                " X264,fast,preset=fast"
                "\nclip.yuv, 352, 288, 0, 50.000000, 40.000000, 0.990000, 30, 1000.000000,"
                " X264,fast,preset=fast"
                "\nclip.yuv, 352, 288, 0, 50.000000, 40.000000, 0.990000, 35, 1000.000000,"
                " X264,fast,preset=fast"
                "\nother.yuv, 176, 144, 0, 50.000000, 40.000000, 0.990000, 22, 1000.000000,"
                " TK265,,");

  struct Expected {
    const char* input;
    const char* output;
    int32_t bitrate;
    int32_t curQP;
  };
  // A rate point sets one of the two values and leaves the other 0. The rows of a case share one
  // output name, whose ending follows the encodetype: .h264 for 100, .h265 for 101.
  const std::vector<Expected> expected = {{"clip.yuv", "clip.yuv.h264", 1000, 0},
                                          {"clip.yuv", "clip.yuv.h264", 2000, 0},
                                          {"clip.yuv", "clip.yuv.h264", 0, 30},
                                          {"clip.yuv", "clip.yuv.h264", 0, 35},
                                          {"other.yuv", "other.yuv.h265", 0, 22}};
  // Must stop the test on a mismatch, since the loop below indexes Seen() by the expected count.
  ASSERT_EQ(Seen().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const config::TestCase& seen = Seen()[i];
    EXPECT_EQ(seen.inputFile, expected[i].input) << i;
    EXPECT_EQ(seen.outputFile, expected[i].output) << i;
    EXPECT_EQ(seen.bitrate, expected[i].bitrate) << i;
    EXPECT_EQ(seen.curQP, expected[i].curQP) << i;
  }
}

TEST_F(CompareBatchTest, WritesEachRowsMeasurementsAsTheTableTexts) {
  // The arguments are fps, bitrate, PSNR and SSIM, in that order, as the columns checked below
  // show. 41.1234564 has a seventh decimal so that the rounding to six can be seen, and the
  // infinite PSNR is what two identical pictures give.
  script_ = {FakeRowRunner::Result(12.5, 345.25, 41.1234564, 0.987654),
             FakeRowRunner::Result(0.0, 0.0, INFINITY, 1.0), FakeRowRunner::Result(0, 0, 0, 0)};
  const FileRun run =
      RunXml("<t><c yuvfile=\"a.yuv\" encodetype=\"100\"><bitrate value=\"1;2;3\"/></c></t>");
  EXPECT_EQ(run.out, "remove result.txt\nfake row a.yuv\nfake row a.yuv\nfake row a.yuv\n");
  const auto records = csv_test::Parse(run.csv);
  // Header, empty line and three rows.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[2][4], " 12.500000");
  EXPECT_EQ(records[2][5], " 41.123456");
  EXPECT_EQ(records[2][6], " 0.987654");
  EXPECT_EQ(records[2][8], " 345.250000");
  // An infinite PSNR is written as the text inf, not as a number or an empty field.
  EXPECT_EQ(records[3][5], " inf");
  EXPECT_EQ(records[3][6], " 1.000000");
  EXPECT_EQ(records[4][5], " 0.000000");
}

TEST_F(CompareBatchTest, RebuildsEveryRowFromTheParsedCase) {
  // The first row's measurements must not reach the second row's case.
  script_ = {FakeRowRunner::Result(1.0, 2.0, 1, 1), FakeRowRunner::Result(3.0, 4.0, 1, 1)};
  const FileRun run = RunXml(
      "<t><c yuvfile=\"a.yuv\" encodetype=\"100\" preset=\"slow\" optstring=\"tune=psnr\">"
      "<bitrate value=\"1000\"/><QPISlice value=\"30\"/></c></t>");
  ASSERT_EQ(Seen().size(), 2u);
  const config::TestCase& second = Seen()[1];
  EXPECT_EQ(second.bitrate, 0);
  EXPECT_EQ(second.curQP, 30);
  EXPECT_EQ(second.threads, 0);
  // Had the second row been built from the first row's case after its run, 1.0 and 2.0 would show
  // up here.
  EXPECT_EQ(second.measuredFps, 0.0);
  EXPECT_EQ(second.measuredBitrate, 0.0);
  EXPECT_EQ(second.preset, "slow");
  EXPECT_EQ(second.optstring, "tune=psnr");
  // A row carries its own rate point, not the case's lists.
  EXPECT_TRUE(second.qpList.empty());
  EXPECT_TRUE(second.bitrateList.empty());
  const auto records = csv_test::Parse(run.csv);
  ASSERT_EQ(records.size(), 4u);
  // The FPS column: both results reach their own row, so the reset between rows does not lose the
  // first one's measurements.
  EXPECT_EQ(records[2][4], " 1.000000");
  EXPECT_EQ(records[3][4], " 3.000000");
}

// A field holding a comma, a quote or a line break is put in quotes and its inner quotes are
// doubled, so x265-params="a=1" crf=20 comes out as "x265-params=""a=1"" crf=20". The line break
// is given as &#10; because XML turns a literal one inside an attribute into a space.
TEST_F(CompareBatchTest, QuotesFieldsThatHoldCommasQuotesOrLineBreaks) {
  const FileRun run = RunXml(
      "<t><c yuvfile=\"clips/a,b.yuv\" encodetype=\"101\" preset=\"slow,tuned\""
      " optstring=\"x265-params=&quot;a=1&quot; crf=20\"><QPISlice value=\"30\"/></c>"
      "<c yuvfile=\"plain.yuv\" encodetype=\"100\" preset=\"two&#10;lines\">"
      "<QPISlice value=\"31\"/></c></t>");
  EXPECT_EQ(run.csv, std::string(kHeader) +
                         "\n\"clips/a,b.yuv\", 0, 0, 0, 50.000000, 40.000000, 0.990000, 30,"
                         " 1000.000000, TK265,\"slow,tuned\",\"x265-params=\"\"a=1\"\" crf=20\""
                         "\nplain.yuv, 0, 0, 0, 50.000000, 40.000000, 0.990000, 31, 1000.000000,"
                         " X264,\"two\nlines\",");
  // Reading the table back shows that the quoting can be undone: the comma adds no column and the
  // line break adds no record.
  const auto records = csv_test::Parse(run.csv);
  ASSERT_EQ(records.size(), 4u);
  // Record 1 is left out because it is the empty line after the header.
  for (size_t i : {0u, 2u, 3u}) EXPECT_EQ(records[i].size(), 12u) << i;
  EXPECT_EQ(records[2][0], "clips/a,b.yuv");
  EXPECT_EQ(records[2][10], "slow,tuned");
  EXPECT_EQ(records[2][11], "x265-params=\"a=1\" crf=20");
  EXPECT_EQ(records[3][10], "two\nlines");
}

// A file that can be read but plans no rows counts as a good run: it returns 0 and its header-only
// table replaces the old one. A file that cannot be read is treated differently, see
// AFileThatCannotBeReadLeavesThePreviousTable.
TEST_F(CompareBatchTest, FileWithoutRowsGivesHeaderAloneAndReplacesOldTable) {
  const std::vector<std::string> files = {
      "<t><c yuvfile=\"a.yuv\" encodetype=\"100\"/></t>",  // a case without rate points
      "<t/>",                                              // a root without test elements
      "",                                                  // an empty file
  };
  for (const std::string& xml : files) {
    // Written anew on each pass, since the pass before left a bare header at this path and the
    // check below would then prove nothing.
    WriteFile(dir_.File("tests.xml.csv"), "old table\nwith, rows\n");
    const FileRun run = RunXml(xml);
    EXPECT_EQ(run.result, 0) << xml;
    EXPECT_EQ(run.csv, kHeader) << xml;
    EXPECT_TRUE(Seen().empty()) << xml;
  }
}

TEST_F(CompareBatchTest, SaysWhyAFileGaveNoRows) {
  // The element c is never closed, so the reader has an error of its own to report.
  WriteFile(dir_.File("broken.xml"), "<t><c yuvfile=\"a.yuv\"><bitrate value=\"1\"/></t>");
  FileRun run = RunPaths(dir_.File("broken.xml"), dir_.File("broken.csv"));
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(Seen().empty());
  // The reader's reason, on the line after the remove message, naming the file.
  EXPECT_EQ(
      run.out.rfind("remove result.txt\n" + dir_.File("broken.xml") + ": unreadable XML: ", 0), 0u)
      << run.out;

  // Files the reader has nothing to say about still get a reason.
  WriteFile(dir_.File("empty.xml"), "");
  WriteFile(dir_.File("bare.xml"), "<?xml version=\"1.0\"?>\n<tests></tests>\n");
  const std::vector<std::pair<std::string, std::string>> quiet = {
      {"missing.xml", "file not found"},
      {"empty.xml", "no test element in the file"},
      {"bare.xml", "no test element in the file"},
  };
  // rfind with position 0 can match at the start alone, so this checks how the output begins and
  // lets further lines follow, such as the one about previous results.
  for (const auto& [name, reason] : quiet) {
    run = RunPaths(dir_.File(name), dir_.File(name + ".csv"));
    EXPECT_EQ(run.out.rfind("remove result.txt\n" + dir_.File(name) + ": " + reason + "\n", 0), 0u)
        << run.out;
  }
}

// Four ways a configuration file can be unreadable: cut short, absent, a FIFO, a folder. The run
// still returns 0, because -1 stands for a table that could not be made or a run that broke off.
TEST_F(CompareBatchTest, AFileThatCannotBeReadLeavesThePreviousTable) {
  const std::string fifo = dir_.File("fifo.xml");
  // Opening a FIFO to read blocks until a writer comes, and none does here, so this case would
  // hang if the batch opened the file without looking at its type first.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir_.File("folder.xml").c_str(), 0755), 0);
  // The closing tag lacks its final >, as in a file saved halfway.
  WriteFile(dir_.File("typo.xml"), "<t><c yuvfile=\"a.yuv\"><bitrate value=\"1\"/></c></t");
  const struct {
    const char* name;
    std::string message;  // the line after the reader's reason, or the only one
  } cases[] = {
      {"typo.xml",
       ".csv: the previous results stay: " + dir_.File("typo.xml") + " could not be read\n"},
      {"missing.xml",
       ".csv: the previous results stay: " + dir_.File("missing.xml") + " could not be read\n"},
      {"fifo.xml", ": not run: it is a FIFO, not a regular file; "},
      {"folder.xml", ": not run: it is a directory, not a regular file; "},
  };
  const std::string previous = std::string(kHeader) + "\nold, row";
  for (const auto& c : cases) {
    const std::string table = dir_.File(std::string(c.name) + ".csv");
    WriteFile(table, previous);
    const FileRun run = RunPaths(dir_.File(c.name), table);
    EXPECT_EQ(run.result, 0) << c.name;
    EXPECT_EQ(run.csv, previous) << c.name;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.name << ": " << run.out;
    // The partial table was begun before the file was read, so giving up must also remove it.
    EXPECT_FALSE(testing_support::FileExists(table + ".partial")) << c.name;
    EXPECT_TRUE(Seen().empty()) << c.name;
  }
}

TEST_F(CompareBatchTest, WritesThePartialFileAndReplacesTheTableOnlyAtTheEnd) {
  const std::string table = dir_.File("tests.xml.csv");
  WriteFile(table, "previous");
  // A partial name that cannot be written: the table cannot be created, the old one stays.
  ASSERT_EQ(mkdir((table + ".partial").c_str(), 0755), 0);
  FileRun run = RunXml("<t><c yuvfile=\"a.yuv\"><bitrate value=\"1\"/></c></t>");
  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.out, "remove result.txt\ncannot open file!\ncannot create " + table +
                         ".partial: Is a directory\n");
  EXPECT_EQ(run.csv, "previous");
  // Clears the way, so that the second run differs from the first in nothing but the free partial
  // name.
  ASSERT_EQ(rmdir((table + ".partial").c_str()), 0);

  run = RunXml("<t><c yuvfile=\"a.yuv\"><bitrate value=\"1\"/></c></t>");
  EXPECT_EQ(run.result, 0);
  // The case names no encodetype and comes out as X264.
  EXPECT_EQ(run.csv,
            std::string(kHeader) +
                "\na.yuv, 0, 0, 0, 50.000000, 40.000000, 0.990000, 0, 1000.000000, X264,,");
  EXPECT_FALSE(testing_support::FileExists(table + ".partial"));
  // Neither the folder's lock file nor the clip's is left behind.
  EXPECT_FALSE(testing_support::FileExists(dir_.File(".zrharness.lock")));
  // Looked for in the current folder, not in dir_, because the clip's name in the XML is relative.
  EXPECT_FALSE(testing_support::FileExists("a.yuv.lock"));
}

// A second process holds the lock of the result folder while the batch starts. The batch must name
// the holder, wait, and then run as usual rather than fail.
TEST_F(CompareBatchTest, WaitsForTheRunThatHoldsTheResultFolderAndSaysWho) {
  int ready[2];
  // The pipe orders the two processes: the batch may start only once the child has reported that
  // it holds the lock.
  ASSERT_EQ(pipe(ready), 0);
  const std::string lockPath = dir_.File(".zrharness.lock");
  const pid_t holder = platform_testing::StartForked([&] {
    platform::FileLock lock(platform::LockFileAfterUse::kRemove);
    std::string text;
    if (lock.TryLock(lockPath, "the other run", &text) != platform::LockOutcome::kLocked) return 1;
    if (write(ready[1], "L", 1) != 1) return 1;
    // The batch has this half second to find the lock taken; the waiting line expected below is
    // printed only if it does.
    usleep(500 * 1000);
    return 0;  // the lock goes with the process
  });
  // With the parent's write end closed, a child that exits before it writes makes the read below
  // return 0 and fail the test, instead of blocking it for good.
  close(ready[1]);
  char locked = 0;
  ASSERT_EQ(read(ready[0], &locked, 1), 1);
  close(ready[0]);

  const FileRun run = RunXml("<t><c yuvfile=\"a.yuv\"><bitrate value=\"1\"/></c></t>");
  // The child returns 0 only after it got the lock and sent its byte, so this also rules out a run
  // that met no lock.
  EXPECT_EQ(platform_testing::WaitForked(holder), 0);
  EXPECT_EQ(run.result, 0);
  // The waiting line stands before the row's line: the folder's lock is had before a row runs. The
  // text after the pid is the one the holder gave to TryLock.
  EXPECT_EQ(run.out, "remove result.txt\nwaiting for " + lockPath + ": held by pid " +
                         std::to_string(holder) + ": the other run\nfake row a.yuv\n");
  EXPECT_EQ(csv_test::Parse(run.csv).size(), 3u);
}

// The clip a.yuv is used by the first and the third case. Its rows must fail without reaching the
// runner, while b.yuv between them runs.
TEST_F(CompareBatchTest, RowsOfAClipWhoseLockCannotBeMadeFailAndTheOthersRun) {
  WriteFile(dir_.File("a.yuv"), "clip");
  // A folder in the lock file's place: the lock cannot be had, nor, in practice, the bitstream.
  ASSERT_EQ(mkdir(dir_.File("a.yuv.lock").c_str(), 0755), 0);
  const FileRun run =
      RunXml("<t><c yuvfile=\"" + dir_.File("a.yuv") +
             "\" encodetype=\"100\"><QPISlice value=\"30;31\"/></c>"
             "<c yuvfile=\"b.yuv\" encodetype=\"100\"><QPISlice value=\"32\"/></c>"
             "<c yuvfile=\"" +
             dir_.File("a.yuv") + "\" encodetype=\"100\"><QPISlice value=\"33\"/></c></t>");
  EXPECT_EQ(run.result, 0);
  // The whole output is compared, so the lock message must appear once for the clip although two
  // cases name it.
  EXPECT_EQ(run.out, "remove result.txt\ncannot lock " + dir_.File("a.yuv.lock") +
                         ": Is a directory; the rows of " + dir_.File("a.yuv") +
                         " are not run\nfake row b.yuv\n");
  const auto records = csv_test::Parse(run.csv);
  ASSERT_EQ(records.size(), 6u);
  // Rows that were not run keep their place in the table: QPs 30, 31 and 33 have a PSNR of zero,
  // and 32 has the fake runner's 40.
  const char* qps[] = {" 30", " 31", " 32", " 33"};
  const char* psnrs[] = {" 0.000000", " 0.000000", " 40.000000", " 0.000000"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i + 2][7], qps[i]) << i;
    EXPECT_EQ(records[i + 2][5], psnrs[i]) << i;
  }
}

// Runs out of memory in its first Run once it has asked for a row, as a runner would outside any
// row; runs rows after that.
class RunnerOutOfMemoryOnce : public FakeRowRunner {
 public:
  // Throws in the first call alone, so one batch can be seen to fail on a file and then to run the
  // next with the same runner.
  void Run(RowSource& source, const RowStart& onStart, const RowSink& sink) override {
    if (!thrown_) {
      thrown_ = true;
      RowTicket ticket;
      // Asking for a row makes the batch prepare the file, so the exception comes when the partial
      // table already has its header. Thrown before this, it would find no file begun.
      source.Next(&ticket);
      throw std::bad_alloc();
    }
    FakeRowRunner::Run(source, onStart, sink);
  }

 private:
  bool thrown_ = false;
};

TEST_F(CompareBatchTest, AFileThatRunsOutOfMemoryIsReportedAndTheNextFileRuns) {
  const std::string xml =
      "<t><c yuvfile=\"a.yuv\" encodetype=\"100\"><bitrate value=\"1000\"/></c></t>";
  WriteFile(dir_.File("first.xml"), xml);
  WriteFile(dir_.File("second.xml"), xml);
  // Both files go through this one batch, since the point is that it stays usable after the
  // failure; NewBatch would also bring the plain fake runner.
  CompareBatch batch(std::make_unique<RunnerOutOfMemoryOnce>());
  ::testing::internal::CaptureStdout();
  const int first = batch.RunConfigFile(dir_.File("first.xml"), dir_.File("first.csv"));
  const int second = batch.RunConfigFile(dir_.File("second.xml"), dir_.File("second.csv"));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, 0);
  EXPECT_NE(out.find(dir_.File("first.xml") +
                     ": not enough memory to run the file: its results end at the last row "
                     "written\n"),
            std::string::npos)
      << out;
  // The first file replaces no table; its partial table keeps what was written before, closed.
  EXPECT_FALSE(testing_support::FileExists(dir_.File("first.csv")));
  // The exception came before a result was handed to the batch, so the header is all there is to
  // keep.
  EXPECT_EQ(ReadFile(dir_.File("first.csv.partial")), kHeader);
  const auto records = csv_test::Parse(ReadFile(dir_.File("second.csv")));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2][0], "a.yuv");
}

// The table is begun before the configuration is read, so a missing result folder ends the run
// with -1 and without a row having been run.
TEST_F(CompareBatchTest, RefusesAndReadsNothingWhenTableCannotBeOpened) {
  WriteFile(dir_.File("tests.xml"), "<t><c yuvfile=\"a.yuv\"><bitrate value=\"1\"/></c></t>");
  const FileRun run = RunPaths(dir_.File("tests.xml"), dir_.File("no-such-folder/tests.xml.csv"));
  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.out, "remove result.txt\ncannot open file!\ncannot create " +
                         dir_.File("no-such-folder/tests.xml.csv.partial") +
                         ": No such file or directory\n");
  EXPECT_TRUE(Seen().empty());
}

TEST_F(CompareBatchTest, RefusesARowTooLongForTheLineBufferAndWritesTheOthers) {
  // The path alone, 10300 characters, is beyond the limit of 10239 named in the message, whatever
  // the other columns add.
  const std::string longPath(10300, 'p');
  const FileRun run =
      RunXml("<t><c yuvfile=\"" + longPath +
             "\" encodetype=\"100\"><QPISlice value=\"30\"/></c>"
             "<c yuvfile=\"b.yuv\" encodetype=\"100\"><QPISlice value=\"31\"/></c></t>");
  EXPECT_NE(run.out.find("result line not written: longer than 10239 characters\n"),
            std::string::npos);
  // The long row is dropped whole, not cut off, and leaves no empty line of its own behind.
  EXPECT_EQ(run.csv, std::string(kHeader) +
                         "\nb.yuv, 0, 0, 0, 50.000000, 40.000000, 0.990000, 31, 1000.000000,"
                         " X264,,");
}

// Lays out configure/ in a fresh work folder and ../result beside it.
class CompareBatchFolderTest : public CompareBatchTest {
 protected:
  // Creates only the work folder. configure/ and result/ are left to the two helpers below, so a
  // test can leave one out to see how the batch copes without it.
  void SetUp() override {
    CompareBatchTest::SetUp();
    work_ = dir_.File("work");
    ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
  }
  void MakeConfigure() { ASSERT_EQ(mkdir((work_ + "/configure").c_str(), 0755), 0); }
  void MakeResult() { ASSERT_EQ(mkdir(dir_.File("result").c_str(), 0755), 0); }

  std::string work_;
};

TEST_F(CompareBatchFolderTest, ScanTakesEveryNameContainingXmlInByteOrder) {
  MakeConfigure();
  for (const char* name : {"b.xml", "a.xml", "a.XML", "old.xml.bak", "notes.txt", "xml", "B.xml"}) {
    WriteFile(work_ + "/configure/" + name, "");
  }
  // The scan goes by name alone, so a folder is listed too; it is refused later, when its turn to
  // run comes.
  ASSERT_EQ(mkdir((work_ + "/configure/folder.xml").c_str(), 0755), 0);
  // A local of the test body, so the process leaves the work folder before the fixture's dir_ is
  // destroyed.
  CurrentFolder inside(work_);
  ASSERT_TRUE(inside.entered());
  CompareBatch& batch = NewBatch();
  batch.ScanConfigFolder();
  EXPECT_EQ(batch.configFiles,
            std::vector<std::string>({"B.xml", "a.xml", "b.xml", "folder.xml", "old.xml.bak"}));
}

TEST_F(CompareBatchFolderTest, RunWithoutConfigureFolderSaysSoAndReturnsOne) {
  MakeResult();
  CurrentFolder inside(work_);
  ASSERT_TRUE(inside.entered());
  CompareBatch& batch = NewBatch();
  ::testing::internal::CaptureStdout();
  // Run returns 1 here as it does after a good run, so the message is what tells the two apart.
  EXPECT_EQ(batch.Run(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "configure folder not found!!!\nlooked for " +
                platform::CanonicalLockPath("configure") +
                ": run zrharness -compare in the folder that holds configure/ (the test "
                "descriptions) beside ../result/ (docs/compare.md)\n");
  EXPECT_TRUE(batch.configFiles.empty());
}

// The table's name is the whole file name with .csv added, so old.xml.bak gives old.xml.bak.csv.
// The file a.XML holds a valid case, which shows that it is passed over for its name and not for
// its content.
TEST_F(CompareBatchFolderTest, RunWritesOneTableNamedAfterEachFile) {
  MakeConfigure();
  MakeResult();
  WriteFile(work_ + "/configure/tests.xml",
            "<t><c yuvfile=\"a.yuv\" encodetype=\"100\"><bitrate value=\"1000\"/></c></t>");
  WriteFile(work_ + "/configure/old.xml.bak",
            "<t><c yuvfile=\"b.yuv\" encodetype=\"101\"><QPISlice value=\"30\"/></c></t>");
  WriteFile(work_ + "/configure/a.XML",
            "<t><c yuvfile=\"c.yuv\" encodetype=\"101\"><QPISlice value=\"30\"/></c></t>");
  CurrentFolder inside(work_);
  ASSERT_TRUE(inside.entered());
  CompareBatch& batch = NewBatch();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(batch.Run(), 1);
  ::testing::internal::GetCapturedStdout();
  // One runner serves the whole Run, so the rows of both files are collected here, in the order of
  // the files.
  ASSERT_EQ(Seen().size(), 2u);
  EXPECT_EQ(Seen()[0].inputFile, "b.yuv");  // old.xml.bak sorts first
  EXPECT_EQ(Seen()[1].inputFile, "a.yuv");
  EXPECT_EQ(ReadFile("../result/old.xml.bak.csv"),
            std::string(kHeader) +
                "\nb.yuv, 0, 0, 0, 50.000000, 40.000000, 0.990000, 30, 1000.000000, TK265,,");
  EXPECT_EQ(ReadFile("../result/tests.xml.csv"),
            std::string(kHeader) +
                "\na.yuv, 0, 0, 0, 50.000000, 40.000000, 0.990000, 0, 1000.000000, X264,,");
  EXPECT_FALSE(testing_support::FileExists("../result/a.XML.csv"));
  // After Run the public paths name the last file in sorted order.
  EXPECT_EQ(batch.resultPath, "../result/tests.xml.csv");
  EXPECT_EQ(batch.configPath, "configure/tests.xml");
}

// MakeResult is left out on purpose: without ../result neither table can be begun. The second
// file's messages show that the first failure did not end the run.
TEST_F(CompareBatchFolderTest, RunGoesOnToTheNextFileWhenATableCannotBeOpened) {
  MakeConfigure();
  WriteFile(work_ + "/configure/a.xml",
            "<t><c yuvfile=\"a.yuv\" encodetype=\"100\"><bitrate value=\"1000\"/></c></t>");
  WriteFile(work_ + "/configure/b.xml",
            "<t><c yuvfile=\"b.yuv\" encodetype=\"100\"><bitrate value=\"1000\"/></c></t>");
  CurrentFolder inside(work_);
  ASSERT_TRUE(inside.entered());
  CompareBatch& batch = NewBatch();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(batch.Run(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "remove result.txt\ncannot open file!\n"
            "cannot create ../result/a.xml.csv.partial: No such file or directory\n"
            "remove result.txt\ncannot open file!\n"
            "cannot create ../result/b.xml.csv.partial: No such file or directory\n");
  EXPECT_TRUE(Seen().empty());
}

}  // namespace

namespace {

// -threads T reaches every row whose case sets no threads, as the case's threads (the THREAD
// column and the encoder's setting3); a case that sets its own keeps them; without it, 0.
TEST(CompareBatchOptions, ThreadsGoToEveryCaseThatSetsNone) {
  TempDir dir;
  WriteFile(dir.File("t.xml"),
            "<t><c yuvfile=\"a.yuv\" encodetype=\"100\"><QPISlice value=\"30\"/></c>"
            "<c yuvfile=\"b.yuv\" encodetype=\"100\" optstring=\"x264-params=threads=3\">"
            "<QPISlice value=\"30\"/></c></t>");
  // Three kinds of value: -1 leaves the case's own 0, an explicit 0 gives the same, and 4 must
  // come through. The -1 itself must not reach the case or the THREAD column.
  for (const int32_t threads : {-1, 0, 4}) {
    auto runner = std::make_unique<FakeRowRunner>();
    FakeRowRunner* seen = runner.get();
    CompareOptions options;
    options.threads = threads;
    CompareBatch batch(std::move(runner), options);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(batch.RunConfigFile(dir.File("t.xml"), dir.File("t.xml.csv")), 0);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(seen->seen.size(), 2u);
    EXPECT_EQ(seen->seen[0].threads, threads < 0 ? 0 : threads);
    // This case asks for 3 threads in its optstring, so its threads field stays 0 for all three
    // values, even when the option is 4.
    EXPECT_EQ(seen->seen[1].threads, 0);
    const auto records = csv_test::Parse(ReadFile(dir.File("t.xml.csv")));
    ASSERT_EQ(records.size(), 4u);
    // Column 3 is THREAD; the table is replaced on each pass, so it shows the current value.
    EXPECT_EQ(records[2][3], " " + std::to_string(threads < 0 ? 0 : threads));
  }
}

}  // namespace
