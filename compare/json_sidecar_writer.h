// The row sidecar of a configuration file (NAME.json beside the table NAME.csv): for each row, in
// table order, the whole case, the row's status and reason, every count and measurement of the
// encode run and the quality values the table has no room for (chroma, global weightings, pooled
// PSNR, SSIM in dB). See docs/results.md for the schema.
//
// The document is streamed: Begin writes its head, each Write one row on a line of its own
// (flushed, so a reader sees every finished row while the batch runs), End the closing brackets.
// A run that stops midway thus leaves a file that does not parse as JSON, which says plainly that
// it is partial, and whose finished rows can still be read line by line.
#ifndef ZRHARNESS_COMPARE_JSON_SIDECAR_WRITER_H_
#define ZRHARNESS_COMPARE_JSON_SIDECAR_WRITER_H_

#include <cstdio>
#include <string>

#include "compare/row.h"

class JsonSidecarWriter : public RowWriter {
 public:
  // Writes the sidecar of the configuration file named configName (shown in the document) to
  // path.
  JsonSidecarWriter(std::string path, std::string configName);
  ~JsonSidecarWriter() override;
  JsonSidecarWriter(const JsonSidecarWriter&) = delete;
  JsonSidecarWriter& operator=(const JsonSidecarWriter&) = delete;

  // Deletes any old file, creates it and writes the document's head; false ("cannot open file
  // PATH!") when it cannot be created.
  bool Begin() override;
  // Appends the row, failed rows included.
  bool Write(const TestCase& rowCase, const RowPlan& row, const RowResult& result) override;
  // Closes the document and the file; false ("cannot write file PATH!") when any write failed.
  bool End() override;

 private:
  std::string path_;
  std::string configName_;
  std::FILE* file_ = nullptr;
  int rows_ = 0;
};

#endif  // ZRHARNESS_COMPARE_JSON_SIDECAR_WRITER_H_
