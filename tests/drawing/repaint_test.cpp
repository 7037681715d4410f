// What reaches the screen after each step of a session equals a repaint of
// the whole panel, while a move repaints only the rectangles its copies
// drew. The screen here is the window's backing store as the toolkit
// flushed it, not a fresh rendering of the panel. At a device pixel ratio
// of 2 (the tests run again with QT_SCALE_FACTOR=2) each picture pixel is a
// block of the window's pixels, as the painter paints it.
#include "ModalBoxes.h"
#include "PanelFixture.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QPaintEvent>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Collects the regions of the paint events a widget receives.
class PaintRegions : public QObject {
public:
  explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
  QRegion Painted;
  int Events = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      Painted += static_cast<QPaintEvent*>(event)->region();
      ++Events;
    }
    return false;
  }
};

long long Area(const QRegion& region) {
  long long area = 0;
  for (const QRect& r : region) area += (long long)r.width() * r.height();
  return area;
}

class RepaintTest : public PanelFixture {
protected:
  void Open(int width, int height) {
    PanelFixture::Open(width, height);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Window()->windowHandle()));
    Application->ProcessMessages();
  }

  // Compares the window's flushed pixels over the panel with the picture
  // where it covers the panel and the panel's colour elsewhere, and with
  // the panel painted through a painter (a grab).
  void ExpectScreenShowsThePicture(const std::string& step) {
    QWidget* window = Form->Window();
    const qreal ratio = window->devicePixelRatio();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
      ASSERT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    const int s = int(ratio);
    ASSERT_EQ(ratio, s);
    const QImage screen =
        QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage painted = Panel->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), QSize(Panel->Width(), Panel->Height()) * s);
    const QPoint at = Panel->Widget()->mapTo(window, QPoint(0, 0)) * s;
    const TColor background = ColorToRGB(Panel->Color());
    int wrong = 0, unlikePainter = 0;
    std::string first, firstUnlike;
    // At a ratio of 2 a large panel reaches past the screen's edge, where
    // the screen shows nothing of it.
    QScreen* display = QGuiApplication::primaryScreen();
    const QPoint onScreen = Panel->Widget()->mapToGlobal(QPoint(0, 0)) * s;
    const QRect visible = QRect(onScreen, painted.size())
                              .intersected(QRect(display->geometry().topLeft() * s, display->geometry().size() * s))
                              .translated(-onScreen)
                              .intersected(QRect(-at, screen.size()));
    ASSERT_FALSE(visible.isEmpty());
    for (int y = visible.top(); y <= visible.bottom(); ++y)
      for (int x = visible.left(); x <= visible.right(); ++x) {
        const int px = x / s, py = y / s;
        const bool covered = px < Panel->Bitmap->Width() && py < Panel->Bitmap->Height();
        const TColor want = covered ? Pixel(px, py) : background;
        const QRgb shown = screen.pixel(at.x() + x, at.y() + y);
        if (PixelToRgb(shown) != want && wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y);
        if (shown != painted.pixel(x, y) && unlikePainter++ == 0)
          firstUnlike = std::to_string(x) + "," + std::to_string(y);
      }
    EXPECT_EQ(wrong, 0) << step << ": first wrong pixel at " << first;
    EXPECT_EQ(unlikePainter, 0) << step << ": first pixel unlike the painter's at " << firstUnlike;
  }

  // A stroke of `moves` moves along a line, checking the screen after each.
  void Stroke(int x, int y, int dx, int dy, int moves, const std::string& step) {
    Press(x, y);
    for (int k = 0; k <= moves; ++k) {
      Move(x + k * dx, y + k * dy);
      ExpectScreenShowsThePicture(step + ", move " + std::to_string(k));
    }
    Release(x + moves * dx, y + moves * dy);
  }
};

TEST_F(RepaintTest, AMoveRepaintsItsCopiesRectanglesInFewPiecesAndLittleElse) {
  Open(800, 600);
  Panel->Reflections = 20;
  Panel->DrawCanvas()->Pen()->SetWidth(20);
  Press(600, 300);
  Move(600, 300);
  PaintRegions regions(Panel->Widget());
  Move(606, 304);
  EXPECT_EQ(regions.Events, 1) << "one repaint, at once";
  // Twenty copies of a 6 x 4 segment with a 20-pixel pen, 63 pixels apart
  // on a circle: 20 rectangles of at most 29 x 27 pixels, whose bounding
  // box is most of the panel. Where their rows overlap the toolkit would
  // cut them into more pieces; here they stay at one piece a copy at most,
  // for a few pixels more.
  EXPECT_LE(regions.Painted.rectCount(), 20);
  EXPECT_LE(Area(regions.Painted), 2 * 20 * 29 * 27);
  // Last: the comparison paints the panel once more, through a painter.
  ExpectScreenShowsThePicture("after the move");
}

