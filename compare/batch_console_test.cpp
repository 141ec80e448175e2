/*
 * Drives a BatchConsole by hand through the calls a batch makes and compares the text it wrote.
 * The fixture gives the console two files, one for the status line and summary and one for the
 * quiet row lines, and a clock that moves only when a test sets it, so elapsed times and estimates
 * come out exact. The console tests set the file count, plan the rows and then report them, with
 * small builders supplying rows, cases and results. Duration formatting is tested on its own.
 */
#include "compare/batch_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/test_support.h"

using namespace compare;

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// A console writing into files, on a clock the test moves.
struct Console {
  TempDir dir;
  std::FILE* status = nullptr;
  std::FILE* rows = nullptr;
  uint64_t now = 0;

  // Call once per fixture, since it opens both files. The clock captures this, so the fixture must
  // stay in place and be declared before the BatchConsole, which then goes first while its streams
  // are still open.
  BatchConsoleOptions Options(bool terminal, bool rowText, bool quiet) {
    status = std::fopen(dir.File("status").c_str(), "w+");
    rows = std::fopen(dir.File("rows").c_str(), "w+");
    BatchConsoleOptions options;
    options.status = status;
    options.statusLine = terminal;
    options.rowTextOnTerminal = rowText;
    // Wide enough for the longest line expected here; 0 would be taken as 80 columns.
    options.columns = 400;
    options.rowLines = quiet ? rows : nullptr;
    options.clockMs = [this] { return now; };
    // Redraws come from events only, so the file's content doesn't depend on real time.
    options.redrawMs = 0;
    return options;
  }
  ~Console() {
    if (status != nullptr) std::fclose(status);
    if (rows != nullptr) std::fclose(rows);
  }
  std::string Status() {
    // The file is read back by name, which shows only what has left the stream's buffer.
    std::fflush(status);
    return ReadFile(dir.File("status"));
  }
  std::string Rows() {
    std::fflush(rows);
    return ReadFile(dir.File("rows"));
  }
};

// Rows of the file stays at 4 however many rows a test plans, so "row 2 of 4" can stand beside "1
// of 2 rows done": the two totals come from different calls.
ConsoleRow Row(size_t number, int caseNumber, results::RateKind kind, int32_t value) {
  ConsoleRow row;
  row.fileName = "t.xml";
  row.rowNumber = number;
  row.fileRows = 4;
  row.caseNumber = caseNumber;
  row.caseCount = 2;
  row.kind = kind;
  row.value = value;
  return row;
}

config::TestCase Case(const char* clip, int32_t encoder, const char* preset) {
  config::TestCase rowCase;
  rowCase.inputFile = clip;
  rowCase.encoderId = encoder;
  rowCase.preset = preset;
  rowCase.measuredFps = 50;
  rowCase.measuredBitrate = 300;
  return rowCase;
}

results::RowResult Ok(double psnr) {
  results::RowResult result;
  result.ok = true;
  result.quality.ok = true;
  result.quality.psnr[0] = psnr;
  result.quality.ssim[0] = 0.95;
  return result;
}

// Sets the reason alone and leaves ok at its default, as the batch does for a row it does not run.
results::RowResult Failed(const char* reason) {
  results::RowResult result;
  result.reason = reason;
  return result;
}

// The time left is the time per unit of expected work so far times the work left: rows of cost
// 1, 3 (reused, so it counts neither way), 2 and 2; the first took 10 s.
TEST(BatchConsole, EstimatesTheTimeLeftFromTheWorkDoneSoFar) {
  Console c;
  BatchConsole console(c.Options(true, true, false));
  console.SetFileCount(2);
  console.FilePlanned({1, 3, 2, 2});
  console.RowGiven();
  console.RowStarts(Row(1, 1, results::RateKind::kBitrate, 1000));
  EXPECT_EQ(console.StatusText(),
            "[compare] 0 of 4 rows done, 1 running, 1 file not read yet | elapsed 0:00, ETA after "
            "the first row | t.xml: case 1 of 2, bitrate 1000: row 1 of 4");
  c.now = 10000;
  // One row of cost 1 in 10 s gives the estimate its rate: 10 s per unit of work.
  console.RowEnded(Row(1, 1, results::RateKind::kBitrate, 1000), Case("a.yuv", 100, "fast"), Ok(40),
                   true, 1);
  results::RowResult reused = Ok(41);
  reused.reused = true;
  // Planned work is 1 + 3 + 2 + 2 = 8; taking off the row that ran and the reused one leaves 4, so
  // 4 x 10 s = 0:40. Counting the reused row as work done would give 0:10, leaving it in the work
  // to come 1:10.
  console.RowEnded(Row(2, 1, results::RateKind::kBitrate, 2000), Case("a.yuv", 100, "fast"), reused,
                   false, 3);
  console.RowGiven();
  console.RowStarts(Row(3, 2, results::RateKind::kQp, 30));
  EXPECT_EQ(console.StatusText(),
            "[compare] 2 of 4 rows done (0 failed, 1 reused), 1 running, 1 file not read yet | "
            "elapsed 0:10, ETA 0:40 for the files read so far | t.xml: case 2 of 2, QP 30: row 3 "
            "of 4");
  // With the rows' text on the terminal, one line per row, above its text.
  const std::string status = c.Status();
  EXPECT_NE(status.find("[compare] 0 of 4 rows done, 1 running, 1 file not read yet | elapsed "
                        "0:00, ETA after the first row | t.xml: case 1 of 2, bitrate 1000: row 1 "
                        "of 4\n"),
            std::string::npos)
      << status;
  EXPECT_NE(status.find("ETA 0:40 for the files read so far | t.xml: case 2 of 2, QP 30: row 3 of "
                        "4\n"),
            std::string::npos)
      << status;
}

