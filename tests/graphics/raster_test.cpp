/*
 * Checks line drawing, rectangle and flood filling, and blitting by running each routine on a
 * small picture and comparing the pixels with hand-written expectations or with a slow reference.
 * The picture keeps a margin of sentinel words around its pixels, so the same run also shows
 * writes just outside the surface. The references decide pixel by pixel and share no drawing code
 * with the routines under test, so agreement means that two separate derivations meet. Cases do
 * not depend on each other: each draws on a new picture or on a copy.
 */
#include "Raster.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Point = std::pair<int, int>;  // (x, y)
using PointSet = std::set<Point>;
// The references multiply differences of int32 coordinates, which take 33 bits with their sign, so
// products can pass 64 bits. `__extension__` keeps pedantic builds from warning about the
// non-standard type.
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// Must differ from every colour the tests draw with, or a stray write of that colour into the
// margin would go unnoticed.
constexpr std::uint32_t kSentinel = 0xDEADBEEF;
constexpr std::uint32_t kPaper = 0xFFFFFFFF;
constexpr std::uint32_t kInk = 0xFF102030;

// A surface inside a larger buffer: the margin around it must never change.
class Picture {
 public:
  // Width of the border on all four sides, in pixels. A stray write further out than this is not
  // seen by MarginIntact.
  static constexpr int kMargin = 3;

  // The whole buffer starts as sentinel and the visible part is then repainted, which leaves the
  // margin marked. A 16x12 picture has a stride of 22 and 22 * 18 = 396 words.
  Picture(int width, int height, std::uint32_t paper = kPaper)
      : FWidth(width),
        FHeight(height),
        FStride(width + 2 * kMargin),
        FBuffer(std::size_t(FStride) * std::size_t(height + 2 * kMargin), kSentinel) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) At(x, y) = paper;
  }

  // One character per pixel; `palette` maps characters to pixel values.
  Picture(const std::vector<std::string>& rows, const std::vector<std::pair<char, std::uint32_t>>& palette)
      : Picture(int(rows[0].size()), int(rows.size())) {
    // The first row sets the width, so the other rows must be at least as long. A character that
    // is not in the palette leaves its pixel as paper.
    for (int y = 0; y < FHeight; ++y)
      for (int x = 0; x < FWidth; ++x)
        for (const auto& [c, v] : palette)
          if (rows[std::size_t(y)][std::size_t(x)] == c) At(x, y) = v;
  }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // A view of the visible part that points into FBuffer, so it must not outlive the picture. Its
  // stride is wider than its width, which exposes code that steps rows by width.
  raster::Surface Surface() { return {&At(0, 0), FWidth, FHeight, FStride}; }
  std::uint32_t& At(int x, int y) { return FBuffer[Index(x, y)]; }
  std::uint32_t At(int x, int y) const { return FBuffer[Index(x, y)]; }
  const std::vector<std::uint32_t>& Buffer() const { return FBuffer; }

  // Being a set, the result compares without regard to drawing order, and a failed comparison
  // prints the coordinates.
  PointSet PixelsOf(std::uint32_t value) const {
    PointSet out;
    for (int y = 0; y < FHeight; ++y)
      for (int x = 0; x < FWidth; ++x)
        if (At(x, y) == value) out.insert({x, y});
    return out;
  }

  // Counts without building a set, which matters for the screen-sized picture with its 8,294,400
  // pixels.
  std::size_t Count(std::uint32_t value) const {
    std::size_t n = 0;
    for (int y = 0; y < FHeight; ++y)
      for (int x = 0; x < FWidth; ++x) n += At(x, y) == value;
    return n;
  }

  // A pixel whose value is not in the legend stays '?', so an unexpected colour shows up as a
  // mismatch instead of passing for a known one.
  std::vector<std::string> Rows(const std::vector<std::pair<std::uint32_t, char>>& legend) const {
    std::vector<std::string> out;
    for (int y = 0; y < FHeight; ++y) {
      std::string row(std::size_t(FWidth), '?');
      for (int x = 0; x < FWidth; ++x)
        for (const auto& [v, c] : legend)
          if (At(x, y) == v) row[std::size_t(x)] = c;
      out.push_back(row);
    }
    return out;
  }
  std::vector<std::string> Rows() const { return Rows({{kPaper, '.'}, {kInk, '#'}}); }

  // Walks the visible part as well and skips it. Writes that run past the end of a row land in the
  // margin here, not in the next row, so they are caught.
  bool MarginIntact() const {
    for (int y = -kMargin; y < FHeight + kMargin; ++y)
      for (int x = -kMargin; x < FWidth + kMargin; ++x) {
        const bool inside = x >= 0 && y >= 0 && x < FWidth && y < FHeight;
        if (!inside && At(x, y) != kSentinel) return false;
      }
    return true;
  }

 private:
  // Takes coordinates from -kMargin upwards; the sum is non-negative before it becomes unsigned.
  // In a 16-wide picture (-3,-3) is word 0 and (0,0) is word 3 * 22 + 3 = 69.
  std::size_t Index(int x, int y) const { return std::size_t((y + kMargin) * FStride + x + kMargin); }

  int FWidth, FHeight, FStride;
  std::vector<std::uint32_t> FBuffer;
};

