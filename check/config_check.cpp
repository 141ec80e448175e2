/*
 * Finds what would make a batch of encodes fail or give misleading rows, without encoding the
 * clips. The folder check picks file names by the batch's own rule, loads each file and takes its
 * cases through a series of checks, most of which work on the case as its clip's header completes
 * it. Findings of one file gather in a collector that merges equal texts, and one support cache
 * serves the whole folder, so an encoder is not probed again for each case. The same path serves
 * the check mode, which turns the findings into an exit status, and the warnings of a -compare
 * run, which probe no encoder and leave out what the batch says itself.
 */
#include "check/config_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/encoder_support.h"
#include "check/scales_check.h"
#include "config/config_reader.h"
#include "config/file_options.h"
#include "config/test_case.h"
#include "encode/clip.h"
#include "encode/frame_source.h"
#include "encoder/encoder_catalog.h"
#include "metric/metric_table.h"
#include "platform/directory.h"
#include "platform/file_access.h"
#include "platform/files.h"
#include "quality/psnr_ssim.h"
#include "results/vmaf_model_file.h"

namespace check {

namespace {

// The decoder -compare starts for every row.
constexpr char kDecoderProgram[] = "ffmpeg";

// Picture sizes clips usually come in, to name the ones a clip's byte count fits.
const struct UsualSize {
  const char* name;  // "" when the size has no name of its own
  int32_t width;
  int32_t height;
} kUsualSizes[] = {
    {"SQCIF", 128, 96}, {"QCIF", 176, 144},     {"QQVGA", 160, 120},  {"QVGA", 320, 240},
    {"SIF", 352, 240},  {"CIF", 352, 288},      {"", 416, 240},       {"", 640, 360},
    {"VGA", 640, 480},  {"", 704, 480},         {"4CIF", 704, 576},   {"NTSC", 720, 480},
    {"PAL", 720, 576},  {"", 832, 480},         {"", 854, 480},       {"qHD", 960, 540},
    {"XGA", 1024, 768}, {"720p", 1280, 720},    {"SXGA", 1280, 1024}, {"1080p", 1920, 1080},
    {"2K", 2048, 1080}, {"1440p", 2560, 1440},  {"", 2560, 1600},     {"4K UHD", 3840, 2160},
    {"4K", 4096, 2160}, {"8K UHD", 7680, 4320},
};

std::string SizeText(int32_t width, int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Returns the usual sizes of which bytes holds a whole number of 4:2:0 frames, with that number:
// "QCIF 176x144 (120 frames), CIF 352x288 (30 frames)"; "" when none fits.
std::string SizesThatFit(uint64_t bytes) {
  // One byte count can fit several sizes: 4561920 bytes are 120 QCIF frames of 38016 bytes, but
  // also 36 SIF frames of 126720 and 30 CIF frames of 152064. The list therefore offers candidates
  // and does not decide between them.
  std::string fits;
  for (const UsualSize& size : kUsualSizes) {
    const uint64_t frame = encode::FrameSize(size.width, size.height);
    // The first test matters for 0 bytes, which leave no remainder at any size and would be listed
    // as 0 frames.
    if (bytes < frame || bytes % frame != 0) continue;
    if (!fits.empty()) fits += ", ";
    if (*size.name != '\0') fits += std::string(size.name) + " ";
    fits += SizeText(size.width, size.height) + " (" + std::to_string(bytes / frame) + " frames)";
  }
  return fits;
}

// Returns text with its thousands grouped for reading: 4561920 gives "4,561,920".
std::string Grouped(uint64_t number) {
  std::string digits = std::to_string(number);
  // Works from the end, so a comma put in does not shift the places still to come: "4561920" has 7
  // digits, gets one at 4 and one at 1, and the loop stops there. Three digits or fewer stay as
  // they are.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// Returns the value of the first blank-separated "name=value" item of options whose name is name;
// *found tells whether there is one.
std::string OptionValue(const std::string& options, const std::string& name, bool* found) {
  *found = false;
  size_t at = 0;
  while (at < options.size()) {
    at = options.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos) break;
    size_t end = options.find_first_of(" \t\r\n", at);
    // The last item has no blank after it and runs to the end of the text.
    if (end == std::string::npos) end = options.size();
    const std::string item = options.substr(at, end - at);
    // The comparison takes in the "=", so for the name "preset" neither "presets=fast" nor a bare
    // "preset" matches. "preset=" does match and gives "", which is why *found is needed beside
    // the value.
    if (item.compare(0, name.size() + 1, name + "=") == 0) {
      *found = true;
      return item.substr(name.size() + 1);
    }
    at = end;
  }
  return "";
}

// Collects the findings of one configuration file: each text once (the cases that share a clip or
// a mistake give one line, naming the further lines), at most kMaxFindingsPerFile of them.
class FileFindings {
 public:
  explicit FileFindings(std::string configPath) : configPath_(std::move(configPath)) {}

  // The text is the key, so an equal text from a later case only adds its line, and the first
  // one's kind and place in the list stay. The lookup comes before the limit: a known text still
  // collects lines once the list is full, while a new one is only counted.
  void Add(CheckFinding::Kind kind, unsigned long line, const std::string& text) {
    const auto known = index_.find(text);
    if (known != index_.end()) {
      entries_[known->second].moreLines.push_back(line);
      return;
    }
    if (entries_.size() >= kMaxFindingsPerFile) {
      ++leftOut_;
      return;
    }
    index_.emplace(text, entries_.size());
    entries_.push_back({kind, line, text, {}});
  }
  void Problem(unsigned long line, const std::string& text) {
    Add(CheckFinding::Kind::kProblem, line, text);
  }
  void Note(unsigned long line, const std::string& text) {
    Add(CheckFinding::Kind::kNote, line, text);
  }

  void AppendTo(std::vector<CheckFinding>& findings) const {
    // Findings come out in the order in which their texts first appeared, not sorted by line.
    for (const Entry& entry : entries_) {
      std::string text = configPath_;
      if (entry.line != 0) text += ":" + std::to_string(entry.line);
      text += entry.kind == CheckFinding::Kind::kNote ? ": note: " : ": ";
      text += entry.text;
      // The first line already stands after the path, so only the further ones are listed, ten at
      // most: twelve further cases give ten numbers and "and 2 more".
      if (!entry.moreLines.empty()) {
        text += " (also the case";
        text += entry.moreLines.size() > 1 ? "s at lines " : " at line ";
        for (size_t i = 0; i < entry.moreLines.size() && i < 10; ++i) {
          text += (i > 0 ? ", " : "") + std::to_string(entry.moreLines[i]);
        }
        if (entry.moreLines.size() > 10) {
          text += " and " + std::to_string(entry.moreLines.size() - 10) + " more";
        }
        text += ")";
      }
      findings.push_back({entry.kind, text});
    }
    // The closing line counts as a problem even when what was left out were notes, so a shortened
    // list makes HasProblem true.
    if (leftOut_ > 0) {
      findings.push_back({CheckFinding::Kind::kProblem,
                          configPath_ + ": " + std::to_string(leftOut_) +
                              " more findings are not shown; fix the ones above and check again"});
    }
  }

 private:
  struct Entry {
    CheckFinding::Kind kind;
    unsigned long line;
    std::string text;
    std::vector<unsigned long> moreLines;
  };
  std::string configPath_;
  std::vector<Entry> entries_;
  // Maps each text to its position in entries_. A position stays right when the vector grows,
  // where a pointer to the entry would not.
  std::map<std::string, size_t> index_;
  size_t leftOut_ = 0;
};

// Whether each encoder id of the table runs here, probed once per check.
class SupportCache {
 public:
  explicit SupportCache(bool probe) : probe_(probe) {}
  // Returns "" when id runs here (or is not probed), else why not.
  const std::string& WhyNot(encoder::EncoderId id) {
    // The functions return references, so the empty answer needs a string that outlives the call.
    static const std::string kRuns;
    if (!probe_) return kRuns;
    auto known = reasons_.find(id);
    if (known == reasons_.end()) {
      std::string reason;
      // An empty string is the sign for an encoder that runs, so whatever the probe may have left
      // in reason is cleared on success. Failures are kept too, and a broken encoder is not tried
      // again for the next case.
      if (EncoderRunsHere(id, &reason)) reason.clear();
      known = reasons_.emplace(id, reason).first;
    }
    // Elements of a std::map stay where they are when others are added, so the caller may hold
    // this reference across later lookups.
    return known->second;
  }
  // Returns "" when the encoder of testCase opens with the case's own settings (or is not
  // probed), else why not; each distinct setting is opened once per check.
  const std::string& WhyCaseDoesNotOpen(const config::TestCase& testCase) {
    static const std::string kOpens;
    if (!probe_) return kOpens;
    // The line breaks keep neighbouring fields apart, so that values such as 1 and 23 cannot read
    // like 12 and 3. Only the first QP and the first bitrate go in: cases with QPs 22, 27 and 22,
    // 32 that are otherwise equal share one opening. A missing list gives an empty field, which
    // differs from a value of 0. A setting that comes to affect the opening must be added here, or
    // two different cases would share an answer.
    const std::string key =
        std::to_string(testCase.encoderId) + "\n" + testCase.optstring + "\n" + testCase.pixfmt +
        "\n" + std::to_string(testCase.rcMode) + "\n" + std::to_string(testCase.fps) + "/" +
        std::to_string(testCase.fpsNum) + "/" + std::to_string(testCase.fpsDen) + "\n" +
        (testCase.qpList.empty() ? "" : std::to_string(testCase.qpList[0])) + "\n" +
        (testCase.bitrateList.empty() ? "" : std::to_string(testCase.bitrateList[0]));
    auto known = caseReasons_.find(key);
    if (known == caseReasons_.end()) {
      std::string reason;
      if (EncoderOpensWithCase(testCase, &reason)) reason.clear();
      known = caseReasons_.emplace(key, reason).first;
    }
    return known->second;
  }

 private:
  bool probe_;
  // Holds "" for an encoder that runs, so an entry that is there but empty is an answer and not a
  // gap.
  std::map<encoder::EncoderId, std::string> reasons_;
  std::map<std::string, std::string> caseReasons_;
};

// Says where a relative path is looked for, for messages about things that are not there.
std::string Looked(const std::string& path) {
  // An absolute path means the same from everywhere, so only a relative one gets the current
  // folder added. An unknown current folder adds nothing either.
  if (!path.empty() && path[0] == '/') return "";
  const std::string here = platform::CurrentFolder();
  return here.empty() ? "" : " (looked for from " + here + ")";
}

// Describes the case's clip as the encode run will (a Y4M header fills in what the case leaves
// out, into effective). Returns false, with the problem said, when the clip is readable but cannot
// be run; true otherwise (also when it cannot be opened: CheckClip says that).
bool DescribeCaseClip(const config::TestCase& testCase, unsigned long line, FileFindings& findings,
                      config::TestCase& effective, encode::Clip& clip) {
  // Copied before anything can return, because CheckFile goes on to use effective for the encoder
  // checks even when this function gives false.
  effective = testCase;
  // The clip is opened only when it is a regular file. For anything else clip keeps the state the
  // caller gave it, and CheckClip names the cause.
  if (testCase.inputFile.empty() ||
      platform::GetFileKind(testCase.inputFile) != platform::FileKind::kRegular) {
    return true;
  }
  std::FILE* file = platform::OpenRegularFileForReading(testCase.inputFile);
  if (file == nullptr) return true;
  std::string reason;
  const bool described = encode::DescribeClip(file, testCase, clip, &reason);
  // Closed before the result is looked at, so both outcomes release the file.
  std::fclose(file);
  if (!described) {
    findings.Problem(line, "clip " + testCase.inputFile + ": " + reason + ": its rows fail");
    return false;
  }
  // Only a Y4M clip has a header to take values from; a raw clip leaves the case as it was
  // written.
  if (clip.y4m) encode::ApplyClip(clip, effective);
  return true;
}

// Goes from the path to existence, kind, readability and size, and stops at the first thing found,
// since each later test rests on the earlier ones. A case thus gets at most one finding here.
// testCase is the case as completed by DescribeCaseClip.
void CheckClip(const config::TestCase& testCase, const encode::Clip& described, unsigned long line,
               FileFindings& findings) {
  const std::string& clip = testCase.inputFile;
  if (clip.empty()) {
    findings.Problem(line, "the case has no yuvfile: its rows fail; give the clip's path");
    return;
  }
  const platform::FileKind kind = platform::GetFileKind(clip);
  if (kind == platform::FileKind::kMissing) {
    findings.Problem(line, "clip " + clip + " does not exist" + Looked(clip) +
                               ": its rows fail; make the clip or correct yuvfile (paths are "
                               "relative to the folder -compare runs in)");
    return;
  }
  if (kind != platform::FileKind::kRegular) {
    findings.Problem(line, "clip " + clip + " is " + platform::FileKindName(kind) +
                               ", not a regular file: its rows fail; give a raw YUV file");
    return;
  }
  std::string reason;
  std::FILE* file = platform::OpenRegularFileForReading(clip, &reason);
  if (file == nullptr) {
    findings.Problem(
        line, "clip " + clip + " cannot be read: " + reason + ": its rows fail; make it readable");
    return;
  }
  // The file was opened only to learn whether it can be read and why not; its size is asked for by
  // path below.
  std::fclose(file);
  uint64_t bytes = 0;
  if (!platform::FileSize(clip, &bytes, &reason)) {
    findings.Problem(line, "clip " + clip + " cannot be examined: " + reason);
    return;
  }
  // Without a positive width and height there is no frame size to divide the byte count by.
  if (testCase.width <= 0 || testCase.height <= 0) return;  // said with the picture size
  if (described.y4m) {
    // The header gave the size: only the frame count is left to see.
    if (described.frames == 0) {
      findings.Problem(line, "clip " + clip + " holds no whole " +
                                 SizeText(described.width, described.height) + " " +
                                 described.format->name + " frame: its rows fail");
    } else if (testCase.frameCount > described.frames) {
      findings.Note(line, "frameCount " + std::to_string(testCase.frameCount) +
                              " is more than the " + std::to_string(described.frames) +
                              " frames of " + clip +
                              ": the clip repeats from its first frame to make up the count");
    }
    return;
  }
  // A clip that was not described has no format of its own, and the default one stands in for it.
  const FrameFormat& format =
      described.format != nullptr ? *described.format : DefaultFrameFormat();
  const uint64_t frame = FrameLayout(format, testCase.width, testCase.height).frameBytes;
  const std::string size = SizeText(testCase.width, testCase.height);
  // Has to come before the remainder test, which 0 bytes would pass as a whole number of frames.
  if (bytes == 0) {
    findings.Problem(line, "clip " + clip + " is empty: its rows fail; give a clip with frames");
    return;
  }
  // For example, 4561920 bytes read as 4:2:0 at 640x480, with 460800 bytes a frame, give 9 frames
  // and a remainder, so the message lists the sizes that do fit, such as CIF with 30 frames.
  if (bytes % frame != 0) {
    const std::string fits = SizesThatFit(bytes);
    findings.Problem(
        line, "clip " + clip + " holds " + Grouped(bytes) + " bytes, not a whole number of " +
                  size + " " +
                  (IsDefaultFrameFormat(format) ? std::string("4:2:0") : std::string(format.name)) +
                  " frames (" + Grouped(frame) + " bytes each): width and height are " +
                  "probably not the clip's; " +
                  (fits.empty() ? std::string("no usual picture size fits either")
                                : "sizes that fit: " + fits));
    return;
  }
  // At least 1 here, as an empty clip and a partial frame have both returned above. Asking for
  // more frames than there are gives a note and not a problem, because the run still goes through:
  // 300 frames from a 30-frame clip read it ten times.
  const uint64_t frames = bytes / frame;
  if (testCase.frameCount > 0 && static_cast<uint64_t>(testCase.frameCount) > frames) {
    findings.Note(line, "frameCount " + std::to_string(testCase.frameCount) + " is more than the " +
                            std::to_string(frames) + " " + size + " frames of " + clip +
                            ": the clip repeats from its first frame to make up the count");
  }
}

// Returns the picture sizes written in a file name's last component ("foreman_352x288.yuv" gives
// 352x288), in order.
std::vector<std::pair<int32_t, int32_t>> SizesInName(const std::string& path) {
  // Both kinds of slash end a folder name, so a size in a folder, as in "352x288/clip.yuv", is not
  // taken for the clip's.
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<std::pair<int32_t, int32_t>> sizes;
  // Gives false past the end of the name, which is what stops the search for the last digit of a
  // height that ends the name.
  const auto digit = [&name](size_t i) {
    return i < name.size() && name[i] >= '0' && name[i] <= '9';
  };
  // Starts at the second character and ends before the last, so an "x" looked at has a neighbour
  // on both sides.
  for (size_t x = 1; x + 1 < name.size(); ++x) {
    if (name[x] != 'x' || !digit(x - 1) || !digit(x + 1)) continue;
    // Widens from the "x" in both directions. In "foreman_352x288.yuv" the "x" is at 11, from goes
    // back to 8 and to goes on to 15, which gives 352 and 288.
    size_t from = x;
    while (from > 0 && digit(from - 1)) --from;
    size_t to = x + 1;
    while (digit(to)) ++to;
    // The limit also keeps std::stoi within its range: five digits give at most 99999, while a
    // long run of digits in a name would make it throw.
    if (x - from > 5 || to - x - 1 > 5) continue;  // no picture size has more digits
    sizes.emplace_back(std::stoi(name.substr(from, x - from)),
                       std::stoi(name.substr(x + 1, to - x - 1)));
  }
  return sizes;
}

// Says when the clip's name gives a picture size other than the one the case (or the Y4M header)
// gives: a raw clip whose byte count happens to divide by both sizes is otherwise read with the
// wrong size and measured as garbage that looks like a result.
void CheckNameSize(const config::TestCase& testCase, const encode::Clip& described,
                   unsigned long line, FileFindings& findings) {
  if (testCase.width <= 0 || testCase.height <= 0) return;
  const std::vector<std::pair<int32_t, int32_t>> sizes = SizesInName(testCase.inputFile);
  if (sizes.empty()) return;
  // One matching size anywhere in the name is enough, since a name can hold several: "a_10x20x30"
  // gives 10x20 and 20x30.
  for (const auto& size : sizes) {
    if (size.first == testCase.width && size.second == testCase.height) return;
  }
  // When none matches, the message names the last one. Say foreman_352x288.yuv has 4561920 bytes
  // and its case gives 176x144: the byte count passes as 120 whole frames, so CheckClip finds
  // nothing and the name is what shows the mistake.
  const auto& named = sizes.back();
  findings.Problem(
      line, "clip " + testCase.inputFile + " is named for " + SizeText(named.first, named.second) +
                ", but " + (described.y4m ? "its Y4M header gives " : "the case gives ") +
                SizeText(testCase.width, testCase.height) +
                ": the rows would read its frames at the wrong size; correct " +
                (described.y4m ? "the clip or its name" : "width and height") + " (or the name)");
}

// Notes the extra metrics a case asks for that its clip leaves unmeasured: -compare measures
// PSNR and SSIM and leaves the others empty, which is easy to miss in a table.
void CheckMetrics(const config::TestCase& testCase, const encode::Clip& described,
                  const CheckOptions& options, unsigned long line, FileFindings& findings) {
  unsigned metrics = 0;
  if (!metric::ParseNames(testCase.metrics, &metrics).empty() || testCase.width <= 0 ||
      testCase.height <= 0) {
    return;  // the reader said what is wrong
  }
  // Metrics asked for on the command line count for each case, together with the case's own.
  metrics |= options.metrics;
  if (metrics == 0) return;  // no metric asked for
  const std::string asked =
      testCase.metrics.empty() ? "-metrics" : "metrics=\"" + testCase.metrics + "\"";
  // A model that cannot be read fails every row of the case before it is encoded.
  if ((metrics & metric::kModelMetrics) != 0) {
    // LoadCaseModels takes its metrics and the model folder from a case, so a copy carries the
    // joined metrics and the folder from the options.
    config::TestCase withModels = testCase;
    withModels.metrics = metric::Names(metrics);
    withModels.vmafModels = options.vmafModels;
    // Filled only to see whether the models load, then dropped; the error text is all that is
    // used.
    quality::VmafModel models[metric::kMetricCount];
    const std::string error = results::LoadCaseModels(withModels, models);
    if (!error.empty()) findings.Problem(line, asked + ": " + error + ": its rows fail");
  }
  const FrameFormat& format =
      described.format != nullptr ? *described.format : DefaultFrameFormat();
  const std::string size = SizeText(testCase.width, testCase.height);
  // Collected as a set of bits, so that one note names all the metrics this clip's format or size
  // rules out.
  unsigned unfit = 0;
  for (int m = 0; m < metric::kMetricCount; ++m) {
    if ((metrics & metric::kMetrics[m].bit) != 0 &&
        !quality::MetricFits(m, format, testCase.width, testCase.height)) {
      unfit |= metric::kMetrics[m].bit;
    }
  }
  if (unfit != 0) {
    findings.Note(line, asked + ": " + metric::Names(unfit) +
                            " are measured on 4:2:0 clips of even width and height only, not on " +
                            format.name + " " + size +
                            ": its rows leave them empty (PSNR and SSIM are measured)");
    // Taken out of the set so that the size check below does not report the same metric a second
    // time.
    metrics &= ~unfit;
  }
  // A minSide of 0 means the metric has no lower limit. Otherwise both width and height must reach
  // it, so a wide but low picture gets the note as well.
  for (const metric::Metric& m : metric::kMetrics) {
    if ((metrics & m.bit) == 0 || m.minSide == 0 ||
        (testCase.width >= m.minSide && testCase.height >= m.minSide)) {
      continue;
    }
    findings.Note(line, asked + ": " + m.name + " needs at least " + std::to_string(m.minSide) +
                            " samples each way " + m.minSideWhy + ": " + size + " leaves it empty");
  }
}

void CheckPicture(const config::TestCase& testCase, unsigned long line, FileFindings& findings) {
  // Each number is tested by itself, so a case with several wrong ones gets a line for each. The
  // values include what a Y4M header filled in.
  const struct {
    const char* name;
    int32_t value;
  } numbers[] = {{"width", testCase.width}, {"height", testCase.height}, {"fps", testCase.fps}};
  for (const auto& number : numbers) {
    if (number.value <= 0) {
      findings.Problem(line, std::string(number.name) + " " + std::to_string(number.value) +
                                 " is not positive: the case is not encoded; give " + number.name);
    }
  }
  // Looked at only when both sides are positive, as a zero or negative side was reported just
  // above. One odd side is enough: 353x288 is reported.
  if (testCase.width > 0 && testCase.height > 0 &&
      (testCase.width % 2 != 0 || testCase.height % 2 != 0)) {
    findings.Problem(line, "picture size " + SizeText(testCase.width, testCase.height) +
                               " is odd: 4:2:0 pictures need an even width and height, the "
                               "encoders refuse it");
  }
  if (testCase.frameCount <= 0) {
    findings.Problem(line, "frameCount " + std::to_string(testCase.frameCount) +
                               " encodes no picture: its rows fail; give frameCount");
  }
  if (testCase.rewind != 0) {
    findings.Problem(line, "rewind=\"" + std::to_string(testCase.rewind) +
                               "\" loops over the frames without end and writes no bitstream: "
                               "-compare would never finish; remove rewind");
  }
}

// Compares the preset attribute with the option in the optstring that really sets it; the name of
// that option depends on the encoder. With an option named preset, the label "fast" passes beside
// "preset=fast" and is reported beside "preset=slow" or with no such item.
void CheckPreset(const config::TestCase& testCase, unsigned long line, FileFindings& findings) {
  if (testCase.preset.empty()) return;
  bool found = false;
  const std::string option = encoder::EncoderPresetOption(testCase.encoderId);
  const std::string set = OptionValue(testCase.optstring, option, &found);
  if (!found) {
    findings.Problem(line, "preset=\"" + testCase.preset +
                               "\" is only a label for the table: the optstring sets no " + option +
                               "= item, so the encoder runs its default preset; add " + option +
                               "=" + testCase.preset + " to optstring, or drop the label");
  } else if (set != testCase.preset) {
    findings.Problem(line, "preset=\"" + testCase.preset +
                               "\" is only a label for the table, but " + "the optstring sets " +
                               option + "=" + set +
                               ": the table would name another preset than the one run");
  }
}

// Returns up to five values, then how many more: "60, 70 and 3 more".
std::string ValuesText(const std::vector<int32_t>& values) {
  // Seven values 1 to 7 give "1, 2, 3, 4, 5 and 2 more", which keeps a long list of rate points
  // from filling the line.
  std::string text;
  for (size_t i = 0; i < values.size() && i < 5; ++i) {
    text += (i > 0 ? ", " : "") + std::to_string(values[i]);
  }
  if (values.size() > 5) text += " and " + std::to_string(values.size() - 5) + " more";
  return text;
}

// Takes the case twice: testCase for what the file says, such as the optstring and the rate lists,
// and effective, completed from the clip, for opening the encoder.
void CheckEncoderAndRates(const config::TestCase& testCase, const config::TestCase& effective,
                          unsigned long line, SupportCache& support, FileFindings& findings) {
  // Null for an id the table does not have. The checks further down still run then, except the QP
  // range, which needs the entry.
  const encoder::EncoderEntry* entry = encoder::FindEncoderEntry(testCase.encoderId);
  if (entry == nullptr) {
    findings.Problem(line, "encodetype " + std::to_string(testCase.encoderId) +
                               " has no encoder: the ids are 1, 2, 3, 4 (hardware), 100 (x264), "
                               "101 (x265), 102, 200 (SVT-AV1), 201 (libaom AV1), 202 (rav1e), "
                               "203 (VP9); its rows fail");
  } else {
    // Whether the encoder runs at all is asked first, and the case's own settings are tried only
    // if it does, so one cause is not reported under two texts.
    const std::string& whyNot = support.WhyNot(testCase.encoderId);
    if (!whyNot.empty()) {
      findings.Problem(line, "encodetype " + std::to_string(testCase.encoderId) + " (" +
                                 entry->displayName + ") does not run on this machine: " + whyNot +
                                 "; its rows fail (zrharness " +
                                 std::to_string(testCase.encoderId) + " probes it)");
    } else if (std::string item; config::FileOption(testCase.optstring, &item).empty()) {
      // The encoder runs here; whether it takes the case's own options is another question,
      // which at run time is answered once per row, by every picture refused. Not asked with an
      // option of the guard (said below): such an option can crash the library as it opens
      // (SVT-AV1's pass=2 without its stats), and -check would end with it.
      const std::string& refused = support.WhyCaseDoesNotOpen(effective);
      if (!refused.empty()) {
        // The message names a format even when neither the case nor its clip gives one.
        const std::string format = effective.pixfmt.empty() ? "yuv420p" : effective.pixfmt;
        findings.Problem(line, "encodetype " + std::to_string(testCase.encoderId) + " (" +
                                   entry->displayName +
                                   ") does not open with the case's settings (optstring \"" +
                                   testCase.optstring + "\", " + format + ", opened at " +
                                   SizeText(kCaseOpenWidth, kCaseOpenHeight) + "): " + refused +
                                   ": its rows fail; correct what it names");
      }
    }
  }
  // From here on the tests are independent of each other, so one case can collect several
  // findings, for instance a list that does not suit its rc_mode and a value out of range.
  if (testCase.rcMode == 0 && !testCase.bitrateList.empty()) {
    findings.Problem(line, "rc_mode=\"0\" (constant QP) with <bitrate> values " +
                               ValuesText(testCase.bitrateList) +
                               ": those rows are encoded at constant QP 0, not at their bitrate; "
                               "give rc_mode 1 or 2 for bitrate rows (a case of its own), or "
                               "<QPISlice> values for QP rows");
  }
  // The mirror of the test above: a QP list in a bitrate mode. An rc_mode other than 0, 1 or 2
  // gets no finding from either.
  if ((testCase.rcMode == 1 || testCase.rcMode == 2) && !testCase.qpList.empty()) {
    findings.Problem(line, "rc_mode=\"" + std::to_string(testCase.rcMode) +
                               "\" (a bitrate mode) with <QPISlice> values " +
                               ValuesText(testCase.qpList) +
                               ": those rows set no QP and no bitrate, so every one runs the "
                               "encoder's default rate control; give rc_mode 0 for QP rows (a "
                               "case of its own)");
  }
  if (testCase.qpList.empty() && testCase.bitrateList.empty()) {
    findings.Problem(line,
                     "the case has no rate point (no <QPISlice> or <bitrate> value): it gives no "
                     "row");
  }
  int32_t lowest = 0;
  int32_t highest = 0;
  // When the encoder gives no range, the bounds stay unused and no QP is judged.
  if (entry != nullptr && encoder::EncoderQpRange(testCase.encoderId, &lowest, &highest)) {
    std::vector<int32_t> outside;
    for (int32_t qp : testCase.qpList) {
      // Both ends belong to the range: with 0..51, the QPs 22, 51, 60 and 70 give "60, 70".
      if (qp < lowest || qp > highest) outside.push_back(qp);
    }
    if (!outside.empty()) {
      findings.Problem(line, "QP " + ValuesText(outside) + " outside the range " +
                                 std::to_string(lowest) + ".." + std::to_string(highest) +
                                 " that " + entry->displayName +
                                 " codes as given: those rows fail; use QPs in the range");
    }
  }
  // Gathered first, so that all the bad values of a case come in one line. A bitrate of 1 is the
  // lowest that passes.
  std::vector<int32_t> noTarget;
  for (int32_t bitrate : testCase.bitrateList) {
    if (bitrate <= 0) noTarget.push_back(bitrate);
  }
  if (!noTarget.empty()) {
    findings.Problem(line, "bitrate " + ValuesText(noTarget) +
                               " is no target bitrate (a bitrate row needs at least 1 kbit/s): "
                               "those rows fail");
  }
}

// The QP rows of a file's high-bit-depth cases, per bit depth: encoders whose QP scales differ
// there (EncoderQpDepthOffset) give QP rows that cannot be compared QP for QP.
class QpScales {
 public:
  // Takes only cases whose QP rows could be set beside each other: constant QP, at least one QP,
  // an encoder of the table and a clip known to have more than 8 bits. A clip that could not be
  // described has no format and is passed over.
  void Add(const config::TestCase& testCase, const encode::Clip& clip, unsigned long line) {
    if (clip.format == nullptr || clip.format->bitDepth <= 8 || testCase.rcMode != 0 ||
        testCase.qpList.empty() || encoder::FindEncoderEntry(testCase.encoderId) == nullptr) {
      return;
    }
    Depth& depth = depths_[clip.format->bitDepth];
    if (depth.line == 0) depth.line = line;
    // Groups the encoders by their shift. The set holds an id once, however many cases use that
    // encoder.
    depth.offsets[encoder::EncoderQpDepthOffset(testCase.encoderId, clip.format->bitDepth)].insert(
        testCase.encoderId);
  }
  void NoteMismatches(FileFindings& findings) const {
    for (const auto& [bitDepth, depth] : depths_) {
      // A single offset means that all the encoders at this depth count QP alike, even if they are
      // all shifted. Two encoders at 0 and 12 would make two groups and a note; both at 12 would
      // make none.
      if (depth.offsets.size() < 2) continue;
      std::string scales;
      // The map is ordered, so the encoders are listed from the smallest offset to the largest.
      for (const auto& [offset, ids] : depth.offsets) {
        for (const encoder::EncoderId id : ids) {
          if (!scales.empty()) scales += ", ";
          scales += encoder::EncoderShortName(id) + (offset == 0
                                                         ? std::string(" as at 8 bits")
                                                         : " shifted by " + std::to_string(offset));
        }
      }
      findings.Note(depth.line,
                    "QP rows of " + std::to_string(bitDepth) +
                        "-bit clips by encoders whose QP scales differ at that depth (" + scales +
                        "): the same QP is another quantiser in each, so compare "
                        "them by BD-rate (zrreport), not QP for QP");
    }
  }

 private:
  struct Depth {
    unsigned long line = 0;  // of the first such case
    std::map<int32_t, std::set<encoder::EncoderId>> offsets;
  };
  // Kept by bit depth, so that 10-bit rows are never set against 12-bit ones.
  std::map<int, Depth> depths_;
};

// Checks the file's cases; the support cache lives for the whole check.
void CheckFile(const std::string& configPath, const CheckOptions& options, SupportCache& support,
               std::vector<CheckFinding>& out) {
  FileFindings findings(configPath);
  std::vector<config::TestCase> cases;
  config::ConfigReader reader;
  // A failed load does not end the check: the reader's problems and warnings are still to be
  // reported, and whatever cases it did read are looked at.
  const bool loaded = reader.Load(cases, configPath);
  if (!options.leaveOutWhatCompareSays) {
    for (const std::string& problem : reader.Problems()) findings.Problem(0, problem);
    // A load that fails without naming a problem leaves two causes, a file without test elements
    // and a file that cannot be read. Opening it again tells them apart.
    if (!loaded && reader.Problems().empty()) {
      std::string reason;
      std::FILE* file = platform::OpenRegularFileForReading(configPath, &reason);
      if (file != nullptr) {
        std::fclose(file);
        findings.Problem(0,
                         "no test element in the file: -compare writes a table with the "
                         "header alone; put <test .../> elements inside the root element");
      } else {
        findings.Problem(0, "cannot read the file: " + reason);
      }
    }
  }
  // Warnings are passed on in either mode, also when the problems above are left out, and they
  // count as problems.
  for (const config::ConfigReader::Warning& warning : reader.Warnings()) {
    findings.Problem(warning.line, warning.text);
  }
  QpScales scales;
  for (size_t i = 0; i < cases.size(); ++i) {
    const config::TestCase& testCase = cases[i];
    const unsigned long line = i < reader.CaseLines().size() ? reader.CaseLines()[i] : 0;
    // Made anew for each case, so nothing of the previous clip carries over when this one cannot
    // be opened.
    config::TestCase effective;
    encode::Clip clip;
    // A clip that is readable but cannot be described has had its problem said, and the checks
    // that need its size are skipped. The preset, the encoder and the optstring do not depend on
    // it and are checked in any case.
    if (DescribeCaseClip(testCase, line, findings, effective, clip)) {
      CheckPicture(effective, line, findings);
      CheckClip(effective, clip, line, findings);
      CheckNameSize(effective, clip, line, findings);
      CheckMetrics(effective, clip, options, line, findings);
      // Goes through Note and Problem, so that these findings are merged and limited like the
      // others.
      for (const CheckFinding& found : ScalesFindings(effective, clip)) {
        found.kind == CheckFinding::Kind::kNote ? findings.Note(line, found.text)
                                                : findings.Problem(line, found.text);
      }
      scales.Add(effective, clip, line);
    }
    CheckPreset(testCase, line, findings);
    CheckEncoderAndRates(testCase, effective, line, support, findings);
    const std::string fileOption = config::FileOptionProblem(testCase.optstring);
    if (!fileOption.empty()) {
      findings.Problem(line, fileOption + ": its rows are refused; remove it, or set " +
                                 config::kAllowFileOptionsVariable + "=1 to run it");
    }
  }
  // Needs the QP rows of all the cases, so it runs after the loop, and before AppendTo, which
  // hands over what has been collected so far.
  scales.NoteMismatches(findings);
  findings.AppendTo(out);
}

// Returns name with every letter in lower case.
std::string Lower(std::string name) {
  // Changes only the letters A to Z, one byte for one byte, so a position found in the result is
  // also right in the original name.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

// The cache lives for this one call, so checking several files this way probes their encoders anew
// for each file.
void CheckConfigFile(const std::string& configPath, const CheckOptions& options,
                     std::vector<CheckFinding>& findings) {
  SupportCache support(options.probeEncoders);
  CheckFile(configPath, options, support, findings);
}

std::vector<CheckFinding> CheckConfigFolder(const CheckOptions& options) {
  std::vector<CheckFinding> findings;
  // These texts already begin with the path they speak of, so they go straight into the list
  // without a FileFindings.
  const auto problem = [&findings](const std::string& text) {
    findings.push_back({CheckFinding::Kind::kProblem, text});
  };
  const std::string& folder = options.configFolder;
  std::vector<std::string> names;
  if (!platform::ListFolder(folder, names)) {
    // Returns at once, so with this option an unreadable folder also skips the check of the result
    // folder.
    if (options.leaveOutWhatCompareSays) return findings;
    const platform::FileKind kind = platform::GetFileKind(folder);
    problem(folder + ": " +
            (kind == platform::FileKind::kMissing
                 ? std::string("no such folder") + Looked(folder)
                 : std::string("cannot be read (") + platform::FileKindName(kind) + ")") +
            ": -compare reads its configuration files there; run from the folder that holds " +
            folder + "/");
  } else {
    std::vector<std::string> run;
    // Counts the names other than "." and "..", to tell an empty folder from one in which no name
    // fits.
    size_t entries = 0;
    for (const std::string& name : names) {
      if (name == "." || name == "..") continue;
      ++entries;
      const std::string path = folder + platform::kPathSeparator + name;
      // The same rule as -compare: a name holding ".xml", letter case included.
      if (name.find(".xml") != std::string::npos) {
        const size_t at = name.find(".xml");
        // 4 is the length of ".xml". In "a.xml.bak" it is found at 1 and 1 + 4 is not the name's 9
        // characters, so the file gets the note and is still run.
        if (at + 4 != name.size()) {
          findings.push_back({CheckFinding::Kind::kNote,
                              path + ": note: it is run too: -compare runs every name that holds "
                                     "\".xml\", not only those that end in it"});
        }
        run.push_back(name);
      } else if (Lower(name).find(".xml") != std::string::npos) {
        const size_t at = Lower(name).find(".xml");
        // Only the four characters of the ending are replaced, at the place found in the
        // lower-case copy: "T.XML" becomes "T.xml", with the T kept.
        std::string fixed = name;
        fixed.replace(at, 4, ".xml");
        problem(path +
                ": not run: -compare runs only names that hold \".xml\" in lower case; "
                "rename it to " +
                fixed);
      }
    }
    if (entries == 0) {
      problem(folder +
              ": the folder is empty: -compare runs nothing; put configuration files "
              "(NAME.xml) in it");
    } else if (run.empty()) {
      problem(folder + ": no name in the folder holds \".xml\": -compare runs nothing");
    }
    // Shared by all the files, so an encoder used in ten of them is probed once.
    SupportCache support(options.probeEncoders);
    for (const std::string& name : run) {
      const std::string path = folder + platform::kPathSeparator + name;
      // The name alone does not make a configuration file: a folder called "old.xml" passes the
      // name rule and is stopped here.
      const platform::FileKind kind = platform::GetFileKind(path);
      if (kind != platform::FileKind::kRegular) {
        if (options.leaveOutWhatCompareSays) continue;  // the batch says it is not run
        problem(path + ": not run: it is " + platform::FileKindName(kind) +
                ", not a regular file; remove it or rename it without \".xml\"");
        continue;
      }
      CheckFile(path, options, support, findings);
    }
  }
  // -compare says this one itself, and stops.
  const std::string decoder = MissingDecoderProblem();
  if (!decoder.empty() && !options.leaveOutWhatCompareSays) problem(decoder);
  std::string reason;
  // Checked in either mode. The advice depends on the cause: a missing folder is to be created, an
  // existing one made writable.
  if (!platform::IsWritableFolder(options.resultFolder, &reason)) {
    problem(options.resultFolder + ": " +
            (platform::GetFileKind(options.resultFolder) == platform::FileKind::kMissing
                 ? "no such folder" + Looked(options.resultFolder) +
                       ": -compare writes its tables there; create it (mkdir " +
                       options.resultFolder + ")"
                 : "cannot take new files (" + reason +
                       "): -compare writes its tables there; make it writable"));
  }
  return findings;
}

// An empty result means the decoder was found, so callers test for emptiness before they print.
std::string MissingDecoderProblem() {
  if (!platform::FindProgram(kDecoderProgram).empty()) return "";
  return std::string(kDecoderProgram) +
         ": not found on PATH: -compare decodes every row with it, so it stops before its first "
         "row; install it (apt-get install ffmpeg) or put it on PATH";
}

// Notes do not count, so a configuration with nothing but notes gives status 0 in the check mode.
bool HasProblem(const std::vector<CheckFinding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const CheckFinding& finding) {
    return finding.kind == CheckFinding::Kind::kProblem;
  });
}

void PrintFindings(const std::vector<CheckFinding>& findings, std::FILE* out) {
  for (const CheckFinding& finding : findings) std::fprintf(out, "%s\n", finding.text.c_str());
  // Empties the buffer, so the list is out before anything a child process or another stream
  // writes afterwards.
  std::fflush(out);
}

int RunCheckMode() {
  const std::vector<CheckFinding> findings = CheckConfigFolder();
  PrintFindings(findings, stdout);
  return HasProblem(findings) ? 1 : 0;
}

// Prints the findings as warnings and returns no status, so a problem found here does not stop the
// caller. The command line's metrics and model folder go in, so they are checked against each
// clip.
void PrintCompareWarnings(std::FILE* out, unsigned metrics, const std::string& vmafModels) {
  CheckOptions options;
  options.metrics = metrics;
  options.vmafModels = vmafModels;
  // With probing off the support cache answers "" at once, so no encoder is opened; the checks of
  // presets, rates and QP ranges still run.
  options.probeEncoders = false;
  options.leaveOutWhatCompareSays = true;
  PrintFindings(CheckConfigFolder(options), out);
}

}  // namespace check
