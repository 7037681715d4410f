/*
 * Keeps packets in arrival order in a deque, drops from the front when full, and finds or removes
 * them by position.
 */
#include "PacketQueue.h"

#include <algorithm>

namespace wintab32 {

bool PacketQueue::SetCapacity(int capacity) {
  if (capacity < 1 || capacity > MaxQueueSize) return false;
  FCapacity = capacity;
  FPackets.clear();
  return true;
}

void PacketQueue::Push(const Packet& packet) {
  while (Full()) FPackets.pop_front();
  FPackets.push_back(packet);
}

std::optional<std::size_t> PacketQueue::IndexOf(UINT serial) const {
  for (std::size_t i = 0; i < FPackets.size(); ++i)
    if (FPackets[i].Serial == serial) return i;
  return std::nullopt;
}

// Clipping `first` before `count` keeps the subtraction from wrapping: with 5 packets, first 3 and
// count 10 removes 2.
void PacketQueue::Remove(std::size_t first, std::size_t count) {
  first = std::min(first, FPackets.size());
  count = std::min(count, FPackets.size() - first);
  FPackets.erase(FPackets.begin() + std::ptrdiff_t(first), FPackets.begin() + std::ptrdiff_t(first + count));
}

}  // namespace wintab32
