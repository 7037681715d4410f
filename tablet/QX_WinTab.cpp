/*
 * Connects a form to a pen tablet by loading the WinTab library at run time and hooking the form's
 * window procedure. SetActive(true) loads the library, fills the shared entry-point pointers,
 * installs the hook and opens a context; the driver's messages then reach HookWndProc, which
 * raises the events and hands the message on to the procedure it replaced. SetActive(false) undoes
 * this in reverse, with the library released last because closing the context still calls into it.
 * While FActive is false the public queries give fixed values and leave the entry points alone.
 */
#include "QX_WinTab.h"

#include "Forms.h"
#include "SysUtils.h"

#include <cstring>

using namespace QX_WinTab_Const;

namespace {

// Checked before the component joins its owner, so a wrong owner leaves
// nothing behind.
TForm* OwnerForm(TComponent* AOwner) {
  auto* form = dynamic_cast<TForm*>(AOwner);
  if (!form) throw EInvalidCast();
  return form;
}

}  // namespace

// The base class argument runs OwnerForm first, so by the body the owner is known to be a form and
// the static_cast needs no check.
TQorxWinTab::TQorxWinTab(TComponent* AOwner) : TComponent(OwnerForm(AOwner)) {
  FActive = false;
  FWindowHandle = static_cast<TForm*>(Owner())->Handle();
}

TQorxWinTab::~TQorxWinTab() {
  // Normally the form's window is already gone; should it still exist, the
  // hook must not stay on it calling into a destroyed component.
  if (FActive && IsWindow(FWindowHandle)) {
    CloseAndUnhook();
    FActive = false;
  }
  if (FLibHandle != 0) FreeLibrary(FLibHandle);
}

// Properties take effect in the order they are read: Active connects at once, with the handlers
// assigned so far, and Enabled does nothing unless the component is already active. Names not
// known here go to the base class.
bool TQorxWinTab::ReadProperty(const std::string& name, const TValue& value, TReader& reader) {
  if (name == "Active") SetActive(BoolValue(value));
  else if (name == "Enabled") SetEnabled(BoolValue(value));
  else if (name == "WinTabId") SetWinTabId(StringValue(value));
  else if (name == "OnStart") OnStart = reader.Method<TNotifyEvent>(value);
  else if (name == "OnStop") OnStop = reader.Method<TNotifyEvent>(value);
  else if (name == "OnPacket") OnPacket = reader.Method<TPacketEvent>(value);
  else if (name == "OnCSRChange") OnCSRChange = reader.Method<TPacketEvent>(value);
  else if (name == "OnContextOpen") OnContextOpen = reader.Method<TCTXEvent>(value);
  else if (name == "OnContextClose") OnContextClose = reader.Method<TCTXEvent>(value);
  else if (name == "OnContextUpdate") OnContextUpdate = reader.Method<TCTXEvent>(value);
  else if (name == "OnContextOverlap") OnContextOverlap = reader.Method<TCTXEvent>(value);
  else if (name == "OnProximity") OnProximity = reader.Method<TProximityEvent>(value);
  else if (name == "OnInfoChange") OnInfoChange = reader.Method<TInfoChangedEvent>(value);
  else return TComponent::ReadProperty(name, value, reader);
  return true;
}

// ---- Activation

void TQorxWinTab::SetActive(bool Value) {
  if (Value) {
    if (FActive) return;
    FLibHandle = LoadLibraryA(WinTabLibrary);
    if (FLibHandle == 0) return;
    LoadEntryPoints();
    // A library without one of the calls the component makes counts as no
    // library at all: decided here, before anything is hooked or opened.
    if (!WTInfoA || !WTOpenA || !WTClose || !WTEnable || !WTGetA || !WTPacket) {
      FreeLibrary(FLibHandle);
      FLibHandle = 0;
      return;
    }
    FObjectInstance = MakeObjectInstance([this](TMessage& Message) { HookWndProc(Message); });
    FOldWndProc = static_cast<WNDPROC>(SetWindowLongA(FWindowHandle, GWL_WNDPROC, static_cast<LONG>(FObjectInstance)));
    // Before the context opens: OpenContext acts only when active.
    FActive = true;
    // Has to come before the changes below, because the driver fills the whole record. lcOptions
    // is then extended, so the driver's default options stay, while the packet items and button
    // masks are replaced.
    GetDefaultContext(FLogContext);
    FLogContext.lcOptions |= ContextOptions;
    FLogContext.lcPktData = ContextPacketData;
    FLogContext.lcBtnDnMask = ContextButtonMask;
    FLogContext.lcBtnUpMask = ContextButtonMask;
    FLogContext.lcMsgBase = WT_DEFBASE;
    OpenContext(FLogContext, TRUE);
    CallEvent(OnStart, this);
  } else {
    // FActive must still be true here, or SetEnabled inside would skip disabling the context.
    if (FActive) CloseAndUnhook();
    FActive = false;
    if (FLibHandle != 0) {
      FreeLibrary(FLibHandle);
      FLibHandle = 0;
    }
    CallEvent(OnStop, this);
  }
}

