// VMAF, VMAF NEG, VMAF 4K and PSNR-HVS against libvmaf 3.2.0 on the shared reference pairs:
// every frame of every pair measured by the harness's feature pass and scored by the models read
// from the shared folder, each value compared with libvmaf's printed value. The pairs are
// rebuilt and checked against pairs.sha256 by the vmaf_pairs fixture before this runs.
#include "results/testing/vmaf_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "quality/psnr_hvs.h"
#include "quality/vmaf_features.h"
#include "quality/vmaf_model.h"
#include "results/vmaf_model_file.h"

using quality::PsnrHvsValues;
using quality::VmafFrameFeatures;

using namespace results;

namespace {

using vmaf_reference::Pair;

// libvmaf prints six decimals: a value that agrees to its printed digits is within half a unit
// of the sixth (and a hair for the decimal conversion).
constexpr double kPrinted = 5.0e-7 + 1e-12;

// The fixture holds no state; it carries the Pair, so that each pair becomes a test of its own
// that can pass or fail separately.
class VmafReference : public ::testing::TestWithParam<Pair> {};

// The list is built when tests are registered, before a test body can skip. With no pairs there
// would be no instance to run; the placeholder provides one, which reaches the Present() check and
// can show its message.
std::vector<Pair> PairsOrPlaceholder() {
  std::vector<Pair> pairs = vmaf_reference::Pairs();
  if (pairs.empty()) pairs.push_back(Pair{"absent", 0, 0, 0, 8});
  return pairs;
}

// A column of libvmaf's table joined to the harness's value for it. A plain function pointer is
// enough because the lambdas below capture nothing.
struct Column {
  const char* name;
  double (*value)(const VmafFrameFeatures&, const PsnrHvsValues&);
};

// The names must equal the table's column names, since they are looked up with at(), which throws
// on an unknown key. integer_motion2 is not listed: it depends on the whole series of frames and
// is compared after the loop.
const Column kColumns[] = {
    {"integer_vif_scale0",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.vif[0]; }},
    {"integer_vif_scale1",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.vif[1]; }},
    {"integer_vif_scale2",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.vif[2]; }},
    {"integer_vif_scale3",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.vif[3]; }},
    {"integer_adm2", [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.adm2; }},
    {"integer_adm_scale0",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.admScale[0]; }},
    {"integer_adm_scale1",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.admScale[1]; }},
    {"integer_adm_scale2",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.admScale[2]; }},
    {"integer_adm_scale3",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.admScale[3]; }},
    {"integer_vif_scale0_egl_1",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.vifLimited[0]; }},
    {"integer_vif_scale1_egl_1",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.vifLimited[1]; }},
    {"integer_vif_scale2_egl_1",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.vifLimited[2]; }},
    {"integer_vif_scale3_egl_1",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.vifLimited[3]; }},
    {"integer_adm2_egl_1",
     [](const VmafFrameFeatures& f, const PsnrHvsValues&) { return f.adm2Limited; }},
    {"psnr_hvs_y", [](const VmafFrameFeatures&, const PsnrHvsValues& p) { return p.y; }},
    {"psnr_hvs_cb", [](const VmafFrameFeatures&, const PsnrHvsValues& p) { return p.cb; }},
    {"psnr_hvs_cr", [](const VmafFrameFeatures&, const PsnrHvsValues& p) { return p.cr; }},
    {"psnr_hvs", [](const VmafFrameFeatures&, const PsnrHvsValues& p) { return p.combined; }},
};

// The size of frame decides how much is read, so it must be set to one whole frame beforehand. A
// short read, as at the end of the file, gives false.
bool ReadFrame(std::FILE* file, std::vector<uint8_t>& frame) {
  return std::fread(frame.data(), 1, frame.size(), file) == frame.size();
}

