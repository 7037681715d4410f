#include "PanelFixture.h"

#include <cmath>
#include <set>
#include <utility>

namespace {

struct RotationCase {
  int Width, Height, Reflections, X, Y;
  std::vector<TPoint> Expected;
};

class RotationTest : public PanelFixture, public ::testing::WithParamInterface<RotationCase> {};

// The copies of one point, turned exactly as a move turns them.
std::vector<TPoint> Copies(TVorlixPanel& panel, int x, int y) {
  std::vector<TPoint> out;
  double angle = 0;
  for (int i = 0; i < panel.Reflections; ++i) {
    out.push_back(panel.RotatePoint(x, y, angle));
    angle = double(angle + 6.28L / panel.Reflections);
  }
  return out;
}

TEST_P(RotationTest, TurnsAboutThePanelCentreBySteps) {
  const RotationCase& c = GetParam();
  Open(c.Width, c.Height);
  Panel->Reflections = c.Reflections;
  EXPECT_EQ(Copies(*Panel, c.X, c.Y), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, RotationTest,
    ::testing::Values(
        RotationCase{400, 300, 4, 300, 150, {{300, 150}, {200, 250}, {100, 150}, {200, 50}}},
        // With 2*pi/6 the fifth copy would be (270, 153).
        RotationCase{640, 480, 6, 420, 240, {{420, 240}, {370, 327}, {270, 327}, {220, 240}, {270, 154}, {370, 153}}},
        // The second copy is turned by 3.14, not pi.
        RotationCase{2000, 2000, 2, 1000, 0, {{1000, 0}, {1002, 2000}}},
        // An odd size drops the remainder: the centre of 401 x 301 is (200, 150).
        RotationCase{401, 301, 4, 300, 150, {{300, 150}, {200, 250}, {100, 150}, {200, 50}}},
        RotationCase{400, 300, 1, 17, 290, {{17, 290}}}));

TEST_F(PanelFixture, AngleStepIsSixPointTwoEightOverNAccumulated) {
  Open(2000, 2000);
  // With N = 16 the last copy lies at 5.8875 rad, not 2*pi*15/16 = 5.8905.
  double angle = 0;
  for (int i = 0; i < 15; ++i) angle = double(angle + 6.28L / 16);
  EXPECT_NEAR(angle, 5.8875, 1e-12);
  const TPoint last = Panel->RotatePoint(1000 + 800, 1000, angle);
  EXPECT_EQ(last, Point(1000 + std::lround(800 * std::cos(5.8875)), 1000 + std::lround(800 * std::sin(5.8875))));
}

TEST_F(PanelFixture, CenterOffsetIsRelativeToThePanelNotThePicture) {
  Open(401, 301);
  Panel->Bitmap->SetSize(50, 50);
  EXPECT_EQ(Panel->CenterOffset(401, -5), Point(201, -155));
}

TEST_F(PanelFixture, FarPointsSaturateInsteadOfOverflowing) {
  Open(400, 300);
  // Turned by 45 degrees the far corner lies about 1.4 times as far out.
  EXPECT_EQ(Panel->RotatePoint(2147483647, 2147483647, 0.785).Y, 2147483647);
  EXPECT_EQ(Panel->RotatePoint(-2147483647 - 1, -2147483647 - 1, 0.785).Y, -2147483647 - 1);
  EXPECT_EQ(Panel->CenterOffset(-2147483647 - 1, 0).X, -2147483647 - 1);
}

// The set of pixels of one-pixel axis-aligned segments, end excluded.
std::set<std::pair<int, int>> AxisSegments(const std::vector<std::pair<TPoint, TPoint>>& segments) {
  std::set<std::pair<int, int>> out;
  for (auto [a, b] : segments) {
    const int dx = (b.X > a.X) - (b.X < a.X), dy = (b.Y > a.Y) - (b.Y < a.Y);
    for (TPoint p = a; !(p == b); p = Point(p.X + dx, p.Y + dy)) out.insert({p.X, p.Y});
  }
  return out;
}

std::set<std::pair<int, int>> PixelsOfColor(PanelFixture& f, TVorlixPanel& panel, TColor color,
                                            TColor (PanelFixture::*pixel)(int, int)) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < panel.Bitmap->Height(); ++y)
    for (int x = 0; x < panel.Bitmap->Width(); ++x)
      if ((f.*pixel)(x, y) == color) out.insert({x, y});
  return out;
}