std::string Describe(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return "(" + std::to_string(x0) + "," + std::to_string(y0) + ")->(" + std::to_string(x1) + "," +
         std::to_string(y1) + ")";
}

// ---- Thin lines

// Rounds num / den (den > 0) to the nearest integer, exact halves down.
i128 RoundHalfDown(i128 num, i128 den) {
  // Division truncates towards zero, so a negative inexact quotient is moved down to the floor,
  // which makes the remainder non-negative. For -5 / 2, q goes from -2 to -3 and rem is 1; 2 * 1
  // is not above 2, so the half goes down to -3. 5 / 2 gives 2 in the same way.
  i128 q = num / den;
  if (num % den != 0 && num < 0) --q;
  const i128 rem = num - q * den;
  return 2 * rem > den ? q + 1 : q;
}

// Every step of the unclipped line that lands on a major coordinate inside the
// surface, with the minor coordinate taken from the exact ideal line.
PointSet ReferenceThin(int width, int height, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  // Loops over the surface and not over the line, so the cost stays the same for a line of four
  // billion steps, and the line itself is never clipped.
  PointSet out;
  const std::int64_t dx = x1 - x0, dy = y1 - y0;
  const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  // Without this a line of length 0 would reach the x loop; it has no steps and marks nothing.
  if (adx == 0 && ady == 0) return out;
  if (adx >= ady) {
    for (int x = 0; x < width; ++x) {
      // The number of steps from the start, counted in the line's own direction. Requiring i < adx
      // leaves out the end point.
      const std::int64_t i = dx > 0 ? x - x0 : x0 - x;
      if (i < 0 || i >= adx) continue;
      // The ideal y is y0 + i * dy / adx, put over one denominator so that it is rounded once. For
      // (8,6)->(12,8) at x = 9 this is (24 + 2) / 4 = 6.5, which becomes 6. From INT32_MIN, i * dy
      // can exceed 2^63, hence i128.
      const i128 y = RoundHalfDown(i128(y0) * adx + i128(i) * dy, adx);
      if (y >= 0 && y < height) out.insert({x, int(y)});
    }
  } else {
    // Steep lines swap the roles of x and y: one pixel per row, with halves going to the left.
    for (int y = 0; y < height; ++y) {
      const std::int64_t i = dy > 0 ? y - y0 : y0 - y;
      if (i < 0 || i >= ady) continue;
      const i128 x = RoundHalfDown(i128(x0) * ady + i128(i) * dx, ady);
      if (x >= 0 && x < width) out.insert({int(x), y});
    }
  }
  return out;
}

// A line and the exact pixels it should mark on a 16x12 surface.
struct ThinCase {
  int x0, y0, x1, y1;
  PointSet expected;
};

// These lines lie wholly inside the surface, so the table tests stepping and rounding without
// clipping. In (8,6)->(13,8) the ideal y at x = 10 is 6 + 4 / 5 = 6.8, so the pixel is (10,7).
TEST(ThinLine, CoversThePixelsUpToTheEndInEveryOctant) {
  const ThinCase cases[] = {
      // Horizontal, vertical and diagonal, each end left out.
      {8, 6, 12, 6, {{8, 6}, {9, 6}, {10, 6}, {11, 6}}},
      {8, 6, 4, 6, {{8, 6}, {7, 6}, {6, 6}, {5, 6}}},
      {8, 6, 8, 9, {{8, 6}, {8, 7}, {8, 8}}},
      {8, 6, 8, 3, {{8, 6}, {8, 5}, {8, 4}}},
      {8, 6, 11, 9, {{8, 6}, {9, 7}, {10, 8}}},
      {8, 6, 5, 3, {{8, 6}, {7, 5}, {6, 4}}},
      {8, 6, 9, 5, {{8, 6}}},
      // The eight octants, slopes without halfway points.
      {8, 6, 13, 8, {{8, 6}, {9, 6}, {10, 7}, {11, 7}, {12, 8}}},
      {8, 6, 13, 4, {{8, 6}, {9, 6}, {10, 5}, {11, 5}, {12, 4}}},
      {8, 6, 3, 7, {{8, 6}, {7, 6}, {6, 6}, {5, 7}, {4, 7}}},
      {8, 6, 3, 5, {{8, 6}, {7, 6}, {6, 6}, {5, 5}, {4, 5}}},
      {8, 6, 10, 11, {{8, 6}, {8, 7}, {9, 8}, {9, 9}, {10, 10}}},
      {8, 6, 6, 11, {{8, 6}, {8, 7}, {7, 8}, {7, 9}, {6, 10}}},
      {8, 6, 10, 1, {{8, 6}, {8, 5}, {9, 4}, {9, 3}, {10, 2}}},
      {8, 6, 6, 1, {{8, 6}, {8, 5}, {7, 4}, {7, 3}, {6, 2}}},
      // Halfway points go to the smaller minor coordinate, whichever way the
      // line runs: up on flat lines, left on steep ones.
      {8, 6, 12, 8, {{8, 6}, {9, 6}, {10, 7}, {11, 7}}},
      {12, 8, 8, 6, {{12, 8}, {11, 7}, {10, 7}, {9, 6}}},
      {8, 6, 12, 4, {{8, 6}, {9, 5}, {10, 5}, {11, 4}}},
      {8, 6, 9, 10, {{8, 6}, {8, 7}, {8, 8}, {9, 9}}},
      {9, 10, 8, 6, {{9, 10}, {9, 9}, {8, 8}, {8, 7}}},
      {8, 6, 7, 2, {{8, 6}, {8, 5}, {7, 4}, {7, 3}}},
      // Length 0 marks nothing.
      {8, 6, 8, 6, {}},
      {0, 0, 0, 0, {}},
  };
  for (const ThinCase& c : cases) {
    SCOPED_TRACE(Describe(c.x0, c.y0, c.x1, c.y1));
    Picture pic(16, 12);
    raster::ThinLine(pic.Surface(), c.x0, c.y0, c.x1, c.y1, kInk);
    EXPECT_EQ(pic.PixelsOf(kInk), c.expected);
    EXPECT_TRUE(pic.MarginIntact());
  }
}

