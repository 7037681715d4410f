// A Wayland compositor in the test's own process, on a thread of its own,
// with no surfaces at all: seats and, when asked, the tablet protocol, whose
// tablet seats announce the scripted tablets, tools and pads at once, as a
// real compositor does. It counts the round trips its clients ask for.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct wl_display;
struct wl_protocol_logger;

struct AnnouncedTablet {
  std::string Name;  // empty: no name event
  bool Removed = false;  // removed again in the same burst
};

struct CompositorScript {
  bool TabletProtocol = true;
  // One entry per seat: the tablets its tablet seat announces.
  std::vector<std::vector<AnnouncedTablet>> Seats{{}};
  // A pen and a pad (with a group, a ring and a strip) on every tablet seat.
  bool ToolsAndPads = false;
  // Stops answering once asked for a tablet seat.
  bool FreezeOnTabletSeat = false;
};

class MiniCompositor {
public:
  // `socketName`: also listen there (in XDG_RUNTIME_DIR), for clients that
  // connect by name.
  explicit MiniCompositor(CompositorScript script, const std::string& socketName = {});
  ~MiniCompositor();
  MiniCompositor(const MiniCompositor&) = delete;
  MiniCompositor& operator=(const MiniCompositor&) = delete;

  // The client's end of a connection made at construction, for
  // wl_display_connect_to_fd, which takes it over.
  int TakeClientFd() { return std::exchange(FClientFd, -1); }
  // wl_display.sync requests seen so far, from all clients.
  int RoundTrips() const { return FRoundTrips; }

private:
  friend struct MiniCompositorAccess;
  void Run();

  CompositorScript FScript;
  wl_display* FDisplay = nullptr;
  wl_protocol_logger* FLogger = nullptr;
  std::vector<int> FSeatIndices;
  int FClientFd = -1;
  std::atomic<bool> FStop{false};
  std::atomic<int> FRoundTrips{0};
  std::thread FThread;
};
