/*
 * Serves a scripted set of Wayland globals from a thread of its own. The constructor makes the
 * globals and the client connection before it starts that thread, and from then on Run does the
 * dispatching. A client's request for a tablet seat lands in GetTabletSeat, which finds the script
 * through the manager's user data and the seat number through the seat's, then queues all
 * announcements in one burst. The stop flag and the round-trip count are atomic because two
 * threads use them.
 */
#include "MiniCompositor.h"

#include "tablet-unstable-v2-server-protocol.h"

#include <wayland-server.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

// Fits manager resources only: BindManager stores the compositor there, while a seat resource
// carries a pointer to its index.
MiniCompositor* Of(wl_resource* resource) {
  return static_cast<MiniCompositor*>(wl_resource_get_user_data(resource));
}

wl_resource* Announce(wl_client* client, const wl_interface* interface) {
  // Id 0 makes libwayland pick an id from the server's range, as an object introduced by an event
  // needs.
  return wl_resource_create(client, interface, 1, 0);
}

}  // namespace

// The few steps that need the compositor's privates, kept out of its header.
struct MiniCompositorAccess {
  static const CompositorScript& Script(MiniCompositor* c) { return c->FScript; }
  static std::atomic<bool>& Stop(MiniCompositor* c) { return c->FStop; }
  static std::atomic<int>& RoundTrips(MiniCompositor* c) { return c->FRoundTrips; }
};

namespace {

void AnnounceToolAndPad(wl_client* client, wl_resource* seat) {
  wl_resource* tool = Announce(client, &zwp_tablet_tool_v2_interface);
  // The client learns of an object from its parent's event, so that event has to precede the
  // object's own; "done" then closes the description. The pad and its group below keep the same
  // order.
  zwp_tablet_seat_v2_send_tool_added(seat, tool);
  zwp_tablet_tool_v2_send_type(tool, ZWP_TABLET_TOOL_V2_TYPE_PEN);
  // The 64-bit serial is sent as two halves, the high one first: 0 and 42.
  zwp_tablet_tool_v2_send_hardware_serial(tool, 0, 42);
  zwp_tablet_tool_v2_send_capability(tool, ZWP_TABLET_TOOL_V2_CAPABILITY_PRESSURE);
  zwp_tablet_tool_v2_send_done(tool);

  wl_resource* pad = Announce(client, &zwp_tablet_pad_v2_interface);
  zwp_tablet_seat_v2_send_pad_added(seat, pad);
  wl_resource* group = Announce(client, &zwp_tablet_pad_group_v2_interface);
  zwp_tablet_pad_v2_send_group(pad, group);
  zwp_tablet_pad_group_v2_send_ring(group, Announce(client, &zwp_tablet_pad_ring_v2_interface));
  zwp_tablet_pad_group_v2_send_strip(group, Announce(client, &zwp_tablet_pad_strip_v2_interface));
  zwp_tablet_pad_group_v2_send_modes(group, 1);
  zwp_tablet_pad_group_v2_send_done(group);
  zwp_tablet_pad_v2_send_buttons(pad, 4);
  zwp_tablet_pad_v2_send_done(pad);
}

void GetTabletSeat(wl_client* client, wl_resource* manager, uint32_t id, wl_resource* seatResource) {
  MiniCompositor* compositor = Of(manager);
  wl_resource* seat = wl_resource_create(client, &zwp_tablet_seat_v2_interface, 1, id);
  const CompositorScript& script = MiniCompositorAccess::Script(compositor);
  // Sleeping here holds up the only dispatching thread, so no client gets an answer any more. The
  // loop still watches the stop flag, or the destructor's join would never return.
  if (script.FreezeOnTabletSeat) {
    while (!MiniCompositorAccess::Stop(compositor)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return;
  }
  const int index = *static_cast<int*>(wl_resource_get_user_data(seatResource));
  for (const AnnouncedTablet& announced : script.Seats[index]) {
    wl_resource* tablet = Announce(client, &zwp_tablet_v2_interface);
    zwp_tablet_seat_v2_send_tablet_added(seat, tablet);
    if (!announced.Name.empty()) zwp_tablet_v2_send_name(tablet, announced.Name.c_str());
    zwp_tablet_v2_send_id(tablet, 0x056a, 0x0357);
    zwp_tablet_v2_send_done(tablet);
    if (announced.Removed) zwp_tablet_v2_send_removed(tablet);
  }
  if (script.ToolsAndPads) AnnounceToolAndPad(client, seat);
}

void DestroyManager(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// The entries are positional and have to follow the order of the requests in the protocol:
// get_tablet_seat, then destroy.
const struct zwp_tablet_manager_v2_interface ManagerImplementation{GetTabletSeat, DestroyManager};

void BindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &zwp_tablet_manager_v2_interface, int(version), id);
  wl_resource_set_implementation(resource, &ManagerImplementation, data, nullptr);
}

// Seats offer nothing but themselves; a tablet seat is all the client asks.
void BindSeat(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &wl_seat_interface, int(version), id);
  // The data is the address of this seat's element in FSeatIndices, which GetTabletSeat reads back
  // to choose the row of the script.
  wl_resource_set_user_data(resource, data);
}

