// How a table was made, written once per table into its sidecar: the harness's version, the
// encoder library's and the decoder's versions, the host, when the run started and ended, and how
// the batch was asked to run. Each row's own settings (rate-control mode, target, threads) are in
// the row's case (results/record_schema.h).
#ifndef ZRHARNESS_RESULTS_PROVENANCE_H_
#define ZRHARNESS_RESULTS_PROVENANCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "results/record_schema.h"

struct Provenance {
  std::string harnessVersion;  // the build's version (git describe at configure time)
  std::string encoderLibrary;  // the encoder library's encoder idents and versions, as it says them
  std::string libraryPath;     // the library search path the batch ran with (LD_LIBRARY_PATH):
                               // which build of an encoder library was loaded
  std::string decoderVersion;  // the first line of the decoder's "-version"
  std::string processorModel;  // the host's processor
  int32_t processors = 0;      // processors online on the host
  std::string kernel;          // system name and release
  std::string startTime;       // UTC, ISO 8601: when the table was started
  std::string endTime;         // UTC, ISO 8601: when the table was ended ("" in a partial file)
  std::string commandLine;     // the harness's arguments, as given
  int32_t jobs = 1;            // rows at once (-jobs)
  int32_t threads = 0;         // the batch's thread setting (-threads); 0: none given
};

namespace results {
// The provenance object of the sidecar; endTime is written after the rows, at the top level.
const std::vector<Field<Provenance>>& ProvenanceFields();
}  // namespace results

// Fills every field of provenance still empty that this process can find out itself: the
// harness's version, the decoder's version line, the host, the start time. The encoder library's
// versions, the command line, -jobs and -threads are the batch's to give.
// The decoder's version line is asked once per process, beside whatever runs meanwhile: waits for
// it only when it has not come yet.
void CompleteProvenance(Provenance* provenance);

// Starts asking the decoder for its version line, on a thread of its own, unless asked already;
// returns at once.
void StartAskingDecoderVersion();
// Returns whether the decoder's answer has come (CompleteProvenance then does not wait).
bool DecoderVersionAnswered();

#endif  // ZRHARNESS_RESULTS_PROVENANCE_H_
