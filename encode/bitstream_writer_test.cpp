/*
 * Checks the framing byte by byte through MakeBitstreamWriter, with a sink in memory in place of a
 * file. Each test feeds a few made-up packets, calls Finish, and then reads the collected bytes at
 * fixed offsets. The payloads only need to be recognisable, since the writers never look inside
 * them. A change to the header layout or to the order of writes shows up here as a wrong size or a
 * shifted field.
 */
#include "encode/bitstream_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace encode;

namespace {

// Keeps what is written, and lets the IVF writer rewrite it.
class BytesStream final : public encode::ZrOutStream {
 public:
  void write(const void* bytes, int32_t count) override {
    // An empty write must not reach the pointer arithmetic below.
    if (bytes == nullptr || count <= 0) return;
    const auto* b = static_cast<const uint8_t*>(bytes);
    data.insert(data.end(), b, b + count);
  }
  std::vector<uint8_t> data;
};

// Reads count bytes from the highest down, undoing the little-endian order: 60 01 (hex) gives 1 *
// 256 + 96 = 352. The bounds-checked at() throws on a stream that is too short, so the test fails
// instead of reading past the end.
uint64_t Le(const std::vector<uint8_t>& bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes.at(at + i);
  return value;
}

TEST(BitstreamWriter, AnnexBIsTheBytesThemselves) {
  BytesStream out;
  auto writer = MakeBitstreamWriter(encoder::StreamCodec::kH264, out, IvfStreamInfo{});
  const uint8_t sets[] = {0, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x68};
  const uint8_t picture[] = {0, 0, 0, 1, 0x65, 0x88};
  writer->WriteParameterSets(sets, sizeof sets);
  writer->WritePacket(picture, sizeof picture);
  // A null packet must leave no trace in the output.
  writer->WritePacket(nullptr, 0);
  writer->Finish();
  std::vector<uint8_t> expected(sets, sets + sizeof sets);
  expected.insert(expected.end(), picture, picture + sizeof picture);
  EXPECT_EQ(out.data, expected);
}

TEST(BitstreamWriter, IvfHeadersForAv1AndVp9) {
  for (const encoder::StreamCodec codec :
       {encoder::StreamCodec::kAv1, encoder::StreamCodec::kVp9}) {
    BytesStream out;
    IvfStreamInfo info;
    info.width = 352;
    info.height = 288;
    info.fps = 30;
    info.frames = 3;  // the run feeds 3; 2 come out, and the count is corrected
    // Overwrites in place, so the stream keeps its length. The range must already be written,
    // which holds because Finish puts the file header out before it calls this.
    info.rewrite = [&out](uint64_t offset, const uint8_t* bytes, int32_t count) {
      std::memcpy(out.data.data() + offset, bytes, static_cast<size_t>(count));
      return true;
    };
    auto writer = MakeBitstreamWriter(codec, out, info);
    const uint8_t first[] = {0x12, 0, 0x0a, 0x0b};
    const uint8_t second[] = {0x32, 0x10};
    // Adds nothing to the first frame, whose size stays 4 below.
    writer->WriteParameterSets(nullptr, 0);
    writer->WritePacket(first, sizeof first);
    writer->WritePacket(second, sizeof second);
    writer->Finish();
    // File header 0 to 31, first frame header at 32 with its bytes at 44, second frame header at
    // 48 with its timestamp at 52 and its bytes at 60: 62 in all. The offsets below follow from
    // this.
    ASSERT_EQ(out.data.size(), 32u + 12 + 4 + 12 + 2);
    EXPECT_EQ(std::string(out.data.begin(), out.data.begin() + 4), "DKIF");
    EXPECT_EQ(Le(out.data, 4, 2), 0u);   // version
    EXPECT_EQ(Le(out.data, 6, 2), 32u);  // header size
    EXPECT_EQ(std::string(out.data.begin() + 8, out.data.begin() + 12),
              codec == encoder::StreamCodec::kVp9 ? "VP90" : "AV01");
    EXPECT_EQ(Le(out.data, 12, 2), 352u);
    EXPECT_EQ(Le(out.data, 14, 2), 288u);
    EXPECT_EQ(Le(out.data, 16, 4), 30u);  // time base 1/30
    EXPECT_EQ(Le(out.data, 20, 4), 1u);
    EXPECT_EQ(Le(out.data, 24, 4), 2u);  // frames written, not the 3 fed
    EXPECT_EQ(Le(out.data, 32, 4), 4u);  // frame size
    EXPECT_EQ(Le(out.data, 36, 8), 0u);  // timestamp
    EXPECT_EQ(out.data[44], 0x12);
    EXPECT_EQ(Le(out.data, 48, 4), 2u);
    EXPECT_EQ(Le(out.data, 52, 8), 1u);
    EXPECT_EQ(out.data[60], 0x32);
  }
}

TEST(BitstreamWriter, IvfParameterSetBytesOpenTheNextFrame) {
  BytesStream out;
  IvfStreamInfo info;
  // Equals the number of packets written, so Finish has nothing to correct and no rewrite function
  // is needed.
  info.frames = 1;
  auto writer = MakeBitstreamWriter(encoder::StreamCodec::kAv1, out, info);
  const uint8_t sets[] = {0x0a, 0x05};
  const uint8_t picture[] = {0x32};
  writer->WriteParameterSets(sets, sizeof sets);
  writer->WritePacket(picture, sizeof picture);
  writer->Finish();
  ASSERT_EQ(out.data.size(), 32u + 12 + 3);
  // One size covers both parts, 2 parameter-set bytes and 1 picture byte; they share a single
  // frame header.
  EXPECT_EQ(Le(out.data, 32, 4), 3u);
  EXPECT_EQ(out.data[44], 0x0a);
  EXPECT_EQ(out.data[46], 0x32);
}

TEST(BitstreamWriter, IvfWithoutPacketsIsAnEmptyFile) {
  BytesStream out;
  IvfStreamInfo info;
  info.frames = 0;
  auto writer = MakeBitstreamWriter(encoder::StreamCodec::kVp9, out, info);
  // With no packet before it, Finish itself has to write the file header.
  writer->Finish();
  ASSERT_EQ(out.data.size(), 32u);
  EXPECT_EQ(Le(out.data, 24, 4), 0u);
}

}  // namespace
