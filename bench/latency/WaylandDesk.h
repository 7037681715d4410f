// A Wayland display that the latency benchmark runs one program on and
// drives as a user would: its windows, keys, clicks and pen, the pictures
// it shows, and watches for a sample's ink. Two kinds: the tests'
// compositor with the program as its client (CompositorDisplay.h), and
// sway nested on it (SwayDisplay.h).
//
// Positions are the window's buffer pixels.
#pragma once

#include "Screen.h"
#include "XorgPen.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace latency {

class WaylandDesk {
public:
  virtual ~WaylandDesk() = default;

  // Where the program's log goes, and the stamps of a traced one.
  virtual std::string LogFolder() const = 0;
  // The program started on this display, with its environment and more.
  virtual Child Run(const std::string& program, const std::vector<std::string>& more, const std::string& log) = 0;

  // The toplevel titled so once it has shown something, within a minute;
  // alive() is asked on the way and throws when the program has gone.
  virtual int WaitWindow(const std::string& title, const std::function<void()>& alive) = 0;
  // Whether a popup shows now; none where the display cannot tell.
  virtual std::optional<bool> PopupShown() = 0;
  virtual void Close(int window) = 0;
  virtual void Focus(int window) = 0;
  virtual Image Dump(int window) = 0;
  virtual void Click(int window, int x, int y) = 0;
  // One key with its modifiers, as "ctrl+a", "alt+f", "Return", "7".
  virtual void Key(int window, const std::string& combo) = 0;

  // The pen, its pressure 0..65535. Move gives when its frame went out:
  // the time just before the write.
  virtual void Hover(int window, double x, double y) = 0;
  virtual std::int64_t Move(double x, double y, int pressure) = 0;
  virtual void Down() = 0;
  virtual void Up() = 0;
  virtual void Leave() = 0;
  // Back once the display has handled everything sent so far.
  virtual void Sync(int window) = 0;

  // A watch of the window's areas: the next frame that shows new ink in
  // each of them fires it. Gives its id.
  virtual unsigned WatchAny(int window, const std::vector<Box>& areas) = 0;
  // When the display's next tick comes (CLOCK_MONOTONIC ns): its frames
  // come at 60 Hz ticks.
  virtual std::int64_t NextTick() = 0;
  // When the frame that fired the watch was read, or -1 if none did by
  // deadline (CLOCK_MONOTONIC ns); earlier watches' ink is passed over.
  virtual std::int64_t WaitInk(unsigned watch, std::int64_t deadline) = 0;
};

}  // namespace latency
