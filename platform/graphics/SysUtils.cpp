/*
 * Puts an argument in place of a message text's first "%s", if any.
 */
#include "SysUtils.h"

std::string FormatMessage(const char* text, const std::string& arg) {
  std::string result(text);
  auto pos = result.find("%s");
  if (pos != std::string::npos) result.replace(pos, 2, arg);
  return result;
}
