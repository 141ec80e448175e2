// A VMAF model (libvmaf's JSON model format, read by results/vmaf_model_file.h) and the score
// it gives a frame, as libvmaf 3.2.0 applies it:
//   each feature x_i -> slope_i x_i + intercept_i (norm_type linear_rescale; none: unchanged);
//   nu-SVR: s = sum_k coef_k exp(-gamma |x - sv_k|^2) - rho (libsvm's RBF kernel, the squared
//   distance summed feature by feature in order);
//   s -> (s - intercept) / slope (the model's own slope and intercept, linear_rescale only);
//   the score transform (polynomial p0 + p1 s + p2 s^2, then piecewise-linear knots, then
//   out_gte_in / out_lte_in rectification) only where the model enables it (none of the
//   published v0.6.1 models does: libvmaf leaves it off unless asked);
//   clipped to score_clip.
// The pooled score is the arithmetic mean of the frames' scores (libvmaf's mean pooling).
#ifndef ZRHARNESS_QUALITY_VMAF_MODEL_H_
#define ZRHARNESS_QUALITY_VMAF_MODEL_H_

#include <string>
#include <vector>

#include "quality/vmaf_features.h"

namespace quality {

// The features a model may read, by libvmaf's names.
enum class VmafFeature {
  kAdm2,       // VMAF_integer_feature_adm2_score
  kMotion2,    // VMAF_integer_feature_motion2_score
  kVifScale0,  // VMAF_integer_feature_vif_scale0_score ... scale3
  kVifScale1,
  kVifScale2,
  kVifScale3,
};

// Returns the feature libvmaf names so; false for any other name.
bool VmafFeatureByName(const std::string& name, VmafFeature* feature);

struct VmafModelFeature {
  VmafFeature feature = VmafFeature::kAdm2;
  std::string name;
  double slope = 1.0;
  double intercept = 0.0;
  double gainLimit = 100.0;  // the feature's enhancement gain limit (its options); 100: none
};

struct VmafModel {
  std::string name;           // as asked: vmaf_v0.6.1, vmaf_v0.6.1neg, vmaf_4k_v0.6.1
  std::string path;           // the file it was read from
  std::string sha256;         // of the file's bytes (the result cache's key covers it)
  bool linearRescale = true;  // norm_type linear_rescale; false: none
  double slope = 1.0;         // the score's own
  double intercept = 0.0;
  std::vector<VmafModelFeature> features;
  // The support vector machine (libsvm nu_svr, rbf).
  double gamma = 0.0;
  double rho = 0.0;
  std::vector<double> coefficients;    // one per support vector
  std::vector<double> supportVectors;  // features.size() values per support vector, dense
  // The score transform, applied only when enabled.
  struct Transform {
    bool enabled = false;
    bool p0Enabled = false, p1Enabled = false, p2Enabled = false;
    double p0 = 0, p1 = 0, p2 = 0;
    std::vector<std::pair<double, double>> knots;
    bool outGteIn = false;
    bool outLteIn = false;
  } transform;
  bool clipEnabled = false;
  double clipMin = 0.0;
  double clipMax = 100.0;

  // The gain limits the model's VIF and ADM features ask for (100 where they ask none), and
  // whether any is below 100.
  double VifGainLimit() const;
  double AdmGainLimit() const;
  bool Limited() const { return VifGainLimit() < 100.0 || AdmGainLimit() < 100.0; }
};

// Returns every frame's motion2 from the frames' motion values in frame order: 0 for the first,
// the smaller of a frame's and the next frame's motion, a last frame's own.
std::vector<double> VmafMotion2(const std::vector<double>& motion);

// Returns the model's score of one frame from its features (limited: the gain-limited VIF and
// ADM values where the model asks for a limit) and its motion2.
double VmafPredict(const VmafModel& model, const VmafFrameFeatures& features, double motion2);

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_VMAF_MODEL_H_
