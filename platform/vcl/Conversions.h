// Text to number and back, with the platform's error text.
#pragma once

#include <cstdint>
#include <string>

// Reads a signed 32-bit integer: leading blanks (code 32 only), then either
// decimal with an optional sign, or hexadecimal after "$", "x", "X", "0x" or
// "0X" (32 bits, two's complement: "$FFFFFFFF" is -1). Nothing may follow the
// digits. Throws EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);
// The same rules; false instead of the error, `value` then untouched.
bool TryStrToInt(const std::string& text, std::int32_t& value);

// Decimal text, '-' before negatives, no padding.
std::string IntToStr(std::int64_t value);
std::string IntToStr(std::uint32_t value);
// An int matches both of the above equally well; this one settles it.
inline std::string IntToStr(std::int32_t value) { return IntToStr(std::int64_t(value)); }
