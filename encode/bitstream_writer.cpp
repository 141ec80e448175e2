/*
 * Turns encoded pictures into the bytes of a bitstream file, either passed straight through or
 * wrapped in IVF. The codec picks the writer once, and the caller then hands over parameter sets,
 * packets and a closing Finish in stream order. The pass-through writer keeps no state. The IVF
 * writer holds parameter sets back until the next packet, puts the file header out ahead of
 * anything else, and counts packets so that Finish can correct the header's frame count.
 */
#include "encode/bitstream_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace encode {

namespace {

// Writes the low bytes of value, lowest first, whatever the machine's byte order: 352 in 2 bytes
// becomes 60 01 (hex). Higher bytes are dropped without notice, so callers limit the value first.
void PutLe(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The header's fields are unsigned; a value outside them is held at their range.
uint64_t Held(int64_t value, uint64_t highest) {
  // Tested before the cast, which would turn -1 into a huge number and so into highest instead of
  // 0.
  if (value < 0) return 0;
  return std::min<uint64_t>(static_cast<uint64_t>(value), highest);
}

class AnnexBWriter final : public BitstreamWriter {
 public:
  explicit AnnexBWriter(encode::ZrOutStream& out) : out_(out) {}
  void WriteParameterSets(const uint8_t* bytes, int32_t count) override {
    out_.write(bytes, count);
  }
  void WritePacket(const uint8_t* data, int32_t size) override {
    if (data != nullptr) out_.write(data, size);
  }
  // Nothing is held back, so nothing is left to write.
  void Finish() override {}

 private:
  // Held by reference, so the sink must outlive the writer.
  encode::ZrOutStream& out_;
};

class IvfWriter final : public BitstreamWriter {
 public:
  IvfWriter(encoder::StreamCodec codec, encode::ZrOutStream& out, const IvfStreamInfo& info)
      : codec_(codec), out_(out), info_(info) {}

  void WriteParameterSets(const uint8_t* bytes, int32_t count) override {
    // Kept rather than written, because the frame header in front of them must state a size that
    // includes them. Several calls before one packet add up.
    if (bytes != nullptr && count > 0) pending_.insert(pending_.end(), bytes, bytes + count);
  }

  void WritePacket(const uint8_t* data, int32_t size) override {
    StartFile();
    const int64_t bytes =
        static_cast<int64_t>(pending_.size()) + (data != nullptr && size > 0 ? size : 0);
    uint8_t header[kIvfFrameHeaderSize];
    PutLe(header, Held(bytes, UINT32_MAX), 4);
    // The count before this packet is its index, so the first timestamp is 0.
    PutLe(header + 4, frames_, 8);
    out_.write(header, kIvfFrameHeaderSize);
    if (!pending_.empty()) out_.write(pending_.data(), static_cast<int32_t>(pending_.size()));
    pending_.clear();
    if (data != nullptr) out_.write(data, size);
    ++frames_;
  }

  void Finish() override {
    StartFile();  // a stream without a packet is still a valid, empty IVF file
    // Compared with the value as the header holds it: a negative info.frames was written as 0, and
    // needs no correction when no packet came.
    if (frames_ == Held(info_.frames, UINT32_MAX) || !info_.rewrite) return;
    uint8_t count[4];
    PutLe(count, Held(static_cast<int64_t>(frames_), UINT32_MAX), 4);
    // 24 is the offset at which IvfFileHeader puts the frame count; the two must change together.
    info_.rewrite(24, count, 4);
  }

 private:
  void StartFile() {
    if (started_) return;
    started_ = true;
    uint8_t header[kIvfFileHeaderSize];
    IvfFileHeader(codec_, info_, header);
    out_.write(header, kIvfFileHeaderSize);
  }

  const encoder::StreamCodec codec_;
  encode::ZrOutStream& out_;
  const IvfStreamInfo info_;
  bool started_ = false;
  uint64_t frames_ = 0;
  std::vector<uint8_t> pending_;
};

}  // namespace

void IvfFileHeader(encoder::StreamCodec codec, const IvfStreamInfo& info, uint8_t header[32]) {
  // Bytes 28 to 31 are set nowhere below and stay 0.
  std::memset(header, 0, kIvfFileHeaderSize);
  std::memcpy(header, "DKIF", 4);
  PutLe(header + 4, 0, 2);  // version
  PutLe(header + 6, kIvfFileHeaderSize, 2);
  std::memcpy(header + 8, codec == encoder::StreamCodec::kVp9 ? "VP90" : "AV01", 4);
  PutLe(header + 12, Held(info.width, UINT16_MAX), 2);
  PutLe(header + 14, Held(info.height, UINT16_MAX), 2);
  // The rate comes before the scale: 30000/1001 puts 30000 at offset 16 and 1001 at offset 20.
  PutLe(header + 16, Held(info.fps, UINT32_MAX), 4);  // time base: 1 / fps
  PutLe(header + 20, Held(info.fpsScale, UINT32_MAX), 4);
  PutLe(header + 24, Held(info.frames, UINT32_MAX), 4);
}

std::unique_ptr<BitstreamWriter> MakeBitstreamWriter(encoder::StreamCodec codec,
                                                     encode::ZrOutStream& out,
                                                     const IvfStreamInfo& info) {
  if (codec == encoder::StreamCodec::kAv1 || codec == encoder::StreamCodec::kVp9) {
    return std::make_unique<IvfWriter>(codec, out, info);
  }
  // Every other codec ends here, and info is not used for it.
  return std::make_unique<AnnexBWriter>(out);
}

}  // namespace encode
