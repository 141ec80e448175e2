// The Win32 half of the operating-system layer, on the 32-bit target under wine: child
// processes (arguments, whole exit codes, time limits), folder listing, text files, libraries,
// locks, and the record layouts of the encoder library contract.
#include <windows.h>
// windows.h names its own DeleteFile as a macro; the layer's function is meant here.
#undef DeleteFile

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/video_encoder.h"
#include "gtest/gtest.h"
#include "platform/directory.h"
#include "platform/dynlib.h"
#include "platform/exit_status.h"
#include "platform/file_access.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "tests/windows/suites/windows_test_support.h"

// The contract's records cross to a DLL built by another compiler: their layout on the 32-bit
// target is the one the library's tables give, addresses taking the first 4 bytes of each slot.
static_assert(sizeof(void*) == 4, "the Windows build is 32-bit");
static_assert(sizeof(AddressSlot) == 8 && alignof(AddressSlot) == 8, "address slot");
static_assert(sizeof(EncoderConfig) == 1072 && offsetof(EncoderConfig, configString) == 40 &&
                  offsetof(EncoderConfig, qp) == 1064 &&
                  offsetof(EncoderConfig, fpsDenominator) == 1068 &&
                  offsetof(EncoderConfig, formatCode) == 1070,
              "EncoderConfig on i686");
static_assert(sizeof(VideoPicture) == 88 && offsetof(VideoPicture, planes) == 16 &&
                  offsetof(VideoPicture, planes) + sizeof(AddressSlot) * 2 == 32 &&
                  offsetof(VideoPicture, reserved1) == 40 &&
                  offsetof(VideoPicture, strides) == 48 &&
                  offsetof(VideoPicture, reserved2) == 60 && offsetof(VideoPicture, flags) == 64 &&
                  offsetof(VideoPicture, timestamp) == 68 &&
                  offsetof(VideoPicture, reserved3) == 72,
              "VideoPicture on i686");
static_assert(sizeof(VideoPacket) == 32 && offsetof(VideoPacket, size) == 8 &&
                  offsetof(VideoPacket, frameType) == 12 && offsetof(VideoPacket, reserved) == 16,
              "VideoPacket on i686");

