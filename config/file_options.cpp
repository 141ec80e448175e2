#include "config/file_options.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace config {

const char kAllowFileOptionsVariable[] = "ZR_ALLOW_FILE_OPTIONS";

namespace {

// Options, in the spelling the encoders document, that read or write a file or ask for a pass of
// a multi-pass encode: the generic and private options of libavcodec's encoders, and the
// parameters of x264, x265, SVT-AV1 and libaom that their params options hand on.
const char* const kFileOptions[] = {
    // More than one pass, and the stats a later pass reads.
    "pass", "passes", "passlogfile", "stats", "stats-read", "stats-write", "stat-file",
    "enable-stat-report", "two-pass-output", "second-pass-log", "fpf", "multi-pass-opt-analysis",
    "multi-pass-opt-distortion",
    // Reconstructions, logs and analysis written beside the bitstream.
    "recon", "recon-y4m-exec", "dump-yuv", "csv", "analysis-save", "analysis-load",
    "analysis-reuse-file", "analysis-file", "partition-info-path",
    // Files read for quantisers, zones, matrices, film grain or metadata.
    "qpfile", "use-q-file", "zonefile", "cqmfile", "lambda-file", "dhdr10-info", "nalu-file",
    "dolby-vision-rpu", "film-grain", "film-grain-table", "fgs-table", "roi-map-file",
    "vmaf-model-path", "opencl-clbin"};

// The options whose value is a list of further key=value parameters separated by ':'.
const char* const kParamsOptions[] = {"x264-params",   "x264opts",   "x265-params",
                                      "svtav1-params", "aom-params", "rav1e-params"};

// Returns name as the encoders compare it: lower case, "_" as "-".
std::string Normal(const std::string& name) {
  std::string normal = name;
  for (char& c : normal) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return normal;
}

bool IsOneOf(const std::string& name, const char* const* list, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (name == list[i]) return true;
  }
  return false;
}

// Whether key=value asks for a file or a pass. x265's scaling-list takes a file name, or the
// words default and off.
bool Refused(const std::string& key, const std::string& value) {
  const std::string name = Normal(key);
  if (name == "scaling-list") return value != "default" && value != "off" && !value.empty();
  return IsOneOf(name, kFileOptions, sizeof kFileOptions / sizeof *kFileOptions);
}

// The blank-separated items of an option text, as the encoder library splits it.
std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> items;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
    const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    items.push_back(text.substr(at, end - at));
    at = end;
  }
  return items;
}

}  // namespace

std::string FileOption(const std::string& optstring, std::string* item) {
  for (const std::string& word : Items(optstring)) {
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    *item = word;
    if (Refused(name, value)) return name;
    // libavcodec's generic flags: +pass1 and +pass2 are the two passes.
    if (Normal(name) == "flags") {
      for (const char* pass : {"pass1", "pass2"}) {
        if (Normal(value).find(pass) != std::string::npos) return name + " " + pass;
      }
    }
    if (!IsOneOf(Normal(name), kParamsOptions, sizeof kParamsOptions / sizeof *kParamsOptions)) {
      continue;
    }
    size_t at = 0;
    while (at <= value.size()) {
      size_t end = value.find(':', at);
      if (end == std::string::npos) end = value.size();
      const std::string parameter = value.substr(at, end - at);
      const size_t is = parameter.find('=');
      const std::string key = parameter.substr(0, is);
      if (!key.empty() && Refused(key, is == std::string::npos ? "" : parameter.substr(is + 1))) {
        return key;
      }
      at = end + 1;
    }
  }
  item->clear();
  return "";
}

bool FileOptionsAllowed() {
  std::string value;
  return platform::ReadEnvironmentVariable(kAllowFileOptionsVariable, &value) && value == "1";
}

std::string FileOptionProblem(const std::string& optstring) {
  std::string item;
  const std::string option = FileOption(optstring, &item);
  if (option.empty() || FileOptionsAllowed()) return "";
  return "optstring item \"" + item + "\": " + option +
         " makes the encoder read or write files of its own or run more than one pass";
}

}  // namespace config
