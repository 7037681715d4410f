// The library's exports: DllMain and the 37 WinTab entry points.
#include "ContextTable.h"
#include "Desktop.h"
#include "InfoItems.h"
#include "PenFilter.h"
#include "Wintab32.h"

#include <QGuiApplication>
#include <QThread>

#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

using wintab32::ContextTable;

namespace {

// Not null only between a successful attach and the detach; Detach uses it to tell whether there
// is a filter to remove.
wintab32::PenFilter* TheFilter = nullptr;
// Set at attach, before any other entry point can be reached.
std::string ThePenName = wintab32::FallbackDeviceName;

// Nothing may leave an entry point as an exception; a failure is the
// interface's own "no".
template <class R, class Fn>
R Guard(R failure, Fn fn) noexcept {
  // The result type comes from `failure` or is named by the caller, and what `fn` returns is
  // converted to it. As the function is noexcept, an exception that got past the catch would end
  // the program.
  try {
    return fn();
  } catch (...) {
    return failure;
  }
}

// Everything that can say no is asked before any state changes, so a refused attach leaves the
// table, the filter and the pen name as they were. It needs a running QGuiApplication and its own
// thread, since the event filter and the screen watch belong there.
BOOL Attach() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app || QThread::currentThread() != app->thread()) return FALSE;
  const std::optional<wintab32::DesktopPen> pen = wintab32::FindDesktopPen();
  if (!pen) return FALSE;
  ThePenName = pen->Name;
  // Emptied before the filter goes in, so that the first sample meets no contexts from an earlier
  // attach.
  ContextTable::Instance().Reset();
  TheFilter = new wintab32::PenFilter;
  app->installEventFilter(TheFilter);
  wintab32::WatchScreens(true);
  return TRUE;
}

// Also fine after a refused attach: without a filter the first block is skipped, and the remaining
// steps can be repeated without harm.
void Detach() {
  if (TheFilter) {
    // The application may already be gone when the library is unloaded; then there is nothing to
    // remove the filter from and it is just deleted.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(TheFilter);
    delete TheFilter;
    TheFilter = nullptr;
  }
  wintab32::WatchScreens(false);
  // Comes after the filter is gone, so no further sample from it can reach the table.
  ContextTable::Instance().Reset();
  ThePenName = wintab32::FallbackDeviceName;
}

}  // namespace

