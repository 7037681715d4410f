/*
 * Pins down the colour and size rules that bitmap code depends on: byte order of pixel words,
 * scaling through channel masks, rounding a colour to what a layout can store, and the picture
 * size limit. Tables of literal values drive the checks, and where a value can be stored exactly,
 * converting it again must leave it alone.
 */
#include "PixelFormat.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

TEST(PixelWords, ColourBytesSwapBetweenTColorAndPixelWord) {
  EXPECT_EQ(RgbToPixel(clRed), 0xFFFF0000u);
  EXPECT_EQ(RgbToPixel(clBlue), 0xFF0000FFu);
  EXPECT_EQ(RgbToPixel(0x123456), 0xFF563412u);
  EXPECT_EQ(PixelToRgb(0xFF563412u), 0x123456u);
}

TEST(Channel, ExpandsAndReducesThroughAnyMask) {
  struct Case {
    std::uint32_t Mask, Packed;
    std::uint8_t Expanded;
  };
  // A channel is scaled to 0..255 by its own maximum and rounded: 0x4000 under 0x7C00 is 16 of 31,
  // and 16 * 255 / 31 = 131.6 gives 132.
  const Case cases[] = {
      {0x7C00, 0x7C00, 255}, {0x7C00, 0x4000, 132}, {0x001F, 0x0001, 8},
      {0x0003, 0x0002, 170},  // two bits are scaled, not shifted
      {0xFFFFFFFF, 0xFFFFFFFF, 255}, {0xFFC00000, 0x80000000, 128},
      {0, 0xFFFF, 0},  // an empty mask is always 0
  };
  for (const Case& c : cases) {
    TChannel ch(c.Mask);
    EXPECT_EQ(ch.Expand(c.Packed), c.Expanded) << std::hex << c.Mask;
    // Every value the mask holds comes back unchanged through 8 bits when
    // the channel has at most 8 bits.
    if (c.Mask != 0 && std::popcount(c.Mask) <= 8) {
      EXPECT_EQ(ch.Reduce(ch.Expand(c.Packed)), c.Packed & c.Mask);
    }
  }
}

TEST(Quantize, ColoursBecomeWhatTheLayoutCanHoldAndStayThere) {
  TPixelLayout pal;
  pal.BitCount = 4;
  pal.Palette = {0xFF000000, 0xFFFFFFFF, 0xFF800000, 0xFF008000};
  TPixelLayout rgb555;
  rgb555.BitCount = 16;
  TPixelLayout rgb231;
  rgb231.BitCount = 16;
  rgb231.BitFields = true;
  rgb231.RedMask = 0x30;
  rgb231.GreenMask = 0x0E;
  rgb231.BlueMask = 0x01;
  struct Case {
    const TPixelLayout* Layout;
    std::uint32_t In, Out;
  };
  // In the last case red has two bits: 0x80 * 3 / 255 rounds to 2, and 2 * 255 / 3 = 0xAA.
  const Case cases[] = {
      {&pal, 0xFF900000, 0xFF800000},      {&pal, 0xFFF0F0F0, 0xFFFFFFFF},  {&pal, 0xFF107010, 0xFF008000},
      {&rgb555, 0xFF070707, 0xFF080808},   {&rgb555, 0xFFFF0000, 0xFFFF0000},
      {&rgb231, 0xFF804020, 0xFFAA4900},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quantize(*c.Layout, c.In), c.Out) << std::hex << c.In;
    EXPECT_EQ(Quantize(*c.Layout, c.Out), c.Out) << "a held colour is its own value";
  }
  EXPECT_EQ(Quantize(TPixelLayout::Rgb24(), 0xFF123456), 0xFF123456u);
}

// 16384 * 8192 is exactly 2^27 pixels and passes. 3000000 * 2000000 would wrap to a negative
// 32-bit product, and -5 * -5 is positive, so sides need their own checks.
TEST(PictureSize, LimitIsCheckedIn64Bits) {
  EXPECT_TRUE(PictureSizeAllowed(3840, 2160));
  EXPECT_TRUE(PictureSizeAllowed(16384, 8192));
  EXPECT_FALSE(PictureSizeAllowed(16384, 8193));
  EXPECT_FALSE(PictureSizeAllowed(100000, 100000));
  EXPECT_FALSE(PictureSizeAllowed(3000000, 2000000));
  EXPECT_FALSE(PictureSizeAllowed((1 << 20) + 1, 1));
  EXPECT_FALSE(PictureSizeAllowed(0, 10));
  EXPECT_FALSE(PictureSizeAllowed(-5, -5));
}

}  // namespace
