// What a custom control paints reaches the window unchanged: painted
// straight into the window's backing store (a Refresh on screen) or through
// the control's own buffer and a painter (a grab), the same pixels, each
// pixel of the control a block of the window's pixels at a whole device
// pixel ratio. The tests run again with QT_SCALE_FACTOR=2.
#include "Controls.h"
#include "Forms.h"
#include "QtWidgets_p.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// An "F" in two colours and a lone pixel; the rest shows the background.
class GlyphControl : public TCustomControl {
public:
  explicit GlyphControl(TComponent* owner) : TCustomControl(owner) {}

  static TColor Expected(int x, int y) {
    if (x == 57 && y == 33) return clLime;
    if (x >= 3 && x < 40 && y >= 2 && y < 9) return clRed;
    if (x >= 3 && x < 25 && y >= 15 && y < 19) return clRed;
    if (x >= 3 && x < 10 && y >= 9 && y < 30) return clBlue;
    return clYellow;
  }

  // The pixels to a unit of the window's image where the last paint went
  // straight into it; 0 where it went through a painter.
  int DirectScale = 0;

protected:
  void Paint() override {
    const vcl::ControlWidget::DirectPaint direct = static_cast<vcl::ControlWidget*>(Widget())->DirectTarget();
    DirectScale = direct.Image ? direct.Scale : 0;
    TCanvas* canvas = Canvas();
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(Rect(3, 2, 40, 9));
    canvas->FillRect(Rect(3, 15, 25, 19));
    canvas->Brush()->SetColor(clBlue);
    canvas->FillRect(Rect(3, 9, 10, 15));
    canvas->FillRect(Rect(3, 19, 10, 30));
    canvas->SetPixels(57, 33, clLime);
  }
};

TEST(PaintWindow, ScreenAndGrabShowThePaintOverTheBackground) {
  Application->Initialize();
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* control = new GlyphControl(&form);
  control->SetParent(&form);
  control->SetBounds(17, 11, 60, 40);  // off the window's origin, so offsets matter
  control->SetColor(clYellow);
  form.Show();
  QWidget* window = form.Window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window->windowHandle()));
  const qreal ratio = window->devicePixelRatio();
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
    ASSERT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
  const int s = int(ratio);
  ASSERT_EQ(ratio, s);
  control->Refresh();
  EXPECT_EQ(control->DirectScale, s) << "painted straight into the window's pixels";

  const QImage screen =
      QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage grabbed = control->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(control->DirectScale, 0) << "a grab paints through a painter";
  const QPoint at = control->Widget()->mapTo(window, QPoint(0, 0)) * s;
  ASSERT_EQ(grabbed.size(), QSize(60, 40) * s);
  for (int y = -s; y < (40 + 1) * s; ++y)
    for (int x = -s; x < (60 + 1) * s; ++x) {
      const int ux = x < 0 ? -1 : x / s, uy = y < 0 ? -1 : y / s;
      const bool inside = x >= 0 && y >= 0 && ux < 60 && uy < 40;
      const TColor shown = PixelToRgb(screen.pixel(at.x() + x, at.y() + y));
      if (!inside) {
        // The border around the control is the form's, never the control's.
        ASSERT_NE(shown, clYellow) << x << "," << y;
        continue;
      }
      ASSERT_EQ(shown, GlyphControl::Expected(ux, uy)) << "screen " << x << "," << y;
      ASSERT_EQ(PixelToRgb(grabbed.pixel(x, y)), GlyphControl::Expected(ux, uy)) << "grab " << x << "," << y;
    }
}

// A copy of the window's image that someone keeps keeps its pixels: the
// paint goes through a painter, which gives the window pixels of its own.
TEST(PaintWindow, AnImageSharedWithACopyIsNotWrittenUnderIt) {
  Application->Initialize();
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* control = new GlyphControl(&form);
  control->SetParent(&form);
  control->SetBounds(17, 11, 60, 40);
  control->SetColor(clYellow);
  form.Show();
  QWidget* window = form.Window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window->windowHandle()));
  if (window->devicePixelRatio() != 1)
    GTEST_SKIP() << "at another ratio the toolkit paints into an image made anew for each paint over the window's "
                    "pixels, so a copy kept of one shares those pixels whichever way the paint goes";
  control->Refresh();
  ASSERT_GT(control->DirectScale, 0);

  auto* image = dynamic_cast<QImage*>(window->backingStore()->paintDevice());
  ASSERT_NE(image, nullptr);
  const QImage kept = *image;
  const int s = control->DirectScale;
  const QPoint background = (control->Widget()->mapTo(window, QPoint(0, 0)) + QPoint(50, 30)) * s;
  ASSERT_EQ(PixelToRgb(kept.pixel(background)), clYellow);
  control->SetColor(clAqua);
  control->Refresh();
  EXPECT_EQ(control->DirectScale, 0);
  EXPECT_EQ(PixelToRgb(kept.pixel(background)), clYellow);
  EXPECT_EQ(PixelToRgb(image->pixel(background)), clAqua);
}

}  // namespace
