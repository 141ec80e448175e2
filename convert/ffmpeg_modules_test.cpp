/*
 * Exercises the run-time FFmpeg loader with fake shared libraries, each lacking at most one thing
 * a test is about. A test builds a Release of library paths, the fixture runs InitModules on it
 * with both output streams captured, and the checks then read the return value, the text and the
 * module and entry-point tables. Those tables belong to the whole process, so they are cleared
 * around each test and between rounds wherever leftovers could hide a result. The last test leaves
 * the fakes and loads the FFmpeg installed on the machine.
 */
#include "convert/ffmpeg_modules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "convert/testlibs/scale_test_support.h"
#include "tests/test_support.h"

using namespace convert;

namespace {

using convert::Release;
using scale_testing::PutGuardFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// Returns the path of a fake library built beside the test. Paths, not bare names: the
// sanitizers' own dlopen hides the test's run path from the loader.
std::string Fake(const std::string& name) { return testing_support::BinaryFolder() + name; }

// The order must be that of ModuleIndex, because tests swap single libraries by indexing a copy
// with kAvutil, kAvformat or kSwscale.
const Release kFakeRelease = {Fake("libzrfake_avutil.so"), Fake("libzrfake_avcodec.so"),
                              Fake("libzrfake_avformat.so"), Fake("libzrfake_swscale.so")};

// One InitModules call with its streams kept apart: the loader's one-line message goes to standard
// output, the system's own reason to standard error.
struct LoadRun {
  bool result;
  std::string out;
  std::string err;
};

// Points the temporary folder at a fresh folder of the test's own, so no guard file of another
// run is seen, and restores it afterwards.
class ModuleLoader : public testing::Test {
 protected:
  // Resets handles, addresses and both format numbers, so a non-null entry seen later was stored
  // by this test. The libraries themselves stay loaded in the process.
  void SetUp() override { convert::ForgetModulesForTesting(); }
  void TearDown() override { convert::ForgetModulesForTesting(); }

  // Returns the caller's folder handed to the loader (ends in a separator).
  std::string Folder() const { return folder_.path() + "/"; }

  LoadRun Load(const std::vector<Release>& releases) { return LoadFrom(Folder(), releases); }

  LoadRun LoadFrom(const std::string& folder, const std::vector<Release>& releases) {
    // GoogleTest allows one active capture per stream, so both captures are ended below before
    // returning; that lets a test call this repeatedly in a loop.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool result = convert::InitModules(folder, releases);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {result, out, err};
  }

  // Must stay declared above tmpDir_, whose initializer reads tmp_.path(): members are built in
  // declaration order and destroyed in reverse.
  TempDir tmp_;
  TempDir folder_;

 private:
  ScopedEnv tmpDir_{"TMPDIR", tmp_.path()};
};

// Checking one address is enough: InitModules looks up sws_getContext first and stops at the first
// failure, so from cleared tables a null here means no later address was stored either.
void ExpectNothingLoaded() {
  for (int i = 0; i < convert::kModuleCount; ++i) {
    EXPECT_EQ(convert::Modules()[i].handle, nullptr) << i;
  }
  EXPECT_EQ(convert::Functions().swsGetContext, nullptr);
}

// Returns which entry points are set, in look-up order.
std::vector<bool> SetEntryPoints() {
  // The order below follows the LookUp calls in InitModules, so a load that fails partway shows as
  // a run of true values followed by false ones.
  const convert::EntryPoints& f = convert::Functions();
  return {f.swsGetContext != nullptr,     f.swsFreeContext != nullptr,  f.swsScale != nullptr,
          f.avGetBitsPerPixel != nullptr, f.avPixFmtDescGet != nullptr, f.avImageAlloc != nullptr,
          f.avFreep != nullptr,           f.avGetPixFmt != nullptr};
}

TEST_F(ModuleLoader, LoadsCompleteReleaseFindsEveryFunctionAndTranslatesFormats) {
  const LoadRun run = Load({kFakeRelease});
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.out, "");
  for (int i = 0; i < convert::kModuleCount; ++i) {
    EXPECT_NE(convert::Modules()[i].handle, nullptr) << i;
    EXPECT_EQ(convert::Modules()[i].fileName, kFakeRelease[i]);
  }
  EXPECT_EQ(SetEntryPoints(), std::vector<bool>(8, true));
  // The fake library numbers yuv420p 100 and bgra 101.
  EXPECT_EQ(convert::LoadedPixelFormat(convert::kPixelFormatYuv420p), 100);
  EXPECT_EQ(convert::LoadedPixelFormat(convert::kPixelFormatBgra), 101);
  // 2 is neither of the job formats 0 and 30, so it takes the pass-through branch.
  EXPECT_EQ(convert::LoadedPixelFormat(2), 2);
}

