#include "VorlixPanel.h"

#include "Dialogs.h"

#include <cmath>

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

}  // namespace

TVorlixPanel::TVorlixPanel(TComponent* AOwner) : TPanel(AOwner) {
  Bitmap = std::make_unique<TBitmap>();
  OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) { PanelMouseDown(s, b, sh, x, y); };
  OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) { PanelMouseUp(s, b, sh, x, y); };
  OnResize = [this](TObject* s) { PanelResize(s); };
  SetDoubleBuffered(true);
  Reflections = 16;
}

TVorlixPanel::~TVorlixPanel() = default;

void TVorlixPanel::Paint() { Canvas()->Draw(0, 0, Bitmap.get()); }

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
    // The file is read whole before the picture changes, so a file that
    // does not load leaves the user's picture as it was.
    Bitmap->LoadFromFile(FileName);
    canvas->Brush()->SetColor(clWhite);
  }
  Invalidate();
}

void TVorlixPanel::PanelMouseDown(TObject*, TMouseButton, TShiftState, int X, int Y) {
  OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { PanelMouseMove(s, sh, x, y); };
  LastPoint = Point(-1, -1);
  if (FillMode) DrawSegment(Point(X, Y), Point(X, Y));
}

void TVorlixPanel::PanelMouseMove(TObject*, TShiftState, int X, int Y) {
  if (LastPoint.X != -1 && LastPoint.Y != -1) {
    double Angle = 0;
    for (std::int32_t i = 0; i < Reflections; ++i) {
      const TPoint P1 = RotatePoint(LastPoint.X, LastPoint.Y, Angle);
      const TPoint P2 = RotatePoint(X, Y, Angle);
      DrawSegment(P1, P2);
      Angle = static_cast<double>(Angle + kTurn / Reflections);
    }
  }
  Refresh();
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
  const TPoint d = CenterOffset(X, Y);
  const long double c = std::cos(static_cast<long double>(Angle));
  const long double s = std::sin(static_cast<long double>(Angle));
  const long double dx = d.X, dy = d.Y;
  // nearbyint in the default rounding mode: halfway cases go to even.
  const long double x = std::nearbyint(c * dx - s * dy) + Width() / 2;
  const long double y = std::nearbyint(c * dy + s * dx) + Height() / 2;
  return Point(Saturate(x), Saturate(y));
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
}
