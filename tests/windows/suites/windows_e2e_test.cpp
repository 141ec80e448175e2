// zrharness.exe end to end on 32-bit Windows (under wine here): the probe with the fake
// zaradeduda.dll, -compare with the stand-in ffmpeg.exe (console, the CR LF table, the sidecar),
// -check, -unit with the counting LibEncoder.dll, -scale with the fake FFmpeg DLLs and the
// nvcuda.dll guard, and zrreport on the tables -compare wrote.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/cross_platform_case.h"
#include "tests/windows/suites/windows_test_support.h"

namespace {

using wintest::Count;
using wintest::ReadWholeFile;
using wintest::RunIn;
using wintest::RunResult;
using wintest::TempFolder;
using wintest::WriteWholeFile;

constexpr char kScript[] = "ZR_FAKE_ENCODER_SCRIPT";

// The table with each row's FPS field (the fifth) replaced by "<fps>": a speed, not a result.
std::string MaskFps(const std::string& table) {
  std::string masked;
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    end = end == std::string::npos ? table.size() : end + 1;
    std::string line = table.substr(start, end - start);
    size_t field = 0;
    for (int comma = 0; comma < 4 && field != std::string::npos; ++comma) {
      field = line.find(", ", field == 0 ? 0 : field + 1);
    }
    const size_t next = field == std::string::npos ? field : line.find(',', field + 2);
    if (line.compare(0, 5, "FILE,") != 0 && next != std::string::npos) {
      line.replace(field + 2, next - field - 2, "<fps>");
    }
    masked += line;
    start = end;
  }
  return masked;
}

TEST(ProbeWin32, ListsEveryEncoderAndReturnsTheMask) {
  const RunResult run = RunIn("", "zrharness.exe", {}, {{kScript, "create=102:0x20012"}});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.status, 0x3Fu);
  EXPECT_EQ(Count(run.out, " -- ["), 6) << run.out;
  EXPECT_NE(run.out.find("\r\nVudad265 Codec not support\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" -- [Libx264 Codec] support."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ret = 0x0000003F"), std::string::npos) << run.out;
}

TEST(ProbeWin32, OneEncoderReturnsTheLibrarysWholeCode) {
  // The Windows exit code keeps all 32 bits: 0x100004 arrives as itself, not as its low byte.
  const RunResult run = RunIn("", "zrharness.exe", {"1"}, {{kScript, "create=1:0x100004"}});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.status, 0x100004u);
  EXPECT_NE(run.out.find("not support. ret = 1048580"), std::string::npos) << run.out;
}

TEST(ProbeWin32, RefusedOpenLeavesTheEncoderOutOfTheMask) {
  const RunResult run = RunIn("", "zrharness.exe", {"-all"}, {{kScript, "refuse-open=100"}});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.status & 0x10u, 0u) << run.out;
}

// A run folder as -compare wants it: work\configure\tests.xml, work\clip.yuv, result\.
class CompareWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = root_.path() + "work\\";
    CreateDirectoryW(std::wstring(work_.begin(), work_.end()).c_str(), nullptr);
    const std::string configure = work_ + "configure\\";
    const std::string result = root_.path() + "result\\";
    CreateDirectoryW(std::wstring(configure.begin(), configure.end()).c_str(), nullptr);
    CreateDirectoryW(std::wstring(result.begin(), result.end()).c_str(), nullptr);
    std::string clip;
    for (int frame = 0; frame < 5; ++frame) {
      for (int i = 0; i < 64 * 48 * 3 / 2; ++i)
        clip += static_cast<char>((i * 7 + frame * 13) & 0xFF);
    }
    WriteWholeFile(work_ + "clip.yuv", clip);
    WriteWholeFile(configure + "tests.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tests>\n"
                   "  <test yuvfile=\"clip.yuv\" encodetype=\"100\" width=\"64\" height=\"48\" "
                   "fps=\"30\" frameCount=\"5\" rc_mode=\"2\" preset=\"veryfast\" "
                   "optstring=\"preset=veryfast\">\n"
                   "    <bitrate value=\"150;300\"/>\n  </test>\n</tests>\n");
  }
  std::string ResultFile(const std::string& name) { return root_.path() + "result\\" + name; }

  TempFolder root_;
  std::string work_;
};

