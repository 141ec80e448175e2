// A scriptable stand-in for the encoder library: it implements the same two entry points and
// IVideoEncoder, so the probe and the encode run are tested without any real encoder. Tests set
// the script before a run and read the log after it; Reset() restores both.
#ifndef ZRHARNESS_TESTS_FAKE_ENCODER_H_
#define ZRHARNESS_TESTS_FAKE_ENCODER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "encoder/video_encoder.h"

namespace fake {

struct Script {
  // Result of ZrCreateVideoEncoder per id (ids not listed succeed).
  std::map<int32_t, int32_t> createResult;
  // Ids for which ZrCreateVideoEncoder returns 0 but stores no object.
  std::set<int32_t> createWithoutObject;
  // Ids whose open refuses, with openError as lastError (other ids open).
  std::set<int32_t> refuseOpen;
  std::string openError = "fake: parameters refused";
  // A packet comes out only once more than packetLag pictures are waiting (the drain after the
  // picture flagged last delivers the rest).
  int packetLag = 0;
  // frameType of packet k is frameTypes[k % size]; empty: a key picture, then P pictures.
  std::vector<int32_t> frameTypes;
  // Submission numbers (0-based, counting every addPicture call) that are refused.
  std::set<int> refusedPictures;
  std::string refuseError = "fake: picture refused";
  // Packets carry data == null.
  bool nullData = false;
  // Bytes of each packet: a start code, then the packet number in every further byte.
  int packetSize = 16;
  std::vector<uint8_t> vps;
  std::vector<uint8_t> sps = {0, 0, 0, 1, 0x67, 0xAA};
  std::vector<uint8_t> pps = {0, 0, 0, 1, 0x68, 0xBB};
  // Lengths getVps/getSps/getPps return in place of the size of the bytes they write, to play a
  // library that misreports; unset: the true size.
  std::optional<int32_t> vpsLength;
  std::optional<int32_t> spsLength;
  std::optional<int32_t> ppsLength;
  // Per id, the submission number at which addPicture ends the process with SIGABRT, as an
  // encoder that crashes does.
  std::map<int32_t, int> crashAtPicture;
  // Per id, the submission number at which addPicture never returns, as an encoder that
  // deadlocks does.
  std::map<int32_t, int> hangAtPicture;
  // Called at the start of every getPacket (lets a test end a run that never returns).
  std::function<void()> onGetPacket;
};

struct PictureRecord {
  uint32_t fourcc;
  int32_t width;
  int32_t height;
  int32_t strides[3];
  uint32_t flags;
  int32_t timestamp;
  uint8_t firstY;  // first sample of each plane, to tell which frame was fed
  uint8_t firstU;
  uint8_t firstV;
};

struct Log {
  // "create <id>", "configure", "open", "addPicture", "getPacket", "getVps", "getSps", "getPps",
  // "close", "release".
  std::vector<std::string> calls;
  std::vector<EncoderConfig> configs;
  std::vector<PictureRecord> pictures;  // accepted pictures, in order
  int liveObjects = 0;
  int packetsDelivered = 0;
  std::vector<const uint8_t*> packetData;  // data of every packet delivered, null ones included
};

Script& script();
Log& log();
// Restores the default script and an empty log.
void Reset();
// Returns how often call was made.
int CountCalls(const std::string& call);

}  // namespace fake

#endif  // ZRHARNESS_TESTS_FAKE_ENCODER_H_
