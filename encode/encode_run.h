// Pieces of the encode run (CompareBatch::Encode and CompareBatch::EncodeToStream, declared in
// compare/compare_batch.h and defined in encode_run.cpp) that its tests and documentation name:
// the size of the guarded area that receives the parameter sets.
#ifndef ZRHARNESS_ENCODE_ENCODE_RUN_H_
#define ZRHARNESS_ENCODE_ENCODE_RUN_H_

#include "encoder/video_encoder.h"

// The library writes the three parameter sets into kHeaderBufferSize bytes and gets no length to
// respect. The run hands it a scratch area this much larger, filled with kHeaderGuardByte behind
// the first kHeaderBufferSize bytes, so a library that writes more lands in memory of the run's
// own and is detected, instead of overwriting anything else.
constexpr int kHeaderGuardSize = 60 * 1024;
constexpr unsigned char kHeaderGuardByte = 0xA5;

#endif  // ZRHARNESS_ENCODE_ENCODE_RUN_H_
