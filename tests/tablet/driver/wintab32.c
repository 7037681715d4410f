/* A WinTab driver for the tests: every entry point logs its call with its
   arguments and answers from the script (TabletScript.h). Built in several
   variants: VX_ATTACH_RESULT is DllMain's answer to the attach, and
   VX_WITHOUT_<name> leaves that entry point out. */
#include "TabletScript.h"

#include <stdio.h>
#include <string.h>

/* Tests compare log entries as text, so an address, which can differ from run to run, is reduced
   to whether there was one. */
#define BUF(p) ((p) ? "buf" : "null")

/* Names the test window by a fixed word because its handle can differ between runs. A null handle
   gives "0", even when the script has no window either. Other handles are written into one static
   buffer that the next call overwrites, so the result has to be used at once, as the log calls
   below do. */
static const char* WindowText(HWND hwnd) {
  static char text[16];
  if (hwnd && hwnd == VxState()->Window) return "win";
  snprintf(text, sizeof text, "%u", (unsigned)hwnd);
  return text;
}

/* The attach is logged before it is answered, so a variant built with a false VX_ATTACH_RESULT
   still leaves "attach" in the log. */
WINAPI_EXPORT BOOL DllMain(HMODULE module, DWORD reason, LPVOID reserved) {
  (void)module;
  (void)reserved;
  VxLog(NULL, reason == DLL_PROCESS_ATTACH ? "attach" : "detach");
  return reason == DLL_PROCESS_ATTACH ? VX_ATTACH_RESULT : TRUE;
}

#ifndef VX_WITHOUT_WTInfoA
/* Logs first and looks up afterwards, so a question the script cannot answer shows in the log too.
   The size is returned with or without a buffer, which lets a caller ask with null for the size
   and then again for the bytes. A missing item and an item of size 0 look the same: the result is
   0 and the buffer is untouched. */
WINAPI_EXPORT UINT WTInfoA(UINT category, UINT index, LPVOID output) {
  VxScript* s = VxState();
  int i;
  VxLog(output, "WTInfoA(%u,%u,%s)", category, index, BUF(output));
  for (i = 0; i < s->ItemCount; ++i) {
    const VxItem* item = &s->Items[i];
    if (item->Category != category || item->Index != index) continue;
    /* The whole item is copied, so the caller's buffer must hold at least item->Size bytes. */
    if (output && item->Size) memcpy(output, item->Data, item->Size);
    return item->Size;
  }
  return 0;
}
#endif

#ifndef VX_WITHOUT_WTOpenA
WINAPI_EXPORT HCTX WTOpenA(HWND hwnd, LOGCONTEXTA* context, BOOL enable) {
  VxCall* call = VxLog(context, "WTOpenA(%s,%s,%d)", WindowText(hwnd), BUF(context), enable);
  /* A copy, so a test can still look at the description after the caller's record has changed or
     gone. */
  if (context) call->Context = *context;
  /* Set even when OpenResult reports a failure. VxPost sends to this window. */
  VxState()->OpenedOn = hwnd;
  return VxState()->OpenResult;
}
#endif

#ifndef VX_WITHOUT_WTClose
/* Succeeds for whatever context it is given and leaves OpenedOn as it is, so VxPost still aims at
   the same window after a close. */
WINAPI_EXPORT BOOL WTClose(HCTX ctx) {
  VxLog(NULL, "WTClose(%u)", ctx);
  return TRUE;
}
#endif

#ifndef VX_WITHOUT_WTEnable
WINAPI_EXPORT BOOL WTEnable(HCTX ctx, BOOL enable) {
  VxLog(NULL, "WTEnable(%u,%d)", ctx, enable);
  return TRUE;
}
#endif

#ifndef VX_WITHOUT_WTGetA
WINAPI_EXPORT BOOL WTGetA(HCTX ctx, LOGCONTEXTA* context) {
  VxScript* s = VxState();
  VxLog(context, "WTGetA(%u,%s)", ctx, BUF(context));
  /* On a scripted failure the caller's record stays as it was. A null context does not turn a
     scripted success into a failure. */
  if (s->GetResult && context) *context = s->GetContext;
  return s->GetResult;
}
#endif

