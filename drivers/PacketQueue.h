// A context's packet queue: bounded, oldest first; a full queue makes room
// by dropping its oldest packet, so adding never blocks and never grows it.
#pragma once

#include "Packet.h"
#include "Wintab32.h"

#include <cstddef>
#include <deque>
#include <optional>

namespace wintab32 {

class PacketQueue {
public:
  int Capacity() const { return FCapacity; }
  // 1 to MaxQueueSize; empties the queue. False leaves it as it was.
  bool SetCapacity(int capacity);

  // True when the next Push drops the oldest packet.
  bool Full() const { return FPackets.size() >= std::size_t(FCapacity); }
  // Adds the newest packet, dropping the oldest when full.
  void Push(const Packet& packet);

  std::size_t Size() const { return FPackets.size(); }
  bool Empty() const { return FPackets.empty(); }
  // 0 is the oldest.
  const Packet& At(std::size_t index) const { return FPackets[index]; }
  std::optional<std::size_t> IndexOf(UINT serial) const;

  // Removes `count` packets from `first` on (clipped to the queue).
  void Remove(std::size_t first, std::size_t count);
  void Clear() { FPackets.clear(); }

private:
  std::deque<Packet> FPackets;
  int FCapacity = DefaultQueueSize;
};

}  // namespace wintab32
