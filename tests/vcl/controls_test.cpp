/*
 * Drives forms and panels through real windows and checks what reaches them: pointer events,
 * paints, size notifications and alignment. The pointer tests share a fixture whose handlers turn
 * each event into a line of text, so a test sends input and then compares the log. The other tests
 * build their own form on the stack. Tests that depend on input or painting first wait until the
 * window is exposed, and those that need queued work done run Application->ProcessMessages()
 * before they measure.
 */
#include "Controls.h"
#include "ExtCtrls.h"
#include "Forms.h"

#include <QMainWindow>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A form with one panel at (50, 50), 100 x 100, logging its pointer events.
class PointerTest : public ::testing::Test {
protected:
  // The handlers are set before the form is shown, and the window handle is read only after
  // Show(). If the exposure wait fails, the fatal assertion ends the setup and the test body is
  // not run.
  void SetUp() override {
    Application->Initialize();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 400, 300);
    panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(50, 50, 100, 100);
    panel->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int x, int y) {
      log.push_back("down " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    panel->OnMouseMove = [this](TObject*, TShiftState, int x, int y) {
      log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    };
    panel->OnMouseUp = [this](TObject*, TMouseButton b, TShiftState, int x, int y) {
      log.push_back("up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    form->Show();
    window = form->Window()->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Positions below are in the window; the panel's client area starts at
    // the client area's origin plus (50, 50).
    origin = form->ClientWidget()->mapTo(form->Window(), QPoint(0, 0));
  }
  void TearDown() override {
    // A test may stop between press and release, so the capture is dropped while the panel still
    // exists. Only the form is deleted here, because the panel was created with it as owner.
    ReleaseCapture();
    delete form;
  }
  // Turns panel coordinates into window coordinates. Values outside 0 to 99 are meant to miss the
  // panel: At(-45, 120) is origin plus (5, 170), left of and below the panel but still on the
  // form.
  QPoint At(int x, int y) const { return origin + QPoint(50 + x, 50 + y); }
  // The pointer travels to a press; what it reported on the way is not
  // what a test looks at.
  void Hover(int x, int y) {
    QTest::mouseMove(window, At(x, y));
    log.clear();
  }

  TForm* form = nullptr;
  TPanel* panel = nullptr;
  QWindow* window = nullptr;
  QPoint origin;
  std::vector<std::string> log;
};

TEST_F(PointerTest, LeftButtonHoldsThePointerOutsideThePanel) {
  Hover(10, 10);
  QTest::mousePress(window, Qt::LeftButton, {}, At(10, 10));
  EXPECT_TRUE(panel->MouseCapture());
  QTest::mouseMove(window, At(200, -40));
  QTest::mouseRelease(window, Qt::LeftButton, {}, At(-45, 120));
  // The release happens at a new position, so a move to -45,120 is expected before the up.
  // Coordinates stay relative to the panel and may be negative while it holds the pointer.
  EXPECT_EQ(log, (std::vector<std::string>{"down 0 10,10", "move 200,-40", "move -45,120", "up 0 -45,120"}));
  EXPECT_FALSE(panel->MouseCapture());
}

TEST_F(PointerTest, RightButtonDoesNotHoldThePointer) {
  Hover(10, 10);
  QTest::mousePress(window, Qt::RightButton, {}, At(10, 10));
  EXPECT_FALSE(panel->MouseCapture());
  QTest::mouseMove(window, At(200, 20));  // outside: does not reach the panel
  QTest::mouseMove(window, At(30, 20));   // over it again: does
  QTest::mouseRelease(window, Qt::RightButton, {}, At(200, 20));  // outside: lost
  // Four inputs follow the hover, yet two entries are expected: without capture the move and the
  // release at 200,20 leave no trace.
  EXPECT_EQ(log, (std::vector<std::string>{"down 1 10,10", "move 30,20"}));
}

TEST_F(PointerTest, SecondPressOfADoubleClickIsAPress) {
  QTest::mouseDClick(window, Qt::LeftButton, {}, At(5, 6));
  int downs = 0;
  // rfind with start 0 matches only at the beginning of the entry, and the comparison adds 0 or 1.
  // Moves and ups in the log therefore don't affect the count.
  for (const auto& e : log) downs += e.rfind("down", 0) == 0;
  EXPECT_EQ(downs, 2);
}

TEST_F(PointerTest, MovesWithoutButtonsOverThePanelAreReported) {
  QTest::mouseMove(window, At(20, 30));
  // Fatal, since back() on an empty vector is undefined. Only the last entry is compared, as the
  // way there may log others.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "move 20,30");
}

TEST_F(PointerTest, MiddleButtonPressAndReleaseInsideReachThePanel) {
  Hover(1, 2);
  QTest::mousePress(window, Qt::MiddleButton, {}, At(1, 2));
  QTest::mouseRelease(window, Qt::MiddleButton, {}, At(3, 4));
  EXPECT_EQ(log, (std::vector<std::string>{"down 2 1,2", "move 3,4", "up 2 3,4"}));
}

// Counts paints instead of drawing, so a test can tell when a paint ran and not just that one was
// requested.
class PaintCounter : public TPanel {
public:
  using TPanel::TPanel;
  int Paints = 0;

protected:
  void Paint() override { ++Paints; }
};

TEST(Repaint, RefreshPaintsBeforeReturningInvalidateWhenTheLoopRuns) {
  Application->Initialize();
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 200);
  auto* panel = new PaintCounter(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 50, 50);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Window()->windowHandle()));
  // Lets paints still queued from showing the form run first; otherwise they could be counted
  // against the calls below.
  Application->ProcessMessages();
  const int before = panel->Paints;
  panel->Refresh();
  EXPECT_EQ(panel->Paints, before + 1);
  panel->Invalidate();
  EXPECT_EQ(panel->Paints, before + 1);
  Application->ProcessMessages();
  EXPECT_EQ(panel->Paints, before + 2);
}

