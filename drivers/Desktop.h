// What the driver asks of the desktop: whether there is a pen, its name,
// and the virtual desktop that the tablet covers. Qt knows all of it on
// X11; on Wayland the compositor is asked about the tablet (WaylandTablets.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wintab32 {

// The virtual desktop in Qt's device-independent pixels.
struct Desktop {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 1;
  int32_t Height = 1;
};

// The pen a desktop has, by its own name where it gives one.
struct DesktopPen {
  std::string Name;
};

// The pen, eraser or puck that the running QGuiApplication lists first, or
// on Wayland the first tablet the compositor announces (Qt's Wayland
// platform has only a made-up name for it); none without one, or off the
// GUI thread. Asked once, at attach: a tablet connected later is seen at
// the next start.
std::optional<DesktopPen> FindDesktopPen();

// Read afresh on the GUI thread (while the screens are watched, only after
// one of them changed); other threads get the last reading, since Qt's
// screens may only be asked there.
Desktop CurrentDesktop();

// Starts (on the GUI thread) or stops watching Qt's screens for changes.
void WatchScreens(bool on);

}  // namespace wintab32