class StrokeTest : public PanelFixture {
protected:
  std::set<std::pair<int, int>> Black() { return PixelsOfColor(*this, *Panel, clBlack, &StrokeTest::Pixel); }
};

TEST_F(StrokeTest, SecondMoveDrawsTheNTurnedSegments) {
  Open(400, 300);
  Panel->Reflections = 4;
  Press(300, 150);
  EXPECT_TRUE(Black().empty());
  Move(300, 150);
  EXPECT_TRUE(Black().empty()) << "the first move only records the point";
  const int paints = Panel->Paints;
  Move(300, 160);
  EXPECT_GT(Panel->Paints, paints) << "a move shows what it drew at once";
  EXPECT_EQ(Black(), AxisSegments({{{300, 150}, {300, 160}},
                                   {{200, 250}, {190, 250}},
                                   {{100, 150}, {100, 140}},
                                   {{200, 50}, {210, 50}}}));
  Release(300, 160);
  EXPECT_FALSE(Panel->OnMouseMove);
  EXPECT_EQ(Panel->LastPoint, Point(-1, -1));
}

TEST_F(StrokeTest, CopiesOfConsecutiveMovesJoinWithoutGaps) {
  Open(640, 480);
  Panel->Reflections = 6;
  Press(420, 240);
  Move(420, 240);
  Move(430, 260);
  Move(450, 270);
  // Each copy's second segment starts exactly where its first ended.
  double angle = 0;
  for (int i = 0; i < 6; ++i) {
    const TPoint joint = Panel->RotatePoint(430, 260, angle);
    EXPECT_EQ(Pixel(joint.X, joint.Y), clBlack) << "copy " << i;
    angle = double(angle + 6.28L / 6);
  }
}

TEST_F(StrokeTest, PressAndReleaseWithoutMoveDrawNothingAndDoNotRepaint) {
  Open(200, 200);
  const int paints = Panel->Paints;
  Press(50, 50);
  Release(50, 50);
  EXPECT_TRUE(Black().empty());
  EXPECT_EQ(Panel->Paints, paints);
  Move(60, 60);  // idle: no handler, no repaint
  EXPECT_EQ(Panel->Paints, paints);
  EXPECT_EQ(Panel->LastPoint, Point(-1, -1));
}

TEST_F(StrokeTest, AtStartTheEngineIsIdleWithLastPointAtOrigin) {
  Open(200, 200);
  EXPECT_EQ(Panel->LastPoint, Point(0, 0));
  EXPECT_FALSE(Panel->OnMouseMove);
  EXPECT_FALSE(Panel->FillMode);
  EXPECT_EQ(Panel->Reflections, 16);
}

TEST_F(StrokeTest, SentinelPositionLeavesOutSegmentsFromIt) {
  Open(200, 200);
  Panel->Reflections = 1;
  Press(10, 10);
  Move(10, 10);
  Move(-1, 20);  // one pixel left of the panel, reached through the capture
  EXPECT_EQ(Pixel(0, 19), clBlack) << "the segment to it is drawn as far as it lies inside";
  Panel->DrawCanvas()->FillRect(Rect(0, 0, 200, 200));
  Move(50, 20);  // from the sentinel: nothing
  EXPECT_TRUE(Black().empty());
  Move(60, 20);
  EXPECT_EQ(Black(), AxisSegments({{{50, 20}, {60, 20}}}));
}

TEST_F(StrokeTest, ReflectionsZeroOrBelowDrawNothingAndRecord) {
  for (int n : {0, -3}) {
    Open(200, 200);
    Panel->Reflections = n;
    Press(10, 10);
    Move(10, 10);
    const int paints = Panel->Paints;
    Move(50, 10);
    EXPECT_TRUE(Black().empty()) << n;
    EXPECT_EQ(Panel->Paints, paints) << n << ": nothing drawn, nothing to show anew";
    EXPECT_EQ(Panel->LastPoint, Point(50, 10)) << n;
    delete Form;
    Form = nullptr;
  }
}

