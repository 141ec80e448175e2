// Test helper: reads the closing report of an encode run back into numbers, and accepts it only
// when it is character for character what the run's format gives for those numbers.
#ifndef ZRHARNESS_ENCODE_TESTING_ENCODE_REPORT_PARSE_H_
#define ZRHARNESS_ENCODE_TESTING_ENCODE_REPORT_PARSE_H_

#include <cstdio>
#include <string>

struct EncodeReport {
  bool found = false;  // the output ends with a well-formed report
  double bitrate = 0;
  double rfps = 0;
  int fps = 0;
  int added = 0;
  int addErrors = 0;
  int got = 0;
  int gotErrors = 0;
  double speed = 0;
  int keyPictures = 0;
  int intraPictures = 0;
  int pPictures = 0;
  int bPictures = 0;
};

// Parses the report that ends out (from its last "bitrate " on).
inline EncodeReport ParseEncodeReport(const std::string& out) {
  EncodeReport r;
  const size_t at = out.rfind("bitrate ");
  if (at == std::string::npos) return r;
  const std::string tail = out.substr(at);
  const int fields = std::sscanf(
      tail.c_str(),
      "bitrate %lf, rfps %lf, fps %d Add %d frames(%d error frames), get %d encoded frames(%d "
      "error frames) done. %lf FPS I: %d, i %d, p %d, b %d",
      &r.bitrate, &r.rfps, &r.fps, &r.added, &r.addErrors, &r.got, &r.gotErrors, &r.speed,
      &r.keyPictures, &r.intraPictures, &r.pPictures, &r.bPictures);
  if (fields != 12) return r;
  char expected[1024];
  std::snprintf(expected, sizeof expected,
                "bitrate %f, rfps %f, fps %d\nAdd %d frames(%d error frames), get %d encoded "
                "frames(%d error frames) done.  %2.2f FPS\nI: %d, i %d, p %d, b %d\n.",
                r.bitrate, r.rfps, r.fps, r.added, r.addErrors, r.got, r.gotErrors, r.speed,
                r.keyPictures, r.intraPictures, r.pPictures, r.bPictures);
  r.found = tail == expected;
  return r;
}

#endif  // ZRHARNESS_ENCODE_TESTING_ENCODE_REPORT_PARSE_H_
