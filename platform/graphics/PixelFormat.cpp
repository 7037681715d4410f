/*
 * Works out which colours a pixel layout can hold and what a wanted colour becomes in it. Quantize
 * chooses by depth: table layouts go through NearestPaletteIndex, masked ones through
 * EffectiveMasks and one TChannel per colour, reduced and expanded again. HoldTableColour instead
 * changes the layout so that the colour fits exactly.
 */
#include "PixelFormat.h"

#include <algorithm>
#include <bit>
#include <limits>

bool PictureSizeAllowed(std::int64_t width, std::int64_t height) {
  // The side limits are tested first, so the product is at most 2^40 and cannot overflow.
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

TPixelFormat TPixelLayout::Format() const {
  switch (BitCount) {
    case 1: return TPixelFormat::pf1bit;
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 16: {
      TChannelMasks m = EffectiveMasks(*this);
      // Green alone decides: 0x03E0 is five bits, and any other mask, such as 0x07E0, counts as
      // 16-bit.
      return m.Green == 0x03E0 ? TPixelFormat::pf15bit : TPixelFormat::pf16bit;
    }
    case 32: return TPixelFormat::pf32bit;
    default: return TPixelFormat::pf24bit;
  }
}

TChannelMasks EffectiveMasks(const TPixelLayout& layout) {
  if (layout.BitFields) return {layout.RedMask, layout.GreenMask, layout.BlueMask};
  if (layout.BitCount == 16) return {0x7C00, 0x03E0, 0x001F};
  return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

TChannel::TChannel(std::uint32_t mask) : FMask(mask) {
  if (mask != 0) {
    FShift = std::countr_zero(mask);
    // Mask 0x07E0 gives shift 5 and maximum 63. A zero mask leaves FMax 0, which Expand and Reduce
    // test before using it.
    FMax = mask >> FShift;
  }
}

std::uint8_t TChannel::Expand(std::uint32_t packed) const {
  if (FMax == 0) return 0;
  std::uint64_t v = (packed & FMask) >> FShift;
  // Adding half the divisor rounds to nearest: 16 of 31 gives 4095 / 31 = 132.
  return static_cast<std::uint8_t>((v * 255 + FMax / 2) / FMax);
}

std::uint32_t TChannel::Reduce(std::uint8_t value) const {
  if (FMax == 0) return 0;
  std::uint64_t v = (std::uint64_t{value} * FMax + 127) / 255;
  // The mask drops bits that would land in the gaps of a non-contiguous mask.
  return static_cast<std::uint32_t>(v << FShift) & FMask;
}

int NearestPaletteIndex(const std::vector<std::uint32_t>& palette, std::uint32_t pixel) {
  // An empty palette also gives 0, so callers must check for that before indexing.
  int best = 0;
  std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
  const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint32_t e = palette[i];
    const int dr = int((e >> 16) & 0xFF) - r, dg = int((e >> 8) & 0xFF) - g, db = int(e & 0xFF) - b;
    const std::uint32_t d = std::uint32_t(dr * dr + dg * dg + db * db);
    if (d < bestDistance) {
      bestDistance = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  return best;
}

std::uint32_t Quantize(const TPixelLayout& layout, std::uint32_t pixel) {
  pixel |= kOpaque;
  if (layout.BitCount <= 8) {
    if (layout.Palette.empty()) return pixel;
    return layout.Palette[std::size_t(NearestPaletteIndex(layout.Palette, pixel))] | kOpaque;
  }
  if (layout.BitCount == 24 || (layout.BitCount == 32 && !layout.BitFields)) return pixel;
  const TChannelMasks m = EffectiveMasks(layout);
  const TChannel red(m.Red), green(m.Green), blue(m.Blue);
  const std::uint32_t packed = red.Reduce(std::uint8_t(pixel >> 16)) | green.Reduce(std::uint8_t(pixel >> 8)) |
                               blue.Reduce(std::uint8_t(pixel));
  // Expanding shows the loss: with 5-5-5 masks, red 0x80 packs to 16 and returns as 0x84.
  return kOpaque | (std::uint32_t{red.Expand(packed)} << 16) | (std::uint32_t{green.Expand(packed)} << 8) |
         blue.Expand(packed);
}

std::uint32_t HoldTableColour(TPixelLayout& layout, std::uint32_t pixel) {
  pixel |= kOpaque;
  std::vector<std::uint32_t>& table = layout.Palette;
  if (std::find(table.begin(), table.end(), pixel) != table.end()) return pixel;
  if (table.size() < (std::size_t{1} << layout.BitCount)) {
    table.push_back(pixel);
    return pixel;
  }
  // This also empties the table, since 24-bit layouts need none.
  layout = TPixelLayout::Rgb24();
  return pixel;
}
