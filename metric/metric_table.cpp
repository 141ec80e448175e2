#include "metric/metric_table.h"

namespace metric {
namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

int Find(const std::string& name) {
  for (int m = 0; m < kMetricCount; ++m) {
    if (name == kMetrics[m].name) return m;
  }
  return -1;
}

std::string ParseNames(const std::string& text, unsigned* bits) {
  if (Trimmed(text).empty()) {
    *bits = 0;
    return "";
  }
  unsigned result = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string name =
        Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    bool known = name == "all";
    if (known) result |= kAllNamedMetrics;
    for (const Metric& m : kMetrics) {
      if (m.bit != 0 && name == m.name) {
        result |= m.bit;
        known = true;
      }
    }
    if (!known) {
      return "\"" + name + "\" is not a metric (the metrics are " + NameList() +
             " or all, separated by commas)";
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *bits = result;
  return "";
}

std::string Names(unsigned bits) {
  std::string names;
  for (const Metric& m : kMetrics) {
    if ((bits & m.bit) == 0) continue;
    if (!names.empty()) names += ",";
    names += m.name;
  }
  return names;
}

std::string NameList(const char* separator) {
  std::string names;
  for (const Metric& m : kMetrics) {
    if (m.bit == 0) continue;
    if (!names.empty()) names += separator;
    names += m.name;
  }
  return names;
}

int FrameValueAt(const std::string& column) {
  for (int m = 0; m < kMetricCount; ++m) {
    for (int k = 0; k < kMetrics[m].frameValueCount; ++k) {
      if (column == kMetrics[m].frameValues[k]) return FrameValueOffset(m) + k;
    }
  }
  return -1;
}

int RowValueAt(const std::string& key) {
  for (int m = 0; m < kMetricCount; ++m) {
    for (int k = 0; k < kMetrics[m].rowValueCount; ++k) {
      if (key == kMetrics[m].rowValues[k]) return RowValueOffset(m) + k;
    }
  }
  return -1;
}

int AxisCount() {
  int count = 0;
  for (const Metric& m : kMetrics) count += m.axisCount;
  return count;
}

AxisRef AxisAt(int index) {
  for (int m = 0; m < kMetricCount; ++m) {
    if (index < kMetrics[m].axisCount) return {m, &kMetrics[m].axes[index]};
    index -= kMetrics[m].axisCount;
  }
  return {-1, nullptr};
}

int FindAxis(const std::string& name) {
  for (int a = 0; a < AxisCount(); ++a) {
    if (name == AxisAt(a).axis->name) return a;
  }
  return -1;
}

std::string AxisNameList() {
  std::string names;
  const int count = AxisCount();
  for (int a = 0; a < count; ++a) {
    if (a > 0) names += a + 1 == count ? " or " : ", ";
    names += AxisAt(a).axis->name;
  }
  return names;
}

std::string AxisNameChoice() {
  std::string names;
  for (int a = 0; a < AxisCount(); ++a) {
    if (a > 0) names += "|";
    names += AxisAt(a).axis->name;
  }
  return names;
}

}  // namespace metric
