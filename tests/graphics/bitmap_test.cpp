#include "Graphics.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<TColor> Pixels(TBitmap& b) {
  std::vector<TColor> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.Canvas()->Pixels(x, y));
  return out;
}

TEST(Bitmap, NewBitmapIsEmptyWithCanvasDefaults) {
  TBitmap b;
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  TCanvas* c = b.Canvas();
  EXPECT_EQ(c, b.Canvas()) << "one canvas for the bitmap's life";
  EXPECT_EQ(c->Pen()->Color(), clBlack);
  EXPECT_EQ(c->Pen()->Width(), 1);
  EXPECT_EQ(c->Brush()->Color(), clWhite);
  EXPECT_EQ(c->Pixels(0, 0), CLR_INVALID);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
}

TEST(Bitmap, WidthThenHeightRemembersASideWhileEmpty) {
  TBitmap b;
  b.SetWidth(4);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 4);
  b.SetHeight(3);
  EXPECT_FALSE(b.Empty());
  EXPECT_EQ(Pixels(b), std::vector<TColor>(12, clWhite)) << "white before the canvas is used";
  b.SetHeight(0);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 4);
  b.Canvas()->Brush()->SetColor(clTeal);
  b.SetHeight(2);
  EXPECT_EQ(Pixels(b), std::vector<TColor>(8, clTeal));
}

TEST(Bitmap, ResizeKeepsOverlapAndFillsWithTheBrushResolvingSystemColours) {
  TBitmap b;
  b.SetSize(3, 2);
  b.Canvas()->SetPixels(2, 1, clRed);
  b.Canvas()->Brush()->SetColor(clBtnFace);
  b.SetWidth(4);
  b.SetHeight(3);
  const TColor face = ColorToRGB(clBtnFace);
  EXPECT_EQ(Pixels(b), (std::vector<TColor>{clWhite, clWhite, clWhite, face,   //
                                             clWhite, clWhite, clRed, face,     //
                                             face, face, face, face}));
}

TEST(Bitmap, ResizeBeyondTheLimitFailsAndKeepsThePicture) {
  TBitmap b;
  b.SetSize(5, 5);
  b.Canvas()->SetPixels(1, 1, clRed);
  const std::vector<TColor> before = Pixels(b);
  for (auto [w, h] : {std::pair{100000, 100000}, {(1 << 20) + 1, 1}, {1 << 14, (1 << 14) + 1}}) {
    try {
      b.SetSize(w, h);
      ADD_FAILURE() << w << "x" << h << " was accepted";
    } catch (const EOutOfResources& e) {
      EXPECT_EQ(e.Message(), "Out of system resources");
    }
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(Pixels(b), before);
  }
  EXPECT_THROW(b.SetWidth(200000000), EOutOfResources);
  EXPECT_EQ(b.Width(), 5);
}

TEST(Canvas, NegativePenWidthIsIgnored) {
  TPen pen;
  pen.SetWidth(7);
  pen.SetWidth(-1);
  EXPECT_EQ(pen.Width(), 7);
  pen.SetWidth(0);
  EXPECT_EQ(pen.Width(), 0);
}

TEST(Canvas, LinesFillsAndRectsUseThePenAndBrush) {
  TBitmap b;
  b.SetSize(6, 4);
  TCanvas* c = b.Canvas();
  c->Pen()->SetColor(clMaroon);
  c->Pen()->SetWidth(0);  // one pixel, like 1
  c->MoveTo(0, 1);
  c->LineTo(4, 1);
  EXPECT_EQ(c->PenPos(), Point(4, 1));
  EXPECT_EQ(c->Pixels(3, 1), clMaroon);
  EXPECT_EQ(c->Pixels(4, 1), clWhite) << "the end point is left out";
  c->Brush()->SetColor(clOlive);
  c->FillRect(Rect(-10, 3, 2, 100));
  EXPECT_EQ(c->Pixels(1, 3), clOlive);
  EXPECT_EQ(c->Pixels(2, 3), clWhite);
  c->Brush()->SetColor(clAqua);
  c->FloodFill(5, 0, clWhite, fsSurface);
  EXPECT_EQ(c->Pixels(5, 0), clAqua);
  EXPECT_EQ(c->Pixels(0, 0), clAqua);
  EXPECT_EQ(c->Pixels(1, 3), clOlive) << "another colour is not the region";
  EXPECT_EQ(c->Pixels(0, 1), clMaroon);
}

TEST(Canvas, SystemColoursResolveThroughTheInstalledResolver) {
  SetSysColorResolver([](int index) -> TColor { return index == COLOR_HIGHLIGHT ? 0x00ABCDEF : 0x000000; });
  TBitmap b;
  b.SetSize(2, 1);
  b.Canvas()->Brush()->SetColor(clHighlight);
  b.Canvas()->FillRect(Rect(0, 0, 1, 1));
  SetSysColorResolver(nullptr);
  EXPECT_EQ(b.Canvas()->Pixels(0, 0), 0x00ABCDEFu);
  EXPECT_EQ(b.Canvas()->Brush()->Color(), clHighlight) << "the role is kept, not its value";
}

TEST(Canvas, DrawOnAPaletteOrReducedPictureStoresWhatTheFileCanHoldAndFillsEnd) {
  // A 16-bit picture read from a file: 5-5-5 channels.
  TBitmap b;
  const std::uint8_t header[] = {'B', 'M', 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0,     //
                                 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 16, 0,     //
                                 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                 0, 0, 0, 0, 0, 0, 0, 0,                                //
                                 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F};
  b.LoadFromBytes(header, sizeof header);
  ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf15bit);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(0x070707);  // not a 5-5-5 colour
  c->FloodFill(0, 0, c->Pixels(0, 0), fsSurface);
  const TColor held = c->Pixels(0, 0);
  EXPECT_EQ(held, 0x080808u);
  EXPECT_EQ(c->Pixels(1, 1), held);
  // Filling the held colour with the same brush ends at once.
  c->FloodFill(0, 0, held, fsSurface);
  EXPECT_EQ(c->Pixels(1, 1), held);
}

}  // namespace
