// How a picture stores its pixels in memory and in a file.
//
// In memory every picture is 32-bit words 0xFFRRGGBB, top row first: the
// layout that the screen paints directly. The pixel layout says how the
// picture is written to a BMP file and which colours it can hold. Drawing
// keeps reading a pixel back equal to what will be saved (HoldColour): a
// picture with a colour table takes the very colour drawn, into the table
// or by becoming 24-bit; a 16-bit or masked 32-bit picture stores the
// nearest colour its channels hold (Quantize).
#pragma once

#include "Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Largest picture the platform makes: 2^27 pixels (512 MiB in memory), well
// above any screen or photo, and no side longer than 2^20 pixels. Larger
// requests fail with "Out of system resources".
#ifndef VORLIX_MAX_PICTURE_PIXELS_LOG2
#define VORLIX_MAX_PICTURE_PIXELS_LOG2 27  // the fuzzer builds with less, to spend its time reading
#endif
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << VORLIX_MAX_PICTURE_PIXELS_LOG2;
inline constexpr std::int32_t kMaxPictureSide = 1 << 20;

// True when width x height is within the limits (both > 0).
bool PictureSizeAllowed(std::int64_t width, std::int64_t height);

constexpr std::uint32_t kOpaque = 0xFF000000u;

// TColor (red in the low byte) to pixel word 0xFFRRGGBB; a plain colour only.
constexpr std::uint32_t RgbToPixel(TColor rgb) {
  return kOpaque | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}
// Pixel word to TColor.
constexpr TColor PixelToRgb(std::uint32_t pixel) {
  return ((pixel >> 16) & 0xFFu) | (pixel & 0xFF00u) | ((pixel & 0xFFu) << 16);
}

enum class TPixelFormat { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

struct TPixelLayout {
  int BitCount = 24;  // 1, 4, 8, 16, 24 or 32
  // 16 and 32 bits: channel masks. BitFields false means the default
  // masks (5-5-5 for 16 bits, 8-8-8 for 32) and no masks in the file.
  bool BitFields = false;
  std::uint32_t RedMask = 0;
  std::uint32_t GreenMask = 0;
  std::uint32_t BlueMask = 0;
  // 1 to 8 bits: the colour table as pixel words, 1 to 2^BitCount entries.
  std::vector<std::uint32_t> Palette;

  static TPixelLayout Rgb24() { return {}; }
  TPixelFormat Format() const;
  friend bool operator==(const TPixelLayout&, const TPixelLayout&) = default;
};

// The masks that apply to a 16- or 32-bit layout, default or explicit.
struct TChannelMasks {
  std::uint32_t Red, Green, Blue;
};
TChannelMasks EffectiveMasks(const TPixelLayout& layout);

// One colour channel described by a bit mask: extracting a channel value
// from a packed pixel and scaling it to 8 bits, and back. Non-contiguous
// masks are treated by their lowest set bit and their span.
class TChannel {
public:
  explicit TChannel(std::uint32_t mask);
  std::uint8_t Expand(std::uint32_t packed) const;   // packed pixel -> 0..255
  std::uint32_t Reduce(std::uint8_t value) const;    // 0..255 -> bits in place
private:
  std::uint32_t FMask = 0;
  int FShift = 0;
  std::uint32_t FMax = 0;  // mask >> shift
};

// The pixel word that the layout actually stores for a wanted pixel word:
// the nearest palette entry, or the colour through the reduced channels.
// Identity for 24 bits and for default 32 bits.
std::uint32_t Quantize(const TPixelLayout& layout, std::uint32_t pixel);

// HoldColour for a layout with a colour table.
std::uint32_t HoldTableColour(TPixelLayout& layout, std::uint32_t pixel);

// Makes the layout hold a colour about to be drawn and gives the pixel word
// to store. With a colour table (8 bits per pixel or fewer) that is the
// colour itself: found in the table, added to a table with room, or else
// the layout becomes 24-bit, which holds any colour, and pixels already
// drawn keep their colours. Other layouts are left as they are and give
// Quantize's colour. Every line drawn asks, so this test is inline.
inline std::uint32_t HoldColour(TPixelLayout& layout, std::uint32_t pixel) {
  return layout.BitCount > 8 ? Quantize(layout, pixel) : HoldTableColour(layout, pixel);
}

// Index of the palette entry nearest to a pixel word (first of equals).
int NearestPaletteIndex(const std::vector<std::uint32_t>& palette, std::uint32_t pixel);
