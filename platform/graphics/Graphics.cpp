/*
 * Puts pen and brush drawing onto 32-bit pixel surfaces and manages the bitmaps that own such
 * pixels. Each drawing call asks for the current surface, shifts canvas coordinates to it, turns
 * the colour into a pixel word, hands the work to the raster routines and notes the rectangle
 * touched. A bitmap and its canvas lean on each other: drawing may alter the bitmap's layout, and
 * a growing bitmap takes its fill from the canvas's brush. Loading and resizing build the new
 * picture apart from the old one, so an error on the way leaves the bitmap unchanged.
 */
#include "Graphics.h"

#include "Bmp.h"
#include "FileIO.h"
#include "SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

// A file this large could not be a picture within the size limit, whatever
// its headers say, so reading stops there.
constexpr std::size_t kMaxPictureFileBytes = std::size_t(kMaxPicturePixels) * 4 + (std::size_t{1} << 20);

}  // namespace

// ---- TCanvas

TCanvas::TCanvas(TBitmap* bitmap) : FBitmap(bitmap) {}

// Until SetSurface lends pixels the surface is empty: drawing does nothing, though LineTo still
// moves the pen.
TCanvas::TCanvas() = default;

// Asked for anew by every drawing call, because Resize and Take replace the bitmap's pixel
// storage; a surface kept across them would point at freed memory.
raster::Surface TCanvas::Surface() const { return FBitmap ? FBitmap->Surface() : FSurface; }

namespace {
// Subtracts in 64 bits and clamps: INT32_MIN with origin 1 stays INT32_MIN instead of wrapping
// round to the far right.
std::int32_t Shift(std::int32_t v, std::int32_t origin) {
  const std::int64_t r = std::int64_t{v} - origin;
  return std::int32_t(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX));
}
}  // namespace

std::int32_t TCanvas::SurfaceX(std::int32_t x) const { return FBitmap ? x : Shift(x, FOrigin.X); }
std::int32_t TCanvas::SurfaceY(std::int32_t y) const { return FBitmap ? y : Shift(y, FOrigin.Y); }

// Although const, this can change the bitmap's layout, so call it only for a colour about to be
// stored.
std::uint32_t TCanvas::PixelValue(TColor color) const {
  const std::uint32_t pixel = RgbToPixel(ColorToRGB(color));
  return FBitmap ? FBitmap->HoldColour(pixel) : pixel;
}

// Right and bottom are exclusive. The 64-bit parameters let callers add 1 or a margin without
// overflow. On a surface 100 wide, -5 to 20 becomes 0 to 20, while 120 to 130 becomes 120 to 100
// and is dropped.
void TCanvas::Changed(const raster::Surface& s, std::int64_t left, std::int64_t top, std::int64_t right,
                      std::int64_t bottom) {
  if (!FTrackChanges) return;
  left = std::max<std::int64_t>(left, 0);
  top = std::max<std::int64_t>(top, 0);
  right = std::min<std::int64_t>(right, s.Width);
  bottom = std::min<std::int64_t>(bottom, s.Height);
  if (left < right && top < bottom)
    FChanged.Add({std::int32_t(left), std::int32_t(top), std::int32_t(right), std::int32_t(bottom)});
}

