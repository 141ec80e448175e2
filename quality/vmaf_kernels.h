// The builds of VMAF's feature pass (quality/vmaf_features.inc), one per instruction set: the
// plain C++ reference and SSE2 / AVX2 builds of the same code, chosen at run time by CPU
// feature. All give the same bits (vmaf_features_test runs them on the same input).
#ifndef ZRHARNESS_QUALITY_VMAF_KERNELS_H_
#define ZRHARNESS_QUALITY_VMAF_KERNELS_H_

#include <cstdint>
#include <vector>

namespace quality {

struct VmafFeatureSettings;
struct VmafFrameFeatures;
struct VmafScratch;

struct VmafKernels {
  const char* name;
  // The whole pass over one frame pair of 8-bit or of two-byte samples (vmaf_features.h).
  bool (*measure8)(const VmafFeatureSettings& settings, const uint8_t* source,
                   const uint8_t* decoded, const uint8_t* previousSource, VmafScratch& scratch,
                   VmafFrameFeatures* features);
  bool (*measure16)(const VmafFeatureSettings& settings, const uint16_t* source,
                    const uint16_t* decoded, const uint16_t* previousSource, VmafScratch& scratch,
                    VmafFrameFeatures* features);
};

// Returns the plain reference build.
const VmafKernels& PlainVmafKernels();
// Returns the fastest build the processor runs.
const VmafKernels& ActiveVmafKernels();
// Returns every build the processor can run, the plain one first.
std::vector<const VmafKernels*> AvailableVmafKernels();

}  // namespace quality

#endif  // ZRHARNESS_QUALITY_VMAF_KERNELS_H_
