/*
 * Finds out how a run was made where the caller left it blank, and lists the sidecar keys those
 * facts are stored under. The slow part, running the decoder, happens in one background task whose
 * first output line is kept in a shared future. Starting early, polling and completing the record
 * all go through that same future, and whichever comes first launches the task. Values already set
 * are kept.
 */
#include "results/provenance.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/process.h"
#include "platform/termination.h"

#ifndef ZR_HARNESS_VERSION
#define ZR_HARNESS_VERSION "unknown"
#endif

namespace {

constexpr char kDecoderProgram[] = "ffmpeg";

// The first line the decoder prints for -version: "" when it cannot run. Its output goes to an
// unnamed temporary file, which no one else can reach.
std::string AskDecoderVersion() {
  platform::KeepTerminationSignalsFromThisThread();
  std::string line;
  std::FILE* output = std::tmpfile();
  if (output == nullptr) return line;
  platform::ChildOptions options;
  options.timeLimitMs = 10000;
  options.standardOutput = output;
  const platform::ChildExit exit =
      platform::RunChildProcess(kDecoderProgram, {"-version"}, options);
  // Reading has to begin at the start of the file, where the child's first line stands.
  std::rewind(output);
  char text[512] = {};
  // At most 511 characters are kept, as the last byte of text is for the terminator. A failed
  // start, a non-zero exit status or no output leaves line empty.
  if (exit.started && exit.status == 0 && std::fgets(text, sizeof text, output) != nullptr) {
    line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  }
  std::fclose(output);
  return line;
}

// Asked once per process, on a thread of its own, so no row waits for the decoder's start-up.
std::shared_future<std::string>& DecoderVersion() {
  static std::once_flag once;
  static std::shared_future<std::string> answer;
  // Callers that arrive during the first call wait until answer is assigned, so the returned
  // reference holds a valid future. As the future comes from std::async, destroying its last copy
  // at exit waits for the task to end.
  std::call_once(once, [] { answer = std::async(std::launch::async, AskDecoderVersion).share(); });
  return answer;
}

}  // namespace

namespace results {

const std::vector<Field<Provenance>>& ProvenanceFields() {
#define PROVENANCE(key, member)                                      \
  Field<Provenance> {                                                \
    key, kInSidecar, [](Provenance& p) { return SlotOf(&p.member); } \
  }
  static const std::vector<Field<Provenance>> fields = {
      PROVENANCE("harnessVersion", harnessVersion),
      PROVENANCE("encoderLibrary", encoderLibrary),
      PROVENANCE("libraryPath", libraryPath),
      PROVENANCE("decoderVersion", decoderVersion),
      PROVENANCE("host.processor", processorModel),
      PROVENANCE("host.processors", processors),
      PROVENANCE("host.kernel", kernel),
      PROVENANCE("startTime", startTime),
      PROVENANCE("commandLine", commandLine),
      PROVENANCE("jobs", jobs),
      PROVENANCE("threads", threads),
  };
#undef PROVENANCE
  return fields;
}

}  // namespace results

void CompleteProvenance(Provenance* provenance) {
  if (provenance->harnessVersion.empty()) provenance->harnessVersion = ZR_HARNESS_VERSION;
  if (provenance->decoderVersion.empty()) provenance->decoderVersion = DecoderVersion().get();
  // The host is described once for all three fields and not at all when they are set. A processor
  // count of 0 stands for not known yet.
  if (provenance->processorModel.empty() || provenance->processors == 0 ||
      provenance->kernel.empty()) {
    const platform::HostInfo host = platform::DescribeHost();
    if (provenance->processorModel.empty()) provenance->processorModel = host.processorModel;
    if (provenance->processors == 0) provenance->processors = host.processors;
    if (provenance->kernel.empty()) provenance->kernel = host.kernel;
  }
  if (provenance->startTime.empty()) provenance->startTime = platform::CurrentUtcTime();
}

void StartAskingDecoderVersion() { DecoderVersion(); }

bool DecoderVersionAnswered() {
  // A wait of zero seconds polls without blocking. On the first use in a process this call also
  // launches the task.
  return DecoderVersion().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}
