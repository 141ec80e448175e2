#include "config/config_reader.h"

#include <tinyxml2.h>

#include <cstring>
#include <utility>

#include "common/text_to_int.h"
#include "encoder/encoder_catalog.h"

namespace {

constexpr size_t kMaxTextLength = kTestCaseTextSize - 1;

// Copies value into a fixed text buffer, zero-filled behind it; false when it does not fit.
bool CopyText(const char* value, char (&buffer)[kTestCaseTextSize]) {
  const size_t length = std::strlen(value);
  if (length > kMaxTextLength) return false;
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, value, length);
  return true;
}

// Returns what is wrong with a text value that does not fit its buffer.
std::string TooLongReason(const char* name, const char* value) {
  return "\"" + std::string(name) + "\" has " + std::to_string(std::strlen(value)) +
         " characters, at most " + std::to_string(kMaxTextLength) + " fit";
}

// Sets the field named by one attribute of a test element. Returns false, with the reason in
// tooLong, when a text value does not fit its buffer; the element is then refused as a whole so
// that no case runs with a cut option text.
bool ApplyAttribute(const tinyxml2::XMLAttribute& attribute, TestCase& testCase,
                    std::string& tooLong) {
  const char* name = attribute.Name();
  const char* value = attribute.Value();
  if (std::strcmp(name, "encodetype") == 0) {
    testCase.encoderId = common::TextToInt(value);
  } else if (std::strcmp(name, "yuvfile") == 0) {
    testCase.inputFile = value;
  } else if (std::strcmp(name, "fps") == 0) {
    testCase.fps = common::TextToInt(value);
  } else if (std::strcmp(name, "width") == 0) {
    testCase.width = common::TextToInt(value);
  } else if (std::strcmp(name, "height") == 0) {
    testCase.height = common::TextToInt(value);
  } else if (std::strcmp(name, "frameCount") == 0) {
    testCase.frameCount = common::TextToInt(value);
  } else if (std::strcmp(name, "rc_mode") == 0) {
    testCase.rcMode = common::TextToInt(value);
  } else if (std::strcmp(name, "rewind") == 0) {
    testCase.rewind = common::TextToInt(value);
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
  }
  return true;
}

}  // namespace

bool ConfigReader::Load(std::vector<TestCase>& cases, const std::string& path) {
  problems_.clear();
  tinyxml2::XMLDocument document;
  const tinyxml2::XMLError result = document.LoadFile(path.c_str());
  if (result != tinyxml2::XML_SUCCESS) {
    // A missing or empty file holds no test element, so nothing is lost; any other failure (a
    // syntax error, an unreadable file) may hide cases, and the caller needs to be able to say so.
    if (result != tinyxml2::XML_ERROR_FILE_NOT_FOUND &&
        result != tinyxml2::XML_ERROR_EMPTY_DOCUMENT) {
      problems_.push_back(std::string("unreadable XML: ") + document.ErrorStr());
    }
    return false;
  }

  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr) return false;
  const tinyxml2::XMLElement* first = root->FirstChildElement();
  if (first == nullptr) return false;

  int position = 0;
  for (const tinyxml2::XMLElement* element = first; element != nullptr;
       element = element->NextSiblingElement()) {
    ++position;
    TestCase testCase;
    std::string tooLong;
    bool accepted = true;
    for (const tinyxml2::XMLAttribute* attribute = element->FirstAttribute();
         attribute != nullptr && accepted; attribute = attribute->Next()) {
      accepted = ApplyAttribute(*attribute, testCase, tooLong);
    }
    if (!accepted) {
      problems_.push_back("test element " + std::to_string(position) + " <" + element->Name() +
                          "> at line " + std::to_string(element->GetLineNum()) +
                          " refused: " + tooLong);
      continue;
    }

    if (!testCase.inputFile.empty()) {
      testCase.outputFile = testCase.inputFile + BitstreamExtension(testCase.encoderId);
      testCase.decodeFile = testCase.inputFile + "decode.yuv";
    }

    for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
      const char* value = child->Attribute("value");
      if (value == nullptr) continue;
      if (std::strcmp(child->Name(), "QPISlice") == 0) {
        ParseValueList(value, testCase.qpList);
      } else if (std::strcmp(child->Name(), "bitrate") == 0) {
        ParseValueList(value, testCase.bitrateList);
      }
    }
    cases.push_back(std::move(testCase));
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
