#include "config/config_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "config/testing/test_case_expect.h"
#include "tests/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Writes text as a file in dir and loads it with a fresh reader.
struct Loaded {
  bool result = false;
  std::vector<TestCase> cases;
  std::vector<std::string> problems;
};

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
  const std::string p = dir.File("clips/park_1280x720.yuv");
  const Loaded loaded = LoadText(dir, InRoot("  <test yuvfile=\"" + p +
                                             "\" encodetype=\"1\" width=\"1280\" height=\"720\""
                                             " fps=\"30\" frameCount=\"300\">\n"
                                             "    <bitrate value=\"1000;2000\"/>\n"
                                             "    <QPISlice value=\"27;32\"/>\n"
                                             "  </test>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  TestCase expected;
  expected.inputFile = p;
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

TEST(ConfigReader, ValueListsGiveOneNumberPerPiece) {
  const struct {
    const char* text;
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

TEST(ConfigReader, ValueListAppendsBehindNumbersAlreadyThere) {
  std::vector<int32_t> values = {1, 2};
  ConfigReader::ParseValueList("3;4", values);
  ConfigReader::ParseValueList("", values);
  ConfigReader::ParseValueList("5", values);
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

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
    std::vector<std::string> tokens = {"old"};
    ConfigReader::Split(c.text, c.separator, tokens);
    EXPECT_EQ(tokens, c.tokens) << "\"" << c.text << "\" at \"" << c.separator << "\"";
  }
}

TEST(ConfigReader, SplitOfEmptyTextLeavesTokensAsTheyWere) {
  std::vector<std::string> tokens = {"kept", "too"};
  ConfigReader::Split("", ";", tokens);
  EXPECT_EQ(tokens, (std::vector<std::string>{"kept", "too"}));
}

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
  EXPECT_TRUE(loaded.cases[1].qpList.empty());
  EXPECT_EQ(loaded.cases[2].inputFile, "3.yuv");
  EXPECT_EQ(loaded.cases[2].qpList, (std::vector<int32_t>{30}));
  // Elements below a test element's children are no rate points.
  EXPECT_TRUE(loaded.cases[2].bitrateList.empty());
}

TEST(ConfigReader, EveryTableAttributeSetsItsFieldLeniently) {
  TempDir dir;
  const Loaded loaded =
      LoadText(dir, InRoot("<test encodetype=\" 101\" yuvfile=\"in &amp; out.yuv\" fps=\"25fps\""
                           " width=\"-16\" height=\"99999999999\" frameCount=\"abc\" rc_mode=\"2\""
                           " rewind=\"1\" optstring=\"preset=fast tune=psnr\" preset=\"fast\""
                           " colour=\"red\" threads=\"8\" bitrate=\"5\" QPISlice=\"6\"/>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  TestCase expected;
  expected.encoderId = 101;
  expected.inputFile = "in & out.yuv";
  expected.outputFile = "in & out.yuv.h265";
  expected.decodeFile = "in & out.yuvdecode.yuv";
  expected.fps = 25;
  expected.width = -16;
  expected.height = kMax;
  expected.frameCount = 0;
  expected.rcMode = 2;
  expected.rewind = 1;
  std::strcpy(expected.optstring, "preset=fast tune=psnr");
  std::strcpy(expected.preset, "fast");
  ExpectSameTestCase(loaded.cases[0], expected);
}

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
  ExpectSameTestCase(loaded.cases[0], TestCase());
}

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
  EXPECT_EQ(loaded.cases[1].qpList, (std::vector<int32_t>{22}));
}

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
  EXPECT_EQ(loaded.cases[0].bitrateList, (std::vector<int32_t>{1000, 0, 3000}));
}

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
    EXPECT_EQ(loaded.cases[0].outputFile, c.outputFile) << c.attributes;
    EXPECT_EQ(loaded.cases[0].decodeFile, c.decodeFile) << c.attributes;
  }
}

