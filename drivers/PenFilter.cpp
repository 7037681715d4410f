#include "PenFilter.h"

#include "Desktop.h"

#include <QEvent>
#include <QPointingDevice>
#include <QTabletEvent>

#include <algorithm>
#include <cmath>

namespace wintab32 {

namespace {

constexpr double Pi = 3.14159265358979323846;

LONG Tenths(double degrees) { return LONG(std::lround(degrees * 10.0)); }

// 0 .. 3599 tenths of a degree.
LONG FullCircle(double degrees) {
  const LONG t = Tenths(degrees) % 3600;
  return t < 0 ? t + 3600 : t;
}

UINT Scaled(double value, LONG max) { return UINT(std::lround(std::clamp(value, 0.0, 1.0) * max)); }

UINT CursorOf(const QTabletEvent& event) {
  switch (event.pointerType()) {
    case QPointingDevice::PointerType::Eraser: return CursorEraser;
    case QPointingDevice::PointerType::Cursor: return CursorPuck;
    default: break;
  }
  return event.deviceType() == QInputDevice::DeviceType::Puck ? CursorPuck : CursorPen;
}

// WinTab numbers a pen's buttons tip, lower barrel, upper barrel; Qt calls
// them left, middle, right. Higher buttons keep Qt's bit.
DWORD ButtonsOf(Qt::MouseButtons buttons) {
  DWORD bits = DWORD(buttons.toInt()) & ~DWORD(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
  if (buttons & Qt::LeftButton) bits |= 1u << 0;
  if (buttons & Qt::MiddleButton) bits |= 1u << 1;
  if (buttons & Qt::RightButton) bits |= 1u << 2;
  return bits;
}

}  // namespace

PenSample SampleFrom(const QTabletEvent& event) {
  const Desktop desk = CurrentDesktop();
  const QPointF global = event.globalPosition();
  PenSample s;
  s.Time = DWORD(event.timestamp());
  s.X = LONG(std::floor(global.x())) - desk.Left;
  s.Y = desk.Height - 1 - (LONG(std::floor(global.y())) - desk.Top);
  s.Cursor = CursorOf(event);
  s.Buttons = ButtonsOf(event.buttons());
  s.NormalPressure = Scaled(event.pressure(), PressureMax);
  s.TangentPressure = Scaled(event.tangentialPressure(), TangentMax);

  // The pen's upper end leans by tan(xTilt) to the right and tan(yTilt)
  // towards the bottom for each unit of height above the tablet. Many pens
  // report no tilt at all: upright, without the trigonometry.
  static const LONG upright = Tenths(std::atan2(1.0, 0.0) * 180.0 / Pi);
  LONG altitude = upright;
  s.Orientation.orAzimuth = 0;
  if (event.xTilt() != 0 || event.yTilt() != 0) {
    const double tx = std::tan(event.xTilt() * Pi / 180.0);
    const double ty = std::tan(event.yTilt() * Pi / 180.0);
    const double lean = std::hypot(tx, ty);
    altitude = Tenths(std::atan2(1.0, lean) * 180.0 / Pi);
    s.Orientation.orAzimuth = lean == 0.0 ? 0 : FullCircle(std::atan2(tx, -ty) * 180.0 / Pi);
  }
  s.Orientation.orAltitude = s.Cursor == CursorEraser ? -altitude : altitude;
  s.Orientation.orTwist = FullCircle(event.rotation());
  s.Rotation.roPitch = Tenths(event.yTilt());
  s.Rotation.roRoll = Tenths(event.xTilt());
  s.Rotation.roYaw = Tenths(event.rotation());
  return s;
}

bool PenFilter::eventFilter(QObject* watched, QEvent* event) {
  try {
    switch (event->type()) {
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
        if (watched->isWindowType())
          ContextTable::Instance().Sample(SampleFrom(static_cast<const QTabletEvent&>(*event)));
        break;
      case QEvent::TabletEnterProximity:
        ContextTable::Instance().Proximity(true);
        break;
      case QEvent::TabletLeaveProximity:
        ContextTable::Instance().Proximity(false);
        break;
      default:
        break;
    }
  } catch (...) {
    // Out of memory for one sample: lose it, keep the program's event.
  }
  return false;
}

}  // namespace wintab32
