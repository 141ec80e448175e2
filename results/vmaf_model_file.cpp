// The model file parser. nlohmann-json reads the JSON without exceptions (a failed parse is a
// discarded value; every member is type-checked before it is read), and the libsvm text inside
// is read token by token the way libvmaf reads it.
#include "results/vmaf_model_file.h"

#include <cstdio>
#include <cstdlib>
#include <locale>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/environment.h"
#include "platform/files.h"
#include "results/row_cache.h"

namespace results {

// The header declares this array extern, and that declaration gives it external linkage; a const
// at namespace scope would otherwise be local to this source file. LoadVmafModel appends it to its
// messages for a model that is not found or not valid.
const char kVmafModelsHome[] = "https://github.com/Netflix/vmaf/tree/master/model";

namespace {

using Json = nlohmann::json;

// Model files are a few tens of kilobytes; anything far larger is not one.
constexpr size_t kMaxModelBytes = 16u << 20;

// Returns false so that a check can set the message and leave in a single statement. It writes
// through error without testing it, so the parsers need a non-null string from their callers.
bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// An empty array succeeds and leaves *out empty: the length is the caller's concern, and
// ParseVmafModel compares it with the number of features. When an element is not a number, *out
// keeps the values read before it, so it means something only after true.
bool Numbers(const Json& dict, const char* key, std::vector<double>* out, std::string* error) {
  const auto it = dict.find(key);
  if (it == dict.end() || !it->is_array()) {
    return Fail(error, std::string("\"") + key + "\" is missing or not an array");
  }
  out->clear();
  for (const Json& v : *it) {
    if (!v.is_number()) return Fail(error, std::string("\"") + key + "\" holds a non-number");
    out->push_back(v.get<double>());
  }
  return true;
}

// Reads the libsvm model text: a header of keys and values up to "SV", then one line per
// support vector: its coefficient and index:value pairs.
bool ParseSvm(const std::string& text, size_t featureCount, quality::VmafModel* model,
              std::string* error) {
  std::istringstream in(text);
  // A new stream takes the program's global locale. The classic one makes "0.25" read the same on
  // a machine whose locale writes decimals with a comma.
  in.imbue(std::locale::classic());
  std::string token;
  int nrClass = 0;
  // -1 stands for a total_sv not yet read, as 0 does for nr_class. The check after the loop
  // refuses both, so a header without those keys cannot reach the allocation.
  long totalSv = -1;
  bool haveGamma = false, haveRho = false;
  // Header keys may come in any order, and a repeated gamma, rho or total_sv replaces the earlier
  // value. The loop ends at "SV" or when the text runs out; in the second case token is not "SV",
  // which the check below the loop reports.
  while (in >> token && token != "SV") {
    if (token == "svm_type") {
      if (!(in >> token) || token != "nu_svr") {
        return Fail(error, "the svm_type is not nu_svr");
      }
    } else if (token == "kernel_type") {
      if (!(in >> token) || token != "rbf") return Fail(error, "the kernel_type is not rbf");
    } else if (token == "gamma") {
      if (!(in >> model->gamma)) return Fail(error, "gamma is not a number");
      haveGamma = true;
    } else if (token == "nr_class") {
      if (!(in >> nrClass) || nrClass != 2) return Fail(error, "nr_class is not 2");
    } else if (token == "total_sv") {
      // The range is checked here because the count sizes two arrays below. With the 16 features
      // that ParseVmafModel admits at most, 1000000 vectors mean 16 million doubles.
      if (!(in >> totalSv) || totalSv < 1 || totalSv > 1000000) {
        return Fail(error, "total_sv is not a count of support vectors");
      }
    } else if (token == "rho") {
      if (!(in >> model->rho)) return Fail(error, "rho is not a number");
      haveRho = true;
    } else if (token == "degree" || token == "coef0") {
      // These are parameters of libsvm's other kernels, and rbf does not use them. The value still
      // has to be consumed, or the next turn of the loop would take it for a key and refuse it as
      // unknown.
      double ignored;
      if (!(in >> ignored)) return Fail(error, token + " is not a number");
    } else {
      // An unknown key cannot be skipped, since nothing here tells how many values follow it.
      return Fail(error, "the SVM header has the unknown key \"" + token + "\"");
    }
  }
  if (token != "SV") return Fail(error, "the SVM text has no support vectors (SV)");
  if (!haveGamma || !haveRho || totalSv < 1 || nrClass != 2) {
    return Fail(error, "the SVM header lacks gamma, rho, nr_class or total_sv");
  }
  std::string line;
  // Reading the token stopped right after "SV", before the line break. Without this call the first
  // getline below would return that empty remainder, and vector 1 would fail for lack of a
  // coefficient.
  std::getline(in, line);  // the rest of the "SV" line
  model->coefficients.assign(static_cast<size_t>(totalSv), 0.0);
  // The vectors lie one after another in a flat array, featureCount values each. The zeros matter
  // because the text may leave out indices: with two features, the line "-0.5 2:1" becomes the
  // coefficient -0.5 and the vector (0, 1).
  model->supportVectors.assign(static_cast<size_t>(totalSv) * featureCount, 0.0);
  for (long k = 0; k < totalSv; ++k) {
    if (!std::getline(in, line))
      return Fail(error, "the SVM text has fewer support vectors than total_sv");
    std::istringstream sv(line);
    sv.imbue(std::locale::classic());
    // A blank line fails here too. The messages count vectors from 1, k from 0.
    if (!(sv >> model->coefficients[static_cast<size_t>(k)])) {
      return Fail(error, "support vector " + std::to_string(k + 1) + " has no coefficient");
    }
    std::string pair;
    // Extraction splits on white space, so a trailing blank at the end of a vector's line just
    // ends this loop.
    while (sv >> pair) {
      const size_t colon = pair.find(':');
      char* end = nullptr;
      const long index = std::strtol(pair.c_str(), &end, 10);
      // strtol must stop exactly at the colon: "2:0.25" gives index 2, "2x:1" stops too early. An
      // entry such as ":5" passes that test with index 0 and is caught by index < 1. The npos test
      // comes first because colon is then no valid offset, and the upper bound keeps the write
      // below inside the vector's own row.
      if (colon == std::string::npos || end != pair.c_str() + colon || index < 1 ||
          static_cast<size_t>(index) > featureCount) {
        return Fail(error, "support vector " + std::to_string(k + 1) + " has the bad entry \"" +
                               pair + "\"");
      }
      // The value goes through a stream with the classic locale, not strtod, whose decimal point
      // follows the C locale.
      std::istringstream value(pair.substr(colon + 1));
      value.imbue(std::locale::classic());
      double v;
      if (!(value >> v)) {
        return Fail(error, "support vector " + std::to_string(k + 1) + " has the bad entry \"" +
                               pair + "\"");
      }
      // Indices in the text start at 1, columns at 0: with two features, index 2 of the second
      // vector (k = 1) lands at 1 * 2 + 1 = 3. If an index is repeated, the last value stays.
      model->supportVectors[static_cast<size_t>(k) * featureCount + (index - 1)] = v;
    }
  }
  return true;
}

// The feature's kind and name must already be set, since the kind decides which option is allowed
// and the name goes into the messages. An empty object is valid and leaves gainLimit as it was.
bool ParseOptions(const Json& options, quality::VmafModelFeature* feature, std::string* error) {
  if (!options.is_object()) return Fail(error, "\"feature_opts_dicts\" holds a non-object");
  for (auto it = options.begin(); it != options.end(); ++it) {
    // Whatever is neither ADM2 nor motion2 counts as VIF, here and in ParseVmafModel's check of
    // the limits. A new kind of feature would need both places changed.
    const bool vif = feature->feature != quality::VmafFeature::kAdm2 &&
                     feature->feature != quality::VmafFeature::kMotion2;
    const std::string expected = vif ? "vif_enhn_gain_limit" : "adm_enhn_gain_limit";
    // For motion2 the expected name falls to the ADM option, so the second condition is what
    // refuses that option for motion2 as well.
    if (it.key() != expected || feature->feature == quality::VmafFeature::kMotion2) {
      return Fail(error,
                  "the option \"" + it.key() + "\" of " + feature->name + " is not supported");
    }
    // Both ends are allowed: 1 and 100 pass, 0.5 is refused.
    if (!it->is_number() || it->get<double>() < 1.0 || it->get<double>() > 100.0) {
      return Fail(error, "the option \"" + it.key() + "\" of " + feature->name +
                             " is not a number from 1 to 100");
    }
    feature->gainLimit = it->get<double>();
  }
  return true;
}

// Keys that are absent leave the defaults in *transform. Keys not named below are passed over
// without an error, unlike in ParseOptions and ParseSvm.
bool ParseTransform(const Json& t, quality::VmafModel::Transform* transform, std::string* error) {
  if (!t.is_object()) return Fail(error, "\"score_transform\" is not an object");
  for (auto it = t.begin(); it != t.end(); ++it) {
    const std::string& key = it.key();
    if (key == "enabled") {
      if (!it->is_boolean()) return Fail(error, "score_transform.enabled is not true or false");
      transform->enabled = it->get<bool>();
    } else if (key == "p0" || key == "p1" || key == "p2") {
      // The two pointers pick the switch and the coefficient of the same term. A null turns the
      // term off and leaves its coefficient alone; a number turns it on.
      bool* enabled = key == "p0"   ? &transform->p0Enabled
                      : key == "p1" ? &transform->p1Enabled
                                    : &transform->p2Enabled;
      double* value = key == "p0" ? &transform->p0 : key == "p1" ? &transform->p1 : &transform->p2;
      if (it->is_null()) {
        *enabled = false;
      } else if (it->is_number()) {
        *enabled = true;
        *value = it->get<double>();
      } else {
        return Fail(error, "score_transform." + key + " is not a number");
      }
    } else if (key == "knots") {
      if (!it->is_array()) return Fail(error, "score_transform.knots is not an array");
      // Points are appended, so the caller has to pass a fresh Transform, or knots of an earlier
      // parse would remain in front.
      for (const Json& knot : *it) {
        if (!knot.is_array() || knot.size() != 2 || !knot[0].is_number() || !knot[1].is_number()) {
          return Fail(error, "score_transform.knots holds a bad point");
        }
        transform->knots.emplace_back(knot[0].get<double>(), knot[1].get<double>());
      }
    } else if (key == "out_lte_in" || key == "out_gte_in") {
      // These two flags are JSON strings, unlike "enabled": the text "true" sets the flag, other
      // text clears it, and a JSON boolean is an error.
      if (!it->is_string()) return Fail(error, "score_transform." + key + " is not a string");
      (key == "out_lte_in" ? transform->outLteIn : transform->outGteIn) =
          it->get<std::string>() == "true";
    }
  }
  return true;
}

}  // namespace

// Nothing is checked on disk here. LoadVmafModel takes the first folder that holds the file, so
// the option's folder wins over the environment's, and that one over the install folders.
std::vector<std::string> VmafModelFolders(const std::string& optionFolder) {
  std::vector<std::string> folders;
  if (!optionFolder.empty()) folders.push_back(optionFolder);
  std::string fromEnvironment;
  // A variable set to nothing counts as unset. An empty folder name would turn into the path
  // "/NAME.json", at the root of the file system.
  if (platform::ReadEnvironmentVariable("ZR_VMAF_MODELS", &fromEnvironment) &&
      !fromEnvironment.empty()) {
    folders.push_back(fromEnvironment);
  }
  folders.push_back("/usr/local/share/model");
  folders.push_back("/usr/share/model");
  return folders;
}

// *model is filled step by step, so after false it may hold a mixture of old and new values;
// LoadVmafModel therefore parses into a local record. The feature names are read before the
// slopes, options and SVM text because their number fixes the size of those parts.
bool ParseVmafModel(const std::string& text, quality::VmafModel* model, std::string* error) {
  const Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) return Fail(error, "it is not JSON");
  // The order of the tests counts: operator[] on a const object requires that the key exists, so
  // contains must come before it.
  if (!root.is_object() || !root.contains("model_dict") || !root["model_dict"].is_object()) {
    return Fail(error, "it has no \"model_dict\" object");
  }
  const Json& dict = root["model_dict"];
  const auto type = dict.find("model_type");
  if (type == dict.end() || !type->is_string() || type->get<std::string>() != "LIBSVMNUSVR") {
    return Fail(error, "its model_type is not LIBSVMNUSVR");
  }
  const auto norm = dict.find("norm_type");
  if (norm == dict.end() || !norm->is_string() ||
      (norm->get<std::string>() != "linear_rescale" && norm->get<std::string>() != "none")) {
    return Fail(error, "its norm_type is not linear_rescale or none");
  }
  model->linearRescale = norm->get<std::string>() == "linear_rescale";
  const auto names = dict.find("feature_names");
  if (names == dict.end() || !names->is_array() || names->empty() || names->size() > 16) {
    return Fail(error, "\"feature_names\" is missing, empty or too long");
  }
  // A model may be parsed into twice; without this the second parse would append its features to
  // the first's.
  model->features.clear();
  for (const Json& name : *names) {
    quality::VmafModelFeature feature;
    if (!name.is_string() ||
        !quality::VmafFeatureByName(name.get<std::string>(), &feature.feature)) {
      return Fail(error,
                  "it reads the feature " +
                      (name.is_string() ? name.get<std::string>() : std::string("(not text)")) +
                      ", which the harness does not compute");
    }
    feature.name = name.get<std::string>();
    model->features.push_back(feature);
  }
  if (model->linearRescale) {
    std::vector<double> slopes, intercepts;
    // Numbers has already written the reason, so false is passed on with the message untouched.
    if (!Numbers(dict, "slopes", &slopes, error) ||
        !Numbers(dict, "intercepts", &intercepts, error)) {
      return false;
    }
    // Entry 0 belongs to the score and entry i + 1 to feature i, hence one value more than
    // features. Two features with slopes [2, 1, 1] give the model slope 2 and each feature slope
    // 1.
    if (slopes.size() != model->features.size() + 1 ||
        intercepts.size() != model->features.size() + 1) {
      return Fail(error, "\"slopes\" and \"intercepts\" do not hold one value more than features");
    }
    model->slope = slopes[0];
    model->intercept = intercepts[0];
    for (size_t i = 0; i < model->features.size(); ++i) {
      model->features[i].slope = slopes[i + 1];
      model->features[i].intercept = intercepts[i + 1];
    }
  }
  // The key is optional; without it the features keep their default gain limit. When present,
  // entry i belongs to feature i, so the lengths must agree.
  const auto options = dict.find("feature_opts_dicts");
  if (options != dict.end()) {
    if (!options->is_array() || options->size() != model->features.size()) {
      return Fail(error, "\"feature_opts_dicts\" does not hold one object per feature");
    }
    for (size_t i = 0; i < model->features.size(); ++i) {
      if (!ParseOptions((*options)[i], &model->features[i], error)) return false;
    }
  }
  // One limit per kind of feature: the feature pass measures one limited variant.
  for (const quality::VmafModelFeature& f : model->features) {
    const bool vif =
        f.feature != quality::VmafFeature::kAdm2 && f.feature != quality::VmafFeature::kMotion2;
    // A VIF feature with the limit 100 passes whatever the others ask for; one with another limit
    // must match the model's VifGainLimit().
    if (vif && f.gainLimit != model->VifGainLimit() && f.gainLimit != 100.0) {
      return Fail(error, "its VIF features ask for different gain limits");
    }
  }
  // Cleared first so that a record used before does not keep the clip of its last model when this
  // one has none.
  model->clipEnabled = false;
  const auto clip = dict.find("score_clip");
  if (clip != dict.end()) {
    if (!clip->is_array() || clip->size() != 2 || !(*clip)[0].is_number() ||
        !(*clip)[1].is_number()) {
      return Fail(error, "\"score_clip\" is not [min, max]");
    }
    model->clipEnabled = true;
    model->clipMin = (*clip)[0].get<double>();
    model->clipMax = (*clip)[1].get<double>();
  }
  model->transform = quality::VmafModel::Transform();
  const auto transform = dict.find("score_transform");
  if (transform != dict.end() && !ParseTransform(*transform, &model->transform, error)) {
    return false;
  }
  const auto svm = dict.find("model");
  if (svm == dict.end() || !svm->is_string()) return Fail(error, "it has no \"model\" text");
  // The SVM text comes last because the number of features is the width of a support vector's row.
  return ParseSvm(svm->get<std::string>(), model->features.size(), model, error);
}

