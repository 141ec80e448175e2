#include "encode/clip.h"

#include <cstring>
#include <string>

#include "common/visible_text.h"
#include "platform/file_position.h"

namespace encode {

namespace {

constexpr char kY4mSignature[] = "YUV4MPEG2";
// A stream header or a FRAME line longer than this is taken as damage, not as text to read on.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxFrameLineBytes = 4096;

// Reads one line (up to and without its '\n') from the file's position; false when no '\n' comes
// within limit bytes or the file ends first. *length receives the bytes taken, '\n' included.
bool ReadLine(std::FILE* file, size_t limit, std::string& line, uint64_t* length) {
  line.clear();
  for (size_t taken = 0; taken < limit; ++taken) {
    const int c = std::fgetc(file);
    if (c == EOF) return false;
    if (c == '\n') {
      *length = taken + 1;
      return true;
    }
    line += static_cast<char>(c);
  }
  return false;
}

// Reads a positive decimal number that fills text whole.
bool PositiveNumber(const std::string& text, int32_t* value) {
  if (text.empty() || text.size() > 9) return false;
  int32_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  *value = number;
  return number > 0;
}

// Returns the format of a Y4M colour-space token (without its 'C'), or null; *mono is set for
// the monochrome forms, which have no chroma planes to compare.
const FrameFormat* Y4mFormat(const std::string& colour, bool* mono) {
  struct Name {
    const char* y4m;
    const char* pixfmt;
  };
  static const Name kNames[] = {
      {"420jpeg", "yuv420p"},    {"420mpeg2", "yuv420p"},   {"420paldv", "yuv420p"},
      {"420", "yuv420p"},        {"422", "yuv422p"},        {"444", "yuv444p"},
      {"420p10", "yuv420p10le"}, {"422p10", "yuv422p10le"}, {"444p10", "yuv444p10le"},
      {"420p12", "yuv420p12le"}, {"422p12", "yuv422p12le"}, {"444p12", "yuv444p12le"},
  };
  *mono = colour.compare(0, 4, "mono") == 0;
  for (const Name& name : kNames) {
    if (colour == name.y4m) return FindFrameFormat(name.pixfmt);
  }
  return nullptr;
}

// Reads the stream header's tokens into clip. headerLine is the line without its '\n'.
bool ParseY4mHeader(const std::string& headerLine, Clip& clip, std::string& reason) {
  // A header written as text on Windows ends in CR LF; its last token would carry the CR.
  if (!headerLine.empty() && headerLine.back() == '\r') {
    reason = "Y4M header \"" + common::VisibleText(headerLine) +
             "\" ends in \\r (a CR LF line end): Y4M lines end in \\n alone";
    return false;
  }
  clip.format = FindFrameFormat("yuv420p");  // the header's default colour space is 420jpeg
  size_t at = sizeof kY4mSignature - 1;
  bool haveRate = false;
  while (at < headerLine.size()) {
    if (headerLine[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = headerLine.find(' ', at);
    if (end == std::string::npos) end = headerLine.size();
    const std::string token = headerLine.substr(at, end - at);
    at = end;
    const std::string value = token.substr(1);
    switch (token[0]) {
      case 'W':
        if (!PositiveNumber(value, &clip.width)) {
          reason =
              "Y4M header: width \"" + common::VisibleText(value) + "\" is not a positive number";
          return false;
        }
        break;
      case 'H':
        if (!PositiveNumber(value, &clip.height)) {
          reason =
              "Y4M header: height \"" + common::VisibleText(value) + "\" is not a positive number";
          return false;
        }
        break;
      case 'F': {
        const size_t colon = value.find(':');
        if (colon == std::string::npos || !PositiveNumber(value.substr(0, colon), &clip.fpsNum) ||
            !PositiveNumber(value.substr(colon + 1), &clip.fpsDen)) {
          reason = "Y4M header: frame rate \"" + common::VisibleText(value) +
                   "\" is not two positive numbers N:D (as 30000:1001)";
          return false;
        }
        haveRate = true;
        break;
      }
      case 'I':
        if (value != "p" && value != "?") {
          reason = "Y4M header: interlaced video (I" + common::VisibleText(value) +
                   ") is not read; only progressive (Ip) clips are";
          return false;
        }
        break;
      case 'C': {
        bool mono = false;
        clip.format = Y4mFormat(value, &mono);
        if (clip.format == nullptr) {
          reason = "Y4M header: colour space C" + common::VisibleText(value) +
                   (mono ? " (monochrome) is not read: the harness compares three planes"
                         : " is not read") +
                   "; the accepted ones are 420jpeg, 420mpeg2, 420paldv, 420, 422, 444 and "
                   "420p10, 422p10, 444p10, 420p12, 422p12, 444p12";
          return false;
        }
        break;
      }
      default:  // A (pixel aspect), X (comments) and others change nothing the harness reads
        break;
    }
  }
  if (clip.width == 0 || clip.height == 0) {
    reason = "Y4M header: no picture size (W and H)";
    return false;
  }
  if (!haveRate) {
    clip.fpsNum = 0;
    clip.fpsDen = 1;
  }
  return true;
}

// Reads what stands at the file's position, up to and without a '\n' within limit bytes, into
// line. Returns whether a '\n' ended it (*length then counts the bytes taken, '\n' included);
// *ended tells whether the file ended first.
bool ReadMarkerLine(std::FILE* file, size_t limit, std::string& line, uint64_t* length,
                    bool* ended) {
  line.clear();
  *ended = false;
  for (size_t taken = 0; taken < limit; ++taken) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      *ended = true;
      return false;
    }
    if (c == '\n') {
      *length = taken + 1;
      return true;
    }
    line += static_cast<char>(c);
  }
  return false;
}

// Returns whether line is a frame header: "FRAME" alone or followed by blank-separated parameters.
bool IsFrameMarker(const std::string& line) {
  return line.compare(0, 5, "FRAME") == 0 && (line.size() == 5 || line[5] == ' ');
}

// Returns the first bytes of text, escaped, for a message.
std::string Shown(const std::string& text) {
  return "\"" + common::VisibleText(text.substr(0, 16), true) + (text.size() > 16 ? "...\"" : "\"");
}

// Finds every whole frame behind the stream header: a FRAME line (its parameters skipped) and
// the samples. A partial frame at the end does not count, as in a raw file. Anything else where
// the header's picture size puts a frame is an error: a wrong W or H in the header would
// otherwise cut the clip short without a word, or measure pictures of the wrong shape.
bool IndexY4mFrames(std::FILE* file, uint64_t headerBytes, int64_t fileSize, Clip& clip,
                    std::string& reason) {
  uint64_t at = headerBytes;
  std::string line;
  while (at < static_cast<uint64_t>(fileSize) && clip.frameOffsets.size() < INT32_MAX) {
    uint64_t lineBytes = 0;
    bool ended = false;
    if (!platform::SeekFile(file, static_cast<int64_t>(at), SEEK_SET)) break;
    const bool whole = ReadMarkerLine(file, kMaxFrameLineBytes, line, &lineBytes, &ended);
    // The file ending inside a frame header is a partial frame at the end.
    if (!whole && ended && std::string("FRAME").compare(0, line.size(), line, 0, 5) == 0) break;
    const std::string where =
        "Y4M frame " + std::to_string(clip.frameOffsets.size()) + " at byte " + std::to_string(at);
    const std::string size = "the header's size " + std::to_string(clip.width) + "x" +
                             std::to_string(clip.height) + " " + clip.format->name +
                             " gives frames of " + std::to_string(clip.frameBytes) +
                             " bytes behind their FRAME line";
    if (!IsFrameMarker(line)) {
      reason =
          where + ": no FRAME marker there (found " + Shown(line) + "), though " + size +
          (clip.frameOffsets.empty() ? "" : ": W, H or C of the header is probably not the clip's");
      return false;
    }
    if (!whole) {
      if (ended) break;  // the file ends inside a frame header: a partial frame
      reason = where + ": its FRAME line has no line end within " +
               std::to_string(kMaxFrameLineBytes) + " bytes; " + size;
      return false;
    }
    const uint64_t samples = at + lineBytes;
    if (samples + clip.frameBytes > static_cast<uint64_t>(fileSize)) break;
    clip.frameOffsets.push_back(samples);
    at = samples + clip.frameBytes;
  }
  clip.frames = static_cast<int32_t>(clip.frameOffsets.size());
  return true;
}

bool DescribeY4m(std::FILE* file, const config::TestCase& testCase, int64_t fileSize, Clip& clip,
                 std::string& reason) {
  std::string headerLine;
  uint64_t headerBytes = 0;
  if (!ReadLine(file, kMaxHeaderBytes, headerLine, &headerBytes)) {
    reason = "Y4M header: no line end within " + std::to_string(kMaxHeaderBytes) + " bytes";
    return false;
  }
  if (!ParseY4mHeader(headerLine, clip, reason)) return false;
  // The case may leave out what the header says; what it gives must agree with it.
  if (testCase.width != 0 && testCase.width != clip.width) {
    reason = "width " + std::to_string(testCase.width) + " of the case disagrees with the Y4M " +
             "header's W" + std::to_string(clip.width);
    return false;
  }
  if (testCase.height != 0 && testCase.height != clip.height) {
    reason = "height " + std::to_string(testCase.height) + " of the case disagrees with the " +
             "Y4M header's H" + std::to_string(clip.height);
    return false;
  }
  if (!testCase.pixfmt.empty() && testCase.pixfmt != clip.format->name) {
    reason = "pixfmt " + testCase.pixfmt + " of the case disagrees with the Y4M header's " +
             clip.format->name;
    return false;
  }
  if (clip.fpsNum == 0) {
    if (testCase.fps <= 0) {
      reason = "Y4M header gives no frame rate (F) and the case no fps";
      return false;
    }
    clip.fpsNum = testCase.fps;
    clip.fpsDen = 1;
  } else if (testCase.fps != 0 || testCase.fpsDen != 0) {
    const int64_t num = testCase.fpsDen != 0 ? testCase.fpsNum : testCase.fps;
    const int64_t den = testCase.fpsDen != 0 ? testCase.fpsDen : 1;
    if (num * clip.fpsDen != clip.fpsNum * den) {
      reason = "fps " + FrameRateText(num, den) + " of the case disagrees with the Y4M header's F" +
               std::to_string(clip.fpsNum) + ":" + std::to_string(clip.fpsDen);
      return false;
    }
  }
  clip.y4m = true;
  clip.frameBytes = FrameLayout(*clip.format, clip.width, clip.height).frameBytes;
  if (!IndexY4mFrames(file, headerBytes, fileSize, clip, reason)) return false;
  platform::SeekFile(file, 0, SEEK_SET);
  return true;
}

}  // namespace

bool IsY4mFile(std::FILE* file) {
  char signature[sizeof kY4mSignature - 1] = {};
  platform::SeekFile(file, 0, SEEK_SET);
  const size_t got = std::fread(signature, 1, sizeof signature, file);
  platform::SeekFile(file, 0, SEEK_SET);
  return got == sizeof signature && std::memcmp(signature, kY4mSignature, sizeof signature) == 0;
}

std::string FrameRateText(int64_t num, int64_t den) {
  return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

void ApplyClip(const Clip& clip, config::TestCase& testCase) {
  testCase.width = clip.width;
  testCase.height = clip.height;
  testCase.pixfmt = clip.format->name;
  if (clip.fpsDen == 1) {
    testCase.fps = clip.fpsNum;
    testCase.fpsNum = 0;
    testCase.fpsDen = 0;
  } else {
    testCase.fpsNum = clip.fpsNum;
    testCase.fpsDen = clip.fpsDen;
    testCase.fps = static_cast<int32_t>((2 * static_cast<int64_t>(clip.fpsNum) + clip.fpsDen) /
                                        (2 * static_cast<int64_t>(clip.fpsDen)));
  }
}

bool DescribeClip(std::FILE* file, const config::TestCase& testCase, Clip& clip,
                  std::string* reason) {
  clip = Clip();
  int64_t fileSize = 0;
  if (platform::SeekFile(file, 0, SEEK_END)) fileSize = platform::TellFile(file);
  platform::SeekFile(file, 0, SEEK_SET);
  if (IsY4mFile(file)) return DescribeY4m(file, testCase, fileSize, clip, *reason);
  clip.format = testCase.pixfmt.empty() ? &DefaultFrameFormat() : FindFrameFormat(testCase.pixfmt);
  if (clip.format == nullptr) {
    *reason = "pixfmt \"" + testCase.pixfmt + "\" is not a sample format the harness reads; " +
              "the accepted ones are " + FrameFormatNames();
    return false;
  }
  clip.width = testCase.width;
  clip.height = testCase.height;
  clip.fpsNum = testCase.fpsDen != 0 ? testCase.fpsNum : testCase.fps;
  clip.fpsDen = testCase.fpsDen != 0 ? testCase.fpsDen : 1;
  clip.frameBytes = FrameLayout(*clip.format, clip.width, clip.height).frameBytes;
  if (clip.frameBytes != 0 && fileSize > 0) {
    const uint64_t frames = static_cast<uint64_t>(fileSize) / clip.frameBytes;
    clip.frames = frames > INT32_MAX ? INT32_MAX : static_cast<int32_t>(frames);
  }
  return true;
}

}  // namespace encode