// The coordinates lie on, just inside and just outside each edge, and give 12 * 10 * 12 * 10 =
// 14,400 lines. Clipping must keep the rounding of the full line: starting afresh from a rounded
// point on the edge would shift later pixels. ASSERT stops at the first mismatch, since one error
// could repeat thousands of times.
TEST(ThinLine, ClippingKeepsExactlyTheUnclippedPixels) {
  const int xs[] = {-40, -9, -1, 0, 1, 6, 13, 15, 16, 17, 23, 55};
  const int ys[] = {-31, -5, -1, 0, 2, 7, 11, 12, 13, 29};
  for (int x0 : xs)
    for (int y0 : ys)
      for (int x1 : xs)
        for (int y1 : ys) {
          Picture pic(16, 12);
          raster::ThinLine(pic.Surface(), x0, y0, x1, y1, kInk);
          ASSERT_EQ(pic.PixelsOf(kInk), ReferenceThin(16, 12, x0, y0, x1, y1)) << Describe(x0, y0, x1, y1);
          ASSERT_TRUE(pic.MarginIntact()) << Describe(x0, y0, x1, y1);
        }
}

TEST(ThinLine, SamePixelsInBothDirectionsApartFromTheEnds) {
  const int coords[] = {-7, 0, 3, 5, 8, 11, 18};
  for (int x0 : coords)
    for (int y0 : coords)
      for (int x1 : coords)
        for (int y1 : coords) {
          if (x0 == x1 && y0 == y1) continue;
          Picture forward(16, 12), backward(16, 12);
          raster::ThinLine(forward.Surface(), x0, y0, x1, y1, kInk);
          raster::ThinLine(backward.Surface(), x1, y1, x0, y0, kInk);
          PointSet a = forward.PixelsOf(kInk), b = backward.PixelsOf(kInk);
          // Each run leaves out its own end, so that point is added back if it lies on the
          // surface. (0,0)->(3,0) marks x = 0..2 and the reverse marks 3..1; both become 0..3.
          if (x1 >= 0 && x1 < 16 && y1 >= 0 && y1 < 12) a.insert({x1, y1});
          if (x0 >= 0 && x0 < 16 && y0 >= 0 && y0 < 12) b.insert({x0, y0});
          ASSERT_EQ(a, b) << Describe(x0, y0, x1, y1);
        }
}

