// Toolkit widgets behind the controls. Private to the platform layer.
#pragma once

#include <QWidget>

class TControl;
class TCustomControl;

namespace vcl {

// Mouse, size and paint events of a control's widget, turned into the
// control's own events.
class ControlWidget : public QWidget {
public:
  explicit ControlWidget(TControl* control);
  void Detach() { FControl = nullptr; }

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

// Ensures the toolkit's application object exists.
void EnsureToolkit();

}  // namespace vcl
