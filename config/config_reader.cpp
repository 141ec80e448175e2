#include "config/config_reader.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "common/text_to_int.h"
#include "common/visible_text.h"
#include "config/colour_names.h"
#include "config/frame_rate.h"
#include "config/scales.h"
#include "encoder/encoder_catalog.h"
#include "metric/metric_table.h"
#include "platform/files.h"

namespace config {

namespace {

constexpr size_t kMaxTextLength = kTestCaseTextSize - 1;

// Bytes handed to the parser at a time: the document is streamed, never held whole.
constexpr size_t kChunkSize = 64 * 1024;

// Stores value as an option text; false when it is longer than an option text may be. The text
// ends at its first zero byte, as it does when it reaches the encoder's configString.
bool CopyText(const std::string& value, std::string& text) {
  if (value.size() > kMaxTextLength) return false;
  text.assign(value.c_str());
  return true;
}

// Returns what is wrong with a text value that does not fit its buffer.
std::string TooLongReason(const char* name, const std::string& value) {
  return "\"" + std::string(name) + "\" has " + std::to_string(value.size()) +
         " characters, at most " + std::to_string(kMaxTextLength) + " fit";
}

// How the document's bytes become the texts of the cases.
enum class Encoding {
  // UTF-8 or UTF-16, told by a byte order mark, the declaration or the first bytes; texts are
  // delivered as UTF-8. Bytes that are not valid in the encoding make the document malformed.
  kUnicode,
  // Declared ISO-8859-1 (or US-ASCII, a part of it): every byte is the character of the same
  // number, delivered as UTF-8, so that a table or sidecar holds the characters the file means.
  kLatin1,
  // Declared windows-1252: ISO-8859-1 but for the bytes 0x80 to 0x9F, which are letters and
  // marks of their own (0x80 the euro sign); delivered as UTF-8 as well.
  kWindows1252,
  // Another 8-bit document: one that declares an encoding the reader cannot convert, or declares
  // none and is not valid UTF-8. Its bytes pass into the texts unchanged.
  kBytes,
};

// Returns the encoding name of an XML declaration at the start of head, or "" when there is none.
std::string DeclaredEncoding(const std::string& head) {
  if (head.compare(0, 5, "<?xml") != 0) return "";
  const size_t end = head.find("?>");
  const std::string declaration = head.substr(0, end);
  size_t at = declaration.find("encoding");
  if (at == std::string::npos) return "";
  at += 8;
  while (at < declaration.size() && std::strchr(" \t\r\n", declaration[at]) != nullptr) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return "";
  ++at;
  while (at < declaration.size() && std::strchr(" \t\r\n", declaration[at]) != nullptr) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return "";
  const size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string::npos) return "";
  return declaration.substr(at + 1, close - at - 1);
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

bool EqualsNoCase(const std::string& text, const char* other) {
  return text.size() == std::strlen(other) && StartsWithNoCase(text, other);
}

// What the first bytes of the file say about its encoding.
struct Detection {
  Encoding encoding = Encoding::kUnicode;
  // True when nothing (no mark, no declared name) fixes the encoding: the document is then UTF-8
  // if all of it is valid UTF-8, and 8-bit otherwise.
  bool undeclared = false;
  std::string declared;  // the declared encoding name, "" when there is none
};

Detection DetectEncoding(const std::string& head) {
  Detection detection;
  const auto byte = [&head](size_t i) {
    return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u;
  };
  const bool utf8Mark = byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF;
  const bool utf16 = (byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE) ||
                     (byte(0) == 0x00 && byte(1) == '<') || (byte(0) == '<' && byte(1) == 0x00);
  if (utf8Mark || utf16) return detection;
  const std::string name = DeclaredEncoding(head);
  detection.declared = name;
  if (name.empty()) {
    detection.undeclared = true;
    return detection;
  }
  if (StartsWithNoCase(name, "utf-8") || StartsWithNoCase(name, "utf-16")) return detection;
  // The names the registry gives ISO-8859-1 and US-ASCII, and the usual spellings of both.
  for (const char* latin1 :
       {"iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987", "iso-ir-100", "latin1",
        "latin-1", "l1", "ibm819", "cp819", "csisolatin1", "us-ascii", "ascii", "iso646-us", "us",
        "ansi_x3.4-1968", "csascii"}) {
    if (EqualsNoCase(name, latin1)) {
      detection.encoding = Encoding::kLatin1;
      return detection;
    }
  }
  if (EqualsNoCase(name, "windows-1252") || EqualsNoCase(name, "cp1252")) {
    detection.encoding = Encoding::kWindows1252;
    return detection;
  }
  detection.encoding = Encoding::kBytes;
  return detection;
}

// Checks bytes for strict UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF) piece
// by piece, so that a sequence may span two reads.
class Utf8Check {
 public:
  // Returns false once any byte so far broke UTF-8.
  bool Feed(const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size && valid_; ++i) {
      const unsigned char c = data[i];
      if (pending_ > 0) {
        if (c < low_ || c > high_) valid_ = false;
        low_ = 0x80;
        high_ = 0xBF;
        --pending_;
      } else if (c >= 0x80) {
        if (c >= 0xC2 && c <= 0xDF) {
          pending_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
          pending_ = 2;
          low_ = c == 0xE0 ? 0xA0 : 0x80;
          high_ = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
          pending_ = 3;
          low_ = c == 0xF0 ? 0x90 : 0x80;
          high_ = c == 0xF4 ? 0x8F : 0xBF;
        } else {
          valid_ = false;
        }
      }
    }
    return valid_;
  }
  // Returns true when the whole input was valid UTF-8.
  bool Finish() const { return valid_ && pending_ == 0; }

