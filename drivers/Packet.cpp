/*
 * Packs the selected items of a packet into a caller's buffer, measures that buffer and finds
 * which items changed between two packets. The three functions walk the same table of mask bit,
 * offset and size, so a size computed for a mask matches what is written for it. A caller sizes
 * the buffer first: X with the orientation takes 4 + 12 = 16 bytes.
 */
#include "Packet.h"

#include <cstring>

namespace wintab32 {

namespace {

// Item n of the mask is bit n; the table lists the items in that order.
struct Item {
  WTPKT Bit;
  std::size_t Offset;
  std::size_t Size;
};

// The sizes must match the fields of Packet, since the copy and the comparison below work on raw
// bytes.
constexpr Item Items[] = {
    {PK_CONTEXT, offsetof(Packet, Context), 4},
    {PK_STATUS, offsetof(Packet, Status), 4},
    {PK_TIME, offsetof(Packet, Time), 4},
    {PK_CHANGED, offsetof(Packet, Changed), 4},
    {PK_SERIAL_NUMBER, offsetof(Packet, Serial), 4},
    {PK_CURSOR, offsetof(Packet, Cursor), 4},
    {PK_BUTTONS, offsetof(Packet, Buttons), 4},
    {PK_X, offsetof(Packet, X), 4},
    {PK_Y, offsetof(Packet, Y), 4},
    {PK_Z, offsetof(Packet, Z), 4},
    {PK_NORMAL_PRESSURE, offsetof(Packet, NormalPressure), 4},
    {PK_TANGENT_PRESSURE, offsetof(Packet, TangentPressure), 4},
    {PK_ORIENTATION, offsetof(Packet, Orientation), sizeof(ORIENTATION)},
    {PK_ROTATION, offsetof(Packet, Rotation), sizeof(ROTATION)},
};

}  // namespace

std::size_t PacketSize(WTPKT mask) {
  std::size_t size = 0;
  for (const Item& item : Items)
    if (mask & item.Bit) size += item.Size;
  return size;
}

void WritePacket(const Packet& packet, WTPKT mask, void* out) {
  auto* to = static_cast<unsigned char*>(out);
  const auto* from = reinterpret_cast<const unsigned char*>(&packet);
  for (const Item& item : Items) {
    if (!(mask & item.Bit)) continue;
    std::memcpy(to, from + item.Offset, item.Size);
    // Selected items follow each other without gaps, so an item's place depends on the ones chosen
    // before it.
    to += item.Size;
  }
}

WTPKT ChangedItems(const Packet& before, const Packet& now) {
  const auto* a = reinterpret_cast<const unsigned char*>(&before);
  const auto* b = reinterpret_cast<const unsigned char*>(&now);
  WTPKT changed = 0;
  for (const Item& item : Items)
    if (item.Bit != PK_CONTEXT && item.Bit != PK_CHANGED &&
        std::memcmp(a + item.Offset, b + item.Offset, item.Size) != 0)
      changed |= item.Bit;
  return changed;
}

}  // namespace wintab32
