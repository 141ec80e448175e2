// Reading VMAF models: the published models parse and score libvmaf's own features as libvmaf
// does; a missing model and each kind of malformed one give one message that says where the
// harness looked, which file is wrong and why, and where the published models are.
#include "results/vmaf_model_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "results/testing/vmaf_reference.h"
#include "tests/test_support.h"

using namespace results;

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The models and tables come from the reference folder; where that is absent the test is skipped,
// not failed.
TEST(VmafModelFile, PublishedModelsScoreLibvmafsFeaturesAsLibvmafDoes) {
  if (!vmaf_reference::Present()) GTEST_SKIP() << vmaf_reference::AbsentMessage();
  // libvmaf's features of a pair, as it printed them (six decimals), scored by the harness.
  const vmaf_reference::Table table = vmaf_reference::ReadTable("hd720_waves_x264_qp45");
  const vmaf_reference::Table uhd = vmaf_reference::ReadTable("uhd_testsrc2_x264_qp30");
  struct Case {
    const char* model;
    const char* column;
    // Says which set of features the model reads: the plain ones, or the gain-limited ones whose
    // columns end in "_egl_1".
    bool limited;
    const vmaf_reference::Table* table;
  };
  // The 4K model is scored on the UHD pair, the other two on the 720p pair.
  for (const Case& c : {Case{"vmaf_v0.6.1", "vmaf", false, &table},
                        Case{"vmaf_v0.6.1neg", "vmaf_neg", true, &table},
                        Case{"vmaf_4k_v0.6.1", "vmaf_4k", false, &uhd}}) {
    SCOPED_TRACE(c.model);
    quality::VmafModel model;
    std::string error;
    // The reference folder is the sole one searched, so a model installed on the machine cannot
    // take its place.
    ASSERT_TRUE(LoadVmafModel(c.model, {vmaf_reference::Folder()}, &model, &error)) << error;
    EXPECT_EQ(model.name, c.model);
    // A SHA-256 hash is 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(model.sha256.size(), 64u);
    EXPECT_EQ(model.Limited(), c.limited);
    EXPECT_FALSE(model.transform.enabled);  // libvmaf leaves the published transform off
    EXPECT_TRUE(model.clipEnabled);
    for (const auto& row : c.table->frames) {
      quality::VmafFrameFeatures f;
      const char* suffix = c.limited ? "_egl_1" : "";
      for (int s = 0; s < 4; ++s) {
        // Just the set this model reads is filled; the other keeps its defaults, so a model that
        // read the wrong set would miss the expected score.
        const double vif = row.at("integer_vif_scale" + std::to_string(s) + suffix);
        (c.limited ? f.vifLimited : f.vif)[s] = vif;
      }
      (c.limited ? f.adm2Limited : f.adm2) = row.at(std::string("integer_adm2") + suffix);
      // The printed features are rounded: the score moves by far less than a hundredth.
      EXPECT_NEAR(quality::VmafPredict(model, f, row.at("integer_motion2")), row.at(c.column),
                  2e-4);
    }
  }
}

TEST(VmafModelFile, FoldersInOrderOfSearch) {
  const std::vector<std::string> folders = VmafModelFolders("/opt/models");
  // The size is a lower bound because ZR_VMAF_MODELS may add a fourth folder on the machine that
  // runs the test. For the same reason the install folders are looked up from the end.
  ASSERT_GE(folders.size(), 3u);
  EXPECT_EQ(folders.front(), "/opt/models");
  EXPECT_EQ(folders[folders.size() - 2], "/usr/local/share/model");
  EXPECT_EQ(folders.back(), "/usr/share/model");
  EXPECT_EQ(VmafModelFolders("").back(), "/usr/share/model");
}

TEST(VmafModelFile, MissingModelNamesWhereItLookedAndWhereTheModelsAre) {
  // Both folders exist but are empty, so the search passes through the two and ends in the
  // not-found message.
  TempDir a, b;
  quality::VmafModel model;
  std::string error;
  EXPECT_FALSE(LoadVmafModel("vmaf_v0.6.1", {a.path(), b.path()}, &model, &error));
  EXPECT_NE(error.find("vmaf_v0.6.1.json not found"), std::string::npos) << error;
  // Checks the order as well as the names: the folders are joined by ", " as they were searched.
  EXPECT_NE(error.find(a.path() + ", " + b.path()), std::string::npos) << error;
  EXPECT_NE(error.find(kVmafModelsHome), std::string::npos) << error;
}

// dictExtra is placed right after score_clip, so it must be empty or begin with a comma. svm goes
// inside a JSON string, so its line breaks must be written as escapes.
std::string ModelText(const std::string& dictExtra, const std::string& svm) {
  return R"({"model_dict": {"model_type": "LIBSVMNUSVR", "norm_type": "linear_rescale",
      "feature_names": ["VMAF_integer_feature_adm2_score", "VMAF_integer_feature_motion2_score"],
      "slopes": [2.0, 1.0, 1.0], "intercepts": [-1.0, 0.0, 0.0], "score_clip": [0.0, 100.0])" +
         dictExtra + R"(, "model": ")" + svm + R"("}})";
}
// The doubled backslash leaves the two characters \n in the JSON, which its parser turns into a
// line break. The text holds the vectors (0.5, 0.25) with coefficient 1.5 and (0, 1) with
// coefficient -0.5.
const char kSvm[] =
    "svm_type nu_svr\\nkernel_type rbf\\ngamma 0.5\\nnr_class 2\\ntotal_sv 2\\nrho 0.25\\nSV\\n"
    "1.5 1:0.5 2:0.25 \\n-0.5 2:1 \\n";

