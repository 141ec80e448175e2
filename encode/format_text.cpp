#include "encode/format_text.h"

#include <cstdarg>
#include <cstdio>

namespace encode {

int FormatText(char (&buffer)[kFormatTextSize], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (needed < 0 || needed >= kFormatTextSize) {
    buffer[0] = '\0';
    return -1;
  }
  return needed;
}

}  // namespace encode
