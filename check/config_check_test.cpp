/*
 * Runs EncoderRunsHere and CheckConfigFile against the scripted fake encoder library and compares
 * the wording of their findings exactly. Each test resets the fake first, because its script is
 * shared state that outlives a test. The config tests then write clips and a small a.xml into a
 * TempDir, check that file and look at the collected findings. Each case sits on its own line of
 * the XML, so the line numbers in the expected texts follow from the order in which the cases are
 * joined.
 */
#include "check/config_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/encoder_support.h"
#include "tests/fake_encoder.h"
#include "tests/test_support.h"

using namespace check;

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::WriteNumberedClip;

// Drops each finding's kind, so a test that cares whether something is a problem or a note has to
// ask HasProblem as well.
std::vector<std::string> Texts(const std::vector<CheckFinding>& findings) {
  std::vector<std::string> texts;
  for (const CheckFinding& finding : findings) texts.push_back(finding.text);
  return texts;
}

}  // namespace

TEST(EncoderSupport, SaysWhyAnEncoderDoesNotRun) {
  fake::Reset();
  // Id 1 fails at creation, so its reason is built from the code; id 3 below is created but
  // refuses to open, so its reason is the library's own lastError.
  fake::script().createResult[1] = 0x20012;
  fake::script().refuseOpen.insert(3);
  fake::script().openError = "hevc_nvenc: Cannot load libcuda.so.1";
  std::string reason;
  // Id 100 has no entry in the script and opens; reason is written only on failure, so it is not
  // looked at here.
  EXPECT_TRUE(EncoderRunsHere(100, &reason));
  EXPECT_FALSE(EncoderRunsHere(1, &reason));
  EXPECT_EQ(reason,
            "the encoder library cannot create it (code 0x20012: not in this FFmpeg build)");
  EXPECT_FALSE(EncoderRunsHere(3, &reason));
  EXPECT_EQ(reason, "hevc_nvenc: Cannot load libcuda.so.1");
  // An id missing from the table is turned away before anything is created, so the fake needs no
  // entry for 7.
  EXPECT_FALSE(EncoderRunsHere(7, &reason));
  EXPECT_EQ(reason, "it is not in the encoder table");
}

// One file's cases: the same mistake in several cases is one line naming the other lines; the
// probe is asked once per id.
TEST(ConfigCheck, OneLinePerMistakeNamingTheOtherCases) {
  fake::Reset();
  fake::script().refuseOpen.insert(1);
  fake::script().openError = "h264_nvenc: Cannot load libcuda.so.1";
  TempDir dir;
  const std::string clip = dir.File("c.yuv");
  WriteNumberedClip(clip, 16, 16, 2);
  const std::string test = "  <t yuvfile=\"" + clip +
                           "\" encodetype=\"1\" width=\"16\" height=\"16\" fps=\"30\" "
                           "frameCount=\"2\"><QPISlice value=\"30\"/></t>\n";
  WriteFile(dir.File("a.xml"), "<r>\n" + test + test + test + "</r>\n");
  std::vector<CheckFinding> findings;
  CheckConfigFile(dir.File("a.xml"), CheckOptions(), findings);
  EXPECT_EQ(Texts(findings),
            std::vector<std::string>{
                dir.File("a.xml") +
                ":2: encodetype 1 (NVIDIA H264/AVC Codec) does not run on this machine: "
                "h264_nvenc: Cannot load libcuda.so.1; its rows fail (zrharness 1 probes it) "
                "(also the cases at lines 3, 4)"});
  EXPECT_TRUE(HasProblem(findings));
  // Without the probe, only the table is consulted.
  findings.clear();
  // The fake still refuses id 1 here, so an empty result shows that the encoder was not opened.
  CheckOptions noProbe;
  noProbe.probeEncoders = false;
  CheckConfigFile(dir.File("a.xml"), noProbe, findings);
  // The message after << is evaluated only when the expectation fails, that is when there is a
  // first finding to index.
  EXPECT_TRUE(findings.empty()) << Texts(findings)[0];
}

// A Y4M clip's header stands in for the size and rate the case leaves out; a header the run
// cannot use, a case that disagrees with it, or a raw clip not a whole number of frames of its
// pixfmt is a problem named with its line.
TEST(ConfigCheck, ReadsY4mHeadersAndSizesRawClipsByTheirFormat) {
  fake::Reset();
  TempDir dir;
  // A 16x16 picture in 4:2:0 takes 16 * 16 * 3 / 2 = 384 bytes after its FRAME line.
  const std::string frame = "FRAME\n" + std::string(16 * 16 * 3 / 2, 'a');
  WriteFile(dir.File("good.y4m"), "YUV4MPEG2 W16 H16 F30000:1001 C420\n" + frame + frame);
  WriteFile(dir.File("mono.y4m"), "YUV4MPEG2 W16 H16 F25:1 Cmono\n" + frame);
  // 16 * 16 * 2 = 512 bytes a frame, 2,560 in all. Read as yuv444p a frame takes 768 bytes, and
  // 2,560 / 768 leaves a remainder, which is the mistake of the last case.
  WriteFile(dir.File("c.yuv"), std::string(16 * 16 * 2 * 5, 'a'));  // 5 frames of yuv422p
  // The attributes come from the caller, so a case can leave out the size and rate that a Y4M
  // header supplies.
  const auto test = [](const std::string& clip, const std::string& attributes) {
    return "  <t yuvfile=\"" + clip + "\" encodetype=\"100\" frameCount=\"2\" " + attributes +
           "><QPISlice value=\"30\"/></t>\n";
  };
  WriteFile(
      dir.File("a.xml"),
      "<r>\n" + test(dir.File("good.y4m"), "") + test(dir.File("mono.y4m"), "") +
          test(dir.File("good.y4m"), "width=\"32\"") +
          test(dir.File("c.yuv"), "width=\"16\" height=\"16\" fps=\"25\" pixfmt=\"yuv422p\"") +
          test(dir.File("c.yuv"), "width=\"16\" height=\"16\" fps=\"25\" pixfmt=\"yuv444p\"") +
          "</r>\n");
  std::vector<CheckFinding> findings;
  CheckOptions noProbe;
  noProbe.probeEncoders = false;
  CheckConfigFile(dir.File("a.xml"), noProbe, findings);
  const std::string at = dir.File("a.xml") + ":";
  EXPECT_EQ(Texts(findings),
            (std::vector<std::string>{
                at + "3: clip " + dir.File("mono.y4m") +
                    ": Y4M header: colour space Cmono (monochrome) is not read: the harness "
                    "compares three planes; the accepted ones are 420jpeg, 420mpeg2, 420paldv, "
                    "420, 422, 444 and 420p10, 422p10, 444p10, 420p12, 422p12, 444p12: its rows "
                    "fail",
                at + "4: clip " + dir.File("good.y4m") +
                    ": width 32 of the case disagrees with the Y4M header's W16: its rows fail",
                at + "6: clip " + dir.File("c.yuv") +
                    " holds 2,560 bytes, not a whole number of 16x16 yuv444p frames (768 bytes "
                    "each): width and height are probably not the clip's; no usual picture size "
                    "fits either"}))
      << Texts(findings).size();
}

