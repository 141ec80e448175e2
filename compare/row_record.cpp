/*
 * Saves a row's request and its report as JSON files and reads them back with the fields checked.
 * Writing builds one document through CaseJson, EncodeJson and QualityJson and ends in WriteJson.
 * Reading starts in ReadJson, which accepts only the expected kind and version, then passes one
 * FieldReader through ReadCase, ReadEncode and ReadQuality. They share its error string, so the
 * callers test for failure at the end instead of after each field. Both readers fill a local
 * record and move it out only when it is complete, so a failed read leaves the caller's record as
 * it was.
 */
#include "compare/row_record.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

using nlohmann::json;

// Written into each record and compared for equality in ReadJson, so a record with any other
// number is refused. Change it when the fields change, so that a mismatch is reported as a version
// and not as a missing field.
constexpr int kRecordVersion = 1;

// Returns whether text is well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF), which is what a JSON string can carry unchanged.
bool IsUtf8(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and pass
    // the ASCII test below.
    const auto lead = static_cast<unsigned char>(text[at]);
    int more = 0;
    uint32_t value = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // Leads 0x80 to 0xC1 fall through to the refusal: they are continuation bytes, or could only
      // start an overlong form of an ASCII character.
      more = 1;
      value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      value = lead & 0x07u;
    } else {
      return false;
    }
    // The last continuation byte sits at index at + more, which must be inside the text; a
    // sequence cut off by the end is refused before it is read.
    if (at + static_cast<size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[at + static_cast<size_t>(k)]);
      if ((next & 0xC0u) != 0x80u) return false;
      // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
      // 0x20AC.
      value = (value << 6) | (next & 0x3Fu);
    }
    // Leads alone do not rule these out: E0 80 80 gives 0 (overlong), ED A0 80 gives 0xD800 (a
    // surrogate) and F4 90 80 80 gives 0x110000 (too large). Two-byte forms need no test, as their
    // leads start at 0xC2.
    if ((more == 2 && value < 0x800) || (more == 3 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    at += static_cast<size_t>(more) + 1;
  }
  return true;
}

// A text as a JSON string, or, when it is no UTF-8 (a path in another encoding), as its bytes in
// hexadecimal, so every byte comes back.
json Text(const std::string& text) {
  // The object form below cannot be mistaken for a plain text, because FieldReader::String tells
  // the two apart by JSON type. A text that merely looks like hexadecimal stays a string.
  if (IsUtf8(text)) return text;
  std::string hex;
  char digits[3];
  for (const char byte : text) {
    // The cast keeps a negative char from being widened to something like ffffffe9, which the
    // three-byte buffer would cut to "ff". The bytes 61 E9 become "61e9".
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(byte));
    hex += digits;
  }
  return json{{"hex", hex}};
}

// A double as a JSON number, or a value JSON has no number for as its bit pattern.
json Number(double value) {
  // The library writes infinity and NaN as null, which would lose the value. Positive infinity,
  // the PSNR of two identical pictures, goes out as "bits:7ff0000000000000" instead, and
  // DoubleValue turns it back.
  if (std::isfinite(value)) return value;
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char text[32];
  std::snprintf(text, sizeof text, "bits:%016" PRIx64, bits);
  return text;
}

// Used for the fixed arrays; values must hold at least count elements, and FieldReader::Doubles
// expects exactly that many back.
json Numbers(const double* values, size_t count) {
  json list = json::array();
  for (size_t k = 0; k < count; ++k) list.push_back(Number(values[k]));
  return list;
}

// Reads fields out of one object; the first field missing or of the wrong kind is remembered
// and every later read is skipped.
class FieldReader {
 public:
  // The string must be empty at the start and outlive the reader, since its being empty is what
  // counts as success.
  explicit FieldReader(std::string* error) : error_(error) {}

  // There is no separate flag: any text in the error string, from whichever read, stops all
  // further reads.
  bool ok() const { return error_->empty(); }

  // Returns a pointer into object, valid only while object lives and is unchanged. Null means that
  // an error is recorded, either just now or by an earlier read, so callers can return without
  // reporting anything themselves.
  const json* Field(const json& object, const char* name) {
    if (!ok()) return nullptr;
    if (!object.is_object()) return Fail(name, "is not an object");
    const auto found = object.find(name);
    if (found == object.end()) return Fail(name, "is missing");
    return &*found;
  }

