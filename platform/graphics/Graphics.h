// Bitmaps and their canvases: the off-screen pictures that all drawing goes
// to, with pen, brush and pen position.
#pragma once

#include "PixelFormat.h"
#include "PixelMemory.h"
#include "Raster.h"
#include "Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
namespace bmp {
struct Image;
}

class TPen {
public:
  TColor Color() const { return FColor; }
  void SetColor(TColor color) { FColor = color; }
  std::int32_t Width() const { return FWidth; }
  // A negative width is ignored; 0 and 1 both draw one-pixel lines.
  void SetWidth(std::int32_t width) {
    if (width >= 0) FWidth = width;
  }

private:
  TColor FColor = clBlack;
  std::int32_t FWidth = 1;
};

class TBrush {
public:
  TColor Color() const { return FColor; }
  void SetColor(TColor color) { FColor = color; }

private:
  TColor FColor = clWhite;
};

enum TFillStyle { fsSurface, fsBorder };

// Draws on a bitmap (its one canvas) or on a pixel surface lent by the GUI
// layer while a control paints.
class TCanvas {
public:
  explicit TCanvas(TBitmap* bitmap);
  TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // For a canvas that is not a bitmap's: the pixels it draws on now, and
  // where their top-left pixel lies in the canvas's coordinates.
  void SetSurface(const raster::Surface& surface, TPoint origin = {}) {
    FSurface = surface;
    FOrigin = origin;
  }

  TPen* Pen() { return &FPen; }
  TBrush* Brush() { return &FBrush; }
  TPoint PenPos() const { return FPenPos; }

  void MoveTo(std::int32_t x, std::int32_t y);
  void LineTo(std::int32_t x, std::int32_t y);
  void FillRect(const TRect& rect);
  void FloodFill(std::int32_t x, std::int32_t y, TColor color, TFillStyle style);
  // The colour of a pixel; CLR_INVALID outside the picture.
  TColor Pixels(std::int32_t x, std::int32_t y);
  void SetPixels(std::int32_t x, std::int32_t y, TColor color);
  // Copies the bitmap pixel for pixel with its top-left corner at (x, y).
  void Draw(std::int32_t x, std::int32_t y, TBitmap* graphic);

  // Whether drawing keeps the rectangle that TakeChangedRect gives. Off, as
  // it starts, drawing costs nothing more and the rectangle stays empty.
  void TrackChanges(bool on) {
    FTrackChanges = on;
    if (!on) FChanged = {};
  }
  // A rectangle holding every pixel drawn since the last call (for lines a
  // pixel or two more), empty when nothing was drawn; what a view of the
  // picture must show anew.
  TRect TakeChangedRect();

private:
  raster::Surface Surface() const;
  // Canvas coordinates to surface coordinates.
  std::int32_t SurfaceX(std::int32_t x) const;
  std::int32_t SurfaceY(std::int32_t y) const;
  // The pixel word that drawing `color` stores on this canvas; a bitmap's
  // layout is made to hold it first.
  std::uint32_t PixelValue(TColor color) const;
  // Adds a rectangle of surface pixels, clipped to the surface, to what
  // changed.
  void Changed(const raster::Surface& s, std::int64_t left, std::int64_t top, std::int64_t right,
               std::int64_t bottom);

  TBitmap* FBitmap = nullptr;
  // The surface's bits, offset so that drawing coordinates can be used as
  // they are.
  raster::Surface FSurface;
  TPoint FOrigin;
  TPen FPen;
  TBrush FBrush;
  TPoint FPenPos;
  bool FTrackChanges = false;
  raster::Bounds FChanged;  // surface coordinates
};

class TBitmap {
public:
  TBitmap();
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  std::int32_t Width() const { return FWidth; }
  std::int32_t Height() const { return FHeight; }
  // Resize, keeping the overlap at its coordinates and filling new area
  // with the canvas's brush colour. A 0 makes the picture empty while the
  // other side is remembered. Throws EOutOfResources beyond the size limit.
  void SetWidth(std::int32_t width);
  void SetHeight(std::int32_t height);
  // Both sides in one step: the same picture as setting the width and then
  // the height, but never an intermediate size beyond the limit, and on
  // failure the picture keeps its size and pixels.
  void SetSize(std::int32_t width, std::int32_t height);
  bool Empty() const { return FPixels.empty(); }

  TPixelFormat PixelFormat() const { return FLayout.Format(); }
  const TPixelLayout& Layout() const { return FLayout; }
  // The pixel word to store for a colour about to be drawn (HoldColour).
  std::uint32_t HoldColour(std::uint32_t pixel) { return ::HoldColour(FLayout, pixel); }

  // Made on first use; lives as long as the bitmap.
  TCanvas* Canvas();

  // Replaces size, format and pixels only once the file has been read to
  // the end of its pixels (bmp::Read); on any error the picture is as it
  // was.
  void LoadFromFile(const std::string& fileName);
  void LoadFromBytes(const std::uint8_t* data, std::size_t size);
  // Writes beside the file and replaces it only when all is written, so a
  // failed save leaves an existing file whole; where replacing would lose
  // something of the old file, writes into it (fileio::ReplaceFile).
  void SaveToFile(const std::string& fileName) const;
  std::vector<std::uint8_t> SaveToBytes() const;

  raster::Surface Surface();
  const std::uint32_t* ScanLine(std::int32_t y) const { return FPixels.data() + std::size_t(y) * std::size_t(FWidth); }

private:
  void Resize(std::int32_t width, std::int32_t height);
  // Becomes the picture read, which is left empty.
  void Take(bmp::Image& image);

  std::int32_t FWidth = 0;
  std::int32_t FHeight = 0;
  TPixelLayout FLayout;
  TPixelWords FPixels;
  std::unique_ptr<TCanvas> FCanvas;
};