TEST_F(ModuleLoader, GuardFileInEitherFolderRefusesBeforeAnythingLoads) {
  for (const bool inTemporary : {true, false}) {
    SCOPED_TRACE(inTemporary ? "temporary subfolder" : "caller's folder");
    // Fresh folders each round: with shared ones, the guard file of the first round would refuse
    // the second too, and the caller's folder would go unchecked.
    TempDir tmp;
    TempDir folder;
    const ScopedEnv tmpDir("TMPDIR", tmp.path());
    if (inTemporary) {
      ASSERT_TRUE(PutGuardFile(tmp.path()));
    } else {
      WriteFile(folder.File("nvcuda.dll"), "x");
    }
    const LoadRun run = LoadFrom(folder.path() + "/", {kFakeRelease});
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.out, "nvcuda.dll error.\n");
    ExpectNothingLoaded();
  }
}

// The guard check probes two exact paths and searches nothing, so a file one level above the
// loader's subfolder is not noticed.
TEST_F(ModuleLoader, GuardFileElsewhereDoesNotRefuse) {
  // Directly in the temporary folder, and in a folder that is not the caller's.
  WriteFile(tmp_.File("nvcuda.dll"), "x");
  TempDir other;
  WriteFile(other.File("nvcuda.dll"), "x");
  const LoadRun run = Load({kFakeRelease});
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.out, "");
}

// With an empty folder the second guard path is the bare file name, which the system resolves
// against the working directory; the result therefore depends on where the test is started.
TEST_F(ModuleLoader, EmptyCallerFolderMeansTheCurrentFolder) {
  // The tests run in the build folder, which holds no nvcuda.dll.
  const LoadRun run = LoadFrom("", {kFakeRelease});
  EXPECT_TRUE(run.result);
}

TEST_F(ModuleLoader, MissingAvformatIsNamedAndEarlierLibrariesStayLoaded) {
  Release release = kFakeRelease;
  release[convert::kAvformat] = Fake("libzrfake_missing_avformat.so");
  const LoadRun run = Load({release});
  EXPECT_FALSE(run.result);
  // 2 is ENOENT, which LoadErrorCode recovers by matching the end of the loader's reason with the
  // system's error texts.
  EXPECT_EQ(run.out, "cannot load " + Fake("libzrfake_missing_avformat.so") + ", err = 2\n");
  // The loader's own reason goes to standard error.
  EXPECT_NE(run.err.find("libzrfake_missing_avformat.so"), std::string::npos) << run.err;
  EXPECT_NE(convert::Modules()[convert::kAvutil].handle, nullptr);
  EXPECT_NE(convert::Modules()[convert::kAvcodec].handle, nullptr);
  EXPECT_EQ(convert::Modules()[convert::kAvformat].handle, nullptr);
  // The fake swscale exists but is never tried, since the load loop breaks at avformat with two
  // libraries loaded.
  EXPECT_EQ(convert::Modules()[convert::kSwscale].handle, nullptr);
  // Look-ups begin only once all four libraries are loaded.
  EXPECT_EQ(SetEntryPoints(), std::vector<bool>(8, false));
}

TEST_F(ModuleLoader, FileThatIsNoLibraryGivesExecFormatCode) {
  const std::string junk = tmp_.File("libjunk.so");
  WriteFile(junk, "this is not a shared library");
  Release release = kFakeRelease;
  // The first library fails, so the attempt counts 0 loaded; that still beats the starting value
  // of -1, and the release is kept for the report.
  release[convert::kAvutil] = junk;
  const LoadRun run = Load({release});
  EXPECT_FALSE(run.result);
  // The file exists but is malformed, so the reason ends in no system error text and LoadErrorCode
  // falls back to ENOEXEC, which is 8 on Linux.
  EXPECT_EQ(run.out, "cannot load " + junk + ", err = 8\n");
  EXPECT_NE(run.err, "");
}

// One row: the libraries put in the avutil and swscale places, the whole expected standard output,
// and the expected flags in the order of SetEntryPoints.
struct MissingFunctionCase {
  std::string avutil;
  std::string swscale;
  std::string message;
  std::vector<bool> setAfter;
};

