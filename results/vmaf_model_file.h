// Reading VMAF models: libvmaf's JSON model format (a "model_dict" with the libsvm model text,
// the feature names, their rescaling and options, the score's clip and transform) into the
// record quality/vmaf_model.h scores with. The models are data of their publisher, read at run
// time from a folder, never part of the harness: a model is found by name as NAME.json in the
// folder given (-vmaf-models), in $ZR_VMAF_MODELS, then in libvmaf's install folders
// /usr/local/share/model and /usr/share/model.
#ifndef ZRHARNESS_RESULTS_VMAF_MODEL_FILE_H_
#define ZRHARNESS_RESULTS_VMAF_MODEL_FILE_H_

#include <string>
#include <vector>

#include "config/test_case.h"
#include "metric/metric_table.h"
#include "quality/vmaf_model.h"

namespace results {

// Where the published models are, for the messages.
extern const char kVmafModelsHome[];

// Returns the folders searched for models, in order: optionFolder (when not empty), the value of
// ZR_VMAF_MODELS (when set and not empty), /usr/local/share/model, /usr/share/model.
std::vector<std::string> VmafModelFolders(const std::string& optionFolder);

// Parses the text of a model file into *model (name, path and sha256 are left to the caller);
// false with the reason in *error (which part of the file is wrong).
bool ParseVmafModel(const std::string& text, quality::VmafModel* model, std::string* error);

// Finds the model name (NAME.json) in the first of folders that has it, reads, hashes and parses
// it. False with one message in *error: where it looked and where the published models are, or
// which file is not a valid model and why.
bool LoadVmafModel(const std::string& name, const std::vector<std::string>& folders,
                   quality::VmafModel* model, std::string* error);

// Reads the models of the metric table's rows that testCase's metrics ask for (each row's model)
// from VmafModelFolders(testCase.vmafModels) into models[m]; "" or the first missing or
// malformed model's message. A case that asks for no such metric reads nothing.
std::string LoadCaseModels(const config::TestCase& testCase,
                           quality::VmafModel models[metric::kMetricCount]);

// Returns what the row key holds of the models testCase's metrics read: "NAME SHA256" each (or
// "NAME unreadable" for one that cannot be read), separated by "; "; "" when it reads none.
std::string MetricModelsKeyText(const config::TestCase& testCase);

}  // namespace results

#endif  // ZRHARNESS_RESULTS_VMAF_MODEL_FILE_H_
