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
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace raster {
namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;
// Products of two int32 differences with a third factor exceed 64 bits.
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// Writes `pixel` to p[0 .. n - 1] four at a time: the compiler's own loop
// stores one word per step, and runs of a few dozen pixels are what wide
// lines and fills are made of.
void FillRun(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t pixel) {
  if (n < 4) {
    for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = pixel;
    return;
  }
  const std::uint32_t quad[4] = {pixel, pixel, pixel, pixel};
  std::ptrdiff_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(p + i, quad, sizeof quad);
  std::memcpy(p + n - 4, quad, sizeof quad);  // the last few, overlapping
}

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

// ---- Wide lines near the surface, in 64 bits and without a division per row

i64 FloorDiv64(i64 a, i64 b) {  // b > 0
  const i64 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// floor((n0 + k step) / a) for k = 0, 1, 2, ..., one k after another; a > 0.
class FloorSteps {
public:
  FloorSteps() = default;
  FloorSteps(i64 n0, i64 a, i64 step)
      : FA(a), FQ(FloorDiv64(n0, a)), FR(n0 - FQ * a), FStepQ(FloorDiv64(step, a)), FStepR(step - FStepQ * a) {}
  i64 Value() const { return FQ; }
  void Next() {
    FQ += FStepQ;
    FR += FStepR;
    if (FR >= FA) {
      FR -= FA;
      ++FQ;
    }
  }

private:
  i64 FA = 1, FQ = 0, FR = 0, FStepQ = 0, FStepR = 0;  // 0 <= FR < FA
};

constexpr i64 kHuge64 = i64(1) << 62;

// Solve(a, b, lo, hi) with b growing by db from one row to the next.
class RangeSteps {
public:
  RangeSteps(i64 a, i64 b, i64 db, i64 lo, i64 hi) {
    if (a < 0) {
      a = -a;
      b = -b;
      db = -db;
      std::swap(lo, hi);
      lo = -lo;
      hi = -hi;
    }
    FA = a;
    FB = b;
    FDb = db;
    FLo = lo;
    FHi = hi;
    if (a != 0) {
      FFirst = FloorSteps(lo - b + a - 1, a, -db);  // ceil((lo - b) / a)
      FLast = FloorSteps(hi - b, a, -db);
    }
  }
  i64 First() const { return FA != 0 ? FFirst.Value() : (FLo <= FB && FB <= FHi ? -kHuge64 : 1); }
  i64 Last() const { return FA != 0 ? FLast.Value() : (FLo <= FB && FB <= FHi ? kHuge64 : 0); }
  void Next() {
    if (FA != 0) {
      FFirst.Next();
      FLast.Next();
    } else {
      FB += FDb;
    }
  }

private:
  i64 FA, FB, FDb, FLo, FHi;
  FloorSteps FFirst, FLast;
};

// A round end on the rows from top to bottom: the largest t with
// t^2 < w^2 - (Y - cy)^2 changes by little from row to row, so it is walked
// rather than taken as a square root each time.
class CapSteps {
public:
  CapSteps(i64 cx, i64 cy, i64 w) : FCx(cx), FCy(cy), FW(w) {}
  // Pixel columns [first, last] on the row at doubled Y; first > last when none.
  void At(i64 Y, i64& first, i64& last) {
    const i64 ey = Y - FCy;
    if (ey <= -FW || ey >= FW) {
      first = 1;
      last = 0;
      return;
    }
    const i64 q = FW * FW - ey * ey;  // >= 1
    if (FT < 0) {
      FT = static_cast<i64>(Isqrt64(u64(q - 1)));
    } else {
      while ((FT + 1) * (FT + 1) < q) ++FT;
      while (FT * FT >= q) --FT;
    }
    first = (FCx - FT + 1) >> 1;  // ceil((cx - t) / 2)
    last = (FCx + FT) >> 1;
  }

private:
  i64 FCx, FCy, FW;
  i64 FT = -1;
};

// Coordinates and widths up to this keep every product in the wide line's
// tests below 2^54, far from the limit of 64 bits.
constexpr i64 kNear = i64(1) << 24;

// WideLine for ends and width within kNear, in doubled coordinates as
// there; the same pixels.
void WideLineNear(const Surface& s, i64 ax, i64 ay, i64 bx, i64 by, i64 dx, i64 dy, i64 w, std::uint32_t pixel) {
  const i64 len2 = dx * dx + dy * dy;
  i64 band = -1;
  if (len2 != 0) {
    // floor(w sqrt(len2)) from a floating-point guess, made exact; t2 < 2^100.
    const u128 t2 = u128(u64(w * w)) * u64(len2);
    u64 r = static_cast<u64>(std::sqrt(double(w * w) * double(len2)));
    while (u128(r) * r > t2) --r;
    while (u128(r + 1) * (r + 1) <= t2) ++r;
    band = i64(u128(r) * r == t2 ? r - 1 : r);
  }
  const i64 yMin = std::min(ay, by) - w + 1;
  const i64 top = -((-yMin) >> 1);  // the first row of the shape
  // The shape is symmetric about the segment's midpoint: row py with the
  // span [lo, hi] mirrors to row my - py with [mx - hi, mx - lo]. So only
  // rows down to the middle one are worked out, those that are visible
  // themselves or through their mirror.
  const i64 mx = (ax + bx) >> 1, my = (ay + by) >> 1;
  const i64 half = my >> 1;
  const i64 h = s.Height;
  auto put = [&](i64 py, i64 lo, i64 hi) {
    if (py < 0 || py >= h) return;
    lo = std::max<i64>(lo, 0);
    hi = std::min<i64>(hi, s.Width - 1);
    if (lo <= hi) FillRun(s.Row(std::int32_t(py)) + lo, hi - lo + 1, pixel);
  };
  auto rows = [&](i64 first, i64 last) {
    if (first > last) return;
    const i64 Y0 = 2 * first;
    CapSteps capA(ax, ay, w), capB(bx, by, w);
    RangeSteps across(2 * dy, -ax * dy - (Y0 - ay) * dx, -2 * dx, -band, band);
    RangeSteps along(2 * dx, -ax * dx + (Y0 - ay) * dy, 2 * dy, 0, 2 * len2);
    for (i64 py = first; py <= last; ++py) {
      i64 lo = kHuge64, hi = -kHuge64;
      auto add = [&](i64 from, i64 to) {
        if (from > to) return;
        lo = std::min(lo, from);
        hi = std::max(hi, to);
      };
      i64 from, to;
      capA.At(2 * py, from, to);
      add(from, to);
      capB.At(2 * py, from, to);
      add(from, to);
      if (band >= 0) {
        add(std::max(across.First(), along.First()), std::min(across.Last(), along.Last()));
        across.Next();
        along.Next();
      }
      if (lo > hi) continue;
      put(py, lo, hi);
      if (my - py != py) put(my - py, mx - hi, mx - lo);
    }
  };
  // Upper rows seen directly, and upper rows whose mirror is seen.
  i64 f1 = std::max<i64>(top, 0), l1 = std::min<i64>(half, h - 1);
  i64 f2 = std::max<i64>(top, my - (h - 1)), l2 = std::min<i64>(half, my);
  if (f1 > l1) std::swap(f1, f2), std::swap(l1, l2);
  if (f2 <= l2 && f2 <= l1 + 1 && f1 <= l2 + 1) {
    rows(std::min(f1, f2), std::max(l1, l2));
  } else {
    rows(f1, l1);
    rows(f2, l2);
  }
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
  if (a0 >= 0 && a0 < sizeA && b0 >= 0 && b0 < sizeB && a0 + da >= 0 && a0 + da < sizeA && b0 + db >= 0 &&
      b0 + db < sizeB) {
    // Both ends inside: so is every pixel between them, and the short
    // strokes of a drag need none of the clipping arithmetic below.
    i64 rem = ada - bias;  // m(0) = 0
    std::uint32_t* p = YMajor ? s.Row(std::int32_t(a0)) + b0 : s.Row(std::int32_t(b0)) + a0;
    const std::ptrdiff_t advA = sa * (YMajor ? s.Stride : 1);
    const std::ptrdiff_t advB = sb * (YMajor ? 1 : s.Stride);
    const i64 twoAdb = 2 * adb;
    for (i64 i = 0;; ++i) {
      *p = pixel;
      if (i == last) break;
      p += advA;
      rem += twoAdb;
      if (rem >= twoA) {
        rem -= twoA;
        p += advB;
      }
    }
    return;
  }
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
  if (w <= kNear && std::abs(i64(x0)) <= kNear && std::abs(i64(y0)) <= kNear && std::abs(i64(x1)) <= kNear &&
      std::abs(i64(y1)) <= kNear) {
    WideLineNear(s, ax, ay, bx, by, dx, dy, w, pixel);
    return;
  }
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
    FillRun(row + static_cast<i64>(lo), static_cast<i64>(hi - lo) + 1, pixel);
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
    FillRun(row + x0, x1 - x0, pixel);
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

// The first x in [from, to) with (row[x] == color) == equal, or `to`.
// Fills spend their time scanning rows for the ends of runs, so four or
// eight pixels are compared at once where the processor has the vectors.
std::int32_t FindFirst(const std::uint32_t* row, std::int32_t from, std::int32_t to, std::uint32_t color,
                       bool equal) {
  std::int32_t x = from;
#if defined(__SSE2__)
  const __m128i c = _mm_set1_epi32(std::int32_t(color));
  const int flip = equal ? 0 : 0xFF;
  for (; x + 8 <= to; x += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4));
    const int mask = (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, c))) |
                      _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(b, c))) << 4) ^
                     flip;
    if (mask != 0) return x + std::countr_zero(unsigned(mask));
  }
