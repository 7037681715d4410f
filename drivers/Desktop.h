// What the driver asks of the desktop through Qt: whether there is a pen,
// its name, and the virtual desktop that the tablet covers.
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

// True when the running QGuiApplication lists a pen, eraser or puck.
bool DesktopHasPen();

// Read afresh on the GUI thread; other threads get the last reading, since
// Qt's screens may only be asked there.
Desktop CurrentDesktop();
std::string PenDeviceName();

}  // namespace wintab32