  // Leaves *out alone on any failure, so the field keeps the value it had. A number written as 3.0
  // is refused, because the parser stores it as floating point.
  void Int(const json& object, const char* name, int32_t* out) {
    const json* field = Field(object, name);
    if (field == nullptr) return;
    if (!field->is_number_integer()) {
      Fail(name, "is not a whole number");
      return;
    }
    // Fetched in 64 bits first, so that 3000000000 is seen as too large here instead of wrapping
    // to a negative 32-bit number.
    const int64_t value = field->get<int64_t>();
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      Fail(name, "is out of range");
      return;
    }
    *out = static_cast<int32_t>(value);
  }

  void Unsigned(const json& object, const char* name, uint64_t* out) {
    const json* field = Field(object, name);
    if (field == nullptr) return;
    // The parser stores a whole number without a minus sign as unsigned, so this test refuses
    // negative numbers and fractions in one go.
    if (!field->is_number_unsigned()) {
      Fail(name, "is not a whole number of 0 or more");
      return;
    }
    *out = field->get<uint64_t>();
  }

  void Bool(const json& object, const char* name, bool* out) {
    const json* field = Field(object, name);
    if (field == nullptr) return;
    if (!field->is_boolean()) {
      Fail(name, "is not true or false");
      return;
    }
    *out = field->get<bool>();
  }

  void Double(const json& object, const char* name, double* out) {
    const json* field = Field(object, name);
    if (field != nullptr) DoubleValue(*field, name, out);
  }

  // Separate from Double so that list elements, which have no name of their own, can be read and
  // reported under the name of their list. Whole numbers are accepted too, and the "bits:" form is
  // the one Number writes.
  void DoubleValue(const json& field, const char* name, double* out) {
    if (!ok()) return;
    if (field.is_number()) {
      *out = field.get<double>();
      return;
    }
    uint64_t bits = 0;
    if (field.is_string() &&
        std::sscanf(field.get_ref<const std::string&>().c_str(), "bits:%16" SCNx64, &bits) == 1) {
      // Copies the bit pattern instead of converting the integer's value, the reverse of what
      // Number does.
      std::memcpy(out, &bits, sizeof bits);
      return;
    }
    Fail(name, "is not a number");
  }

  void Doubles(const json& object, const char* name, double* out, size_t count) {
    const json* field = Field(object, name);
    if (field == nullptr) return;
    // The length must match exactly because out is a fixed array of count elements: a longer list
    // would write past it and a shorter one would leave old values in place.
    if (!field->is_array() || field->size() != count) {
      Fail(name, "is not a list of the right length");
      return;
    }
    // After a bad element the remaining calls do nothing, but the elements before it have already
    // been stored in out.
    for (size_t k = 0; k < count; ++k) DoubleValue((*field)[k], name, &out[k]);
  }

  void Ints(const json& object, const char* name, std::vector<int32_t>* out) {
    const json* field = Field(object, name);
    if (field == nullptr) return;
    if (!field->is_array()) {
      Fail(name, "is not a list");
      return;
    }
    // Collected apart, so a bad item in the middle leaves *out unchanged. An empty list is valid
    // and gives an empty vector.
    std::vector<int32_t> values;
    for (const json& item : *field) {
      int32_t value = 0;
      // Int looks a value up by name, so each item is wrapped in a small object; its type and
      // range checks then apply, and an error names the list.
      const json wrapper{{name, item}};
      Int(wrapper, name, &value);
      if (!ok()) return;
      values.push_back(value);
    }
    *out = std::move(values);
  }

  // Reverses the free function Text: a JSON string is taken as it is, an object with a "hex"
  // member is decoded to bytes.
  void String(const json& object, const char* name, std::string* out) {
    const json* field = Field(object, name);
    if (field == nullptr) return;
    if (field->is_string()) {
      *out = field->get<std::string>();
      return;
    }
    // A field that is neither string nor object gets the end iterator, so the one test below
    // refuses it along with a missing "hex", a "hex" that is no string and an odd digit count.
    const auto hex = field->is_object() ? field->find("hex") : field->end();
    if (hex == field->end() || !hex->is_string() || hex->get_ref<const std::string&>().size() % 2) {
      Fail(name, "is not a text");
      return;
    }
    const std::string& digits = hex->get_ref<const std::string&>();
    std::string bytes;
    // Two digits make one byte, so "61e9" gives the two bytes 61 and E9. The even length checked
    // above keeps the last pair whole.
    for (size_t at = 0; at < digits.size(); at += 2) {
      unsigned value = 0;
      if (std::sscanf(digits.substr(at, 2).c_str(), "%2x", &value) != 1) {
        Fail(name, "is not a text");
        return;
      }
      bytes.push_back(static_cast<char>(value));
    }
    *out = bytes;
  }

  // A case's option text, which holds at most kTestCaseTextSize - 1 characters.
  void Text(const json& object, const char* name, std::string* out) {
    // Read into a local first, because String sets no limit; the length compared below is that of
    // the decoded bytes, not of their hexadecimal form.
    std::string text;
    String(object, name, &text);
    if (!ok()) return;
    if (text.size() >= static_cast<size_t>(kTestCaseTextSize)) {
      Fail(name, "is too long");
      return;
    }
    *out = std::move(text);
  }

  // Keeps only the first error, so the message names the cause and not a consequence. Returning
  // nullptr lets Field report and return in one statement.
  std::nullptr_t Fail(const char* name, const char* what) {
    if (ok()) *error_ = std::string("field \"") + name + "\" " + what;
    return nullptr;
  }

 private:
  std::string* error_;
};

