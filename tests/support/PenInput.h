// A pen as the desktop reports it: a device registered with Qt's
// window-system interface, its samples queued as tablet events that Qt
// delivers on Flush, turning each one no widget takes into a pointer event
// as it does on X11.
#pragma once

#include <QPointF>
#include <QPointingDevice>
#include <QWindow>

class PenInput {
public:
  PenInput();

  void Proximity(QWindow* window, bool entering);
  // Queues one sample at a position in the window. `pressure` is 0..1.
  void Queue(QWindow* window, QPointF local, qreal pressure, Qt::MouseButtons buttons);
  // Delivers everything queued, without running the event loop.
  static void Flush();

  QPointingDevice* Device = nullptr;

private:
  ulong FTime = 0;
};
