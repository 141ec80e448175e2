// Capture of libavcodec's log messages for the encoder library. libavcodec has one process-wide
// log callback; the library installs its own once. A message that comes from a watched codec
// context (or arrives on a thread while a capture is current there) goes to that capture, the
// warnings and errors kept as text for lastError, the chatter dropped; every other message goes on
// to libavcodec's default callback, as if the library were not there.
//
// Each encoder object owns one LogCapture; the lines stay valid until the capture is cleared.
#ifndef ZRHARNESS_LIBS_ZARADEDUDA_LOG_CAPTURE_H_
#define ZRHARNESS_LIBS_ZARADEDUDA_LOG_CAPTURE_H_

#include <string>
#include <vector>

namespace zaradeduda {

struct LogLine {
  int level = 0;  // AV_LOG_* (smaller is more severe)
  std::string text;
};

class LogCapture {
 public:
  // Installs the library's log callback (once per process) and registers the capture.
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Claims the messages logged for these objects (a codec context and its private data), from
  // any thread. Null stops watching.
  void Watch(const void* context, const void* privateData);

  // Forgets the lines captured so far.
  void Clear();

  // Returns the captured warnings and errors in the order they came, joined by "; "; empty
  // when there are none.
  std::string Reason() const;

  // Returns the first captured line that starts with one of the prefixes, or empty.
  std::string FindLine(const std::vector<std::string>& prefixes) const;

  // Makes a capture the current one of the calling thread for its lifetime, so that messages
  // logged without a watched object (option parsing, device set-up) are claimed too.
  class Scope {
   public:
    explicit Scope(LogCapture& capture);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    LogCapture* previous_;
  };

  // Receives one message; called by the library's log callback with the lock held.
  void Append(int level, const char* text);
  // Returns whether messages of this object belong to the capture; called with the lock held.
  bool Owns(const void* object) const {
    return object != nullptr && (object == context_ || object == privateData_);
  }

 private:
  const void* context_ = nullptr;
  const void* privateData_ = nullptr;
  std::string pending_;  // a message logged in pieces, until its line break
  int pendingLevel_ = 0;
  std::vector<LogLine> lines_;
};

}  // namespace zaradeduda

#endif  // ZRHARNESS_LIBS_ZARADEDUDA_LOG_CAPTURE_H_
