// How the encode run frames the encoder's packets in the bitstream file. The codec the encoder
// writes decides it, in one place (MakeBitstreamWriter), so neither the run nor the library
// switches on the codec elsewhere:
//  - H.264 and H.265: the Annex B byte stream itself, the parameter sets before each key
//    picture and every packet's bytes as they came, with no framing of the run's own.
//  - AV1 and VP9: IVF. A 32-byte file header ("DKIF", version 0, header size 32, the fourcc
//    "AV01" or "VP90", width and height, the time base as rate fps over scale 1, or the ratio's
//    numerator over its denominator, the number of frames), then per packet a 12-byte frame header
//    (its size, and its timestamp in that time base: the packet's index, as the encoders give one
//    packet per shown picture in display order) and the packet's bytes. AV1's sequence header
//    travels inside the key picture's packet; parameter-set bytes (none for these codecs) would
//    open the packet's frame.
// A writer writes only through the sink it is given, which its caller owns.
#ifndef ZRHARNESS_ENCODE_BITSTREAM_WRITER_H_
#define ZRHARNESS_ENCODE_BITSTREAM_WRITER_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "encode/out_stream.h"
#include "encoder/encoder_catalog.h"

namespace encode {

constexpr int kIvfFileHeaderSize = 32;
constexpr int kIvfFrameHeaderSize = 12;

class BitstreamWriter {
 public:
  virtual ~BitstreamWriter() = default;
  // The parameter sets that precede a key picture (count may be 0).
  virtual void WriteParameterSets(const uint8_t* bytes, int32_t count) = 0;
  // One encoded picture's bytes; data may be null (nothing of it is written then).
  virtual void WritePacket(const uint8_t* data, int32_t size) = 0;
  // Ends the stream.
  virtual void Finish() = 0;
};

// Rewrites count bytes at offset of what the sink holds; returns false when it cannot.
using RewriteBytes = std::function<bool(uint64_t offset, const uint8_t* bytes, int32_t count)>;

// What the IVF file header says of the stream. frames is what the header gives at first (the
// pictures the run feeds); when the run wrote another number and rewrite is given, Finish
// corrects it.
struct IvfStreamInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;       // time base: fpsScale / fps seconds, one unit per picture
  int32_t fpsScale = 1;  // above 1 for a ratio rate (30000/1001)
  int32_t frames = 0;
  RewriteBytes rewrite;
};

// Returns the writer for the codec, writing to out.
std::unique_ptr<BitstreamWriter> MakeBitstreamWriter(encoder::StreamCodec codec,
                                                     encode::ZrOutStream& out,
                                                     const IvfStreamInfo& info);

// Returns the 32-byte IVF file header for the codec (AV1 or VP9) and info.
void IvfFileHeader(encoder::StreamCodec codec, const IvfStreamInfo& info, uint8_t header[32]);

}  // namespace encode

#endif  // ZRHARNESS_ENCODE_BITSTREAM_WRITER_H_
