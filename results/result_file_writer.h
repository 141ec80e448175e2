// The file every result writer owns, and the one way it is opened, written and closed: created
// fresh at its (partial) name, close-on-exec and never through a symbolic link
// (platform::CreateFreshTextFile); written and flushed piece by piece, so a running batch can be
// watched; synced to the disk and closed at the end, so it is whole on the disk before the batch
// moves it over the previous file. A failure is said once, in one message naming the path and
// the system's reason:
//   cannot open file PATH! (REASON)    when it cannot be created
//   cannot write file PATH! (REASON)   when a write, the flush, the sync or the close failed
#ifndef ZRHARNESS_RESULTS_RESULT_FILE_WRITER_H_
#define ZRHARNESS_RESULTS_RESULT_FILE_WRITER_H_

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "results/row_result.h"

namespace results {

class ResultFileWriter : public RowWriter {
 public:
  ~ResultFileWriter() override;
  ResultFileWriter(const ResultFileWriter&) = delete;
  ResultFileWriter& operator=(const ResultFileWriter&) = delete;

  const std::string& path() const { return path_; }

 protected:
  // sync puts the file on the disk at Finish; it must outlive the writer.
  ResultFileWriter(std::string path, const platform::FileSync& sync);

  // Creates the file anew and writes head (flushed). False after saying why: "cannot open
  // file PATH! (REASON)" (OpenFailed) or "cannot write file PATH! (REASON)"; a file whose head
  // could not be written stays open, so End still closes it.
  bool Start(const std::string& head);
  // Says that the file cannot be created; a writer whose message is fixed by the console's
  // format says it its own way.
  virtual void OpenFailed(const std::string& reason);
  // Writes text and flushes it. False when this or an earlier write failed: the first failure
  // is kept and said once, by Finish.
  bool Put(const std::string& text);
  // Syncs and closes the file; false after "cannot write file PATH! (REASON)" when a write, the
  // sync or the close failed (or the file was never opened).
  bool Finish();

 private:
  std::string path_;
  const platform::FileSync& sync_;
  std::FILE* file_ = nullptr;
  int writeError_ = 0;  // errno of the first failed write; 0 while all went well
};

}  // namespace results

#endif  // ZRHARNESS_RESULTS_RESULT_FILE_WRITER_H_
