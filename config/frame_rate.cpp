#include "config/frame_rate.h"

namespace config {

const char kFrameRateForms[] =
    "write N, N.M or N/D with whole positive numbers and no blanks (30, 29.97, 30000/1001), from "
    "1 to 1000 frames per second";

namespace {

uint64_t Gcd(uint64_t a, uint64_t b) {
  while (b != 0) {
    const uint64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Reads digits [from, to) of text; false when there are none, another character, or more than 12.
bool Digits(const std::string& text, size_t from, size_t to, uint64_t* value) {
  if (from >= to || to - from > 12) return false;
  uint64_t number = 0;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  *value = number;
  return true;
}

// Stores num / den reduced when it lies in the range; else returns why not.
std::string Store(const std::string& text, uint64_t num, uint64_t den, int32_t* outNum,
                  int32_t* outDen) {
  if (num == 0 || den == 0) return "a frame rate has no zero part: " + std::string(kFrameRateForms);
  const uint64_t g = Gcd(num, den);
  num /= g;
  den /= g;
  if (num < den * kMinFrameRate || num > den * kMaxFrameRate) {
    return text + " frames per second is outside the range: " + kFrameRateForms;
  }
  if (den > static_cast<uint64_t>(kMaxFrameRateDenominator)) {
    return "the denominator " + std::to_string(den) + " of " + text + " (reduced) is above " +
           std::to_string(kMaxFrameRateDenominator) +
           ", the largest the encoders take: " + kFrameRateForms;
  }
  *outNum = static_cast<int32_t>(num);
  *outDen = static_cast<int32_t>(den);
  return "";
}

}  // namespace

std::string ParseFrameRate(const std::string& text, int32_t* num, int32_t* den) {
  const std::string notARate = "not a frame rate: " + std::string(kFrameRateForms);
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    uint64_t n = 0, d = 0;
    if (!Digits(text, 0, slash, &n) || !Digits(text, slash + 1, text.size(), &d)) return notARate;
    return Store(text, n, d, num, den);
  }
  const size_t point = text.find('.');
  if (point == std::string::npos) {
    uint64_t whole = 0;
    if (!Digits(text, 0, text.size(), &whole)) return notARate;
    return Store(text, whole, 1, num, den);
  }
  uint64_t whole = 0, fraction = 0;
  const size_t places = text.size() - point - 1;
  // At most 9 places, so the rate times its scale stays within 64 bits.
  if (places > 9 || !Digits(text, 0, point, &whole) ||
      !Digits(text, point + 1, text.size(), &fraction)) {
    return notARate;
  }
  uint64_t scale = 1;
  for (size_t i = 0; i < places; ++i) scale *= 10;
  const uint64_t value = whole * scale + fraction;  // the rate times scale
  if (places >= 2) {
    for (const uint64_t n : {24u, 30u, 48u, 60u, 120u, 240u}) {
      // N * 1000 / 1001 rounded to the given places, in integers: round(N * 1000 * scale / 1001).
      const uint64_t rounded = (n * 1000 * scale * 2 + 1001) / 2002;
      if (rounded == value) return Store(text, n * 1000, 1001, num, den);
    }
  }
  return Store(text, value, scale, num, den);
}

}  // namespace config
