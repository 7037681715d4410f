// Pixel-exact drawing primitives on a 32-bit pixel surface. No anti-aliasing:
// every pixel is either written with the given word or left alone. Each
// primitive clips to the surface and costs in proportion to the pixels it
// touches inside it, never to coordinates or widths far outside.
#pragma once

#include <cstddef>
#include <cstdint>

namespace raster {

// A view of pixel words, top row first. Stride is in pixels.
struct Surface {
  std::uint32_t* Bits = nullptr;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::ptrdiff_t Stride = 0;

  bool Empty() const { return Bits == nullptr || Width <= 0 || Height <= 0; }
  std::uint32_t* Row(std::int32_t y) const { return Bits + y * Stride; }
};

// A rectangle of pixels, left <= x < right and top <= y < bottom.
struct Bounds {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

  bool Empty() const { return Left >= Right || Top >= Bottom; }
  // The smallest rectangle holding both.
  void Add(const Bounds& b) {
    if (b.Empty()) return;
    if (Empty()) {
      *this = b;
      return;
    }
    Left = Left < b.Left ? Left : b.Left;
    Top = Top < b.Top ? Top : b.Top;
    Right = Right > b.Right ? Right : b.Right;
    Bottom = Bottom > b.Bottom ? Bottom : b.Bottom;
  }
};

// One-pixel line from (x0, y0) up to, not including, (x1, y1).
void ThinLine(const Surface& s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
              std::uint32_t pixel);

// Line `width` pixels wide (width > 1) with round ends, both ends included.
void WideLine(const Surface& s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
              std::int32_t width, std::uint32_t pixel);

// Pixels with left <= x < right and top <= y < bottom.
void FillRect(const Surface& s, std::int32_t left, std::int32_t top, std::int32_t right,
              std::int32_t bottom, std::uint32_t pixel);

enum class FillMode {
  Surface,  // the region of pixels equal to the colour
  Border    // the region of pixels not equal to the colour
};

// Flood fill from (x, y), 4-connected, painting with `pixel`; returns the
// bounds of the pixels it painted. Surface mode:
// the region of pixels equal to `color`; nothing when (x, y) is outside or
// another colour, or when pixel == color. Border mode: the region bounded by
// pixels equal to `color`; nothing when (x, y) is outside or the border
// colour itself.
Bounds FloodFill(const Surface& s, std::int32_t x, std::int32_t y, std::uint32_t color,
                 std::uint32_t pixel, FillMode mode);

// Copies `src` onto `dst` with its top-left corner at (x, y), clipped.
void Blit(const Surface& dst, std::int32_t x, std::int32_t y, const Surface& src);

}  // namespace raster