void CountRoundTrips(void* data, wl_protocol_logger_type direction, const wl_protocol_logger_message* message) {
  // The logger reports events as well as requests, and for every interface, so direction, request
  // name and class are all checked.
  if (direction == WL_PROTOCOL_LOGGER_REQUEST && std::strcmp(message->message->name, "sync") == 0 &&
      std::strcmp(wl_resource_get_class(message->resource), "wl_display") == 0)
    ++MiniCompositorAccess::RoundTrips(static_cast<MiniCompositor*>(data));
}

}  // namespace

MiniCompositor::MiniCompositor(CompositorScript script, const std::string& socketName)
    : FScript(std::move(script)), FDisplay(wl_display_create()) {
  if (!FDisplay) throw std::runtime_error("wl_display_create");
  FLogger = wl_display_add_protocol_logger(FDisplay, CountRoundTrips, this);

  // Sized once, before the loop: each global keeps the address of its element, and a later resize
  // could move them all.
  FSeatIndices.resize(FScript.Seats.size());
  for (std::size_t i = 0; i < FSeatIndices.size(); ++i) {
    FSeatIndices[i] = int(i);
    wl_global_create(FDisplay, &wl_seat_interface, 1, &FSeatIndices[i], BindSeat);
  }
  if (FScript.TabletProtocol) wl_global_create(FDisplay, &zwp_tablet_manager_v2_interface, 1, this, BindManager);

  if (!socketName.empty() && wl_display_add_socket(FDisplay, socketName.c_str()) != 0)
    throw std::runtime_error("wl_display_add_socket " + socketName);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  if (!wl_client_create(FDisplay, fds[0])) throw std::runtime_error("wl_client_create");
  // The other end now belongs to the wl_client; this one stays ours until TakeClientFd hands it
  // out and leaves -1, which tells the destructor not to close it.
  FClientFd = fds[1];
  FThread = std::thread([this] { Run(); });
}

MiniCompositor::~MiniCompositor() {
  FStop = true;
  // The thread has to be finished before anything it uses is destroyed. Clients then go before the
  // display, since wl_display_destroy does not destroy them itself.
  FThread.join();
  wl_display_destroy_clients(FDisplay);
  wl_protocol_logger_destroy(FLogger);
  wl_display_destroy(FDisplay);
  if (FClientFd >= 0) close(FClientFd);
}

void MiniCompositor::Run() {
  wl_event_loop* loop = wl_display_get_event_loop(FDisplay);
  while (!FStop) {
    // The 10 ms limit lets the loop notice FStop even when no client sends anything. Events stay
    // in libwayland's buffers until the flush that follows.
    wl_event_loop_dispatch(loop, 10);
    wl_display_flush_clients(FDisplay);
  }
}
