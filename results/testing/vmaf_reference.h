// The shared VMAF reference data for the tests: libvmaf 3.2.0's values per frame of each
// reference pair (NAME.csv, columns by name), the pairs' sizes from pairs.txt and where the
// rebuilt pairs are. The folders come from the build (ZR_VMAF_REFERENCE_DIR, ZR_VMAF_PAIRS_DIR).
#ifndef ZRHARNESS_RESULTS_TESTING_VMAF_REFERENCE_H_
#define ZRHARNESS_RESULTS_TESTING_VMAF_REFERENCE_H_

#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace vmaf_reference {

inline std::string Folder() { return ZR_VMAF_REFERENCE_DIR; }
inline std::string PairsFolder() { return ZR_VMAF_PAIRS_DIR; }
inline bool Present() { return platform::PathExists(Folder() + "/pairs.txt"); }
inline std::string AbsentMessage() {
  return "\n*** VMAF REFERENCE DATA ABSENT: " + Folder() +
         " has no pairs.txt; the comparison with libvmaf is SKIPPED ***\n";
}

struct Pair {
  std::string name;
  int width = 0;
  int height = 0;
  int frames = 0;
  int bitDepth = 8;
};
// Names a pair in the test's output.
inline void PrintTo(const Pair& pair, std::ostream* out) { *out << pair.name; }

// Returns the pairs of pairs.txt (none when the folder is absent).
inline std::vector<Pair> Pairs() {
  std::vector<Pair> pairs;
  std::ifstream in(Folder() + "/pairs.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Pair p;
    std::string format;
    if (fields >> p.name >> p.width >> p.height >> p.frames >> format) {
      p.bitDepth = format.find("10") != std::string::npos ? 10 : 8;
      pairs.push_back(p);
    }
  }
  return pairs;
}

// libvmaf's values: one map per frame, column name to value, and the means (the "mean" line).
struct Table {
  std::vector<std::map<std::string, double>> frames;
  std::map<std::string, double> mean;
};

inline Table ReadTable(const std::string& name) {
  Table table;
  std::ifstream in(Folder() + "/reference/" + name + ".csv");
  std::string line;
  std::vector<std::string> columns;
  if (std::getline(in, line)) {
    std::istringstream header(line);
    std::string c;
    while (std::getline(header, c, ',')) columns.push_back(c);
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string value;
    std::map<std::string, double> row;
    std::string first;
    for (size_t k = 0; std::getline(fields, value, ','); ++k) {
      if (k == 0) {
        first = value;
      } else if (k < columns.size()) {
        row[columns[k]] = std::stod(value);
      }
    }
    (first == "mean" ? table.mean : (table.frames.emplace_back(), table.frames.back())) = row;
  }
  return table;
}

}  // namespace vmaf_reference

#endif  // ZRHARNESS_RESULTS_TESTING_VMAF_REFERENCE_H_
