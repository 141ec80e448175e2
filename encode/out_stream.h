// Byte sinks for the encoded bitstream. tools::ZrOutStream is the abstract sink with its one
// operation, write; tools::ZrFileOutputStream writes to a file it owns.
//
// A ZrFileOutputStream takes over the handle its creator opened and closes it on destruction. A
// null handle (a file that could not be opened) is accepted: the stream then swallows every
// write, so a run goes on without an output file. The sink is not destroyed through the abstract
// type: owners destroy the concrete stream.
#ifndef ZRHARNESS_ENCODE_OUT_STREAM_H_
#define ZRHARNESS_ENCODE_OUT_STREAM_H_

#include <cstdint>
#include <cstdio>

namespace tools {

class ZrOutStream {
 public:
  // Writes count bytes from bytes. Short writes and write errors are not reported.
  virtual void write(const void* bytes, int32_t count) = 0;

 protected:
  ~ZrOutStream() = default;
};

class ZrFileOutputStream final : public ZrOutStream {
 public:
  // Takes ownership of file, which may be null.
  explicit ZrFileOutputStream(std::FILE* file) : file_(file) {}
  // Closes the file, if there is one.
  ~ZrFileOutputStream();
  ZrFileOutputStream(const ZrFileOutputStream&) = delete;
  ZrFileOutputStream& operator=(const ZrFileOutputStream&) = delete;

  // Writes count bytes as one block; does nothing with a null handle, a null address or a count
  // that is not positive.
  void write(const void* bytes, int32_t count) override;

 private:
  std::FILE* file_;
};

}  // namespace tools

#endif  // ZRHARNESS_ENCODE_OUT_STREAM_H_
