/*
 * Holds the addresses of the WinTab calls and the table that fills them. Each table entry pairs an
 * exported name with a small function that stores an address in the variable of the same name;
 * TQorxWinTab::LoadEntryPoints walks the table after loading the library. The pointers are global,
 * so components in one process share a single set, and they are null until a load finds their
 * names.
 */
#include "QX_WinTab_Const.h"

#include <type_traits>

namespace QX_WinTab_Const {

WTInfoA_t WTInfoA = nullptr;
WTOpenA_t WTOpenA = nullptr;
WTClose_t WTClose = nullptr;
WTPacketsGet_t WTPacketsGet = nullptr;
WTPacket_t WTPacket = nullptr;
WTEnable_t WTEnable = nullptr;
WTOverlap_t WTOverlap = nullptr;
WTConfig_t WTConfig = nullptr;
WTGetA_t WTGetA = nullptr;
WTSetA_t WTSetA = nullptr;
WTExtGet_t WTExtGet = nullptr;
WTExtSet_t WTExtSet = nullptr;
WTSave_t WTSave = nullptr;
WTRestore_t WTRestore = nullptr;
WTPacketsPeek_t WTPacketsPeek = nullptr;
WTDataGet_t WTDataGet = nullptr;
WTDataPeek_t WTDataPeek = nullptr;
WTQueuePacketsEx_t WTQueuePacketsEx = nullptr;
WTQueueSizeGet_t WTQueueSizeGet = nullptr;
WTQueueSizeSet_t WTQueueSizeSet = nullptr;
WTMgrOpen_t WTMgrOpen = nullptr;
WTMgrClose_t WTMgrClose = nullptr;
WTMgrContextEnum_t WTMgrContextEnum = nullptr;
WTMgrContextOwner_t WTMgrContextOwner = nullptr;
WTMgrDefContext_t WTMgrDefContext = nullptr;
WTMgrDefContextEx_t WTMgrDefContextEx = nullptr;
WTMgrDeviceConfig_t WTMgrDeviceConfig = nullptr;
WTMgrConfigReplaceExA_t WTMgrConfigReplaceExA = nullptr;
WTMgrPacketHookExA_t WTMgrPacketHookExA = nullptr;
WTMgrPacketUnHook_t WTMgrPacketUnHook = nullptr;
WTMgrPacketHookNext_t WTMgrPacketHookNext = nullptr;
WTMgrExt_t WTMgrExt = nullptr;
WTMgrCsrEnable_t WTMgrCsrEnable = nullptr;
WTMgrCsrButtonMap_t WTMgrCsrButtonMap = nullptr;
WTMgrCsrPressureBtnMarksEx_t WTMgrCsrPressureBtnMarksEx = nullptr;
WTMgrCsrPressureResponse_t WTMgrCsrPressureResponse = nullptr;
WTMgrCsrExt_t WTMgrCsrExt = nullptr;

namespace {

// Taking the variable itself as the template parameter gives one function per pointer, all with
// the same signature, so entries for pointers of different types fit in one table.
template <auto& Entry>
void StoreInto(void* address) {
  // The cast takes its type from the variable, so it follows a changed typedef by itself; the
  // signature in WinTab.h must match what the library exports.
  Entry = reinterpret_cast<std::remove_reference_t<decltype(Entry)>>(address);
}

}  // namespace

// The name serves as both string and variable, so renaming a pointer also changes the export that
// is looked up.
#define QX_ENTRY(name) {#name, &StoreInto<name>}

// EntryPointCount must equal the number of rows: surplus elements would be zero-filled, and
// LoadEntryPoints would call through their null Store.
const TEntryPoint EntryPoints[EntryPointCount] = {
    QX_ENTRY(WTInfoA),
    QX_ENTRY(WTOpenA),
    QX_ENTRY(WTClose),
    QX_ENTRY(WTPacketsGet),
    QX_ENTRY(WTPacket),
    QX_ENTRY(WTEnable),
    QX_ENTRY(WTOverlap),
    QX_ENTRY(WTConfig),
    QX_ENTRY(WTGetA),
    QX_ENTRY(WTSetA),
    QX_ENTRY(WTExtGet),
    QX_ENTRY(WTExtSet),
    QX_ENTRY(WTSave),
    QX_ENTRY(WTRestore),
    QX_ENTRY(WTPacketsPeek),
    QX_ENTRY(WTDataGet),
    QX_ENTRY(WTDataPeek),
    QX_ENTRY(WTQueuePacketsEx),
    QX_ENTRY(WTQueueSizeGet),
    QX_ENTRY(WTQueueSizeSet),
    QX_ENTRY(WTMgrOpen),
    QX_ENTRY(WTMgrClose),
    QX_ENTRY(WTMgrContextEnum),
    QX_ENTRY(WTMgrContextOwner),
    QX_ENTRY(WTMgrDefContext),
    QX_ENTRY(WTMgrDefContextEx),
    QX_ENTRY(WTMgrDeviceConfig),
    QX_ENTRY(WTMgrConfigReplaceExA),
    QX_ENTRY(WTMgrPacketHookExA),
    QX_ENTRY(WTMgrPacketUnHook),
    QX_ENTRY(WTMgrPacketHookNext),
    QX_ENTRY(WTMgrExt),
    QX_ENTRY(WTMgrCsrEnable),
    QX_ENTRY(WTMgrCsrButtonMap),
    QX_ENTRY(WTMgrCsrPressureBtnMarksEx),
    QX_ENTRY(WTMgrCsrPressureResponse),
    QX_ENTRY(WTMgrCsrExt),
};

#undef QX_ENTRY

}  // namespace QX_WinTab_Const
