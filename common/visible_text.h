// Text from outside (a file header, an attribute value) shown inside a message: the characters
// that print nothing or move the cursor are written as escapes, so "C420jpeg\r" reads as
// C420jpeg\r and not as a name that looks right but is refused.
#ifndef ZRHARNESS_COMMON_VISIBLE_TEXT_H_
#define ZRHARNESS_COMMON_VISIBLE_TEXT_H_

#include <string>

namespace common {

// Returns text with \r, \n, \t and \\ as those two-character escapes, and every other control
// character (below 0x20, and 0x7F) as \xNN; other bytes (UTF-8 among them) are kept, unless
// asciiOnly (for bytes that are no text at all, such as samples), which writes them as \xNN too.
inline std::string VisibleText(const std::string& text, bool asciiOnly = false) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F || (asciiOnly && byte >= 0x80)) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace common

#endif  // ZRHARNESS_COMMON_VISIBLE_TEXT_H_
