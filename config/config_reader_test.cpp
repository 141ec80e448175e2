#include "config/config_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "config/frame_rate.h"
#include "config/testing/test_case_expect.h"
#include "tests/test_support.h"

using namespace config;

namespace {

using testing_support::LimitAddressSpaceGrowth;
using testing_support::TempDir;
using testing_support::WriteFile;

// The two limits are where numbers outside the 32-bit range end up: 2147483648 in a value list is
// expected as kMax and -2147483649 as kMin.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Writes text as a file in dir and loads it with a fresh reader.
struct Loaded {
  bool result = false;
  // Starts empty for each load, so index i is the i-th element that was accepted, not the i-th in
  // the file: refused elements leave no gap.
  std::vector<TestCase> cases;
  // A copy, because Problems() returns a reference into a reader that is gone when LoadText
  // returns.
  std::vector<std::string> problems;
};

// The file name is the same on each call, so a test that loops with one TempDir replaces the text
// of the row before. The loaded path therefore says nothing about which row failed; the message of
// the check has to.
Loaded LoadText(const TempDir& dir, const std::string& text) {
  const std::string path = dir.File("tests.xml");
  WriteFile(path, text);
  Loaded loaded;
  ConfigReader reader;
  loaded.result = reader.Load(loaded.cases, path);
  loaded.problems = reader.Problems();
  return loaded;
}

// Wraps test elements in a declaration and a root element.
std::string InRoot(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tests>\n" + body + "</tests>\n";
}

}  // namespace

