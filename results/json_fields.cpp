/*
 * Converts single record members, reached through a Slot (a kind and an untyped pointer), to JSON
 * and back. Writing goes from PutValue through Parent, which finds the place for a dotted key, to
 * ValueJson, which spells the value; reading goes from FieldReader::Member through FindKey to
 * FieldReader::Value, which checks and stores it. Lists of frames and crops recurse through
 * PutFields and Get with their own field tables. ValueJson and FieldReader::Value switch on the
 * same kinds, so a new kind or a changed spelling has to be made in both. A FieldReader stops at
 * its first error, and what it stored before that stays stored.
 */
#include "results/json_fields.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace results {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The object at the dotted key's last step, made on the way; leaf is set to that step.
Json& Parent(Json& object, const char* key, std::string* leaf) {
  Json* node = &object;
  std::string step;
  for (const char* p = key; *p != '\0'; ++p) {
    if (*p == '.') {
      // Indexing adds a missing step as null, and the next indexing turns that null into an
      // object. For "psnr.global611" this enters "psnr" and leaves "global611" as the leaf; a key
      // without a dot returns the object itself. A step that already holds a number or text makes
      // the library throw.
      node = &(*node)[step];
      step.clear();
    } else {
      step += *p;
    }
  }
  *leaf = step;
  return *node;
}

// The casts trust slot.kind, so it must match the type that slot.at points to.
Json ValueJson(Slot slot) {
  switch (slot.kind) {
    case ValueKind::kBool:
      return *static_cast<const bool*>(slot.at);
    case ValueKind::kInt32:
      return *static_cast<const int32_t*>(slot.at);
    case ValueKind::kUint64:
      return *static_cast<const uint64_t*>(slot.at);
    case ValueKind::kSize:
      return static_cast<uint64_t>(*static_cast<const size_t*>(slot.at));
    case ValueKind::kDouble:
      return NumberJson(*static_cast<const double*>(slot.at));
    case ValueKind::kText:
    case ValueKind::kOptionText:
      // Both text kinds are written alike; the length limit of kOptionText applies on reading.
      return TextJson(*static_cast<const std::string*>(slot.at));
    case ValueKind::kInt32List:
      return *static_cast<const std::vector<int32_t>*>(slot.at);
    case ValueKind::kRateKind:
      return *static_cast<const RateKind*>(slot.at) == RateKind::kQp ? "qp" : "bitrate";
    case ValueKind::kStatus:
      return *static_cast<const bool*>(slot.at) ? "ok" : "failed";
    case ValueKind::kFrameList: {
      Json list = Json::array();
      for (const quality::FrameQuality& frame :
           *static_cast<const std::vector<quality::FrameQuality>*>(slot.at)) {
        Json object = Json::object();
        // Comes back to ValueJson through PutValue for the fields of the element that are marked
        // kInRowFiles.
        PutFields(object, FrameFields(), kInRowFiles, frame);
        list.push_back(std::move(object));
      }
      return list;
    }
    case ValueKind::kCropList: {
      Json list = Json::array();
      for (const quality::FrameCrop& crop :
           *static_cast<const std::vector<quality::FrameCrop>*>(slot.at)) {
        Json object = Json::object();
        PutFields(object, CropFields(), kInRowFiles, crop);
        list.push_back(std::move(object));
      }
      return list;
    }
  }
  // A kind without a case above is written as null.
  return nullptr;
}

// A whole number within [low, high]: a JSON integer, or a number with no fraction (a sidecar
// another program wrote may spell 352 as 352.0).
bool WholeNumber(const Json& value, double low, double high, long double* out) {
  // Unsigned is tested first because the library counts unsigned numbers as integers too; read as
  // int64_t, one above that type's range would come out wrong.
  if (value.is_number_unsigned()) {
    *out = static_cast<long double>(value.get<uint64_t>());
  } else if (value.is_number_integer()) {
    *out = static_cast<long double>(value.get<int64_t>());
  } else if (value.is_number_float()) {
    const double number = value.get<double>();
    // 352.0 passes and 352.5 does not.
    if (number != std::floor(number)) return false;
    *out = number;
  } else {
    return false;
  }
  // The limits are inclusive. out is already set when the range check fails, so callers use it
  // only after true.
  return *out >= low && *out <= high;
}

}  // namespace