TEST(VmafModelFile, SmallModelScoresByItsOwnArithmetic) {
  quality::VmafModel model;
  std::string error;
  ASSERT_TRUE(ParseVmafModel(ModelText("", kSvm), &model, &error)) << error;
  ASSERT_EQ(model.coefficients.size(), 2u);
  quality::VmafFrameFeatures f;
  // Motion is not set in f: VmafPredict takes it as its third argument, 0.5 below. The features'
  // slopes of 1 and intercepts of 0 leave both inputs unchanged.
  f.adm2 = 0.75;
  // x = (0.75, 0.5); |x - sv1|^2 = 0.0625 + 0.0625; |x - sv2|^2 = 0.5625 + 0.25 (index 1 absent).
  const double svm = 1.5 * std::exp(-0.5 * 0.125) - 0.5 * std::exp(-0.5 * 0.8125) - 0.25;
  // The SVM's output is about 0.826. The model's slope 2 and intercept -1 are then undone, (0.826
  // + 1) / 2 = 0.913, which lies inside the clip of 0 to 100.
  EXPECT_DOUBLE_EQ(quality::VmafPredict(model, f, 0.5),
                   std::min(100.0, std::max(0.0, (svm + 1.0) / 2.0)));
  // The transform, when the model enables it: the polynomial, then out_gte_in.
  ASSERT_TRUE(ParseVmafModel(
      ModelText(R"(, "score_transform": {"enabled": true, "p0": 1.0, "p1": 2.0, "p2": null,
                 "out_gte_in": "true"})",
                kSvm),
      &model, &error))
      << error;
  // With p2 null the polynomial is 1 + 2 * 0.913, about 2.826. That is already above its input, so
  // out_gte_in does not alter it, and the clip does not either. The same record was parsed into
  // twice, so this also shows that the first parse leaves nothing behind.
  EXPECT_DOUBLE_EQ(quality::VmafPredict(model, f, 0.5), 1.0 + 2.0 * ((svm + 1.0) / 2.0));
}

TEST(VmafModelFile, MalformedModelsSayWhatIsWrong) {
  struct Case {
    std::string text;
    const char* reason;
  };
  // The cases fail at successive stages: the JSON, the SVM header, the vectors, the options and
  // the feature names. In the SVM ones, total_sv promises 3 vectors and the text has 1, and index
  // 7 exceeds the two features of ModelText.
  const std::vector<Case> cases = {
      {"{not json", "it is not JSON"},
      {R"({"other": 1})", "no \"model_dict\""},
      {ModelText("", "svm_type c_svc\\nSV\\n"), "svm_type is not nu_svr"},
      {ModelText("",
                 "svm_type nu_svr\\nkernel_type rbf\\ngamma 1\\nnr_class 2\\ntotal_sv 3\\n"
                 "rho 0\\nSV\\n1 1:0.5\\n"),
       "fewer support vectors"},
      {ModelText("",
                 "svm_type nu_svr\\nkernel_type rbf\\ngamma 1\\nnr_class 2\\ntotal_sv 1\\n"
                 "rho 0\\nSV\\n1 7:0.5\\n"),
       "bad entry \"7:0.5\""},
      {ModelText(R"(, "feature_opts_dicts": [{"adm_enhn_gain_limit": 0.5}, {}])", kSvm),
       "not a number from 1 to 100"},
      {ModelText(R"(, "feature_opts_dicts": [{}, {"motion_force_zero": true}])", kSvm),
       "\"motion_force_zero\" of VMAF_integer_feature_motion2_score is not supported"},
      {R"({"model_dict": {"model_type": "LIBSVMNUSVR", "norm_type": "linear_rescale",
          "feature_names": ["VMAF_feature_vif_scale0_score"], "slopes": [1, 1],
          "intercepts": [0, 0], "model": ""}})",
       "VMAF_feature_vif_scale0_score, which the harness does not compute"},
  };
  for (const Case& c : cases) {
    // A new record per case, since a failed parse may leave its model partly filled.
    quality::VmafModel model;
    std::string error;
    EXPECT_FALSE(ParseVmafModel(c.text, &model, &error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // Through the loader: the file's path, the reason and where the published models are.
  TempDir folder;
  // An empty array is valid JSON but not an object, so it gets past the JSON check and fails for
  // lack of "model_dict".
  WriteFile(folder.File("vmaf_v0.6.1.json"), "[]");
  quality::VmafModel model;
  std::string error;
  EXPECT_FALSE(LoadVmafModel("vmaf_v0.6.1", {folder.path()}, &model, &error));
  // Path and reason are searched for as one string, which also fixes their order in the message.
  EXPECT_NE(error.find(folder.File("vmaf_v0.6.1.json") + " is not a valid model: it has no"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find(kVmafModelsHome), std::string::npos) << error;
}

}  // namespace
