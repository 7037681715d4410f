/* The script and the call log that the test drivers share with the tests.
   They live in a library of their own that the test program links, so the
   script is in place before a driver is loaded and the log outlives every
   unload. Written in C against WinApi.h and WinTab.h, like a driver. */
#ifndef VX_TABLET_SCRIPT_H
#define VX_TABLET_SCRIPT_H

#include "WinTab.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VX_PACKET_SIZE 56
#define VX_ITEM_SIZE 256
#define VX_MAX_ITEMS 32
#define VX_MAX_PACKETS 16
#define VX_MAX_CALLS 1024

typedef struct VxCall {
  /* "WTClose(81)": numbers in decimal, the test window as "win", an address
     argument as "buf" or "null". Test notes are kept as they are given. */
  char Text[96];
  const void* Buffer;                   /* the address argument, if any */
  WNDPROC WindowProc;                   /* the test window's procedure at the call */
  LOGCONTEXTA Context;                  /* WTOpenA: the description it was handed */
  unsigned char Packet[VX_PACKET_SIZE]; /* WTPacket: the buffer as it came in */
} VxCall;

typedef struct VxItem {
  UINT Category;
  UINT Index;
  UINT Size;
  unsigned char Data[VX_ITEM_SIZE];
} VxItem;

typedef struct VxPacket {
  UINT Serial;
  unsigned char Data[VX_PACKET_SIZE];
} VxPacket;

typedef struct VxScript {
  HWND Window;      /* the test's window: named "win", its procedure logged */
  HWND OpenedOn;    /* the window of the last WTOpenA */
  HCTX OpenResult;  /* what WTOpenA gives */
  BOOL GetResult;   /* what WTGetA gives; on success it copies GetContext */
  LOGCONTEXTA GetContext;
  int ItemCount;    /* WTInfoA answers these items (size and bytes), 0 for others */
  VxItem Items[VX_MAX_ITEMS];
  int PacketCount;  /* WTPacket finds these by serial number */
  VxPacket Packets[VX_MAX_PACKETS];
  int CallCount;
  VxCall Calls[VX_MAX_CALLS];
} VxScript;

WINAPI_EXPORT VxScript* VxState(void);

/* Clears the script and the log; `window` is the test's window. */
WINAPI_EXPORT void VxReset(HWND window);
/* Sets (or replaces) what WTInfoA answers for one item. */
WINAPI_EXPORT void VxSetItem(UINT category, UINT index, const void* data, UINT size);
WINAPI_EXPORT void VxRemoveItem(UINT category, UINT index);
WINAPI_EXPORT void VxSetPacket(UINT serial, const void* packet);

/* Adds an entry to the log and gives it, for the caller to fill in more. */
WINAPI_EXPORT VxCall* VxLog(const void* buffer, const char* format, ...);
/* A test's own entry, e.g. the name of an event that fired. */
WINAPI_EXPORT void VxNote(const char* text);

/* Posts a message to the window of the last WTOpenA, as a driver does. */
WINAPI_EXPORT BOOL VxPost(UINT msg, WPARAM wParam, LPARAM lParam);

#ifdef __cplusplus
}
#endif

#endif
