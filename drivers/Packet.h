// One packet with every WinTab item, and its layout under a packet-data mask.
#pragma once

#include "WinTab.h"

#include <cstddef>
#include <cstdint>

namespace wintab32 {

struct Packet {
  HCTX Context = 0;
  UINT Status = 0;
  DWORD Time = 0;
  WTPKT Changed = 0;
  UINT Serial = 0;
  UINT Cursor = 0;
  DWORD Buttons = 0;
  LONG X = 0;
  LONG Y = 0;
  LONG Z = 0;
  UINT NormalPressure = 0;
  UINT TangentPressure = 0;
  ORIENTATION Orientation{};
  ROTATION Rotation{};
};

// Bytes that the items of `mask` take in a packet.
std::size_t PacketSize(WTPKT mask);

// Writes the items of `mask` in WinTab's order, PacketSize(mask) bytes.
void WritePacket(const Packet& packet, WTPKT mask, void* out);

// The items whose values differ between two packets. The context is the
// same for every packet of one queue and pkChanged is the answer itself,
// so neither counts.
WTPKT ChangedItems(const Packet& before, const Packet& now);

}  // namespace wintab32