// The first folder that holds the file decides: if that file cannot be read or parsed, the search
// ends with an error and later folders are not tried. *model changes only on success.
bool LoadVmafModel(const std::string& name, const std::vector<std::string>& folders,
                   quality::VmafModel* model, std::string* error) {
  std::string looked;
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name + ".json";
    // The folder is noted before the test for the file, so the final message lists the folders
    // without it too.
    looked += (looked.empty() ? "" : ", ") + folder;
    if (!platform::PathExists(path)) continue;
    std::string reason;
    std::FILE* file = platform::OpenRegularFileForReading(path, &reason);
    if (file == nullptr) {
      *error = "VMAF model " + path + " cannot be read: " + reason;
      return false;
    }
    std::string text;
    char buffer[65536];
    size_t got;
    // The size is tested after a chunk was added, so an oversized file leaves the loop with text
    // just over the limit. The check below relies on that excess to refuse the file instead of
    // parsing a truncated text.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 &&
           text.size() <= kMaxModelBytes) {
      text.append(buffer, got);
    }
    // The error flag has to be read before fclose, which ends the life of the stream.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError || text.size() > kMaxModelBytes) {
      *error =
          "VMAF model " + path + (readError ? " cannot be read" : " is too large to be a model");
      return false;
    }
    quality::VmafModel parsed;
    std::string why;
    if (!ParseVmafModel(text, &parsed, &why)) {
      *error = "VMAF model " + path + " is not a valid model: " + why +
               " (the published models: " + kVmafModelsHome + ")";
      return false;
    }
    parsed.name = name;
    parsed.path = path;
    // The hash covers the bytes as read, not the parsed values, so a change of mere white space in
    // the file also changes it.
    parsed.sha256 = Sha256Hex(text);
    *model = std::move(parsed);
    return true;
  }
  *error = "VMAF model " + name + ".json not found; looked in " + looked +
           " (give the folder with -vmaf-models DIR or ZR_VMAF_MODELS; the published models: " +
           kVmafModelsHome + ")";
  return false;
}