// Records the region of each paint the panel's window gets.
class PaintedRegion : public QObject {
public:
  QRegion Painted;
  int Events = 0;

  // Returning false passes the event on, so the panel still paints as usual while its region is
  // recorded.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++Events;
      Painted += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
};

// Refresh(rects) paints exactly their union, at once, whether they come as
// rows that a region keeps as they are or in any other arrangement.
TEST(Repaint, RefreshOfRectanglesPaintsTheirUnion) {
  Application->Initialize();
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 300);
  auto* panel = new PaintCounter(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 200, 200);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Window()->windowHandle()));
  Application->ProcessMessages();

  const std::vector<std::pair<const char*, std::vector<TRect>>> cases = {
      {"rows apart, pieces apart", {Rect(10, 10, 20, 30), Rect(40, 10, 60, 30), Rect(5, 50, 15, 60)}},
      {"one rectangle", {Rect(30, 40, 31, 41)}},
      {"pieces touching in a row", {Rect(10, 10, 20, 20), Rect(20, 10, 30, 20)}},
      {"rows touching, same spans", {Rect(10, 10, 20, 20), Rect(10, 20, 20, 30)}},
      {"overlapping", {Rect(10, 10, 40, 40), Rect(30, 30, 60, 60)}},
      {"rows out of order", {Rect(10, 50, 20, 60), Rect(10, 10, 20, 20)}},
      {"row's pieces out of order", {Rect(40, 10, 50, 20), Rect(10, 10, 20, 20)}},
      {"pieces of one row at different heights", {Rect(10, 10, 20, 20), Rect(40, 12, 50, 22)}},
      {"empty ones among them", {Rect(5, 5, 5, 9), Rect(10, 10, 20, 20), Rect(30, 9, 20, 30), Rect(40, 30, 50, 40)}},
      {"beyond the panel", {Rect(190, 190, 260, 260), Rect(-20, 5, 10, 8)}},
  };
  for (const auto& [name, rects] : cases) {
    // The expected region is built independently of Refresh. Right and Bottom are exclusive in
    // TRect but inclusive in this QRect constructor, hence the minus one: Rect(30, 40, 31, 41)
    // becomes the single pixel (30, 40). Rectangles without area, such as Rect(30, 9, 20, 30), are
    // left out.
    QRegion expected;
    for (const TRect& r : rects)
      if (r.Left < r.Right && r.Top < r.Bottom)
        expected += QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
    // Nothing outside the 200 x 200 panel can be painted: Rect(190, 190, 260, 260) shrinks to 10 x
    // 10 pixels.
    expected &= QRect(0, 0, 200, 200);
    PaintedRegion painted;
    // The filter is in place only during Refresh, so the one expected event must arrive before
    // that call returns.
    panel->Widget()->installEventFilter(&painted);
    panel->Refresh(rects);
    panel->Widget()->removeEventFilter(&painted);
    EXPECT_EQ(painted.Events, 1) << name;
    // The exclusive or is empty only if both regions cover the same pixels; the next check also
    // compares how many rectangles they are split into.
    EXPECT_TRUE((painted.Painted ^ expected).isEmpty()) << name;
    EXPECT_EQ(painted.Painted.rectCount(), expected.rectCount()) << name;
  }
}

TEST(Resize, OnResizeAtFirstLayoutAndAfterEachSizeChange) {
  Application->Initialize();
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* panel = new TPanel(&form);
  std::vector<std::pair<int, int>> sizes;
  // Attached before the panel gets a parent or bounds, so a notification that came too early would
  // be recorded.
  panel->OnResize = [&](TObject*) { sizes.emplace_back(panel->Width(), panel->Height()); };
  panel->SetParent(&form);
  panel->SetBounds(4, 4, 120, 80);
  EXPECT_TRUE(sizes.empty()) << "not before the panel is laid out on screen";
  form.Show();
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], std::make_pair(120, 80));
  panel->SetWidth(60);
  panel->SetBounds(10, 10, 60, 80);  // a move alone is no size change
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1], std::make_pair(60, 80));
}

TEST(Align, TopPanelsStackAndTheClientPanelTakesTheRest) {
  Application->Initialize();
  TForm form(nullptr);
  auto* top = new TPanel(&form);
  top->SetParent(&form);
  top->SetBounds(0, 0, 10, 41);
  top->SetAlign(alTop);
  auto* client = new TPanel(&form);
  client->SetParent(&form);
  client->SetBounds(4, 4, 10, 10);
  client->SetAlign(alClient);
  form.SetBounds(0, 0, 500, 400);
  form.Show();
  Application->ProcessMessages();
  // Read after layout and used as the reference, because the client area need not equal the 500 x
  // 400 given to the form.
  const int cw = form.ClientWidth(), ch = form.ClientHeight();
  EXPECT_EQ(top->Width(), cw);
  EXPECT_EQ(top->Height(), 41);
  EXPECT_EQ(client->Top(), 41);
  EXPECT_EQ(client->Left(), 0);
  EXPECT_EQ(client->Width(), cw);
  EXPECT_EQ(client->Height(), ch - 41);
  // Resizes the underlying Qt window directly, so the alignment has to follow a change that did
  // not come through SetBounds.
  form.Window()->resize(640, 480);
  Application->ProcessMessages();
  EXPECT_EQ(client->Width(), form.ClientWidth());
  EXPECT_EQ(client->Height(), form.ClientHeight() - 41);
}

}  // namespace
