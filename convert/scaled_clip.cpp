/*
 * Scales a raw 4:2:0 clip frame by frame, holding one source and one scaled picture in memory
 * however long the clip is. An error text, empty while all is well, steers the run: once set, it
 * ends the loop and skips the sync and rename, while the clean-up still runs.
 */
#include "convert/scaled_clip.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "convert/ffmpeg_modules.h"
#include "platform/files.h"

namespace convert {

namespace {

// One 8-bit 4:2:0 picture: three planes, each as wide as its stride.
struct Picture {
  int32_t width[3], height[3];
  std::vector<uint8_t> data;
  size_t offset[3];

  // Chroma sizes round up, so odd sizes keep their last column and row. For 5x3 the planes take
  // 15, 6 and 6 bytes at offsets 0, 15 and 21, 27 in all.
  Picture(int32_t w, int32_t h) {
    width[0] = w, height[0] = h;
    width[1] = width[2] = (w + 1) >> 1;
    height[1] = height[2] = (h + 1) >> 1;
    size_t size = 0;
    for (int p = 0; p < 3; ++p) {
      offset[p] = size;
      size += static_cast<size_t>(width[p]) * height[p];
    }
    data.resize(size);
  }
  uint8_t* Plane(int p) { return data.data() + offset[p]; }
};

bool LoadScaler() {
  // One load per process: the tables stay valid until it ends.
  static const bool loaded = convert::InitModules("");
  return loaded;
}

}  // namespace

std::string MakeScaledClip(const config::ScaledClipJob& job) {
  if (!LoadScaler()) return "the FFmpeg libraries could not be loaded (see the message above)";
  if (job.target.empty()) return "";
  const convert::EntryPoints& f = convert::Functions();
  // The number is asked of the loaded library because it can differ between releases.
  const int format = convert::LoadedPixelFormat(convert::kPixelFormatYuv420p);
  std::string reason;
  std::FILE* in = platform::OpenRegularFileForReading(job.source, &reason);
  if (in == nullptr) return job.source + " cannot be read (" + reason + ")";
  const std::string partial = job.target + ".partial";
  std::FILE* out = platform::CreateFreshFile(partial, &reason);
  if (out == nullptr) {
    std::fclose(in);
    return "cannot create " + partial + " (" + reason + ")";
  }
  SwsContext* context =
      f.swsGetContext(job.width, job.height, format, job.scaledWidth, job.scaledHeight, format,
                      kSwsLanczos, nullptr, nullptr, nullptr);
  Picture source(job.width, job.height), scaled(job.scaledWidth, job.scaledHeight);
  std::string why;
  if (context == nullptr) why = "libswscale refused the sizes";
  int64_t frames = 0;
  while (why.empty()) {
    const size_t got = std::fread(source.data.data(), 1, source.data.size(), in);
    // Only an end exactly between frames is a clean one. With 27-byte frames, a 60-byte file gives
    // two frames, then a read of 6 bytes that is reported as ending inside frame 3.
    if (got == 0 && std::feof(in)) break;
    if (got != source.data.size()) {
      why = std::ferror(in) != 0 ? job.source + " could not be read to its end"
                                 : job.source + " ends inside frame " + std::to_string(frames + 1) +
                                       " (not a whole number of " + std::to_string(job.width) +
                                       "x" + std::to_string(job.height) + " 4:2:0 frames)";
      break;
    }
    const uint8_t* const sourcePlanes[3] = {source.Plane(0), source.Plane(1), source.Plane(2)};
    uint8_t* const scaledPlanes[3] = {scaled.Plane(0), scaled.Plane(1), scaled.Plane(2)};
    f.swsScale(context, sourcePlanes, source.width, 0, job.height, scaledPlanes, scaled.width);
    if (std::fwrite(scaled.data.data(), 1, scaled.data.size(), out) != scaled.data.size()) {
      why = "cannot write " + partial;
    }
    ++frames;
  }
  // An empty source leaves the loop without an error, so it is caught here.
  if (why.empty() && frames == 0) why = job.source + " holds no frame";
  if (context != nullptr) f.swsFreeContext(context);
  std::fclose(in);
  if (why.empty() && !platform::SyncFile(out, &reason))
    why = "cannot write " + partial + " (" + reason + ")";
  // The close comes first in the condition so that it also happens after an earlier error;
  // buffered bytes can still fail to be written here.
  if (std::fclose(out) != 0 && why.empty()) why = "cannot write " + partial;
  if (why.empty() && !platform::RenameFile(partial, job.target, &reason)) {
    why = "cannot rename " + partial + " to " + job.target + " (" + reason + ")";
  }
  if (!why.empty()) platform::DeleteFile(partial);
  return why;
}

}  // namespace convert
