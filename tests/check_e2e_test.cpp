// zrharness -check end to end: the built harness with the real encoder library, run in a small
// work folder (configure/ and clips/ inside it, result/ beside it) with one mistake each; every
// mistake is named on standard output, a clean folder gives nothing and status 0. Also what
// -compare shows of the same check, and what the reader's encodings give in a real table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::WriteNumberedClip;

// These constants size the clip file, while Element and the hand-written test elements spell 176
// and 144 out as text. A change here must be made there too, or the clip's bytes no longer divide
// into the frames the configuration describes.
constexpr int kWidth = 176;  // QCIF: small clips, quick encodes
constexpr int kHeight = 144;
// Sets both the clip's length and Element's default frameCount. The expected texts rely on the
// value 4: the clip is 4 x 38,016 = 152,064 bytes, which the 4:2:2 case reads as 3 frames of
// 50,688 bytes.
constexpr int kFrames = 4;

// One test element; extra attributes go behind the usual ones.
std::string Element(const std::string& extra = "",
                    const std::string& children = "<QPISlice value=\"30\"/>",
                    const std::string& clip = "clips/clip.yuv", int encodeType = 100,
                    int frameCount = kFrames) {
  // The element takes exactly three lines of XML: the opening tag, the children, the closing tag.
  // The line numbers in the expected findings count on that. The preset label and the optstring
  // agree on "fast", so the defaults give no finding about a label that is not set.
  return "  <test yuvfile=\"" + clip + "\" encodetype=\"" + std::to_string(encodeType) +
         "\" width=\"176\" height=\"144\" fps=\"30\" frameCount=\"" + std::to_string(frameCount) +
         "\" rc_mode=\"0\" preset=\"fast\" optstring=\"preset=fast\"" +
         (extra.empty() ? "" : " " + extra) + ">\n    " + children + "\n  </test>\n";
}

// element with its rc_mode="0" replaced by rc_mode="MODE".
std::string WithRcMode(std::string element, int mode) {
  // The element must hold rc_mode="0", as what Element builds does. Without it find gives npos and
  // replace throws std::out_of_range.
  const size_t at = element.find("rc_mode=\"0\"");
  // 11 is the length of rc_mode="0", both quotes included, so the whole attribute is swapped and
  // the rest of the tag stays as it was.
  element.replace(at, 11, "rc_mode=\"" + std::to_string(mode) + "\"");
  return element;
}

std::string Document(const std::string& tests) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tests>\n" + tests + "</tests>\n";
}

// A run folder: ROOT/work with configure/ and clips/clip.yuv (QCIF, 4 frames), ROOT/result.
class RunFolder {
 public:
  // The order matters: work/ must exist before the folders inside it, and clips/ before the clip
  // is written. The results of mkdir are not looked at, so a folder that could not be made shows
  // up later as an unexpected finding.
  RunFolder() {
    mkdir(Work("").c_str(), 0755);
    mkdir(Work("configure").c_str(), 0755);
    mkdir(Work("clips").c_str(), 0755);
    mkdir(root_.File("result").c_str(), 0755);
    WriteNumberedClip(Work("clips/clip.yuv"), kWidth, kHeight, kFrames);
  }
  // An empty name gives the work folder itself with a slash at its end, which serves both as a
  // path to create and as the folder the harness is started in.
  std::string Work(const std::string& name) const { return root_.File("work/" + name); }
  std::string Root(const std::string& name) const { return root_.File(name); }
  // The default name t.xml is part of most expected findings ("configure/t.xml:3: ..."). Another
  // name is given where the name itself is the mistake.
  void Config(const std::string& xml, const std::string& name = "t.xml") const {
    WriteFile(Work("configure/" + name), xml);
  }
  // Starts the harness inside work/, because it finds configure/, the clips and ../result relative
  // to its current folder. The default arguments run the check, and the -compare tests pass their
  // own.
  ProcessResult Run(const std::vector<std::string>& args = {"-check"}) const {
    return RunProgram(testing_support::BinaryFolder() + "zrharness", args, Work(""), 300);
  }

 private:
  TempDir root_;
};

