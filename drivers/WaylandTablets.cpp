/*
 * Counts a compositor's tablets by binding its seats and tablet manager, asking for a tablet seat
 * per seat and collecting what is announced. libwayland calls the handlers while a round trip
 * dispatches events, and they record their finds in one Survey on the caller's stack. Exceptions
 * become its Failed flag, read after each round trip. The first round trip must end before tablet
 * seats are requested, because the manager and the seats may be announced in either order. The
 * Survey's destructor then drops the proxies, before the connection is closed.
 */
#include "WaylandTablets.h"

#include "tablet-unstable-v2-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace wintab32 {

namespace {

using Clock = std::chrono::steady_clock;

// A tablet is described by several events; it counts only once Done is set and while Removed is
// not.
struct Tablet {
  wl_proxy* Proxy = nullptr;
  std::string Name;
  bool Done = false;
  bool Removed = false;
};

// Everything the survey bound or was given, destroyed at its end so that
// nothing stays behind on a connection that outlives it.
struct Survey {
  wl_registry* Registry = nullptr;
  zwp_tablet_manager_v2* Manager = nullptr;
  std::vector<wl_seat*> Seats;
  std::vector<zwp_tablet_seat_v2*> TabletSeats;
  std::vector<Tablet> Tablets;
  std::vector<wl_proxy*> Others;
  bool Failed = false;

  // Objects obtained through the seats and the manager go first, the registry they came from last.
  ~Survey() {
    for (Tablet& t : Tablets) wl_proxy_destroy(t.Proxy);
    for (wl_proxy* p : Others) wl_proxy_destroy(p);
    for (zwp_tablet_seat_v2* s : TabletSeats) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s));
    for (wl_seat* s : Seats) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(s));
    if (Manager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(Manager));
    if (Registry) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(Registry));
  }
};

// The handlers run inside libwayland's C code: nothing may leave them.
template <class Fn>
void Guarded(Survey* survey, Fn fn) noexcept {
  try {
    fn();
  } catch (...) {
    // An exception must not unwind through C frames, so the failure is kept here and turns the
    // survey's answer into an empty one.
    survey->Failed = true;
  }
}

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* survey = static_cast<Survey*>(data);
  Guarded(survey, [&] {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
      // Room is made before the bind, so that push_back cannot throw and lose a proxy that already
      // exists.
      survey->Seats.reserve(survey->Seats.size() + 1);
      if (void* seat = wl_registry_bind(registry, name, &wl_seat_interface, 1))
        survey->Seats.push_back(static_cast<wl_seat*>(seat));
    } else if (std::strcmp(interface, zwp_tablet_manager_v2_interface.name) == 0 && !survey->Manager) {
      survey->Manager = static_cast<zwp_tablet_manager_v2*>(
          wl_registry_bind(registry, name, &zwp_tablet_manager_v2_interface, 1));
    }
  });
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener{Global, GlobalRemove};

int Adopt(const void*, void* target, uint32_t, const wl_message* message, wl_argument* args);

// Tools, pads and what pads announce are of no interest, but each is an
// object of ours to destroy, and a pad's group announces more of them.
void Unwanted(Survey* survey, wl_proxy* proxy) {
  Guarded(survey, [&] {
    survey->Others.reserve(survey->Others.size() + 1);
    survey->Others.push_back(proxy);
    // A dispatcher takes events of whatever interface the proxy has, so one function serves tools,
    // pads and their children without a listener for each.
    wl_proxy_add_dispatcher(proxy, Adopt, nullptr, survey);
  });
}

// Walks the event's signature to find new objects among its arguments. Digits (the version) and
// '?' (may be null) take no argument slot: in "2u?on", u is argument 0, o is 1 and n is 2, and
// only the last is adopted.
int Adopt(const void*, void* target, uint32_t, const wl_message* message, wl_argument* args) {
  auto* survey = static_cast<Survey*>(wl_proxy_get_user_data(static_cast<wl_proxy*>(target)));
  int arg = 0;
  for (const char* s = message->signature; *s; ++s) {
    if (*s == '?' || (*s >= '0' && *s <= '9')) continue;
    if (*s == 'n' && args[arg].o) Unwanted(survey, reinterpret_cast<wl_proxy*>(args[arg].o));
    ++arg;
  }
  return 0;
}

