// Whether a Wayland compositor has a tablet, asked through the tablet
// protocol (zwp_tablet_manager_v2) on a connection of our own. Qt 6.4 makes
// a pen known only at its first proximity over one of our windows, too late
// for the driver's decision at start; the compositor announces every tablet
// to each client that asks for a tablet seat.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct wl_display;

namespace wintab32 {

struct TabletSurvey {
  // Tablets announced and completed (their "done"), less those removed.
  int Tablets = 0;
  // The first such tablet's own name; empty when it sent none.
  std::string Name;
};

// How long start-up waits, at most, for a compositor that does not answer.
constexpr std::chrono::milliseconds SurveyPatience{2000};

// Asks on the given connection in at most two round trips (the registry,
// then the tablet seats of every seat, when the protocol is offered) and
// leaves no object of ours on it. Empty when the connection fails or the
// answers are not all in by `patience`.
std::optional<TabletSurvey> SurveyTablets(wl_display* display, std::chrono::milliseconds patience);

// Connects to the compositor the program uses, by libwayland's own rule as
// Qt does (WAYLAND_DISPLAY, or wayland-0, in XDG_RUNTIME_DIR), asks, and
// disconnects. Empty when there is none to ask. A program that
// was handed its connection at start (WAYLAND_SOCKET) asks nothing: that
// socket was Qt's to take, and the rule would then find whatever compositor
// WAYLAND_DISPLAY names, not necessarily ours.
std::optional<TabletSurvey> AskCompositorForTablets(std::chrono::milliseconds patience = SurveyPatience);

}  // namespace wintab32
