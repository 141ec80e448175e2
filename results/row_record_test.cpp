// The row process's records as files: written fresh (never through a link planted at the name),
// read only from regular files, and refused with a reason naming what is wrong.
#include "results/row_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/test_support.h"

using namespace results;

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Writes a report at a name where a symbolic link leads to a file in another folder, then checks
// both ends: the target keeps its text, and the name holds a readable report.
TEST(RowRecordFiles, AReportIsNeverWrittenThroughALinkAtItsName) {
  TempDir dir;
  TempDir outside;
  const std::string precious = outside.File("precious");
  WriteFile(precious, "not a row report");
  const std::string path = dir.File("row.report.json");
  ASSERT_EQ(symlink(precious.c_str(), path.c_str()), 0);
  RowReport report;
  // Differs from the default 0, so the comparison after reading back shows that the value came
  // from the file.
  report.measuredFps = 7;
  std::string reason;
  ASSERT_TRUE(WriteRowReport(path, report, &reason)) << reason;
  EXPECT_EQ(ReadFile(precious), "not a row report");
  RowReport back;
  ASSERT_TRUE(ReadRowReport(path, &back, &reason)) << reason;
  EXPECT_EQ(back.measuredFps, 7);
  // The file holds exactly the JSON text, with no newline or other byte added.
  EXPECT_EQ(ReadFile(path), RowReportJson(report));
}

// Goes through the refusals in the order a record meets them: creating the file, opening it, its
// kind, then single fields.
TEST(RowRecordFiles, ReasonsNameThePathAndWhatIsWrong) {
  TempDir dir;
  std::string reason;
  EXPECT_FALSE(WriteRowRequest(dir.File("no/such/folder/r.json"), RowRequest(), &reason));
  EXPECT_EQ(reason,
            "cannot create " + dir.File("no/such/folder/r.json") + ": No such file or directory");
  RowRequest request;
  EXPECT_FALSE(ReadRowRequest(dir.path(), &request, &reason));
  EXPECT_EQ(reason, "cannot read " + dir.path() + ": is a directory");
  // A well-formed report of the right version, so that the kind alone causes the refusal.
  WriteFile(dir.File("report.json"), RowReportJson(RowReport()));
  EXPECT_FALSE(ReadRowRequest(dir.File("report.json"), &request, &reason));
  EXPECT_EQ(reason, dir.File("report.json") + " is no row request of version 1");
  std::string text = RowRequestJson(RowRequest());
  // 9 is the length of "width":0 with its quotes. The search relies on a default width of 0 and on
  // JSON without spaces; if the text were not found, replace would throw.
  text.replace(text.find("\"width\":0"), 9, "\"width\":1.5");
  EXPECT_FALSE(ParseRowRequest(text, &request, &reason));
  EXPECT_EQ(reason, "field \"case.width\" is not a whole number");
  text = RowRequestJson(RowRequest());
  // 20 characters again cover the whole pair, name and value. The new value is still a string, so
  // the refusal comes from the set of accepted words, not from the JSON type.
  text.replace(text.find("\"rateKind\":\"bitrate\""), 20, "\"rateKind\":\"crf\"");
  EXPECT_FALSE(ParseRowRequest(text, &request, &reason));
  EXPECT_EQ(reason, "field \"case.rateKind\" is \"crf\", not \"bitrate\" or \"qp\"");
}

}  // namespace