// Handlers look a tablet up by its proxy because the vector moves its elements as it grows, so a
// Tablet pointer kept as listener data would dangle.
Tablet* Find(Survey* survey, zwp_tablet_v2* proxy) {
  for (Tablet& t : survey->Tablets)
    if (t.Proxy == reinterpret_cast<wl_proxy*>(proxy)) return &t;
  return nullptr;
}

void TabletName(void* data, zwp_tablet_v2* proxy, const char* name) {
  auto* survey = static_cast<Survey*>(data);
  Guarded(survey, [&] {
    if (Tablet* t = Find(survey, proxy); t && name) t->Name = name;
  });
}

void TabletId(void*, zwp_tablet_v2*, uint32_t, uint32_t) {}
void TabletPath(void*, zwp_tablet_v2*, const char*) {}

void TabletDone(void* data, zwp_tablet_v2* proxy) {
  if (Tablet* t = Find(static_cast<Survey*>(data), proxy)) t->Done = true;
}

void TabletRemoved(void* data, zwp_tablet_v2* proxy) {
  if (Tablet* t = Find(static_cast<Survey*>(data), proxy)) t->Removed = true;
}

const zwp_tablet_v2_listener TabletListener{TabletName, TabletId, TabletPath, TabletDone, TabletRemoved};

void TabletAdded(void* data, zwp_tablet_seat_v2*, zwp_tablet_v2* tablet) {
  auto* survey = static_cast<Survey*>(data);
  Guarded(survey, [&] {
    survey->Tablets.reserve(survey->Tablets.size() + 1);
    survey->Tablets.emplace_back().Proxy = reinterpret_cast<wl_proxy*>(tablet);
    // The listener is attached inside the announcement's handler, before the tablet's own events
    // are dispatched; without one they would be dropped.
    zwp_tablet_v2_add_listener(tablet, &TabletListener, survey);
  });
}

void ToolAdded(void* data, zwp_tablet_seat_v2*, zwp_tablet_tool_v2* tool) {
  Unwanted(static_cast<Survey*>(data), reinterpret_cast<wl_proxy*>(tool));
}

void PadAdded(void* data, zwp_tablet_seat_v2*, zwp_tablet_pad_v2* pad) {
  Unwanted(static_cast<Survey*>(data), reinterpret_cast<wl_proxy*>(pad));
}

const zwp_tablet_seat_v2_listener TabletSeatListener{TabletAdded, ToolAdded, PadAdded};

void Synced(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }

const wl_callback_listener SyncListener{Synced};

// Rounds up, so 0.3 ms left waits 1 ms instead of ending early; a deadline already past gives 0.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<decltype(left)>(left, 0, 60'000));
}

