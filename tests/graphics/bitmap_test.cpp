/*
 * Checks a bitmap and its canvas: sizing, drawing, filling and the pixel format that results. Most
 * tests set a size or load a small picture, draw through the canvas with its pen and brush, and
 * compare pixels read back with the colours expected. The brush also matters when a bitmap grows,
 * as its colour fills the new area. Pictures with a colour table are encoded and loaded as files,
 * because the table's size decides whether a new colour fits or the picture turns 24-bit.
 */
#include "Bmp.h"
#include "Graphics.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lists the picture row by row from the top, so pixel (x, y) is at y * width + x; in a picture 4
// wide, (1, 1) is entry 5. An empty bitmap gives an empty list, even when it remembers a width.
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
  // Reading a pixel outside the picture gives CLR_INVALID, and an empty bitmap has no pixel
  // inside.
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
  // A height of 0 discards the pixels but not the width, so the next height makes a new picture of
  // 4 x 2 = 8 pixels, all in the brush's colour.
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
  // Pixels hold plain colours, so the expected value is the resolved one, while the brush itself
  // keeps clBtnFace.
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
  // The three sizes fail in different ways: both sides too large, one side of 1,048,577 pixels,
  // and 16384 x 16385, where neither side is that long but the area is 268,451,840 pixels.
  for (auto [w, h] : {std::pair{100000, 100000}, {(1 << 20) + 1, 1}, {1 << 14, (1 << 14) + 1}}) {
    try {
      b.SetSize(w, h);
      ADD_FAILURE() << w << "x" << h << " was accepted";
    } catch (const EOutOfResources& e) {
      EXPECT_EQ(e.Message(), "Out of system resources");
    }
    // A refused size must change nothing, so the size and every pixel are compared after each
    // attempt.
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
  // The pen position moves to the end point although that pixel is not drawn, so a line continued
  // from there leaves no gap and draws no pixel twice.
  EXPECT_EQ(c->PenPos(), Point(4, 1));
  EXPECT_EQ(c->Pixels(3, 1), clMaroon);
  EXPECT_EQ(c->Pixels(4, 1), clWhite) << "the end point is left out";
  c->Brush()->SetColor(clOlive);
  // The rectangle is cut to the picture, and its right edge is left out: only columns 0 and 1 of
  // row 3 are filled.
  c->FillRect(Rect(-10, 3, 2, 100));
  EXPECT_EQ(c->Pixels(1, 3), clOlive);
  EXPECT_EQ(c->Pixels(2, 3), clWhite);
  c->Brush()->SetColor(clAqua);
  // With fsSurface the fill spreads over connected pixels of the given colour. Row 0 is all white,
  // so it passes above the maroon line and reaches (0, 0).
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
  // The resolver is shared by the whole program, so it is removed before other tests run. The
  // pixel checked afterwards shows that the resolved colour was stored when drawing.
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
  // 7 of 255 is about 0.85 of 31, so a channel is stored as 1, which reads back as 8. A fill that
  // waited to read back 0x070707 would not see its own pixels as done.
  const TColor held = c->Pixels(0, 0);
  EXPECT_EQ(held, 0x080808u);
  EXPECT_EQ(c->Pixels(1, 1), held);
  // Filling the held colour with the same brush ends at once.
  c->FloodFill(0, 0, held, fsSurface);
  EXPECT_EQ(c->Pixels(1, 1), held);
}

// An 8-bit picture of 4 x 2 pixels read from a file whose table holds
// `entries` colours (none of them white or sky blue), pixel i showing entry i.
void LoadPalette8(TBitmap& b, int entries) {
  TPixelLayout layout;
  layout.BitCount = 8;
  // No two entries are alike: 3 and 131 share the first channel, but their second is 100 and 132.
  // The third is always 50, which neither white nor sky blue has.
  for (int i = 0; i < entries; ++i)
    layout.Palette.push_back(kOpaque | std::uint32_t(i & 0x7F) << 16 | std::uint32_t(100 + i / 4) << 8 | 50);
  // The first eight entries serve as the eight pixels, so a caller must ask for at least 8.
  std::vector<std::uint32_t> px(layout.Palette.begin(), layout.Palette.begin() + 8);
  const std::vector<std::uint8_t> bytes = bmp::Encode(4, 2, layout, px.data(), 4);
  b.LoadFromBytes(bytes.data(), bytes.size());
  // A failed ASSERT only leaves this helper; the calling test goes on.
  ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
}

// A colour drawn on a picture with a colour table is the very colour
// chosen: from the table, in a free entry, or with the picture turned
// 24-bit, its other pixels unchanged; the file written says the same.
TEST(Canvas, DrawOnAPalettePictureGivesTheChosenColour) {
  const TColor skyBlue = 0xF0CAA6;
  const struct {
    const char* Name;
    int Entries;
    TColor Colour;
    TPixelFormat After;
    std::size_t TableAfter;
  } cases[] = {
      {"colour in the table", 256, PixelToRgb(kOpaque | 3 << 16 | 100 << 8 | 50), TPixelFormat::pf8bit, 256},
      {"a free entry", 8, skyBlue, TPixelFormat::pf8bit, 9},
      {"a full table", 256, skyBlue, TPixelFormat::pf24bit, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBitmap b;
    LoadPalette8(b, c.Entries);
    std::vector<TColor> expected = Pixels(b);
    b.Canvas()->Pen()->SetColor(c.Colour);
    b.Canvas()->MoveTo(1, 1);
    b.Canvas()->LineTo(3, 1);
    // The line from (1, 1) to (3, 1) leaves out its end, so it covers columns 1 and 2 of the
    // second row, entries 4 + 1 and 4 + 2.
    expected[5] = expected[6] = c.Colour;
    EXPECT_EQ(Pixels(b), expected);
    EXPECT_EQ(b.PixelFormat(), c.After);
    EXPECT_EQ(b.Layout().Palette.size(), c.TableAfter);

    const std::vector<std::uint8_t> saved = b.SaveToBytes();
    TBitmap again;
    again.LoadFromBytes(saved.data(), saved.size());
    EXPECT_EQ(again.PixelFormat(), c.After);
    EXPECT_EQ(Pixels(again), expected);
  }
}

// New's white and the brush that fills a grown picture, on full tables.
TEST(Canvas, FillsAndGrowingAPalettePictureGiveTheChosenColour) {
  TBitmap b;
  LoadPalette8(b, 256);
  const std::vector<TColor> before = Pixels(b);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(Rect(0, 0, 2, 2));
  EXPECT_EQ(b.Canvas()->Pixels(1, 1), clWhite);
  // (2, 0) lies just right of the filled area and must keep its colour through the change to
  // 24-bit.
  EXPECT_EQ(b.Canvas()->Pixels(2, 0), before[2]);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);

  TBitmap grown;
  LoadPalette8(grown, 256);
  grown.Canvas()->Brush()->SetColor(clRed);
  grown.SetSize(2, 2);  // smaller: no brush shows, the table stays
  EXPECT_EQ(grown.PixelFormat(), TPixelFormat::pf8bit);
  // The new third column needs red, which the full table lacks, so growing is what turns the
  // picture 24-bit.
  grown.SetSize(3, 2);
  EXPECT_EQ(grown.Canvas()->Pixels(2, 1), clRed);
  // Both bitmaps were loaded alike, so before serves here too. Its entry 5 is (1, 1) counted in
  // the original width of 4.
  EXPECT_EQ(grown.Canvas()->Pixels(1, 1), before[5]);
  EXPECT_EQ(grown.PixelFormat(), TPixelFormat::pf24bit);
}

}  // namespace
