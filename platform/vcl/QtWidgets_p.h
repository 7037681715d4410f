// Toolkit widgets behind the controls. Private to the platform layer.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QToolButton>
#include <QWidget>

class TControl;
class TCustomControl;
class TSpeedButton;

namespace vcl {

// Mouse, size and paint events of a control's widget, turned into the
// control's own events.
class ControlWidget : public QWidget {
public:
  explicit ControlWidget(TControl* control);
  void Detach() { FControl = nullptr; }
  TControl* Control() const { return FControl; }

  // Where a paint event of this widget lands when the toolkit paints it
  // straight into an image of 32-bit pixels that an opaque 0xFFRRGGBB word
  // fills (RGB32, or premultiplied ARGB32), at a whole number of the
  // image's pixels to a unit: that image, that number, the widget's origin
  // in it and the area the widget may paint there (both in the image's
  // pixels). Found without opening a painter, which costs more than a small
  // paint. No image otherwise, and outside a paint event; none either
  // where the image shares its pixels with another.
  struct DirectPaint {
    QImage* Image = nullptr;
    int Scale = 1;
    QPoint Offset;
    QRegion Clip;
  };
  DirectPaint DirectTarget() const;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  TControl* FControl;
};

// A tool button whose checked state shows the speed button's Down; the
// button decides that state itself instead of the toolkit toggling it.
class SpeedWidget : public QToolButton {
public:
  explicit SpeedWidget(TSpeedButton* button);
  void Detach() { FButton = nullptr; }
  TSpeedButton* Button() const { return FButton; }

protected:
  void nextCheckState() override {}

private:
  TSpeedButton* FButton;
};

// Ensures the toolkit's application object exists.
void EnsureToolkit();

}  // namespace vcl