// wl_display_roundtrip waits for ever; this one gives up at the deadline.
bool RoundTrip(wl_display* display, Clock::time_point deadline) {
  bool synced = false;
  // The compositor answers requests in order, so this callback arrives after the events caused by
  // earlier requests.
  wl_callback* callback = wl_display_sync(display);
  if (!callback) return false;
  wl_callback_add_listener(callback, &SyncListener, &synced);
  bool ok = true;
  while (ok && !synced) {
    // Reading may be prepared only while the queue is empty; otherwise the waiting events are
    // dispatched first. A successful prepare must be paired with a read or a cancel, or other
    // reading threads would wait on it.
    if (wl_display_prepare_read(display) != 0) {
      ok = wl_display_dispatch_pending(display) >= 0;
      continue;
    }
    // A full socket is waited out like a late answer.
    const int flushed = wl_display_flush(display);
    if (flushed < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      ok = false;
      break;
    }
    pollfd fd{wl_display_get_fd(display), short(POLLIN | (flushed < 0 ? POLLOUT : 0)), 0};
    const int left = MillisecondsLeft(deadline);
    const int ready = left > 0 ? poll(&fd, 1, left) : 0;
    // Saved at once, since the cancel below may change errno.
    const int error = errno;
    if (ready > 0 && (fd.revents & (POLLIN | POLLERR | POLLHUP))) {
      // The read uses up the prepared state even when it fails, so this branch needs no cancel.
      ok = wl_display_read_events(display) >= 0 && wl_display_dispatch_pending(display) >= 0;
    } else {
      wl_display_cancel_read(display);
      // Goes round again after a signal or when the socket only became writable, which lets the
      // flush continue; a timeout or an invalid descriptor ends the wait.
      ok = ready > 0 ? !(fd.revents & POLLNVAL) : ready < 0 && error == EINTR;
    }
  }
  // Also destroyed after a timeout, since a late answer would write to `synced` after this
  // function has returned.
  wl_callback_destroy(callback);
  return ok;
}

// Whether the process started with WAYLAND_SOCKET in its environment,
// which libwayland removes once it has taken the socket.
bool StartedWithHandedSocket() {
  // This file holds the environment as it was at process start, so it still shows a variable
  // removed since. If it cannot be opened, the text is empty and the answer is false.
  std::ifstream file("/proc/self/environ", std::ios::binary);
  const std::string environ{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  constexpr std::string_view Key = "WAYLAND_SOCKET=";
  std::size_t at = 0;
  while (at < environ.size()) {
    // Compared only at the start of each NUL-terminated entry, so a longer name ending in the same
    // letters does not match.
    if (environ.compare(at, Key.size(), Key) == 0) return true;
    const std::size_t end = environ.find('\0', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::optional<TabletSurvey> SurveyTablets(wl_display* display, std::chrono::milliseconds patience) {
  // Both round trips share one deadline: if the first takes 1500 of 2000 ms, the second has 500
  // left.
  const Clock::time_point deadline = Clock::now() + patience;
  Survey survey;
  TabletSurvey answer;

  survey.Registry = wl_display_get_registry(display);
  if (!survey.Registry) return std::nullopt;
  wl_registry_add_listener(survey.Registry, &RegistryListener, &survey);
  if (!RoundTrip(display, deadline) || survey.Failed) return std::nullopt;

  if (survey.Manager && !survey.Seats.empty()) {
    // Reserved up front so that storing a new tablet seat cannot throw and leave it without an
    // owner.
    survey.TabletSeats.reserve(survey.Seats.size());
    for (wl_seat* seat : survey.Seats) {
      zwp_tablet_seat_v2* tabletSeat = zwp_tablet_manager_v2_get_tablet_seat(survey.Manager, seat);
      if (!tabletSeat) return std::nullopt;
      survey.TabletSeats.push_back(tabletSeat);
      zwp_tablet_seat_v2_add_listener(tabletSeat, &TabletSeatListener, &survey);
    }
    if (!RoundTrip(display, deadline) || survey.Failed) return std::nullopt;
  }

  for (const Tablet& t : survey.Tablets) {
    if (!t.Done || t.Removed) continue;
    // The name comes from the first tablet counted, even when it is empty; later ones only raise
    // the count.
    if (answer.Tablets++ == 0) answer.Name = t.Name;
  }
  return answer;
}

std::optional<TabletSurvey> AskCompositorForTablets(std::chrono::milliseconds patience) {
  // Connecting would take this socket from whoever it was meant for.
  if (std::getenv("WAYLAND_SOCKET") || StartedWithHandedSocket()) return std::nullopt;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return std::nullopt;
  std::optional<TabletSurvey> answer;
  // An exception is held here so that the connection is still closed; the answer then stays empty.
  try {
    answer = SurveyTablets(display, patience);
  } catch (...) {
  }
  wl_display_disconnect(display);
  return answer;
}

}  // namespace wintab32
