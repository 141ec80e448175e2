// The check of a run folder that -check prints and -compare shows before its first row: every
// configuration file of configure/ read as -compare reads it, and everything in it or around it
// that would make rows fail or measure something else than meant, found without encoding
// (docs/check.md).
#ifndef ZRHARNESS_CHECK_CONFIG_CHECK_H_
#define ZRHARNESS_CHECK_CONFIG_CHECK_H_

#include <cstdio>
#include <string>
#include <vector>

namespace check {

// One thing the check found: one line naming the file (and line), what is wrong and what to do.
struct CheckFinding {
  enum class Kind {
    kProblem,  // rows would fail, run nothing, or measure something else than meant
    kNote,     // works as documented, but is worth knowing (a clip that repeats)
  };
  Kind kind = Kind::kProblem;
  std::string text;
};

struct CheckOptions {
  std::string configFolder = "configure";  // relative to the current folder, as -compare reads it
  std::string resultFolder = "../result";
  // Creates, configures and opens every encoder the cases name, as the support probe does, to
  // learn whether it runs on this machine. Off, only the encoder table is consulted.
  bool probeEncoders = true;
  // Leaves out what -compare says itself on standard output: a missing configure folder, a
  // configuration entry that is no regular file, and the reader's reasons for a file it could not
  // read or a test element it refused.
  bool leaveOutWhatCompareSays = false;
  // The batch's -metrics (metric table bits), added to every case's own, and its -vmaf-models
  // folder: a VMAF metric whose model cannot be read is a problem of each case asking for it.
  unsigned metrics = 0;
  std::string vmafModels;
};

// At most this many findings are given per configuration file; one more then says how many were
// left out.
constexpr size_t kMaxFindingsPerFile = 100;

// Checks the run folder seen from the current folder: the configuration folder, every file in it
// that -compare runs (and the names it does not run though they look meant to), each file's cases
// (names, value lists, preset labels, clips and their sizes, encoders, rate points), the decoder
// and the result folder. Returns the findings in order: folder, files in sorted order, then the
// decoder and the result folder. Empty when everything is as -compare needs it.
std::vector<CheckFinding> CheckConfigFolder(const CheckOptions& options = CheckOptions());

// Checks one configuration file at configPath (named so in every finding) and appends what it
// finds to findings.
void CheckConfigFile(const std::string& configPath, const CheckOptions& options,
                     std::vector<CheckFinding>& findings);

// Returns the finding that the decoder -compare starts for every row (ffmpeg) is not on PATH, or
// "" when it is there. -compare prints it and runs nothing; -check lists it.
std::string MissingDecoderProblem();

// Returns whether any finding is a problem (notes alone leave a folder clean).
bool HasProblem(const std::vector<CheckFinding>& findings);

// Prints each finding on its own line to out; notes begin with "note: ".
void PrintFindings(const std::vector<CheckFinding>& findings, std::FILE* out);

// The -check mode: checks the run folder with every check, prints the findings on standard
// output and returns 0 when there is no problem, 1 otherwise.
int RunCheckMode();

// What -compare shows before its first row: the findings of CheckConfigFolder without the encoder
// probe and without what -compare says itself, on out (standard error, so that standard output
// stays the batch's report).
// metrics and vmafModels are the batch's -metrics and -vmaf-models.
void PrintCompareWarnings(std::FILE* out, unsigned metrics = 0, const std::string& vmafModels = "");

}  // namespace check

#endif  // ZRHARNESS_CHECK_CONFIG_CHECK_H_
