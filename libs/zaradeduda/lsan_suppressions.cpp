// Leak-checker suppressions for the encoders underneath libzaradeduda, compiled into every
// program that links the library when the build is sanitized. libx265 keeps one block per
// x265_encoder_open after x265_encoder_close, and libx264 loses its option strings when
// x264_encoder_open fails; both show with those libraries' own API and no libavcodec at all, and
// nothing outside them can free the blocks. Leaks of the library's own objects and of libavcodec
// stay reported.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n"
         "leak:libx264.so\n";
}

// Keeps the leak checker's list of used suppressions off standard error, which tests read.
extern "C" __attribute__((used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