// Adds back the origin that SurfaceX took off, using its present value, so take the rectangle
// before SetSurface changes the origin.
TRect TCanvas::TakeChangedRect() {
  const raster::Bounds b = FChanged;
  FChanged = {};
  if (b.Empty()) return {};
  const std::int64_t dx = FBitmap ? 0 : FOrigin.X, dy = FBitmap ? 0 : FOrigin.Y;
  auto clamp = [](std::int64_t v) { return std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
  return Rect(clamp(b.Left + dx), clamp(b.Top + dy), clamp(b.Right + dx), clamp(b.Bottom + dy));
}

void TCanvas::MoveTo(std::int32_t x, std::int32_t y) { FPenPos = {x, y}; }

void TCanvas::LineTo(std::int32_t x, std::int32_t y) {
  const raster::Surface s = Surface();
  if (!s.Empty()) {
    const std::uint32_t pixel = PixelValue(FPen.Color());
    const std::int32_t x0 = SurfaceX(FPenPos.X), y0 = SurfaceY(FPenPos.Y), x1 = SurfaceX(x), y1 = SurfaceY(y);
    if (FPen.Width() <= 1)
      raster::ThinLine(s, x0, y0, x1, y1, pixel);
    else
      raster::WideLine(s, x0, y0, x1, y1, FPen.Width(), pixel);
    // Checked before the rectangle is worked out: a stroke draws many short
    // lines.
    if (FTrackChanges) {
      // Round ends reach half the width past each end point, and the half
      // pixel that places an even width adds one more.
      const std::int64_t margin = FPen.Width() <= 1 ? 0 : FPen.Width() / 2 + 1;
      // Width 4 gives margin 3, so a line from x 10 to 20 marks 7 up to but not including 24.
      Changed(s, std::int64_t{std::min(x0, x1)} - margin, std::int64_t{std::min(y0, y1)} - margin,
              std::int64_t{std::max(x0, x1)} + margin + 1, std::int64_t{std::max(y0, y1)} + margin + 1);
    }
  }
  FPenPos = {x, y};
}

void TCanvas::FillRect(const TRect& rect) {
  const raster::Surface s = Surface();
  if (s.Empty()) return;
  const std::int32_t left = SurfaceX(rect.Left), top = SurfaceY(rect.Top);
  const std::int32_t right = SurfaceX(rect.Right), bottom = SurfaceY(rect.Bottom);
  raster::FillRect(s, left, top, right, bottom, PixelValue(FBrush.Color()));
  Changed(s, left, top, right, bottom);
}

void TCanvas::FloodFill(std::int32_t x, std::int32_t y, TColor color, TFillStyle style) {
  const raster::Surface s = Surface();
  if (s.Empty()) return;
  // Pixels gives this value outside the picture, so passing its result straight on fills nothing
  // there.
  if (color == CLR_INVALID) return;
  // The region colour is compared exactly, while the brush first becomes a
  // value this picture can hold; the fill ends because it compares with
  // what it writes.
  const raster::Bounds filled =
      raster::FloodFill(s, SurfaceX(x), SurfaceY(y), RgbToPixel(ColorToRGB(color)), PixelValue(FBrush.Color()),
                        style == fsSurface ? raster::FillMode::Surface : raster::FillMode::Border);
  if (FTrackChanges) FChanged.Add(filled);
}

TColor TCanvas::Pixels(std::int32_t x, std::int32_t y) {
  const raster::Surface s = Surface();
  x = SurfaceX(x);
  y = SurfaceY(y);
  if (s.Empty() || x < 0 || y < 0 || x >= s.Width || y >= s.Height) return CLR_INVALID;
  return PixelToRgb(s.Row(y)[x]);
}

void TCanvas::SetPixels(std::int32_t x, std::int32_t y, TColor color) {
  const raster::Surface s = Surface();
  x = SurfaceX(x);
  y = SurfaceY(y);
  // Tested before PixelValue, so a pixel outside the picture cannot alter the layout.
  if (s.Empty() || x < 0 || y < 0 || x >= s.Width || y >= s.Height) return;
  s.Row(y)[x] = PixelValue(color);
  Changed(s, x, y, std::int64_t{x} + 1, std::int64_t{y} + 1);
}

void TCanvas::Draw(std::int32_t x, std::int32_t y, TBitmap* graphic) {
  if (graphic == nullptr || graphic->Empty()) return;
  const raster::Surface s = Surface();
  if (s.Empty()) return;
  const std::int32_t left = SurfaceX(x), top = SurfaceY(y);
  // The words bypass PixelValue, so the target bitmap's layout stays as it is; colours it cannot
  // hold are rounded only when Encode writes them.
  raster::Blit(s, left, top, graphic->Surface());
  Changed(s, left, top, std::int64_t{left} + graphic->Width(), std::int64_t{top} + graphic->Height());
}

// ---- TBitmap

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
  return FCanvas.get();
}

