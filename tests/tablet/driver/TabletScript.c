/*
 * Holds the one static script and call log that the tests fill and the drivers read. VxReset
 * empties both and stores the window. Items, packets and log entries then fill fixed arrays from
 * the front, and a count beside each array says how much of it is in use. New items or packets
 * that find their array full are dropped.
 */
#include "TabletScript.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static VxScript script;

VxScript* VxState(void) { return &script; }

void VxReset(HWND window) {
  memset(&script, 0, sizeof script);
  script.Window = window;
}

static VxItem* FindItem(UINT category, UINT index) {
  int i;
  for (i = 0; i < script.ItemCount; ++i)
    if (script.Items[i].Category == category && script.Items[i].Index == index) return &script.Items[i];
  return NULL;
}

void VxSetItem(UINT category, UINT index, const void* data, UINT size) {
  VxItem* item = FindItem(category, index);
  if (!item) {
    if (script.ItemCount == VX_MAX_ITEMS || size > VX_ITEM_SIZE) return;
    item = &script.Items[script.ItemCount++];
  }
  item->Category = category;
  item->Index = index;
  item->Size = size;
  memset(item->Data, 0, sizeof item->Data);
  if (size) memcpy(item->Data, data, size);
}

void VxRemoveItem(UINT category, UINT index) {
  VxItem* item = FindItem(category, index);
  /* The last item moves into the gap, so the items do not keep their order. */
  if (item) *item = script.Items[--script.ItemCount];
}

void VxSetPacket(UINT serial, const void* packet) {
  VxPacket* slot;
  if (script.PacketCount == VX_MAX_PACKETS) return;
  slot = &script.Packets[script.PacketCount++];
  slot->Serial = serial;
  memcpy(slot->Data, packet, VX_PACKET_SIZE);
}

VxCall* VxLog(const void* buffer, const char* format, ...) {
  static VxCall overflow;
  VxCall* call;
  va_list args;
  /* A full log hands out a shared spare entry, so callers can still fill in what they get, and the
     last real entry is renamed to show that calls were lost. */
  if (script.CallCount == VX_MAX_CALLS) {
    call = &overflow;
    strcpy(script.Calls[VX_MAX_CALLS - 1].Text, "(log full)");
  } else {
    call = &script.Calls[script.CallCount++];
  }
  memset(call, 0, sizeof *call);
  va_start(args, format);
  vsnprintf(call->Text, sizeof call->Text, format, args);
  va_end(args);
  call->Buffer = buffer;
  call->WindowProc = script.Window ? (WNDPROC)GetWindowLongA(script.Window, GWL_WNDPROC) : 0;
  return call;
}

void VxNote(const char* text) { VxLog(NULL, "%s", text); }

BOOL VxPost(UINT msg, WPARAM wParam, LPARAM lParam) { return PostMessageA(script.OpenedOn, msg, wParam, lParam); }