extern "C" {

WINAPI_EXPORT BOOL DllMain(HMODULE, DWORD reason, LPVOID) {
  // FALSE on attach reports that the library cannot be used here. Reasons other than process
  // attach and detach need no work and answer TRUE.
  return Guard<BOOL>(FALSE, [&] {
    if (reason == DLL_PROCESS_ATTACH) return Attach();
    if (reason == DLL_PROCESS_DETACH) Detach();
    return BOOL(TRUE);
  });
}

WINAPI_EXPORT UINT WTInfoA(UINT category, UINT index, LPVOID output) {
  return Guard<UINT>(0, [&] {
    auto item = wintab32::InfoItem(category, index, ThePenName);
    if (!item) return UINT(0);
    // No buffer size is passed, so `output` must have room for the whole item; a call with null
    // gives that size. Category 0 is never copied, because its item stands only for the largest
    // size a program may need.
    if (output && category != 0) std::memcpy(output, item->data(), item->size());
    return UINT(item->size());
  });
}

WINAPI_EXPORT HCTX WTOpenA(HWND hwnd, LOGCONTEXTA* context, BOOL enable) {
  // The null check has to stay ahead of the lambda, which dereferences the pointer; an access
  // through null is not an exception that Guard could catch.
  if (!context) return 0;
  return Guard<HCTX>(0, [&] { return ContextTable::Instance().Open(hwnd, *context, enable != FALSE); });
}

WINAPI_EXPORT BOOL WTClose(HCTX ctx) {
  return Guard<BOOL>(FALSE, [&] { return BOOL(ContextTable::Instance().Close(ctx)); });
}

// Shares its path with WTPacketsPeek; the last argument alone decides whether the packets leave
// the queue.
WINAPI_EXPORT int WTPacketsGet(HCTX ctx, int maxPackets, LPVOID packets) {
  return Guard(0, [&] { return ContextTable::Instance().Packets(ctx, maxPackets, packets, true); });
}

WINAPI_EXPORT BOOL WTPacket(HCTX ctx, UINT serial, LPVOID packet) {
  return Guard<BOOL>(FALSE, [&] { return BOOL(ContextTable::Instance().TakePacket(ctx, serial, packet)); });
}

WINAPI_EXPORT BOOL WTEnable(HCTX ctx, BOOL enable) {
  // Comparing with FALSE turns any nonzero BOOL into true.
  return Guard<BOOL>(FALSE, [&] { return BOOL(ContextTable::Instance().Enable(ctx, enable != FALSE)); });
}

WINAPI_EXPORT BOOL WTOverlap(HCTX ctx, BOOL toTop) {
  return Guard<BOOL>(FALSE, [&] { return BOOL(ContextTable::Instance().Overlap(ctx, toTop != FALSE)); });
}

// There is no configuration dialog, so this answers no without looking at the context.
WINAPI_EXPORT BOOL WTConfig(HCTX, HWND) { return FALSE; }

WINAPI_EXPORT BOOL WTGetA(HCTX ctx, LOGCONTEXTA* context) {
  if (!context) return FALSE;
  return Guard<BOOL>(FALSE, [&] { return BOOL(ContextTable::Instance().Get(ctx, *context)); });
}

WINAPI_EXPORT BOOL WTSetA(HCTX ctx, LOGCONTEXTA* context) {
  if (!context) return FALSE;
  return Guard<BOOL>(FALSE, [&] { return BOOL(ContextTable::Instance().Set(ctx, *context)); });
}

// Extensions, saving and restoring are not offered. The answers match InfoItem, which reports 0
// extensions and a save size of 0; change both together.
WINAPI_EXPORT BOOL WTExtGet(HCTX, UINT, LPVOID) { return FALSE; }
WINAPI_EXPORT BOOL WTExtSet(HCTX, UINT, LPVOID) { return FALSE; }
WINAPI_EXPORT BOOL WTSave(HCTX, LPVOID) { return FALSE; }
WINAPI_EXPORT HCTX WTRestore(HWND, LPVOID, BOOL) { return 0; }

WINAPI_EXPORT int WTPacketsPeek(HCTX ctx, int maxPackets, LPVOID packets) {
  return Guard(0, [&] { return ContextTable::Instance().Packets(ctx, maxPackets, packets, false); });
}

// The result is how many packets lie in the range, which can exceed what was copied; `count`
// receives the copied number and may be null.
WINAPI_EXPORT int WTDataGet(HCTX ctx, UINT begin, UINT end, int maxPackets, LPVOID packets, int* count) {
  return Guard(0, [&] {
    return ContextTable::Instance().Data(ctx, begin, end, maxPackets, packets, count, true);
  });
}

WINAPI_EXPORT int WTDataPeek(HCTX ctx, UINT begin, UINT end, int maxPackets, LPVOID packets, int* count) {
  return Guard(0, [&] {
    return ContextTable::Instance().Data(ctx, begin, end, maxPackets, packets, count, false);
  });
}

// Either pointer may be null when only one end is wanted. An empty queue gives FALSE and leaves
// both untouched.
WINAPI_EXPORT BOOL WTQueuePacketsEx(HCTX ctx, UINT* oldest, UINT* newest) {
  return Guard<BOOL>(FALSE, [&] { return BOOL(ContextTable::Instance().QueueBounds(ctx, oldest, newest)); });
}

// Gives the capacity, not how many packets are waiting; 0 means an unknown context.
WINAPI_EXPORT int WTQueueSizeGet(HCTX ctx) {
  return Guard(0, [&] { return ContextTable::Instance().QueueSize(ctx); });
}

WINAPI_EXPORT BOOL WTQueueSizeSet(HCTX ctx, int packets) {
  return Guard<BOOL>(FALSE, [&] { return BOOL(ContextTable::Instance().SetQueueSize(ctx, packets)); });
}

// No manager handle is ever given out, in line with the 0 managers that InfoItem reports. The
// other manager calls therefore ignore their arguments and answer with 0 or FALSE, but are still
// exported so that a program finds them by name.
WINAPI_EXPORT HMGR WTMgrOpen(HWND, UINT) { return 0; }
WINAPI_EXPORT BOOL WTMgrClose(HMGR) { return FALSE; }
WINAPI_EXPORT BOOL WTMgrContextEnum(HMGR, WTENUMPROC, LPARAM) { return FALSE; }
WINAPI_EXPORT HWND WTMgrContextOwner(HMGR, HCTX) { return 0; }
WINAPI_EXPORT HCTX WTMgrDefContext(HMGR, BOOL) { return 0; }
WINAPI_EXPORT HCTX WTMgrDefContextEx(HMGR, UINT, BOOL) { return 0; }
WINAPI_EXPORT UINT WTMgrDeviceConfig(HMGR, UINT, HWND) { return 0; }
WINAPI_EXPORT BOOL WTMgrConfigReplaceExA(HMGR, BOOL, char*, char*) { return FALSE; }
WINAPI_EXPORT HWTHOOK WTMgrPacketHookExA(HMGR, int, char*, char*) { return 0; }
WINAPI_EXPORT BOOL WTMgrPacketUnHook(HWTHOOK) { return FALSE; }
WINAPI_EXPORT LRESULT WTMgrPacketHookNext(HWTHOOK, int, WPARAM, LPARAM) { return 0; }
WINAPI_EXPORT BOOL WTMgrExt(HMGR, UINT, LPVOID) { return FALSE; }
WINAPI_EXPORT BOOL WTMgrCsrEnable(HMGR, UINT, BOOL) { return FALSE; }
WINAPI_EXPORT BOOL WTMgrCsrButtonMap(HMGR, UINT, unsigned char*, unsigned char*) { return FALSE; }
WINAPI_EXPORT BOOL WTMgrCsrPressureBtnMarksEx(HMGR, UINT, UINT*, UINT*) { return FALSE; }
WINAPI_EXPORT BOOL WTMgrCsrPressureResponse(HMGR, UINT, UINT*, UINT*) { return FALSE; }
WINAPI_EXPORT BOOL WTMgrCsrExt(HMGR, UINT, UINT, LPVOID) { return FALSE; }

}  // extern "C"

