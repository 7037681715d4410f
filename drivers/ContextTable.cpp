/*
 * Hands each pen sample to the contexts whose input area holds it, queues the resulting packets,
 * and posts window messages about packets and context changes. A call that posts works in two
 * steps: under FLock it changes the table and fills a local Outbox, then, with the lock released,
 * it gives that to Send. Send takes the lock again itself, just to note which packet announcements
 * were refused. The calls that read a queue run through Reading, which gives a refused
 * announcement another try, as Sample does. Find, MarkTop and Reannounce take no lock and rely on
 * the caller to hold it.
 */
#include "ContextTable.h"

#include <algorithm>
#include <cstdlib>

namespace wintab32 {

namespace {

bool Enabled(const LOGCONTEXTA& log) { return !(log.lcStatus & CXS_DISABLED); }

// Serial numbers wrap around.
bool Older(UINT a, UINT b) { return int32_t(a - b) < 0; }

}  // namespace

ContextTable& ContextTable::Instance() {
  // Goes with the library when it is freed.
  static ContextTable table;
  return table;
}

// FNextHandle is left running, so a handle from before the reset stays unknown instead of naming a
// later context.
void ContextTable::Reset() {
  std::lock_guard lock(FLock);
  FContexts.clear();
  FNextSerial = 1;
}

// The pointer goes into the vector, so it is good only until a context is inserted or erased, and
// only under the lock.
ContextTable::Context* ContextTable::Find(HCTX ctx) {
  for (Context& c : FContexts)
    if (c.Handle == ctx) return &c;
  return nullptr;
}

// Has to follow every change of order, and come before a message that carries lcStatus, so that
// exactly the first context shows CXS_ONTOP.
void ContextTable::MarkTop() {
  for (std::size_t i = 0; i < FContexts.size(); ++i) {
    UINT& status = FContexts[i].Log.lcStatus;
    status = i == 0 ? status | CXS_ONTOP : status & ~UINT(CXS_ONTOP);
  }
}

// Copies what it needs out of the context, so the context may be erased before Send runs.
void ContextTable::Post(Outbox& outbox, const Context& c, UINT offset, WPARAM wParam, LPARAM lParam) {
  outbox.push_back({MSG{c.Window, c.Log.lcMsgBase + offset, wParam, lParam}});
}

// Setting the handle makes Send track the outcome; messages from Post leave it 0 and are not
// tracked. The last value records whether an announcement was owed at this moment.
void ContextTable::PostPacket(Outbox& outbox, const Context& c, UINT serial) {
  outbox.push_back({MSG{c.Window, c.Log.lcMsgBase, serial, LPARAM(c.Handle)}, c.Handle, c.Unannounced.has_value()});
}

void ContextTable::Reannounce(Outbox& outbox, Context& c) {
  if (!c.Unannounced) return;
  if (c.Queue.IndexOf(*c.Unannounced)) PostPacket(outbox, c, *c.Unannounced);
  else c.Unannounced.reset();
}

void ContextTable::Send(Outbox& outbox) {
  // A full message queue loses the message, never the packet. Under a
  // flood it is full of announcements of packets long dropped, so the
  // newest packet's announcement is kept for the next chance instead.
  // Only then, or when one was owed, is there anything to note afterwards.
  bool note = false;
  for (Outgoing& m : outbox) {
    // Posted without the lock, so other threads can use the table meanwhile and a context may be
    // closed before the outcome is noted. That is why the loop below looks each one up again.
    m.Refused = !PostMessageA(m.Msg.hwnd, m.Msg.message, m.Msg.wParam, m.Msg.lParam);
    note = note || (m.Context && (m.Refused || m.Settles));
  }
  if (!note) return;
  std::lock_guard lock(FLock);
  for (const Outgoing& m : outbox) {
    Context* c = m.Context ? Find(m.Context) : nullptr;
    if (!c) continue;
    const UINT serial = m.Msg.wParam;
    // With 5 owed, a posted 7 settles the debt but a posted 4 does not, since the newest packet
    // would still be unannounced. In the same way a refusal only ever moves the owed serial
    // forward.
    if (!m.Refused && c->Unannounced && !Older(serial, *c->Unannounced)) c->Unannounced.reset();
    if (m.Refused && (!c->Unannounced || Older(*c->Unannounced, serial))) c->Unannounced = serial;
  }
}

HCTX ContextTable::Open(HWND window, const LOGCONTEXTA& context, bool enable) {
  if (!IsWindow(window)) return 0;
  Outbox outbox;
  HCTX handle;
  {
    std::lock_guard lock(FLock);
    // Once the handle counter has wrapped below FirstContext no more contexts open, so a handle is
    // not given out twice.
    if (FContexts.size() >= MaxContexts || FNextHandle < FirstContext) return 0;
    Context c;
    c.Handle = handle = FNextHandle++;
    c.Window = window;
    c.Log = context;
    // Items outside AllItems are dropped here and in Set, so packet sizes are worked out from
    // known items only. The caller's lcStatus is ignored: the table owns it.
    c.Log.lcPktData &= AllItems;
    c.Log.lcStatus = enable ? 0 : CXS_DISABLED;
    FContexts.insert(FContexts.begin(), std::move(c));
    MarkTop();
    const Context& opened = FContexts.front();
    Post(outbox, opened, 1, opened.Handle, LPARAM(opened.Log.lcStatus));
  }
  Send(outbox);
  return handle;
}

bool ContextTable::Close(HCTX ctx) {
  Outbox outbox;
  {
    std::lock_guard lock(FLock);
    Context* c = Find(ctx);
    if (!c) return false;
    // Has to come before the erase, after which c no longer points at this context.
    Post(outbox, *c, 2, c->Handle, LPARAM(c->Log.lcStatus));
    FContexts.erase(FContexts.begin() + (c - FContexts.data()));
    MarkTop();
  }
  Send(outbox);
  return true;
}

// Posts no message and leaves the queue alone: packets already waiting can still be read while the
// context is disabled.
bool ContextTable::Enable(HCTX ctx, bool enable) {
  std::lock_guard lock(FLock);
  Context* c = Find(ctx);
  if (!c) return false;
  if (enable) c->Log.lcStatus &= ~UINT(CXS_DISABLED);
  else c->Log.lcStatus |= CXS_DISABLED;
  return true;
}

bool ContextTable::Overlap(HCTX ctx, bool toTop) {
  Outbox outbox;
  {
    std::lock_guard lock(FLock);
    Context* c = Find(ctx);
    if (!c) return false;
    // Moved out first, because the erase destroys the slot; the queue, the last packet and any
    // owed announcement travel along.
    Context moved = std::move(*c);
    FContexts.erase(FContexts.begin() + (c - FContexts.data()));
    auto placed = FContexts.insert(toTop ? FContexts.begin() : FContexts.end(), std::move(moved));
    MarkTop();
    Post(outbox, *placed, 4, placed->Handle, LPARAM(placed->Log.lcStatus));
  }
  Send(outbox);
  return true;
}

bool ContextTable::Get(HCTX ctx, LOGCONTEXTA& out) {
  std::lock_guard lock(FLock);
  Context* c = Find(ctx);
  if (!c) return false;
  out = c->Log;
  return true;
}

bool ContextTable::Set(HCTX ctx, const LOGCONTEXTA& context) {
  Outbox outbox;
  {
    std::lock_guard lock(FLock);
    Context* c = Find(ctx);
    if (!c) return false;
    const UINT status = c->Log.lcStatus;
    // Packets are queued whole and laid out when read, so a new lcPktData also applies to those
    // already waiting. The message below goes out on the new lcMsgBase.
    c->Log = context;
    c->Log.lcPktData &= AllItems;
    c->Log.lcStatus = status;
    Post(outbox, *c, 3, c->Handle, LPARAM(status));
  }
  Send(outbox);
  return true;
}

// The calls that read a queue are where a program answers its messages,
// so they also re-announce what a full message queue refused.
template <class F>
auto ContextTable::Reading(HCTX ctx, F&& read) {
  Outbox outbox;
  decltype(read(nullptr)) result;
  {
    std::lock_guard lock(FLock);
    Context* c = Find(ctx);
    // Read first, announce second: a packet that this very call removes is then not announced
    // again.
    result = read(c);
    if (c) Reannounce(outbox, *c);
  }
  Send(outbox);
  return result;
}

bool ContextTable::TakePacket(HCTX ctx, UINT serial, void* out) {
  return Reading(ctx, [&](Context* c) {
    if (!c) return false;
    auto index = c->Queue.IndexOf(serial);
    if (!index) return false;
    if (out) WritePacket(c->Queue.At(*index), c->Log.lcPktData, out);
    c->Queue.Remove(0, *index + 1);
    return true;
  });
}

int ContextTable::Packets(HCTX ctx, int max, void* out, bool remove) {
  return Reading(ctx, [&](Context* c) {
    if (!c || max <= 0) return 0;
    // A null `out` still counts the packets, and with `remove` drops them uncopied.
    const std::size_t n = std::min(std::size_t(max), c->Queue.Size());
    if (out) {
      const std::size_t stride = PacketSize(c->Log.lcPktData);
      for (std::size_t i = 0; i < n; ++i)
        WritePacket(c->Queue.At(i), c->Log.lcPktData, static_cast<unsigned char*>(out) + i * stride);
    }
    if (remove) c->Queue.Remove(0, n);
    return int(n);
  });
}

int ContextTable::Data(HCTX ctx, UINT begin, UINT end, int max, void* out, int* copied, bool remove) {
  if (copied) *copied = 0;
  return Reading(ctx, [&](Context* c) {
    if (!c) return 0;
    auto first = c->Queue.IndexOf(begin);
    auto last = c->Queue.IndexOf(end);
    // Both ends must still be queued and in order, or nothing is copied or removed.
    if (!first || !last || *last < *first) return 0;
    const std::size_t found = *last - *first + 1;
    // With 5 to 9 queued and asked for and max 3, packets 5, 6 and 7 are copied, and removed if
    // asked, while the result is 5. A null `out` makes n 0, so it just counts.
    const std::size_t n = out ? std::min(found, std::size_t(std::max(max, 0))) : 0;
    const std::size_t stride = PacketSize(c->Log.lcPktData);
    for (std::size_t i = 0; i < n; ++i)
      WritePacket(c->Queue.At(*first + i), c->Log.lcPktData, static_cast<unsigned char*>(out) + i * stride);
    if (remove) c->Queue.Remove(*first, n);
    if (copied) *copied = int(n);
    return int(found);
  });
}

bool ContextTable::QueueBounds(HCTX ctx, UINT* oldest, UINT* newest) {
  return Reading(ctx, [&](Context* c) {
    if (!c || c->Queue.Empty()) return false;
    if (oldest) *oldest = c->Queue.At(0).Serial;
    if (newest) *newest = c->Queue.At(c->Queue.Size() - 1).Serial;
    return true;
  });
}

int ContextTable::QueueSize(HCTX ctx) {
  std::lock_guard lock(FLock);
  Context* c = Find(ctx);
  return c ? c->Queue.Capacity() : 0;
}

bool ContextTable::SetQueueSize(HCTX ctx, int size) {
  std::lock_guard lock(FLock);
  Context* c = Find(ctx);
  return c && c->Queue.SetCapacity(size);
}

TableStatus ContextTable::Status() {
  std::lock_guard lock(FLock);
  TableStatus s;
  for (const Context& c : FContexts) {
    const bool system = c.Log.lcOptions & CXO_SYSTEM;
    ++s.Contexts;
    if (system) ++s.SystemContexts;
    // Disabled contexts count in all the other figures, but not in the packet rate.
    if (Enabled(c.Log)) s.PacketRate = std::max(s.PacketRate, c.Log.lcPktRate);
    s.PacketData |= c.Log.lcPktData;
    s.Buttons |= c.Log.lcBtnDnMask | c.Log.lcBtnUpMask;
    if (system) s.SystemButtons |= c.Log.lcBtnDnMask | c.Log.lcBtnUpMask;
  }
  return s;
}

// An axis of extent 0 takes every position (and maps it to the origin), so
// that a context cannot divide by it.
bool ContextTable::Contains(LONG in, LONG org, LONG ext) {
  if (ext == 0) return true;
  const int64_t rel = int64_t(in) - org;
  return rel >= 0 && rel < std::abs(int64_t(ext));
}

LONG ContextTable::Map(LONG in, LONG inOrg, LONG inExt, LONG outOrg, LONG outExt) {
  if (inExt == 0) return outOrg;
  const int64_t span = std::abs(int64_t(inExt));
  int64_t rel = int64_t(in) - inOrg;
  // Opposite signs mirror the axis. From origin 0, extent 100 to origin 0, extent 50, input 10
  // gives 10 * 50 / 100 = 5; with output extent -50 it becomes 99 - 10 = 89 and gives 44.
  if ((inExt < 0) != (outExt < 0)) rel = span - 1 - rel;
  return LONG(outOrg + rel * std::abs(int64_t(outExt)) / span);
}

void ContextTable::Sample(const PenSample& sample) {
  Outbox outbox;
  {
    std::lock_guard lock(FLock);
    // One serial per sample, shared by all contexts and used up even if none takes it, so a queue
    // may hold gaps in its numbers.
    const UINT serial = FNextSerial++;
    for (Context& c : FContexts) {
      const LOGCONTEXTA& log = c.Log;
      if (!Enabled(log) || !Contains(sample.X, log.lcInOrgX, log.lcInExtX) ||
          !Contains(sample.Y, log.lcInOrgY, log.lcInExtY)) {
        Reannounce(outbox, c);
        continue;
      }
      Packet p;
      p.Context = c.Handle;
      p.Status = sample.Cursor == CursorEraser ? TPS_INVERT : 0;
      // Asked before the push, so the packet that meets a full queue carries the mark itself.
      if (c.Queue.Full()) p.Status |= TPS_QUEUE_ERR;
      p.Time = sample.Time;
      p.Serial = serial;
      p.Cursor = sample.Cursor;
      p.Buttons = sample.Buttons;
      p.X = Map(sample.X, log.lcInOrgX, log.lcInExtX, log.lcOutOrgX, log.lcOutExtX);
      p.Y = Map(sample.Y, log.lcInOrgY, log.lcInExtY, log.lcOutOrgY, log.lcOutExtY);
      p.NormalPressure = sample.NormalPressure;
      p.TangentPressure = sample.TangentPressure;
      p.Orientation = sample.Orientation;
      p.Rotation = sample.Rotation;
      // Compared with the last packet this context received, not the last sample, so changes made
      // while the pen was outside its area still show. Last must be replaced only after this and
      // newCursor are worked out.
      p.Changed = c.Last ? ChangedItems(*c.Last, p) : AllItems;
      const bool newCursor = !c.Last || c.Last->Cursor != p.Cursor;
      c.Queue.Push(p);
      c.Last = p;
      if (newCursor && (log.lcOptions & CXO_CSRMESSAGES)) Post(outbox, c, 7, serial, LPARAM(c.Handle));
      // A new announcement supersedes one still owed.
      if (log.lcOptions & CXO_MESSAGES) PostPacket(outbox, c, serial);
      else c.Unannounced.reset();
    }
  }
  Send(outbox);
}

void ContextTable::Proximity(bool entering) {
  Outbox outbox;
  {
    std::lock_guard lock(FLock);
    for (const Context& c : FContexts)
      if (Enabled(c.Log)) Post(outbox, c, 5, c.Handle, entering ? ProximityEnter : 0);
  }
  Send(outbox);
}

}  // namespace wintab32