// models is indexed by the row of the metric table, not packed: entries for metrics not asked for,
// or without a model, stay untouched. An error leaves the models loaded before it in place.
std::string LoadCaseModels(const config::TestCase& testCase,
                           quality::VmafModel models[metric::kMetricCount]) {
  unsigned bits = 0;
  if (!metric::ParseNames(testCase.metrics, &bits).empty()) return "";  // the reader said why
  if ((bits & metric::kModelMetrics) == 0) return "";
  const std::vector<std::string> folders = VmafModelFolders(testCase.vmafModels);
  for (int m = 0; m < metric::kMetricCount; ++m) {
    const metric::Metric& row = metric::kMetrics[m];
    if ((bits & row.bit) == 0 || row.model[0] == '\0') continue;
    std::string error;
    if (!LoadVmafModel(row.model, folders, &models[m], &error)) return error;
  }
  return "";
}

// The models are loaded in full and then dropped, just for their hashes. A file that exists but
// does not parse therefore gives "unreadable", the same as one that is absent.
std::string MetricModelsKeyText(const config::TestCase& testCase) {
  unsigned bits = 0;
  if (!metric::ParseNames(testCase.metrics, &bits).empty() || (bits & metric::kModelMetrics) == 0) {
    return "";
  }
  const std::vector<std::string> folders = VmafModelFolders(testCase.vmafModels);
  std::string text;
  for (const metric::Metric& row : metric::kMetrics) {
    if ((bits & row.bit) == 0 || row.model[0] == '\0') continue;
    quality::VmafModel model;
    std::string error;
    if (!text.empty()) text += "; ";
    // The condition runs before either branch, so model.sha256 is filled by the time it is read.
    // The error text is not used.
    text +=
        std::string(row.model) +
        (LoadVmafModel(row.model, folders, &model, &error) ? " " + model.sha256 : " unreadable");
  }
  return text;
}

}  // namespace results
