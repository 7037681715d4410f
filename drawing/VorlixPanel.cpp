#include "VorlixPanel.h"

#include "Dialogs.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The step between copies is 6.28 / N, not 2*pi / N: the gap from the last
// copy back to the first is a little wider than the others. Held in
// extended precision.
constexpr long double kTurn = 6.28L;

// Whole pixels as 32-bit coordinates; a point far outside saturates.
std::int32_t Saturate(long double v) {
  if (v >= 2147483647.0L) return 2147483647;
  if (v <= -2147483648.0L) return -2147483647 - 1;
  return static_cast<std::int32_t>(v);
}

std::int32_t Saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// v rounded to a whole number in the default rounding mode (halfway cases
// to even), as nearbyint rounds; |v| < 2^62. nearbyint saves and restores
// the floating-point state and a conversion to an integer switches the
// rounding mode, each costing more than the rest of a turn. With the x87's
// 64-bit significand, adding 1.5 * 2^63 leaves no bits below the units, so
// the sum is rounded by the addition itself and its significand holds the
// result plus 0xC000000000000000.
std::int64_t RoundHalfEven(long double v) {
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
  const long double sum = v + 0x1.8p63L;
  std::uint64_t significand;
  std::memcpy(&significand, &sum, sizeof significand);
  return static_cast<std::int64_t>(significand - 0xC000000000000000u);
#else
  return std::llrint(v);
#endif
}

// The point `d` from the centre (cx, cy) turned by the angle whose cosine
// and sine are c and s. The turned offsets stay below 2^33, so the sums are
// exact.
inline TPoint Turned(TPoint d, long double c, long double s, std::int32_t cx, std::int32_t cy) {
  const long double dx = d.X, dy = d.Y;
  const std::int64_t x = RoundHalfEven(c * dx - s * dy) + cx;
  const std::int64_t y = RoundHalfEven(c * dy + s * dx) + cy;
  return Point(Saturate(x), Saturate(y));
}

// The toolkit keeps a repaint's area as horizontal bands, cutting a
// rectangle wherever another's top or bottom edge falls beside it, and each
// piece costs a request to the display server and a report to each of its
// damage listeners. So rectangles whose rows overlap get one common top and
// bottom, and stay whole; within a row, those that then overlap or touch
// become one. In place, as a row never gives more rectangles than it took.
void ArrangeInRows(std::vector<TRect>& rects) {
  std::sort(rects.begin(), rects.end(), [](const TRect& a, const TRect& b) { return a.Top < b.Top; });
  std::size_t arranged = 0;
  for (std::size_t first = 0; first < rects.size();) {
    std::int32_t bottom = rects[first].Bottom;
    std::size_t end = first + 1;
    while (end < rects.size() && rects[end].Top < bottom) bottom = std::max(bottom, rects[end++].Bottom);
    const std::int32_t top = rects[first].Top;
    std::sort(rects.begin() + std::ptrdiff_t(first), rects.begin() + std::ptrdiff_t(end),
              [](const TRect& a, const TRect& b) { return a.Left < b.Left; });
    TRect joined = Rect(rects[first].Left, top, rects[first].Right, bottom);
    for (std::size_t i = first + 1; i < end; ++i) {
      const TRect r = rects[i];
      if (r.Left <= joined.Right) {
        joined.Right = std::max(joined.Right, r.Right);
      } else {
        rects[arranged++] = joined;
        joined = Rect(r.Left, top, r.Right, bottom);
      }
    }
    rects[arranged++] = joined;
    first = end;
  }
  rects.resize(arranged);
}

}  // namespace

TVorlixPanel::TVorlixPanel(TComponent* AOwner) : TPanel(AOwner) {
  Bitmap = std::make_unique<TBitmap>();
  // What is drawn shows with the next move (PanelMouseMove).
  Bitmap->Canvas()->TrackChanges(true);
  OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) { PanelMouseDown(s, b, sh, x, y); };
  OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) { PanelMouseUp(s, b, sh, x, y); };
  OnResize = [this](TObject* s) { PanelResize(s); };
  SetDoubleBuffered(true);
  Reflections = 16;
  // The name assistive technology reads; the panel never paints its caption.
  SetCaption("Picture");
}

TVorlixPanel::~TVorlixPanel() = default;

void TVorlixPanel::AddChanged(const TRect& rect) {
  if (rect.Left < rect.Right && rect.Top < rect.Bottom) FChanged.push_back(rect);
}

// The copies' angles depend on N alone, and every move needs the cosine and
// sine of each: they are worked out when N changes, from the very angles a
// move accumulates, since cosl and sinl cost more than drawing a short
// segment. Counts above the largest the program sets are not kept.
const TVorlixPanel::TTurn* TVorlixPanel::Turns(std::int32_t n) {
  if (n <= 0 || n > kMaxReflections) return nullptr;
  if (n != FTurnsFor) {
    FTurns.clear();
    double angle = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      const long double a = angle;
      FTurns.push_back({std::cos(a), std::sin(a)});
      angle = static_cast<double>(angle + kTurn / n);
    }
    FTurnsFor = n;
  }
  return FTurns.data();
}