// Every run ends with the summary: the counts, each failed row with its reason, the wall time and
// every table.
TEST(BatchConsole, TheSummaryCountsTheRowsAndListsFailedRowsAndTables) {
  Console c;
  BatchConsole console(c.Options(false, false, false));
  console.SetFileCount(2);
  console.FilePlanned({1, 1, 1});
  // No RowGiven or RowStarts comes first: the summary's counts rest on RowEnded alone.
  console.RowEnded(Row(1, 1, results::RateKind::kQp, 22), Case("a.yuv", 100, "fast"), Ok(40), true,
                   1);
  // The line break in the reason must come out as a space, which keeps each failed row on one
  // line, and the empty preset must leave no gap in the description.
  console.RowEnded(Row(2, 1, results::RateKind::kQp, 27), Case("b.yuv", 101, ""),
                   Failed("encode: the encoder refused\nto open"), true, 1);
  results::RowResult reused = Ok(41);
  reused.reused = true;
  console.RowEnded(Row(3, 2, results::RateKind::kQp, 32), Case("a.yuv", 100, "fast"), reused, false,
                   1);
  console.TableEnded("../result/t.xml.csv", "");
  console.TableEnded("../result/u.xml.csv", "not run: the table could not be created");
  // The clock stood at 0 until here, so the wall time is 83.5 s, cut to 1:23.
  c.now = 83500;
  console.Finish();
  // The whole file is compared, so a stray status line would fail the test too. The reused row
  // counts among the 2 ok.
  EXPECT_EQ(c.Status(),
            "zrharness -compare: 3 rows, 2 ok (1 reused), 1 failed; wall time 1:23\n"
            "failed rows:\n"
            "  t.xml row 2: b.yuv TK265 QP 27: encode: the encoder refused to open\n"
            "tables:\n"
            "  ../result/t.xml.csv\n"
            "  ../result/u.xml.csv: not run: the table could not be created\n");
  // Without a terminal, no status line was drawn; without -quiet, no row lines.
  EXPECT_EQ(c.Rows(), "");
}

TEST(BatchConsole, QuietGivesOneLinePerRowAndAStatusLineRedrawnInPlace) {
  Console c;
  BatchConsole console(c.Options(true, false, true));
  console.SetFileCount(1);
  console.FilePlanned({1, 1});
  console.RowGiven();
  console.RowStarts(Row(1, 1, results::RateKind::kQp, 22));
  console.RowEnded(Row(1, 1, results::RateKind::kQp, 22), Case("a.yuv", 100, "fast"), Ok(40), true,
                   1);
  console.RowGiven();
  console.RowStarts(Row(2, 2, results::RateKind::kBitrate, 500));
  console.RowEnded(Row(2, 2, results::RateKind::kBitrate, 500), Case("a.yuv", 200, ""),
                   Failed("rate point: QP 0 is outside the range"), true, 1);
  console.Finish();
  EXPECT_EQ(c.Rows(),
            "t.xml row 1 of 4: a.yuv X264 fast QP 22: psnr 40.000000, ssim 0.950000, fps "
            "50.000000, bitrate 300.000000\n"
            "t.xml row 2 of 4: a.yuv SVTAV1 bitrate 500: failed: rate point: QP 0 is outside the "
            "range\n");
  // The line is drawn over itself (carriage returns, no line breaks) and gone before the summary.
  const std::string status = c.Status();
  const size_t summary = status.find("zrharness -compare: 2 rows");
  ASSERT_NE(summary, std::string::npos) << status;
  // A line break before the summary would mean that a status line was left standing instead of
  // being overwritten.
  EXPECT_EQ(status.substr(0, summary).find('\n'), std::string::npos) << status;
  // The clock never moves, so the first row took 0 s and the row left is estimated at 0:00. With
  // nothing failed or reused, the counts in brackets are left out.
  EXPECT_NE(status.find("\r[compare] 1 of 2 rows done, 1 running | elapsed 0:00, ETA 0:00 | t.xml: "
                        "case 2 of 2, bitrate 500: row 2 of 4"),
            std::string::npos)
      << status;
}

TEST(BatchConsole, DurationsAreMinutesAndSecondsOrHours) {
  EXPECT_EQ(DurationText(0), "0:00");
  // Part seconds are dropped, not rounded: 59999 ms stays below the minute.
  EXPECT_EQ(DurationText(59999), "0:59");
  EXPECT_EQ(DurationText(83500), "1:23");
  // 3662 s is 1 h, 1 min and 2 s; the minutes get two digits only once hours are shown.
  EXPECT_EQ(DurationText(3600000 + 62000), "1:01:02");
}

}  // namespace
