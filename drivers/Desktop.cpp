#include "Desktop.h"

#include "WaylandTablets.h"
#include "Wintab32.h"

#include <QGuiApplication>
#include <QInputDevice>
#include <QPointingDevice>
#include <QScreen>
#include <QThread>

#include <mutex>

namespace wintab32 {

namespace {

struct Reading {
  std::mutex Lock;
  Desktop Area;
  std::string Name = FallbackDeviceName;
  // The tablet's name as the compositor gave it at attach; Qt's Wayland
  // platform has only a made-up one.
  std::string CompositorName;
};

Reading& Last() {
  static Reading reading;
  return reading;
}

bool IsPen(const QInputDevice* device) {
  switch (device->type()) {
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
    case QInputDevice::DeviceType::Puck:
      return true;
    default:
      break;
  }
  const auto* pointing = qobject_cast<const QPointingDevice*>(device);
  if (!pointing) return false;
  switch (pointing->pointerType()) {
    case QPointingDevice::PointerType::Pen:
    case QPointingDevice::PointerType::Eraser:
    case QPointingDevice::PointerType::Cursor:
      return true;
    default:
      return false;
  }
}

bool OnGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return qobject_cast<const QGuiApplication*>(app) && QThread::currentThread() == app->thread();
}

std::string QtPenName() {
  for (const QInputDevice* device : QInputDevice::devices()) {
    if (!IsPen(device)) continue;
    if (!device->name().isEmpty()) return device->name().toStdString();
    break;
  }
  return FallbackDeviceName;
}

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

bool DesktopHasPen() {
  if (!OnGuiThread()) return false;
  if (OnWayland()) {
    const std::optional<TabletSurvey> survey = AskCompositorForTablets();
    const bool tablet = survey && survey->Tablets > 0;
    std::lock_guard lock(Last().Lock);
    Last().CompositorName = tablet ? survey->Name : std::string();
    return tablet;
  }
  for (const QInputDevice* device : QInputDevice::devices())
    if (IsPen(device)) return true;
  return false;
}

Desktop CurrentDesktop() {
  std::lock_guard lock(Last().Lock);
  if (OnGuiThread()) {
    Desktop area;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect r = screen->virtualGeometry();
      if (r.width() > 0 && r.height() > 0) area = Desktop{r.left(), r.top(), r.width(), r.height()};
    }
    Last().Area = area;
  }
  return Last().Area;
}

std::string PenDeviceName() {
  std::lock_guard lock(Last().Lock);
  if (OnGuiThread()) {
    Last().Name = OnWayland() && !Last().CompositorName.empty() ? Last().CompositorName : QtPenName();
  }
  return Last().Name;
}

}  // namespace wintab32