// The window gets its old procedure back before the hook is freed; the other way round it would
// briefly hold a number with no function behind it.
void TQorxWinTab::CloseAndUnhook() {
  SetEnabled(false);
  CloseContext();
  SetWindowLongA(FWindowHandle, GWL_WNDPROC, static_cast<LONG>(FOldWndProc));
  FreeObjectInstance(FObjectInstance);
  FObjectInstance = 0;
}

// GetProcAddress gives null for a name the library lacks, and that null overwrites an address from
// an earlier load, so SetActive's check sees the present library.
void TQorxWinTab::LoadEntryPoints() {
  for (const TEntryPoint& entry : EntryPoints) entry.Store(GetProcAddress(FLibHandle, entry.Name));
}

void TQorxWinTab::GetDefaultContext(LOGCONTEXTA& Context) { WTInfoA(WTI_DEFCONTEXT, 0, &Context); }

// Context is passed by value: what the driver changes in the record while opening does not reach
// FLogContext.
void TQorxWinTab::OpenContext(LOGCONTEXTA Context, BOOL Enable) {
  if (FActive) FContext = WTOpenA(FWindowHandle, &Context, Enable);
}

void TQorxWinTab::CloseContext() { WTClose(FContext); }

bool TQorxWinTab::GetEnabled() {
  if (!FActive) return false;
  return WTGetA(FContext, &FLogContext) != 0;
}

// The value is not remembered while inactive: activation opens the context enabled.
void TQorxWinTab::SetEnabled(bool Value) {
  if (FActive) WTEnable(FContext, Value ? TRUE : FALSE);
}

// ---- Messages

void TQorxWinTab::HookWndProc(TMessage& Message) {
  // Wrapping subtraction: every other message fails the one comparison.
  const UINT offset = Message.Msg - WT_DEFBASE;
  // With base 0x7FF0, message 0x7FF5 gives 5 and selects proximity, while message 5 wraps to
  // 0xFFFF8015 and is passed over.
  if (offset <= 7) {
    const WPARAM w = Message.WParam;
    const LPARAM l = Message.LParam;
    // An lParam of 0x00030001 splits into lo 1 and hi 3. The cast to UINT before the shift keeps a
    // negative lParam from dragging sign bits into hi.
    const auto lo = static_cast<Cardinal>(static_cast<UINT>(l) & 0xFFFF);
    const auto hi = static_cast<Cardinal>(static_cast<UINT>(l) >> 16);
    switch (offset) {
      case 0: FirePacketEvent(OnPacket, Message); break;
      case 1: CallEvent(OnContextOpen, this, w, static_cast<Cardinal>(l)); break;
      case 2: CallEvent(OnContextClose, this, w, static_cast<Cardinal>(l)); break;
      case 3: CallEvent(OnContextUpdate, this, w, static_cast<Cardinal>(l)); break;
      case 4: CallEvent(OnContextOverlap, this, w, static_cast<Cardinal>(l)); break;
      case 5: CallEvent(OnProximity, this, w, lo != 0); break;
      case 6: CallEvent(OnInfoChange, this, w, lo, hi); break;
      case 7: FirePacketEvent(OnCSRChange, Message); break;
    }
  }
  // An exception from a handler skips this: that message goes no further.
  Message.Result = CallWindowProcA(FOldWndProc, FWindowHandle, Message.Msg, Message.WParam, Message.LParam);
}

void TQorxWinTab::FirePacketEvent(const TPacketEvent& Event, const TMessage& Message) {
  // Without a handler the packet stays in the driver's queue.
  if (!Event) return;
  const auto context = static_cast<HCTX>(Message.LParam);
  // Fails when the serial is no longer in the queue, and then no event is raised. On success the
  // driver writes one packet into FPacket, which the handler receives as a copy.
  if (!WTPacket(context, Message.WParam, &FPacket)) return;
  CallEvent(Event, this, Message.WParam, context, FPacket);
}