Json NumberJson(double value) {
  // A not-a-number is caught first and its sign read from the sign bit, since comparing it with 0
  // is false either way.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return value;
}

// Integers are accepted as well, so 40 reads as 40.0. When the result is false, out is left as it
// was.
bool NumberFromJson(const Json& value, double* out) {
  if (value.is_number()) {
    *out = value.get<double>();
    return true;
  }
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  if (text == "inf") {
    *out = kInf;
  } else if (text == "-inf") {
    *out = -kInf;
  } else if (text == "nan") {
    *out = std::numeric_limits<double>::quiet_NaN();
  } else if (text == "-nan") {
    *out = -std::numeric_limits<double>::quiet_NaN();
  } else {
    return false;
  }
  return true;
}

// Decodes each sequence and then checks its value. The bytes C3 A9 give 3 from the lead and 29
// (hex) from the next byte, so (3 << 6) | 29 is E9, a valid character.
bool IsUtf8(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    int more = 0;
    uint32_t value = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
      value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      value = lead & 0x07u;
    } else {
      // Stray continuation bytes land here, as do C0 and C1, which could only start overlong
      // two-byte forms, and F5 and above, which lie beyond U+10FFFF.
      return false;
    }
    // The last byte of the sequence is at index at + more, so a text cut off inside a sequence is
    // refused before the loop could read past its end.
    if (at + static_cast<size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[at + static_cast<size_t>(k)]);
      if ((next & 0xC0u) != 0x80u) return false;
      value = (value << 6) | (next & 0x3Fu);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0 (overlong), ED A0 80 to
    // D800 (a surrogate) and F4 90 80 80 to 110000. Two-byte forms need no check, as a lead of C2
    // or more gives at least 80.
    if ((more == 2 && value < 0x800) || (more == 3 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    at += static_cast<size_t>(more) + 1;
  }
  return true;
}

// One bad byte turns the whole text to hexadecimal: the bytes 61 FF become {"hex": "61ff"}.
Json TextJson(const std::string& text) {
  if (IsUtf8(text)) return text;
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(text.size() * 2);
  for (const char byte : text) {
    // char may be signed; without the cast a byte of 80 or more could give a negative index.
    const auto value = static_cast<unsigned char>(byte);
    hex += kDigits[value >> 4];
    hex += kDigits[value & 0x0Fu];
  }
  return Json{{"hex", hex}};
}

bool TextFromJson(const Json& value, std::string* out) {
  if (value.is_string()) {
    *out = value.get<std::string>();
    return true;
  }
  // The object must hold "hex" and nothing else, so an object with further members is not taken
  // for a text.
  const Json* hex = value.is_object() && value.size() == 1 ? FindKey(value, "hex") : nullptr;
  if (hex == nullptr || !hex->is_string()) return false;
  const std::string& digits = hex->get_ref<const std::string&>();
  if (digits.size() % 2 != 0) return false;
  // A table and one sized buffer: crops of a cached row are hundreds of kilobytes of digits.
  static const auto kValues = [] {
    std::array<int8_t, 256> values{};
    // -1 marks a byte that is no digit. Capitals stay at -1 and are refused; TextJson writes small
    // letters.
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<int8_t>(c - 'a' + 10);
    return values;
  }();
  std::string bytes(digits.size() / 2, '\0');
  for (size_t at = 0; at < bytes.size(); ++at) {
    const int high = kValues[static_cast<unsigned char>(digits[2 * at])];
    const int low = kValues[static_cast<unsigned char>(digits[2 * at + 1])];
    if (high < 0 || low < 0) return false;
    // The digits "61" give 6 * 16 + 1 = 97, the letter a. Since the bytes gather in a local
    // string, a bad digit later on leaves out untouched.
    bytes[at] = static_cast<char>(high * 16 + low);
  }
  *out = std::move(bytes);
  return true;
}