raster::Surface TBitmap::Surface() {
  if (FPixels.empty()) return {};
  return {FPixels.data(), FWidth, FHeight, FWidth};
}

void TBitmap::SetWidth(std::int32_t width) {
  if (width != FWidth) Resize(width, FHeight);
}

void TBitmap::SetHeight(std::int32_t height) {
  if (height != FHeight) Resize(FWidth, height);
}

void TBitmap::SetSize(std::int32_t width, std::int32_t height) {
  if (width != FWidth || height != FHeight) Resize(width, height);
}

void TBitmap::Resize(std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0) throw EOutOfResources();
  if (width == 0 || height == 0) {
    // Swapping with a temporary frees the memory. From 0 x 50, a later SetWidth(20) gives 20 x 50,
    // all in the brush colour.
    TPixelWords().swap(FPixels);
    FWidth = width;
    FHeight = height;
    return;
  }
  if (!PictureSizeAllowed(width, height)) throw EOutOfResources();
  // The brush is held only where new area shows it, and the layout changes
  // only once the new image exists.
  TPixelLayout layout = FLayout;
  const bool grows = FPixels.empty() || width > FWidth || height > FHeight;
  // White is also a new brush's colour, so it makes no difference whether the canvas exists yet.
  const TColor brush = FCanvas ? FCanvas->Brush()->Color() : clWhite;
  const std::uint32_t fill = grows ? ::HoldColour(layout, RgbToPixel(ColorToRGB(brush))) : 0;
  TPixelWords pixels;
  try {
    pixels.assign(std::size_t(width) * std::size_t(height), fill);
  } catch (const std::bad_alloc&) {
    throw EOutOfResources();
  }
  FLayout = std::move(layout);
  if (!FPixels.empty()) {
    // Row by row, as the strides differ: from 10 x 10 to 5 x 20, ten rows of 5 words are copied
    // and rows 10 to 19 keep the fill.
    const std::int32_t w = std::min(width, FWidth), h = std::min(height, FHeight);
    for (std::int32_t y = 0; y < h; ++y)
      std::copy_n(FPixels.data() + std::size_t(y) * FWidth, w, pixels.data() + std::size_t(y) * width);
  }
  FPixels.swap(pixels);
  FWidth = width;
  FHeight = height;
}

// The old pixels go into `image` and are freed with it. The canvas's changed rectangle is not
// touched, so a view needs a full redraw after loading.
void TBitmap::Take(bmp::Image& image) {
  FWidth = image.Width;
  FHeight = image.Height;
  FLayout = std::move(image.Layout);
  FPixels.swap(image.Pixels);
}

void TBitmap::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
  bmp::Image image = bmp::Decode(data, size);
  Take(image);
}

void TBitmap::LoadFromFile(const std::string& fileName) {
  fileio::TFileReader file(fileName, kMaxPictureFileBytes, bmp::ExpectedLength);
  bmp::Image image = bmp::Read([&](std::uint8_t* data, std::size_t size) { return file.Read(data, size); });
  Take(image);
}

std::vector<std::uint8_t> TBitmap::SaveToBytes() const {
  if (FPixels.empty()) return {};
  return bmp::Encode(FWidth, FHeight, FLayout, FPixels.data(), FWidth);
}

void TBitmap::SaveToFile(const std::string& fileName) const {
  // Encoded completely before the file is touched. An empty picture writes a 0-byte file, which
  // loads as 0 x 0.
  const std::vector<std::uint8_t> bytes = SaveToBytes();
  fileio::ReplaceFile(fileName, bytes.data(), bytes.size());
}