// Returns the message for function missing from library, with its line number.
std::string MissingFunctionMessage(int line, const std::string& library, const char* function) {
  // The number is the literal passed to LookUp, not __LINE__, so moving code in the loader does
  // not change the message.
  return "in fun:ffmpeg::InitModules,line:" + std::to_string(line) + ", [" + library +
         "] can not entry point of " + function + "!\n";
}

TEST_F(ModuleLoader, MissingFunctionNamesLineLibraryAndFunctionAndKeepsEarlierAddresses) {
  const std::string avutil = Fake("libzrfake_avutil.so");
  const std::string swscale = Fake("libzrfake_swscale.so");
  const std::string noGetContext = Fake("libzrfake_swscale_no_get_context.so");
  const std::string noFreeContext = Fake("libzrfake_swscale_no_free_context.so");
  const std::string noBits = Fake("libzrfake_avutil_no_bits_per_pixel.so");
  const std::string noDescGet = Fake("libzrfake_avutil_no_desc_get.so");
  const std::string noImageAlloc = Fake("libzrfake_avutil_no_image_alloc.so");
  const std::string noGetPixFmt = Fake("libzrfake_avutil_no_get_pix_fmt.so");
  // Lacks sws_scale but depends on a library that has it.
  const std::string noOwnScale = Fake("libzrfake_swscale_no_scale_own.so");
  const bool t = true;
  const bool f = false;
  // Rows follow look-up order, each with one more address set than the last, except that sws_scale
  // has two rows. The noOwnScale row needs FindLibrarySymbol to accept only the library's own
  // functions, as a plain dlsym on a handle also searches its dependencies.
  const std::vector<MissingFunctionCase> cases = {
      {avutil,
       noGetContext,
       MissingFunctionMessage(72, noGetContext, "sws_getContext"),
       {f, f, f, f, f, f, f, f}},
      {avutil,
       noFreeContext,
       MissingFunctionMessage(73, noFreeContext, "sws_freeContext"),
       {t, f, f, f, f, f, f, f}},
      {Fake("libzrfake_avutil.so"),
       Fake("libzrfake_swscale_no_scale.so"),
       "in fun:ffmpeg::InitModules,line:74, [" + Fake("libzrfake_swscale_no_scale.so") +
           "] can not entry point of sws_scale!\n",
       {true, true, false, false, false, false, false, false}},
      {avutil,
       noOwnScale,
       MissingFunctionMessage(74, noOwnScale, "sws_scale"),
       {t, t, f, f, f, f, f, f}},
      {noBits,
       swscale,
       MissingFunctionMessage(76, noBits, "av_get_bits_per_pixel"),
       {t, t, t, f, f, f, f, f}},
      {noDescGet,
       swscale,
       MissingFunctionMessage(77, noDescGet, "av_pix_fmt_desc_get"),
       {t, t, t, t, f, f, f, f}},
      {noImageAlloc,
       swscale,
       MissingFunctionMessage(78, noImageAlloc, "av_image_alloc"),
       {t, t, t, t, t, f, f, f}},
      {Fake("libzrfake_avutil_no_freep.so"),
       Fake("libzrfake_swscale.so"),
       "in fun:ffmpeg::InitModules,line:79, [" + Fake("libzrfake_avutil_no_freep.so") +
           "] can not entry point of av_freep!\n",
       {true, true, true, true, true, true, false, false}},
      {noGetPixFmt,
       swscale,
       MissingFunctionMessage(80, noGetPixFmt, "av_get_pix_fmt"),
       {t, t, t, t, t, t, t, f}},
  };
  for (const MissingFunctionCase& c : cases) {
    SCOPED_TRACE(c.message);
    // InitModules does not clear old addresses itself, so slots beyond the failing function could
    // otherwise still be set from an earlier round.
    convert::ForgetModulesForTesting();
    Release release = kFakeRelease;
    release[convert::kAvutil] = c.avutil;
    release[convert::kSwscale] = c.swscale;
    const LoadRun run = Load({release});
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.out, c.message);
    EXPECT_EQ(SetEntryPoints(), c.setAfter);
    // The module table is filled before the first look-up and a failed look-up unloads nothing, so
    // all four handles remain.
    for (int i = 0; i < convert::kModuleCount; ++i) {
      EXPECT_NE(convert::Modules()[i].handle, nullptr) << i;
    }
  }
}

