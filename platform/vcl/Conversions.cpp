/*
 * Reads 32-bit integers from text and writes integers as decimal text. Both readers share one
 * parser that reports failure through its result: one passes that on, the other throws an error
 * quoting the text.
 */
#include "Conversions.h"

#include "SysUtils.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the hexadecimal prefix at `i`, 0 when there is none.
std::size_t HexPrefix(const std::string& s, std::size_t i) {
  // A lone "0" is no prefix, so it is read as decimal.
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) return 1;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) return 2;
  return 0;
}

bool Parse(const std::string& s, std::int32_t& value) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;

  // The accumulators stop growing once past the limit, so any number of
  // digits (leading zeros included) is read without overflow.
  if (const std::size_t prefix = HexPrefix(s, i)) {
    i += prefix;
    // A prefix needs at least one digit after it, so "$" alone fails.
    if (i == s.size()) return false;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
      const int d = HexDigit(s[i]);
      if (d < 0) return false;
      v = v * 16 + std::uint64_t(d);
      if (v > 0xFFFFFFFFu) return false;
    }
    // Values above 0x7FFFFFFF wrap to negatives: "$80000000" gives -2147483648.
    value = std::int32_t(std::uint32_t(v));
    return true;
  }

  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Catches empty text, blanks alone and a sign without digits.
  if (i == s.size()) return false;
  // Negatives reach one further: "-2147483648" passes, "2147483648" fails.
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  std::uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + std::uint64_t(s[i] - '0');
    if (v > limit) return false;
  }
  // Negated in 64 bits, since 2147483648 does not fit in 32 signed bits.
  value = negative ? std::int32_t(-std::int64_t(v)) : std::int32_t(v);
  return true;
}

}  // namespace

bool TryStrToInt(const std::string& text, std::int32_t& value) {
  std::int32_t v;
  if (!Parse(text, v)) return false;
  value = v;
  return true;
}

std::int32_t StrToInt(const std::string& text) {
  std::int32_t v;
  if (!Parse(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string IntToStr(std::uint32_t value) { return std::to_string(value); }
