// Byte sinks for the encoded bitstream. encode::ZrOutStream is the abstract sink with its one
// operation, write; encode::ZrFileOutputStream writes to a file it owns.
//
// A ZrFileOutputStream takes over the handle its creator opened and closes it on destruction or
// at Close. A null handle (a file that could not be opened) is accepted: the stream then swallows
// every write. A write that fails or comes out short (a full disk, a file-size limit) is
// remembered with its reason, and the stream drops every later write, so the file never holds a
// gap in the middle; the owner learns of it from Close (or failed()), which also reports a flush
// or close that fails. The sink is not destroyed through the abstract type: owners destroy the
// concrete stream.
#ifndef ZRHARNESS_ENCODE_OUT_STREAM_H_
#define ZRHARNESS_ENCODE_OUT_STREAM_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace encode {

class ZrOutStream {
 public:
  // Writes count bytes from bytes.
  virtual void write(const void* bytes, int32_t count) = 0;

 protected:
  ~ZrOutStream() = default;
};

class ZrFileOutputStream final : public ZrOutStream {
 public:
  // Takes ownership of file, which may be null.
  explicit ZrFileOutputStream(std::FILE* file) : file_(file) {}
  // Closes the file, if there is one and Close has not closed it.
  ~ZrFileOutputStream();
  ZrFileOutputStream(const ZrFileOutputStream&) = delete;
  ZrFileOutputStream& operator=(const ZrFileOutputStream&) = delete;

  // Writes count bytes as one block; does nothing with a null handle, a null address, a count
  // that is not positive, or after a write has failed.
  void write(const void* bytes, int32_t count) override;

  // Overwrites count bytes at offset (a header written earlier whose count is known only at the
  // end) and goes on writing at the end. Returns false, and fails the stream as a write does,
  // when that does not work; does nothing with a null handle or after a failure.
  bool WriteAt(uint64_t offset, const void* bytes, int32_t count);

  // Flushes and closes the file. Returns false when a write, the flush or the close failed;
  // failure() then says why. With a null handle there is nothing to close: returns true.
  bool Close();

  // Returns whether a write (or Close) has failed so far, and the first reason, as the system
  // words it ("No space left on device"), or "" when none failed.
  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }

 private:
  void Fail(const char* step, int error);

  std::FILE* file_;
  std::string failure_;
};

}  // namespace encode

#endif  // ZRHARNESS_ENCODE_OUT_STREAM_H_
