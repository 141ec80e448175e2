// CompareBatch: the state of one -compare run (the CSV path, the configuration path, the names of
// the configuration files found and the test case of the row being run) and its operations. The
// encode run and the quality measurement are operations of this class that use nothing of it but
// testCase; they are defined in encode/ and quality/.
#ifndef ZRHARNESS_COMPARE_COMPARE_BATCH_H_
#define ZRHARNESS_COMPARE_COMPARE_BATCH_H_

#include <string>
#include <vector>

#include "config/test_case.h"

namespace tools {
class ZrOutStream;
}

class CompareBatch {
 public:
  // Runs every configuration file of the configure folder; returns 1.
  int Run();
  // Fills configFiles with the names in configure/ that contain ".xml", in sorted order.
  void ScanConfigFolder();
  // Runs configPath into resultPath; returns 0, or -1 when the CSV file cannot be opened.
  int RunConfigFile();

  // Encodes inputPath into the bitstream file outputPath (encode/).
  void Encode(const std::string& inputPath, const std::string& outputPath);
  // Encodes inputPath into out, prints the report and stores the measurements in testCase.
  void EncodeToStream(const std::string& inputPath, tools::ZrOutStream& out);
  // Decodes testCase's bitstream, measures it against the source and returns the luma PSNR and
  // SSIM as "%.6f" texts (quality/).
  void MeasureQuality(std::string& psnrText, std::string& ssimText);

  std::string resultPath;
  std::string configPath;
  std::vector<std::string> configFiles;
  TestCase testCase;
};

#endif  // ZRHARNESS_COMPARE_COMPARE_BATCH_H_