// The names here must match those in ReadCase: a field written under another name makes the read
// fail as missing, while an extra one is ignored without a message.
json CaseJson(const TestCase& c) {
  return json{{"inputFile", Text(c.inputFile)},
              {"outputFile", Text(c.outputFile)},
              {"decodeFile", Text(c.decodeFile)},
              {"encoderId", c.encoderId},
              {"width", c.width},
              {"height", c.height},
              {"threads", c.threads},
              {"fps", c.fps},
              {"frameCount", c.frameCount},
              {"bitrate", c.bitrate},
              {"rcMode", c.rcMode},
              {"rewind", c.rewind},
              {"measuredFps", Number(c.measuredFps)},
              {"measuredBitrate", Number(c.measuredBitrate)},
              {"optstring", Text(c.optstring)},
              {"curQP", c.curQP},
              {"qpList", c.qpList},
              {"bitrateList", c.bitrateList},
              {"preset", Text(c.preset)}};
}

// Has no result of its own; the caller asks in.ok(). After a failure c is partly filled, so it
// must be a record the caller can throw away.
void ReadCase(FieldReader& in, const json& o, TestCase* c) {
  in.String(o, "inputFile", &c->inputFile);
  in.String(o, "outputFile", &c->outputFile);
  in.String(o, "decodeFile", &c->decodeFile);
  in.Int(o, "encoderId", &c->encoderId);
  in.Int(o, "width", &c->width);
  in.Int(o, "height", &c->height);
  in.Int(o, "threads", &c->threads);
  in.Int(o, "fps", &c->fps);
  in.Int(o, "frameCount", &c->frameCount);
  in.Int(o, "bitrate", &c->bitrate);
  in.Int(o, "rcMode", &c->rcMode);
  in.Int(o, "rewind", &c->rewind);
  in.Double(o, "measuredFps", &c->measuredFps);
  in.Double(o, "measuredBitrate", &c->measuredBitrate);
  // The option text and the preset go through Text for its length limit; the file names above use
  // String and have none.
  in.Text(o, "optstring", &c->optstring);
  in.Int(o, "curQP", &c->curQP);
  in.Ints(o, "qpList", &c->qpList);
  in.Ints(o, "bitrateList", &c->bitrateList);
  in.Text(o, "preset", &c->preset);
}

// Counts stay JSON integers and the times and rates go through Number, so a rate that came out
// infinite or NaN survives the trip.
json EncodeJson(const EncodeResult& e) {
  return json{{"ok", e.ok},
              {"reason", Text(e.reason)},
              {"finished", e.finished},
              {"picturesAccepted", e.picturesAccepted},
              {"picturesRefused", e.picturesRefused},
              {"packetsEncoded", e.packetsEncoded},
              {"packetsEmpty", e.packetsEmpty},
              {"pictureI", e.pictureI},
              {"pictureIntra", e.pictureIntra},
              {"pictureP", e.pictureP},
              {"pictureB", e.pictureB},
              {"bytes", e.bytes},
              {"wallMs", Number(e.wallMs)},
              {"cpuMs", Number(e.cpuMs)},
              {"fps", Number(e.fps)},
              {"cpuFps", Number(e.cpuFps)},
              {"bitrateKbps", Number(e.bitrateKbps)},
              {"packetTypes", e.packetTypes}};
}

