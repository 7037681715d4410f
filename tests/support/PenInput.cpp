#include "PenInput.h"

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
