/*
 * Answers information queries by building each item as a byte string, which WTInfoA copies to the
 * program as it stands. InfoItem picks the category, and the category's function picks the item by
 * index; index 0 gives the whole category. No value means that there is no such item, which is
 * different from an item that is empty. Status figures come from ContextTable and take its lock,
 * so nothing here may be called with that lock held. Axis ranges and default contexts both follow
 * CurrentDesktop, which keeps the two in step.
 */
#include "InfoItems.h"

#include "ContextTable.h"
#include "Desktop.h"
#include "Wintab32.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace wintab32 {

namespace {

// Items are built as byte strings, little-endian like the records.
class Bytes {
public:
  // Each call appends and returns the object, so a record is written as one chain. Numbers keep
  // the byte order of the machine, and no padding is added between items.
  Bytes& U8(uint8_t v) { return Raw(&v, 1); }
  Bytes& U16(uint16_t v) { return Raw(&v, 2); }
  Bytes& U32(uint32_t v) { return Raw(&v, 4); }
  // The extra byte is the terminating zero, which has to be part of the item's size.
  Bytes& Text(const std::string& s) { return Raw(s.c_str(), s.size() + 1); }
  Bytes& Axis(LONG min, LONG max, UINT units, FIX32 resolution) {
    const AXIS a{min, max, units, resolution};
    return Raw(&a, sizeof a);
  }
  Bytes& Raw(const void* p, std::size_t n) {
    FData.append(static_cast<const char*>(p), n);
    return *this;
  }
  // Moves the bytes out, so it ends the chain and is called once.
  std::string Take() { return std::move(FData); }

private:
  std::string FData;
};

using Item = std::optional<std::string>;

// Index 0 of an item category is all of its items in a row.
template <class Fn>
Item WholeOrOne(UINT index, UINT last, Fn item) {
  if (index != 0) return item(index);
  std::string all;
  for (UINT i = 1; i <= last; ++i)
    if (Item one = item(i)) all += *one;
  return all;
}

Item Interface(UINT index) {
  Bytes b;
  switch (index) {
    case IFC_WINTABID: return b.Text(InterfaceId).Take();
    case IFC_SPECVERSION: return b.U16(SpecVersion).Take();
    case IFC_IMPLVERSION: return b.U16(ImplVersion).Take();
    case IFC_NDEVICES: return b.U32(1).Take();
    case IFC_NCURSORS: return b.U32(CursorCount).Take();
    case IFC_NCONTEXTS: return b.U32(MaxContexts).Take();
    case IFC_CTXOPTIONS: return b.U32(SupportedOptions).Take();
    case IFC_CTXSAVESIZE: return b.U32(0).Take();
    case IFC_NEXTENSIONS: return b.U32(0).Take();
    case IFC_NMANAGERS: return b.U32(0).Take();
    default: return std::nullopt;
  }
}

Item Status(UINT index) {
  // Each item takes its own snapshot, so a query for the whole status walks the table once per
  // index.
  const TableStatus s = ContextTable::Instance().Status();
  Bytes b;
  switch (index) {
    case STA_CONTEXTS: return b.U32(s.Contexts).Take();
    case STA_SYSCTXS: return b.U32(s.SystemContexts).Take();
    case STA_PKTRATE: return b.U32(s.PacketRate).Take();
    case STA_PKTDATA: return b.U32(s.PacketData).Take();
    case STA_MANAGERS: return b.U32(0).Take();
    case STA_SYSTEM: return b.U32(TRUE).Take();
    case STA_BUTTONUSE: return b.U32(s.Buttons).Take();
    case STA_SYSBTNUSE: return b.U32(s.SystemButtons).Take();
    default: return std::nullopt;
  }
}

Item Device(UINT index, const std::string& name) {
  const Desktop desk = CurrentDesktop();
  Bytes b;
  switch (index) {
    case DVC_NAME: return b.Text(name).Take();
    case DVC_HARDWARE: return b.U32(HardProximity).Take();
    case DVC_NCSRTYPES: return b.U32(CursorCount).Take();
    case DVC_FIRSTCSR: return b.U32(0).Take();
    case DVC_PKTRATE: return b.U32(PacketRate).Take();
    case DVC_PKTDATA: return b.U32(DeviceItems).Take();
    case DVC_PKTMODE: return b.U32(0).Take();
    case DVC_CSRDATA: return b.U32(0).Take();
    case DVC_XMARGIN:
    case DVC_YMARGIN:
    case DVC_ZMARGIN: return b.U32(0).Take();
    // The last position is one less than the extent: a desktop 1920 wide gives 0 to 1919. The axis
    // starts at 0 even if the desktop's left edge does not.
    case DVC_X: return b.Axis(0, desk.Width - 1, TU_NONE, 0).Take();
    case DVC_Y: return b.Axis(0, desk.Height - 1, TU_NONE, 0).Take();
    case DVC_NPRESSURE: return b.Axis(0, PressureMax, TU_NONE, 0).Take();
    case DVC_TPRESSURE: return b.Axis(0, TangentMax, TU_NONE, 0).Take();
    case DVC_ORIENTATION:
      // The angles are in tenths of a degree, so 3599 is 359.9 and -900 to 900 is -90.0 to 90.0.
      // The three axes form one item and keep the order of the ORIENTATION fields.
      return b.Axis(0, 3599, TU_CIRCLE, TenthsPerCircle)
          .Axis(-900, 900, TU_CIRCLE, TenthsPerCircle)
          .Axis(0, 3599, TU_CIRCLE, TenthsPerCircle)
          .Take();
    case DVC_ROTATION:
      return b.Axis(-900, 900, TU_CIRCLE, TenthsPerCircle)
          .Axis(-900, 900, TU_CIRCLE, TenthsPerCircle)
          .Axis(-1800, 1800, TU_CIRCLE, TenthsPerCircle)
          .Take();
    case DVC_PNPID: return b.Text("").Take();
    default: return std::nullopt;  // DVC_Z among them: no such axis
  }
}

Item Cursor(UINT cursor, UINT index) {
  // The three tables are indexed by cursor without a check here; InfoItem lets through only
  // numbers below CursorCount. A further cursor needs a row in each, a button count that matches
  // its names, and a place in the list in Largest.
  static const char* const Names[] = {"Pen", "Eraser", "Puck"};
  static const uint8_t ButtonCounts[] = {3, 3, 5};
  static const std::initializer_list<const char*> ButtonNames[] = {
      {"Tip", "Lower Barrel", "Upper Barrel"},
      {"Eraser", "Lower Barrel", "Upper Barrel"},
      {"Left", "Middle", "Right", "Back", "Forward"}};
  Bytes b;
  switch (index) {
    case CSR_NAME: return b.Text(Names[cursor]).Take();
    case CSR_ACTIVE: return b.U32(TRUE).Take();
    case CSR_PKTDATA: return b.U32(DeviceItems).Take();
    case CSR_BUTTONS: return b.U8(ButtonCounts[cursor]).Take();
    case CSR_BUTTONBITS: return b.U8(32).Take();
    case CSR_BTNNAMES:
      // Every name brings its own zero and one more ends the list, so a reader stops at the first
      // empty name.
      for (const char* name : ButtonNames[cursor]) b.Text(name);
      return b.U8(0).Take();
    case CSR_BUTTONMAP:
      // Each button maps to its own number, so logical and physical buttons are the same.
      for (uint8_t i = 0; i < 32; ++i) b.U8(i);
      return b.Take();
    case CSR_NPBUTTON: return b.U8(0).Take();
    case CSR_MODE: return b.U32(cursor).Take();
    default: return std::nullopt;
  }
}

// Index 0 is the record, 1 (lcName) to 34 (lcSysSensY) its fields.
Item ContextItem(const LOGCONTEXTA& log, UINT index) {
  // Works because every field after the name takes 4 bytes. Index 2 starts right behind the name
  // and index 5 lies 12 bytes further; a field of another size would shift all that follow.
  constexpr UINT Fields = 1 + (sizeof(LOGCONTEXTA) - LCNAMELEN) / 4;
  const auto* bytes = reinterpret_cast<const char*>(&log);
  if (index == 0) return std::string(bytes, sizeof log);
  if (index == 1) return std::string(bytes, LCNAMELEN);
  if (index > Fields) return std::nullopt;
  return std::string(bytes + LCNAMELEN + (index - 2) * 4, 4);
}

// The highest index that WholeOrOne visits in each category; an item added beyond it could be
// asked for singly but would be missing from the whole.
constexpr UINT LastInterfaceItem = IFC_NMANAGERS;
constexpr UINT LastStatusItem = STA_SYSBTNUSE;
constexpr UINT LastDeviceItem = DVC_PNPID;
constexpr UINT LastCursorItem = CSR_TYPE;

// A whole category is at least as long as any item in it, so asking for index 0 is enough. Only
// the length of the result matters, not its zeros. Category 0 must stay out of the list, since
// InfoItem would come back here without end.
Item Largest(const std::string& deviceName) {
  std::size_t largest = 0;
  for (UINT category : {UINT(WTI_INTERFACE), UINT(WTI_STATUS), UINT(WTI_DEFCONTEXT), UINT(WTI_DEFSYSCTX),
                        UINT(WTI_DEVICES), UINT(WTI_CURSORS), UINT(WTI_CURSORS + 1), UINT(WTI_CURSORS + 2),
                        UINT(WTI_DDCTXS), UINT(WTI_DSCTXS)})
    if (Item whole = InfoItem(category, 0, deviceName)) largest = std::max(largest, whole->size());
  return std::string(largest, '\0');
}

}  // namespace

