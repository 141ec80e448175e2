/*
 * Checks how result tables and JSON sidecars become RowRecord values, and which messages bad input
 * leaves. The parsing tests hand text straight to ParseTable or ParseSidecar and look at the
 * return value, the rows and the messages; the folder and file tests write real files under a
 * TempDir and go through ReadResultFolder or ReadTableFile. Tables are mostly built from kHeader
 * and Row, sidecars from kSidecar or an edited copy of it, so the line numbers expected here
 * depend on the exact layout of those three.
 */
#include "results/result_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace results {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kHeader = std::string(kTableHeader) + "\n";

std::string Row(const std::string& file, const std::string& psnr, const std::string& ssim, int qp,
                const std::string& bitrate,
                const std::string& tail = "X264,veryfast,preset=veryfast") {
  // Nothing is quoted or escaped here: a comma in file or tail reaches the reader just as the
  // caller wrote it. tail fills the last three columns, CODEC, PRESET and OPTSTRING.
  return "\n" + file + ", 352, 288, 0, 250.000000, " + psnr + ", " + ssim + ", " +
         std::to_string(qp) + ", " + bitrate + ", " + tail;
}

TEST(ParseTable, ReadsTheHarnessTable) {
  // QPISlice decides qpRow: 0 gives false, 26 gives true. The second row also has "inf" as its
  // PSNR, which must be read as infinity and not refused as a word.
  const std::string text = kHeader + Row("clips/a.yuv", "38.500000", "0.970000", 0, "301.500000") +
                           Row("clips/a.yuv", "inf", "1.000000", 26, "900.000000");
  std::vector<RowRecord> rows;
  std::vector<std::string> messages;
  ASSERT_TRUE(ParseTable("t.xml.csv", text, rows, messages));
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].clip, "clips/a.yuv");
  EXPECT_EQ(rows[0].width, 352);
  EXPECT_EQ(rows[0].height, 288);
  // The table has no column for the frame count or for psnrYuv611. The count then reads 0, but the
  // measurement reads NaN, so it cannot be taken for a measured 0.
  EXPECT_EQ(rows[0].frameCount, 0);
  EXPECT_EQ(rows[0].encoder, "X264");
  EXPECT_EQ(rows[0].preset, "veryfast");
  EXPECT_EQ(rows[0].optstring, "preset=veryfast");
  EXPECT_FALSE(rows[0].qpRow);
  EXPECT_DOUBLE_EQ(rows[0].psnrY, 38.5);
  EXPECT_DOUBLE_EQ(rows[0].ssimY, 0.97);
  EXPECT_DOUBLE_EQ(rows[0].bitrateKbps, 301.5);
  EXPECT_DOUBLE_EQ(rows[0].fps, 250);
  EXPECT_TRUE(std::isnan(rows[0].psnrYuv611));
  EXPECT_EQ(rows[0].line, 3);
  EXPECT_TRUE(rows[1].qpRow);
  EXPECT_TRUE(std::isinf(rows[1].psnrY));
  EXPECT_EQ(rows[1].line, 4);
}