// Spans run up to 2^32 - 1, which does not fit in int32, and a loop over every step would take
// billions of turns. The expected pixels come from the same exact rule as for short lines.
TEST(ThinLine, HugeCoordinatesClipWithoutWalkingTheLine) {
  struct Case {
    std::int32_t x0, y0, x1, y1;
  };
  const Case cases[] = {
      {-2000000000, 5, 2000000000, 7},
      {2000000000, 7, -2000000000, 5},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
      {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
      {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
      {INT32_MIN, 0, INT32_MAX, 11},
      {5, INT32_MIN, 9, INT32_MAX},
      {3, 4, INT32_MAX, INT32_MIN + 7},
      {INT32_MIN, 6, 3, 4},
      {-1000000007, -999999999, 1000000011, 1000000013},
      {INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MIN},
      {16, 12, INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.x0, c.y0, c.x1, c.y1));
    Picture pic(16, 12);
    raster::ThinLine(pic.Surface(), c.x0, c.y0, c.x1, c.y1, kInk);
    EXPECT_EQ(pic.PixelsOf(kInk), ReferenceThin(16, 12, c.x0, c.y0, c.x1, c.y1));
    EXPECT_TRUE(pic.MarginIntact());
  }
  // Spot checks that do not lean on the reference.
  Picture flat(16, 12);
  // At x = 0 the line is halfway, so y is 5 + 2 * 0.5 = 6. Fifteen more columns add less than a
  // millionth, so the whole of row 6 is marked.
  raster::ThinLine(flat.Surface(), -2000000000, 5, 2000000000, 7, kInk);
  PointSet row6;
  for (int x = 0; x < 16; ++x) row6.insert({x, 6});
  EXPECT_EQ(flat.PixelsOf(kInk), row6);

  Picture diagonal(16, 12);
  raster::ThinLine(diagonal.Surface(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, kInk);
  PointSet main;
  // Equal spans put every step on x = y, and the surface has 12 rows, so 12 pixels remain.
  for (int i = 0; i < 12; ++i) main.insert({i, i});
  EXPECT_EQ(diagonal.PixelsOf(kInk), main);
}

// ---- Wide lines

// Brute force: a pixel is covered when its centre is closer than w/2 to the
// pen's centre segment, which sits half a pixel right and down for even w.
// Works in doubled coordinates; exact for any int32 input.
bool WideCovers(int px, int py, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t w) {
  // Half a pixel is one unit in doubled coordinates, so the shift for even widths stays an
  // integer.
  const std::int64_t e = w % 2 == 0 ? 1 : 0;
  // Doubling turns "closer than w/2" into "closer than w". For a dot of width 2 at (3,3), pixel
  // (3,3) has q = (-1,-1) and 1 + 1 < 4, so it is covered; pixel (2,3) has q = (-3,-1) and 10 is
  // too far.
  const i128 qx = 2 * i128(px) - (2 * x0 + e), qy = 2 * i128(py) - (2 * y0 + e);  // P - A
  const i128 dx = x1 - x0, dy = y1 - y0;  // half of B - A
  const u128 w2 = u128(w) * u128(w);
  auto within = [&](i128 ex, i128 ey) { return u128(ex * ex + ey * ey) < w2; };
  // Tells where the pixel projects onto the segment. q is doubled and d is not, so the end B lies
  // at t = 2 * len2. With length 0, t is 0 and the first return handles the dot, so nothing is
  // divided by a zero length.
  const i128 t = qx * dx + qy * dy;
  const i128 len2 = dx * dx + dy * dy;
  if (t <= 0) return within(qx, qy);
  if (t >= 2 * len2) return within(qx - 2 * dx, qy - 2 * dy);
  // The distance to the line is |cross| / |d|, compared in squares to avoid a root. For
  // (2,2)->(8,2) with width 2, row 2 gives cross = 6 and 36 < 4 * 36, while row 1 gives 18 and 324
  // is too large.
  const i128 cross = qx * dy - qy * dx;
  // A cross of 2^64 or more would overflow when squared. w2 is below 2^62 and len2 below 2^65, so
  // the right side stays below 2^127 and the answer is already no.
  const i128 limit = i128(1) << 64;
  if (cross >= limit || cross <= -limit) return false;  // its square exceeds any w^2 len2
  return u128(cross) * u128(cross) < w2 * u128(len2);
}

// Tests every pixel of the surface, so nothing is clipped and the cost does not depend on the
// length or width of the line.
PointSet ReferenceWide(int width, int height, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                       std::int64_t w) {
  PointSet out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (WideCovers(x, y, x0, y0, x1, y1, w)) out.insert({x, y});
  return out;
}

// The margin check is an EXPECT, so a failure is recorded and the rows are still returned for the
// caller to compare.
std::vector<std::string> DrawWide(int width, int height, int x0, int y0, int x1, int y1, int w) {
  Picture pic(width, height);
  raster::WideLine(pic.Surface(), x0, y0, x1, y1, w, kInk);
  EXPECT_TRUE(pic.MarginIntact());
  return pic.Rows();
}

// The shapes follow from the distance rule. Width 3 is a full square, because a corner has 4 + 4 =
// 8 < 9 in doubled units; width 4 loses its corners, because 9 + 9 = 18 is not below 16.
TEST(WideLine, ZeroLengthIsARoundDotOfTheWidth) {
  using Rows = std::vector<std::string>;
  EXPECT_EQ(DrawWide(7, 7, 3, 3, 3, 3, 2), (Rows{".......", ".......", ".......", "...##..", "...##..", ".......",
                                                  "......."}));
  EXPECT_EQ(DrawWide(7, 7, 3, 3, 3, 3, 3), (Rows{".......", ".......", "..###..", "..###..", "..###..", ".......",
                                                  "......."}));
  EXPECT_EQ(DrawWide(7, 7, 3, 3, 3, 3, 4), (Rows{".......", ".......", "...##..", "..####.", "..####.", "...##..",
                                                  "......."}));
  EXPECT_EQ(DrawWide(7, 7, 3, 3, 3, 3, 5), (Rows{".......", "..###..", ".#####.", ".#####.", ".#####.", "..###..",
                                                  "......."}));
  EXPECT_EQ(DrawWide(9, 9, 4, 4, 4, 4, 7), (Rows{".........", "...###...", "..#####..", ".#######.", ".#######.",
                                                  ".#######.", "..#####..", "...###...", "........."}));
}

// Unlike thin lines, wide lines include both ends and round them. With width 4 the middle rows
// span x = 1..10 but the outer rows only 2..9, where the caps curve away.
TEST(WideLine, HorizontalAndVerticalCoverExactlyWidthRows) {
  using Rows = std::vector<std::string>;
  EXPECT_EQ(DrawWide(12, 6, 2, 2, 8, 2, 2),
            (Rows{"............", "............", "..########..", "..########..", "............", "............"}));
  EXPECT_EQ(DrawWide(12, 6, 2, 2, 8, 2, 3),
            (Rows{"............", ".#########..", ".#########..", ".#########..", "............", "............"}));
  EXPECT_EQ(DrawWide(12, 6, 2, 2, 8, 2, 4),
            (Rows{"............", "..########..", ".##########.", ".##########.", "..########..", "............"}));
  // Drawn the other way round, the same pixels.
  EXPECT_EQ(DrawWide(12, 6, 8, 2, 2, 2, 4), DrawWide(12, 6, 2, 2, 8, 2, 4));
  EXPECT_EQ(DrawWide(6, 12, 2, 2, 2, 8, 2),
            (Rows{"......", "......", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..", "..##..",
                  "......", "......"}));
  EXPECT_EQ(DrawWide(6, 12, 2, 8, 2, 2, 3),
            (Rows{"......", ".###..", ".###..", ".###..", ".###..", ".###..", ".###..", ".###..", ".###..", ".###..",
                  "......", "......"}));
  EXPECT_EQ(DrawWide(6, 12, 2, 2, 2, 8, 4),
            (Rows{"......", "..##..", ".####.", ".####.", ".####.", ".####.", ".####.", ".####.", ".####.", ".####.",
                  "..##..", "......"}));
}

// Six widths with 8^4 end point pairs give 24,576 lines, odd and even widths alike. Ends lie
// inside and outside the surface, so caps and edges are clipped too, and equal end points bring in
// dots.
TEST(WideLine, MatchesTheDistanceRuleAtAnyAngle) {
  const int coords[] = {-9, -2, 0, 3, 6, 10, 15, 21};
  for (int w = 2; w <= 7; ++w)
    for (int x0 : coords)
      for (int y0 : coords)
        for (int x1 : coords)
          for (int y1 : coords) {
            Picture pic(16, 12);
            raster::WideLine(pic.Surface(), x0, y0, x1, y1, w, kInk);
            ASSERT_EQ(pic.PixelsOf(kInk), ReferenceWide(16, 12, x0, y0, x1, y1, w))
                << Describe(x0, y0, x1, y1) << " width " << w;
            ASSERT_TRUE(pic.MarginIntact());
          }
}

// Squares of such lengths pass 64 bits, and half a width can reach across a billion pixels. The
// dot at x = -49997 with width 100001 has radius 50000.5 and so ends at 3.5: columns 0..3 are
// covered and column 4 is not.
TEST(WideLine, HugeCoordinatesAndWidthsClipExactly) {
  struct Case {
    std::int32_t x0, y0, x1, y1, w;
  };
  const Case cases[] = {
      {-2000000000, 5, 2000000000, 5, 3},
      {-2000000000, 5, 2000000000, 7, 4},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 5},
      {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 9},
      {-49997, 6, -49997, 6, 100001},        // a dot whose edge crosses the surface
      {8, -50003, 8, -50003, 100000},        // from above
      {-70000, -70000, 90000, -60000, 100000},
      {-3000, 40, 3000, 1000000000, 1000},
      {-1000000000, 3, -1000000000, 9, INT32_MAX},  // covers everything
      {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, 100000},  // far to the left
      {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX},
      {1000000000, -1000000000, -1000000000, 1000000123, 2000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.x0, c.y0, c.x1, c.y1) + " width " + std::to_string(c.w));
    Picture pic(16, 12);
    raster::WideLine(pic.Surface(), c.x0, c.y0, c.x1, c.y1, c.w, kInk);
    EXPECT_EQ(pic.PixelsOf(kInk), ReferenceWide(16, 12, c.x0, c.y0, c.x1, c.y1, c.w));
    EXPECT_TRUE(pic.MarginIntact());
  }
  // Spot checks that do not lean on the reference.
  Picture band(16, 12);
  // Width 3 reaches 1.5 pixels to either side of y = 5, so rows 4 to 6 are covered from edge to
  // edge.
  raster::WideLine(band.Surface(), -2000000000, 5, 2000000000, 5, 3, kInk);
  PointSet rows;
  for (int y = 4; y <= 6; ++y)
    for (int x = 0; x < 16; ++x) rows.insert({x, y});
  EXPECT_EQ(band.PixelsOf(kInk), rows);

  Picture all(16, 12);
  // The radius is about 1,073,741,823 and the segment lies 1,000,000,000 to the left, so even
  // column 15 is well inside. A start outside the surface must not be taken to mean nothing to
  // draw.
  raster::WideLine(all.Surface(), -1000000000, 3, -1000000000, 9, INT32_MAX, kInk);
  EXPECT_EQ(all.PixelsOf(kInk).size(), 16u * 12u);

  Picture none(16, 12);
  // The reverse case: the line crosses every row of the surface, but at x near -2^31 with a radius
  // of 50,000, so no column is reached.
  raster::WideLine(none.Surface(), INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, 100000, kInk);
  EXPECT_TRUE(none.PixelsOf(kInk).empty());
}

