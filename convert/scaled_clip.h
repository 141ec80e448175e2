// Making a case's down-scaled clip (docs/hull.md) with libswscale, loaded at run time by the
// -scale mode's loader (convert/ffmpeg_modules.h): Lanczos, as ffmpeg's scale filter with
// flags=lanczos and nothing else set does it, so a row's encoder input is the same bytes as
// `ffmpeg -vf scale=W:H:flags=lanczos` gives. The -compare batch calls it through the function
// its driver hands over, since the batch may not include this folder.
#ifndef ZRHARNESS_CONVERT_SCALED_CLIP_H_
#define ZRHARNESS_CONVERT_SCALED_CLIP_H_

#include <string>

#include "config/scales.h"

namespace convert {

// libswscale's Lanczos flag (SWS_LANCZOS).
constexpr int kSwsLanczos = 0x200;

// Scales every frame of job.source into job.target: written under job.target + ".partial"
// (created fresh, never followed through a link) and renamed into place once whole and synced,
// so the target is either the earlier file or the whole new one. Returns "" or why not: the
// FFmpeg libraries could not be loaded (their message is printed), the source cannot be read or
// is not a whole number of frames, a write failed. A job without a target only loads the
// libraries (once per process).
std::string MakeScaledClip(const config::ScaledClipJob& job);

}  // namespace convert

#endif  // ZRHARNESS_CONVERT_SCALED_CLIP_H_
