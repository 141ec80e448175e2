/* A stand-in for an FFmpeg library that is loaded but never called (libavcodec, libavformat). */
int zrfake_loaded(void) { return 1; }
