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
#include "WaylandDesk.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace latency {

class CompositorDisplay : public WaylandDesk {
public:
  // dataDevice: a wl_data_device_manager too, without which GTK 3 takes no
  // seat. size: the output in units, the compositor's own when 0.
  CompositorDisplay(const std::string& binary, const std::string& name, int scale, bool dataDevice = false,
                    int width = 0, int height = 0);
  ~CompositorDisplay() override;
  CompositorDisplay(const CompositorDisplay&) = delete;
  CompositorDisplay& operator=(const CompositorDisplay&) = delete;

  const std::string& Folder() const { return FFolder; }
  const std::string& RunFolder() const { return FRun; }
  const std::string& Socket() const { return FCompositor.Socket(); }
  // What a program needs to take this compositor as its display, with
  // Qt's or GTK's Wayland platform and a HOME of its own.
  std::vector<std::string> ProgramEnv() const;
  // The home, the runtime folder and the socket made over to the user,
  // who may then be a client, and the way to them opened.
  void GiveTo(uid_t user, gid_t group);

  std::string LogFolder() const override { return FFolder; }
  Child Run(const std::string& program, const std::vector<std::string>& more, const std::string& log) override;
  int WaitWindow(const std::string& title, const std::function<void()>& alive) override;
  std::optional<bool> PopupShown() override;
  void Close(int window) override;
  void Focus(int window) override;
  Image Dump(int window) override;
  void Click(int window, int x, int y) override;
  void Key(int window, const std::string& combo) override;

  void Hover(int window, double x, double y) override;
  std::int64_t Move(double x, double y, int pressure) override;
  void Down() override;
  void Up() override;
  void Leave() override;
  // Back once the window's program has handled everything sent so far.
  void Sync(int window) override;

  // Fired by the next commit that shows new ink in each area.
  unsigned WatchAny(int window, const std::vector<Box>& areas) override;
  std::int64_t WaitInk(unsigned watch, std::int64_t deadline) override;
  std::int64_t NextTick() override;

private:
  std::string Expect(const std::string& line);

  std::string FFolder, FRun;
  int FScale;
  CompositorProcess FCompositor;
};

}  // namespace latency