TEST(ParseTable, FieldsThatHoldCommas) {
  // Both unquoted cases split into 13 fields where the header names 12, so the count alone does
  // not tell which end the extra comma belongs to. The reader has to rejoin "clips/a" and " b.yuv"
  // in one and "x=1" and "y=2" in the other, keeping the space after the comma.
  struct Case {
    const char* name;
    std::string row;
    std::string clip, optstring;
  } cases[] = {
      {"quoted path", Row("\"clips/a, b.yuv\"", "38.5", "0.97", 0, "300"), "clips/a, b.yuv",
       "preset=veryfast"},
      {"quoted option text", Row("a.yuv", "38.5", "0.97", 0, "300", "X264,fast,\"x=1,y=2\""),
       "a.yuv", "x=1,y=2"},
      {"unquoted path of an older table", Row("clips/a, b.yuv", "38.5", "0.97", 0, "300"),
       "clips/a, b.yuv", "preset=veryfast"},
      {"unquoted option text of an older table",
       Row("a.yuv", "38.5", "0.97", 0, "300", "X264,fast,x=1,y=2"), "a.yuv", "x=1,y=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowRecord> rows;
    std::vector<std::string> messages;
    ASSERT_TRUE(ParseTable("t.csv", kHeader + c.row, rows, messages));
    ASSERT_EQ(rows.size(), 1u) << (messages.empty() ? "" : messages[0]);
    EXPECT_EQ(rows[0].clip, c.clip);
    EXPECT_EQ(rows[0].optstring, c.optstring);
    // A comma given to the wrong column would shift the numbers between the path and the codec;
    // the bitrate shows that they stayed in place.
    EXPECT_DOUBLE_EQ(rows[0].bitrateKbps, 300);
  }
}

TEST(ParseTable, CarriageReturnLineEnds) {
  std::string text =
      kHeader + Row("a.yuv", "38.5", "0.97", 0, "300") + Row("a.yuv", "40", "0.98", 0, "600");
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::vector<RowRecord> rows;
  std::vector<std::string> messages;
  ASSERT_TRUE(ParseTable("t.csv", crlf, rows, messages));
  ASSERT_EQ(rows.size(), 2u);
  // OPTSTRING is the last column, so a carriage return that was not stripped would show up at its
  // end.
  EXPECT_EQ(rows[0].optstring, "preset=veryfast");
  EXPECT_EQ(rows[1].line, 4);
}

// Columns are found by name: a table without THREAD, FPS and QPISlice (fewer columns) and one
// with columns this reader does not know (a newer harness) give the same row; the unknown
// columns are named once.
TEST(ParseTable, ReadsColumnsByNameFromOlderAndNewerTables) {
  // In the wider table VMAF stands before PSNR, so reading by position would put 93.1 in psnrY.
  // The narrow table also lacks PRESET and OPTSTRING, and its missing QPISlice has to leave qpRow
  // false.
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"fewer columns",
       "FILE, WIDTH, HEIGHT, PSNR, SSIM, BITRATE, CODEC\na.yuv, 352, 288, 38.5, 0.97, 300, X264\n",
       ""},
      {"more columns",
       "FILE, WIDTH, HEIGHT, THREAD, FPS, VMAF, PSNR, SSIM, QPISlice, BITRATE, "
       "CODEC,PRESET,OPTSTRING,NOTE\n"
       "a.yuv, 352, 288, 0, 25.0, 93.1, 38.5, 0.97, 0, 300, X264,,,x\n",
       "t.csv:1: columns VMAF, NOTE not known to this zrreport: ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowRecord> rows;
    std::vector<std::string> messages;
    ASSERT_TRUE(ParseTable("t.csv", c.text, rows, messages));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].clip, "a.yuv");
    EXPECT_EQ(rows[0].width, 352);
    EXPECT_EQ(rows[0].psnrY, 38.5);
    EXPECT_EQ(rows[0].bitrateKbps, 300);
    EXPECT_EQ(rows[0].encoder, "X264");
    EXPECT_FALSE(rows[0].qpRow);
    EXPECT_FALSE(rows[0].failed);
    if (c.message.empty()) {
      // GoogleTest evaluates what is streamed only when the check fails, so messages[0] is not
      // touched while the list is empty.
      EXPECT_TRUE(messages.empty()) << messages[0];
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], c.message);
    }
  }
}

// A row of zeros is well formed, so unlike the malformed rows in BadInput it is kept and marked
// failed, with a reason. The second row has a quality but a bitrate of 0, which is enough to fail
// it.
TEST(ParseTable, RowsWithoutMeasurementAreFailed) {
  std::vector<RowRecord> rows;
  std::vector<std::string> messages;
  ASSERT_TRUE(ParseTable("t.csv",
                         kHeader + Row("a.yuv", "0.000000", "0.000000", 0, "300") +
                             Row("a.yuv", "38.0", "0.9", 0, "0.000000"),
                         rows, messages));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].failed);
  EXPECT_EQ(rows[0].reason, "no quality measured (PSNR and SSIM are 0)");
  EXPECT_TRUE(rows[1].failed);
  EXPECT_EQ(rows[1].reason, "no bitrate measured");
}

