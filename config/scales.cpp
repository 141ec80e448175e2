#include "config/scales.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace config {
namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A plain decimal: digits with at most one point, nothing else (no sign, exponent, hex or inf).
bool IsDecimal(const std::string& text) {
  bool digit = false, point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

}  // namespace

std::string ParseScales(const std::string& text, std::vector<double>* scales) {
  scales->clear();
  if (Trim(text).empty()) {
    scales->push_back(1);
    return "";
  }
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = Trim(text.substr(at, end - at));
    at = end + 1;
    if (!IsDecimal(item)) {
      scales->clear();
      return "\"" + item + "\" is not a scale (give divisors of the source size, e.g. 1;1.5;2)";
    }
    const double scale = std::strtod(item.c_str(), nullptr);
    if (scale < 1 || scale > kMaxScale) {
      scales->clear();
      char limit[32];
      std::snprintf(limit, sizeof limit, "%g", kMaxScale);
      return "scale " + item + " is outside 1 to " + limit +
             " (a scale divides the source size; it never enlarges it)";
    }
    for (const double seen : *scales) {
      if (seen == scale) {
        scales->clear();
        return "scale " + item + " is given twice";
      }
    }
    scales->push_back(scale);
  }
  return "";
}

int32_t ScaledDimension(int32_t size, double scale) {
  const double even = 2 * std::round(size / scale / 2);
  return even < 2 ? 2 : static_cast<int32_t>(even);
}

std::string ScaledClipPath(const std::string& clip, int32_t width, int32_t height) {
  return clip + "." + std::to_string(width) + "x" + std::to_string(height) + ".lanczos.yuv";
}

}  // namespace config