#endif
  for (; x < to; ++x)
    if ((row[x] == color) == equal) return x;
  return to;
}

// The last x in [downTo, from] with (row[x] == color) == equal, or downTo - 1.
std::int32_t FindLast(const std::uint32_t* row, std::int32_t from, std::int32_t downTo, std::uint32_t color,
                      bool equal) {
  std::int32_t x = from;
#if defined(__SSE2__)
  const __m128i c = _mm_set1_epi32(std::int32_t(color));
  const int flip = equal ? 0 : 0xFF;
  for (; x - 7 >= downTo; x -= 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 7));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 3));
    const int mask = (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, c))) |
                      _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(b, c))) << 4) ^
                     flip;
    if (mask != 0) return x - 7 + (31 - std::countl_zero(unsigned(mask)));
  }
#endif
  for (; x >= downTo; --x)
    if ((row[x] == color) == equal) return x;
  return downTo - 1;
}

// A region of the pixels that equal `Color` (Equal) or differ from it.
struct ColorRegion {
  std::uint32_t Color;
  bool Equal;

  bool Inside(const std::uint32_t* row, std::int32_t x, std::int32_t) const { return (row[x] == Color) == Equal; }
  std::int32_t FirstInside(const std::uint32_t* row, std::int32_t from, std::int32_t to, std::int32_t) const {
    return FindFirst(row, from, to, Color, Equal);
  }
  std::int32_t FirstOutside(const std::uint32_t* row, std::int32_t from, std::int32_t to, std::int32_t) const {
    return FindFirst(row, from, to, Color, !Equal);
  }
  std::int32_t LastOutside(const std::uint32_t* row, std::int32_t from, std::int32_t downTo, std::int32_t) const {
    return FindLast(row, from, downTo, Color, !Equal);
  }
  void Mark(std::int32_t, std::int32_t, std::int32_t) {}
};