// These widths follow the thin line's rule, including the end point left out, and not the distance
// rule. Comparing whole buffers takes in the margins as well.
TEST(WideLine, WidthOneOrLessDrawsTheThinLine) {
  for (int w : {1, 0, -5}) {
    Picture wide(16, 12), thin(16, 12);
    raster::WideLine(wide.Surface(), 1, 2, 13, 9, w, kInk);
    raster::ThinLine(thin.Surface(), 1, 2, 13, 9, kInk);
    EXPECT_EQ(wide.Buffer(), thin.Buffer()) << "width " << w;
  }
}

// ---- Rectangle fill

TEST(FillRect, PaintsTheHalfOpenRectangleClipped) {
  // l and t are inside the rectangle, r and b are the first column and row past it. The extreme
  // cases matter because r - l would overflow int32 if it were taken before clipping.
  struct Case {
    std::int32_t l, t, r, b;
    int el, et, er, eb;  // expected, clipped
  };
  const Case cases[] = {
      {2, 3, 6, 5, 2, 3, 6, 5},
      {0, 0, 16, 12, 0, 0, 16, 12},
      {-4, -2, 3, 2, 0, 0, 3, 2},
      {14, 10, 30, 40, 14, 10, 16, 12},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 16, 12},
      {INT32_MIN, 5, 1, 6, 0, 5, 1, 6},
      {15, INT32_MIN, INT32_MAX, 1, 15, 0, 16, 1},
      {6, 3, 6, 9, 0, 0, 0, 0},                // no width
      {6, 3, 9, 3, 0, 0, 0, 0},                // no height
      {9, 3, 6, 7, 0, 0, 0, 0},                // right before left
      {INT32_MAX, 0, INT32_MIN, 12, 0, 0, 0, 0},
      {16, 0, 20, 12, 0, 0, 0, 0},             // beside the surface
      {0, -5, 16, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.l, c.t, c.r, c.b));
    Picture pic(16, 12);
    raster::FillRect(pic.Surface(), c.l, c.t, c.r, c.b, kInk);
    // A case with all expected bounds at 0 leaves both loops empty, so the expected set is empty.
    PointSet expected;
    for (int y = c.et; y < c.eb; ++y)
      for (int x = c.el; x < c.er; ++x) expected.insert({x, y});
    EXPECT_EQ(pic.PixelsOf(kInk), expected);
    EXPECT_TRUE(pic.MarginIntact());
  }
}

