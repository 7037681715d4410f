// The Wayland client library's side of the stamps (see XStamps.h): events
// read off a display's connection, a tablet tool's frame handed to whoever
// listens to the tool (the toolkit, a tablet driver), and requests leaving
// for the compositor. Declared here from the library's documented
// signatures, with its objects opaque.
#include "Trace.h"
#include "XStamps.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace latency;

struct wl_display;
struct wl_proxy;

namespace {

void* Next(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  void* f = handle ? dlsym(handle, name) : nullptr;
  if (!f) std::abort();
  return f;
}

void* Wayland(const char* name) { return Next("libwayland-client.so.0", name); }

// The connections' sockets, so that only their writes are stamped: each
// descriptor plus one, 0 where there is none.
std::array<std::atomic<int>, 8> gDisplayFds{};

wl_display* Connected(wl_display* display) {
  if (!display) return display;
  static auto fdOf = reinterpret_cast<int (*)(wl_display*)>(Wayland("wl_display_get_fd"));
  const int fd = fdOf(display);
  for (auto& slot : gDisplayFds) {
    int free = 0;
    if (slot.compare_exchange_strong(free, fd + 1)) break;
  }
  return display;
}

bool IsDisplayFd(int fd) {
  for (const auto& slot : gDisplayFds)
    if (slot.load(std::memory_order_relaxed) == fd + 1) return true;
  return false;
}

// zwp_tablet_tool_v2's events: frame is the last of its 19.
constexpr int kToolEvents = 19, kToolFrame = 18;
using Handler = void (*)();
using FrameHandler = void (*)(void* data, wl_proxy* tool, std::uint32_t time);

const void* ListenerOf(wl_proxy* proxy) {
  static auto get = reinterpret_cast<const void* (*)(wl_proxy*)>(Wayland("wl_proxy_get_listener"));
  return get(proxy);
}

// Each tool's listener is a copy of its own with the frame stamped first;
// the slot after the events keeps the original.
void StampedFrame(void* data, wl_proxy* tool, std::uint32_t time) {
  vorlix_latency_stamp(kTabletFrame, 0);
  const auto* copy = static_cast<const Handler*>(ListenerOf(tool));
  const auto* original = reinterpret_cast<const Handler*>(copy[kToolEvents]);
  reinterpret_cast<FrameHandler>(original[kToolFrame])(data, tool, time);
}

// The copies, one for each listener a program uses (a handful at most),
// kept for the program's life.
const Handler* Stamped(const Handler* original) {
  static std::mutex lock;
  static std::array<std::pair<const Handler*, Handler*>, 8> copies{};
  std::lock_guard<std::mutex> hold(lock);
  for (auto& [from, copy] : copies) {
    if (from == original) return copy;
    if (from) continue;
    copy = new Handler[kToolEvents + 1];
    std::memcpy(copy, original, sizeof(Handler) * kToolEvents);
    copy[kToolFrame] = reinterpret_cast<Handler>(&StampedFrame);
    copy[kToolEvents] = reinterpret_cast<Handler>(const_cast<Handler*>(original));
    from = original;
    return copy;
  }
  return original;  // more listeners than expected: this one unstamped
}

}  // namespace

extern "C" {

wl_display* wl_display_connect(const char* name) {
  static auto next = reinterpret_cast<wl_display* (*)(const char*)>(Wayland(__func__));
  return Connected(next(name));
}

wl_display* wl_display_connect_to_fd(int fd) {
  static auto next = reinterpret_cast<wl_display* (*)(int)>(Wayland(__func__));
  return Connected(next(fd));
}

int wl_display_read_events(wl_display* display) {
  static auto next = reinterpret_cast<int (*)(wl_display*)>(Wayland(__func__));
  const int result = next(display);
  if (result == 0 && vorlix_latency_tracing()) vorlix_latency_stamp(kWaylandRead, 0);
  return result;
}

int wl_proxy_add_listener(wl_proxy* proxy, Handler* implementation, void* data) {
  static auto next = reinterpret_cast<int (*)(wl_proxy*, const Handler*, void*)>(Wayland(__func__));
  static auto classOf = reinterpret_cast<const char* (*)(wl_proxy*)>(Wayland("wl_proxy_get_class"));
  if (vorlix_latency_tracing() && implementation && std::strcmp(classOf(proxy), "zwp_tablet_tool_v2") == 0)
    return next(proxy, Stamped(implementation), data);
  return next(proxy, implementation, data);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  static auto next = reinterpret_cast<ssize_t (*)(int, const msghdr*, int)>(dlsym(RTLD_NEXT, __func__));
  if (vorlix_latency_tracing() && IsDisplayFd(fd)) vorlix_latency_stamp(kWaylandSend, 0);
  return next(fd, message, flags);
}

}  // extern "C"
