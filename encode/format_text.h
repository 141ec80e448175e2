// Formatting into the fixed-size text buffer that the result tables are written from.
#ifndef ZRHARNESS_ENCODE_FORMAT_TEXT_H_
#define ZRHARNESS_ENCODE_FORMAT_TEXT_H_

namespace encode {

// Capacity of the buffer, terminating zero included.
constexpr int kFormatTextSize = 10240;

// Formats like printf into buffer and ends the text with a zero byte, never writing beyond
// kFormatTextSize bytes. Returns the number of characters written. A text that would not fit
// whole (10240 characters or more) is never cut: the buffer is left empty and -1 is returned, so
// the caller can refuse the line.
int FormatText(char (&buffer)[kFormatTextSize], const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace encode

#endif  // ZRHARNESS_ENCODE_FORMAT_TEXT_H_
