// The choices the header leaves open:
//
// ThinLine steps one pixel at a time along the major axis (x when |dx| >= |dy|,
// else y), from the start up to, not including, the end. At each step the
// minor coordinate is the ideal line's value rounded to the nearest pixel;
// where the ideal line passes exactly halfway between two pixels, the pixel
// with the smaller minor coordinate wins (the upper one on a flat line, the
// left one on a steep line). That rule does not depend on the direction, so
// A->B plus B covers the same pixels as B->A plus A. A line of length 0 marks
// nothing. Clipping computes the first and last visible step directly and
// resumes the stepping there, so clipped pixels are exactly the unclipped
// line's pixels.
//
// WideLine covers a pixel when its centre lies at a distance of less than w/2
// from the pen's centre segment. For odd w that segment joins the two end
// pixels' centres; for even w it is shifted half a pixel right and down, so a
// horizontal line covers rows y0 - (w-1)/2 .. y0 + w/2 (w rows) and a vertical
// line the corresponding w columns. The ends are round and included; a line
// of length 0 is a round dot w pixels across (2x2 square for w = 2, 3x3 for
// w = 3, 4x4 without its corners for w = 4). Every decision is exact integer
// arithmetic in doubled coordinates (pixel centres at even values). By parity
// no pixel centre ever lies exactly at distance w/2, so no tie rule is needed.
// Widths of 1 or less draw the thin line.
//
// FloodFill joins 4-connected pixels only, so a one-pixel line with diagonal
// steps is a closed border. It is a scanline fill over an explicit stack of
// row spans; each pixel is read a bounded number of times.
#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace raster {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
// Products of two int32 differences with a third factor exceed 64 bits.
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

i128 FloorDiv(i128 a, i128 b) {  // b > 0
  i128 q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

i128 CeilDiv(i128 a, i128 b) {  // b > 0
  i128 q = a / b;
  if (a % b != 0 && a > 0) ++q;
  return q;
}

// Largest r with r * r <= n.
u64 Isqrt64(u64 n) {
  u64 r = static_cast<u64>(std::sqrt(static_cast<double>(n)));
  while (r > 0 && u128(r) * r > n) --r;
  while (u128(r + 1) * (r + 1) <= n) ++r;
  return r;
}

u128 Isqrt128(u128 n) {
  u128 result = 0;
  u128 bit = u128(1) << 126;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= result + bit) {
      n -= result + bit;
      result = (result >> 1) + bit;
    } else {
      result >>= 1;
    }
    bit >>= 2;
  }
  return result;
}

// Integers p with lo <= a * p + b <= hi, as [first, last]; empty when first > last.
struct Range {
  i128 First, Last;
};

constexpr i128 kHuge = i128(1) << 100;

Range Solve(i128 a, i128 b, i128 lo, i128 hi) {
  if (a == 0) return (lo <= b && b <= hi) ? Range{-kHuge, kHuge} : Range{1, 0};
  if (a < 0) {
    a = -a;
    b = -b;
    std::swap(lo, hi);
    lo = -lo;
    hi = -hi;
  }
  return {CeilDiv(lo - b, a), FloorDiv(hi - b, a)};
}