// Input that is not what the harness writes: the message names the file and line.
TEST(ParseTable, BadInput) {
  // Two outcomes are kept apart: a first line that is not the header makes ParseTable return
  // false, while a bad row under a good header is left out with a message and the result stays
  // true. The width case has 12 fields, the last two empty ("X,,"), so it gets past the field
  // count and fails on the number.
  struct Case {
    const char* name;
    std::string text;
    bool table;  // still read as a table
    std::string message;
  } cases[] = {
      {"empty file", "", false,
       "t.csv:1: not a zrharness table (the first line is not \"FILE, WIDTH, HEIGHT, THREAD, "
       "FPS, PSNR, SSIM, QPISlice, BITRATE, CODEC,PRESET,OPTSTRING\")"},
      {"another program's table", "name,value\nx,1\n", false, "t.csv:1: not a zrharness table"},
      {"too few fields", kHeader + "\na.yuv, 352, 288", true,
       "t.csv:3: 3 fields, not 12; row left out"},
      {"a word for a number", kHeader + Row("a.yuv", "38.5", "0.97", 0, "fast"), true,
       "t.csv:3: BITRATE is not a number (\"fast\"); row left out"},
      {"a fraction for a width", kHeader + "\na.yuv, 352.5, 288, 0, 1, 38, 0.9, 0, 300, X,,", true,
       "t.csv:3: WIDTH is not a number (\"352.5\"); row left out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowRecord> rows;
    std::vector<std::string> messages;
    EXPECT_EQ(ParseTable("t.csv", c.text, rows, messages), c.table);
    EXPECT_TRUE(rows.empty());
    ASSERT_EQ(messages.size(), 1u);
    // Compared as a prefix, so a case may give just the start of a message, as "another program's
    // table" does.
    EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message) << messages[0];
  }
}

// One good bitrate row and one failed QP row, whose encode and quality are null. Tests below
// search this text for exact pieces and expect errors at its line numbers, so a change to its
// spacing or line breaks has to be carried over to them.
const char kSidecar[] = R"({
  "format": "zrharness-rows", "version": 1, "config": "t.xml",
  "rows": [
    {
      "row": 1,
      "case": {"clip": "clips/a.yuv", "width": 352, "height": 288, "frameCount": 60, "fps": 30,
               "encoderId": 100, "encoder": "x264", "shortName": "X264",
               "preset": "veryfast", "optstring": "preset=veryfast", "rcMode": 2,
               "rateKind": "bitrate", "rateValue": 300},
      "status": "ok", "reason": "",
      "encode": {"packetsEncoded": 60, "bitrateKbps": 301.2, "wallMs": 120.0,
                 "cpuMs": 480.0, "fps": 500.0, "cpuFps": 125.0},
      "quality": {"frames": 60,
                  "psnr": {"y": "inf", "u": 42.0, "v": 42.3, "global": 40.8, "global611": 40.6},
                  "ssim": {"y": 0.98, "u": 0.97, "v": 0.97, "global": 0.978},
                  "ssimDb": {"y": 16.99, "u": 15.2, "v": 15.2, "global": 16.6}}
    },
    {
      "row": 2,
      "case": {"clip": "clips/a.yuv", "width": 352, "height": 288, "frameCount": 60, "fps": 30,
               "encoderId": 100, "encoder": "x264", "shortName": "X264",
               "preset": "veryfast", "optstring": "preset=veryfast", "rcMode": 0,
               "rateKind": "qp", "rateValue": 30},
      "status": "failed", "reason": "decoder failed", "encode": null, "quality": null
    }
  ]
})";

