// What the tablet component shares at unit level: the context settings it
// asks for, the table of WinTab entry points filled from the loaded
// library, and its resource string. The interface's own constants and
// records come from WinTab.h.
#pragma once

#include "WinTab.h"

namespace QX_WinTab_Const {

// The name the library is loaded under, never linked.
inline constexpr const char* WinTabLibrary = "wintab32.dll";

// A system context that posts packet and cursor-change messages.
inline constexpr UINT ContextOptions = CXO_SYSTEM | CXO_MESSAGES | CXO_CSRMESSAGES;
// The items of TTabletPacket, in the interface's packet order.
inline constexpr WTPKT ContextPacketData = PK_CONTEXT | PK_STATUS | PK_CURSOR | PK_BUTTONS | PK_X | PK_Y |
                                           PK_NORMAL_PRESSURE | PK_TANGENT_PRESSURE | PK_ORIENTATION |
                                           PK_ROTATION;
// Presses and releases of buttons 0 to 7.
inline constexpr DWORD ContextButtonMask = 0xFF;
static_assert(ContextOptions == 0x0D && ContextPacketData == 0x3DE3);

// The inactive value of the text properties.
inline constexpr const char* SNoActiveTablet = "No active Tablet found";

// The entry-point table: null until a library is loaded, rewritten by every
// activation with what that library exports (null for a name it lacks),
// never cleared, and shared by every component.
extern WTInfoA_t WTInfoA;
extern WTOpenA_t WTOpenA;
extern WTClose_t WTClose;
extern WTPacketsGet_t WTPacketsGet;
extern WTPacket_t WTPacket;
extern WTEnable_t WTEnable;
extern WTOverlap_t WTOverlap;
extern WTConfig_t WTConfig;
extern WTGetA_t WTGetA;
extern WTSetA_t WTSetA;
extern WTExtGet_t WTExtGet;
extern WTExtSet_t WTExtSet;
extern WTSave_t WTSave;
extern WTRestore_t WTRestore;
extern WTPacketsPeek_t WTPacketsPeek;
extern WTDataGet_t WTDataGet;
extern WTDataPeek_t WTDataPeek;
extern WTQueuePacketsEx_t WTQueuePacketsEx;
extern WTQueueSizeGet_t WTQueueSizeGet;
extern WTQueueSizeSet_t WTQueueSizeSet;
extern WTMgrOpen_t WTMgrOpen;
extern WTMgrClose_t WTMgrClose;
extern WTMgrContextEnum_t WTMgrContextEnum;
extern WTMgrContextOwner_t WTMgrContextOwner;
extern WTMgrDefContext_t WTMgrDefContext;
extern WTMgrDefContextEx_t WTMgrDefContextEx;
extern WTMgrDeviceConfig_t WTMgrDeviceConfig;
extern WTMgrConfigReplaceExA_t WTMgrConfigReplaceExA;
extern WTMgrPacketHookExA_t WTMgrPacketHookExA;
extern WTMgrPacketUnHook_t WTMgrPacketUnHook;
extern WTMgrPacketHookNext_t WTMgrPacketHookNext;
extern WTMgrExt_t WTMgrExt;
extern WTMgrCsrEnable_t WTMgrCsrEnable;
extern WTMgrCsrButtonMap_t WTMgrCsrButtonMap;
extern WTMgrCsrPressureBtnMarksEx_t WTMgrCsrPressureBtnMarksEx;
extern WTMgrCsrPressureResponse_t WTMgrCsrPressureResponse;
extern WTMgrCsrExt_t WTMgrCsrExt;

// One row of the table: the exported name and how to store its address.
struct TEntryPoint {
  const char* Name;
  void (*Store)(void* address);
};

inline constexpr int EntryPointCount = 37;
// The rows in load order.
extern const TEntryPoint EntryPoints[EntryPointCount];

}  // namespace QX_WinTab_Const
