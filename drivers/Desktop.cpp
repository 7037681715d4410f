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
  // Area is what the screens show now: no screen changed since it was read.
  bool Current = false;
};

Reading& Last() {
  static Reading reading;
  return reading;
}

// Every pen sample needs the desktop, and asking Qt's screens for it costs
// more than the rest of the sample's conversion, so it is read again only
// after a screen changed. Lives on the GUI thread from attach to detach;
// its connections go with it.
QObject* gScreenWatch = nullptr;

void Stale() {
  std::lock_guard lock(Last().Lock);
  Last().Current = false;
}

void WatchScreen(QScreen* screen) {
  QObject::connect(screen, &QScreen::geometryChanged, gScreenWatch, &Stale);
  QObject::connect(screen, &QScreen::virtualGeometryChanged, gScreenWatch, &Stale);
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

void WatchScreens(bool on) {
  delete gScreenWatch;
  gScreenWatch = nullptr;
  Stale();
  if (!on || !OnGuiThread()) return;
  gScreenWatch = new QObject;
  QObject::connect(qGuiApp, &QGuiApplication::screenAdded, gScreenWatch, [](QScreen* screen) {
    WatchScreen(screen);
    Stale();
  });
  QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, gScreenWatch, &Stale);
  QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, gScreenWatch, &Stale);
  for (QScreen* screen : QGuiApplication::screens()) WatchScreen(screen);
}

Desktop CurrentDesktop() {
  std::lock_guard lock(Last().Lock);
  if (OnGuiThread() && !(gScreenWatch && Last().Current)) {
    Desktop area;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect r = screen->virtualGeometry();
      if (r.width() > 0 && r.height() > 0) area = Desktop{r.left(), r.top(), r.width(), r.height()};
    }
    Last().Area = area;
    Last().Current = gScreenWatch != nullptr;
  }
  return Last().Area;
}

}  // namespace wintab32