 private:
  bool valid_ = true;
  int pending_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

// The characters windows-1252 gives the bytes 0x80 to 0x9F; 0 where it gives none (the byte then
// stays the ISO-8859-1 control character of its number).
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Turns UTF-8 from the parser into the texts of the cases. A Unicode or ISO-8859-1 document's
// texts are the parser's UTF-8. An 8-bit document the reader cannot convert is parsed as
// ISO-8859-1, so that every byte maps to the code point of the same number; its texts are turned
// back into the document's own bytes (a character reference beyond U+00FF has no byte of its own
// and stays UTF-8).
std::string ToText(const char* text, Encoding encoding) {
  std::string out;
  if (encoding == Encoding::kUnicode || encoding == Encoding::kLatin1) return out.assign(text);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    const bool twoBytes = (p[0] == 0xC2 || p[0] == 0xC3) && (p[1] & 0xC0) == 0x80;
    if (!twoBytes) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    const unsigned byte = ((p[0] & 0x03u) << 6) | (p[1] & 0x3Fu);
    if (encoding == Encoding::kBytes) {
      out.push_back(static_cast<char>(byte));
    } else if (byte >= 0x80 && byte <= 0x9F && kWindows1252High[byte - 0x80] != 0) {
      const unsigned code = kWindows1252High[byte - 0x80];
      if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      }
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.append(reinterpret_cast<const char*>(p), 2);
    }
    p += 2;
  }
  return out;
}