TEST(ParseSidecar, ReadsRowsAndStatus) {
  std::vector<RowRecord> rows;
  std::vector<std::string> messages;
  ASSERT_TRUE(ParseSidecar("t.xml.json", kSidecar, rows, messages));
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].fromSidecar);
  EXPECT_EQ(rows[0].line, 4);
  EXPECT_EQ(rows[0].frameCount, 60);
  // JSON has no number for infinity, so the sidecar holds the text "inf". Other text in a number's
  // place is refused, as BadInput shows with "x".
  EXPECT_TRUE(std::isinf(rows[0].psnrY));
  EXPECT_DOUBLE_EQ(rows[0].psnrYuv611, 40.6);
  EXPECT_DOUBLE_EQ(rows[0].ssimDbY, 16.99);
  EXPECT_DOUBLE_EQ(rows[0].bitrateKbps, 301.2);
  EXPECT_DOUBLE_EQ(rows[0].cpuMs, 480);
  EXPECT_DOUBLE_EQ(rows[0].framesEncoded, 60);
  // The null encode and quality of a failed row are no error: the row is kept with its reason, and
  // messages stays empty.
  EXPECT_TRUE(rows[1].failed);
  EXPECT_TRUE(rows[1].qpRow);
  EXPECT_EQ(rows[1].reason, "decoder failed");
  EXPECT_EQ(rows[1].line, 18);
}

TEST(ParseSidecar, BadInput) {
  // 20 and 16 are the lengths of the searched texts and must change with them. If kSidecar no
  // longer held such a text, find would return npos and replace would throw std::out_of_range. The
  // "qp" text occurs just in the second row, so that edit leaves the first one usable.
  std::string badRow = kSidecar;
  badRow.replace(badRow.find("\"bitrateKbps\": 301.2"), 20, "\"bitrateKbps\": \"x\"");
  std::string badKind = kSidecar;
  badKind.replace(badKind.find("\"rateKind\": \"qp\""), 16, "\"rateKind\": \"crf\"");
  struct Case {
    const char* name;
    std::string text;
    bool document;  // still read
    size_t rows;
    std::string message;
  } cases[] = {
      {"cut short", std::string(kSidecar).substr(0, 300), false, 0,
       "s.json:8: not valid JSON: [json.exception.parse_error.101] parse error at line 8"},
      {"not JSON", "rows: 1\n", false, 0, "s.json:1: not valid JSON"},
      {"another format", R"({"format": "other", "version": 1, "rows": []})", false, 0,
       "s.json:1: not a zrharness row sidecar (\"format\" is not \"zrharness-rows\")"},
      {"a later version", R"({"format": "zrharness-rows", "version": 2, "rows": []})", false, 0,
       "s.json:1: sidecar version 2 is not supported (this zrreport reads version 1)"},
      {"no rows", R"({"format": "zrharness-rows", "version": 1})", false, 0,
       "s.json:1: \"rows\" is missing or not a list"},
      {"a row with a text for a number", badRow, true, 1,
       "s.json:4: row 1: encode.bitrateKbps is not a number; row left out"},
      {"a row of an unknown kind", badKind, true, 1,
       "s.json:18: row 2: case.rateKind is \"crf\", not \"bitrate\" or \"qp\"; row left out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowRecord> rows;
    std::vector<std::string> messages;
    EXPECT_EQ(ParseSidecar("s.json", c.text, rows, messages), c.document);
    EXPECT_EQ(rows.size(), c.rows);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message) << messages[0];
  }
}

// A row holds its extra metrics' values only once one is set: every other reads NaN, and a copy
// holds the same values apart from the original.
TEST(ExtraRowValues, NaNUntilSetAndCopiedWithTheRow) {
  const int msSsim = metric::RowValueAt("msSsim"), ciede = metric::RowValueAt("ciede2000");
  RowRecord row;
  row.extra.Set(msSsim, NAN);
  EXPECT_TRUE(std::isnan(row.extra[msSsim]));
  // The first real value must leave its neighbours at NaN: if they read 0, a metric that was not
  // measured would look like a score of 0.
  row.extra.Set(ciede, 1.25);
  EXPECT_EQ(row.extra[ciede], 1.25);
  EXPECT_TRUE(std::isnan(row.extra[msSsim]));
  RowRecord copy = row;
  // Changing the original after the copy shows that the two share no storage: the copy keeps 1.25.
  // The assignment below then overwrites a row that already holds values, a different path from
  // copy construction.
  row.extra.Set(ciede, 2.5);
  EXPECT_EQ(copy.extra[ciede], 1.25);
  copy = row;
  EXPECT_EQ(copy.extra[ciede], 2.5);
  EXPECT_TRUE(std::isnan(RowRecord().extra[ciede]));
}