TEST_F(ModuleLoader, LibraryWithoutBgraFormatIsRefused) {
  Release release = kFakeRelease;
  release[convert::kAvutil] = Fake("libzrfake_avutil_no_bgra.so");
  const LoadRun run = Load({release});
  EXPECT_FALSE(run.result);
  // yuv420p is translated first and succeeds, so only bgra is named. By then all eight functions
  // have been found.
  EXPECT_EQ(run.out, Fake("libzrfake_avutil_no_bgra.so") + " does not know pixel format bgra.\n");
}

TEST_F(ModuleLoader, FirstReleaseThatLoadsWholeIsKept) {
  Release newer = kFakeRelease;
  newer[convert::kSwscale] = Fake("libzrfake_missing_swscale.so");
  // The first release stops after three libraries and is passed over silently, because a message
  // is printed only when no release loads whole.
  const LoadRun run = Load({newer, kFakeRelease});
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(convert::Modules()[convert::kSwscale].fileName, Fake("libzrfake_swscale.so"));
}

TEST_F(ModuleLoader, WhenNoReleaseLoadsTheOneThatGotFurthestIsReported) {
  Release none = kFakeRelease;
  none[convert::kAvutil] = Fake("libzrfake_missing_avutil.so");
  Release partial = kFakeRelease;
  partial[convert::kAvformat] = Fake("libzrfake_missing_avformat.so");
  // The attempts load 0, 2 and 0 libraries. Only a strictly higher count replaces the best one, so
  // the middle release is reported, which neither its place at the front nor at the end could
  // explain.
  const LoadRun run = Load({none, partial, none});
  EXPECT_FALSE(run.result);
  EXPECT_EQ(run.out, "cannot load " + Fake("libzrfake_missing_avformat.so") + ", err = 2\n");
  EXPECT_EQ(convert::Modules()[convert::kAvutil].fileName, Fake("libzrfake_avutil.so"));
  EXPECT_NE(convert::Modules()[convert::kAvcodec].handle, nullptr);
}

TEST_F(ModuleLoader, PathThatWouldNotFitIsRefusedNotCut) {
  // 259 characters fit the buffer with its terminating null; the guard paths below do not.
  const std::string longFolder = "/" + std::string(250, 'a') + "/";
  // The long folder has 252 characters. As the caller's folder it gives 252 + 10 = 262 with the
  // guard file's name, over the limit of 259; as the temporary folder it also gains a 38-character
  // subfolder. Only one of the two is long in each round.
  for (const bool viaTemporary : {true, false}) {
    SCOPED_TRACE(viaTemporary ? "temporary folder" : "caller's folder");
    convert::ForgetModulesForTesting();
    setenv("TMPDIR", viaTemporary ? longFolder.c_str() : tmp_.path().c_str(), 1);
    const LoadRun run = LoadFrom(viaTemporary ? Folder() : longFolder, {kFakeRelease});
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.out.rfind("path too long (", 0), 0u) << run.out;
    // The first newline is also the last character, so exactly one line was printed. Empty output
    // would pass this comparison too, but fails the one above.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
    ExpectNothingLoaded();
  }
  // A caller's folder that just fits is accepted.
  setenv("TMPDIR", tmp_.path().c_str(), 1);
  // 247 letters and two slashes make 249 characters, and the 10 of the file name bring the path to
  // 259, the longest accepted. The folder need not exist, as the libraries have paths of their
  // own.
  const std::string fits = "/" + std::string(259 - 1 - 10 - 1, 'b') + "/";
  ASSERT_EQ((fits + "nvcuda.dll").size(), 259u);
  EXPECT_TRUE(LoadFrom(fits, {kFakeRelease}).result);
}

TEST_F(ModuleLoader, LoadsThisMachinesFfmpegWithItsOwnPixelFormatNumbers) {
  testing::internal::CaptureStdout();
  // Uses the default releases by bare file name, so one of them must be installed where the
  // platform's loader searches.
  const bool result = convert::InitModules(Folder());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result) << out;
  // Compares numbers found by name at run time with the enum compiled in from the headers, so
  // headers and loaded library must number these formats alike.
  EXPECT_EQ(convert::LoadedPixelFormat(convert::kPixelFormatYuv420p), AV_PIX_FMT_YUV420P);
  EXPECT_EQ(convert::LoadedPixelFormat(convert::kPixelFormatBgra), AV_PIX_FMT_BGRA);
}

}  // namespace