const char* ErrorName(XML_Error code) {
  switch (code) {
#define ZR_XML_ERROR_NAME(name) \
  case name:                    \
    return #name;
    ZR_XML_ERROR_NAME(XML_ERROR_NONE)
    ZR_XML_ERROR_NAME(XML_ERROR_NO_MEMORY)
    ZR_XML_ERROR_NAME(XML_ERROR_SYNTAX)
    ZR_XML_ERROR_NAME(XML_ERROR_NO_ELEMENTS)
    ZR_XML_ERROR_NAME(XML_ERROR_INVALID_TOKEN)
    ZR_XML_ERROR_NAME(XML_ERROR_UNCLOSED_TOKEN)
    ZR_XML_ERROR_NAME(XML_ERROR_PARTIAL_CHAR)
    ZR_XML_ERROR_NAME(XML_ERROR_TAG_MISMATCH)
    ZR_XML_ERROR_NAME(XML_ERROR_DUPLICATE_ATTRIBUTE)
    ZR_XML_ERROR_NAME(XML_ERROR_JUNK_AFTER_DOC_ELEMENT)
    ZR_XML_ERROR_NAME(XML_ERROR_PARAM_ENTITY_REF)
    ZR_XML_ERROR_NAME(XML_ERROR_UNDEFINED_ENTITY)
    ZR_XML_ERROR_NAME(XML_ERROR_RECURSIVE_ENTITY_REF)
    ZR_XML_ERROR_NAME(XML_ERROR_ASYNC_ENTITY)
    ZR_XML_ERROR_NAME(XML_ERROR_BAD_CHAR_REF)
    ZR_XML_ERROR_NAME(XML_ERROR_BINARY_ENTITY_REF)
    ZR_XML_ERROR_NAME(XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF)
    ZR_XML_ERROR_NAME(XML_ERROR_MISPLACED_XML_PI)
    ZR_XML_ERROR_NAME(XML_ERROR_UNKNOWN_ENCODING)
    ZR_XML_ERROR_NAME(XML_ERROR_INCORRECT_ENCODING)
    ZR_XML_ERROR_NAME(XML_ERROR_UNCLOSED_CDATA_SECTION)
    ZR_XML_ERROR_NAME(XML_ERROR_EXTERNAL_ENTITY_HANDLING)
    ZR_XML_ERROR_NAME(XML_ERROR_NOT_STANDALONE)
    ZR_XML_ERROR_NAME(XML_ERROR_UNEXPECTED_STATE)
    ZR_XML_ERROR_NAME(XML_ERROR_ENTITY_DECLARED_IN_PE)
    ZR_XML_ERROR_NAME(XML_ERROR_FEATURE_REQUIRES_XML_DTD)
    ZR_XML_ERROR_NAME(XML_ERROR_CANT_CHANGE_FEATURE_ONCE_PARSING)
    ZR_XML_ERROR_NAME(XML_ERROR_UNBOUND_PREFIX)
    ZR_XML_ERROR_NAME(XML_ERROR_UNDECLARING_PREFIX)
    ZR_XML_ERROR_NAME(XML_ERROR_INCOMPLETE_PE)
    ZR_XML_ERROR_NAME(XML_ERROR_XML_DECL)
    ZR_XML_ERROR_NAME(XML_ERROR_TEXT_DECL)
    ZR_XML_ERROR_NAME(XML_ERROR_PUBLICID)
    ZR_XML_ERROR_NAME(XML_ERROR_SUSPENDED)
    ZR_XML_ERROR_NAME(XML_ERROR_NOT_SUSPENDED)
    ZR_XML_ERROR_NAME(XML_ERROR_ABORTED)
    ZR_XML_ERROR_NAME(XML_ERROR_FINISHED)
    ZR_XML_ERROR_NAME(XML_ERROR_SUSPEND_PE)
    ZR_XML_ERROR_NAME(XML_ERROR_RESERVED_PREFIX_XML)
    ZR_XML_ERROR_NAME(XML_ERROR_RESERVED_PREFIX_XMLNS)
    ZR_XML_ERROR_NAME(XML_ERROR_RESERVED_NAMESPACE_URI)
    ZR_XML_ERROR_NAME(XML_ERROR_INVALID_ARGUMENT)
    ZR_XML_ERROR_NAME(XML_ERROR_NO_BUFFER)
    ZR_XML_ERROR_NAME(XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
#undef ZR_XML_ERROR_NAME
    default:
      return "XML_ERROR";
  }
}

// Formats a well-formedness error the way syntax errors have always been reported: the library's
// error name and number, the line, then what is wrong.
std::string SyntaxProblem(XML_Error code, unsigned long line, const std::string& detail) {
  char number[64];
  std::snprintf(number, sizeof number,
                " ErrorID=%d (0x%x) Line number=%lu: ", static_cast<int>(code),
                static_cast<unsigned>(code), line);
  return std::string("unreadable XML: Error=") + ErrorName(code) + number + detail;
}

struct OpenElement {
  std::string name;
  unsigned long line;
};

// One pass of the parser over the file. The first pass only checks the document and counts its
// test elements, so that the second, which builds the cases, can reserve room for exactly them
// and a malformed file never costs the memory of its cases.
class Pass {
 public:
  Pass(Encoding encoding, std::vector<TestCase>* cases, std::vector<std::string>* problems)
      : encoding_(encoding), cases_(cases), problems_(problems) {}
  // The building pass also keeps the warnings and the line of each case's test element.
  Pass(Encoding encoding, std::vector<TestCase>* cases, std::vector<std::string>* problems,
       std::vector<ConfigReader::Warning>* warnings, std::vector<unsigned long>* caseLines)
      : encoding_(encoding),
        cases_(cases),
        problems_(problems),
        warnings_(warnings),
        caseLines_(caseLines) {}

  enum class Result { kDone, kNotOpened, kNoElement, kFailed, kOutOfMemory, kNotUtf8 };

  // Parses the file at path; checkUtf8 makes the pass stop with kNotUtf8 at the first byte that
  // is not UTF-8. On kFailed, problem holds the reason.
  Result Run(const std::string& path, bool checkUtf8) {
    // Only a regular file: a FIFO or a device would block the open or the reads for ever.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenRegularFileForReading(path),
                                                         &std::fclose);
    if (file == nullptr) return Result::kNotOpened;
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(
        XML_ParserCreate(encoding_ == Encoding::kUnicode ? nullptr : "ISO-8859-1"),
        &XML_ParserFree);
    if (parser == nullptr) return Result::kOutOfMemory;
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Pass::OnStart, &Pass::OnEnd);
    XML_SetSkippedEntityHandler(parser_, &Pass::OnSkippedEntity);
    XML_SetNotStandaloneHandler(parser_, &Pass::OnNotStandalone);
    XML_SetEntityDeclHandler(parser_, &Pass::OnEntityDeclaration);
    XML_SetXmlDeclHandler(parser_, &Pass::OnXmlDeclaration);
    XML_SetStartDoctypeDeclHandler(parser_, &Pass::OnStartDoctype);

    std::unique_ptr<char[]> chunk(new char[kChunkSize]);
    Utf8Check utf8;
    bool last = false;
    while (!last) {
      const size_t size = std::fread(chunk.get(), 1, kChunkSize, file.get());
      if (std::ferror(file.get())) {
        problem_ = std::string("unreadable XML: cannot read the file: ") + std::strerror(errno);
        return Result::kFailed;
      }
      last = size < kChunkSize && std::feof(file.get());
      if (checkUtf8 && (!utf8.Feed(reinterpret_cast<unsigned char*>(chunk.get()), size) ||
                        (last && !utf8.Finish()))) {
        return Result::kNotUtf8;
      }
      if (XML_Parse(parser_, chunk.get(), static_cast<int>(size), last) != XML_STATUS_OK) {
        if (outOfMemory_) return Result::kOutOfMemory;
        return Failure();
      }
    }
    return elements_ == 0 ? Result::kNoElement : Result::kDone;
  }

  // Returns how many warnings the pass found, also those beyond the ones kept.
  size_t WarningCount() const { return warningCount_; }
  // Returns how many test elements (child elements of the root) the document has.
  size_t TestElements() const { return testElements_; }
  const std::string& Problem() const { return problem_; }

 private:
  // Turns the parser's error into a problem text, or into kNoElement for a document without any
  // element (declaration, comments or blanks only), which holds nothing that could be lost.
  Result Failure() {
    const XML_Error code = XML_GetErrorCode(parser_);
    if (code == XML_ERROR_NO_MEMORY) return Result::kOutOfMemory;
    if (code == XML_ERROR_NO_ELEMENTS && elements_ == 0) return Result::kNoElement;
    const unsigned long line = XML_GetCurrentLineNumber(parser_);
    const std::string column = "column " + std::to_string(XML_GetCurrentColumnNumber(parser_) + 1);
    if (code == XML_ERROR_ABORTED) {
      problem_ = SyntaxProblem(abortCode_, line, abortDetail_);
    } else if (code == XML_ERROR_TAG_MISMATCH && !open_.empty()) {
      // Name the element whose end tag is wrong, at the line where it opens.
      problem_ = SyntaxProblem(code, open_.back().line,
                               "mismatched tag: <" + open_.back().name +
                                   "> opened at this line is closed by another name at line " +
                                   std::to_string(line) + ", " + column);
    } else if (code == XML_ERROR_NO_ELEMENTS && !open_.empty()) {
      problem_ = SyntaxProblem(code, open_.back().line,
                               "unclosed element: <" + open_.back().name +
                                   "> opened at this line is not closed when the file ends");
    } else if (code == XML_ERROR_UNDEFINED_ENTITY) {
      problem_ = SyntaxProblem(code, line, "undefined entity" + EntityAtError() + ", " + column);
    } else if (code == XML_ERROR_NOT_STANDALONE) {
      problem_ = SyntaxProblem(code, line,
                               "document is not standalone: it refers to declarations outside "
                               "the file (an external DTD or a parameter entity), which are "
                               "not read, " +
                                   column);
    } else {
      problem_ = SyntaxProblem(code, line, std::string(XML_ErrorString(code)) + ", " + column);
    }
    return Result::kFailed;
  }

  // Returns " &name;" for the first reference to an entity that is neither predefined nor
  // declared in the markup where the parser stopped (a reference in content, or a start tag whose
  // attribute holds one), when the parser still has that text.
  std::string EntityAtError() const {
    int offset = 0;
    int size = 0;
    const char* context = XML_GetInputContext(parser_, &offset, &size);
    if (context == nullptr || offset < 0 || offset >= size) return "";
    const std::string text(context + offset, static_cast<size_t>(size - offset));
    const size_t end = text[0] == '&' ? text.find(';') + 1 : text.find('>');
    for (size_t at = text.find('&'); at < end && at != std::string::npos;
         at = text.find('&', at + 1)) {
      const size_t close = text.find(';', at);
      if (close == std::string::npos || close > end) break;
      const std::string name = text.substr(at + 1, close - at - 1);
      if (name.empty() || name[0] == '#' || name == "amp" || name == "lt" || name == "gt" ||
          name == "quot" || name == "apos" || declared_.count(name) != 0) {
        continue;
      }
      return " &" + name + ";";
    }
    return "";
  }

  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Pass*>(self)->Guarded([&](Pass& pass) { pass.Start(name, attributes); });
  }
  static void XMLCALL OnEnd(void* self, const XML_Char*) {
    static_cast<Pass*>(self)->Guarded([](Pass& pass) { pass.End(); });
  }
  static void XMLCALL OnSkippedEntity(void* self, const XML_Char* name, int) {
    static_cast<Pass*>(self)->Guarded([&](Pass& pass) {
      pass.Abort(XML_ERROR_UNDEFINED_ENTITY, "undefined entity &" + std::string(name) + ";");
    });
  }
  static int XMLCALL OnNotStandalone(void*) { return XML_STATUS_ERROR; }
  static void XMLCALL OnXmlDeclaration(void* self, const XML_Char*, const XML_Char*,
                                       int standalone) {
    static_cast<Pass*>(self)->standalone_ = standalone == 1;
  }
  // A document that calls itself standalone is not asked whether it is, so an external DTD,
  // which is never read, would pass unnoticed: it is refused as it is without the claim.
  static void XMLCALL OnStartDoctype(void* self, const XML_Char*, const XML_Char* systemId,
                                     const XML_Char*, int) {
    Pass& pass = *static_cast<Pass*>(self);
    if (systemId == nullptr || !pass.standalone_) return;
    pass.Guarded([](Pass& guarded) { guarded.RefuseFalseStandalone(); });
  }
  void RefuseFalseStandalone() {
    Abort(XML_ERROR_NOT_STANDALONE,
          "document is not standalone: it refers to declarations outside the file (an external "
          "DTD or a parameter entity), which are not read, though it says standalone=\"yes\", "
          "column " +
              std::to_string(XML_GetCurrentColumnNumber(parser_) + 1));
  }
  static void XMLCALL OnEntityDeclaration(void* self, const XML_Char* name, int parameter,
                                          const XML_Char*, int, const XML_Char*, const XML_Char*,
                                          const XML_Char*, const XML_Char*) {
    // A parameter entity is never expanded, so what it declares is never read; a document that
    // says it is standalone is not asked about it later, as other documents are.
    if (parameter != 0) {
      Pass& pass = *static_cast<Pass*>(self);
      if (pass.standalone_) pass.Guarded([](Pass& guarded) { guarded.RefuseFalseStandalone(); });
      return;
    }
    static_cast<Pass*>(self)->Guarded([&](Pass& pass) { pass.declared_.insert(name); });
  }

  // Runs a handler; an allocation failure inside it stops the parse rather than unwinding
  // through the C library.
  template <typename Handler>
  void Guarded(Handler&& handler) {
    try {
      handler(*this);
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  void Abort(XML_Error code, std::string detail) {
    abortCode_ = code;
    abortDetail_ = std::move(detail);
    XML_StopParser(parser_, XML_FALSE);
  }

  void Start(const XML_Char* name, const XML_Char** attributes) {
    ++elements_;
    const unsigned long line = XML_GetCurrentLineNumber(parser_);
    const size_t depth = open_.size();
    open_.push_back({ToText(name, encoding_), line});
    if (depth == 1) {
      ++testElements_;
      if (cases_ != nullptr) StartTestElement(line, attributes);
    } else if (depth == 2 && cases_ != nullptr && accepted_) {
      AddRatePoints(name, attributes, line);
    }
  }

  void End() {
    if (open_.size() == 2 && cases_ != nullptr && accepted_) {
      if (!current_.inputFile.empty()) {
        current_.outputFile = current_.inputFile + encoder::BitstreamExtension(current_.encoderId);
        current_.decodeFile = current_.inputFile + "decode.yuv";
      }
      cases_->push_back(std::move(current_));
      caseLines_->push_back(open_.back().line);
    }
    open_.pop_back();
  }

  // Names the test element being read, for messages: "test element 2 <test>".
  std::string TestElementName() const {
    return "test element " + std::to_string(testElements_) + " <" + open_[1].name + ">";
  }

  void StartTestElement(unsigned long line, const XML_Char** attributes) {
    current_ = TestCase();
    accepted_ = true;
    for (const XML_Char** attribute = attributes; *attribute != nullptr && accepted_;
         attribute += 2) {
      std::string tooLong;
      const std::string value = ToText(attribute[1], encoding_);
      accepted_ = ApplyAttribute(attribute[0], value, tooLong);
      if (!accepted_) {
        problems_->push_back(TestElementName() + " at line " + std::to_string(line) +
                             " refused: " + tooLong);
      } else {
        WarnAboutAttribute(ToText(attribute[0], encoding_), value, line);
      }
    }
  }

  // Sets the field named by one attribute of a test element. Returns false, with the reason in
  // tooLong, when a text value does not fit its buffer; the element is then refused as a whole
  // so that no case runs with a cut option text.
  bool ApplyAttribute(const char* name, const std::string& value, std::string& tooLong) {
    TestCase& testCase = current_;
    if (std::strcmp(name, "encodetype") == 0) {
      testCase.encoderId = common::TextToInt(value.c_str());
    } else if (std::strcmp(name, "yuvfile") == 0) {
      testCase.inputFile = value;
    } else if (std::strcmp(name, "fps") == 0) {
      // A rate read leniently ran "30000 / 1001" at 30000 frames per second and "1/0" as a good
      // row: anything but the accepted forms refuses the case.
      int32_t num = 0, den = 0;
      const std::string why = config::ParseFrameRate(value, &num, &den);
      if (!why.empty()) {
        tooLong = "fps=\"" + common::VisibleText(value) + "\": " + why;
        return false;
      }
      // A ratio of a whole number ("30/1", "25.0") is that number, as a whole rate always was.
      testCase.fps = den == 1 ? num
                              : static_cast<int32_t>((2 * static_cast<int64_t>(num) + den) /
                                                     (2 * static_cast<int64_t>(den)));
      testCase.fpsNum = den == 1 ? 0 : num;
      testCase.fpsDen = den == 1 ? 0 : den;
    } else if (std::strcmp(name, "width") == 0) {
      testCase.width = common::TextToInt(value.c_str());
    } else if (std::strcmp(name, "height") == 0) {
      testCase.height = common::TextToInt(value.c_str());
    } else if (std::strcmp(name, "frameCount") == 0) {
      testCase.frameCount = common::TextToInt(value.c_str());
    } else if (std::strcmp(name, "rc_mode") == 0) {
      testCase.rcMode = common::TextToInt(value.c_str());
    } else if (std::strcmp(name, "rewind") == 0) {
      testCase.rewind = common::TextToInt(value.c_str());
    } else if (std::strcmp(name, "optstring") == 0) {
      if (!CopyText(value, testCase.optstring)) {
        tooLong = TooLongReason(name, value);
        return false;
      }
    } else if (std::strcmp(name, "preset") == 0) {
      if (!CopyText(value, testCase.preset)) {
        tooLong = TooLongReason(name, value);
        return false;
      }
    } else if (std::strcmp(name, "pixfmt") == 0) {
      testCase.pixfmt = value;
    } else if (std::strcmp(name, "metrics") == 0) {
      // A name that is no metric refuses the case: it would otherwise run without what it asks.
      unsigned metrics = 0;
      const std::string why = metric::ParseNames(value, &metrics);
      if (!why.empty()) {
        tooLong = "metrics=\"" + value + "\": " + why;
        return false;
      }
      testCase.metrics = value;
    } else if (std::strcmp(name, "colormatrix") == 0 || std::strcmp(name, "colorrange") == 0) {
      const bool matrix = std::strcmp(name, "colormatrix") == 0;
      const std::string why = matrix ? CheckColourMatrixName(value) : CheckColourRangeName(value);
      if (!why.empty()) {
        tooLong = std::string(name) + "=\"" + value + "\": " + why;
        return false;
      }
      (matrix ? testCase.colorMatrix : testCase.colorRange) = value;
    } else if (std::strcmp(name, "scales") == 0) {
      std::vector<double> scales;
      const std::string why = config::ParseScales(value, &scales);
      if (!why.empty()) {
        tooLong = "scales=\"" + value + "\": " + why;
        return false;
      }
      testCase.scales = value;
    }
    return true;
  }

  void Warn(unsigned long line, std::string text) {
    ++warningCount_;
    if (warnings_->size() < ConfigReader::kMaxWarnings) {
      warnings_->push_back({line, std::move(text)});
    }
  }

  // Warns about an attribute of a test element that the reading rules ignore or read leniently.
  void WarnAboutAttribute(const std::string& name, const std::string& value, unsigned long line) {
    static const std::vector<std::string> kAttributes = {
        "encodetype", "yuvfile", "fps",         "width",      "height",
        "frameCount", "rc_mode", "rewind",      "optstring",  "preset",
        "pixfmt",     "metrics", "colormatrix", "colorrange", "scales"};
    bool known = false;
    for (const std::string& attribute : kAttributes) known = known || attribute == name;
    if (!known) {
      const std::string nearest = ConfigReader::NearestName(name, kAttributes);
      Warn(line,
           "unknown attribute \"" + name + "\" of " + TestElementName() + " is ignored: " +
               (nearest.empty() ? "the attributes are encodetype, yuvfile, fps, width, "
                                  "height, frameCount, rc_mode, rewind, optstring, preset, pixfmt, "
                                  "metrics, colormatrix, colorrange, scales"
                                : "did you mean \"" + nearest + "\"?"));
      return;
    }
    if (name == "yuvfile" || name == "optstring" || name == "preset" || name == "pixfmt" ||
        name == "metrics" || name == "colormatrix" || name == "colorrange" || name == "scales") {
      return;
    }
    if (name == "fps") return;  // refused unless it is a rate
    if (!IsOneInteger(value)) {
      Warn(line, name + "=\"" + common::VisibleText(value) + "\" of " + TestElementName() +
                     " is read as " + std::to_string(common::TextToInt(value.c_str())) +
                     ": write a whole number alone");
    }
  }

  // Returns whether text is one integer, blanks around it allowed, as the lenient conversion reads
  // it whole.
  static bool IsOneInteger(const std::string& text) {
    size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string::npos) return false;
    if (text[at] == '+' || text[at] == '-') ++at;
    const size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits) return false;
    return text.find_first_not_of(" \t\r\n", at) == std::string::npos;
  }

  void AddRatePoints(const XML_Char* rawName, const XML_Char** attributes, unsigned long line) {
    const std::string name = ToText(rawName, encoding_);
    std::vector<int32_t>* list = nullptr;
    if (name == "QPISlice") {
      list = &current_.qpList;
    } else if (name == "bitrate") {
      list = &current_.bitrateList;
    } else {
      const std::string nearest = ConfigReader::NearestName(name, {"QPISlice", "bitrate"});
      Warn(line, "unknown element <" + name + "> in " + TestElementName() + " is ignored: " +
                     (nearest.empty() ? "the rate points are <QPISlice value=\"...\"/> and "
                                        "<bitrate value=\"...\"/>"
                                      : "did you mean <" + nearest + ">?"));
      return;
    }
    bool hasValue = false;
    for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2) {
      const std::string attributeName = ToText(attribute[0], encoding_);
      if (attributeName == "value") {
        const std::string value = ToText(attribute[1], encoding_);
        ConfigReader::ParseValueList(value, *list);
        WarnAboutValueList(name, value, line);
        hasValue = true;
      } else {
        const std::string nearest = ConfigReader::NearestName(attributeName, {"value"});
        Warn(line, "unknown attribute \"" + attributeName + "\" of <" + name + "> in " +
                       TestElementName() + " is ignored: " +
                       (nearest.empty() ? std::string("its one attribute is \"value\"")
                                        : "did you mean \"" + nearest + "\"?"));
      }
    }
    if (!hasValue) {
      Warn(line, "<" + name + "> in " + TestElementName() +
                     " has no \"value\" attribute: it adds " +
                     (name == "QPISlice" ? "no QP" : "no bitrate"));
    }
  }

  // Warns about the pieces of a value list that are not one integer each: "22,27,32,37" is read
  // as the one number 22, an empty piece as 0.
  void WarnAboutValueList(const std::string& element, const std::string& value,
                          unsigned long line) {
    std::vector<std::string> pieces;
    ConfigReader::Split(value, ";", pieces);
    bool otherSeparator = false;
    for (const std::string& piece : pieces) {
      if (IsOneInteger(piece)) continue;
      const std::string where = "<" + element + " value=\"" + value + "\"> in " + TestElementName();
      if (piece.find_first_not_of(" \t\r\n") == std::string::npos) {
        Warn(line, where + ": an empty piece is read as 0: remove the extra \";\"");
        continue;
      }
      otherSeparator = otherSeparator || piece.find_first_of(", \t/|:") != std::string::npos;
      Warn(line, where + ": the piece \"" + piece + "\" is read as the one number " +
                     std::to_string(common::TextToInt(piece.c_str())) +
                     ": pieces are separated by \";\", each one integer" +
                     (otherSeparator ? " (write " + WithSemicolons(value) + ")" : std::string()));
    }
  }

  // Returns value with every run of commas, blanks and other separators between numbers made one
  // ";": "22, 27,32" gives "22;27;32".
  static std::string WithSemicolons(const std::string& value) {
    std::string out;
    bool pending = false;
    for (char c : value) {
      if (std::strchr(",; \t\r\n/|:", c) != nullptr) {
        pending = !out.empty();
        continue;
      }
      if (pending) out.push_back(';');
      pending = false;
      out.push_back(c);
    }
    return out;
  }

  const Encoding encoding_;
  std::vector<TestCase>* const cases_;  // null in the checking pass
  std::vector<std::string>* const problems_;
  std::vector<ConfigReader::Warning>* warnings_ = nullptr;  // set in the building pass
  std::vector<unsigned long>* caseLines_ = nullptr;         // set in the building pass
  size_t warningCount_ = 0;
  XML_Parser parser_ = nullptr;
  std::set<std::string> declared_;  // general entities the document declares, to name a missing one
  std::vector<OpenElement> open_;   // the elements open at the parser's position, root first
  size_t elements_ = 0;             // elements of any depth started so far
  size_t testElements_ = 0;
  TestCase current_;
  bool accepted_ = false;
  bool outOfMemory_ = false;
  bool standalone_ = false;  // the declaration says standalone="yes"
  XML_Error abortCode_ = XML_ERROR_NONE;
  std::string abortDetail_;
  std::string problem_;
};

}  // namespace

