// The open contexts with their queues, and the messages that samples and
// context changes post to their windows. Plain C++ over WinApi.h: the Qt
// side hands it samples already in device coordinates.
#pragma once

#include "PacketQueue.h"
#include "Wintab32.h"

#include <mutex>
#include <optional>
#include <vector>

namespace wintab32 {

// One pen sample in device coordinates (Wintab32.h describes the axes).
struct PenSample {
  DWORD Time = 0;
  LONG X = 0;
  LONG Y = 0;
  UINT Cursor = CursorPen;
  DWORD Buttons = 0;
  UINT NormalPressure = 0;
  UINT TangentPressure = 0;
  ORIENTATION Orientation{};
  ROTATION Rotation{};
};

struct TableStatus {
  UINT Contexts = 0;
  UINT SystemContexts = 0;
  UINT PacketRate = 0;
  WTPKT PacketData = 0;
  DWORD Buttons = 0;
  DWORD SystemButtons = 0;
};

class ContextTable {
public:
  static ContextTable& Instance();

  // Forgets every context without a message and restarts serial numbers.
  void Reset();

  HCTX Open(HWND window, const LOGCONTEXTA& context, bool enable);
  bool Close(HCTX ctx);
  bool Enable(HCTX ctx, bool enable);
  bool Overlap(HCTX ctx, bool toTop);
  bool Get(HCTX ctx, LOGCONTEXTA& out);
  bool Set(HCTX ctx, const LOGCONTEXTA& context);

  // WTPacket: copies the packet of `serial` (when `out` is not null) and
  // drops it and all older ones; false, dropping nothing, when not queued.
  bool TakePacket(HCTX ctx, UINT serial, void* out);
  // WTPacketsGet / WTPacketsPeek: up to `max` oldest packets.
  int Packets(HCTX ctx, int max, void* out, bool remove);
  // WTDataGet / WTDataPeek: the packets from `begin` to `end`; gives how
  // many lie between them and stores how many were copied in `copied`.
  int Data(HCTX ctx, UINT begin, UINT end, int max, void* out, int* copied, bool remove);
  bool QueueBounds(HCTX ctx, UINT* oldest, UINT* newest);
  int QueueSize(HCTX ctx);
  bool SetQueueSize(HCTX ctx, int size);

  TableStatus Status();

  void Sample(const PenSample& sample);
  void Proximity(bool entering);

private:
  struct Context {
    HCTX Handle = 0;
    HWND Window = 0;
    LOGCONTEXTA Log{};
    PacketQueue Queue;
    std::optional<Packet> Last;
    // The newest packet whose WT_PACKET the window's full message queue
    // refused; announced again at the next chance, so that the newest
    // packet is never left unannounced.
    std::optional<UINT> Unannounced;
  };

  struct Outgoing {
    MSG Msg;
    HCTX Context = 0;      // set for WT_PACKET
    bool Settles = false;  // a WT_PACKET that, once posted, pays off an owed one
    bool Refused = false;
  };
  // Posted once the lock is released.
  using Outbox = std::vector<Outgoing>;

  Context* Find(HCTX ctx);
  void MarkTop();
  static void Post(Outbox& outbox, const Context& c, UINT offset, WPARAM wParam, LPARAM lParam);
  static void PostPacket(Outbox& outbox, const Context& c, UINT serial);
  // Queues the WT_PACKET that a full message queue refused, if its packet
  // is still there.
  static void Reannounce(Outbox& outbox, Context& c);
  void Send(Outbox& outbox);
  // Runs `read` on the context (null when unknown) under the lock.
  template <class F>
  auto Reading(HCTX ctx, F&& read);
  static bool Contains(LONG in, LONG org, LONG ext);
  static LONG Map(LONG in, LONG inOrg, LONG inExt, LONG outOrg, LONG outExt);

  std::mutex FLock;
  std::vector<Context> FContexts;  // topmost first
  HCTX FNextHandle = FirstContext;
  UINT FNextSerial = 1;
};

}  // namespace wintab32
