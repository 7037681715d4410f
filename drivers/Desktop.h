// What the driver asks of the desktop: whether there is a pen, its name,
// and the virtual desktop that the tablet covers. Qt knows all of it on
// X11; on Wayland the compositor is asked about the tablet (WaylandTablets.h).
#pragma once

#include <cstdint>
#include <string>

namespace wintab32 {

// The virtual desktop in Qt's device-independent pixels.
struct Desktop {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 1;
  int32_t Height = 1;
};

// True when the running QGuiApplication lists a pen, eraser or puck, or on
// Wayland when the compositor announces a tablet. The answer is read once,
// at attach; a tablet connected later is seen at the next start.
bool DesktopHasPen();

// Read afresh on the GUI thread; other threads get the last reading, since
// Qt's screens may only be asked there.
Desktop CurrentDesktop();
// On Wayland the name the compositor gave the tablet at the last
// DesktopHasPen(), where it gave one.
std::string PenDeviceName();

}  // namespace wintab32