// ---- Flood fill

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kGreen = 0xFF00FF00;

// Breadth-first, one pixel at a time, 4 neighbours.
void ReferenceFill(Picture& pic, int x, int y, std::uint32_t color, std::uint32_t pixel, raster::FillMode mode) {
  // Collects the region first and paints it afterwards. A start outside the surface changes
  // nothing.
  const int w = pic.Width(), h = pic.Height();
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  const bool surface = mode == raster::FillMode::Surface;
  // The meaning of `color` depends on the mode: in Surface mode it is the colour to replace, in
  // Border mode the colour that stops the fill.
  auto member = [&](int px, int py) { return surface ? pic.At(px, py) == color : pic.At(px, py) != color; };
  // Filling a region with its own colour has no effect, so Surface mode stops early. Border mode
  // must go on even when pixel equals color, since other colours inside the border are still
  // repainted.
  if (!member(x, y) || (surface && pixel == color)) return;
  std::vector<char> seen(std::size_t(w * h), 0);
  std::queue<Point> queue;
  queue.push({x, y});
  // Pixels are marked when they are queued, not when they are taken out, so one reached from
  // several neighbours enters the queue once.
  seen[std::size_t(y * w + x)] = 1;
  std::vector<Point> region;
  while (!queue.empty()) {
    const auto [px, py] = queue.front();
    queue.pop();
    region.push_back({px, py});
    const Point next[] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
    for (const auto& [nx, ny] : next) {
      if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[std::size_t(ny * w + nx)] || !member(nx, ny)) continue;
      seen[std::size_t(ny * w + nx)] = 1;
      queue.push({nx, ny});
    }
  }
  // Painting waits until the search is over, so `member` reads the original colours throughout.
  for (const auto& [px, py] : region) pic.At(px, py) = pixel;
}

// The wall is one pixel per row and touches itself only at corners, so a fill with 8 neighbours
// would cross it. Of 144 pixels, 12 are wall and 66 lie on each side; `above` also holds the wall,
// hence the 78 - 12.
TEST(FloodFill, DoesNotLeakThroughDiagonalSteps) {
  Picture pic(12, 12);
  for (int i = 0; i < 12; ++i) pic.At(i, i) = kBlack;
  raster::FloodFill(pic.Surface(), 0, 5, kPaper, kRed, raster::FillMode::Surface);
  PointSet below, above;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) (y > x ? below : above).insert({x, y});
  EXPECT_EQ(pic.PixelsOf(kRed), below);
  EXPECT_EQ(pic.PixelsOf(kPaper).size(), above.size() - 12);
  EXPECT_TRUE(pic.MarginIntact());
}