// Each export has exactly the signature a program calls it through.
#define VX_SAME_SIGNATURE(name) static_assert(std::is_same_v<decltype(&name), name##_t>, #name)
// decltype(&name) includes the calling convention where that is part of the type, so a wrong one
// stops the build as a wrong parameter does. A new export needs its own line here.
VX_SAME_SIGNATURE(WTInfoA);
VX_SAME_SIGNATURE(WTOpenA);
VX_SAME_SIGNATURE(WTClose);
VX_SAME_SIGNATURE(WTPacketsGet);
VX_SAME_SIGNATURE(WTPacket);
VX_SAME_SIGNATURE(WTEnable);
VX_SAME_SIGNATURE(WTOverlap);
VX_SAME_SIGNATURE(WTConfig);
VX_SAME_SIGNATURE(WTGetA);
VX_SAME_SIGNATURE(WTSetA);
VX_SAME_SIGNATURE(WTExtGet);
VX_SAME_SIGNATURE(WTExtSet);
VX_SAME_SIGNATURE(WTSave);
VX_SAME_SIGNATURE(WTRestore);
VX_SAME_SIGNATURE(WTPacketsPeek);
VX_SAME_SIGNATURE(WTDataGet);
VX_SAME_SIGNATURE(WTDataPeek);
VX_SAME_SIGNATURE(WTQueuePacketsEx);
VX_SAME_SIGNATURE(WTQueueSizeGet);
VX_SAME_SIGNATURE(WTQueueSizeSet);
VX_SAME_SIGNATURE(WTMgrOpen);
VX_SAME_SIGNATURE(WTMgrClose);
VX_SAME_SIGNATURE(WTMgrContextEnum);
VX_SAME_SIGNATURE(WTMgrContextOwner);
VX_SAME_SIGNATURE(WTMgrDefContext);
VX_SAME_SIGNATURE(WTMgrDefContextEx);
VX_SAME_SIGNATURE(WTMgrDeviceConfig);
VX_SAME_SIGNATURE(WTMgrConfigReplaceExA);
VX_SAME_SIGNATURE(WTMgrPacketHookExA);
VX_SAME_SIGNATURE(WTMgrPacketUnHook);
VX_SAME_SIGNATURE(WTMgrPacketHookNext);
VX_SAME_SIGNATURE(WTMgrExt);
VX_SAME_SIGNATURE(WTMgrCsrEnable);
VX_SAME_SIGNATURE(WTMgrCsrButtonMap);
VX_SAME_SIGNATURE(WTMgrCsrPressureBtnMarksEx);
VX_SAME_SIGNATURE(WTMgrCsrPressureResponse);
VX_SAME_SIGNATURE(WTMgrCsrExt);
// Written out because the type for DllMain does not follow the name_t pattern the macro builds.
static_assert(std::is_same_v<decltype(&DllMain), DLLMAINPROC>, "DllMain");