TEST_F(StrokeTest, SecondPressRestartsTheStroke) {
  Open(200, 200);
  Panel->Reflections = 1;
  Press(10, 10);
  Move(10, 10);
  Press(100, 100, mbRight);
  Move(120, 100);
  EXPECT_TRUE(Black().empty()) << "no segment joins positions before and after a press";
  Move(130, 100);
  EXPECT_EQ(Black(), AxisSegments({{{120, 100}, {130, 100}}}));
}

TEST_F(StrokeTest, PenWidthChangedBetweenMovesAppliesToAllCopies) {
  Open(400, 400);
  Panel->Reflections = 2;
  Press(250, 150);
  Move(250, 150);
  Panel->DrawCanvas()->Pen()->SetWidth(5);
  Move(260, 150);
  // Both copies are 5 pixels thick: rows 148..152 at x = 255, and the copy
  // turned by 3.14 around (200, 200).
  for (int dy = -2; dy <= 2; ++dy) EXPECT_EQ(Pixel(255, 150 + dy), clBlack) << dy;
  EXPECT_EQ(Pixel(255, 147), clWhite);
  const TPoint mid = Panel->RotatePoint(255, 150, double(6.28L / 2));
  for (int dy = -2; dy <= 2; ++dy) EXPECT_EQ(Pixel(mid.X, mid.Y + dy), clBlack) << dy;
}

TEST_F(StrokeTest, FillModeFillsAtThePressAndAtTheTurnedPositionsOfMoves) {
  Open(400, 300);
  Panel->Reflections = 2;
  TCanvas* canvas = Panel->DrawCanvas();
  canvas->MoveTo(200, 0);
  canvas->LineTo(200, 300);  // splits the picture into a left and a right region
  canvas->Brush()->SetColor(clRed);
  Panel->FillMode = true;
  Press(100, 150);
  EXPECT_EQ(Pixel(100, 150), clRed);
  EXPECT_EQ(Pixel(0, 0), clRed);
  EXPECT_EQ(Pixel(300, 150), clWhite) << "the press fills once, not turned";
  Move(100, 150);
  EXPECT_EQ(Pixel(300, 150), clWhite) << "the first move fills nothing";
  Move(100, 160);
  // Copy 1 is turned by 3.14 about (200, 150): into the right region.
  EXPECT_EQ(Pixel(300, 150), clRed);
  EXPECT_EQ(Pixel(399, 299), clRed);
  EXPECT_EQ(Pixel(200, 10), clBlack);
}

TEST_F(StrokeTest, FillAtAPointOutsideThePictureChangesNothing) {
  Open(400, 100);
  Panel->DrawCanvas()->Brush()->SetColor(clBlue);
  Panel->FillMode = true;
  const std::vector<TColor> before = Picture();
  for (TPoint p : {Point(-5, 10), Point(400, 0), Point(0, 100), Point(-2147483647 - 1, 2147483647)}) {
    EXPECT_EQ(Pixel(p.X, p.Y), CLR_INVALID);
    Panel->DrawSegment(Point(1, 1), p);
  }
  EXPECT_EQ(Picture(), before);
}

// The N copies of one move's segment, each end worked out afresh: offset
// from the panel's current centre, turned by the accumulated angle and
// rounded half to even.
std::vector<std::pair<TPoint, TPoint>> FreshCopies(int width, int height, int n, TPoint from, TPoint to) {
  const int cx = width / 2, cy = height / 2;
  auto turn = [&](TPoint p, double angle) {
    const long double dx = p.X - cx, dy = p.Y - cy, c = std::cos((long double)angle),
                      s = std::sin((long double)angle);
    return Point(cx + int(std::nearbyint(c * dx - s * dy)), cy + int(std::nearbyint(c * dy + s * dx)));
  };
  std::vector<std::pair<TPoint, TPoint>> out;
  double angle = 0;
  for (int i = 0; i < n; ++i) {
    out.push_back({turn(from, angle), turn(to, angle)});
    angle = double(angle + 6.28L / n);
  }
  return out;
}

