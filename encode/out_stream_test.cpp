#include "encode/out_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

using namespace encode;

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(ZrFileOutputStream, WritesBlocksInOrderAndClosesItsFileOnDestruction) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  {
    encode::ZrFileOutputStream out(std::fopen(path.c_str(), "wb"));
    encode::ZrOutStream& sink = out;
    sink.write("abc", 3);
    sink.write("", 0);
    sink.write("xyz", -1);
    sink.write(nullptr, 5);
    sink.write("de\0f", 4);
    // Still buffered: the destructor's close is what puts the bytes into the file.
  }
  EXPECT_EQ(ReadFile(path), std::string("abcde\0f", 7));
}

TEST(ZrFileOutputStream, ZeroBytesChangeNothing) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  testing_support::WriteFile(path, "kept");
  {
    encode::ZrFileOutputStream out(std::fopen(path.c_str(), "ab"));
    out.write("ignored", 0);
  }
  EXPECT_EQ(ReadFile(path), "kept");
}

TEST(ZrFileOutputStream, NullHandleSwallowsWritesAndClosesNothing) {
  encode::ZrFileOutputStream out(nullptr);
  out.write("abc", 3);
  out.write(nullptr, 0);
  SUCCEED();  // destruction of a null handle must not call fclose(nullptr)
}

TEST(ZrFileOutputStream, CloseReportsWritesThatFailedAndLaterWritesAreDropped) {
  // /dev/full takes every write into the buffer and fails it at the flush: a full disk.
  {
    encode::ZrFileOutputStream out(std::fopen("/dev/full", "wb"));
    out.write("abc", 3);
    EXPECT_FALSE(out.failed());
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(out.failure(), "flush failed: No space left on device");
    out.write("more", 4);  // after the close: nothing to write to, nothing to crash
    EXPECT_FALSE(out.Close());
  }
  {
    // A block larger than the buffer fails in write itself; what comes after is not written.
    encode::ZrFileOutputStream out(std::fopen("/dev/full", "wb"));
    const std::string big(1 << 16, 'x');
    out.write(big.data(), static_cast<int32_t>(big.size()));
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.failure(), "write failed: No space left on device");
    out.write("abc", 3);
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(out.failure(), "write failed: No space left on device");
  }
}

TEST(ZrFileOutputStream, CloseOfAGoodFileSucceedsOnceAndNullHandleHasNothingToFail) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  encode::ZrFileOutputStream out(std::fopen(path.c_str(), "wb"));
  out.write("abc", 3);
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(out.failure(), "");
  EXPECT_EQ(ReadFile(path), "abc");
  encode::ZrFileOutputStream none(nullptr);
  none.write("abc", 3);
  EXPECT_TRUE(none.Close());
}