TEST_P(VmafReference, EveryFrameAgreesWithLibvmafToItsPrintedDigits) {
  if (!vmaf_reference::Present()) GTEST_SKIP() << vmaf_reference::AbsentMessage();
  const Pair& pair = GetParam();
  ASSERT_TRUE(platform::PathExists(vmaf_reference::PairsFolder() + "/.verified"))
      << "the rebuilt pairs in " << vmaf_reference::PairsFolder()
      << " were not checked against pairs.sha256 (the vmaf_pairs fixture failed)";
  const vmaf_reference::Table table = vmaf_reference::ReadTable(pair.name);
  // This must hold before going on: the table is indexed by frame number below, and its first
  // frame tells which columns exist.
  ASSERT_EQ(table.frames.size(), static_cast<size_t>(pair.frames));

  std::vector<quality::VmafModel> models;
  std::vector<std::string> columns;
  for (const char* name : {"vmaf_v0.6.1", "vmaf_v0.6.1neg", "vmaf_4k_v0.6.1"}) {
    const std::string column = std::string(name) == "vmaf_v0.6.1"      ? "vmaf"
                               : std::string(name) == "vmaf_v0.6.1neg" ? "vmaf_neg"
                                                                       : "vmaf_4k";
    // Not every table need have a column for each model; a model without one is not loaded. The
    // two vectors grow together, so models[m] is compared with columns[m].
    if (table.frames[0].count(column) == 0) continue;
    quality::VmafModel model;
    std::string error;
    ASSERT_TRUE(LoadVmafModel(name, {vmaf_reference::Folder()}, &model, &error)) << error;
    models.push_back(model);
    columns.push_back(column);
  }

  const std::string base = vmaf_reference::PairsFolder() + "/" + pair.name;
  std::FILE* source = std::fopen((base + ".src.yuv").c_str(), "rb");
  std::FILE* decoded = std::fopen((base + ".dis.yuv").c_str(), "rb");
  ASSERT_TRUE(source != nullptr && decoded != nullptr) << base;
  // A 4:2:0 frame has a full luma plane and two chroma planes of a quarter each, hence 3 / 2;
  // samples above 8 bits take two bytes. A 1280x720 frame is 1382400 bytes at 8 bits and 2764800
  // at 10. The cast comes first so that the product is computed in size_t.
  const size_t bytes =
      static_cast<size_t>(pair.width) * pair.height * 3 / 2 * (pair.bitDepth > 8 ? 2 : 1);
  std::vector<uint8_t> s(bytes), d(bytes), previous(bytes);
  quality::VmafFeatureSettings settings{pair.width, pair.height, pair.bitDepth, true, 1.0, 1.0};
  quality::VmafScratch scratch;
  std::vector<VmafFrameFeatures> features(pair.frames);
  std::vector<double> motion(pair.frames);
  double worst = 0;
  // This pass measures the frames and compares what depends on one frame or on it and the one
  // before. The models are scored in a second pass, once motion2 is known.
  for (int f = 0; f < pair.frames; ++f) {
    ASSERT_TRUE(ReadFrame(source, s) && ReadFrame(decoded, d)) << "frame " << f;
    PsnrHvsValues hvs;
    // The first frame has no predecessor, which a null pointer tells the feature pass.
    const uint8_t* before = f > 0 ? previous.data() : nullptr;
    if (pair.bitDepth == 8) {
      ASSERT_TRUE(quality::MeasureVmafFeatures(settings, s.data(), d.data(), before,
                                               quality::ActiveVmafKernels(), scratch,
                                               &features[f]));
      ASSERT_TRUE(quality::MeasurePsnrHvs(s.data(), d.data(), pair.width, pair.height, &hvs));
    } else {
      // Views the bytes read from the file as 16-bit samples without converting them, so the file
      // must be in the machine's byte order.
      auto wide = [](const std::vector<uint8_t>& v) {
        return reinterpret_cast<const uint16_t*>(v.data());
      };
      // The null for the first frame is kept here as well: wide(previous) would hand over a buffer
      // of zeros as if it were a frame.
      ASSERT_TRUE(quality::MeasureVmafFeatures16(
          settings, wide(s), wide(d), before ? wide(previous) : nullptr,
          quality::ActiveVmafKernels(), scratch, &features[f]));
      ASSERT_TRUE(quality::MeasurePsnrHvs16(wide(s), wide(d), pair.width, pair.height,
                                            pair.bitDepth, &hvs));
    }
    motion[f] = features[f].motion;
    for (const Column& c : kColumns) {
      const double want = table.frames[f].at(c.name);
      const double got = c.value(features[f], hvs);
      // Kept apart from the expectation, so the closing line can give the largest difference even
      // when the test passes.
      worst = std::max(worst, std::fabs(got - want));
      EXPECT_NEAR(got, want, kPrinted) << c.name << ", frame " << f;
    }
    // Makes this source frame the previous one without copying it. s is left with an older frame,
    // which the next ReadFrame overwrites; the decoded frame is not kept.
    previous.swap(s);
  }
  std::fclose(source);
  std::fclose(decoded);

  // motion2 is derived from the whole series, so it cannot be had inside the loop above.
  const std::vector<double> motion2 = quality::VmafMotion2(motion);
  for (int f = 0; f < pair.frames; ++f) {
    EXPECT_NEAR(motion2[f], table.frames[f].at("integer_motion2"), kPrinted) << "frame " << f;
  }
  for (size_t m = 0; m < models.size(); ++m) {
    double sum = 0;
    for (int f = 0; f < pair.frames; ++f) {
      // The score uses the harness's own features and motion2, not the table's printed ones, so no
      // rounding of the inputs comes in and the narrow tolerance can hold.
      const double score = quality::VmafPredict(models[m], features[f], motion2[f]);
      sum += score;
      const double want = table.frames[f].at(columns[m]);
      worst = std::max(worst, std::fabs(score - want));
      EXPECT_NEAR(score, want, kPrinted) << columns[m] << ", frame " << f;
    }
    // The mean is taken over the unrounded scores of the frames and compared with the one libvmaf
    // gives for the pair.
    EXPECT_NEAR(sum / pair.frames, table.mean.at(columns[m]), kPrinted) << columns[m] << " mean";
  }
  // The figure covers the feature columns and the scores per frame; motion2 and the means are
  // checked above but do not enter it.
  std::printf("%s: largest difference from libvmaf's printed values %.3g\n", pair.name.c_str(),
              worst);
}

INSTANTIATE_TEST_SUITE_P(Pairs, VmafReference, ::testing::ValuesIn(PairsOrPlaceholder()),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                           // The pair's name becomes the end of the test's name, so a single pair
                           // can be chosen with a filter. GoogleTest accepts just letters, digits
                           // and underscores there, and the names must differ.
                           return info.param.name;
                         });

}  // namespace