TEST(FloodFill, LeavesThePictureAloneWhenThereIsNothingToFill) {
  struct Case {
    const char* what;
    std::int32_t x, y;
    std::uint32_t color, pixel;
    raster::FillMode mode;
  };
  const Case cases[] = {
      {"left of the surface", -1, 3, kPaper, kRed, raster::FillMode::Surface},
      {"right of the surface", 16, 3, kPaper, kRed, raster::FillMode::Surface},
      {"below the surface", 3, 12, kPaper, kRed, raster::FillMode::Surface},
      {"far outside", INT32_MIN, INT32_MAX, kPaper, kRed, raster::FillMode::Surface},
      {"start has another colour", 5, 5, kPaper, kRed, raster::FillMode::Surface},
      {"fill colour equals region colour", 1, 1, kPaper, kPaper, raster::FillMode::Surface},
      {"border mode, start on the border", 5, 5, kBlack, kRed, raster::FillMode::Border},
      {"border mode, outside", 3, -1, kBlack, kRed, raster::FillMode::Border},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture pic(16, 12);
    // Paints columns and rows 4 to 7, so (5,5) is on black and (1,1) is on paper.
    raster::FillRect(pic.Surface(), 4, 4, 8, 8, kBlack);
    // The copy includes the margin, so one comparison shows that neither the picture nor its
    // surroundings changed.
    const std::vector<std::uint32_t> before = pic.Buffer();
    raster::FloodFill(pic.Surface(), c.x, c.y, c.color, c.pixel, c.mode);
    EXPECT_EQ(pic.Buffer(), before);
  }
}

TEST(FloodFill, BorderModePassesThroughPixelsAlreadyInTheFillColour) {
  // The red wall splits the room, but it is not border: the fill must cross it.
  const std::vector<std::pair<char, std::uint32_t>> palette = {{'.', kPaper}, {'B', kBlack}, {'R', kRed},
                                                                {'g', kGreen}};
  Picture pic(
      {
          "..........",
          ".BBBBBBBB.",
          ".B...R..B.",
          ".B.g.R.gB.",
          ".B..RR..B.",
          ".BR.R...B.",
          ".BBBBBBBB.",
          "..........",
      },
      palette);
  // The seed is in the left half. All 6 * 4 = 24 pixels inside the border must turn red, the green
  // ones and the far side of the wall included, while the paper outside stays. Treating red pixels
  // as already filled would stop the fill at the wall.
  raster::FloodFill(pic.Surface(), 2, 2, kBlack, kRed, raster::FillMode::Border);
  EXPECT_EQ(pic.Rows({{kPaper, '.'}, {kBlack, 'B'}, {kRed, 'R'}, {kGreen, 'g'}}),
            (std::vector<std::string>{
                "..........",
                ".BBBBBBBB.",
                ".BRRRRRRB.",
                ".BRRRRRRB.",
                ".BRRRRRRB.",
                ".BRRRRRRB.",
                ".BBBBBBBB.",
                "..........",
            }));
  EXPECT_TRUE(pic.MarginIntact());
}

TEST(FloodFill, FillsAWindingCorridorToTheEnd) {
  // Full-width walls on every fourth row, each with one gap, alternately at the
  // right and the left end.
  auto serpentine = [](int w, int h) {
    auto pic = std::make_unique<Picture>(w, h);
    // For 12 rows the walls are at y = 3, 7 and 11, with gaps at the right, left and right. The
    // fill has to cross each corridor from end to end to reach the next.
    for (int y = 3; y < h; y += 4) {
      for (int x = 0; x < w; ++x) pic->At(x, y) = kBlack;
      pic->At((y / 4) % 2 == 0 ? w - 1 : 0, y) = kPaper;
    }
    return pic;
  };
  for (auto mode : {raster::FillMode::Surface, raster::FillMode::Border}) {
    // The picture holds two colours, so "equal to paper" and "not black" describe the same region
    // and both modes must give the same result.
    const std::uint32_t color = mode == raster::FillMode::Surface ? kPaper : kBlack;
    // The seeds are the start, the middle and the gap in the last wall, so the fill has to run
    // downwards, both ways and upwards.
    for (const Point& seed : {Point{0, 0}, Point{7, 6}, Point{15, 11}}) {
      auto pic = serpentine(16, 12);
      const PointSet walls = pic->PixelsOf(kBlack);
      raster::FloodFill(pic->Surface(), seed.first, seed.second, color, kRed, mode);
      // Three walls of 15 pixels are 45, so 192 - 45 = 147 pixels turn red.
      EXPECT_EQ(pic->PixelsOf(kRed).size(), 16u * 12u - walls.size());
      EXPECT_EQ(pic->PixelsOf(kBlack), walls);
      EXPECT_TRUE(pic->MarginIntact());
    }
    // A picture of screen size, without recursion to run out of.
    auto big = serpentine(3840, 2160);
    // 2160 / 4 = 540 walls of 3839 pixels each. Row 1081 lies in an open corridor, so the fill
    // spreads both up and down from there.
    const std::size_t wallCount = big->Count(kBlack);
    raster::FloodFill(big->Surface(), 1919, 1081, color, kRed, mode);
    EXPECT_EQ(big->Count(kRed), std::size_t(3840) * 2160 - wallCount);
    EXPECT_EQ(big->Count(kBlack), wallCount);
  }
}

