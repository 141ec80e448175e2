#include "libs/zaradeduda/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/version.h>
}

namespace {

// A stand-in for a codec context: libavutil's log only needs an AVClass pointer first.
struct Logger {
  const AVClass* avClass;
};

const AVClass* TestClass() {
  static AVClass avClass = [] {
    AVClass c{};
    c.class_name = "test";
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
  }();
  return &avClass;
}

TEST(LogCapture, KeepsWarningsAndErrorsOfWatchedObjectsInOrder) {
  zaradeduda::LogCapture capture;
  Logger context{TestClass()}, privateData{TestClass()};
  capture.Watch(&context, &privateData);
  av_log(&context, AV_LOG_INFO, "chatter %d\n", 1);
  av_log(&context, AV_LOG_WARNING, "first %s\n", "warning");
  av_log(&privateData, AV_LOG_ERROR, "then an error in ");
  av_log(&privateData, AV_LOG_ERROR, "two pieces.\n");
  av_log(&context, AV_LOG_DEBUG, "debug\n");
  EXPECT_EQ(capture.Reason(), "first warning; then an error in two pieces");
  EXPECT_EQ(capture.FindLine({"nothing", "then an"}), "then an error in two pieces");
  EXPECT_EQ(capture.FindLine({"chatter"}), "");
  capture.Clear();
  EXPECT_EQ(capture.Reason(), "");
}

TEST(LogCapture, ClaimsOtherObjectsOnlyWhileCurrentOnThatThread) {
  zaradeduda::LogCapture capture;
  Logger watched{TestClass()}, other{TestClass()};
  capture.Watch(&watched, nullptr);
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);  // what goes on to the default log stays out of the test log
  av_log(&other, AV_LOG_ERROR, "not ours\n");
  av_log(nullptr, AV_LOG_ERROR, "not ours either\n");
  {
    zaradeduda::LogCapture::Scope scope(capture);
    av_log(&other, AV_LOG_ERROR, "during a call\n");
    std::thread elsewhere([&] {
      av_log(&other, AV_LOG_ERROR, "other thread, other object\n");
      av_log(&watched, AV_LOG_ERROR, "other thread, watched object\n");
    });
    elsewhere.join();
  }
  av_log(&other, AV_LOG_ERROR, "after the call\n");
  av_log_set_level(level);
  EXPECT_EQ(capture.Reason(), "during a call; other thread, watched object");
}

TEST(LogCapture, BoundsWhatItKeeps) {
  zaradeduda::LogCapture capture;
  Logger context{TestClass()};
  capture.Watch(&context, nullptr);
  for (int i = 0; i < 100; ++i) av_log(&context, AV_LOG_ERROR, "line %d\n", i);
  const std::string longText(5000, 'x');
  av_log(&context, AV_LOG_ERROR, "%s", longText.c_str());
  const std::string reason = capture.Reason();
  EXPECT_NE(reason.find("line 0"), std::string::npos);
  EXPECT_EQ(reason.find("line 99"), std::string::npos);
  EXPECT_LT(reason.size(), 32u * 12u + 600u);
}

TEST(LogCapture, TwoCapturesEachKeepTheirOwnObjects) {
  zaradeduda::LogCapture a, b;
  Logger contextA{TestClass()}, contextB{TestClass()};
  a.Watch(&contextA, nullptr);
  b.Watch(&contextB, nullptr);
  av_log(&contextA, AV_LOG_ERROR, "for a\n");
  av_log(&contextB, AV_LOG_ERROR, "for b\n");
  EXPECT_EQ(a.Reason(), "for a");
  EXPECT_EQ(b.Reason(), "for b");
}

}  // namespace
