// The drawing panel: the picture, its canvas, and the stroke engine that
// turns pointer presses, moves and releases into N turned copies of line
// segments or flood fills about the panel's centre.
#pragma once

#include "ExtCtrls.h"
#include "Graphics.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The most copies a stroke is drawn in. Every pointer move draws all of
// them before the next event is handled, so an unbounded count could stall
// the program on one move; 360 copies, one a degree, are more than the eye
// can tell apart.
constexpr std::int32_t kMaxReflections = 360;

class TVorlixPanel : public TPanel {
public:
  // Previous pointer position of the stroke; (-1, -1) when there is none.
  TPoint LastPoint;
  // The picture: never replaced, only resized and reloaded.
  std::unique_ptr<TBitmap> Bitmap;
  // The tool: false draws segments, true flood-fills.
  bool FillMode = false;
  // Number of turned copies of every move.
  std::int32_t Reflections = 0;

  explicit TVorlixPanel(TComponent* AOwner);
  ~TVorlixPanel() override;

  void PanelResize(TObject* Sender);
  TCanvas* DrawCanvas();
  void SavePicture(const std::string& FileName);
  void LoadPicture(const std::string& FileName);

  void PanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void PanelMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void PanelMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  TPoint CenterOffset(std::int32_t X, std::int32_t Y);
  TPoint RotatePoint(std::int32_t X, std::int32_t Y, double Angle);
  void DrawSegment(TPoint P1, TPoint P2);

protected:
  void Paint() override;
  TRect OpaqueRect() override;

private:
  struct TTurn {
    long double Cos, Sin;
  };
  // The turned copies of the point where the last move ended, for N copies
  // about (Cx, Cy); N = 0 when there are none.
  struct TTurnedPoints {
    std::int32_t N = 0, Cx = 0, Cy = 0;
    TPoint At;
    std::array<TPoint, kMaxReflections> Copies;
  };

  const TTurn* Turns(std::int32_t n);
  // Adds the rectangle drawn by one copy to what the next repaint shows.
  void AddChanged(const TRect& rect);

  // The cosine and sine of each copy's angle for FTurnsFor copies.
  std::vector<TTurn> FTurns;
  std::int32_t FTurnsFor = 0;
  TTurnedPoints FEnded;
  // Drawn since the last repaint, one rectangle per copy.
  std::vector<TRect> FChanged;
};