// Thin line along a major axis `a` with minor axis `b`; YMajor says which
// screen axis is the major one.
template <bool YMajor>
void StepLine(const Surface& s, i64 a0, i64 b0, i64 da, i64 db, std::uint32_t pixel) {
  const i64 sizeA = YMajor ? s.Height : s.Width;
  const i64 sizeB = YMajor ? s.Width : s.Height;
  const i64 sa = da > 0 ? 1 : -1;
  const i64 sb = db >= 0 ? 1 : -1;
  const i64 ada = da * sa;
  const i64 adb = db * sb;
  // Minor offset after i steps: m(i) = floor((2 i adb + ada - bias) / (2 ada)).
  // The bias turns exact halves toward the smaller screen coordinate.
  const i64 bias = sb > 0 ? 1 : 0;
  const i64 twoA = 2 * ada;

  i64 first = 0, last = ada - 1;
  if (sa > 0) {
    first = std::max(first, -a0);
    last = std::min(last, sizeA - 1 - a0);
  } else {
    first = std::max(first, a0 - (sizeA - 1));
    last = std::min(last, a0);
  }
  if (first > last) return;

  // Minor offsets that stay inside the surface.
  const i64 mLo = sb > 0 ? -b0 : b0 - (sizeB - 1);
  const i64 mHi = sb > 0 ? sizeB - 1 - b0 : b0;
  if (adb == 0) {
    if (mLo > 0 || mHi < 0) return;
  } else {
    if (mHi < 0) return;
    // m(i) >= M  <=>  i >= ceil((2 ada M - ada + bias) / (2 adb)); m(i) is monotonic.
    const i128 twoB = 2 * i128(adb);
    if (mLo > 0) {
      const i128 iLo = CeilDiv(i128(twoA) * mLo - ada + bias, twoB);
      if (iLo > last) return;
      first = std::max<i64>(first, static_cast<i64>(iLo));
    }
    const i128 iEnd = CeilDiv(i128(twoA) * (i128(mHi) + 1) - ada + bias, twoB);
    if (iEnd - 1 < first) return;
    last = std::min<i64>(last, static_cast<i64>(std::min<i128>(iEnd - 1, last)));
  }

  const i128 num = i128(2) * first * adb + ada - bias;
  i64 m = static_cast<i64>(FloorDiv(num, twoA));
  i64 rem = static_cast<i64>(num - i128(m) * twoA);  // 0 <= rem < 2 ada
  const i64 twoAdb = 2 * adb;

  const i64 a = a0 + sa * first;
  const i64 b = b0 + sb * m;
  std::uint32_t* p = YMajor ? s.Row(std::int32_t(a)) + b : s.Row(std::int32_t(b)) + a;
  const std::ptrdiff_t advA = sa * (YMajor ? s.Stride : 1);
  const std::ptrdiff_t advB = sb * (YMajor ? 1 : s.Stride);
  for (i64 i = first;; ++i) {
    *p = pixel;
    if (i == last) break;
    p += advA;
    rem += twoAdb;
    if (rem >= twoA) {
      rem -= twoA;
      p += advB;
    }
  }
}

}  // namespace

void ThinLine(const Surface& s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
              std::uint32_t pixel) {
  if (s.Empty()) return;
  const i64 dx = i64(x1) - x0, dy = i64(y1) - y0;
  if (dx == 0 && dy == 0) return;
  if (std::abs(dx) >= std::abs(dy))
    StepLine<false>(s, x0, y0, dx, dy, pixel);
  else
    StepLine<true>(s, y0, x0, dy, dx, pixel);
}

void WideLine(const Surface& s, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
              std::int32_t width, std::uint32_t pixel) {
  if (s.Empty()) return;
  if (width <= 1) {
    ThinLine(s, x0, y0, x1, y1, pixel);
    return;
  }
  // Doubled coordinates: pixel p has its centre at 2p, the pen radius is w.
  const i64 w = width;
  const i64 shift = (w % 2 == 0) ? 1 : 0;
  const i64 ax = 2 * i64(x0) + shift, ay = 2 * i64(y0) + shift;
  const i64 bx = 2 * i64(x1) + shift, by = 2 * i64(y1) + shift;
  const i64 dx = i64(x1) - x0, dy = i64(y1) - y0;  // half the doubled direction
  const i128 len2 = i128(dx) * dx + i128(dy) * dy;
  const u64 w2 = u64(w) * u64(w);

  // Within the band, |(X - ax) dy - (Y - ay) dx| < w sqrt(len2); as an
  // integer bound, |...| <= band.
  i128 band = -1;
  if (len2 != 0) {
    const u128 t2 = u128(w2) * u128(len2);
    const u128 r = Isqrt128(t2);
    band = i128(r * r == t2 ? r - 1 : r);
  }

  // Rows whose doubled Y lies strictly within w of the segment's Y span.
  const i64 yMin = std::min(ay, by) - w + 1, yMax = std::max(ay, by) + w - 1;
  const i64 rowFirst = std::max<i64>(0, static_cast<i64>(CeilDiv(yMin, 2)));
  const i64 rowLast = std::min<i64>(s.Height - 1, static_cast<i64>(FloorDiv(yMax, 2)));

  for (i64 py = rowFirst; py <= rowLast; ++py) {
    const i64 Y = 2 * py;
    i128 lo = kHuge, hi = -kHuge;
    auto add = [&](i128 first, i128 last) {
      if (first > last) return;
      lo = std::min(lo, first);
      hi = std::max(hi, last);
    };
    // The round ends: (X - cx)^2 < w^2 - (Y - cy)^2.
    auto cap = [&](i64 cx, i64 cy) {
      const i64 ey = Y - cy;
      if (ey <= -w || ey >= w) return;
      const u64 q = w2 - u64(ey * ey);
      const i64 t = static_cast<i64>(Isqrt64(q - 1));
      add(CeilDiv(cx - t, 2), FloorDiv(cx + t, 2));
    };
    cap(ax, ay);
    cap(bx, by);
    if (band >= 0) {
      // X = 2 px: the perpendicular distance and the projection onto the segment.
      const Range across = Solve(2 * i128(dy), -i128(ax) * dy - i128(Y - ay) * dx, -band, band);
      const Range along = Solve(2 * i128(dx), -i128(ax) * dx + i128(Y - ay) * dy, 0, 2 * len2);
      add(std::max(across.First, along.First), std::min(across.Last, along.Last));
    }
    lo = std::max<i128>(lo, 0);
    hi = std::min<i128>(hi, s.Width - 1);
    if (lo > hi) continue;
    std::uint32_t* row = s.Row(std::int32_t(py));
    std::fill(row + static_cast<i64>(lo), row + static_cast<i64>(hi) + 1, pixel);
  }
}