void TVorlixPanel::Paint() { Canvas()->Draw(0, 0, Bitmap.get()); }

TRect TVorlixPanel::OpaqueRect() { return Rect(0, 0, Bitmap->Width(), Bitmap->Height()); }

void TVorlixPanel::PanelResize(TObject*) {
  // Width then height in one step, so a failed resize keeps the picture
  // whole and no intermediate size can exceed the limit.
  Bitmap->SetSize(Width(), Height());
}

TCanvas* TVorlixPanel::DrawCanvas() { return Bitmap->Canvas(); }

void TVorlixPanel::SavePicture(const std::string& FileName) {
  Bitmap->SaveToFile(FileName);
  ShowMessage("Done!");
}

void TVorlixPanel::LoadPicture(const std::string& FileName) {
  TCanvas* canvas = Bitmap->Canvas();
  if (FileName.empty()) {
    canvas->Brush()->SetColor(clWhite);
    canvas->FillRect(Rect(0, 0, Width(), Height()));
  } else {
    // The picture changes only once the file has been read, so a file
    // that does not load leaves the user's picture as it was.
    Bitmap->LoadFromFile(FileName);
    canvas->Brush()->SetColor(clWhite);
  }
  // The whole panel repaints, so nothing drawn before needs showing again.
  canvas->TakeChangedRect();
  FChanged.clear();
  Invalidate();
}

void TVorlixPanel::PanelMouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) {
  OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { PanelMouseMove(s, sh, x, y); };
  LastPoint = Point(-1, -1);
  // A hidden panel shows everything when it is shown again, so its
  // strokes keep no count of what they change.
  Bitmap->Canvas()->TrackChanges(Visible());
  if (FillMode) DrawSegment(Point(X, Y), Point(X, Y));
}

void TVorlixPanel::PanelMouseMove(TObject*, TShiftState, int X, int Y) {
  Bitmap->Canvas()->TrackChanges(Visible());
  if (LastPoint.X != -1 && LastPoint.Y != -1) {
    const TPoint from = CenterOffset(LastPoint.X, LastPoint.Y), to = CenterOffset(X, Y);
    const std::int32_t cx = Width() / 2, cy = Height() / 2;
    if (const TTurn* turns = Turns(Reflections)) {
      // A drag's move starts where the one before ended: its turned copies
      // were worked out then, unless the count or the panel's size changed.
      const bool known = FEnded.N == Reflections && FEnded.Cx == cx && FEnded.Cy == cy && FEnded.At == LastPoint;
      FEnded.N = 0;  // until every copy below is stored
      for (std::int32_t i = 0; i < Reflections; ++i) {
        const TTurn t = turns[i];
        const TPoint P1 = known ? FEnded.Copies[std::size_t(i)] : Turned(from, t.Cos, t.Sin, cx, cy);
        const TPoint P2 = Turned(to, t.Cos, t.Sin, cx, cy);
        FEnded.Copies[std::size_t(i)] = P2;
        DrawSegment(P1, P2);
      }
      FEnded.At = Point(X, Y);
      FEnded.Cx = cx;
      FEnded.Cy = cy;
      FEnded.N = Reflections;
    } else {
      double Angle = 0;
      for (std::int32_t i = 0; i < Reflections; ++i) {
        const long double a = Angle, c = std::cos(a), s = std::sin(a);
        DrawSegment(Turned(from, c, s, cx, cy), Turned(to, c, s, cx, cy));
        Angle = static_cast<double>(Angle + kTurn / Reflections);
      }
    }
  }
  // What the move and anything before it drew is shown at once, in
  // rectangles around the copies that the toolkit keeps whole; the rest of
  // the panel already shows the picture. A hidden panel shows everything
  // when shown.
  if (Visible()) {
    AddChanged(Bitmap->Canvas()->TakeChangedRect());
    ArrangeInRows(FChanged);
    Refresh(FChanged);
    FChanged.clear();
  }
  LastPoint = Point(X, Y);
}

void TVorlixPanel::PanelMouseUp(TObject*, TMouseButton, TShiftState, int, int) {
  OnMouseMove = nullptr;
  LastPoint = Point(-1, -1);
}

TPoint TVorlixPanel::CenterOffset(std::int32_t X, std::int32_t Y) {
  return Point(Saturate(static_cast<long double>(std::int64_t{X} - Width() / 2)),
               Saturate(static_cast<long double>(std::int64_t{Y} - Height() / 2)));
}

TPoint TVorlixPanel::RotatePoint(std::int32_t X, std::int32_t Y, double Angle) {
  const long double a = Angle;
  return Turned(CenterOffset(X, Y), std::cos(a), std::sin(a), Width() / 2, Height() / 2);
}

void TVorlixPanel::DrawSegment(TPoint P1, TPoint P2) {
  TCanvas* canvas = Bitmap->Canvas();
  if (!FillMode) {
    canvas->MoveTo(P1.X, P1.Y);
    canvas->LineTo(P2.X, P2.Y);
  } else {
    const TColor color = canvas->Pixels(P2.X, P2.Y);
    canvas->FloodFill(P2.X, P2.Y, color, fsSurface);
  }
  if (Visible()) AddChanged(canvas->TakeChangedRect());
}
