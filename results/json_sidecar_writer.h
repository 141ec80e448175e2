// The row sidecar of a configuration file (NAME.json beside the table NAME.csv): for each row, in
// table order, the case, the row's status and reason, every count and measurement of the encode
// run and the quality values the table has no room for (chroma, global weightings, pooled PSNR,
// SSIM in dB): the fields of results/record_schema.h marked kInSidecar, and a few values derived
// from them. See docs/results.md for the schema.
//
// The document is streamed: Begin writes its head, each Write one row on a line of its own
// (flushed, so a reader sees every finished row while the batch runs), End the closing brackets.
// A run that stops midway thus leaves a file that does not parse as JSON, which says plainly that
// it is partial, and whose finished rows can still be read line by line.
#ifndef ZRHARNESS_RESULTS_JSON_SIDECAR_WRITER_H_
#define ZRHARNESS_RESULTS_JSON_SIDECAR_WRITER_H_

#include <string>

#include "results/provenance.h"
#include "results/result_file_writer.h"

namespace results {

class JsonSidecarWriter : public ResultFileWriter {
 public:
  // Writes the sidecar of the configuration file named configName (shown in the document) to
  // path, with provenance (completed by what this process can find out itself, at Begin).
  JsonSidecarWriter(std::string path, std::string configName, Provenance provenance = Provenance(),
                    const platform::FileSync& sync = platform::DiskFileSync());

  // Creates the file anew; false ("cannot open file PATH! (REASON)") when it cannot. The
  // document's head, the provenance in it, follows once the decoder has said its version (asked
  // from here on, beside the rows), with the rows that came meanwhile.
  bool Begin() override;
  // Appends the row, failed rows included.
  bool Write(const config::TestCase& rowCase, const RowPlan& row, const RowResult& result) override;
  // Closes the document (the end time after the rows) and the file; false ("cannot write file PATH!
  // (REASON)") when any write failed.
  bool End() override;

 private:
  std::string configName_;
  Provenance provenance_;
  int rows_ = 0;
  bool headWritten_ = false;
  std::string pending_;  // rows that came before the head could be written

  // Writes the head, completing the provenance first, and the rows pending.
  bool PutHead();
};

}  // namespace results

#endif  // ZRHARNESS_RESULTS_JSON_SIDECAR_WRITER_H_
