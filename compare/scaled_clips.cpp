#include "compare/scaled_clips.h"

#include <cstdio>

#include "platform/file_access.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "results/file_hashes.h"

namespace compare {

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string ReadSmallFile(const std::string& path) {
  std::FILE* file = platform::OpenRegularFileForReading(path);
  if (file == nullptr) return "";
  std::string text;
  char buffer[512];
  size_t got = 0;
  // A stamp is a few lines; anything longer is no stamp of ours.
  while (text.size() < 4096 && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

}  // namespace

void ScaledClips::Prepare(const std::vector<config::TestCase>& cases,
                          const std::vector<results::RowPlan>& rows,
                          const std::set<std::string>& skip) {
  for (const results::RowPlan& row : rows) {
    if (row.scale == 1 || row.encodedWidth <= 0 || row.encodedHeight <= 0) continue;
    const config::TestCase& parsed = cases[row.caseIndex];
    if (skip.count(parsed.inputFile) != 0) continue;
    // The scaler's libraries are loaded whether a clip is made or reused, so the row keys (which
    // cover the libraries the batch has loaded) are the same in both batches.
    if (!loaded_ && scaler_) {
      loaded_ = true;
      scaler_(config::ScaledClipJob());
    }
    const std::string target =
        config::ScaledClipPath(parsed.inputFile, row.encodedWidth, row.encodedHeight);
    if (!met_.insert(target).second) continue;
    MakeOrReuse(parsed, row, target);
  }
}

void ScaledClips::MakeOrReuse(const config::TestCase& parsed, const results::RowPlan& row,
                              const std::string& target) {
  const std::string& source = parsed.inputFile;
  const auto refuse = [&](const std::string& why) {
    std::printf("scaled clip %s not made: %s; its rows fail\n", target.c_str(), why.c_str());
  };
  if (!parsed.pixfmt.empty() && parsed.pixfmt != "yuv420p") {
    refuse("scales take 8-bit 4:2:0 clips (yuv420p), not " + parsed.pixfmt);
    return;
  }
  if (EndsWith(source, ".y4m")) {
    refuse("scales take raw clips, not Y4M");
    return;
  }
  uint64_t sourceBytes = 0;
  int64_t modifiedNs = 0;
  std::string sha256, reason;
  if (!platform::FileStamp(source, &sourceBytes, &modifiedNs, &reason) ||
      !results::FileSha256(source, &sha256, &reason)) {
    refuse(source + " cannot be read (" + reason + ")");
    return;
  }
  const std::string stampPath = target + ".source";
  const std::string stamp = "source " + source + " " + std::to_string(parsed.width) + "x" +
                            std::to_string(parsed.height) + " size " + std::to_string(sourceBytes) +
                            " modified " + std::to_string(modifiedNs) + " sha256 " + sha256 +
                            "\nscaled " + std::to_string(row.encodedWidth) + "x" +
                            std::to_string(row.encodedHeight) + " libswscale lanczos\n";
  // The clip's own size too: a clip cut short or edited since is made again, not encoded.
  const uint64_t sourceFrame =
      static_cast<uint64_t>(parsed.width) * parsed.height +
      2 * static_cast<uint64_t>((parsed.width + 1) / 2) * ((parsed.height + 1) / 2);
  const uint64_t scaledFrame =
      static_cast<uint64_t>(row.encodedWidth) * row.encodedHeight +
      2 * static_cast<uint64_t>((row.encodedWidth + 1) / 2) * ((row.encodedHeight + 1) / 2);
  uint64_t targetSize = 0;
  const bool whole = platform::FileSize(target, &targetSize) && sourceFrame > 0 &&
                     targetSize == sourceBytes / sourceFrame * scaledFrame;
  if (platform::GetFileKind(target) == platform::FileKind::kRegular && whole &&
      ReadSmallFile(stampPath) == stamp) {
    std::printf("scaled clip %s reused: %s unchanged since it was made\n", target.c_str(),
                source.c_str());
    return;
  }
  // The stamp goes first: a clip left half-made is never taken for a whole one.
  platform::DeleteFile(stampPath);
  if (!scaler_) {
    refuse("this run has no scaler");
    return;
  }
  config::ScaledClipJob job;
  job.source = source;
  job.target = target;
  job.width = parsed.width;
  job.height = parsed.height;
  job.scaledWidth = row.encodedWidth;
  job.scaledHeight = row.encodedHeight;
  const std::string why = scaler_(job);
  if (!why.empty()) {
    platform::DeleteFile(target);
    refuse(why);
    return;
  }
  if (!platform::ReplaceFileContents(stampPath, stamp, &reason)) {
    std::printf(
        "scaled clip %s: its stamp %s cannot be written (%s); the next batch makes it "
        "again\n",
        target.c_str(), stampPath.c_str(), reason.c_str());
  }
  std::printf("scaled clip %s made from %s (%dx%d to %dx%d, Lanczos)\n", target.c_str(),
              source.c_str(), parsed.width, parsed.height, row.encodedWidth, row.encodedHeight);
}

}  // namespace compare