void FillRect(const Surface& s, std::int32_t left, std::int32_t top, std::int32_t right,
              std::int32_t bottom, std::uint32_t pixel) {
  if (s.Empty()) return;
  const i64 x0 = std::max<i64>(left, 0), x1 = std::min<i64>(right, s.Width);
  const i64 y0 = std::max<i64>(top, 0), y1 = std::min<i64>(bottom, s.Height);
  if (x0 >= x1 || y0 >= y1) return;
  for (i64 y = y0; y < y1; ++y) {
    std::uint32_t* row = s.Row(std::int32_t(y));
    std::fill(row + x0, row + x1, pixel);
  }
}

namespace {

// One bit per pixel, rows allocated on first use, so a small fill on a large
// picture stays small.
class VisitedRows {
 public:
  VisitedRows(std::int32_t width, std::int32_t height)
      : FWords((std::size_t(width) + 63) / 64), FRows(std::size_t(height)) {}

  bool Test(std::int32_t x, std::int32_t y) const {
    const std::uint64_t* row = FRows[std::size_t(y)].get();
    return row != nullptr && (row[std::size_t(x) / 64] >> (x % 64) & 1) != 0;
  }

  void SetRun(std::int32_t x0, std::int32_t x1, std::int32_t y) {  // x0..x1 inclusive
    auto& row = FRows[std::size_t(y)];
    if (!row) row = std::make_unique<std::uint64_t[]>(FWords);
    for (std::int32_t x = x0; x <= x1; ++x) row[std::size_t(x) / 64] |= std::uint64_t{1} << (x % 64);
  }