TEST(ConfigCheck, FindingsOfAFileAreBounded) {
  fake::Reset();
  TempDir dir;
  std::string body = "<r>\n";
  // Each case names a different missing clip, so the findings differ and cannot be folded into one
  // line naming the other cases.
  for (int i = 0; i < 300; ++i) {
    body += "<t yuvfile=\"" + dir.File("missing" + std::to_string(i) + ".yuv") +
            "\" encodetype=\"100\" width=\"16\" height=\"16\" fps=\"30\" frameCount=\"2\" "
            "rc_mode=\"2\"><bitrate value=\"100\"/></t>\n";
  }
  WriteFile(dir.File("a.xml"), body + "</r>\n");
  std::vector<CheckFinding> findings;
  CheckConfigFile(dir.File("a.xml"), CheckOptions(), findings);
  // The extra entry is the closing line that counts what was left out. ASSERT stops the test here
  // on a wrong size, so back() is not called on an empty vector.
  ASSERT_EQ(findings.size(), kMaxFindingsPerFile + 1);
  // The 200 is written out: a change to kMaxFindingsPerFile or to the 300 cases above must change
  // this text too.
  EXPECT_EQ(findings.back().text, dir.File("a.xml") +
                                      ": 200 more findings are not shown; fix the ones above and "
                                      "check again");
}

// A case's scales: a text the reader refuses is its problem (shown by -check through the
// reader's reasons); scales it reads but whose clip cannot be scaled are the check's own.
TEST(ConfigCheck, ScalesOnClipsThatCannotBeScaledAreProblems) {
  fake::Reset();
  TempDir dir;
  // 128x96 puts the scales on both sides of the 64-sample bound: 1.5 leaves a height of exactly
  // 64, which passes, while 2 leaves 48.
  WriteNumberedClip(dir.File("c.yuv"), 128, 96, 2);
  const std::string frame = "FRAME\n" + std::string(128 * 96 * 3 / 2, 'a');
  WriteFile(dir.File("c.y4m"), "YUV4MPEG2 W128 H96 F30:1 C420\n" + frame + frame);
  const std::string rest = "encodetype=\"100\" fps=\"30\" frameCount=\"2\"";
  WriteFile(dir.File("a.xml"),
            "<r>\n"
            "  <t yuvfile=\"" +
                dir.File("c.yuv") + "\" width=\"128\" height=\"96\" " + rest +
                " scales=\"1;1.5\"><QPISlice value=\"30\"/></t>\n"
                "  <t yuvfile=\"" +
                dir.File("c.y4m") + "\" " + rest +
                " scales=\"1;2\"><QPISlice value=\"30\"/></t>\n"
                "  <t yuvfile=\"" +
                dir.File("c.yuv") + "\" width=\"128\" height=\"96\" " + rest +
                " scales=\"2;3\"><QPISlice value=\"30\"/></t>\n"
                "</r>\n");
  std::vector<CheckFinding> findings;
  CheckConfigFile(dir.File("a.xml"), CheckOptions(), findings);
  const std::vector<std::string> texts = Texts(findings);
  // Guards the indexing below; a wrong count prints the texts instead of reading past the end.
  ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
  // The Y4M problem ends the check of that case, so its scale 2 adds no note about 64x48.
  EXPECT_EQ(texts[0], dir.File("a.xml") + ":3: scales=\"1;2\": scales take raw clips, not Y4M (" +
                          dir.File("c.y4m") + "): its rows at scales other than 1 fail");
  // The width of 64 is still enough; the height of 48 alone brings the note.
  EXPECT_EQ(texts[1], dir.File("a.xml") +
                          ":4: note: scales=\"2;3\": scale 2 gives 64x48, under 64 samples a side: "
                          "many encoders refuse such pictures");
  EXPECT_EQ(texts[2], dir.File("a.xml") +
                          ":4: note: scales=\"2;3\": scale 3 gives 42x32, under 64 samples a side: "
                          "many encoders refuse such pictures");
  // The two notes are no problems, so this rests on the Y4M case.
  EXPECT_TRUE(HasProblem(findings));
}