// The pixels that differ from the border colour and have not been painted
// yet: painting with a colour other than the border's leaves them inside by
// colour, so painted runs are marked.
class UnvisitedRegion {
public:
  UnvisitedRegion(std::uint32_t border, std::int32_t width, std::int32_t height)
      : FBorder(border), FVisited(width, height) {}

  bool Inside(const std::uint32_t* row, std::int32_t x, std::int32_t y) const {
    return row[x] != FBorder && !FVisited.Test(x, y);
  }
  std::int32_t FirstInside(const std::uint32_t* row, std::int32_t from, std::int32_t to, std::int32_t y) const {
    while (from < to && !Inside(row, from, y)) ++from;
    return from;
  }
  std::int32_t FirstOutside(const std::uint32_t* row, std::int32_t from, std::int32_t to, std::int32_t y) const {
    while (from < to && Inside(row, from, y)) ++from;
    return from;
  }
  std::int32_t LastOutside(const std::uint32_t* row, std::int32_t from, std::int32_t downTo, std::int32_t y) const {
    while (from >= downTo && Inside(row, from, y)) --from;
    return from;
  }
  void Mark(std::int32_t x0, std::int32_t x1, std::int32_t y) { FVisited.SetRun(x0, x1, y); }

private:
  std::uint32_t FBorder;
  VisitedRows FVisited;
};