// ---- Information

TQorxWinTab::TInfoBuffer TQorxWinTab::InfoRecord(UINT Category, UINT Index) {
  TInfoBuffer buffer;
  if (!FActive) return buffer;
  // The first call has no buffer and returns the size; the second fills zeroed memory. With size 0
  // no buffer exists and Data stays null, so readers must test Size and Filled before using it.
  buffer.Size = WTInfoA(Category, Index, nullptr);
  if (buffer.Size != 0) buffer.Data.reset(new char[buffer.Size]());
  buffer.Filled = WTInfoA(Category, Index, buffer.Data.get());
  return buffer;
}

// strnlen stops at the buffer's end should the driver leave out the terminating zero; an item of
// size 0 gives an empty string. Callers test FActive first, as WTInfoA is null before a load.
std::string TQorxWinTab::InfoString(UINT Category, UINT Index) {
  const UINT size = WTInfoA(Category, Index, nullptr);
  std::unique_ptr<char[]> text(size != 0 ? new char[size]() : nullptr);
  WTInfoA(Category, Index, text.get());
  if (!text) return {};
  return std::string(text.get(), strnlen(text.get(), size));
}

// No length is passed to the driver, so use this for items of at most 4 bytes.
Cardinal TQorxWinTab::InfoCardinal(UINT Category, UINT Index) {
  // A driver that writes nothing leaves 0.
  Cardinal value = 0;
  WTInfoA(Category, Index, &value);
  return value;
}

std::string TQorxWinTab::InfoVersion(UINT Category, UINT Index) {
  std::uint32_t word = 0;
  WTInfoA(Category, Index, &word);
  // The bytes are printed in decimal without padding: 0x0104 becomes 1.4 and 0x0110 becomes 1.16.
  return std::to_string((word >> 8) & 0xFF) + "." + std::to_string(word & 0xFF);
}

std::string TQorxWinTab::WinTabId() {
  return FActive ? InfoString(WTI_INTERFACE, IFC_WINTABID) : SNoActiveTablet;
}

std::string TQorxWinTab::SpecVersion() { return FActive ? InfoVersion(WTI_INTERFACE, IFC_SPECVERSION) : "0"; }

std::string TQorxWinTab::ImplVersion() { return FActive ? InfoVersion(WTI_INTERFACE, IFC_IMPLVERSION) : "0"; }

Cardinal TQorxWinTab::NDevices() { return FActive ? InfoCardinal(WTI_INTERFACE, IFC_NDEVICES) : 0; }

Cardinal TQorxWinTab::NCursors() { return FActive ? InfoCardinal(WTI_INTERFACE, IFC_NCURSORS) : 0; }

Cardinal TQorxWinTab::NContexts() { return FActive ? InfoCardinal(WTI_INTERFACE, IFC_NCONTEXTS) : 0; }

Cardinal TQorxWinTab::Contexts() { return FActive ? InfoCardinal(WTI_STATUS, STA_CONTEXTS) : 0; }

Cardinal TQorxWinTab::PktRate() { return FActive ? InfoCardinal(WTI_STATUS, STA_PKTRATE) : 0; }

std::string TQorxWinTab::DeviceName() { return FActive ? InfoString(WTI_DEVICES, DVC_NAME) : SNoActiveTablet; }

std::string TQorxWinTab::CursorName() { return FActive ? InfoString(WTI_CURSORS, CSR_NAME) : SNoActiveTablet; }

std::string TQorxWinTab::ExtensionName() {
  return FActive ? InfoString(WTI_EXTENSIONS, EXT_NAME) : SNoActiveTablet;
}

void TQorxWinTab::GetPressureAxis(AXIS& Axis) {
  if (!FActive) return;
  const TInfoBuffer buffer = InfoRecord(WTI_DEVICES, DVC_NPRESSURE);
  // Less than a whole record (or no such axis): nothing to copy.
  if (buffer.Size < sizeof(AXIS) || buffer.Filled < sizeof(AXIS)) return;
  // A longer answer is cut to its first 16 bytes.
  std::memcpy(&Axis, buffer.Data.get(), sizeof(AXIS));
}