TEST(ConfigReader, ZeroOrMissingPictureValuesPassThrough) {
  TempDir dir;
  const Loaded loaded =
      LoadText(dir, InRoot("<test yuvfile=\"a.yuv\" fps=\"0\" width=\"0\"/>\n"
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
    TempDir dir;
    const std::string path = dir.File("tests.xml");
    if (c.text != nullptr) WriteFile(path, c.text);
    std::vector<TestCase> cases(1);
    cases[0].inputFile = "earlier.yuv";
    ConfigReader reader;
    EXPECT_FALSE(reader.Load(cases, path)) << c.what;
    ASSERT_EQ(cases.size(), 1u) << c.what;
    EXPECT_EQ(cases[0].inputFile, "earlier.yuv") << c.what;
    EXPECT_TRUE(reader.Problems().empty()) << c.what << ": " << reader.Problems()[0];
  }
}

TEST(ConfigReader, SyntaxErrorMakesTheFileUnreadableAndKeepsTheLibrarysReason) {
  // In each file a complete test element comes before the error; it must not load either.
  const struct {
    const char* text;
    const char* error;
    const char* line;
  } cases[] = {
      // The library names the line of the element that is closed wrongly.
      {"<tests>\n"
       "<test yuvfile=\"a.yuv\"><bitrate value=\"1000\"/></test>\n"
       "<test yuvfile=\"b.yuv\">\n"
       "</tset>\n"
       "</tests>\n",
       "XML_ERROR_MISMATCHED_ELEMENT", "Line number=3"},
      {"<tests>\n"
       "<test yuvfile=\"a.yuv\"/>\n"
       "\n"
       "<test width=640/>\n"
       "</tests>\n",
       "XML_ERROR_PARSING_ATTRIBUTE", "Line number=4"},
      {"<tests>\n<test yuvfile=\"a.yuv\"/>\n", "XML_ERROR", "Line number="},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const Loaded loaded = LoadText(dir, c.text);
    EXPECT_FALSE(loaded.result) << c.text;
    EXPECT_TRUE(loaded.cases.empty()) << c.text;
    ASSERT_EQ(loaded.problems.size(), 1u) << c.text;
    const std::string& problem = loaded.problems[0];
    EXPECT_EQ(problem.rfind("unreadable XML: Error=", 0), 0u) << problem;
    EXPECT_NE(problem.find(c.error), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.line), std::string::npos) << problem;
  }
}

TEST(ConfigReader, UnreadablePathIsReported) {
  // A folder opens but cannot be read as a file; unlike a missing file it is worth a word.
  TempDir dir;
  std::vector<TestCase> cases;
  ConfigReader reader;
  EXPECT_FALSE(reader.Load(cases, dir.path()));
  EXPECT_TRUE(cases.empty());
  ASSERT_EQ(reader.Problems().size(), 1u);
  EXPECT_NE(reader.Problems()[0].find("unreadable XML: "), std::string::npos);
}

TEST(ConfigReader, OnlyTheFirstTopLevelElementIsRead) {
  TempDir dir;
  const Loaded loaded = LoadText(dir,
                                 "<?xml version=\"1.0\"?>\n<!-- before -->\n"
                                 "<first ignored=\"1\"><test yuvfile=\"a.yuv\"/></first>\n"
                                 "<second><test yuvfile=\"b.yuv\"/></second>\n");
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  EXPECT_EQ(loaded.cases[0].inputFile, "a.yuv");
}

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

TEST(ConfigReader, TextsOf1023CharactersAreStoredWholeWithTheirZeroByte) {
  TempDir dir;
  const std::string optstring(1023, 'o');
  const std::string preset = std::string(1022, 'p') + "!";
  const Loaded loaded =
      LoadText(dir, InRoot("<test optstring=\"" + optstring + "\" preset=\"" + preset + "\"/>\n"));
  ASSERT_TRUE(loaded.result);
  ASSERT_EQ(loaded.cases.size(), 1u);
  EXPECT_EQ(std::memcmp(loaded.cases[0].optstring, optstring.data(), 1023), 0);
  EXPECT_EQ(loaded.cases[0].optstring[1023], '\0');
  EXPECT_EQ(std::memcmp(loaded.cases[0].preset, preset.data(), 1023), 0);
  EXPECT_EQ(loaded.cases[0].preset[1023], '\0');
  EXPECT_TRUE(loaded.problems.empty());
}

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
    EXPECT_TRUE(loaded.result) << c.attribute;
    ASSERT_EQ(loaded.cases.size(), 2u) << c.attribute;
    EXPECT_EQ(loaded.cases[0].inputFile, "a.yuv");
    EXPECT_EQ(loaded.cases[1].inputFile, "c.yuv");
    EXPECT_STREQ(loaded.cases[1].optstring, "short");
    ASSERT_EQ(loaded.problems.size(), 1u) << c.attribute;
    const std::string expected = "test element 2 <long> at line 4 refused: \"" +
                                 std::string(c.attribute) + "\" has " + std::to_string(c.length) +
                                 " characters, at most 1023 fit";
    EXPECT_EQ(loaded.problems[0], expected);
  }
}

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
