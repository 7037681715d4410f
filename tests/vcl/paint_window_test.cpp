// What a custom control paints reaches the window unchanged: painted
// straight into the window's backing store (a Refresh on screen) or through
// the control's own buffer (a grab), the same pixels.
#include "Controls.h"
#include "Forms.h"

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

protected:
  void Paint() override {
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
  control->Refresh();

  const QImage screen =
      QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage grabbed = control->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint at = control->Widget()->mapTo(window, QPoint(0, 0));
  ASSERT_EQ(grabbed.size(), QSize(60, 40));
  for (int y = -1; y <= 40; ++y)
    for (int x = -1; x <= 60; ++x) {
      const bool inside = x >= 0 && y >= 0 && x < 60 && y < 40;
      const TColor shown = PixelToRgb(screen.pixel(at.x() + x, at.y() + y));
      if (!inside) {
        // The border around the control is the form's, never the control's.
        ASSERT_NE(shown, clYellow) << x << "," << y;
        continue;
      }
      ASSERT_EQ(shown, GlyphControl::Expected(x, y)) << "screen " << x << "," << y;
      ASSERT_EQ(PixelToRgb(grabbed.pixel(x, y)), GlyphControl::Expected(x, y)) << "grab " << x << "," << y;
    }
}

}  // namespace
