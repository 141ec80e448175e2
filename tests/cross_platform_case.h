// The one -compare case that the Linux build and the 32-bit Windows build (under wine) both run,
// with the fake encoder library and a decoder stand-in that writes the clip back with every
// sample's lowest bit flipped, and whose digits must come out the same on both: the table (its
// speed masked), the per-frame file and the sidecar's quality values, for PSNR, SSIM, MS-SSIM,
// XPSNR and CIEDE2000. The digits are kept in tests/cross_platform_expected.txt, written by the
// Linux test (ZR_UPDATE_CROSS_PLATFORM=1) and read by both.
//
// Only the standard library: the header serves both test programs.
#ifndef ZRHARNESS_TESTS_CROSS_PLATFORM_CASE_H_
#define ZRHARNESS_TESTS_CROSS_PLATFORM_CASE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace cross_platform {

// The clip's picture size: even, at least 176 each way (MS-SSIM's five scales), width a multiple
// of 8 (every SSIM column counts).
constexpr int kWidth = 192;
constexpr int kHeight = 176;
constexpr int kFrames = 3;
constexpr char kClipName[] = "clip.yuv";
constexpr char kConfigName[] = "cross.xml";

// Returns the raw yuv420p clip: hashed noise, so that every window and scale sees texture and
// the flipped bits leave SSIM near 1, where its sums are most sensitive to arithmetic.
inline std::string Clip() {
  const uint32_t frameBytes = kWidth * kHeight * 3 / 2;
  std::string bytes(static_cast<size_t>(frameBytes) * kFrames, '\0');
  for (uint32_t frame = 0; frame < static_cast<uint32_t>(kFrames); ++frame) {
    for (uint32_t i = 0; i < frameBytes; ++i) {
      const uint32_t x = i * 2654435761u + frame * 40503u;
      bytes[frame * frameBytes + i] = static_cast<char>((x >> 13) & 0xFF);
    }
  }
  return bytes;
}

// Returns the configuration file: two rows, every extra metric.
inline std::string Config() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tests>\n"
         "  <test yuvfile=\"" +
         std::string(kClipName) + "\" encodetype=\"100\" width=\"" + std::to_string(kWidth) +
         "\" height=\"" + std::to_string(kHeight) + "\" fps=\"30\" frameCount=\"" +
         std::to_string(kFrames) +
         "\" rc_mode=\"0\" preset=\"veryfast\" optstring=\"preset=veryfast\" "
         "metrics=\"ms-ssim,xpsnr,ciede2000\">\n"
         "    <QPISlice value=\"22;30\"/>\n  </test>\n</tests>\n";
}

// Returns text without its carriage returns (the Windows build writes CR LF).
inline std::string WithoutCr(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// Returns a table line with its 5th field (the speed, which differs from run to run) masked.
inline std::string WithoutSpeed(const std::string& line) {
  size_t at = 0;
  for (int field = 0; field < 4; ++field) {
    at = line.find(',', at);
    if (at == std::string::npos) return line;
    ++at;
  }
  const size_t end = line.find(',', at);
  return end == std::string::npos ? line : line.substr(0, at) + " <fps>" + line.substr(end);
}

// Returns the per-frame file without the columns that are empty on every line: the metrics the
// case does not ask for (the VMAF rows need model files, which the Windows run has not).
inline std::string WithoutEmptyColumns(const std::string& frames) {
  std::vector<std::vector<std::string>> lines;
  for (size_t start = 0; start < frames.size();) {
    size_t end = frames.find('\n', start);
    if (end == std::string::npos) end = frames.size();
    std::vector<std::string> fields;
    const std::string line = frames.substr(start, end - start);
    for (size_t from = 0;;) {
      const size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos
                                                                    : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    lines.push_back(fields);
    start = end + 1;
  }
  if (lines.empty()) return frames;
  std::vector<bool> keep(lines[0].size(), lines.size() == 1);
  for (size_t l = 1; l < lines.size(); ++l) {
    for (size_t c = 0; c < keep.size() && c < lines[l].size(); ++c) {
      if (!lines[l][c].empty()) keep[c] = true;
    }
  }
  std::string out;
  for (const std::vector<std::string>& fields : lines) {
    std::string line;
    for (size_t c = 0; c < fields.size(); ++c) {
      if (c < keep.size() && !keep[c]) continue;
      line += (line.empty() ? "" : ",") + fields[c];
    }
    out += line + "\n";
  }
  return out;
}

// Returns a sidecar's "quality" object without the fields of metrics not measured: ,"KEY":"nan"
// and ,"KEY":{...} whose every value is "nan".
inline std::string WithoutUnmeasured(std::string quality) {
  for (size_t at = quality.find(",\""); at != std::string::npos;) {
    const size_t colon = quality.find("\":", at + 2);
    if (colon == std::string::npos) break;
    size_t end = std::string::npos;
    if (quality.compare(colon + 2, 5, "\"nan\"") == 0) {
      end = colon + 7;
    } else if (quality.compare(colon + 2, 1, "{") == 0) {
      const size_t close = quality.find('}', colon);
      const std::string inner = quality.substr(colon + 3, close - colon - 3);
      bool allNan = close != std::string::npos;
      for (size_t v = inner.find("\":"); v != std::string::npos; v = inner.find("\":", v + 2)) {
        allNan = allNan && inner.compare(v + 2, 5, "\"nan\"") == 0;
      }
      if (allNan) end = close + 1;
    }
    if (end != std::string::npos) {
      quality.erase(at, end - at);
    } else {
      at = quality.find(",\"", at + 2);
    }
  }
  return quality;
}

// Returns the digits of a run: the table with its speeds masked, the per-frame file and, per
// sidecar row, its "quality" object (both without the metrics the case does not ask for).
inline std::string Digits(const std::string& table, const std::string& frames,
                          const std::string& sidecar) {
  std::string out = "== table\n";
  const std::string tableLines = WithoutCr(table);
  for (size_t start = 0, number = 0; start < tableLines.size(); ++number) {
    size_t end = tableLines.find('\n', start);
    if (end == std::string::npos) end = tableLines.size();
    const std::string line = tableLines.substr(start, end - start);
    out += (number == 0 ? line : WithoutSpeed(line)) + "\n";
    start = end + 1;
  }
  out += "== frames\n" + WithoutEmptyColumns(WithoutCr(frames)) + "== sidecar quality\n";
  const std::string rows = WithoutCr(sidecar);
  for (size_t start = 0; start < rows.size();) {
    size_t end = rows.find('\n', start);
    if (end == std::string::npos) end = rows.size();
    std::string line = rows.substr(start, end - start);
    const size_t quality = line.find("\"quality\":");
    if (line.compare(0, 6, "{\"row\"") == 0 && quality != std::string::npos) {
      line = line.substr(quality);
      if (!line.empty() && line.back() == ',') line.pop_back();
      if (!line.empty() && line.back() == '}') line.pop_back();
      out += WithoutUnmeasured(line) + "\n";
    }
    start = end + 1;
  }
  return out;
}

}  // namespace cross_platform

#endif  // ZRHARNESS_TESTS_CROSS_PLATFORM_CASE_H_
