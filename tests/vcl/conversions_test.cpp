/*
 * Checks text-to-integer conversion in both its forms, and the way back, against tables of
 * accepted and rejected text. Each table entry runs through one parameterized test, which requires
 * TryStrToInt and StrToInt to agree.
 */
#include "Conversions.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

struct Case {
  std::string Text;
  std::optional<std::int32_t> Value;  // empty: the text does not convert
};

// Used by the test framework to name a failing case; the quotes make leading and trailing blanks
// visible.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << '"' << c.Text << '"'; }

class StrToIntTest : public ::testing::TestWithParam<Case> {};

TEST_P(StrToIntTest, ConvertsOrFailsWithTheText) {
  const Case& c = GetParam();
  // A marker that no table entry converts to, so an unwanted write on failure shows.
  std::int32_t tried = 12345;
  EXPECT_EQ(TryStrToInt(c.Text, tried), c.Value.has_value());
  if (c.Value) {
    EXPECT_EQ(tried, *c.Value);
    EXPECT_EQ(StrToInt(c.Text), *c.Value);
  } else {
    EXPECT_EQ(tried, 12345);  // a failed try leaves the value alone
    try {
      StrToInt(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + c.Text + "' is not a valid integer value");
    }
  }
}

// Leading spaces are accepted, but trailing ones, tabs and line feeds are not. The last case
// passes a length so that the zero byte is part of the text.
INSTANTIATE_TEST_SUITE_P(
    Decimal, StrToIntTest,
    ::testing::Values(Case{"7", 7}, Case{"   7", 7}, Case{"+5", 5}, Case{"-5", -5}, Case{"-0", 0},
                      Case{"00000000000000000010", 10}, Case{"2147483647", 2147483647},
                      Case{"-2147483648", INT32_MIN}, Case{"2147483648", {}}, Case{"-2147483649", {}},
                      Case{"99999999999999999999", {}}, Case{"7 ", {}}, Case{"7x", {}}, Case{"1.5", {}},
                      Case{"\t5", {}}, Case{"\n5", {}}, Case{"+-5", {}}, Case{"--5", {}}, Case{"+", {}},
                      Case{"-", {}}, Case{"- 5", {}}, Case{"", {}}, Case{" ", {}}, Case{"1 000", {}},
                      Case{std::string("5\0", 2), {}}));

// The digits fill 32 bits, so $FFFFFFFF reads as -1 while $100000000 fails. Leading zeros don't
// count towards that limit, and a sign is rejected on either side of the prefix.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, StrToIntTest,
    ::testing::Values(Case{"$10", 16}, Case{"  $10", 16}, Case{"x1F", 31}, Case{"X1f", 31},
                      Case{"0x7fffffff", 2147483647}, Case{"0X80000000", INT32_MIN}, Case{"$FFFFFFFF", -1},
                      Case{"$ffffffff", -1}, Case{"$00000000000000000001", 1}, Case{"$100000000", {}},
                      Case{"$1FFFFFFFF", {}}, Case{"-$10", {}}, Case{"+$10", {}}, Case{"-0x10", {}},
                      Case{"$", {}}, Case{"x", {}}, Case{"0x", {}}, Case{"$G", {}}, Case{"$10 ", {}},
                      Case{"$ 10", {}}, Case{"$$10", {}}, Case{"0x0x1", {}}, Case{"00x10", {}}, Case{"$-1", {}}));

// The casts choose the argument's width and signedness: 0xFFFFFFFF as unsigned must give
// 4294967295, not -1.
TEST(IntToStrTest, WritesPlainDecimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(20), "20");
  EXPECT_EQ(IntToStr(-7), "-7");
  EXPECT_EQ(IntToStr(std::int32_t(INT32_MIN)), "-2147483648");
  EXPECT_EQ(IntToStr(std::int64_t(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(IntToStr(std::uint32_t(0xFFFFFFFFu)), "4294967295");
}

}  // namespace