// Follows the pattern of ReadCase. Only bytes is read as unsigned 64-bit; the other counts must
// fit in 32 bits.
void ReadEncode(FieldReader& in, const json& o, EncodeResult* e) {
  in.Bool(o, "ok", &e->ok);
  in.String(o, "reason", &e->reason);
  in.Bool(o, "finished", &e->finished);
  in.Int(o, "picturesAccepted", &e->picturesAccepted);
  in.Int(o, "picturesRefused", &e->picturesRefused);
  in.Int(o, "packetsEncoded", &e->packetsEncoded);
  in.Int(o, "packetsEmpty", &e->packetsEmpty);
  in.Int(o, "pictureI", &e->pictureI);
  in.Int(o, "pictureIntra", &e->pictureIntra);
  in.Int(o, "pictureP", &e->pictureP);
  in.Int(o, "pictureB", &e->pictureB);
  in.Unsigned(o, "bytes", &e->bytes);
  in.Double(o, "wallMs", &e->wallMs);
  in.Double(o, "cpuMs", &e->cpuMs);
  in.Double(o, "fps", &e->fps);
  in.Double(o, "cpuFps", &e->cpuFps);
  in.Double(o, "bitrateKbps", &e->bitrateKbps);
  in.Ints(o, "packetTypes", &e->packetTypes);
}

json QualityJson(const QualityResult& q) {
  json frames = json::array();
  for (const FrameQuality& frame : q.frames) {
    // The squared error sums are written as integers, not through Number: a double is exact only
    // up to 2^53, and a larger sum could come back changed.
    frames.push_back(json{{"psnr", Numbers(frame.psnr, 3)},
                          {"ssim", Numbers(frame.ssim, 3)},
                          {"sse", {frame.sse[0], frame.sse[1], frame.sse[2]}}});
  }
  return json{{"ok", q.ok},
              {"reason", Text(q.reason)},
              {"framesDecoded", q.framesDecoded},
              {"framesCompared", q.framesCompared},
              {"psnr", Numbers(q.psnr, 3)},
              {"ssim", Numbers(q.ssim, 3)},
              {"globalPsnr", Number(q.globalPsnr)},
              {"globalSsim", Number(q.globalSsim)},
              {"pooledPsnr", Numbers(q.pooledPsnr, 3)},
              {"frames", frames}};
}

void ReadQuality(FieldReader& in, const json& o, QualityResult* q) {
  in.Bool(o, "ok", &q->ok);
  in.String(o, "reason", &q->reason);
  in.Int(o, "framesDecoded", &q->framesDecoded);
  in.Int(o, "framesCompared", &q->framesCompared);
  in.Doubles(o, "psnr", q->psnr, 3);
  in.Doubles(o, "ssim", q->ssim, 3);
  in.Double(o, "globalPsnr", &q->globalPsnr);
  in.Double(o, "globalSsim", &q->globalSsim);
  in.Doubles(o, "pooledPsnr", q->pooledPsnr, 3);
  const json* frames = in.Field(o, "frames");
  if (frames == nullptr) return;
  if (!frames->is_array()) {
    in.Fail("frames", "is not a list");
    return;
  }
  // The frames are gathered here and moved to q only after the last one was read, so q never holds
  // part of a list. No frames at all is valid.
  std::vector<FrameQuality> values;
  for (const json& item : *frames) {
    FrameQuality frame{};
    in.Doubles(item, "psnr", frame.psnr, 3);
    in.Doubles(item, "ssim", frame.ssim, 3);
    const json* sse = in.Field(item, "sse");
    if (sse != nullptr && (!sse->is_array() || sse->size() != 3)) in.Fail("sse", "is not 3 values");
    // The in.ok() test comes first because sse is null when the field was missing, and may have
    // fewer than 3 elements when the check above failed. The wrapper serves the same purpose as in
    // Ints.
    for (size_t plane = 0; in.ok() && plane < 3; ++plane) {
      const json wrapper{{"sse", (*sse)[plane]}};
      in.Unsigned(wrapper, "sse", &frame.sse[plane]);
    }
    if (!in.ok()) return;
    values.push_back(frame);
  }
  q->frames = std::move(values);
}

bool WriteJson(const std::string& path, const json& document, std::string* reason) {
  // Replacing invalid UTF-8 never happens (Text sends such texts as bytes); the handler only
  // keeps the writer from throwing.
  const std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string why;
  std::FILE* file = platform::OpenFile(path, "wb", &why);
  if (file == nullptr) {
    *reason = "cannot create " + path + ": " + why;
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The file is closed even after a short write, and the result of closing counts: buffered data
  // may reach the disk only now, so a full disk can show up here first.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *reason = "cannot write " + path;
    return false;
  }
  return true;
}