LOGCONTEXTA DefaultContext(bool system) {
  const Desktop desk = CurrentDesktop();
  // Zeroing first gives the origins and the status their 0, and leaves a terminator behind the
  // name, as strncpy below stops one byte short of the array.
  LOGCONTEXTA c{};
  std::strncpy(c.lcName, system ? "Vorlix Default System Context" : "Vorlix Default Context", LCNAMELEN - 1);
  c.lcOptions = system ? CXO_SYSTEM : 0;
  c.lcMsgBase = WT_DEFBASE;
  c.lcDevice = 0;
  c.lcPktRate = PacketRate;
  c.lcPktData = DeviceItems;
  c.lcPktMode = 0;
  c.lcMoveMask = DeviceItems;
  c.lcBtnDnMask = 0xFFFFFFFF;
  c.lcBtnUpMask = 0xFFFFFFFF;
  // Input and output extents are equal and both origins 0, so a context opened unchanged gets
  // device coordinates one to one.
  c.lcInExtX = c.lcOutExtX = desk.Width;
  c.lcInExtY = c.lcOutExtY = desk.Height;
  c.lcSensX = c.lcSensY = c.lcSensZ = One;
  c.lcSysMode = FALSE;
  // Only the system area carries the desktop's own origin, which can be negative when a screen
  // lies left of or above the primary one.
  c.lcSysOrgX = desk.Left;
  c.lcSysOrgY = desk.Top;
  c.lcSysExtX = desk.Width;
  c.lcSysExtY = desk.Height;
  c.lcSysSensX = c.lcSysSensY = One;
  return c;
}