const char ConfigReader::kOutOfMemoryProblem[] =
    "not enough memory to read the file: it gives no cases";

bool ConfigReader::Load(std::vector<TestCase>& cases, const std::string& path) {
  const size_t before = cases.size();
  try {
    problems_.clear();
    warnings_.clear();
    caseLines_.clear();
    // Made before any parsing, so that reporting a later allocation failure allocates nothing.
    problems_.reserve(1);
    std::string outOfMemory = kOutOfMemoryProblem;
    try {
      return Read(cases, path);
    } catch (const std::bad_alloc&) {
      cases.erase(cases.begin() + static_cast<std::ptrdiff_t>(before), cases.end());
      problems_.clear();
      problems_.push_back(std::move(outOfMemory));
      warnings_.clear();
      caseLines_.clear();
      return false;
    }
  } catch (const std::bad_alloc&) {
    // Not even the report fits; at least nothing half-read is left behind.
    cases.erase(cases.begin() + static_cast<std::ptrdiff_t>(before), cases.end());
    problems_.clear();
    warnings_.clear();
    caseLines_.clear();
    return false;
  }
}

bool ConfigReader::Read(std::vector<TestCase>& cases, const std::string& path) {
  std::string head;
  {
    // Only a regular file: a FIFO or a device would block the open or the reads for ever.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenRegularFileForReading(path),
                                                         &std::fclose);
    if (file == nullptr) return false;  // missing, not permitted, no regular file: the caller tells
    char bytes[512];
    head.assign(bytes, std::fread(bytes, 1, sizeof bytes, file.get()));
  }
  Detection detection = DetectEncoding(head);

  auto check = std::make_unique<Pass>(detection.encoding, nullptr, &problems_);
  Pass::Result result = check->Run(path, detection.undeclared);
  if (result == Pass::Result::kNotUtf8) {
    detection.encoding = Encoding::kBytes;
    check = std::make_unique<Pass>(detection.encoding, nullptr, &problems_);
    result = check->Run(path, false);
  }
  if (result == Pass::Result::kOutOfMemory) throw std::bad_alloc();
  if (result == Pass::Result::kFailed) {
    problems_.push_back(check->Problem());
    return false;
  }
  if (result != Pass::Result::kDone || check->TestElements() == 0) return false;
  const size_t testElements = check->TestElements();
  check.reset();

  const size_t before = cases.size();
  cases.reserve(before + testElements);
  caseLines_.reserve(testElements);
  if (detection.encoding == Encoding::kBytes) {
    warnings_.push_back(
        {0, detection.declared.empty()
                ? std::string("the file is not UTF-8 and declares no encoding: its texts keep "
                              "the file's bytes; save it as UTF-8, or declare its encoding")
                : "encoding \"" + detection.declared +
                      "\" is not converted to UTF-8: its texts keep the file's bytes; save the "
                      "file as UTF-8 (or ISO-8859-1, windows-1252)"});
  }
  Pass build(detection.encoding, &cases, &problems_, &warnings_, &caseLines_);
  result = build.Run(path, false);
  if (result == Pass::Result::kOutOfMemory) throw std::bad_alloc();
  if (build.WarningCount() > kMaxWarnings) {
    warnings_.push_back({0, std::to_string(build.WarningCount() - kMaxWarnings) +
                                " more warnings of this kind are not shown"});
  }
  if (result != Pass::Result::kDone || build.TestElements() == 0) {
    // The file changed between the two passes; what it now holds is reported, nothing is kept.
    cases.erase(cases.begin() + static_cast<std::ptrdiff_t>(before), cases.end());
    problems_.clear();
    warnings_.clear();
    caseLines_.clear();
    if (result == Pass::Result::kFailed) problems_.push_back(build.Problem());
    return false;
  }
  return true;
}