// The indent of -1 keeps the document on one line, and false leaves characters beyond ASCII as
// UTF-8 instead of escaping them. FieldReader::Value also uses this to quote an unexpected value
// in an error.
std::string DumpJson(const Json& document) {
  // Every text went through TextJson, so nothing is replaced; the handler only keeps the
  // library from throwing.
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The pointer returned leads into object itself, so it holds only while the document lives and is
// not changed.
const Json* FindKey(const Json& object, const char* key) {
  const Json* node = &object;
  std::string step;
  // The loop has no end condition because the closing '\0' must be handled like a dot: it looks up
  // the last step and then returns.
  for (const char* p = key;; ++p) {
    if (*p == '.' || *p == '\0') {
      // Covers a step through something that is not an object: for "case.width" with a number at
      // "case" the answer is nullptr.
      if (!node->is_object()) return nullptr;
      const auto found = node->find(step);
      if (found == node->end()) return nullptr;
      node = &*found;
      step.clear();
      if (*p == '\0') return node;
    } else {
      step += *p;
    }
  }
}

// A value already at the key is replaced.
void PutValue(Json& object, const char* key, Slot slot) {
  std::string leaf;
  Parent(object, key, &leaf)[leaf] = ValueJson(slot);
}

bool FieldReader::Fail(const std::string& name, const std::string& what) {
  // Later failures are dropped, so the error names the first problem met. The joined text holds at
  // least the space between its parts, which is what turns ok() false.
  if (ok()) {
    error_ = name + " " + what;
    errorField_ = name;
    errorWhat_ = what;
  }
  return false;
}

void FieldReader::Member(const Json& object, const char* key, const std::string& prefix,
                         Slot slot) {
  if (!ok()) return;
  const Json* value = FindKey(object, key);
  // A strict reader lets null through to Value, which refuses it as the wrong type. A lenient
  // reader still fails on a value that is present but wrong.
  if (value == nullptr || (lenient_ && value->is_null())) {
    if (!lenient_) Fail(prefix + key, "is missing");
    return;
  }
  const std::string name = prefix + key;
  Value(*value, slot, name);
  // Recorded after the value was stored, so a field that failed does not count as read.
  if (ok()) present_.insert(name);
}

void FieldReader::Value(const Json& value, Slot slot, const std::string& name) {
  if (!ok()) return;
  long double whole = 0;
  switch (slot.kind) {
    case ValueKind::kBool:
      // Casting the call to void lets a function without a result report and leave in one
      // statement.
      if (!value.is_boolean()) return void(Fail(name, "is not true or false"));
      *static_cast<bool*>(slot.at) = value.get<bool>();
      return;
    case ValueKind::kInt32:
      if (!WholeNumber(value, std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max(), &whole)) {
        return void(Fail(name, "is not a whole number"));
      }
      *static_cast<int32_t*>(slot.at) = static_cast<int32_t>(whole);
      return;
    case ValueKind::kUint64:
    case ValueKind::kSize:
      // Unsigned integers are taken directly, over their full range; the narrower limit below
      // applies to the other spellings.
      if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (slot.kind == ValueKind::kUint64) {
          *static_cast<uint64_t*>(slot.at) = number;
        } else {
          *static_cast<size_t*>(slot.at) = static_cast<size_t>(number);
        }
        return;
      }
      // Reached by negative integers, which fail, and by spellings such as 12.0, which pass. The
      // limit is 2^53: beyond it a double can no longer hold every whole number, so the value read
      // might not be the one written.
      if (!WholeNumber(value, 0, 9007199254740992.0, &whole)) {
        return void(Fail(name, "is not a whole number of 0 or more"));
      }
      if (slot.kind == ValueKind::kUint64) {
        *static_cast<uint64_t*>(slot.at) = static_cast<uint64_t>(whole);
      } else {
        *static_cast<size_t*>(slot.at) = static_cast<size_t>(whole);
      }
      return;
    case ValueKind::kDouble:
      if (!NumberFromJson(value, static_cast<double*>(slot.at))) {
        return void(Fail(name, "is not a number"));
      }
      return;
    case ValueKind::kText:
    case ValueKind::kOptionText: {
      std::string text;
      if (!TextFromJson(value, &text)) return void(Fail(name, "is not a text"));
      // The length is counted in bytes after any hexadecimal is decoded; a text of exactly
      // kTestCaseTextSize bytes is already too long.
      if (slot.kind == ValueKind::kOptionText &&
          text.size() >= static_cast<size_t>(config::kTestCaseTextSize)) {
        return void(Fail(name, "is too long"));
      }
      *static_cast<std::string*>(slot.at) = std::move(text);
      return;
    }
    case ValueKind::kInt32List: {
      if (!value.is_array()) return void(Fail(name, "is not a list"));
      // Filled aside and moved into the member once every element was read, so a bad element
      // leaves the old list in place. Elements are named from 1: the third of "list" is "list.3"
      // in an error.
      std::vector<int32_t> values(value.size());
      for (size_t k = 0; k < values.size() && ok(); ++k) {
        Value(value[k], SlotOf(&values[k]), name + "." + std::to_string(k + 1));
      }
      if (ok()) *static_cast<std::vector<int32_t>*>(slot.at) = std::move(values);
      return;
    }
    case ValueKind::kRateKind:
      // A value that is not a string compares unequal to both words and so ends in the error,
      // quoted as JSON.
      if (value == "qp") {
        *static_cast<RateKind*>(slot.at) = RateKind::kQp;
      } else if (value == "bitrate") {
        *static_cast<RateKind*>(slot.at) = RateKind::kBitrate;
      } else {
        Fail(name, "is " + DumpJson(value) + ", not \"bitrate\" or \"qp\"");
      }
      return;
    case ValueKind::kStatus:
      if (value == "ok") {
        *static_cast<bool*>(slot.at) = true;
      } else if (value == "failed") {
        *static_cast<bool*>(slot.at) = false;
      } else {
        Fail(name, "is " + DumpJson(value) + ", not \"ok\" or \"failed\"");
      }
      return;
    case ValueKind::kFrameList: {
      if (!value.is_array()) return void(Fail(name, "is not a list"));
      // Elements start from fresh records, so in a lenient read a field that is missing from an
      // element keeps its initial value.
      std::vector<quality::FrameQuality> frames(value.size(), quality::FrameQuality{});
      for (size_t k = 0; k < frames.size() && ok(); ++k) {
        // The prefix ends in a dot because Member appends the key directly, which gives paths of
        // the form NAME.2.KEY.
        Get(value[k], FrameFields(), kInRowFiles, name + "." + std::to_string(k + 1) + ".",
            &frames[k]);
      }
      if (ok()) *static_cast<std::vector<quality::FrameQuality>*>(slot.at) = std::move(frames);
      return;
    }
    case ValueKind::kCropList: {
      if (!value.is_array()) return void(Fail(name, "is not a list"));
      std::vector<quality::FrameCrop> crops(value.size());
      for (size_t k = 0; k < crops.size() && ok(); ++k) {
        Get(value[k], CropFields(), kInRowFiles, name + "." + std::to_string(k + 1) + ".",
            &crops[k]);
      }
      // As with frames, the member is replaced only when the whole list was read.
      if (ok()) *static_cast<std::vector<quality::FrameCrop>*>(slot.at) = std::move(crops);
      return;
    }
  }
}

}  // namespace results
