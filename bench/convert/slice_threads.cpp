// Measures what libswscale's own slice threads (sws_scale_frame with its "threads" option, from
// libswscale 6) would give the -scale mode, with libswscale linked directly: whether their output
// equals one thread's sws_scale byte for byte for the mode's three conversions at many sizes
// ("check"), and the time per 1080p frame by thread count ("time").
// Usage: swscale_slice_threads check | time [FRAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Returns a frame of w x h in format with buffers of libavutil's own, every byte of every line
// (padding included) filled from seed, so no result depends on uninitialised memory.
AVFrame* NoiseFrame(int w, int h, AVPixelFormat format, uint32_t seed) {
  AVFrame* frame = av_frame_alloc();
  frame->width = w;
  frame->height = h;
  frame->format = format;
  if (av_frame_get_buffer(frame, 64) < 0) std::abort();
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  for (int p = 0; p < 4 && frame->data[p] != nullptr; ++p) {
    const int lines = p == 0 ? h : AV_CEIL_RSHIFT(h, descriptor->log2_chroma_h);
    for (int y = 0; y < lines; ++y) {
      uint8_t* line = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p];
      for (int x = 0; x < frame->linesize[p]; ++x) {
        seed = seed * 1664525u + 1013904223u;
        line[x] = static_cast<uint8_t>(seed >> 24);
      }
    }
  }
  return frame;
}

// Returns whether the visible bytes of two frames of the same size and format are equal.
bool SamePixels(const AVFrame* a, const AVFrame* b) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(a->format));
  for (int p = 0; p < 4 && a->data[p] != nullptr; ++p) {
    const int lines = p == 0 ? a->height : AV_CEIL_RSHIFT(a->height, descriptor->log2_chroma_h);
    const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(a->format), a->width, p);
    for (int y = 0; y < lines; ++y) {
      if (std::memcmp(a->data[p] + static_cast<ptrdiff_t>(y) * a->linesize[p],
                      b->data[p] + static_cast<ptrdiff_t>(y) * b->linesize[p], bytes) != 0) {
        return false;
      }
    }
  }
  return true;
}

// Returns a bicubic scaler with threads slice threads.
SwsContext* ThreadedScaler(int sw, int sh, AVPixelFormat sf, int dw, int dh, AVPixelFormat df,
                           int threads) {
  SwsContext* scaler = sws_alloc_context();
  av_opt_set_int(scaler, "srcw", sw, 0);
  av_opt_set_int(scaler, "srch", sh, 0);
  av_opt_set_int(scaler, "src_format", sf, 0);
  av_opt_set_int(scaler, "dstw", dw, 0);
  av_opt_set_int(scaler, "dsth", dh, 0);
  av_opt_set_int(scaler, "dst_format", df, 0);
  av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
  if (av_opt_set_int(scaler, "threads", threads, 0) < 0 ||
      sws_init_context(scaler, nullptr, nullptr) < 0) {
    std::fprintf(stderr, "this libswscale has no slice threads\n");
    std::exit(1);
  }
  return scaler;
}

struct Job {
  AVPixelFormat src, dst;
  bool half;
};
const Job kJobs[] = {{AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, false},
                     {AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, false},
                     {AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA, true}};

int Check() {
  std::mt19937 random(7);
  int compared = 0;
  int differ = 0;
  for (int i = 0; i < 400; ++i) {
    // Even sizes from 2 to 2000, most with one short side.
    const int w = 2 * (1 + static_cast<int>(random() % (i % 3 != 0 ? 60 : 1000)));
    const int h = 2 * (1 + static_cast<int>(random() % (i % 3 == 1 ? 1000 : 60)));
    for (const Job& job : kJobs) {
      const int dw = job.half ? w / 2 : w;
      const int dh = job.half ? h / 2 : h;
      AVFrame* source = NoiseFrame(w, h, job.src, static_cast<uint32_t>(i));
      AVFrame* one = NoiseFrame(dw, dh, job.dst, 1);
      AVFrame* many = NoiseFrame(dw, dh, job.dst, 2);
      SwsContext* single =
          sws_getContext(w, h, job.src, dw, dh, job.dst, SWS_BICUBIC, nullptr, nullptr, nullptr);
      sws_scale(single, source->data, source->linesize, 0, h, one->data, one->linesize);
      sws_freeContext(single);
      for (int threads = 2; threads <= 16; threads *= 2) {
        SwsContext* scaler = ThreadedScaler(w, h, job.src, dw, dh, job.dst, threads);
        ++compared;
        if (sws_scale_frame(scaler, many, source) < 0 || !SamePixels(one, many)) {
          if (++differ <= 10) std::printf("differs: %dx%d, %d threads\n", w, h, threads);
        }
        sws_freeContext(scaler);
      }
      av_frame_free(&source);
      av_frame_free(&one);
      av_frame_free(&many);
    }
  }
  std::printf("%d of %d conversions with slice threads differ from one thread's\n", differ,
              compared);
  return differ == 0 ? 0 : 1;
}

int Time(int frames) {
  const int w = 1920;
  const int h = 1080;
  const char* names[] = {"yuv420p to bgra", "bgra to yuv420p"};
  for (int j = 0; j < 2; ++j) {
    const Job& job = kJobs[j];
    AVFrame* source = NoiseFrame(w, h, job.src, 1);
    AVFrame* result = NoiseFrame(w, h, job.dst, 2);
    for (int threads : {1, 2, 4, 8, 15}) {
      SwsContext* scaler = threads == 1 ? sws_getContext(w, h, job.src, w, h, job.dst, SWS_BICUBIC,
                                                         nullptr, nullptr, nullptr)
                                        : ThreadedScaler(w, h, job.src, w, h, job.dst, threads);
      const auto start = std::chrono::steady_clock::now();
      for (int f = 0; f < frames; ++f) {
        if (threads == 1) {
          sws_scale(scaler, source->data, source->linesize, 0, h, result->data, result->linesize);
        } else {
          sws_scale_frame(scaler, result, source);
        }
      }
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      std::printf("%s, %2d thread(s): %.2f ms a 1080p frame\n", names[j], threads,
                  took.count() / frames);
      sws_freeContext(scaler);
    }
    av_frame_free(&source);
    av_frame_free(&result);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return Check();
  if (argc >= 2 && std::strcmp(argv[1], "time") == 0) {
    return Time(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 60);
  }
  std::fprintf(stderr, "usage: swscale_slice_threads check | time [FRAMES]\n");
  return 2;
}
