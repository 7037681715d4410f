// What a round of the latency benchmark needs of the display a program
// runs on: the pen, the picture as shown, and word of a sample's ink. On
// Xorg the word is the server's damage; on Wayland, the first frame whose
// pixels show the ink: the program's commit on the tests' compositor, or
// sway's over it (WaylandDesk.h).
//
// Positions are screen pixels on Xorg and the window's buffer pixels on
// Wayland; pressures are on the inputtest pen's scale, 0 .. 1000.
#pragma once

#include "WaylandDesk.h"
#include "Screen.h"
#include "XorgPen.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace latency {

constexpr double kStep = 2;  // pixels between samples
// How far the damage may fall short of the ink, for a program's rounding:
// less than a step less the half pixel the newest ink is probed inside.
constexpr double kSlack = 1;

struct Point {
  double X, Y;
};

// One copy of a segment: where the program puts its ends, and the angle it
// turns that copy by.
struct Copy {
  Point From, To;
  double Angle = 0;
};

// How far one position's ink reaches from it, to the outermost pixels'
// middles, along each axis.
struct Reach {
  double Right = 0, Left = 0, Up = 0, Down = 0;
};

// What the display told of one sample; times are ns since it was written,
// -1 where none came.
struct Ink {
  std::int64_t Written = 0;  // CLOCK_MONOTONIC ns
  std::int64_t First = -1;   // the first report of anything drawn
  std::int64_t Shown = -1;   // the ink at every probe
  long Reports = 0, InPicture = 0;  // what was reported, and how much of it over the picture
  std::string Missing;              // when not shown, what was missing
};

class PenDisplay {
public:
  virtual ~PenDisplay() = default;

  // The picture's pixels as shown now, placed as they lie.
  virtual Image Picture() = 0;
  // The pen comes over the point, then touches the picture there.
  virtual void PenDown(Point at, double pressure) = 0;
  // It lifts and goes.
  virtual void PenUp(Point at) = 0;
  // One sample, the segment's copies moving from `previous` to `now`, and
  // the wait, up to timeoutMs, for its ink where it leads by `lead`, one
  // position's ink reaching as far as `reach`. Before the lead is known a
  // display may time nothing (none).
  virtual std::optional<Ink> Sample(Point to, double pressure, const std::vector<Copy>& previous,
                                    const std::vector<Copy>& now, const std::optional<Point>& lead,
                                    const Reach& reach, int timeoutMs) = 0;
  // Lets the program finish what it draws, and forgets what it drew.
  virtual void Settle(int ms) = 0;
};

// Xorg: a sample's ink is shown once the damage reported since it covers
// every copy's newest end; before the lead is known any damage will do.
// The picture is the part of the screen within it.
std::unique_ptr<PenDisplay> XorgPenDisplay(InputTestPen& pen, Screen& screen, const Box& picture);

// A Wayland display at the scale given: a sample's ink is shown by the
// first frame that shows new ink around every copy's new end, as far as
// one position's ink reaches. A pen that hovers never touches the picture.
// A round that stops at its misses leaves the picture as it was then in
// /tmp, named after `name`.
std::unique_ptr<PenDisplay> WaylandPenDisplay(WaylandDesk& display, int window, const Box& picture, int scale,
                                              bool hover, const std::string& name);

// The part of a whole picture within box, placed as it lies there.
Image Crop(const Image& whole, const Box& box);

void WritePpm(const Image& image, const std::string& path);

}  // namespace latency