 private:
  std::size_t FWords;
  std::vector<std::unique_ptr<std::uint64_t[]>> FRows;
};

// Row `Y` is to be searched over [X1, X2], which the run just painted on row
// Y - Dy covers.
struct Span {
  std::int32_t Y, X1, X2, Dy;
};

// Scanline fill. Inside(row, x, y) says whether a pixel still belongs to the
// region; painting a run must make it false for those pixels (Mark does that
// where painting alone does not).
template <class InsideFn, class MarkFn>
void ScanFill(const Surface& s, std::int32_t x, std::int32_t y, std::uint32_t pixel, InsideFn inside,
              MarkFn mark) {
  std::vector<Span> stack;
  const std::int32_t w = s.Width, h = s.Height;
  auto paintRun = [&](std::uint32_t* row, std::int32_t x0, std::int32_t x1, std::int32_t ry) {
    mark(x0, x1, ry);
    std::fill(row + x0, row + x1 + 1, pixel);
  };
  auto push = [&](std::int32_t ry, std::int32_t x0, std::int32_t x1, std::int32_t dy) {
    if (ry >= 0 && ry < h && x0 <= x1) stack.push_back({ry, x0, x1, dy});
  };

  // The seed's run, then both neighbouring rows.
  {
    std::uint32_t* row = s.Row(y);
    std::int32_t l = x, r = x;
    while (l > 0 && inside(row, l - 1, y)) --l;
    while (r + 1 < w && inside(row, r + 1, y)) ++r;
    paintRun(row, l, r, y);
    push(y + 1, l, r, 1);
    push(y - 1, l, r, -1);
  }

  while (!stack.empty()) {
    const Span sp = stack.back();
    stack.pop_back();
    std::uint32_t* row = s.Row(sp.Y);
    std::int32_t cx = sp.X1;
    std::int32_t start;
    if (inside(row, cx, sp.Y)) {
      start = cx;
      while (start > 0 && inside(row, start - 1, sp.Y)) --start;
    } else {
      ++cx;
      while (cx <= sp.X2 && !inside(row, cx, sp.Y)) ++cx;
      if (cx > sp.X2) continue;
      start = cx;
    }
    for (;;) {
      std::int32_t end = std::max(start, cx);
      while (end + 1 < w && inside(row, end + 1, sp.Y)) ++end;
      paintRun(row, start, end, sp.Y);
      // Onward first, then the parts that reach past the parent run back
      // toward it: those are usually short and popped at once, which keeps
      // the stack small in winding corridors.
      push(sp.Y + sp.Dy, start, end, sp.Dy);
      push(sp.Y - sp.Dy, start, sp.X1 - 1, -sp.Dy);
      push(sp.Y - sp.Dy, sp.X2 + 1, end, -sp.Dy);
      cx = end + 2;  // end + 1 is outside the region
      while (cx <= sp.X2 && !inside(row, cx, sp.Y)) ++cx;
      if (cx > sp.X2) break;
      start = cx;
    }
  }
}

}  // namespace

void FloodFill(const Surface& s, std::int32_t x, std::int32_t y, std::uint32_t color, std::uint32_t pixel,
               FillMode mode) {
  if (s.Empty() || x < 0 || y < 0 || x >= s.Width || y >= s.Height) return;
  const std::uint32_t start = s.Row(y)[x];
  auto noMark = [](std::int32_t, std::int32_t, std::int32_t) {};
  auto same = [color](const std::uint32_t* row, std::int32_t px, std::int32_t) { return row[px] == color; };
  auto notBorder = [color](const std::uint32_t* row, std::int32_t px, std::int32_t) { return row[px] != color; };
  if (mode == FillMode::Surface) {
    if (start != color || pixel == color) return;
    ScanFill(s, x, y, pixel, same, noMark);
    return;
  }
  if (start == color) return;
  if (pixel == color) {
    // Painted pixels become border, so the region shrinks as it is filled.
    ScanFill(s, x, y, pixel, notBorder, noMark);
    return;
  }
  // Painted pixels still differ from the border, so they need marking.
  VisitedRows visited(s.Width, s.Height);
  auto unvisited = [&](const std::uint32_t* row, std::int32_t px, std::int32_t py) {
    return notBorder(row, px, py) && !visited.Test(px, py);
  };
  auto mark = [&visited](std::int32_t x0, std::int32_t x1, std::int32_t py) { visited.SetRun(x0, x1, py); };
  ScanFill(s, x, y, pixel, unvisited, mark);
}

void Blit(const Surface& dst, std::int32_t x, std::int32_t y, const Surface& src) {
  if (dst.Empty() || src.Empty()) return;
  const i64 x0 = std::max<i64>(x, 0), x1 = std::min<i64>(i64(x) + src.Width, dst.Width);
  const i64 y0 = std::max<i64>(y, 0), y1 = std::min<i64>(i64(y) + src.Height, dst.Height);
  if (x0 >= x1 || y0 >= y1) return;
  const std::size_t bytes = std::size_t(x1 - x0) * sizeof(std::uint32_t);
  auto copyRow = [&](i64 dy) {
    std::memmove(dst.Row(std::int32_t(dy)) + x0, src.Row(std::int32_t(dy - y)) + (x0 - x), bytes);
  };
  // A picture drawn onto itself moved down must copy its rows bottom up.
  if (std::greater<const std::uint32_t*>()(dst.Row(std::int32_t(y0)) + x0,
                                           src.Row(std::int32_t(y0 - y)) + (x0 - x))) {
    for (i64 dy = y1 - 1; dy >= y0; --dy) copyRow(dy);
  } else {
    for (i64 dy = y0; dy < y1; ++dy) copyRow(dy);
  }
}

}  // namespace raster
