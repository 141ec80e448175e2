/*
 * Both checks match the whole text, case included, and quote a refused value: "BT709" gives a
 * message, "bt709" and an empty text pass.
 */
#include "config/colour_names.h"

namespace config {

std::string CheckColourMatrixName(const std::string& text) {
  if (text.empty() || text == "bt709" || text == "bt601") return "";
  return "\"" + text + "\" is not a colour matrix (bt709 or bt601)";
}

std::string CheckColourRangeName(const std::string& text) {
  if (text.empty() || text == "limited" || text == "full") return "";
  return "\"" + text + "\" is not a colour range (limited or full)";
}

}  // namespace config