bool ReadJson(const std::string& path, const char* kind, json* document, std::string* reason) {
  std::string why;
  std::FILE* file = platform::OpenRegularFileForReading(path, &why);
  if (file == nullptr) {
    *reason = "cannot read " + path + ": " + why;
    return false;
  }
  std::string text;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  // A read of 0 bytes ends the loop on an error as well as at the end of the file; only ferror
  // tells them apart, and it must be asked before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *reason = "cannot read " + path;
    return false;
  }
  *document = json::parse(text, nullptr, false);
  // Parsing runs with exceptions turned off, so malformed text arrives as a discarded value.
  // Requiring an object here lets the lookups below go by name.
  if (document->is_discarded() || !document->is_object()) {
    *reason = path + " is no JSON " + kind;
    return false;
  }
  const auto version = document->find("version");
  const auto recordKind = document->find("kind");
  // Each iterator is compared with end() before it is dereferenced. The kind keeps a report from
  // being read as a request, or the reverse, when paths are mixed up.
  if (version == document->end() || *version != kRecordVersion || recordKind == document->end() ||
      *recordKind != kind) {
    *reason = path + " is no " + kind + " of version " + std::to_string(kRecordVersion);
    return false;
  }
  return true;
}

}  // namespace

// Of the row only the rate point is written, its kind as a word so that the file does not depend
// on the enum's numbers. The row's caseIndex is not carried, so the side that reads the request
// cannot rely on it.
bool WriteRowRequest(const std::string& path, const RowRequest& request, std::string* reason) {
  return WriteJson(path,
                   json{{"version", kRecordVersion},
                        {"kind", "row request"},
                        {"case", CaseJson(request.rowCase)},
                        {"rateKind", request.row.kind == RateKind::kQp ? "qp" : "bitrate"},
                        {"rateValue", request.row.value},
                        {"encoderThreads", request.encoderThreads},
                        {"rowsAtOnce", request.rowsAtOnce}},
                   reason);
}

// The case itself is not sent back; the two measured values are the only part of it the report
// carries, next to the result.
bool WriteRowReport(const std::string& path, const RowReport& report, std::string* reason) {
  const RowResult& r = report.result;
  return WriteJson(path,
                   json{{"version", kRecordVersion},
                        {"kind", "row report"},
                        {"ok", r.ok},
                        {"reason", Text(r.reason)},
                        {"encode", EncodeJson(r.encode)},
                        {"quality", QualityJson(r.quality)},
                        {"measuredFps", Number(report.measuredFps)},
                        {"measuredBitrate", Number(report.measuredBitrate)}},
                   reason);
}

// The order of reads decides which field is reported when several are bad: the case comes first,
// the rate kind last.
bool ReadRowRequest(const std::string& path, RowRequest* request, std::string* reason) {
  json document;
  if (!ReadJson(path, "row request", &document, reason)) return false;
  std::string error;
  FieldReader in(&error);
  RowRequest read;
  const json* testCase = in.Field(document, "case");
  if (testCase != nullptr) ReadCase(in, *testCase, &read.rowCase);
  in.Int(document, "rateValue", &read.row.value);
  in.Int(document, "encoderThreads", &read.encoderThreads);
  in.Int(document, "rowsAtOnce", &read.rowsAtOnce);
  const json* kind = in.Field(document, "rateKind");
  // kind is non-null only when no earlier read failed, so this message never hides an earlier
  // error. A null kind falls through to the general check below.
  if (kind != nullptr && !(kind->is_string() && (*kind == "qp" || *kind == "bitrate"))) {
    *reason = path + ": rateKind is not \"qp\" or \"bitrate\"";
    return false;
  }
  if (!in.ok()) {
    *reason = path + ": " + error;
    return false;
  }
  // Dereferencing kind relies on the check above: Field returns null only with an error recorded,
  // and that case has already returned.
  read.row.kind = *kind == "qp" ? RateKind::kQp : RateKind::kBitrate;
  *request = std::move(read);
  return true;
}

// Returns whether the report could be read, not whether the row succeeded: a failed row's report
// reads back with true, and its own outcome is in result.ok and result.reason.
bool ReadRowReport(const std::string& path, RowReport* report, std::string* reason) {
  json document;
  if (!ReadJson(path, "row report", &document, reason)) return false;
  std::string error;
  FieldReader in(&error);
  RowReport read;
  in.Bool(document, "ok", &read.result.ok);
  in.String(document, "reason", &read.result.reason);
  const json* encode = in.Field(document, "encode");
  if (encode != nullptr) ReadEncode(in, *encode, &read.result.encode);
  const json* quality = in.Field(document, "quality");
  if (quality != nullptr) ReadQuality(in, *quality, &read.result.quality);
  in.Double(document, "measuredFps", &read.measuredFps);
  in.Double(document, "measuredBitrate", &read.measuredBitrate);
  if (!in.ok()) {
    *reason = path + ": " + error;
    return false;
  }
  *report = std::move(read);
  return true;
}