TEST_F(CompareWin32, WritesTheTableAsCrLfTextWithTheStandInDecoder) {
  const RunResult run = RunIn(work_, "zrharness.exe", {"-compare"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(Count(run.out, "PSNR Y:48.1308"), 2) << run.out;
  EXPECT_NE(run.out.find("ffmpeg -i clip.yuv.h264"), std::string::npos) << run.out;

  const std::string table = ReadWholeFile(ResultFile("tests.xml.csv"));
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.compare(0, 12, "FILE, WIDTH,"), 0) << table;
  // Every line ends in CR LF, as a text file on Windows; no LF stands alone.
  EXPECT_EQ(Count(table, "\n"), Count(table, "\r\n")) << table;
  EXPECT_EQ(Count(table, "\r\n"), 3) << table;  // header, blank line, first row
  EXPECT_EQ(Count(table, "clip.yuv, 64, 48, 0, "), 2) << table;
  EXPECT_NE(table.find("48.130804"), std::string::npos) << table;

  const std::string sidecar = ReadWholeFile(ResultFile("tests.xml.json"));
  EXPECT_NE(sidecar.find("48.13"), std::string::npos) << sidecar;
}

// The case the Linux build runs too (tests/cross_platform_case.h): every metric unit is built
// with SSE arithmetic, so the x87 unit's wider intermediates change no digit of PSNR, SSIM,
// MS-SSIM, XPSNR or CIEDE2000, in the table, the per-frame file or the sidecar.
TEST(CrossPlatformWin32, TheCaseGivesLinuxDigits) {
  TempFolder root;
  const std::string work = root.path() + "work\\";
  const std::string result = root.path() + "result\\";
  for (const std::string& folder : {work, work + "configure\\", result}) {
    CreateDirectoryW(std::wstring(folder.begin(), folder.end()).c_str(), nullptr);
  }
  WriteWholeFile(work + cross_platform::kClipName, cross_platform::Clip());
  WriteWholeFile(work + "configure\\" + cross_platform::kConfigName, cross_platform::Config());
  const RunResult run = RunIn(work, "zrharness.exe", {"-compare"}, {}, 240000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.status, 1u) << run.out;
  const std::string base = result + cross_platform::kConfigName;
  const std::string digits =
      cross_platform::Digits(ReadWholeFile(base + ".csv"), ReadWholeFile(base + ".frames.csv"),
                             ReadWholeFile(base + ".json"));
  // Linux's digits, kept beside the tests by the build (tests/cross_platform_expected.txt).
  const std::string expected =
      cross_platform::WithoutCr(ReadWholeFile("cross_platform_expected.txt"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(digits, expected);
}

TEST_F(CompareWin32, FailedCreationPausesAndGoesOnWhenNoConsoleIsThere) {
  // The pause after a failed creation waits for a key on a console; with no console (the null
  // device here) it ends at once, and the batch goes on to its next row.
  const RunResult run =
      RunIn(work_, "zrharness.exe", {"-compare"}, {{kScript, "create=100:0x100004"}});
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(Count(run.out, "Press any key to continue . . . \r\n"), 2) << run.out;
  EXPECT_EQ(Count(run.out, "not created, code 100004"), 2) << run.out;
}

TEST_F(CompareWin32, RowsAtOnceGiveTheSerialTable) {
  // -jobs runs each row in a child zrharness.exe of its own.
  ASSERT_EQ(RunIn(work_, "zrharness.exe", {"-compare"}).status, 1u);
  const std::string serial = ReadWholeFile(ResultFile("tests.xml.csv"));
  // -fresh: the serial run's rows are in the result cache, and these must run again.
  const RunResult run = RunIn(work_, "zrharness.exe", {"-compare", "-jobs", "2", "-fresh"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.status, 1u);
  EXPECT_EQ(Count(run.out, "PSNR Y:48.1308"), 2) << run.out;
  EXPECT_EQ(MaskFps(ReadWholeFile(ResultFile("tests.xml.csv"))), MaskFps(serial));
  EXPECT_NE(MaskFps(serial).find("0, <fps>, 48.130804"), std::string::npos) << MaskFps(serial);
}

// Returns the ids of the running processes whose parent is parent.
std::vector<DWORD> ChildrenOf(DWORD parent) {
  std::vector<DWORD> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) children.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return children;
}

bool IsRunning(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

TEST_F(CompareWin32, HarnessKilledUnderAHangingDecoderLeavesNoDecoderBehind) {
  // The harness is ended from outside, with no chance to clean up: its decoder ends with it,
  // since it runs in a job that ends when the harness's handles close.
  std::wstring folder(work_.begin(), work_.end());
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(folder.c_str());
  SetEnvironmentVariableW(L"ZR_STAND_IN_DECODER_HANGS", L"1");
  std::FILE* out = platform::OpenFile(root_.path() + "console.txt", "w+b");
  ASSERT_NE(out, nullptr);
  platform::ChildOptions options;
  options.standardOutput = out;
  const platform::ChildHandle harness =
      platform::SpawnChild(wintest::BinFolder() + "zrharness.exe", {"-compare"}, options);
  SetEnvironmentVariableW(L"ZR_STAND_IN_DECODER_HANGS", nullptr);
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(harness.started()) << harness.failure;

  // The decoder that hangs: a child still running a while after it was seen (the decoder's
  // quick "-version" run for the sidecar comes and goes first).
  std::vector<DWORD> decoders;
  for (int tries = 0; tries < 100 && decoders.empty(); ++tries) {
    Sleep(200);
    for (DWORD pid : ChildrenOf(static_cast<DWORD>(harness.id))) {
      if (IsRunning(pid)) decoders.push_back(pid);
    }
    Sleep(300);
    std::vector<DWORD> still;
    for (DWORD pid : decoders) {
      if (IsRunning(pid)) still.push_back(pid);
    }
    decoders = still;
  }
  ASSERT_FALSE(decoders.empty()) << "no decoder started";

  HANDLE process =
      OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(harness.id));
  ASSERT_NE(process, nullptr);
  TerminateProcess(process, 9);
  WaitForSingleObject(process, 20000);
  CloseHandle(process);

  // Looked at before the wait below reaps the harness, which ends its job and whatever is in it.
  bool anyLeft = true;
  for (int tries = 0; tries < 200 && anyLeft; ++tries) {
    anyLeft = false;
    for (DWORD pid : decoders) anyLeft = anyLeft || IsRunning(pid);
    if (anyLeft) Sleep(50);
  }
  EXPECT_FALSE(anyLeft) << "the decoder outlived the harness";

  platform::ChildExit exit;
  ASSERT_TRUE(platform::WaitChild(harness, 20000, &exit));
  std::fclose(out);
  EXPECT_EQ(exit.status, 9);
}

TEST_F(CompareWin32, ZrreportReadsTheTablesCompareWrote) {
  ASSERT_EQ(RunIn(work_, "zrharness.exe", {"-compare"}).status, 1u);
  const RunResult report = RunIn("", "zrreport.exe", {root_.path() + "result"});
  ASSERT_TRUE(report.started);
  EXPECT_EQ(report.status, 0u) << report.out;
  EXPECT_NE(report.out.find("clip.yuv"), std::string::npos) << report.out;
}

TEST_F(CompareWin32, CheckFindsNothingInACleanFolderAndNamesAMissingClip) {
  RunResult run = RunIn(work_, "zrharness.exe", {"-check"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.status, 0u) << run.out;
  EXPECT_EQ(run.out, "");
  DeleteFileW(std::wstring(work_.begin(), work_.end()).append(L"clip.yuv").c_str());
  run = RunIn(work_, "zrharness.exe", {"-check"});
  EXPECT_EQ(run.status, 1u) << run.out;
  EXPECT_NE(run.out.find("clip.yuv"), std::string::npos) << run.out;
}

// A 16x16 clip of one frame in a folder of its own.
class ScaleWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteWholeFile(work_.path() + "c.yuv", std::string(16 * 16 * 3 / 2, 'y'));
  }
  TempFolder work_;
};

TEST_F(ScaleWin32, ConvertsThroughTheFakeModulesBesideTheHarness) {
  // The conversion goes on over the converted file without end, so the run is stopped.
  const RunResult run =
      RunIn(work_.path(), "zrharness.exe",
            {"-scale", "-mode", "1", "-i", "c.yuv", "-w", "16", "-h", "16"}, {}, 3000);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.out.compare(0, 27, "Finish process frame     0\r"), 0) << run.out;
  // The fake swscale fills the BGRA plane with 0x5A.
  const std::string rgb = ReadWholeFile(work_.path() + "c.yuv.convert.rgb");
  ASSERT_GE(rgb.size(), 16u * 16u * 4u);
  EXPECT_EQ(rgb.substr(0, 16 * 16 * 4), std::string(16 * 16 * 4, '\x5A'));
}

TEST_F(ScaleWin32, GuardFileInTheTemporarySubfolderStopsTheRun) {
  TempFolder temp;
  const std::string guardFolder = temp.path() + "{5B7D0A3E-91C4-4F2B-A6D8-0C3E7F19B2A4}\\";
  ASSERT_TRUE(CreateDirectoryA(guardFolder.c_str(), nullptr));
  WriteWholeFile(guardFolder + "nvcuda.dll", "");
  const RunResult run = RunIn(work_.path(), "zrharness.exe",
                              {"-scale", "-mode", "1", "-i", "c.yuv", "-w", "16", "-h", "16"},
                              {{"TMP", temp.path()}, {"TEMP", temp.path()}}, 20000);
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.out, "nvcuda.dll error.\r\n");
  EXPECT_EQ(ReadWholeFile(work_.path() + "c.yuv.convert.rgb"), "");
}

TEST(UnitWin32, OpensAndClosesLibEncoderDllUntilStopped) {
  TempFolder folder;
  const std::string log = folder.path() + "counting.log";
  const RunResult run =
      RunIn(folder.path(), "zrharness.exe", {"-unit"}, {{"ZR_COUNTING_ENCODER_LOG", log}}, 3000);
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  // Every cycle loads, opens, closes and unloads the library again.
  const std::string lines = ReadWholeFile(log);
  EXPECT_GE(Count(lines, "load\r\nopen "), 2) << lines.substr(0, 400);
  EXPECT_GE(Count(lines, "close\r\nunload\r\n"), 2) << lines.substr(0, 400);
  EXPECT_EQ(Count(lines, "close null"), 0);
}

}  // namespace