// The ending alone is not enough, since per-frame values and the report's own bdrate.csv end in
// ".csv" too, and a bare ".csv" has no name before it.
TEST(IsTableName, TablesOnly) {
  EXPECT_TRUE(IsTableName("tests.xml.csv"));
  EXPECT_FALSE(IsTableName("tests.xml.frames.csv"));
  EXPECT_FALSE(IsTableName("bdrate.csv"));
  EXPECT_FALSE(IsTableName("tests.xml.json"));
  EXPECT_FALSE(IsTableName(".csv"));
}

TEST(ReadResultFolder, MissingFolder) {
  TempDir dir;
  const FolderContents contents = ReadResultFolder(dir.File("nothing"));
  EXPECT_TRUE(contents.rows.empty());
  ASSERT_EQ(contents.messages.size(), 1u);
  EXPECT_EQ(contents.messages[0], dir.File("nothing") + ": no such folder");
}

TEST(ReadResultFolder, SidecarPreferredAndMalformedOneFallsBackToTable) {
  TempDir dir;
  // a.xml: a good sidecar beside a table, so the rows come from the sidecar.
  WriteFile(dir.File("a.xml.csv"), kHeader + Row("clips/a.yuv", "38.5", "0.97", 0, "300"));
  WriteFile(dir.File("a.xml.json"), kSidecar);
  // b.xml: a broken sidecar, so the table is read alone.
  WriteFile(dir.File("b.xml.csv"), kHeader + Row("clips/b.yuv", "38.5", "0.97", 0, "300"));
  WriteFile(dir.File("b.xml.json"), "{\n  \"format\": \n");
  // Neither per-frame values nor the report's own table are tables.
  WriteFile(dir.File("a.xml.frames.csv"),
            "row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v\n");
  WriteFile(dir.File("bdrate.csv"), "anchor,configuration\n");
  // The name passes as a table's, so this file counts as found; its first line is not the header,
  // so it does not count as read.
  WriteFile(dir.File("notes.csv"), "hello\n");
  const FolderContents contents = ReadResultFolder(dir.path());
  EXPECT_EQ(contents.tablesFound, 3);
  EXPECT_EQ(contents.tablesRead, 2);
  // The sidecar of a.xml gives two rows and the table of b.xml one. The row in a.xml.csv is not
  // added to them, so index 2 is clips/b.yuv.
  ASSERT_EQ(contents.rows.size(), 3u);
  EXPECT_TRUE(contents.rows[0].fromSidecar);
  EXPECT_EQ(contents.rows[2].clip, "clips/b.yuv");
  EXPECT_FALSE(contents.rows[2].fromSidecar);
  ASSERT_EQ(contents.messages.size(), 2u);
  // 31 and 37 are the lengths of the expected beginnings. The JSON library's own wording after the
  // bracket is left out of the comparison.
  EXPECT_EQ(contents.messages[0].substr(0, 31), "b.xml.json:3: not valid JSON: [");
  EXPECT_NE(contents.messages[0].find("; b.xml.csv read alone"), std::string::npos);
  EXPECT_EQ(contents.messages[1].substr(0, 37), "notes.csv:1: not a zrharness table (t");
}

