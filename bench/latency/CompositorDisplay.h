// The tests' Wayland compositor (tests/wayland/compositor.c) as the display
// of one program in the latency benchmark: a 60 Hz output whose frame
// callbacks come at its ticks, at scale 1 or 2, with a tablet and a pen. The
// program's windows are read from the buffers they commit; a pen sample is
// timed from just before its frame is written to the program's socket to
// the commit that first shows its ink (the compositor's watch).
//
// Positions are the window's buffer pixels, as the screen's are on X11; the
// compositor takes surface units, the pixels divided by the scale.
#pragma once

#include "CompositorProcess.h"
#include "Screen.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace latency {

class CompositorDisplay {
public:
  // dataDevice: a wl_data_device_manager too, without which GTK 3 takes no
  // seat.
  CompositorDisplay(const std::string& binary, const std::string& name, int scale, bool dataDevice = false);
  ~CompositorDisplay();
  CompositorDisplay(const CompositorDisplay&) = delete;
  CompositorDisplay& operator=(const CompositorDisplay&) = delete;

  const std::string& Folder() const { return FFolder; }
  // What a program needs to take this compositor as its display, with
  // Qt's or GTK's Wayland platform and a HOME of its own.
  std::vector<std::string> ProgramEnv() const;

  // The toplevel titled so once it has shown something, within a minute;
  // alive() is asked on the way and throws when the program has gone.
  int WaitWindow(const std::string& title, const std::function<void()>& alive);
  bool PopupShown();
  void Close(int window);
  void Focus(int window);
  Image Dump(int window);
  void Click(int window, int x, int y);
  // One key with its modifiers, as "ctrl+a", "alt+f", "Return", "7".
  void Key(int window, const std::string& combo);

  // The pen, its pressure 0..65535. Move gives when its frame went out:
  // the time just before the write.
  void Hover(int window, double x, double y);
  std::int64_t Move(double x, double y, int pressure);
  void Down();
  void Up();
  void Leave();
  // Back once the window's program has handled everything sent so far.
  void Sync(int window);

  // A watch of the areas: the next commit that shows new ink in each of
  // them fires it. Gives its id.
  unsigned WatchAny(int window, const std::vector<Box>& areas);
  // When the commit that fired the watch was read, or -1 if none did by
  // deadline (CLOCK_MONOTONIC ns); earlier watches' ink is passed over.
  std::int64_t WaitInk(unsigned watch, std::int64_t deadline);

private:
  std::string Expect(const std::string& line);

  std::string FFolder, FRun;
  int FScale;
  CompositorProcess FCompositor;
};

}  // namespace latency
