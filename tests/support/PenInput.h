// A pen as the desktop reports it: a device registered with Qt's
// window-system interface, its samples queued as tablet events that Qt
// delivers on Flush, turning each one no widget takes into a pointer event
// as it does on X11.
#pragma once

#include <QPointF>
#include <QPointingDevice>
#include <QWindow>

#include <cstddef>

class PenInput {
public:
  PenInput();

  void Proximity(QWindow* window, bool entering);
  // Queues one sample at a position in the window. `pressure` is 0..1.
  void Queue(QWindow* window, QPointF local, qreal pressure, Qt::MouseButtons buttons);
  // Delivers everything queued, without running the event loop.
  static void Flush();

  // `count` hovering samples handed to Qt a thousand at a time, faster
  // than the program gets to its messages: pressures k / 1023 for
  // k = 0..699 over and over, the last one `last` / 1023. No pointer event
  // comes between them (as where the platform makes those itself, later),
  // so nothing lets the program at its messages before a batch is done.
  // Gives the most posted messages seen waiting between two batches.
  std::size_t Flood(QWindow* window, int count, int last);

  QPointingDevice* Device = nullptr;

private:
  ulong FTime = 0;
};