void ConfigReader::ParseValueList(const std::string& text, std::vector<int32_t>& values) {
  std::vector<std::string> tokens;
  Split(text, ";", tokens);
  for (const std::string& token : tokens) values.push_back(common::TextToInt(token.c_str()));
}

void ConfigReader::Split(const std::string& text, const std::string& separator,
                         std::vector<std::string>& tokens) {
  if (text.empty()) return;
  tokens.clear();
  // An empty separator occurs everywhere and would never advance; it counts as not occurring.
  size_t position = 0;
  if (!separator.empty()) {
    for (size_t found = text.find(separator, position); found != std::string::npos;
         found = text.find(separator, position)) {
      tokens.push_back(text.substr(position, found - position));
      position = found + separator.size();
    }
  }
  tokens.push_back(text.substr(position));
}

std::string ConfigReader::NearestName(const std::string& name,
                                      const std::vector<std::string>& known) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string wanted = lower(name);
  for (const std::string& candidate : known) {
    if (lower(candidate) == wanted) return candidate;
  }
  std::string best;
  size_t bestDistance = 3;  // at most two edits
  for (const std::string& candidate : known) {
    const std::string other = lower(candidate);
    // Edit distance (insert, delete, replace one character), one row at a time.
    std::vector<size_t> row(other.size() + 1);
    for (size_t j = 0; j < row.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= wanted.size(); ++i) {
      size_t diagonal = row[0];
      row[0] = i;
      for (size_t j = 1; j <= other.size(); ++j) {
        const size_t above = row[j];
        row[j] = std::min(
            {row[j] + 1, row[j - 1] + 1, diagonal + (wanted[i - 1] == other[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    const size_t distance = row.back();
    if (distance < bestDistance && distance * 2 < other.size()) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

}  // namespace config
