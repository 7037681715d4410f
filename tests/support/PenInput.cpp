/*
 * Feeds made-up stylus samples to Qt through its window-system interface. Queue only adds a sample
 * with the next time stamp; Flush has the waiting ones delivered, and Proximity flushes by itself.
 * Flood does both in batches and measures the backlog of posted messages after each.
 */
#include "PenInput.h"

#include "Messages.h"

#include <algorithm>

#include <QCoreApplication>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>

PenInput::PenInput() {
  QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(false);
  using Cap = QInputDevice::Capability;
  Device = new QPointingDevice("Test Pen", 7001, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                               Cap::Position | Cap::Pressure | Cap::Hover, 1, 3, QString(),
                               QPointingDeviceUniqueId::fromNumericId(7001), QCoreApplication::instance());
  QWindowSystemInterface::registerInputDevice(Device);
}

void PenInput::Proximity(QWindow* window, bool entering) {
  QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(window, ++FTime, Device, entering);
  Flush();
}

void PenInput::Queue(QWindow* window, QPointF local, qreal pressure, Qt::MouseButtons buttons) {
  QWindowSystemInterface::handleTabletEvent(
      window, ++FTime, Device, local, window->mapToGlobal(local), buttons, pressure, 0, 0, 0, 0, 0);
}

void PenInput::Flush() { QWindowSystemInterface::flushWindowSystemEvents(); }

std::size_t PenInput::Flood(QWindow* window, int count, int last) {
  // Tells Qt that the platform makes the mouse events, so Qt makes none from untaken samples. The
  // end of the method goes back to the constructor's setting.
  QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(true);
  std::size_t most = 0;
  for (int i = 0; i < count; ++i) {
    // With count 1500 and last 5, sample 700 has k = 0 again and sample 1499 has k = 5.
    const int k = i + 1 == count ? last : i % 700;
    Queue(window, QPointF(40 + i % 300, 50 + i % 200), k / 1023.0, Qt::NoButton);
    // A short last batch is flushed too: 2500 samples go out after i = 999, 1999 and 2499.
    if (i % 1000 == 999 || i + 1 == count) {
      Flush();
      most = std::max(most, PostedMessageCount());
    }
  }
  QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(false);
  return most;
}
