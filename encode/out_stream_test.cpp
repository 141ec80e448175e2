#include "encode/out_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(ZrFileOutputStream, WritesBlocksInOrderAndClosesItsFileOnDestruction) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  {
    tools::ZrFileOutputStream out(std::fopen(path.c_str(), "wb"));
    tools::ZrOutStream& sink = out;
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
    tools::ZrFileOutputStream out(std::fopen(path.c_str(), "ab"));
    out.write("ignored", 0);
  }
  EXPECT_EQ(ReadFile(path), "kept");
}

TEST(ZrFileOutputStream, NullHandleSwallowsWritesAndClosesNothing) {
  tools::ZrFileOutputStream out(nullptr);
  out.write("abc", 3);
  out.write(nullptr, 0);
  SUCCEED();  // destruction of a null handle must not call fclose(nullptr)
}