TEST_F(RepaintTest, CopiesSideBySideStayWholeInOneRow) {
  // Two copies on either side of the centre whose rows overlap in part: as
  // two rectangles the toolkit would cut them into four pieces where their
  // top and bottom edges differ; far apart, they are not joined either.
  Open(400, 400);
  Panel->Reflections = 2;
  Panel->DrawCanvas()->Pen()->SetWidth(5);
  Press(300, 198);
  Move(300, 198);
  PaintRegions regions(Panel->Widget());
  Move(304, 203);
  ASSERT_EQ(regions.Painted.rectCount(), 2);
  const QRect a = *regions.Painted.begin(), b = *(regions.Painted.begin() + 1);
  EXPECT_EQ(a.top(), b.top());
  EXPECT_EQ(a.bottom(), b.bottom());
  EXPECT_LE(a.width() + b.width(), 2 * 12) << "no piece spans the gap between them";
  ExpectScreenShowsThePicture("after the move");
}

TEST_F(RepaintTest, OverlappingCopiesShareOneRectangle) {
  Open(400, 400);
  Panel->Reflections = 4;
  Panel->DrawCanvas()->Pen()->SetWidth(9);
  // Near the centre the four copies overlap one another.
  Press(201, 200);
  Move(201, 200);
  const int paints = Panel->Paints;
  Move(203, 201);
  EXPECT_EQ(Panel->Paints - paints, 1);
  ExpectScreenShowsThePicture("after the move");
}

TEST_F(RepaintTest, TheScreenEqualsAWholeRepaintThroughoutASession) {
  Open(300, 200);
  ModalBoxAnswerer answerer;
  Panel->Reflections = 6;
  TCanvas* canvas = Panel->DrawCanvas();

  canvas->Pen()->SetColor(clRed);
  Stroke(200, 100, 3, 2, 8, "thin stroke");
  canvas->Pen()->SetWidth(13);
  canvas->Pen()->SetColor(clBlue);
  Stroke(180, 60, -4, 5, 6, "wide stroke");

  // A fill at the press repaints nothing; it shows with the first move.
  Panel->FillMode = true;
  canvas->Brush()->SetColor(clYellow);
  Press(20, 20);
  Move(20, 20);
  ExpectScreenShowsThePicture("first move after a fill");
  Move(290, 190);
  ExpectScreenShowsThePicture("a fill on a move");
  Release(290, 190);
  Panel->FillMode = false;

  // Drawing done on the canvas by others shows with the next move too.
  canvas->Brush()->SetColor(clGreen);
  canvas->FillRect(Rect(5, 150, 40, 190));
  Press(100, 100);
  Move(100, 100);
  ExpectScreenShowsThePicture("a move after drawing on the canvas");
  Release(100, 100);

  const fs::path file = fs::temp_directory_path() / ("vorlix-repaint-" + std::to_string(::getpid()) + ".bmp");
  Panel->SavePicture(file.string());
  Panel->LoadPicture("");
  Application->ProcessMessages();
  ExpectScreenShowsThePicture("New");
  Stroke(150, 150, 2, -3, 4, "a stroke after New");

  Panel->LoadPicture(file.string());
  Application->ProcessMessages();
  ExpectScreenShowsThePicture("Open");
  fs::remove(file);

  // A smaller picture leaves the panel's colour beyond it.
  Panel->Bitmap->SetSize(200, 120);
  Panel->Invalidate();
  Application->ProcessMessages();
  Stroke(190, 110, 3, 3, 5, "a stroke past the picture's edge");

  Panel->SetBounds(0, 0, 260, 230);
  Application->ProcessMessages();
  ExpectScreenShowsThePicture("resize");
  Stroke(40, 200, 5, -1, 5, "a stroke after the resize");

  // An expose: the window hidden and shown again.
  Form->Window()->hide();
  Form->Window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Window()->windowHandle()));
  Application->ProcessMessages();
  ExpectScreenShowsThePicture("expose");

  // A stroke on the hidden panel shows once the panel is shown, and the
  // moves after that show theirs.
  Panel->SetVisible(false);
  Application->ProcessMessages();
  Press(60, 60);
  for (int k = 0; k <= 4; ++k) Move(60 + 9 * k, 60 + 4 * k);
  Release(96, 76);
  const int paints = Panel->Paints;
  Panel->SetVisible(true);
  // The toolkit paints a widget it shows on a later round of its loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Panel->Paints > paints; }));
  Application->ProcessMessages();
  ExpectScreenShowsThePicture("shown after a hidden stroke");
  Stroke(30, 180, 6, -7, 4, "a stroke after the panel was shown again");
  EXPECT_GT(Panel->DirectPaints, 0) << "no paint went straight into the window's pixels";
}

}  // namespace