#ifndef VX_WITHOUT_WTPacket
WINAPI_EXPORT BOOL WTPacket(HCTX ctx, UINT serial, LPVOID packet) {
  VxScript* s = VxState();
  VxCall* call = VxLog(packet, "WTPacket(%u,%u,%s)", ctx, serial, BUF(packet));
  int i;
  /* Taken before the loop below overwrites the buffer, and also when the serial number is unknown.
     A fetch that fails therefore shows what the previous fetch left in the caller's buffer, which
     must be VX_PACKET_SIZE bytes long. */
  if (packet) memcpy(call->Packet, packet, VX_PACKET_SIZE);
  /* The first packet with the serial number wins and stays in the script, so it can be fetched
     again. The context is logged but not compared: with packet 7 scripted, contexts 81 and 90 both
     receive it. */
  for (i = 0; i < s->PacketCount; ++i) {
    if (s->Packets[i].Serial != serial) continue;
    if (packet) memcpy(packet, s->Packets[i].Data, VX_PACKET_SIZE);
    /* A known serial number without a buffer still counts as a failure. */
    return packet != NULL;
  }
  return FALSE;
}
#endif

/* The rest of the interface: logged, never supported. */

WINAPI_EXPORT int WTPacketsGet(HCTX ctx, int maxPackets, LPVOID packets) {
  (void)packets;
  /* The buffer is neither written nor shown in the log; the 0 says that no packets were copied. */
  VxLog(NULL, "WTPacketsGet(%u,%d)", ctx, maxPackets);
  return 0;
}
WINAPI_EXPORT BOOL WTOverlap(HCTX ctx, BOOL toTop) {
  VxLog(NULL, "WTOverlap(%u,%d)", ctx, toTop);
  return FALSE;
}
WINAPI_EXPORT BOOL WTConfig(HCTX ctx, HWND hwnd) {
  VxLog(NULL, "WTConfig(%u,%s)", ctx, WindowText(hwnd));
  return FALSE;
}
WINAPI_EXPORT BOOL WTSetA(HCTX ctx, LOGCONTEXTA* context) {
  /* The address is kept, but the entry's Context stays zeroed, unlike after WTOpenA. */
  VxLog(context, "WTSetA(%u,%s)", ctx, BUF(context));
  return FALSE;
}
WINAPI_EXPORT BOOL WTExtGet(HCTX ctx, UINT ext, LPVOID data) {
  VxLog(data, "WTExtGet(%u,%u,%s)", ctx, ext, BUF(data));
  return FALSE;
}
WINAPI_EXPORT BOOL WTExtSet(HCTX ctx, UINT ext, LPVOID data) {
  VxLog(data, "WTExtSet(%u,%u,%s)", ctx, ext, BUF(data));
  return FALSE;
}
WINAPI_EXPORT BOOL WTSave(HCTX ctx, LPVOID saveInfo) {
  VxLog(saveInfo, "WTSave(%u,%s)", ctx, BUF(saveInfo));
  return FALSE;
}
WINAPI_EXPORT HCTX WTRestore(HWND hwnd, LPVOID saveInfo, BOOL enable) {
  /* OpenedOn is not changed here, so VxPost keeps to the window of the last WTOpenA. */
  VxLog(saveInfo, "WTRestore(%s,%s,%d)", WindowText(hwnd), BUF(saveInfo), enable);
  return 0;
}
WINAPI_EXPORT int WTPacketsPeek(HCTX ctx, int maxPackets, LPVOID packets) {
  (void)packets;
  VxLog(NULL, "WTPacketsPeek(%u,%d)", ctx, maxPackets);
  return 0;
}
WINAPI_EXPORT int WTDataGet(HCTX ctx, UINT begin, UINT end, int maxPackets, LPVOID packets, int* count) {
  (void)packets;
  (void)count;
  /* Nothing is stored through count, so a caller can go only by the returned 0. */
  VxLog(NULL, "WTDataGet(%u,%u,%u,%d)", ctx, begin, end, maxPackets);
  return 0;
}
WINAPI_EXPORT int WTDataPeek(HCTX ctx, UINT begin, UINT end, int maxPackets, LPVOID packets, int* count) {
  (void)packets;
  (void)count;
  VxLog(NULL, "WTDataPeek(%u,%u,%u,%d)", ctx, begin, end, maxPackets);
  return 0;
}
WINAPI_EXPORT BOOL WTQueuePacketsEx(HCTX ctx, UINT* oldest, UINT* newest) {
  (void)oldest;
  (void)newest;
  /* Nothing is stored through oldest or newest, so their values mean nothing after the FALSE. */
  VxLog(NULL, "WTQueuePacketsEx(%u)", ctx);
  return FALSE;
}
WINAPI_EXPORT int WTQueueSizeGet(HCTX ctx) {
  VxLog(NULL, "WTQueueSizeGet(%u)", ctx);
  return 0;
}
WINAPI_EXPORT BOOL WTQueueSizeSet(HCTX ctx, int packets) {
  VxLog(NULL, "WTQueueSizeSet(%u,%d)", ctx, packets);
  return FALSE;
}
WINAPI_EXPORT HMGR WTMgrOpen(HWND hwnd, UINT msgBase) {
  VxLog(NULL, "WTMgrOpen(%s,%u)", WindowText(hwnd), msgBase);
  return 0;
}
WINAPI_EXPORT BOOL WTMgrClose(HMGR mgr) {
  VxLog(NULL, "WTMgrClose(%u)", mgr);
  return FALSE;
}
WINAPI_EXPORT BOOL WTMgrContextEnum(HMGR mgr, WTENUMPROC proc, LPARAM param) {
  (void)proc;
  /* The callback is never called, so an enumeration ends without visiting a context. */
  VxLog(NULL, "WTMgrContextEnum(%u,%d)", mgr, param);
  return FALSE;
}
WINAPI_EXPORT HWND WTMgrContextOwner(HMGR mgr, HCTX ctx) {
  VxLog(NULL, "WTMgrContextOwner(%u,%u)", mgr, ctx);
  return 0;
}
WINAPI_EXPORT HCTX WTMgrDefContext(HMGR mgr, BOOL system) {
  VxLog(NULL, "WTMgrDefContext(%u,%d)", mgr, system);
  return 0;
}
WINAPI_EXPORT HCTX WTMgrDefContextEx(HMGR mgr, UINT device, BOOL system) {
  VxLog(NULL, "WTMgrDefContextEx(%u,%u,%d)", mgr, device, system);
  return 0;
}
WINAPI_EXPORT UINT WTMgrDeviceConfig(HMGR mgr, UINT device, HWND hwnd) {
  VxLog(NULL, "WTMgrDeviceConfig(%u,%u,%s)", mgr, device, WindowText(hwnd));
  return 0;
}
WINAPI_EXPORT BOOL WTMgrConfigReplaceExA(HMGR mgr, BOOL install, char* module, char* proc) {
  (void)module;
  (void)proc;
  /* The module and procedure names are left out, so calls that differ only in them log the same
     text. */
  VxLog(NULL, "WTMgrConfigReplaceExA(%u,%d)", mgr, install);
  return FALSE;
}
WINAPI_EXPORT HWTHOOK WTMgrPacketHookExA(HMGR mgr, int type, char* module, char* proc) {
  (void)module;
  (void)proc;
  VxLog(NULL, "WTMgrPacketHookExA(%u,%d)", mgr, type);
  return 0;
}
WINAPI_EXPORT BOOL WTMgrPacketUnHook(HWTHOOK hook) {
  VxLog(NULL, "WTMgrPacketUnHook(%u)", hook);
  return FALSE;
}
WINAPI_EXPORT LRESULT WTMgrPacketHookNext(HWTHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  VxLog(NULL, "WTMgrPacketHookNext(%u,%d,%u,%d)", hook, code, wParam, lParam);
  return 0;
}
WINAPI_EXPORT BOOL WTMgrExt(HMGR mgr, UINT ext, LPVOID data) {
  VxLog(data, "WTMgrExt(%u,%u,%s)", mgr, ext, BUF(data));
  return FALSE;
}
WINAPI_EXPORT BOOL WTMgrCsrEnable(HMGR mgr, UINT cursor, BOOL enable) {
  VxLog(NULL, "WTMgrCsrEnable(%u,%u,%d)", mgr, cursor, enable);
  return FALSE;
}
WINAPI_EXPORT BOOL WTMgrCsrButtonMap(HMGR mgr, UINT cursor, unsigned char* logical, unsigned char* system) {
  (void)logical;
  (void)system;
  /* Neither button map is read or written. */
  VxLog(NULL, "WTMgrCsrButtonMap(%u,%u)", mgr, cursor);
  return FALSE;
}
WINAPI_EXPORT BOOL WTMgrCsrPressureBtnMarksEx(HMGR mgr, UINT cursor, UINT* normal, UINT* tangent) {
  (void)normal;
  (void)tangent;
  VxLog(NULL, "WTMgrCsrPressureBtnMarksEx(%u,%u)", mgr, cursor);
  return FALSE;
}
WINAPI_EXPORT BOOL WTMgrCsrPressureResponse(HMGR mgr, UINT cursor, UINT* normal, UINT* tangent) {
  (void)normal;
  (void)tangent;
  VxLog(NULL, "WTMgrCsrPressureResponse(%u,%u)", mgr, cursor);
  return FALSE;
}
#ifndef VX_WITHOUT_WTMgrCsrExt
/* The one entry point of this group that a variant can leave out. Looking it up by name fails
   there, while the other manager functions are still found. */
WINAPI_EXPORT BOOL WTMgrCsrExt(HMGR mgr, UINT cursor, UINT ext, LPVOID data) {
  VxLog(data, "WTMgrCsrExt(%u,%u,%u,%s)", mgr, cursor, ext, BUF(data));
  return FALSE;
}
#endif