TEST(FloodFill, MatchesAPixelByPixelFillOnNoise) {
  // The seed is fixed and the generator's sequence is set by the standard, so a failure can be
  // repeated from the numbers in its message. Adding or removing a draw changes every later
  // picture.
  std::mt19937 rng(20240611);
  const std::uint32_t colours[] = {kPaper, kBlack, kRed};
  for (int image = 0; image < 60; ++image) {
    Picture noise(16, 12);
    // Mostly paper, so regions are large and winding.
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        const unsigned r = rng() % 10;
        noise.At(x, y) = r < 6 ? kPaper : r < 9 ? kBlack : kRed;
      }
    for (int seed = 0; seed < 12; ++seed) {
      const int x = int(rng() % 16), y = int(rng() % 12);
      for (auto mode : {raster::FillMode::Surface, raster::FillMode::Border})
        for (std::uint32_t pixel : {kGreen, kRed, kPaper, kBlack}) {
          // Surface mode takes the colour under the seed, so the start is always in the region.
          // Border mode draws a random border colour, so some starts lie on the border and must
          // change nothing.
          const std::uint32_t color = mode == raster::FillMode::Surface ? noise.At(x, y) : colours[rng() % 3];
          // Both fills work on copies, because `noise` is used again for the other colours, modes
          // and seeds.
          Picture got = noise, want = noise;
          raster::FloodFill(got.Surface(), x, y, color, pixel, mode);
          ReferenceFill(want, x, y, color, pixel, mode);
          // Compares text rows, so a failure prints both pictures; the margin is checked
          // separately below.
          ASSERT_EQ(got.Rows({{kPaper, '.'}, {kBlack, 'B'}, {kRed, 'R'}, {kGreen, 'g'}}),
                    want.Rows({{kPaper, '.'}, {kBlack, 'B'}, {kRed, 'R'}, {kGreen, 'g'}}))
              << "image " << image << " seed (" << x << "," << y << ") mode " << int(mode);
          ASSERT_TRUE(got.MarginIntact());
        }
    }
  }
}

// ---- Drawing one picture onto another

TEST(Blit, CopiesTheOverlapOnly) {
  Picture src(5, 4);
  // Every source pixel has its own value, so a copy that is shifted or takes the wrong row cannot
  // pass.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) src.At(x, y) = 0xFF000000u + std::uint32_t(y * 16 + x);
  // The origins cover full and partial overlaps, and sources that only touch an edge: at -5, 16,
  // -4 and 12 nothing is copied. At (15,-3) exactly one pixel lands, source (0,3) on (15,0).
  const Point origins[] = {{0, 0},  {3, 2},   {13, 10},  {-2, -3}, {-4, 9},         {15, -3},
                           {-5, 0}, {16, 0},  {0, -4},   {0, 12},  {INT32_MIN, 0},  {INT32_MAX, INT32_MAX},
                           {-3, INT32_MIN}};
  for (const auto& [ox, oy] : origins) {
    SCOPED_TRACE(Describe(ox, oy, ox, oy));
    Picture dst(16, 12);
    raster::Blit(dst.Surface(), ox, oy, src.Surface());
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        // 64 bits are needed because x - INT32_MIN does not fit in an int.
        const std::int64_t sx = std::int64_t(x) - ox, sy = std::int64_t(y) - oy;
        const bool covered = sx >= 0 && sy >= 0 && sx < 5 && sy < 4;
        ASSERT_EQ(dst.At(x, y), covered ? src.At(int(sx), int(sy)) : kPaper) << x << "," << y;
      }
    EXPECT_TRUE(dst.MarginIntact());
  }
}

TEST(Blit, OverlappingCopyOntoItselfReadsTheOriginal) {
  // The shifts go down, up, right along a row and up by one row. No single copying order suits
  // them all: for a shift down, copying from the top would read rows that were already
  // overwritten.
  for (const Point& shift : {Point{2, 3}, Point{-3, -2}, Point{4, 0}, Point{0, -1}}) {
    Picture pic(16, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) pic.At(x, y) = std::uint32_t(y * 100 + x);
    // A snapshot from before the call, since the surface is both source and target.
    const Picture original = pic;
    raster::Blit(pic.Surface(), shift.first, shift.second, pic.Surface());
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        const int sx = x - shift.first, sy = y - shift.second;
        // Target pixels with no source keep their old value: with a shift of (2,3), rows 0..2 and
        // columns 0..1 stay as they were.
        const bool covered = sx >= 0 && sy >= 0 && sx < 16 && sy < 12;
        ASSERT_EQ(pic.At(x, y), covered ? original.At(sx, sy) : original.At(x, y))
            << "shift " << shift.first << "," << shift.second << " at " << x << "," << y;
      }
  }
}

}  // namespace
