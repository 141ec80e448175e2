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
         "\" rc_mode=\"0\" preset=\"veryfast\" optstring=\"preset=veryfast\" metrics=\"all\">\n"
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

// Returns the digits of a run: the table with its speeds masked, the per-frame file and, per
// sidecar row, its "quality" object.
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
  out += "== frames\n" + WithoutCr(frames) + "== sidecar quality\n";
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
      out += line + "\n";
    }
    start = end + 1;
  }
  return out;
}

}  // namespace cross_platform

#endif  // ZRHARNESS_TESTS_CROSS_PLATFORM_CASE_H_