// A move reuses the turned copies of the point where the move before it
// ended; they must not outlive a change of the count or of the panel's size.
TEST_F(PanelFixture, EveryMoveDrawsTheCopiesOfTheCurrentCountAboutTheCurrentCentre) {
  enum Kind { Press_, Move_, Release_, Count, Size };
  struct Step {
    Kind What;
    int A, B;
  };
  const Step steps[] = {
      {Count, 4, 0},    {Press_, 420, 240}, {Move_, 420, 240},  {Move_, 437, 259},  {Move_, 455, 281},
      {Release_, 0, 0},
      // A new stroke with another count, from where the last one ended.
      {Count, 6, 0},    {Press_, 455, 281}, {Move_, 455, 281},  {Move_, 470, 300},  {Move_, 431, 222},
      // The count changes between two moves of one stroke, there and back.
      {Count, 4, 0},    {Move_, 400, 210},  {Count, 6, 0},      {Move_, 380, 200},
      // The panel changes size between two moves of one stroke, the centre
      // with it, and again with the same centre but a new count.
      {Size, 501, 377}, {Move_, 390, 190},  {Size, 640, 480},   {Move_, 390, 190},  {Move_, 300, 333},
      {Size, 641, 481}, {Count, 5, 0},      {Move_, 300, 333},  {Move_, 333, 300},  {Release_, 0, 0},
  };
  Open(640, 480);
  TBitmap expected;
  TPoint last = Point(-1, -1);
  int checked = 0;
  for (const Step& step : steps) {
    switch (step.What) {
      case Count: Panel->Reflections = step.A; continue;
      case Size:
        Panel->SetBounds(0, 0, step.A, step.B);
        Application->ProcessMessages();
        ASSERT_EQ(Panel->Bitmap->Width(), step.A);
        continue;
      case Press_: Press(step.A, step.B); last = Point(-1, -1); continue;
      case Release_: Release(last.X, last.Y); continue;
      case Move_: break;
    }
    SCOPED_TRACE(testing::Message() << "move to (" << step.A << ", " << step.B << ") with N = " << Panel->Reflections
                                    << " on " << Panel->Width() << " x " << Panel->Height());
    // Each move on a white picture, so that it shows every segment it drew
    // and nothing else.
    const int w = Panel->Width(), h = Panel->Height();
    expected.SetSize(w, h);
    for (TCanvas* c : {Panel->DrawCanvas(), expected.Canvas()}) {
      c->Brush()->SetColor(clWhite);
      c->FillRect(Rect(0, 0, w, h));
    }
    Move(step.A, step.B);
    if (!(last == Point(-1, -1))) {
      for (auto [from, to] : FreshCopies(w, h, Panel->Reflections, last, Point(step.A, step.B))) {
        expected.Canvas()->MoveTo(from.X, from.Y);
        expected.Canvas()->LineTo(to.X, to.Y);
      }
      ++checked;
    }
    int wrong = 0;
    TPoint first;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (Pixel(x, y) != expected.Canvas()->Pixels(x, y) && wrong++ == 0) first = Point(x, y);
    EXPECT_EQ(wrong, 0) << "pixels differ, the first at (" << first.X << ", " << first.Y << ")";
    last = Point(step.A, step.B);
  }
  EXPECT_EQ(checked, 11);
}

}  // namespace

namespace {

// Whatever the desktop reports, a stroke neither crashes nor hangs: panels
// of no or one pixel, pointers far outside, the most copies, a wide pen.
TEST_F(PanelFixture, DegenerateSizesAndFarPointersAreHarmless) {
  const std::pair<int, int> sizes[] = {{0, 0}, {0, 5}, {5, 0}, {1, 1}, {1, 7}, {7, 1}};
  for (auto [w, h] : sizes) {
    Open(w, h);
    Panel->Reflections = kMaxReflections;
    Panel->DrawCanvas()->Pen()->SetWidth(40);
    for (bool fill : {false, true}) {
      Panel->FillMode = fill;
      Panel->DispatchMouseDown(mbLeft, ssLeft, 0, 0);
      for (TPoint p : {Point(0, 0), Point(-2147483647 - 1, 2147483647), Point(2147483647, -2147483647 - 1),
                       Point(0, 0), Point(w, h)})
        Panel->DispatchMouseMove(ssLeft, p.X, p.Y, false);
      Panel->DispatchMouseUp(mbLeft, 0, 0, 0, false);
    }
    EXPECT_EQ(Panel->Bitmap->Width() * Panel->Bitmap->Height(), w * h) << w << "x" << h;
    if (w * h == 1) {
      EXPECT_NE(Panel->DrawCanvas()->Pixels(0, 0), CLR_INVALID);
    }
    delete Form;
    Form = nullptr;
  }
}

}  // namespace