namespace {

using wintest::BinFolder;
using wintest::ReadWholeFile;
using wintest::RunIn;
using wintest::TempFolder;
using wintest::WriteWholeFile;

TEST(ContractLayoutWin32, AddressLandsInTheFirstFourBytesOfItsSlot) {
  uint8_t byte = 0;
  AddressSlot slot;
  slot.raw = 0;
  slot.ptr = &byte;
  EXPECT_EQ(slot.raw >> 32, 0u);
  EXPECT_EQ(static_cast<uintptr_t>(slot.raw), reinterpret_cast<uintptr_t>(&byte));
}

TEST(ExitStatusWin32, KeepsAllThirtyTwoBits) {
  const uint32_t results[] = {0u, 1u, 0x3Fu, 0x100002u, 0x100004u, 0x20011u, 0xFFFFFFFFu};
  for (uint32_t result : results) {
    EXPECT_EQ(static_cast<uint32_t>(platform::ExitStatusFor(result)), result) << result;
  }
}

TEST(ProcessWin32, ChildExitCodeComesBackWhole) {
  const wintest::RunResult run = RunIn("", "print_args.exe", {"0x100004"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.status, 0x100004u);
}

TEST(ProcessWin32, EveryArgumentArrivesUnchanged) {
  // The command line is one string on Windows: blanks, quotes and backslashes before quotes
  // must survive the child's own splitting.
  const std::vector<std::string> args = {
      "0",        "two words",  "",          "a\"quote",  "trail\\",
      "trail \\", "\\\\server", "tab\there", "back\\\"q", "file:C:\\x y\\clip.yuv"};
  const wintest::RunResult run = RunIn("", "print_args.exe", args);
  ASSERT_TRUE(run.started);
  std::string expected;
  for (const std::string& arg : args) expected += "[" + arg + "]\n";
  EXPECT_EQ(run.out, expected);
}

TEST(ProcessWin32, TimeLimitStopsAChildThatHangs) {
  const DWORD start = GetTickCount();
  const wintest::RunResult run = RunIn("", "print_args.exe", {"0", "--hang"}, {}, 500);
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_LT(GetTickCount() - start, 20000u);
  EXPECT_EQ(platform::RunningChildCount(), 0);
}

TEST(ProcessWin32, MissingProgramIsReportedNotStarted) {
  const platform::ChildExit exit =
      platform::RunChildProcess(BinFolder() + "no-such-program.exe", {});
  EXPECT_FALSE(exit.started);
  EXPECT_FALSE(exit.failure.empty());
}

TEST(ProcessWin32, ProgramSearchFindsTheStandInDecoderBesideTheHarness) {
  const std::string found = platform::FindProgram("ffmpeg");
  ASSERT_FALSE(found.empty());
  EXPECT_NE(found.find("ffmpeg.exe"), std::string::npos);
  EXPECT_EQ(platform::FindProgram("no-such-program"), "");
}

TEST(DirectoryWin32, ListsEveryNameSortedByBytes) {
  TempFolder folder;
  // Names that differ in case only are one file here: C and b stand for capitals and small.
  for (const char* name : {"b.xml", "C.xml", "a.xml", "_x.xml"}) {
    WriteWholeFile(folder.path() + name, "x");
  }
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListFolder(folder.path(), names));
  const std::vector<std::string> expected = {".", "..", "C.xml", "_x.xml", "a.xml", "b.xml"};
  EXPECT_EQ(names, expected);
  EXPECT_FALSE(platform::ListFolder(folder.path() + "missing", names));
  EXPECT_TRUE(names.empty());
}

TEST(FilesWin32, TextModeWritesCrLfAndBinaryModeDoesNot) {
  TempFolder folder;
  const struct {
    const char* mode;
    const char* bytes;
  } cases[] = {{"w", "a,b\r\n\r\nc\r\n"}, {"wb", "a,b\n\nc\n"}};
  for (const auto& c : cases) {
    const std::string path = folder.path() + "table.csv";
    std::FILE* file = platform::OpenFile(path, c.mode);
    ASSERT_NE(file, nullptr) << c.mode;
    std::fputs("a,b\n\nc\n", file);
    std::fclose(file);
    EXPECT_EQ(ReadWholeFile(path), c.bytes) << c.mode;
  }
}

TEST(FilesWin32, ExclusiveCreateRefusesAnExistingFile) {
  TempFolder folder;
  const std::string path = folder.path() + "once.json";
  std::FILE* first = platform::OpenFile(path, "wx");
  ASSERT_NE(first, nullptr);
  std::fclose(first);
  std::string why;
  EXPECT_EQ(platform::OpenFile(path, "wx", &why), nullptr);
  EXPECT_EQ(why, "File exists");
  EXPECT_EQ(platform::OpenFile(folder.path() + "missing\\x", "rb", &why), nullptr);
  EXPECT_EQ(why, "No such file or directory");
}

TEST(FilesWin32, RenameReplacesAndDeleteReportsMissing) {
  TempFolder folder;
  WriteWholeFile(folder.path() + "new", "new");
  WriteWholeFile(folder.path() + "old", "old");
  ASSERT_TRUE(platform::RenameFile(folder.path() + "new", folder.path() + "old"));
  EXPECT_EQ(ReadWholeFile(folder.path() + "old"), "new");
  EXPECT_TRUE(platform::DeleteFile(folder.path() + "old"));
  std::string why;
  EXPECT_FALSE(platform::DeleteFile(folder.path() + "old", &why));
  EXPECT_EQ(why, "No such file or directory");
}

TEST(FilesWin32, KindsAndTemporaryFolder) {
  TempFolder folder;
  WriteWholeFile(folder.path() + "f", "x");
  EXPECT_EQ(platform::GetFileKind(folder.path() + "f"), platform::FileKind::kRegular);
  EXPECT_EQ(platform::GetFileKind(folder.path()), platform::FileKind::kDirectory);
  EXPECT_EQ(platform::GetFileKind(folder.path() + "none"), platform::FileKind::kMissing);
  EXPECT_TRUE(platform::IsSoleRegularFile(folder.path() + "f"));
  std::string why;
  EXPECT_EQ(platform::OpenRegularFileForReading(folder.path(), &why), nullptr);
  EXPECT_EQ(why, "is a directory");
  const std::string temp = platform::TemporaryFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(platform::PathExists(temp));
  EXPECT_TRUE(platform::IsWritableFolder(folder.path()));
}

TEST(DynlibWin32, LooksUpOnlyWhatTheLibraryExports) {
  std::string error;
  platform::LibraryHandle library =
      platform::LoadSharedLibrary(BinFolder() + "zaradeduda.dll", &error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_NE(platform::FindLibrarySymbol(library, "ZrCreateVideoEncoder"), nullptr);
  EXPECT_EQ(platform::FindLibrarySymbol(library, "NoSuchEntry"), nullptr);
  platform::UnloadSharedLibrary(library);

  EXPECT_EQ(platform::LoadSharedLibrary(BinFolder() + "missing.dll", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(DynlibWin32, LibraryFileNamesAreTheOnesWindowsBuildsUse) {
  EXPECT_EQ(platform::SharedLibraryFileName("LibEncoder"), "LibEncoder.dll");
  EXPECT_EQ(platform::VersionedLibraryFileName("avutil", 55), "avutil-55.dll");
  EXPECT_EQ(platform::VersionedLibraryFileName("swscale", 4), "swscale-4.dll");
}

TEST(FilesWin32, FreshTextFileEndsLinesWithCrLfAndReplacesWhatWasThere) {
  TempFolder folder;
  const std::string path = folder.path() + "t.csv";
  WriteWholeFile(path, "old contents that are longer");
  for (const bool text : {true, false}) {
    std::FILE* file = text ? platform::CreateFreshTextFile(path) : platform::CreateFreshFile(path);
    ASSERT_NE(file, nullptr);
    std::fputs("a\nb\n", file);
    std::fclose(file);
    EXPECT_EQ(ReadWholeFile(path), text ? "a\r\nb\r\n" : "a\nb\n");
  }
}

TEST(FileLockWin32, SecondHolderSeesTheFirstOne) {
  TempFolder folder;
  const std::string path = folder.path() + "run.lock";
  platform::FileLock first(platform::LockFileAfterUse::kRemove);
  std::string text;
  ASSERT_EQ(first.TryLock(path, "first run", &text), platform::LockOutcome::kLocked) << text;
  platform::FileLock second;
  EXPECT_EQ(second.TryLock(path, "second run", &text), platform::LockOutcome::kHeld);
  EXPECT_EQ(text, "pid " + std::to_string(GetCurrentProcessId()) + ": first run");
  first.Unlock();
  EXPECT_FALSE(platform::PathExists(path));
  EXPECT_EQ(second.TryLock(path, "second run", &text), platform::LockOutcome::kLocked) << text;
}

// A process that made its private folder and was killed outright (TerminateProcess: nothing of it
// runs) leaves the folder; a later run removes it, and one whose maker's id belongs to another
// process now (another creation time), while the folder of a maker that lives stays, and so does
// a name of any other form.
TEST(PrivateFolderWin32, AFolderWhoseMakerIsGoneIsRemovedLaterAndOneOfALiveMakerStays) {
  TempFolder names, temporary;
  // The temporary folder of this process and of the makers it starts.
  struct Tmp {
    explicit Tmp(const std::string& path) {
      wchar_t buffer[32768] = {};
      had = GetEnvironmentVariableW(L"TMP", buffer, 32768) > 0;
      old = buffer;
      const std::string native = path.substr(0, path.size() - 1);
      SetEnvironmentVariableW(L"TMP", std::wstring(native.begin(), native.end()).c_str());
    }
    ~Tmp() { SetEnvironmentVariableW(L"TMP", had ? old.c_str() : nullptr); }
    bool had = false;
    std::wstring old;
  } tmp(temporary.path());
  ASSERT_EQ(platform::TemporaryFolder(), temporary.path());
  const auto startMaker = [&](const std::string& named, platform::ChildHandle* child) {
    *child = platform::SpawnChild(BinFolder() + "private_folder_maker.exe", {named});
    for (int wait = 0; wait < 1000 && child->started() && ReadWholeFile(named).empty(); ++wait) {
      Sleep(10);
    }
    return ReadWholeFile(named);
  };
  platform::ChildHandle killed, live;
  const std::string left = startMaker(names.path() + "killed", &killed);
  const std::string kept = startMaker(names.path() + "live", &live);
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(kept.empty());
  platform::KillChild(killed);
  ASSERT_TRUE(platform::PathExists(left + "\\row-2.request.json")) << "left by the killed maker";

  // zr-test-PID-CREATED-COUNTER_ATTEMPT: this process's id with another creation time; an
  // earlier harness's PID-COUNTER-ATTEMPT; no maker at all.
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
  const uint64_t mine =
      (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  const std::string pid = std::to_string(GetCurrentProcessId());
  const std::string reused =
      temporary.path() + "zr-test-" + pid + "-" + std::to_string(mine + 1) + "-1_0";
  const std::string alive =
      temporary.path() + "zr-test-" + pid + "-" + std::to_string(mine) + "-1_0";
  const std::string earlier = temporary.path() + "zr-test-" + pid + "-1-0";
  const std::string unmarked = temporary.path() + "zr-test-1_0";
  const std::string otherPrefix =
      temporary.path() + "zr-tested-" + pid + "-" + std::to_string(mine + 1) + "-1_0";
  for (const std::string& folder : {reused, alive, earlier, unmarked, otherPrefix}) {
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    WriteWholeFile(folder + "\\f", "x");
  }

  EXPECT_EQ(platform::RemoveStalePrivateFolders("zr-test"), 2);
  EXPECT_FALSE(platform::PathExists(left));
  EXPECT_FALSE(platform::PathExists(reused));
  EXPECT_TRUE(platform::PathExists(kept + "\\row-2.request.json")) << "the live maker's";
  for (const std::string& stays : {alive, earlier, unmarked, otherPrefix}) {
    EXPECT_TRUE(platform::PathExists(stays + "\\f")) << stays;
  }

  // Once its maker is gone, the other one goes too.
  platform::KillChild(live);
  EXPECT_EQ(platform::RemoveStalePrivateFolders("zr-test"), 1);
  EXPECT_FALSE(platform::PathExists(kept));
  EXPECT_TRUE(platform::PathExists(alive + "\\f"));
}

}  // namespace
