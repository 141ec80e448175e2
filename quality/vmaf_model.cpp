// The model's arithmetic in libvmaf's order (predict.c and libsvm's svm_predict_values), so the
// score of the same features has the same bits.
#include "quality/vmaf_model.h"

#include <math.h>

#include <algorithm>
#include <cstring>

namespace quality {

namespace {

// The names are matched letter by letter by VmafFeatureByName. A new VmafFeature needs an entry
// here and a case in FeatureValue, and a further VIF scale must also be added to IsVif.
const struct {
  const char* name;
  VmafFeature feature;
} kFeatureNames[] = {
    {"VMAF_integer_feature_adm2_score", VmafFeature::kAdm2},
    {"VMAF_integer_feature_motion2_score", VmafFeature::kMotion2},
    {"VMAF_integer_feature_vif_scale0_score", VmafFeature::kVifScale0},
    {"VMAF_integer_feature_vif_scale1_score", VmafFeature::kVifScale1},
    {"VMAF_integer_feature_vif_scale2_score", VmafFeature::kVifScale2},
    {"VMAF_integer_feature_vif_scale3_score", VmafFeature::kVifScale3},
};

bool IsVif(VmafFeature f) {
  return f == VmafFeature::kVifScale0 || f == VmafFeature::kVifScale1 ||
         f == VmafFeature::kVifScale2 || f == VmafFeature::kVifScale3;
}

// Takes the smallest limit among the model's features of one family, starting from 100, which
// stands for none. VIF features with limits 100 and 1 give 1, since the feature pass takes a
// single VIF limit. Motion counts towards neither family.
double LimitOf(const VmafModel& model, bool vif) {
  double limit = 100.0;
  for (const VmafModelFeature& f : model.features) {
    const bool isVif = IsVif(f.feature);
    if ((vif && isVif) || (!vif && f.feature == VmafFeature::kAdm2)) {
      limit = std::min(limit, f.gainLimit);
    }
  }
  return limit;
}

// The feature's own limit decides which value is read, but not how it was measured: the features
// must come from a pass run with the model's VifGainLimit and AdmGainLimit. motion2 is passed
// separately because it depends on the next frame too.
double FeatureValue(const VmafModelFeature& f, const VmafFrameFeatures& v, double motion2) {
  const bool limited = f.gainLimit < 100.0;
  switch (f.feature) {
    case VmafFeature::kAdm2:
      return limited ? v.adm2Limited : v.adm2;
    case VmafFeature::kMotion2:
      return motion2;
    case VmafFeature::kVifScale0:
      return limited ? v.vifLimited[0] : v.vif[0];
    case VmafFeature::kVifScale1:
      return limited ? v.vifLimited[1] : v.vif[1];
    case VmafFeature::kVifScale2:
      return limited ? v.vifLimited[2] : v.vif[2];
    case VmafFeature::kVifScale3:
      return limited ? v.vifLimited[3] : v.vif[3];
  }
  return 0.0;
}

// The piecewise-linear mapping through the knots, segment by segment as the reference walks
// them (a point outside the knots follows the first or the last segment).
double PiecewiseLinear(double x, const std::vector<std::pair<double, double>>& knots) {
  double y = 0.0;
  // Needs at least one knot, as the unsigned subtraction would wrap on an empty list. VmafPredict
  // calls this only with two or more.
  const size_t segments = knots.size() - 1;
  for (size_t i = 0; i < segments; ++i) {
    const auto& p1 = knots[i];
    const auto& p2 = knots[i + 1];
    const bool in0 = p1.first <= x;
    const bool in1 = x <= p2.first;
    // A level segment returns its height directly, with no slope arithmetic that could round it.
    if (p1.second == p2.second) {
      if (in0 && in1) y = p1.second;
      if (i == 0 && x < p1.first) y = p1.second;
      if (i == segments - 1 && x > p2.first) y = p1.second;
    } else {
      double slope, offset;
      if (p1.first == 0) {
        offset = p1.second;
        slope = (p2.second - offset) / p2.first;
      } else {
        // For knots (10, 20) and (20, 50) the slope is 3 and the offset -10, so x = 15 gives 35.
        // As the only segment it also extends outwards: x = 5 gives 5 and x = 25 gives 65.
        slope = (p2.second - p1.second) / (p2.first - p1.first);
        offset = p1.second - (p1.first * slope);
      }
      if (in0 && in1) y = slope * x + offset;
      if (i == 0 && x < p1.first) y = slope * x + offset;
      // The loop runs on after a match, so at a knot shared by two segments the later one sets the
      // result.
      if (i == segments - 1 && x > p2.first) y = slope * x + offset;
    }
  }
  return y;
}

}  // namespace

// Leaves *feature untouched when the name is unknown, so the caller must check the return value.
bool VmafFeatureByName(const std::string& name, VmafFeature* feature) {
  for (const auto& entry : kFeatureNames) {
    if (name == entry.name) {
      *feature = entry.feature;
      return true;
    }
  }
  return false;
}

double VmafModel::VifGainLimit() const { return LimitOf(*this, true); }
double VmafModel::AdmGainLimit() const { return LimitOf(*this, false); }

std::vector<double> VmafMotion2(const std::vector<double>& motion) {
  std::vector<double> motion2(motion.size(), 0.0);
  // Starting at 1 leaves the first frame at 0, and an empty or one-frame list skips the loop.
  for (size_t i = 1; i < motion.size(); ++i) {
    motion2[i] = i + 1 < motion.size() ? std::min(motion[i], motion[i + 1]) : motion[i];
  }
  return motion2;
}

double VmafPredict(const VmafModel& model, const VmafFrameFeatures& features, double motion2) {
  const size_t n = model.features.size();
  double x[16];
  for (size_t i = 0; i < n && i < 16; ++i) {
    const VmafModelFeature& f = model.features[i];
    x[i] = FeatureValue(f, features, motion2);
    if (model.linearRescale) x[i] = f.slope * x[i] + f.intercept;
  }
  double sum = 0;
  for (size_t k = 0; k < model.coefficients.size(); ++k) {
    // The vectors lie end to end in the order of model.features: with 6 features, vector 2 starts
    // at value 12.
    const double* sv = &model.supportVectors[k * n];
    double distance = 0;
    for (size_t i = 0; i < n; ++i) {
      const double d = x[i] - sv[i];
      // Keep the order of these additions: floating-point sums depend on it, and the score's bits
      // with them.
      distance += d * d;
    }
    sum += model.coefficients[k] * exp(-model.gamma * distance);
  }
  sum -= model.rho;
  double score = sum;
  // Undoes the score's own scaling, so it must follow the subtraction of rho: 0.5 with intercept
  // 0.1 and slope 0.01 gives 40.
  if (model.linearRescale) score = (score - model.intercept) / model.slope;
  const VmafModel::Transform& t = model.transform;
  if (t.enabled) {
    const double in = score;
    // With no polynomial term enabled, the score goes on to the knots unchanged.
    double out = in;
    if (t.p0Enabled || t.p1Enabled || t.p2Enabled) {
      out = 0.;
      if (t.p0Enabled) out += t.p0;
      if (t.p1Enabled) out += t.p1 * in;
      if (t.p2Enabled) out += t.p2 * in * in;
    }
    if (t.knots.size() > 1) out = PiecewiseLinear(out, t.knots);
    // Both rectifications compare with the score before the polynomial, not with the value the
    // knots received. With both set, the result is that earlier score.
    if (t.outLteIn) out = out > in ? in : out;
    if (t.outGteIn) out = out < in ? in : out;
    score = out;
  }
  if (model.clipEnabled) {
    score = score < model.clipMin ? model.clipMin : score;
    score = score > model.clipMax ? model.clipMax : score;
  }
  return score;
}

}  // namespace quality
