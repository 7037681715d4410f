// sway nested on the tests' compositor as the display of one program in
// the latency benchmark: the program is sway's client, sway the
// compositor's, on wlroots' Wayland backend with its pixman renderer. The
// tests' compositor is a 60 Hz display (frame callbacks at its ticks)
// whose one toplevel is sway's output; the pen, keys and clicks go to that
// toplevel and sway hands them on. A sample is timed from just before its
// frame is written to sway's socket to sway's own commit that first shows
// its ink: pen to composited frame.
//
// sway refuses to run as root: as root, sway and the program run as
// nobody. Its windows and their places come from swaymsg.
//
// At scale 2 sway's output has scale 2 and twice the pixels; the tests'
// compositor, at scale 1, shows them one to one, so that positions are
// sway's output pixels less the window's place, as they are the window's
// buffer pixels.
#pragma once

#include "CompositorDisplay.h"
#include "WaylandDesk.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace latency {

class SwayDisplay : public WaylandDesk {
public:
  SwayDisplay(const std::string& compositor, const std::string& name, int scale, bool dataDevice);
  ~SwayDisplay() override;

  // What stands in the way of running sway here, or empty.
  static std::string Unavailable();

  // The runtime folder, which the program may write to.
  std::string LogFolder() const override { return FHost.RunFolder(); }
  Child Run(const std::string& program, const std::vector<std::string>& more, const std::string& log) override;
  int WaitWindow(const std::string& title, const std::function<void()>& alive) override;
  // Popups are within sway's output, where nothing tells them apart.
  std::optional<bool> PopupShown() override { return std::nullopt; }
  void Close(int window) override;
  void Focus(int window) override;
  Image Dump(int window) override;
  void Click(int window, int x, int y) override;
  void Key(int window, const std::string& combo) override;

  void Hover(int window, double x, double y) override;
  std::int64_t Move(double x, double y, int pressure) override;
  void Down() override { FHost.Down(); }
  void Up() override { FHost.Up(); }
  void Leave() override { FHost.Leave(); }
  // Back once sway has handled everything sent so far.
  void Sync(int window) override;

  // Fired by the first frame of sway's that shows new ink in each area.
  unsigned WatchAny(int window, const std::vector<Box>& areas) override;
  std::int64_t WaitInk(unsigned watch, std::int64_t deadline) override { return FHost.WaitInk(watch, deadline); }
  std::int64_t NextTick() override { return FHost.NextTick(); }

private:
  struct View {
    std::string Title;
    Box Place;  // in sway's output pixels
  };
  // Every view of sway's that has a program, by id.
  std::map<int, View> Views();
  const View& ViewOf(int window);
  std::string Swaymsg(const std::vector<std::string>& args);
  std::string RunFile(const std::string& prefix, const std::string& notSuffix) const;
  std::vector<std::string> Env() const;
  void Alive();

  int FScale;
  CompositorDisplay FHost;
  std::optional<User> FUser;  // nobody, under root
  Child FSway;
  int FOutput = 0;  // sway's output: the tests' compositor's toplevel
  std::string FIpc, FSocket;
  std::map<int, View> FViews;
  int FPenX = 0, FPenY = 0;  // where the window the pen is over lies in the output
};

}  // namespace latency
