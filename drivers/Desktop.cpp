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

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

std::optional<DesktopPen> FindDesktopPen() {
  if (!OnGuiThread()) return std::nullopt;
  const auto named = [](std::string name) {
    return DesktopPen{name.empty() ? std::string(FallbackDeviceName) : std::move(name)};
  };
  if (OnWayland()) {
    const std::optional<TabletSurvey> survey = AskCompositorForTablets();
    if (!survey || survey->Tablets == 0) return std::nullopt;
    return named(survey->Name);
  }
  for (const QInputDevice* device : QInputDevice::devices())
    if (IsPen(device)) return named(device->name().toStdString());
  return std::nullopt;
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

}  // namespace wintab32