// Scanline fill of `region`; painting a run must take its pixels out of the
// region (Mark does that where painting alone does not).
template <class Region>
Bounds ScanFill(const Surface& s, std::int32_t x, std::int32_t y, std::uint32_t pixel, Region& region) {
  // A move in fill mode fills N times; the stack's memory is kept for the
  // next fill unless a large one grew it.
  thread_local std::vector<Span> stack;
  struct Release {
    ~Release() {
      stack.clear();
      if (stack.capacity() > (std::size_t{1} << 16)) std::vector<Span>().swap(stack);
    }
  } release;
  const std::int32_t w = s.Width, h = s.Height;
  // Runs are painted a row at a time, so the rows' extent costs two
  // comparisons a run.
  std::int32_t left = x, right = x, top = y, bottom = y;
  auto paintRun = [&](std::uint32_t* row, std::int32_t x0, std::int32_t x1, std::int32_t ry) {
    region.Mark(x0, x1, ry);
    FillRun(row + x0, x1 - x0 + 1, pixel);
    left = std::min(left, x0);
    right = std::max(right, x1);
    top = std::min(top, ry);
    bottom = std::max(bottom, ry);
  };
  auto push = [&](std::int32_t ry, std::int32_t x0, std::int32_t x1, std::int32_t dy) {
    if (ry >= 0 && ry < h && x0 <= x1) stack.push_back({ry, x0, x1, dy});
  };

  // The seed's run, then both neighbouring rows.
  {
    std::uint32_t* row = s.Row(y);
    const std::int32_t l = region.LastOutside(row, x - 1, 0, y) + 1;
    const std::int32_t r = region.FirstOutside(row, x + 1, w, y) - 1;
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
    if (region.Inside(row, cx, sp.Y)) {
      start = region.LastOutside(row, cx - 1, 0, sp.Y) + 1;
    } else {
      cx = region.FirstInside(row, cx + 1, sp.X2 + 1, sp.Y);
      if (cx > sp.X2) continue;
      start = cx;
    }
    for (;;) {
      const std::int32_t end = region.FirstOutside(row, std::max(start, cx) + 1, w, sp.Y) - 1;
      paintRun(row, start, end, sp.Y);
      // Onward first, then the parts that reach past the parent run back
      // toward it: those are usually short and popped at once, which keeps
      // the stack small in winding corridors.
      push(sp.Y + sp.Dy, start, end, sp.Dy);
      push(sp.Y - sp.Dy, start, sp.X1 - 1, -sp.Dy);
      push(sp.Y - sp.Dy, sp.X2 + 1, end, -sp.Dy);
      cx = end + 2;  // end + 1 is outside the region
      if (cx > sp.X2) break;
      cx = region.FirstInside(row, cx, sp.X2 + 1, sp.Y);
      if (cx > sp.X2) break;
      start = cx;
    }
  }
  return {left, top, right + 1, bottom + 1};
}

}  // namespace

Bounds FloodFill(const Surface& s, std::int32_t x, std::int32_t y, std::uint32_t color, std::uint32_t pixel,
                 FillMode mode) {
  if (s.Empty() || x < 0 || y < 0 || x >= s.Width || y >= s.Height) return {};
  const std::uint32_t start = s.Row(y)[x];
  if (mode == FillMode::Surface) {
    if (start != color || pixel == color) return {};
    ColorRegion same{color, true};
    return ScanFill(s, x, y, pixel, same);
  }
  if (start == color) return {};
  if (pixel == color) {
    // Painted pixels become border, so the region shrinks as it is filled.
    ColorRegion notBorder{color, false};
    return ScanFill(s, x, y, pixel, notBorder);
  }
  UnvisitedRegion unvisited(color, s.Width, s.Height);
  return ScanFill(s, x, y, pixel, unvisited);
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