std::optional<std::string> InfoItem(UINT category, UINT index, const std::string& deviceName) {
  switch (category) {
    case 0: return Largest(deviceName);
    case WTI_INTERFACE: return WholeOrOne(index, LastInterfaceItem, Interface);
    case WTI_STATUS: return WholeOrOne(index, LastStatusItem, Status);
    // The plain default and the one for the device are the same, as there is one device; the
    // system pair below works alike.
    case WTI_DEFCONTEXT:
    case WTI_DDCTXS: return ContextItem(DefaultContext(false), index);
    case WTI_DEFSYSCTX:
    case WTI_DSCTXS: return ContextItem(DefaultContext(true), index);
    case WTI_DEVICES:
      return WholeOrOne(index, LastDeviceItem, [&deviceName](UINT i) { return Device(i, deviceName); });
    default: break;
  }
  // Each cursor is a category of its own, so WTI_CURSORS + 1 is cursor 1, the eraser. Categories
  // beyond the last cursor have no items.
  if (category >= WTI_CURSORS && category < WTI_CURSORS + CursorCount) {
    const UINT cursor = category - WTI_CURSORS;
    return WholeOrOne(index, LastCursorItem, [cursor](UINT i) { return Cursor(cursor, i); });
  }
  return std::nullopt;
}

}  // namespace wintab32
