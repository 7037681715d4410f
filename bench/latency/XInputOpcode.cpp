#include "XStamps.h"

#include <xcb/xcb.h>

#include <cstdlib>

// Extensions' opcodes are the server's, the same on every connection, so a
// short connection of our own asks, and the program's is left alone.
std::uint8_t vorlix_latency_query_xinput_opcode() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::uint8_t opcode = 0;
  if (!xcb_connection_has_error(c)) {
    static const char kName[] = "XInputExtension";
    xcb_query_extension_reply_t* reply =
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kName - 1, kName), nullptr);
    if (reply && reply->present) opcode = reply->major_opcode;
    std::free(reply);
  }
  xcb_disconnect(c);
  return opcode;
}
