// The -scale mode: converts raw YUV 4:2:0 frames to BGRA with FFmpeg's scaler, loaded at run time,
// then converts the result a second time in one of four ways.
#ifndef ZRHARNESS_CONVERT_SCALE_MODE_H_
#define ZRHARNESS_CONVERT_SCALE_MODE_H_

// Runs the mode with the process's arguments (argv[1] is "-scale"); returns 0.
int RunScaleMode(int argc, char** argv);

#endif  // ZRHARNESS_CONVERT_SCALE_MODE_H_