TEST(ConfigReader, WorkedExampleYieldsExactlyTheDescribedCase) {
  TempDir dir;
  // No clip is created at this path, so the load has to succeed on the path's text alone, without
  // opening the clip.
  const std::string p = dir.File("clips/park_1280x720.yuv");
  const Loaded loaded = LoadText(dir, InRoot("  <test yuvfile=\"" + p +
                                             "\" encodetype=\"1\" width=\"1280\" height=\"720\""
                                             " fps=\"30\" frameCount=\"300\">\n"
                                             "    <bitrate value=\"1000;2000\"/>\n"
                                             "    <QPISlice value=\"27;32\"/>\n"
                                             "  </test>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  // Starts from a default TestCase, so what the element does not mention is expected to keep its
  // default.
  TestCase expected;
  expected.inputFile = p;
  // Encoder id 1 leads to the .h264 ending, which is added behind .yuv and does not replace it.
  expected.outputFile = p + ".h264";
  expected.decodeFile = p + "decode.yuv";
  expected.encoderId = 1;
  expected.width = 1280;
  expected.height = 720;
  expected.fps = 30;
  expected.frameCount = 300;
  expected.bitrateList = {1000, 2000};
  expected.qpList = {27, 32};
  ExpectSameTestCase(loaded.cases[0], expected);
  EXPECT_TRUE(loaded.problems.empty());
}

// A fractional rate is kept twice: as an exact fraction and as the nearest whole number in fps.
// 30000/1001 is about 29.97 and gives fps 30; the decimal 29.97 is expected to become the same
// fraction, not 2997/100; 12.5 becomes 25/2 with fps 13, the half rounded up.
TEST(ConfigReader, FpsTakesRatiosAndDecimalsAndPixfmtItsName) {
  TempDir dir;
  const Loaded loaded =
      LoadText(dir, InRoot("<t fps=\"30000/1001\" pixfmt=\"yuv422p10le\"/><t fps=\"29.97\"/>"
                           "<t fps=\"30\"/><t fps=\"25/1\"/><t fps=\"12.5\"/><t fps=\"1000\"/>\n"));
  ASSERT_EQ(loaded.cases.size(), 6u);
  // One row per element, in document order. A numerator and denominator of 0 mean that fps alone
  // is the exact rate, which also holds for 25/1, since it reduces to a whole number.
  const struct {
    int32_t fps, num, den;
  } expected[] = {{30, 30000, 1001}, {30, 30000, 1001}, {30, 0, 0},
                  {25, 0, 0},        {13, 25, 2},       {1000, 0, 0}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(loaded.cases[i].fps, expected[i].fps) << i;
    EXPECT_EQ(loaded.cases[i].fpsNum, expected[i].num) << i;
    EXPECT_EQ(loaded.cases[i].fpsDen, expected[i].den) << i;
  }
  EXPECT_EQ(loaded.cases[0].pixfmt, "yuv422p10le");
  EXPECT_EQ(loaded.cases[1].pixfmt, "");
}

TEST(ConfigReader, AnFpsThatIsNoRateRefusesTheCaseWithTheAcceptedForms) {
  // Read leniently, "30000 / 1001" ran at 30000 frames per second and "1/0" as a good row.
  TempDir dir;
  const Loaded loaded =
      LoadText(dir, InRoot("<t fps=\"30000 / 1001\"/>\n<t fps=\"30fps\"/>\n<t fps=\"1/0\"/>\n"
                           "<t fps=\"1/3\"/>\n<t fps=\"30&#13;\"/>\n<t fps=\"25\"/>\n"));
  ASSERT_EQ(loaded.cases.size(), 1u);
  EXPECT_EQ(loaded.cases[0].fps, 25);
  // The accepted forms are taken from the constant, so a change of that wording does not need a
  // change here.
  const std::string forms = config::kFrameRateForms;
  const std::vector<std::string> expected = {
      "test element 1 <t> at line 3 refused: fps=\"30000 / 1001\": not a frame rate: " + forms,
      "test element 2 <t> at line 4 refused: fps=\"30fps\": not a frame rate: " + forms,
      "test element 3 <t> at line 5 refused: fps=\"1/0\": a frame rate has no zero part: " + forms,
      "test element 4 <t> at line 6 refused: fps=\"1/3\": 1/3 frames per second is outside the "
      "range: " +
          forms,
      // A carriage return written as a character reference reaches the value as one.
      "test element 5 <t> at line 7 refused: fps=\"30\\r\": not a frame rate: " + forms,
  };
  // Comparing the whole list fixes the number and order of the problems too: one per refused
  // element, in document order. The carriage return is expected as a visible backslash and r,
  // which keeps the problem on one line.
  EXPECT_EQ(loaded.problems, expected);
}

// Each piece is read from its start: blanks are skipped, then one sign and the digits up to the
// first other character are taken. "12abc" is thus 12 and "3.9" is 3, while "- 3" and "+-1" have
// no digit right behind the sign and give 0. The 20-digit numbers do not fit 64 bits either, so
// the limit has to hold beyond what a wider integer could carry.
TEST(ConfigReader, ValueListsGiveOneNumberPerPiece) {
  const struct {
    const char* text;
    // The length matters as much as the values: a piece without a number still counts, as 0, so
    // "22;;27" has three numbers. Only the empty text has no piece at all; a single blank already
    // gives one 0.
    std::vector<int32_t> numbers;
  } cases[] = {
      {"22;27;32;37", {22, 27, 32, 37}},
      {"22;;27", {22, 0, 27}},
      {"22;27;", {22, 27, 0}},
      {";", {0, 0}},
      {";;", {0, 0, 0}},
      {";22", {0, 22}},
      {"22,27", {22}},
      {"", {}},
      {" ", {0}},
      {"  22; 27 ;\t32", {22, 27, 32}},
      {"-5;+7;- 3;+-1", {-5, 7, 0, 0}},
      {"12abc;abc;3.9", {12, 0, 3}},
      {"2147483647;2147483648;-2147483648;-2147483649", {kMax, kMax, kMin, kMin}},
      {"99999999999999999999;-99999999999999999999", {kMax, kMin}},
      {"1000;", {1000, 0}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> values;
    ConfigReader::ParseValueList(c.text, values);
    EXPECT_EQ(values, c.numbers) << "value list \"" << c.text << "\"";
  }
}

// Rate points may be spread over several elements, which works only because each call adds to the
// list. The empty text in the middle must add nothing, not a 0, and must not clear what is there.
TEST(ConfigReader, ValueListAppendsBehindNumbersAlreadyThere) {
  std::vector<int32_t> values = {1, 2};
  ConfigReader::ParseValueList("3;4", values);
  ConfigReader::ParseValueList("", values);
  ConfigReader::ParseValueList("5", values);
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

// The separator is matched as a whole text. In "a::b::::c" it is found at offsets 1, 4 and 6, and
// the empty piece lies between the last two; the single colon of "a:b" is no match. An empty
// separator returns the text as one piece, where a plain search loop would match at each position
// and not advance.
TEST(ConfigReader, SplitGivesOnePieceMoreThanSeparators) {
  const struct {
    const char* text;
    const char* separator;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a;b;c", ";", {"a", "b", "c"}},
      {";", ";", {"", ""}},
      {"a;", ";", {"a", ""}},
      {"abc", ";", {"abc"}},
      {"a::b::::c", "::", {"a", "b", "", "c"}},
      {"a:b", "::", {"a:b"}},
      {"a;b", "", {"a;b"}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards: Split replaces the list, whereas ParseValueList adds
    // to its own.
    std::vector<std::string> tokens = {"old"};
    ConfigReader::Split(c.text, c.separator, tokens);
    EXPECT_EQ(tokens, c.tokens) << "\"" << c.text << "\" at \"" << c.separator << "\"";
  }
}

// The exception to the replacing above: with empty text the caller's earlier tokens stay, so a
// caller that reuses one vector has to clear it itself if it needs an empty result.
TEST(ConfigReader, SplitOfEmptyTextLeavesTokensAsTheyWere) {
  std::vector<std::string> tokens = {"kept", "too"};
  ConfigReader::Split("", ";", tokens);
  EXPECT_EQ(tokens, (std::vector<std::string>{"kept", "too"}));
}

// An element counts by its place below the root, not by its name: a, b and c each give a case. The
// comment between them gives none and does not disturb the order.
TEST(ConfigReader, EveryChildOfTheRootIsATestElementInDocumentOrder) {
  TempDir dir;
  const Loaded loaded = LoadText(dir, InRoot("<a yuvfile=\"1.yuv\"><bitrate value=\"100\"/></a>\n"
                                             "<!-- a comment between -->\n"
                                             "<b yuvfile=\"2.yuv\"/>\n"
                                             "<c yuvfile=\"3.yuv\"><QPISlice value=\"30\"/>"
                                             "<deeper><bitrate value=\"9\"/></deeper></c>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 3u);
  EXPECT_EQ(loaded.cases[0].inputFile, "1.yuv");
  EXPECT_EQ(loaded.cases[0].bitrateList, (std::vector<int32_t>{100}));
  EXPECT_EQ(loaded.cases[1].inputFile, "2.yuv");
  EXPECT_TRUE(loaded.cases[1].bitrateList.empty());
  // Empty lists here show that the rate point of the element before does not carry over into the
  // next case.
  EXPECT_TRUE(loaded.cases[1].qpList.empty());
  EXPECT_EQ(loaded.cases[2].inputFile, "3.yuv");
  EXPECT_EQ(loaded.cases[2].qpList, (std::vector<int32_t>{30}));
  // Elements below a test element's children are no rate points.
  EXPECT_TRUE(loaded.cases[2].bitrateList.empty());
}

// Numbers are read as in a value list: " 101" is 101, -16 keeps its sign, 99999999999 stops at the
// upper limit and "abc" is 0, and none of them refuses the element. The attributes colour,
// threads, bitrate and QPISlice are not in the table, so they set nothing; bitrate and QPISlice
// count only as child elements.
TEST(ConfigReader, EveryTableAttributeSetsItsFieldLeniently) {
  TempDir dir;
  const Loaded loaded =
      LoadText(dir, InRoot("<test encodetype=\" 101\" yuvfile=\"in &amp; out.yuv\" fps=\"25\""
                           " width=\"-16\" height=\"99999999999\" frameCount=\"abc\" rc_mode=\"2\""
                           " rewind=\"1\" optstring=\"preset=fast tune=psnr\" preset=\"fast\""
                           " colour=\"red\" threads=\"8\" bitrate=\"5\" QPISlice=\"6\"/>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  TestCase expected;
  expected.encoderId = 101;
  expected.inputFile = "in & out.yuv";
  // The ending is added to the text after &amp; has become &, so the derived paths match the
  // decoded input path.
  expected.outputFile = "in & out.yuv.h265";
  expected.decodeFile = "in & out.yuvdecode.yuv";
  expected.fps = 25;
  expected.width = -16;
  expected.height = kMax;
  expected.frameCount = 0;
  expected.rcMode = 2;
  expected.rewind = 1;
  expected.optstring = "preset=fast tune=psnr";
  expected.preset = "fast";
  ExpectSameTestCase(loaded.cases[0], expected);
}

// Names are compared exactly, letter by letter. The last line of children has the right element
// name with the wrong attribute name, or with VALUE in capitals, so both levels of the comparison
// are covered.
TEST(ConfigReader, NamesWithTheWrongLetterCaseAreIgnored) {
  TempDir dir;
  const Loaded loaded =
      LoadText(dir, InRoot("<test Width=\"640\" HEIGHT=\"480\" framecount=\"10\" FPS=\"30\""
                           " rc-mode=\"1\" rcMode=\"1\" EncodeType=\"100\" YuvFile=\"a.yuv\">\n"
                           "  <qpislice value=\"22\"/><Bitrate value=\"1000\"/>\n"
                           "  <QPISLICE value=\"23\"/><BITRATE value=\"2000\"/>\n"
                           "  <QPISlice Value=\"24\"/><bitrate VALUE=\"3000\"/>\n"
                           "</test>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  // The element still makes a case, equal to a default one: unknown names cost their content but
  // never the case.
  ExpectSameTestCase(loaded.cases[0], TestCase());
}

// Neither another attribute, nor the text between the tags, nor a nested element stands in for
// "value". An empty value gives no number because the empty text has no pieces; a value of one
// blank would give a 0.
TEST(ConfigReader, RatePointElementsWithoutValueAddNothing) {
  TempDir dir;
  const Loaded loaded = LoadText(
      dir, InRoot("<test>\n"
                  "  <QPISlice/><QPISlice value=\"\"/><QPISlice qp=\"30\">31<x value=\"32\"/>"
                  "</QPISlice>\n"
                  "  <bitrate/><bitrate value=\"\"/><bitrate kbps=\"900\">901</bitrate>\n"
                  "</test>\n"
                  "<test><QPISlice value=\"22\"/><QPISlice/><QPISlice value=\"\"/></test>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 2u);
  EXPECT_TRUE(loaded.cases[0].qpList.empty());
  EXPECT_TRUE(loaded.cases[0].bitrateList.empty());
  // The two elements without numbers that follow must leave the 22 in place, neither clearing the
  // list nor adding a 0.
  EXPECT_EQ(loaded.cases[1].qpList, (std::vector<int32_t>{22}));
}

// The two kinds are interleaved, and each is collected in its own list in the order met. The
// element named other is passed over although it has a "value".
TEST(ConfigReader, RatePointElementsAppendInDocumentOrder) {
  TempDir dir;
  const Loaded loaded = LoadText(dir, InRoot("<test>\n"
                                             "  <QPISlice value=\"22;27\"/>\n"
                                             "  <bitrate value=\"1000;\"/>\n"
                                             "  <other value=\"5\"/>\n"
                                             "  <QPISlice value=\"32\"/>\n"
                                             "  <bitrate value=\"3000\"/>\n"
                                             "</test>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  EXPECT_EQ(loaded.cases[0].qpList, (std::vector<int32_t>{22, 27, 32}));
  // The 0 comes from the empty piece behind "1000;". It ends up in the middle because the next
  // element adds behind it.
  EXPECT_EQ(loaded.cases[0].bitrateList, (std::vector<int32_t>{1000, 0, 3000}));
}

// The ending depends on the encoder id: 1, 2 and 100 give .h264, while 3, 101, 102 and a missing
// encodetype give .h265. Nothing is cut from the input path, so "a.yuv" becomes "a.yuvdecode.yuv",
// without a dot in between. Without an input path both derived paths stay empty, so no file named
// just ".h264" can come about.
TEST(ConfigReader, DerivedPathsAppendToTheWholeInputPath) {
  const struct {
    const char* attributes;
    const char* outputFile;
    const char* decodeFile;
  } cases[] = {
      {"yuvfile=\"a.yuv\" encodetype=\"100\"", "a.yuv.h264", "a.yuvdecode.yuv"},
      {"yuvfile=\"a.yuv\" encodetype=\"101\"", "a.yuv.h265", "a.yuvdecode.yuv"},
      {"yuvfile=\"a.yuv\"", "a.yuv.h265", "a.yuvdecode.yuv"},
      {"yuvfile=\"a.yuv\" encodetype=\"1\"", "a.yuv.h264", "a.yuvdecode.yuv"},
      {"yuvfile=\"a.yuv\" encodetype=\"2\"", "a.yuv.h264", "a.yuvdecode.yuv"},
      {"yuvfile=\"a.yuv\" encodetype=\"3\"", "a.yuv.h265", "a.yuvdecode.yuv"},
      {"yuvfile=\"a.yuv\" encodetype=\"102\"", "a.yuv.h265", "a.yuvdecode.yuv"},
      // The id is taken whichever order the attributes come in.
      {"encodetype=\"100\" yuvfile=\"../clips/b\"", "../clips/b.h264", "../clips/bdecode.yuv"},
      {"encodetype=\"100\"", "", ""},
      {"yuvfile=\"\" encodetype=\"100\"", "", ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const Loaded loaded = LoadText(dir, InRoot(std::string("<test ") + c.attributes + "/>\n"));
    ASSERT_EQ(loaded.cases.size(), 1u) << c.attributes;
    // With yuvfile in front of encodetype the id is not yet known when the path is read, so the
    // ending can be settled only once the whole start tag has been seen.
    EXPECT_EQ(loaded.cases[0].outputFile, c.outputFile) << c.attributes;
    EXPECT_EQ(loaded.cases[0].decodeFile, c.decodeFile) << c.attributes;
  }
}

// The reader does not judge whether a picture size or frame count makes sense: a 0, an empty text
// and a missing attribute all arrive as 0, without a problem. A check for usable values belongs to
// the user of the case. This differs from fps="1/0", which is refused.
TEST(ConfigReader, ZeroOrMissingPictureValuesPassThrough) {
  TempDir dir;
  const Loaded loaded =
      LoadText(dir, InRoot("<test yuvfile=\"a.yuv\" width=\"0\"/>\n"
                           "<test yuvfile=\"b.yuv\" height=\"\" frameCount=\"0\"/>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 2u);
  for (const TestCase& testCase : loaded.cases) {
    EXPECT_EQ(testCase.fps, 0);
    EXPECT_EQ(testCase.width, 0);
    EXPECT_EQ(testCase.height, 0);
    EXPECT_EQ(testCase.frameCount, 0);
  }
  EXPECT_TRUE(loaded.problems.empty());
}

// False with an empty problem list is how a caller tells a file with nothing in it from one that
// could not be parsed, where a problem is kept.
TEST(ConfigReader, FilesWithoutTestElementsGiveFalseAndLeaveTheListAlone) {
  const struct {
    const char* what;
    const char* text;  // null: no file at all
  } cases[] = {
      {"missing file", nullptr},
      {"empty file", ""},
      {"blank file", " \n\t\n"},
      {"declaration and comment only", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n"},
      {"root without children", "<tests/>"},
      {"root with text and attributes only", "<tests mode=\"x\">text <!-- c --></tests>"},
  };
  for (const auto& c : cases) {
    // A new folder per row, so the missing file is really missing wherever that row stands in the
    // table.
    TempDir dir;
    const std::string path = dir.File("tests.xml");
    if (c.text != nullptr) WriteFile(path, c.text);
    // This list hides the table of the same name for the rest of the loop body; c still refers to
    // the table's row. The one entry put in beforehand shows whether a load without result touches
    // the caller's list.
    std::vector<TestCase> cases(1);
    cases[0].inputFile = "earlier.yuv";
    ConfigReader reader;
    EXPECT_FALSE(reader.Load(cases, path)) << c.what;
    ASSERT_EQ(cases.size(), 1u) << c.what;
    EXPECT_EQ(cases[0].inputFile, "earlier.yuv") << c.what;
    // The text behind << is evaluated only when the check fails, that is when there is a problem,
    // so index 0 is not read from an empty list.
    EXPECT_TRUE(reader.Problems().empty()) << c.what << ": " << reader.Problems()[0];
  }
}

TEST(ConfigReader, SyntaxErrorMakesTheFileUnreadableAndKeepsTheLibrarysReason) {
  // In each file a complete test element comes before the error; it must not load either.
  const struct {
    const char* text;
    // Compared as a whole, so the error name, its number in decimal and hex, the line and the
    // wording are all fixed here.
    const char* problem;
  } cases[] = {
      // The line named is that of the element whose end tag is wrong.
      {"<tests>\n"
       "<test yuvfile=\"a.yuv\"><bitrate value=\"1000\"/></test>\n"
       "<test yuvfile=\"b.yuv\">\n"
       "</tset>\n"
       "</tests>\n",
       "unreadable XML: Error=XML_ERROR_TAG_MISMATCH ErrorID=7 (0x7) Line number=3: mismatched "
       "tag: <test> opened at this line is closed by another name at line 4, column 3"},
      {"<tests>\n"
       "<test yuvfile=\"a.yuv\"/>\n"
       "\n"
       "<test width=640/>\n"
       "</tests>\n",
       "unreadable XML: Error=XML_ERROR_INVALID_TOKEN ErrorID=4 (0x4) Line number=4: not "
       "well-formed (invalid token), column 13"},
      {"<tests>\n<test yuvfile=\"a.yuv\"/>\n",
       "unreadable XML: Error=XML_ERROR_NO_ELEMENTS ErrorID=3 (0x3) Line number=1: unclosed "
       "element: <tests> opened at this line is not closed when the file ends"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const Loaded loaded = LoadText(dir, c.text);
    EXPECT_FALSE(loaded.result) << c.text;
    EXPECT_TRUE(loaded.cases.empty()) << c.text;
    // Ends the test on a mismatch, since reading index 0 below needs an entry.
    ASSERT_EQ(loaded.problems.size(), 1u) << c.text;
    EXPECT_EQ(loaded.problems[0], c.problem);
  }
}

// Returns text (ASCII) as UTF-16 with a byte order mark, little or big endian.
std::string Utf16(const std::string& text, bool bigEndian) {
  // The byte order mark tells the parser the byte order; the big-endian sample further down has no
  // XML declaration, so the mark is all there is to go by.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : text) {
    // Braces make a string of exactly these two bytes; with parentheses the first argument would
    // be a count. For 'A' (0x41) the bytes are 00 41 in big endian and 41 00 in little endian. The
    // fixed zero byte is why text has to be ASCII.
    bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return bytes;
}

// What counts is the document after parsing, not its spelling. In the DOCTYPE row, &two; expands
// to a whole test element whose path holds &clip;, so it yields a second case, "park.yuv", behind
// "park_720.yuv".
TEST(ConfigReader, EveryWellFormedDocumentIsRead) {
  const struct {
    const char* what;
    // The 8-bit rows differ in what happens to the bytes. From ISO-8859-1, E9 becomes C3 A9, the
    // same as the reference &#xE9; beside it, so one path does not mix two encodings. GBK is not
    // converted and keeps D6 D0. Without any declaration a lone E9 is kept as it is, while a
    // document that declares UTF-8 is refused for it.
    std::string text;
    std::vector<std::string> inputFiles;  // of the cases, in order
  } cases[] = {
      {"processing instruction inside the root",
       "<r><?pi x?><t yuvfile=\"a.yuv\"/><?pi y?></r>",
       {"a.yuv"}},
      {"processing instruction after a top-level comment",
       "<!-- c --><?pi x?><r><t yuvfile=\"a.yuv\"/></r>",
       {"a.yuv"}},
      {"declaration, then comments and instructions around the root",
       "<?xml version=\"1.0\" standalone=\"yes\"?>\n<?pi?><!--a-->\n<r><t yuvfile=\"a.yuv\"/></r>"
       "\n<!--b--><?pi z?>\n",
       {"a.yuv"}},
      {"instruction and comment inside a test element",
       "<r><t yuvfile=\"a.yuv\"><?pi?><!--x--><bitrate value=\"1\"/></t></r>",
       {"a.yuv"}},
      {"CDATA is text, not markup",
       "<r><t yuvfile=\"a.yuv\"><![CDATA[<bitrate value=\"9\"/>]]></t></r>",
       {"a.yuv"}},
      {"character references", "<r><t yuvfile=\"&#x41;&#66;&#x63;.yuv\"/></r>", {"ABc.yuv"}},
      {"standard entities",
       "<r><t yuvfile=\"a&amp;b&lt;&gt;&quot;&apos;.yuv\"/></r>",
       {"a&b<>\"'.yuv"}},
      {"single quotes, blanks around =, any order",
       "<r><t encodetype = '100'\n yuvfile\t=\t'a \"q\".yuv' ></t ></r>",
       {"a \"q\".yuv"}},
      {"internal entities of the DOCTYPE",
       "<!DOCTYPE r [<!ENTITY clip \"park\"><!ENTITY two \"<t yuvfile='&clip;.yuv'/>\">]>\n"
       "<r><t yuvfile=\"&clip;_720.yuv\"/>&two;</r>",
       {"park_720.yuv", "park.yuv"}},
      {"DOCTYPE without a subset", "<!DOCTYPE r>\n<r><t yuvfile=\"a.yuv\"/></r>", {"a.yuv"}},
      {"UTF-8 byte order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><r><t yuvfile=\"\xC3\xA9.yuv\"/></r>",
       {"\xC3\xA9.yuv"}},
      {"UTF-16 little endian",
       Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><t yuvfile=\"u.yuv\"/></r>", false),
       {"u.yuv"}},
      {"UTF-16 big endian", Utf16("<r><t yuvfile=\"u.yuv\"/></r>", true), {"u.yuv"}},
      // 8-bit documents the reader cannot convert keep their bytes.
      {"declared 8-bit encoding",
       "<?xml version=\"1.0\" encoding=\"GBK\"?><r><t yuvfile=\"\xD6\xD0.yuv\"/></r>",
       {"\xD6\xD0.yuv"}},
      // ISO-8859-1 and windows-1252 become UTF-8, as a table or sidecar needs them.
      {"ISO-8859-1 with a character reference",
       "<?xml version='1.0' encoding='ISO-8859-1'?><r><t yuvfile=\"caf\xE9&#xE9;.yuv\"/></r>",
       {"caf\xC3\xA9\xC3\xA9.yuv"}},
      {"latin1 spelled another way",
       "<?xml version='1.0' encoding='Latin1'?><r><t yuvfile=\"\xFC.yuv\"/></r>",
       {"\xC3\xBC.yuv"}},
      {"windows-1252: the euro sign and quotes of 0x80 to 0x9F",
       "<?xml version='1.0' encoding='windows-1252'?><r><t yuvfile=\"\x80\x93\xE9\x81.yuv\"/></r>",
       {"\xE2\x82\xAC\xE2\x80\x9C\xC3\xA9\xC2\x81.yuv"}},
      {"no declaration and not UTF-8", "<r><t yuvfile=\"caf\xE9.yuv\"/></r>", {"caf\xE9.yuv"}},
      {"CR LF line ends", "<r>\r\n<t yuvfile=\"a.yuv\"/>\r\n</r>\r\n", {"a.yuv"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const Loaded loaded = LoadText(dir, c.text);
    EXPECT_TRUE(loaded.result) << c.what;
    // Only the paths are gathered, so a row fails both when an element is lost and when one
    // appears that should not, such as from a CDATA section.
    std::vector<std::string> inputFiles;
    for (const TestCase& testCase : loaded.cases) inputFiles.push_back(testCase.inputFile);
    EXPECT_EQ(inputFiles, c.inputFiles) << c.what;
    // As above, problems[0] is read only when the check has failed and the list therefore has an
    // entry.
    EXPECT_TRUE(loaded.problems.empty()) << c.what << ": " << loaded.problems[0];
  }
}

// Each row is one mistake with its exact position. The undefined entity in an attribute is
// reported at column 1, where its tag starts, the one in content at column 10, where the reference
// itself stands. The second yuvfile starts at column 19. The unclosed CDATA section is reported at
// column 27, one past the 26 characters of the file, as it swallows the rest.
TEST(ConfigReader, MalformedDocumentsAreRefusedWithLineAndReason) {
  const struct {
    const char* what;
    // The rows with an external DTD or parameter entity are refused even when the document uses no
    // entity and declares standalone="yes": what the outside declarations would change is not
    // known, as they are not read. A DOCTYPE without such a reference loads, as the test before
    // shows.
    std::string text;
    const char* problem;
  } cases[] = {
      {"undefined entity after a resolved one", "<r>\n<t yuvfile=\"a&amp;b&foo;.yuv\"/></r>",
       "unreadable XML: Error=XML_ERROR_UNDEFINED_ENTITY ErrorID=11 (0xb) Line number=2: "
       "undefined entity &foo;, column 1"},
      {"undefined entity in content", "<!DOCTYPE r [<!ENTITY e \"x\">]>\n<r><t>&e;&bar;</t></r>",
       "unreadable XML: Error=XML_ERROR_UNDEFINED_ENTITY ErrorID=11 (0xb) Line number=2: "
       "undefined entity &bar;, column 10"},
      {"comment before the declaration", "<!-- c --><?xml version=\"1.0\"?><r><t/></r>",
       "unreadable XML: Error=XML_ERROR_MISPLACED_XML_PI ErrorID=17 (0x11) Line number=1: XML "
       "or text declaration not at start of entity, column 11"},
      {"second top-level element", "<r><t yuvfile=\"a.yuv\"/></r>\n<r2/>",
       "unreadable XML: Error=XML_ERROR_JUNK_AFTER_DOC_ELEMENT ErrorID=9 (0x9) Line number=2: "
       "junk after document element, column 1"},
      {"duplicate attribute", "<r><t yuvfile=\"a\" yuvfile=\"b\"/></r>",
       "unreadable XML: Error=XML_ERROR_DUPLICATE_ATTRIBUTE ErrorID=8 (0x8) Line number=1: "
       "duplicate attribute, column 19"},
      {"declared UTF-8 that is not",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<r><t yuvfile=\"caf\xE9.yuv\"/></r>",
       "unreadable XML: Error=XML_ERROR_INVALID_TOKEN ErrorID=4 (0x4) Line number=2: not "
       "well-formed (invalid token), column 19"},
      {"external DTD that is not read",
       "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r><t yuvfile=\"&e;\"/></r>",
       "unreadable XML: Error=XML_ERROR_NOT_STANDALONE ErrorID=22 (0x16) Line number=1: "
       "document is not standalone: it refers to declarations outside the file (an external DTD "
       "or a parameter entity), which are not read, column 20"},
      {"external DTD though the declaration says standalone",
       "<?xml version=\"1.0\" standalone=\"yes\"?>\n<!DOCTYPE r SYSTEM \"r.dtd\">\n"
       "<r><t yuvfile=\"a.yuv\"/></r>",
       "unreadable XML: Error=XML_ERROR_NOT_STANDALONE ErrorID=22 (0x16) Line number=2: "
       "document is not standalone: it refers to declarations outside the file (an external DTD "
       "or a parameter entity), which are not read, though it says standalone=\"yes\", column "
       "27"},
      {"parameter entity though the declaration says standalone",
       "<?xml version=\"1.0\" standalone=\"yes\"?>\n<!DOCTYPE r [<!ENTITY % p SYSTEM \"p.ent\">"
       "%p;]>\n<r><t yuvfile=\"a.yuv\"/></r>",
       "unreadable XML: Error=XML_ERROR_NOT_STANDALONE ErrorID=22 (0x16) Line number=2: "
       "document is not standalone: it refers to declarations outside the file (an external DTD "
       "or a parameter entity), which are not read, though it says standalone=\"yes\", column "
       "41"},
      {"unclosed CDATA", "<r><t><![CDATA[ x </t></r>",
       "unreadable XML: Error=XML_ERROR_UNCLOSED_CDATA_SECTION ErrorID=20 (0x14) Line number=1: "
       "unclosed CDATA section, column 27"},
      {"reference to a character XML does not have", "<r><t yuvfile=\"&#0;\"/></r>",
       "unreadable XML: Error=XML_ERROR_BAD_CHAR_REF ErrorID=14 (0xe) Line number=1: reference "
       "to invalid character number, column 16"},
      {"< in an attribute", "<r><t yuvfile=\"a<b\"/></r>",
       "unreadable XML: Error=XML_ERROR_INVALID_TOKEN ErrorID=4 (0x4) Line number=1: not "
       "well-formed (invalid token), column 17"},
      {"recursive entity", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r><t>&a;</t></r>",
       "unreadable XML: Error=XML_ERROR_RECURSIVE_ENTITY_REF ErrorID=12 (0xc) Line number=1: "
       "recursive entity reference, column 56"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const Loaded loaded = LoadText(dir, c.text);
    EXPECT_FALSE(loaded.result) << c.what;
    // Elements that were complete before the mistake are dropped too, as with the second top-level
    // element, where a.yuv was already closed.
    EXPECT_TRUE(loaded.cases.empty()) << c.what;
    ASSERT_EQ(loaded.problems.size(), 1u) << c.what;
    EXPECT_EQ(loaded.problems[0], c.problem) << c.what;
  }
}

// Each of the levels 1 to 9 names the level below ten times, so &l9; would expand to 10 to the
// power 9 copies of the text of l0, from a file of a few hundred bytes. The parser has to stop by
// its limit on growth, before the expanded text takes up memory.
TEST(ConfigReader, EntityExpansionBombIsRefusedQuickly) {
  std::string text = "<!DOCTYPE r [<!ENTITY l0 \"lollollollollollollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    text += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) text += "&l" + std::to_string(i - 1) + ";";
    text += "\">";
  }
  text += "]>\n<r><t yuvfile=\"&l9;\"/></r>";
  TempDir dir;
  const Loaded loaded = LoadText(dir, text);
  EXPECT_FALSE(loaded.result);
  ASSERT_EQ(loaded.problems.size(), 1u);
  // rfind with position 0 can match only at the start, so this asks whether the problem begins
  // with the text. The rest, the library's wording and the column, is left open.
  EXPECT_EQ(loaded.problems[0].rfind(
                "unreadable XML: Error=XML_ERROR_AMPLIFICATION_LIMIT_BREACH ErrorID=43 (0x2b) "
                "Line number=2: ",
                0),
            0u)
      << loaded.problems[0];
}

TEST(ConfigReader, CaseListHoldsNoRoomBeyondItsCases) {
  // The cases are counted before they are built, so the list never grows by doubling.
  std::string body;
  // The number in each path equals the element's index, so checking the last one also shows that
  // nothing was skipped or reordered.
  for (int i = 0; i < 1000; ++i) body += "<t yuvfile=\"" + std::to_string(i) + ".yuv\"/>\n";
  TempDir dir;
  const Loaded loaded = LoadText(dir, InRoot(body));
  ASSERT_EQ(loaded.cases.size(), 1000u);
  // Growth by doubling from an empty list would end at 1024, so 1000 tells that the room was
  // reserved once, for the exact count.
  EXPECT_EQ(loaded.cases.capacity(), 1000u);
  EXPECT_EQ(loaded.cases[999].inputFile, "999.yuv");
}

TEST(ConfigReader, RunningOutOfMemoryIsReportedAndLeavesTheListAlone) {
#ifdef ZR_UNDER_ASAN
  // Skips and leaves the test, as the child process would otherwise end in an abort and not with
  // the expected exit code.
  GTEST_SKIP() << "the address sanitizer's allocator aborts instead of failing an allocation";
#else
  // 1,000,000 small test elements need about 270 MB of cases; the child may have 64 MB more.
  std::string body;
  // Each element is 4 bytes, so the file is about 4 MB and fits the limit easily. It is the list
  // of cases that runs into it.
  for (int i = 0; i < 1000000; ++i) body += "<t/>";
  TempDir dir;
  const std::string path = dir.File("big.xml");
  WriteFile(path, InRoot(body));
  // The statement runs in a child process, so the lowered limit and the exit do not reach the
  // other tests. The limit, 64 << 20 or 67,108,864 bytes, is set last, after the file, the list
  // and the reader exist. Exit code 0 needs all of it: false returned, one problem with the fixed
  // text, and the earlier case unchanged. An escaping std::bad_alloc would end the child in
  // another way and fail the test.
  EXPECT_EXIT(
      {
        std::vector<TestCase> cases(1);
        cases[0].inputFile = "earlier.yuv";
        ConfigReader reader;
        LimitAddressSpaceGrowth(64 << 20);
        const bool loaded = reader.Load(cases, path);
        const bool reported = reader.Problems().size() == 1 &&
                              reader.Problems()[0] == ConfigReader::kOutOfMemoryProblem;
        std::exit(!loaded && reported && cases.size() == 1 && cases[0].inputFile == "earlier.yuv"
                      ? 0
                      : 1);
      },
      testing::ExitedWithCode(0), "");
#endif
}

TEST(ConfigReader, PathThatIsNoRegularFileGivesNoCaseAndNeverBlocks) {
  // A FIFO without a writer would block an open for ever; a folder cannot be read as a file.
  // The reader opens neither and leaves saying why to its caller, as for a missing file.
  TempDir dir;
  const std::string fifo = dir.File("fifo.xml");
  // The owner may read the FIFO, so an attempt to open it would get as far as waiting for a writer
  // and not end early on permissions.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {dir.path(), fifo}) {
    std::vector<TestCase> cases;
    ConfigReader reader;
    EXPECT_FALSE(reader.Load(cases, path)) << path;
    EXPECT_TRUE(cases.empty()) << path;
    EXPECT_TRUE(reader.Problems().empty()) << path;
  }
}

// The root is called first here, not tests, and carries an attribute and text on both sides of its
// child. None of it may change the number of cases, and the comments outside the root do not count
// as elements either.
TEST(ConfigReader, TheRootsNameAttributesAndTextAreNotLookedAt) {
  TempDir dir;
  const Loaded loaded = LoadText(dir,
                                 "<?xml version=\"1.0\"?>\n<!-- before -->\n"
                                 "<first ignored=\"1\">text<test yuvfile=\"a.yuv\"/>more</first>\n"
                                 "<!-- after -->\n");
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  EXPECT_EQ(loaded.cases[0].inputFile, "a.yuv");
}

// Two loads of the same file add their cases twice: 2 + 2 + 2 = 6 entries. The reader clears its
// own records for each load but never the caller's list, and it does not look for duplicates.
TEST(ConfigReader, LoadAppendsBehindCasesAlreadyInTheList) {
  TempDir dir;
  const std::string path = dir.File("tests.xml");
  WriteFile(path, InRoot("<test yuvfile=\"c.yuv\"/><test yuvfile=\"d.yuv\"/>\n"));
  std::vector<TestCase> cases(2);
  cases[0].inputFile = "a.yuv";
  cases[1].inputFile = "b.yuv";
  ConfigReader reader;
  ASSERT_TRUE(reader.Load(cases, path));
  ASSERT_TRUE(reader.Load(cases, path));
  std::vector<std::string> names;
  for (const TestCase& testCase : cases) names.push_back(testCase.inputFile);
  EXPECT_EQ(names,
            (std::vector<std::string>{"a.yuv", "b.yuv", "c.yuv", "d.yuv", "c.yuv", "d.yuv"}));
}

// 1023 is the longest text that still leaves room for the terminating zero in 1024 bytes.
TEST(ConfigReader, TextsOf1023CharactersAreStoredWholeWithTheirZeroByte) {
  TempDir dir;
  const std::string optstring(1023, 'o');
  // The last character differs from the rest, so a text cut or overwritten at its end shows up in
  // the comparison.
  const std::string preset = std::string(1022, 'p') + "!";
  const Loaded loaded =
      LoadText(dir, InRoot("<test optstring=\"" + optstring + "\" preset=\"" + preset + "\"/>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  EXPECT_EQ(loaded.cases[0].optstring, optstring);
  EXPECT_EQ(loaded.cases[0].preset, preset);
  EXPECT_TRUE(loaded.problems.empty());
}

// 1024 is the first length that is too long. The text is not shortened to fit, since an encoder
// would then run with options nobody wrote; the whole element is refused, and its neighbours load
// as usual.
TEST(ConfigReader, TextsOver1023CharactersRefuseTheirElementWithAReason) {
  const struct {
    const char* attribute;
    size_t length;
  } cases[] = {{"optstring", 1024}, {"preset", 1024}, {"optstring", 5000}};
  TempDir dir;
  for (const auto& c : cases) {
    const std::string text(c.length, 'x');
    const Loaded loaded =
        LoadText(dir, InRoot("<test yuvfile=\"a.yuv\"><bitrate value=\"1\"/></test>\n"
                             "<long yuvfile=\"b.yuv\" " +
                             std::string(c.attribute) + "=\"" + text +
                             "\"><bitrate value=\"2\"/></long>\n"
                             "<test yuvfile=\"c.yuv\" optstring=\"short\"/>\n"));
    // One refused element does not make the load fail. A caller that looks only at the return
    // value misses the lost case and has to read Problems() as well.
    EXPECT_TRUE(loaded.result) << c.attribute;
    ASSERT_EQ(loaded.cases.size(), 2u) << c.attribute;
    EXPECT_EQ(loaded.cases[0].inputFile, "a.yuv");
    EXPECT_EQ(loaded.cases[1].inputFile, "c.yuv");
    EXPECT_EQ(loaded.cases[1].optstring, "short");
    ASSERT_EQ(loaded.problems.size(), 1u) << c.attribute;
    const std::string expected = "test element 2 <long> at line 4 refused: \"" +
                                 std::string(c.attribute) + "\" has " + std::to_string(c.length) +
                                 " characters, at most 1023 fit";
    EXPECT_EQ(loaded.problems[0], expected);
  }
}

// The extra metrics and CIEDE2000's conversion: names kept as written, a name there is none of
// refuses its element (it would otherwise run without what it asks for).
TEST(ConfigReader, MetricsAndColourAttributesAreCheckedWhenRead) {
  TempDir dir;
  // Of five elements three are refused. In the second a valid metric stands in front of the
  // unknown one, and it does not save the element. The first keeps the blank behind its comma, so
  // a later user of the text has to accept blanks there.
  const Loaded loaded = LoadText(
      dir, InRoot("<test yuvfile=\"a.yuv\" metrics=\"xpsnr, ms-ssim\" colormatrix=\"bt601\" "
                  "colorrange=\"full\"/>\n"
                  "<test yuvfile=\"b.yuv\" metrics=\"ms-ssim,no-such-metric\"/>\n"
                  "<test yuvfile=\"c.yuv\" colormatrix=\"bt2020\"/>\n"
                  "<test yuvfile=\"d.yuv\" colorrange=\"tv\"/>\n"
                  "<test yuvfile=\"e.yuv\" metrics=\"all\"/>\n"));
  EXPECT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 2u);
  EXPECT_EQ(loaded.cases[0].metrics, "xpsnr, ms-ssim");
  EXPECT_EQ(loaded.cases[0].colorMatrix, "bt601");
  EXPECT_EQ(loaded.cases[0].colorRange, "full");
  EXPECT_EQ(loaded.cases[1].inputFile, "e.yuv");
  EXPECT_EQ(loaded.cases[1].metrics, "all");
  ASSERT_EQ(loaded.problems.size(), 3u);
  // Only the part that names the attribute, its value and the bad piece is looked for, which
  // leaves the rest of the message free to change.
  EXPECT_NE(loaded.problems[0].find(
                "refused: metrics=\"ms-ssim,no-such-metric\": \"no-such-metric\" is not a metric"),
            std::string::npos)
      << loaded.problems[0];
  EXPECT_NE(loaded.problems[1].find("refused: colormatrix=\"bt2020\": \"bt2020\" is not a colour "
                                    "matrix (bt709 or bt601)"),
            std::string::npos)
      << loaded.problems[1];
  EXPECT_NE(loaded.problems[2].find("refused: colorrange=\"tv\""), std::string::npos)
      << loaded.problems[2];
}

// A case's scales are kept as written; a bad one refuses its element, naming what is wrong.
TEST(ConfigReader, ScalesAreCheckedWhenRead) {
  TempDir dir;
  // Unlike a value list, where "x" would be read as 0, one bad piece refuses the element: 0.5
  // because it lies below the lowest scale of 1, and "x" because it is no number.
  const Loaded loaded = LoadText(dir, InRoot("<test yuvfile=\"a.yuv\" scales=\"1;1.5;2\"/>\n"
                                             "<test yuvfile=\"b.yuv\" scales=\"1;0.5\"/>\n"
                                             "<test yuvfile=\"c.yuv\" scales=\"2;x\"/>\n"));
  EXPECT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  EXPECT_EQ(loaded.cases[0].scales, "1;1.5;2");
  ASSERT_EQ(loaded.problems.size(), 2u);
  EXPECT_NE(loaded.problems[0].find("refused: scales=\"1;0.5\": scale 0.5 is outside 1 to 64"),
            std::string::npos)
      << loaded.problems[0];
  EXPECT_NE(loaded.problems[1].find("refused: scales=\"2;x\": \"x\" is not a scale"),
            std::string::npos)
      << loaded.problems[1];
}

// The order matters: the bad file comes first, so a problem left over from it would show after the
// good one. The single case at the end also shows that the failed load added nothing.
TEST(ConfigReader, ProblemsDescribeOnlyTheLastLoad) {
  TempDir dir;
  const std::string bad = dir.File("bad.xml");
  const std::string good = dir.File("good.xml");
  WriteFile(bad, "<tests><test></tests>");
  WriteFile(good, InRoot("<test/>"));
  std::vector<TestCase> cases;
  ConfigReader reader;
  EXPECT_FALSE(reader.Load(cases, bad));
  EXPECT_EQ(reader.Problems().size(), 1u);
  EXPECT_TRUE(reader.Load(cases, good));
  EXPECT_TRUE(reader.Problems().empty());
  EXPECT_EQ(cases.size(), 1u);
}

// What is read as the rules say but was probably not meant is kept as a warning with its line;
// what the file loads stays exactly as without the warning.
TEST(ConfigReader, WarningsNameWhatWasIgnoredOrReadLeniently) {
  const struct {
    const char* what;
    std::string body;  // one test element on line 3 of InRoot's document
    // Each entry is the line, a colon and the text, in document order. One element can give two:
    // values="1" is unknown, and "value" is missing as well.
    std::vector<std::string> warnings;
    // What was loaded in spite of the warnings: "22,27,32,37" stays the single number 22, and
    // "22;" keeps its trailing 0.
    std::vector<int32_t> qpList;
  } cases[] = {
      {"clean",
       "<test yuvfile=\"a.yuv\" frameCount=\"3\"><QPISlice value=\"22; 27\"/></test>\n",
       {},
       {22, 27}},
      {"attribute in the wrong case",
       "<test framecount=\"60\"/>\n",
       {"3: unknown attribute \"framecount\" of test element 1 <test> is ignored: did you mean "
        "\"frameCount\"?"},
       {}},
      {"misspelt attribute",
       "<test yuvfle=\"a.yuv\" colour=\"1\"/>\n",
       {"3: unknown attribute \"yuvfle\" of test element 1 <test> is ignored: did you mean "
        "\"yuvfile\"?",
        "3: unknown attribute \"colour\" of test element 1 <test> is ignored: the attributes are "
        "encodetype, yuvfile, fps, width, height, frameCount, rc_mode, rewind, optstring, preset, "
        "pixfmt, metrics, colormatrix, colorrange, scales"},
       {}},
      {"element in the wrong case",
       "<test>\n<QPIslice value=\"22\"/><qp value=\"1\"/></test>\n",
       {"4: unknown element <QPIslice> in test element 1 <test> is ignored: did you mean "
        "<QPISlice>?",
        "4: unknown element <qp> in test element 1 <test> is ignored: the rate points are "
        "<QPISlice value=\"...\"/> and <bitrate value=\"...\"/>"},
       {}},
      {"commas",
       "<test><QPISlice value=\"22,27,32,37\"/></test>\n",
       {"3: <QPISlice value=\"22,27,32,37\"> in test element 1 <test>: the piece \"22,27,32,37\" "
        "is "
        "read as the one number 22: pieces are separated by \";\", each one integer (write "
        "22;27;32;37)"},
       {22}},
      {"empty piece and no value",
       "<test><QPISlice value=\"22;\"/><QPISlice values=\"1\"/></test>\n",
       {"3: <QPISlice value=\"22;\"> in test element 1 <test>: an empty piece is read as 0: remove "
        "the extra \";\"",
        "3: unknown attribute \"values\" of <QPISlice> in test element 1 <test> is ignored: did "
        "you mean \"value\"?",
        "3: <QPISlice> in test element 1 <test> has no \"value\" attribute: it adds no QP"},
       {22, 0}},
      {"number with a unit",
       "<test width=\"176px\"/>\n",
       {"3: width=\"176px\" of test element 1 <test> is read as 176: write a whole number alone"},
       {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.File("w.xml");
    WriteFile(path, InRoot(c.body));
    ConfigReader reader;
    std::vector<TestCase> cases;
    ASSERT_TRUE(reader.Load(cases, path)) << c.what;
    std::vector<std::string> warnings;
    for (const ConfigReader::Warning& warning : reader.Warnings()) {
      warnings.push_back(std::to_string(warning.line) + ": " + warning.text);
    }
    EXPECT_EQ(warnings, c.warnings) << c.what;
    ASSERT_EQ(cases.size(), 1u) << c.what;
    EXPECT_EQ(cases[0].qpList, c.qpList) << c.what;
    EXPECT_EQ(reader.CaseLines(), std::vector<unsigned long>{3}) << c.what;
  }
}

TEST(ConfigReader, WarningsAreBoundedAndAnUnconvertedEncodingIsNamed) {
  std::string body;
  // Each element gives exactly one warning, as x is unknown and nothing else is wrong: 150 in all,
  // of which 100 are kept and one more entry tells of the other 50.
  for (int i = 0; i < 150; ++i) body += "<t x=\"1\"/>\n";
  TempDir dir;
  const std::string path = dir.File("w.xml");
  WriteFile(path, InRoot(body));
  ConfigReader reader;
  std::vector<TestCase> cases;
  ASSERT_TRUE(reader.Load(cases, path));
  EXPECT_EQ(cases.size(), 150u);
  ASSERT_EQ(reader.Warnings().size(), ConfigReader::kMaxWarnings + 1);
  EXPECT_EQ(reader.Warnings().back().text, "50 more warnings of this kind are not shown");

  // The same reader loads the second file, so finding a single warning also shows that the 101 of
  // the first are gone.
  WriteFile(path, "<?xml version=\"1.0\" encoding=\"GBK\"?><r><t/></r>");
  ASSERT_TRUE(reader.Load(cases, path));
  ASSERT_EQ(reader.Warnings().size(), 1u);
  EXPECT_EQ(reader.Warnings()[0].text,
            "encoding \"GBK\" is not converted to UTF-8: its texts keep the file's bytes; save the "
            "file as UTF-8 (or ISO-8859-1, windows-1252)");
}

// "framecount" and "QPIslice" differ from a known name in letter case only, while "rcmode",
// "bitrates" and "fp" are each one edit away from theirs.
TEST(ConfigReader, NearestNamePrefersLetterCaseThenFewEdits) {
  const std::vector<std::string> known = {"frameCount", "rc_mode", "QPISlice", "bitrate", "fps"};
  EXPECT_EQ(ConfigReader::NearestName("framecount", known), "frameCount");
  EXPECT_EQ(ConfigReader::NearestName("QPIslice", known), "QPISlice");
  EXPECT_EQ(ConfigReader::NearestName("rcmode", known), "rc_mode");
  EXPECT_EQ(ConfigReader::NearestName("bitrates", known), "bitrate");
  // The length that counts is that of the known name: one edit is less than half of the 3 letters
  // of "fps", though not less than half of the 2 of "fp".
  EXPECT_EQ(ConfigReader::NearestName("fp", known), "fps");
  // Turning "xy" into "fps" takes 3 edits, more than the two allowed, so even the shortest known
  // name is not offered. An empty result tells the caller to make no suggestion.
  EXPECT_EQ(ConfigReader::NearestName("xy", known), "");
  EXPECT_EQ(ConfigReader::NearestName("colour", known), "");
}