// A sidecar the report cannot use never hides the table beside it: a number beyond the range of
// a double, a sidecar none of whose rows can be used. A table that begins with a byte order mark
// is still the harness's table.
TEST(ReadResultFolder, ASidecarThatCannotBeUsedLeavesTheTableAndATableWithABomIsRead) {
  TempDir dir;
  std::string huge = kSidecar;
  // The largest double is about 1.8e308. The JSON library refuses the whole document over 1e400,
  // so the sound second row is lost with it and the table has to serve.
  huge.replace(huge.find("\"bitrateKbps\": 301.2"), 20, "\"bitrateKbps\": 1e400");
  WriteFile(dir.File("a.xml.csv"), kHeader + Row("clips/a.yuv", "38.5", "0.97", 0, "300"));
  WriteFile(dir.File("a.xml.json"), huge);
  std::string damaged = kSidecar;
  // Each edit costs one of the two rows. Both are needed to reach the case where the sidecar is
  // valid JSON yet gives no row.
  damaged.replace(damaged.find("\"bitrateKbps\": 301.2"), 20, "\"bitrateKbps\": \"x\"");
  damaged.replace(damaged.find("\"rateKind\": \"qp\""), 16, "\"rateKind\": \"crf\"");
  WriteFile(dir.File("b.xml.csv"), kHeader + Row("clips/b.yuv", "38.5", "0.97", 0, "300"));
  WriteFile(dir.File("b.xml.json"), damaged);
  // Left in place, the mark would stand before FILE on the first line, and the header would not
  // match.
  WriteFile(dir.File("c.xml.csv"),
            "\xEF\xBB\xBF" + kHeader + Row("clips/c.yuv", "38.5", "0.97", 0, "300"));
  const FolderContents contents = ReadResultFolder(dir.path());
  EXPECT_EQ(contents.tablesRead, 3);
  ASSERT_EQ(contents.rows.size(), 3u);
  EXPECT_EQ(contents.rows[0].clip, "clips/a.yuv");
  EXPECT_EQ(contents.rows[1].clip, "clips/b.yuv");
  EXPECT_EQ(contents.rows[2].clip, "clips/c.yuv");
  for (const RowRecord& row : contents.rows) EXPECT_FALSE(row.fromSidecar) << row.clip;
  // One message is for a.xml's sidecar and three for b.xml's: one for each row left out, then the
  // fallback to the table. messages[2], about row 2, is not compared.
  ASSERT_EQ(contents.messages.size(), 4u);
  EXPECT_EQ(contents.messages[0],
            "a.xml.json:11: not valid JSON: [json.exception.out_of_range.406] number overflow "
            "parsing '1e400'; a.xml.csv read alone");
  EXPECT_EQ(contents.messages[1],
            "b.xml.json:4: row 1: encode.bitrateKbps is not a number; row left out");
  EXPECT_EQ(contents.messages[3], "b.xml.json: no row can be used; b.xml.csv read alone");
}

// A large table is read as it streams in; what it gives is what the text gives.
TEST(ReadTableFile, ReadsTheSameRowsAsTheTextInPieces) {
  TempDir dir;
  std::string text = kHeader;
  // At about 106 bytes a row the text comes to some 530 KB, so the ends of the pieces read can
  // fall inside fields, quotes and numbers. The running number in clip and bitrate makes a lost,
  // repeated or shifted row show up in the comparison below.
  for (int k = 0; k < 5000; ++k) {
    text += Row("\"clips/q,\"\"uoted\"\" " + std::to_string(k) + ".yuv\"", "38.5", "0.97", k % 3,
                std::to_string(300 + k));
  }
  WriteFile(dir.File("t.csv"), text);
  std::vector<RowRecord> fromFile, fromText;
  std::vector<std::string> messagesFile, messagesText;
  ASSERT_TRUE(ReadTableFile("t.csv", dir.File("t.csv"), fromFile, messagesFile));
  ASSERT_TRUE(ParseTable("t.csv", text, fromText, messagesText));
  ASSERT_EQ(fromFile.size(), 5000u);
  // Inside a quoted field two quotes stand for one, and the comma does not split it.
  EXPECT_EQ(fromFile[4999].clip, "clips/q,\"uoted\" 4999.yuv");
  ASSERT_EQ(fromFile.size(), fromText.size());
  EXPECT_EQ(messagesFile, messagesText);
  for (size_t k = 0; k < fromFile.size(); ++k) {
    EXPECT_EQ(fromFile[k].clip, fromText[k].clip);
    EXPECT_EQ(fromFile[k].line, fromText[k].line);
    // Exact equality is right here: both ways read the same digits, so they have to arrive at the
    // same double.
    EXPECT_EQ(fromFile[k].bitrateKbps, fromText[k].bitrateKbps);
  }
  std::vector<RowRecord> none;
  EXPECT_FALSE(ReadTableFile("gone.csv", dir.File("gone.csv"), none, messagesFile));
  // The list was already used for the first read, so the new message is looked for at its end.
  EXPECT_EQ(messagesFile.back(), "gone.csv: cannot be read");
}

}  // namespace
}  // namespace results
