/*
 * Stands in for the encoder library behind its C entry points, doing no encoding: each accepted
 * picture queues one packet number, and getPacket turns the numbers into made-up packets in order.
 * One script and one log, shared by all encoders in the process, steer the calls and record them.
 * The script is read at each call, so a change takes effect on encoders already created. Tests in
 * one process need Reset() between them, at a time when no encoder is alive.
 */
#include "tests/fake_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

namespace fake {
namespace {

Script currentScript;
Log currentLog;

class FakeEncoder final : public IVideoEncoder {
 public:
  // The constructor and destructor keep the count of live objects, which shows a missing release.
  // A Reset() in between would start a new count that the destructor then lowers.
  explicit FakeEncoder(int32_t id) : id_(id) { ++currentLog.liveObjects; }
  ~FakeEncoder() { --currentLog.liveObjects; }

  int32_t getVersion() override { return kZrInterfaceVersion; }
  const char* getName() override { return "fake"; }
  void configure(const EncoderConfig* config) override {
    currentLog.calls.push_back("configure");
    currentLog.configs.push_back(*config);
  }
  int32_t getSps(uint8_t* dst) override {
    return Copy("getSps", currentScript.sps, currentScript.spsLength, dst);
  }
  int32_t getPps(uint8_t* dst) override {
    return Copy("getPps", currentScript.pps, currentScript.ppsLength, dst);
  }
  int32_t getVps(uint8_t* dst) override {
    return Copy("getVps", currentScript.vps, currentScript.vpsLength, dst);
  }
  bool open() override {
    currentLog.calls.push_back("open");
    if (currentScript.refuseOpen.count(id_) != 0) {
      error_ = currentScript.openError;
      return false;
    }
    open_ = true;
    return true;
  }
  void requestKeyPicture() override {}
  bool addPicture(const VideoPicture* picture) override {
    currentLog.calls.push_back("addPicture");
    // Submissions count from 0 and include refused ones, so crashAtPicture[101] = 1 strikes at the
    // second call, and a picture sent again after a refusal has a new number.
    const int submission = submissions_++;
    const auto crash = currentScript.crashAtPicture.find(id_);
    if (crash != currentScript.crashAtPicture.end() && crash->second == submission) std::abort();
    const auto hang = currentScript.hangAtPicture.find(id_);
    if (hang != currentScript.hangAtPicture.end() && hang->second == submission) {
      // Never returns; only the end of the process stops it.
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (!open_) {
      error_ = "fake: not open";
      return false;
    }
    if (currentScript.refusedPictures.count(submission) != 0) {
      error_ = currentScript.refuseError;
      return false;
    }
    // Only the first sample of each plane is kept, so all three plane pointers must be readable.
    PictureRecord record{};
    record.fourcc = picture->fourcc;
    record.width = picture->width;
    record.height = picture->height;
    std::copy(picture->strides, picture->strides + 3, record.strides);
    record.flags = picture->flags;
    record.timestamp = picture->timestamp;
    record.firstY = picture->planes[0].ptr[0];
    record.firstU = picture->planes[1].ptr[0];
    record.firstV = picture->planes[2].ptr[0];
    currentLog.pictures.push_back(record);
    pending_.push_back(packetsMade_++);
    // From the last picture on, getPacket ignores the lag and gives out whatever is still queued.
    if ((picture->flags & kPictureFlagLast) != 0) draining_ = true;
    return true;
  }
  bool getPacket(VideoPacket* packet) override {
    currentLog.calls.push_back("getPacket");
    // The hook runs on every call, even one that yields no packet.
    if (currentScript.onGetPacket) currentScript.onGetPacket();
    if (pending_.empty()) return false;
    // With packetLag 2, one or two queued pictures give nothing; the third releases packet 0.
    if (!draining_ && static_cast<int>(pending_.size()) <= currentScript.packetLag) return false;
    const int number = pending_.front();
    pending_.pop_front();
    const std::vector<int32_t>& types = currentScript.frameTypes;
    // Without scripted types, packet 0 is a key picture and the rest are P. A scripted list
    // repeats: with two types, packet 2 gets the first again.
    packet->frameType = types.empty() ? (number == 0 ? kFrameTypeKey : kFrameTypeP)
                                      : types[static_cast<size_t>(number) % types.size()];
    packet->size = currentScript.packetSize;
    if (currentScript.nullData) {
      packet->data.ptr = nullptr;
    } else {
      // The fake never frees this buffer; the log keeps just its address.
      packet->data.ptr = new uint8_t[static_cast<size_t>(currentScript.packetSize)];
      std::memset(packet->data.ptr, number & 0xFF, static_cast<size_t>(currentScript.packetSize));
      // The start code overwrites the fill: packet 3 of size 6 holds 0 0 0 1 3 3.
      if (currentScript.packetSize >= 4) std::memcpy(packet->data.ptr, "\0\0\0\1", 4);
    }
    currentLog.packetData.push_back(packet->data.ptr);
    ++currentLog.packetsDelivered;
    return true;
  }
  void close() override {
    currentLog.calls.push_back("close");
    open_ = false;
  }
  // The pointer holds only until the next error is stored or the encoder is released. A later
  // success does not clear the text.
  const char* lastError() override { return error_.c_str(); }

 private:
  int32_t Copy(const char* call, const std::vector<uint8_t>& bytes,
               const std::optional<int32_t>& reported, uint8_t* dst) {
    // All scripted bytes are copied whatever length is reported, so dst must have room for them. A
    // scripted length replaces only the return value, which lets a test report a wrong size or an
    // error.
    currentLog.calls.push_back(call);
    if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
    return reported ? *reported : static_cast<int32_t>(bytes.size());
  }

  int32_t id_;
  bool open_ = false;
  bool draining_ = false;
  int submissions_ = 0;
  int packetsMade_ = 0;
  std::deque<int> pending_;
  std::string error_;
};

}  // namespace

Script& script() { return currentScript; }
Log& log() { return currentLog; }

void Reset() {
  currentScript = Script();
  currentLog = Log();
}

// Entries must match whole: creations are logged with their id, as in "create 101".
int CountCalls(const std::string& call) {
  return static_cast<int>(std::count(currentLog.calls.begin(), currentLog.calls.end(), call));
}

}  // namespace fake

extern "C" int32_t ZrCreateVideoEncoder(int32_t id, IVideoEncoder** out) {
  fake::currentLog.calls.push_back("create " + std::to_string(id));
  const auto result = fake::currentScript.createResult.find(id);
  if (result != fake::currentScript.createResult.end() && result->second != kZrOk) {
    return result->second;
  }
  // Reports success while leaving *out untouched, to try the caller's check of the pointer.
  if (fake::currentScript.createWithoutObject.count(id) != 0) return kZrOk;
  *out = new fake::FakeEncoder(id);
  return kZrOk;
}

extern "C" void ZrReleaseVideoEncoder(IVideoEncoder* encoder) {
  fake::currentLog.calls.push_back("release");
  // The cast makes delete run the fake's own destructor, so only encoders created here may be
  // passed; null is logged and otherwise ignored.
  delete static_cast<fake::FakeEncoder*>(encoder);
}

extern "C" const char* ZrDescribeEncoderLibrary() {
  return "zaradeduda: interface 1\nfake: the scripted encoder library of the tests\n";
}
