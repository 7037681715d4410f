// The stamps that the traced build of Vorlix (vorlix-traced) leaves for the
// latency benchmark: CLOCK_MONOTONIC times of the stages a pen sample goes
// through, in a file that the program maps and writes without a system
// call per stamp, and that the benchmark reads once the program is gone.
#pragma once

#include <cstdint>

namespace latency {

enum TraceStage : std::int32_t {
  kXEventRead = 1,     // Qt's reader thread took an XInput event off the connection
  kWaylandRead,        // events were read off a Wayland connection (any, the first after the sample)
  kXEventHandled,      // the main thread hands that event to Qt's handling
  kTabletFrame,        // a Wayland tablet tool's frame reaches its listener (the toolkit's, a driver's)
  kTabletEvent,        // Qt's tablet event reaches the application (the driver's filter next)
  kPacketStart,        // OnPacket is called: the posted packet delivered
  kPacketEnd,          // OnPacket returns: the label's caption and the pen width set
  kPanelMove,          // the pointer move reaches the drawing panel
  kOtherPaint,         // another widget of the window paints (the first one)
  kLabelPaint,         // the pressure label paints
  kPanelPaint,         // the drawing panel paints
  kPutImage,           // a rectangle of the window goes to the server (the first one)
  kLastPutImage,       // the last rectangle (the benchmark tells it from kPutImage)
  kFlush,              // the requests start on their way to the server's socket
  kWaylandSend,        // requests leave for the compositor (the first write after the panel paints)
  kStageCount
};

inline const char* TraceStageName(std::int32_t stage) {
  switch (stage) {
    case kXEventRead: return "X event read by Qt";
    case kWaylandRead: return "Wayland events read";
    case kXEventHandled: return "X event handled (main thread)";
    case kTabletFrame: return "tablet tool frame dispatched";
    case kTabletEvent: return "Qt tablet event";
    case kPacketStart: return "OnPacket called";
    case kPacketEnd: return "OnPacket returned";
    case kPanelMove: return "panel pointer move";
    case kOtherPaint: return "another widget paints";
    case kLabelPaint: return "label paints";
    case kPanelPaint: return "panel paints";
    case kPutImage: return "first rectangle put to server";
    case kLastPutImage: return "last rectangle put to server";
    case kFlush: return "flushed to server";
    case kWaylandSend: return "requests sent to compositor";
    default: return "?";
  }
}

struct TraceRecord {
  std::int64_t Time;  // CLOCK_MONOTONIC, ns
  std::int32_t Stage;
  std::int32_t Detail;
};

// The file: a count of records written, then the records.
struct TraceHeader {
  std::uint64_t Count;
  std::uint64_t Capacity;
};

// Whether an X event is XInput's: they reach a client as generic events
// (type 35) whose second byte is the major opcode of the extension that
// sent them (`opcode`, XInput's on that server; 0 matches nothing).
inline bool IsXInputEvent(const void* event, std::uint8_t opcode) {
  const auto* bytes = static_cast<const std::uint8_t*>(event);
  return bytes && opcode && (bytes[0] & 0x7f) == 35 && bytes[1] == opcode;
}

// The environment variable naming the file.
constexpr const char* kTraceVariable = "VORLIX_LATENCY_TRACE";

}  // namespace latency