// Asks the harness itself by running it with just the encoder's id in an empty folder. Status 0
// means the encoder runs here, and any other status counts as no.
bool EncoderRunsHere(int id) {
  TempDir folder;
  return RunProgram(testing_support::BinaryFolder() + "zrharness", {std::to_string(id)},
                    folder.path(), 120)
             .status == 0;
}

}  // namespace

TEST(CheckE2e, ACleanFolderGivesNothingAndStatusZero) {
  RunFolder folder;
  // The bitrate element needs rc_mode 2, since bitrate values under rc_mode 0 are a finding of
  // their own (NamesWhatWouldGoWrongOnlyAtRunTime expects it).
  folder.Config(Document(Element() + WithRcMode(Element("", "<bitrate value=\"100;200\"/>"), 2)));
  const ProcessResult run = folder.Run();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The status alone would not prove the folder clean, because a note also leaves it at 0. The
  // empty output rules out notes as well.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// Each folder holds one mistake; the check names it (every expected part is on one line) and
// returns 1, or 0 for a note alone.
TEST(CheckE2e, EveryMistakeIsNamed) {
  // One row per mistake. To add a case, give a name for the failure message, a function that
  // spoils a fresh folder, the parts of the finding and the status.
  const struct {
    const char* what;
    // Called after RunFolder's constructor, so it finds the full folder tree and the good clip,
    // and may add to them or take them away. No configuration exists until it writes one.
    std::function<void(const RunFolder&)> make;
    // The parts may stand in any order on the line, but all of them must be on the same one. Parts
    // spread over two findings do not count.
    std::vector<std::string> expected;  // parts of one line of standard output
    int status;
  } cases[] = {
      {"attribute in the wrong case",
       [](const RunFolder& f) { f.Config(Document(Element("framecount=\"4\""))); },
       {"configure/t.xml:3: unknown attribute \"framecount\"", "did you mean \"frameCount\"?"},
       1},
      {"element in the wrong case",
       [](const RunFolder& f) { f.Config(Document(Element("", "<QPIslice value=\"30\"/>"))); },
       {"configure/t.xml:4: unknown element <QPIslice>", "did you mean <QPISlice>?"},
       1},
      {"commas between the QPs",
       [](const RunFolder& f) {
         f.Config(Document(Element("", "<QPISlice value=\"22,27,32,37\"/>")));
       },
       {"configure/t.xml:4:", "\"22,27,32,37\" is read as the one number 22",
        "(write 22;27;32;37)"},
       1},
      {"a preset label the optstring does not set",
       [](const RunFolder& f) {
         f.Config(
             Document("  <test yuvfile=\"clips/clip.yuv\" encodetype=\"100\" width=\"176\" "
                      "height=\"144\" fps=\"30\" frameCount=\"4\" preset=\"placebo\">\n"
                      "    <QPISlice value=\"30\"/>\n  </test>\n"));
       },
       {"configure/t.xml:3: preset=\"placebo\" is only a label",
        "the optstring sets no preset= item", "add preset=placebo to optstring"},
       1},
      {"a missing clip",
       [](const RunFolder& f) {
         f.Config(Document(Element("", "<QPISlice value=\"30\"/>", "clips/no.yuv")));
       },
       {"configure/t.xml:3: clip clips/no.yuv does not exist (looked for from "},
       1},
      {"a clip that is a folder",
       [](const RunFolder& f) {
         mkdir(f.Work("clips/dir.yuv").c_str(), 0755);
         f.Config(Document(Element("", "<QPISlice value=\"30\"/>", "clips/dir.yuv")));
       },
       {"clip clips/dir.yuv is a directory, not a regular file"},
       1},
      {"a clip of another picture size",
       [](const RunFolder& f) {
         // 352 x 288 x 1.5 is 152,064 bytes a frame, times 30 is 4,561,920. At 320x240 a frame is
         // 115,200 bytes, which gives 39.6 frames and so the finding. The same bytes are exactly
         // 120 QCIF frames of 38,016, which is why QCIF is suggested beside CIF.
         WriteNumberedClip(f.Work("clips/cif.yuv"), 352, 288, 30);  // 4,561,920 bytes
         f.Config(
             Document("  <test yuvfile=\"clips/cif.yuv\" encodetype=\"100\" width=\"320\" "
                      "height=\"240\" fps=\"30\" frameCount=\"4\">\n"
                      "    <QPISlice value=\"30\"/>\n  </test>\n"));
       },
       {"clip clips/cif.yuv holds 4,561,920 bytes, not a whole number of 320x240 4:2:0 frames "
        "(115,200 bytes each)",
        "sizes that fit: QCIF 176x144 (120 frames), ", "CIF 352x288 (30 frames)"},
       1},
      {"frameCount beyond the clip (a note)",
       [](const RunFolder& f) {
         // Asks for 10 frames of a clip that holds 4. Running past the end is a note and not a
         // problem, so the expected status is 0.
         f.Config(Document(Element("", "<QPISlice value=\"30\"/>", "clips/clip.yuv", 100, 10)));
       },
       {"configure/t.xml:3: note: frameCount 10 is more than the 4 176x144 frames of "
        "clips/clip.yuv",
        "the clip repeats"},
       0},
      {"extra metrics of a 4:2:2 clip (a note)",
       [](const RunFolder& f) {
         // The 4:2:0 clip's bytes are three whole 4:2:2 frames of the same size.
         f.Config(Document(Element("metrics=\"xpsnr,ciede2000\" pixfmt=\"yuv422p\"",
                                   "<QPISlice value=\"30\"/>", "clips/clip.yuv", 100, 3)));
       },
       {"configure/t.xml:3: note: metrics=\"xpsnr,ciede2000\": xpsnr,ciede2000 are measured on "
        "4:2:0 clips of even width and height only, not on yuv422p 176x144: its rows leave them "
        "empty"},
       0},
      {"MS-SSIM of a picture too small for its scales (a note)",
       [](const RunFolder& f) { f.Config(Document(Element("metrics=\"all\""))); },
       {"configure/t.xml:3: note: metrics=\"all\": ms-ssim needs at least 176 samples each way "
        "for its five scales: 176x144 leaves it empty"},
       0},
      {"a VMAF metric whose model is in none of the folders (a problem)",
       [](const RunFolder& f) { f.Config(Document(Element("metrics=\"vmaf\""))); },
       {"configure/t.xml:3: metrics=\"vmaf\": VMAF model vmaf_v0.6.1.json not found; looked in "
        "/usr/local/share/model, /usr/share/model (give the folder with -vmaf-models DIR or "
        "ZR_VMAF_MODELS; the published models: https://github.com/Netflix/vmaf/tree/master/model): "
        "its rows fail"},
       1},
      {"an encoder id without a row",
       [](const RunFolder& f) {
         f.Config(
             Document("  <test yuvfile=\"clips/clip.yuv\" encodetype=\"7\" width=\"176\" "
                      "height=\"144\" fps=\"30\" frameCount=\"4\">\n"
                      "    <QPISlice value=\"30\"/>\n  </test>\n"));
       },
       {"configure/t.xml:3: encodetype 7 has no encoder"},
       1},
      {"a QP outside the encoder's range and a bitrate of 0",
       [](const RunFolder& f) {
         // 30 lies inside 0..51 and 60 outside. Just the QP finding is looked for here, and a
         // bitrate of 0 has its own case further down.
         f.Config(Document(Element("", "<QPISlice value=\"30;60\"/><bitrate value=\"0\"/>")));
       },
       {"configure/t.xml:3: QP 60 outside the range 0..51 that Libx264 Codec codes as given"},
       1},
      {"a QP outside an AV1 encoder's range",
       [](const RunFolder& f) {
         // The range belongs to the encoder: 100 would be too high for x264's 0..51 but fits
         // 0..255 here, and 256 is the first value past the end.
         f.Config(
             Document("  <test yuvfile=\"clips/clip.yuv\" encodetype=\"202\" width=\"176\" "
                      "height=\"144\" fps=\"30\" frameCount=\"4\" optstring=\"speed=10\">\n"
                      "    <QPISlice value=\"100;256\"/>\n  </test>\n"));
       },
       {"configure/t.xml:3: QP 256 outside the range 0..255 that Rav1e AV1 Codec codes as given"},
       1},
      {"a libaom preset label the optstring does not set as cpu-used",
       [](const RunFolder& f) {
         // The optstring does hold preset=8, yet the label still counts as unset, because for this
         // encoder the check looks for a cpu-used= item.
         f.Config(
             Document("  <test yuvfile=\"clips/clip.yuv\" encodetype=\"201\" width=\"176\" "
                      "height=\"144\" fps=\"30\" frameCount=\"4\" preset=\"8\" "
                      "optstring=\"preset=8\">\n    <QPISlice value=\"30\"/>\n  </test>\n"));
       },
       {"configure/t.xml:3: preset=\"8\" is only a label", "the optstring sets no cpu-used= item",
        "add cpu-used=8 to optstring"},
       1},
      {"a bitrate of 0",
       [](const RunFolder& f) { f.Config(Document(Element("", "<bitrate value=\"0;100\"/>"))); },
       {"configure/t.xml:3: bitrate 0 is no target bitrate"},
       1},
      {"no result folder",
       [](const RunFolder& f) {
         // rmdir removes only an empty folder. That holds here because no run has written a table
         // yet.
         rmdir(f.Root("result").c_str());
         f.Config(Document(Element()));
       },
       {"../result: no such folder (looked for from ", "mkdir ../result"},
       1},
      {"a file where the result folder should be",
       [](const RunFolder& f) {
         // The folder has to go first, since a file cannot be written under a name that a
         // directory still holds.
         rmdir(f.Root("result").c_str());
         WriteFile(f.Root("result"), "");
         f.Config(Document(Element()));
       },
       {"../result: cannot take new files (is not a folder)"},
       1},
      {"a configuration name in upper case",
       [](const RunFolder& f) { f.Config(Document(Element()), "t.XML"); },
       {"configure/t.XML: not run: -compare runs only names that hold \".xml\" in lower case; "
        "rename it to t.xml"},
       1},
      {"an empty configure folder", [](const RunFolder&) {}, {"configure: the folder is empty"}, 1},
      {"no configure folder",
       [](const RunFolder& f) { rmdir(f.Work("configure").c_str()); },
       {"configure: no such folder (looked for from "},
       1},
      {"XML that is not well-formed",
       [](const RunFolder& f) { f.Config("<tests>\n<test yuvfile=\"a\">\n</tests>\n"); },
       {"configure/t.xml: unreadable XML: Error=XML_ERROR_TAG_MISMATCH"},
       1},
  };
  // The VMAF case finds no model: none in the environment's folder (libvmaf's install folders
  // hold none on the machines this runs on: Debian has no libvmaf).
  testing_support::ScopedEnv noModels("ZR_VMAF_MODELS", "");
  // A new RunFolder for every case keeps one mistake from showing up in the findings of the next.
  for (const auto& c : cases) {
    RunFolder folder;
    c.make(folder);
    const ProcessResult run = folder.Run();
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out << run.err;
    // Stays false when the output is empty, so a case whose mistake goes unnoticed fails.
    bool found = false;
    size_t start = 0;
    // Walks the output line by line and stops at the first line that holds all the parts. After a
    // final line break start equals the size, so no empty last line is tried.
    while (!found && start < run.out.size()) {
      const size_t end = run.out.find('\n', start);
      const std::string line = run.out.substr(start, end - start);
      // Each line starts as a match, and any missing part undoes it. The loop's condition then
      // decides whether another line is needed.
      found = true;
      for (const std::string& part : c.expected)
        found = found && line.find(part) != std::string::npos;
      // A last line without a line break gives npos. Jumping to the size ends the loop, where npos
      // + 1 would wrap to 0 and read the output again from its start.
      start = end == std::string::npos ? run.out.size() : end + 1;
    }
    EXPECT_TRUE(found) << c.what << ":\n" << run.out;
    EXPECT_EQ(run.err, "") << c.what;
  }
}

// What only goes wrong once the rows run: bitrate rows at constant QP, a clip read at another
// size than its name says (its byte count divides by both), options the encoder refuses (at run
// time every picture of every row says so), and QP rows of 10-bit clips by x264 and x265.
TEST(CheckE2e, NamesWhatWouldGoWrongOnlyAtRunTime) {
  RunFolder folder;
  // 176x144 4:2:0 is 38,016 bytes a frame, as 352x72 is.
  WriteNumberedClip(folder.Work("clips/fore_176x144.yuv"), kWidth, kHeight, kFrames);
  // An absolute path, as ffmpeg writes the file, while the configuration names the same clip
  // relative to the work folder.
  const std::string ten = folder.Work("clips/ten.y4m");
  // Makes two 10-bit frames. "-strict -1" is needed because ffmpeg otherwise refuses to write
  // pixel formats outside the plain YUV4MPEG ones. Without this clip the expected 10-bit note
  // could not appear, so a failure ends the test here.
  ASSERT_EQ(
      RunProgram("ffmpeg",
                 {"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=176x144:r=30", "-frames:v", "2",
                  "-pix_fmt", "yuv420p10le", "-strict", "-1", "-f", "yuv4mpegpipe", "-y", ten},
                 folder.Work(""), 120)
          .status,
      0);
  // The common end of both 10-bit elements. It gives no width, height or fps, because a .y4m file
  // carries them in its own header.
  const std::string tenBit = "frameCount=\"2\" rc_mode=\"0\"><QPISlice value=\"30\"/></test>\n";
  folder.Config(Document(
      Element("", "<bitrate value=\"500;1000\"/>") +
      "  <test yuvfile=\"clips/fore_176x144.yuv\" encodetype=\"100\" width=\"352\" "
      "height=\"72\" fps=\"30\" frameCount=\"4\" rc_mode=\"0\"><QPISlice value=\"30\"/></test>\n" +
      "  <test yuvfile=\"clips/clip.yuv\" encodetype=\"100\" width=\"176\" height=\"144\" "
      "fps=\"30\" frameCount=\"4\" rc_mode=\"0\" optstring=\"nosuchopt=1\">"
      "<QPISlice value=\"30\"/></test>\n" +
      "  <test yuvfile=\"clips/clip.yuv\" encodetype=\"100\" width=\"176\" height=\"144\" "
      "fps=\"30\" frameCount=\"4\" rc_mode=\"0\" optstring=\"preset=fsat\">"
      "<QPISlice value=\"30\"/></test>\n" +
      "  <test yuvfile=\"clips/ten.y4m\" encodetype=\"100\" " + tenBit +
      "  <test yuvfile=\"clips/ten.y4m\" encodetype=\"101\" " + tenBit));
  const ProcessResult run = folder.Run();
  EXPECT_EQ(run.status, 1);
  // The last entry is one note for the pair of 10-bit elements, given at the first of them. Its
  // shift of 12 is 6 QP steps for each of the 2 bits above 8.
  const std::vector<std::string> lines = {
      "configure/t.xml:3: rc_mode=\"0\" (constant QP) with <bitrate> values 500, 1000: those rows "
      "are encoded at constant QP 0, not at their bitrate",
      "configure/t.xml:6: clip clips/fore_176x144.yuv is named for 176x144, but the case gives "
      "352x72: the rows would read its frames at the wrong size",
      "configure/t.xml:7: encodetype 100 (Libx264 Codec) does not open with the case's settings "
      "(optstring \"nosuchopt=1\", yuv420p, opened at 64x64): libx264: configString: no option "
      "\"nosuchopt\": its rows fail; correct what it names",
      "configure/t.xml:8: encodetype 100 (Libx264 Codec) does not open with the case's settings "
      "(optstring \"preset=fsat\", yuv420p, opened at 64x64): libx264: Error setting preset/tune "
      "fsat/(null): its rows fail; correct what it names",
      "configure/t.xml:9: note: QP rows of 10-bit clips by encoders whose QP scales differ at "
      "that depth (TK265 as at 8 bits, X264 shifted by 12)",
  };
  // Each finding is searched for by itself, so their order is free and further findings would not
  // fail the test.
  for (const std::string& line : lines) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

TEST(CheckE2e, TheBundledSampleIsClean) {
  RunFolder folder;
  // ZR_SAMPLE_CONFIG has to come from the build as the path of the sample. The test reads the real
  // file, so an edit to the sample that brings in a mistake fails here.
  WriteFile(folder.Work("configure/sample.xml"), ReadFile(ZR_SAMPLE_CONFIG));
  // The names, size and length must fit what the sample's elements ask for. A clip that is missing
  // or too short would itself be reported and break the empty output expected below.
  for (const char* source : {"testsrc2", "mandelbrot"}) {
    ASSERT_TRUE(testing_support::MakeTestSourceClip(
        folder.Work("clips/" + std::string(source) + "_352x288.yuv"), 352, 288, 60, source));
  }
  const ProcessResult run = folder.Run();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// -check names the missing decoder, and -compare stops with the same line before its first row:
// nothing is encoded, no table is begun.
TEST(CheckE2e, ADecoderMissingFromPathIsNamedAndStopsCompareBeforeItsFirstRow) {
  RunFolder folder;
  // The configuration has no mistake of its own, so the missing decoder is what turns the status
  // to 1.
  folder.Config(Document(Element()));
  TempDir emptyBin;
  // Replaces the whole PATH with one empty folder, for both runs below. It is declared after
  // emptyBin, so it is destroyed before that folder is.
  testing_support::ScopedEnv path("PATH", emptyBin.path());
  const std::string line =
      "ffmpeg: not found on PATH: -compare decodes every row with it, so it stops before its "
      "first row; install it (apt-get install ffmpeg) or put it on PATH\n";
  const ProcessResult check = folder.Run();
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find(line), std::string::npos) << check.out;
  const ProcessResult compare = folder.Run({"-compare"});
  EXPECT_EQ(compare.status, 1);
  // Stricter than for -check: the line must be the entire standard output, so not even the "remove
  // result.txt" that opens a table's report may come before it.
  EXPECT_EQ(compare.out, line);
  EXPECT_EQ(compare.err.find("ffmpeg"), std::string::npos) << compare.err;
  // The bitstream would lie beside the clip under its name plus .h264. Its absence shows that no
  // encode began, and the two checks after it show the same for the table and its partial file.
  EXPECT_FALSE(testing_support::FileExists(folder.Work("clips/clip.yuv.h264")));
  EXPECT_FALSE(testing_support::FileExists(folder.Root("result/t.xml.csv")));
  EXPECT_FALSE(testing_support::FileExists(folder.Root("result/t.xml.csv.partial")));
}

// An option that makes the encoder write files or run passes is named, at the top of the
// optstring or inside a params option; ZR_ALLOW_FILE_OPTIONS=1 lets it through.
TEST(CheckE2e, AnOptionThatWritesFilesOrRunsPassesIsNamedUnlessAllowed) {
  RunFolder folder;
  // Swaps the optstring that Element writes for another one. It works only on elements from
  // Element, because the usual text must be found, or replace throws.
  const auto withOptions = [](std::string element, const std::string& options) {
    const std::string usual = "optstring=\"preset=fast\"";
    return element.replace(element.find(usual), usual.size(), "optstring=\"" + options + "\"");
  };
  folder.Config(Document(withOptions(Element(), "preset=fast stats=s.log") +
                         withOptions(Element("", "<QPISlice value=\"30\"/>", "clips/clip.yuv", 101),
                                     "preset=fast x265-params=csv=log.csv") +
                         // SVT-AV1 crashes as it opens with it: -check must not open it to look.
                         withOptions(Element("", "<QPISlice value=\"30\"/>", "clips/clip.yuv", 200),
                                     "preset=fast svtav1-params=pass=2:stats=MISSING")));
  const ProcessResult run = folder.Run();
  EXPECT_EQ(run.status, 1);
  for (const std::string& finding :
       {std::string("configure/t.xml:3: optstring item \"stats=s.log\": stats makes the encoder "
                    "read or write files of its own or run more than one pass: its rows are "
                    "refused; remove it, or set ZR_ALLOW_FILE_OPTIONS=1 to run it\n"),
        std::string("configure/t.xml:6: optstring item \"x265-params=csv=log.csv\": csv makes "
                    "the encoder read or write files of its own or run more than one pass: its "
                    "rows are refused; remove it, or set ZR_ALLOW_FILE_OPTIONS=1 to run it\n")}) {
    EXPECT_NE(run.out.find(finding), std::string::npos) << finding << run.out;
  }
  // Checks just the beginning of the finding. Of the two options inside svtav1-params, pass and
  // stats, it is pass, the first, that is named.
  EXPECT_NE(run.out.find("configure/t.xml:9: optstring item \"svtav1-params=pass=2:stats="
                         "MISSING\": pass makes"),
            std::string::npos)
      << run.out;
  // Set after the first run, so only the second one sees the permission.
  const testing_support::ScopedEnv allowed("ZR_ALLOW_FILE_OPTIONS", "1");
  const ProcessResult allowedRun = folder.Run();
  // Allowing the options lifts the refusal but promises no clean result: other findings may
  // remain, so 0 and 1 both pass. The next line asks only that no optstring item is named any
  // more.
  EXPECT_LT(allowedRun.status, 2) << allowedRun.out << allowedRun.err;
  EXPECT_EQ(allowedRun.out.find("optstring item"), std::string::npos);
}

TEST(CheckE2e, AnEncoderThatDoesNotRunHereIsNamed) {
  // The finding can appear only where encoder 1 does not work, so a machine that runs it skips the
  // test instead of failing it.
  if (EncoderRunsHere(1)) GTEST_SKIP() << "this machine runs NVENC";
  RunFolder folder;
  folder.Config(Document(Element("", "<QPISlice value=\"30\"/>", "clips/clip.yuv", 1)));
  const ProcessResult run = folder.Run();
  EXPECT_EQ(run.status, 1);
  // The expected text stops before the reason, which may differ from machine to machine.
  EXPECT_NE(run.out.find("configure/t.xml:3: encodetype 1 (NVIDIA H264/AVC Codec) does not run on "
                         "this machine: "),
            std::string::npos)
      << run.out;
}

TEST(CheckE2e, OptionsAreRefusedWithTheUsage) {
  RunFolder folder;
  // The configure folder is empty here, which a plain -check reports on standard output. The empty
  // output expected below thus shows that the bad option stopped the run before anything was
  // checked.
  const ProcessResult run = folder.Run({"-check", "-jobs", "4"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // Compared as a whole, so a change to the harness's usage text has to be copied here.
  EXPECT_EQ(
      run.err,
      "zrharness: -check takes no options, not \"-jobs\"\n"
      "usage: zrharness [-all | ID | -compare [-jobs N] [-threads T] [-keep-decode] "
      "[-metrics LIST] [-vmaf-models DIR] [-fresh] [-quiet] | -check | -encoders | -scale OPTIONS | -unit | -circle | -h]\n");
}

// -compare shows the check's findings on standard error before its first row; its standard
// output is the report it always was.
TEST(CheckE2e, CompareShowsTheWarningsOnStandardErrorOnly) {
  RunFolder folder;
  // Two mistakes in one element: the misspelled attribute is reported on the tag's line, and the
  // comma in the QP list brings the hint to write 30;35.
  folder.Config(Document(Element("framecount=\"4\"", "<QPISlice value=\"30,35\"/>")));
  const ProcessResult run = folder.Run({"-compare"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("configure/t.xml:3: unknown attribute \"framecount\""), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("(write 30;35)"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("framecount"), std::string::npos) << run.out;
  // Position 0 means the report still opens with its usual first line, with no finding before it.
  EXPECT_EQ(run.out.find("remove result.txt\n"), 0u) << run.out;
}

// A Latin-1 document's texts reach the table as UTF-8, the characters the file means.
TEST(CheckE2e, ALatin1PresetReachesTheTableAsUtf8) {
  RunFolder folder;
  // Written in full because Document declares UTF-8, where a lone E9 byte would not be valid. The
  // escape \xE9 ends at the backslash that follows it; a hex digit there would be read as part of
  // it.
  folder.Config(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<tests>\n"
      "  <test yuvfile=\"clips/clip.yuv\" encodetype=\"100\" width=\"176\" height=\"144\" "
      "fps=\"30\" frameCount=\"4\" rc_mode=\"0\" preset=\"caf\xE9\">\n"
      "    <QPISlice value=\"30\"/>\n  </test>\n</tests>\n");
  const ProcessResult run = folder.Run({"-compare"});
  // The row is written and the status is still 1, so the table read below is what tells whether
  // the text came through.
  EXPECT_EQ(run.status, 1) << run.out;
  const std::string table = ReadFile(folder.Root("result/t.xml.csv"));
  // Latin-1 E9 is code point U+00E9, which UTF-8 writes as the two bytes C3 A9. The commas on both
  // sides pin the text to the whole PRESET column, right after the codec's name.
  EXPECT_NE(table.find(", X264,caf\xC3\xA9,"), std::string::npos) << table;
}
