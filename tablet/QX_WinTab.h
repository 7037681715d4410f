// TQorxWinTab: a non-visual component that connects its owner form to a pen
// tablet through the WinTab 1.x interface. The interface library is loaded
// by name on activation, never linked, so a machine without a tablet driver
// runs the same way with the mouse alone.
//
// While active the component's hook is the owner window's procedure:
//
//   driver --posts--> form window --> HookWndProc --> form's own procedure
//                                       |
//                                       +--> OnPacket, OnProximity, ...
//
// The component never reports anything: a missing library, a missing entry
// point, a refused context or a failed query leaves fixed values or no
// effect.
#pragma once

#include "Classes.h"
#include "Messages.h"
#include "QX_WinTab_Const.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

using Cardinal = std::uint32_t;

// One tablet sample as the context's packet-data mask lays it out.
struct TTabletPacket {
  HCTX pkContext;
  UINT pkStatus;
  UINT pkCursor;
  DWORD pkButtons;
  LONG pkX;
  LONG pkY;
  UINT pkNormalPressure;
  UINT pkTangentPressure;
  ORIENTATION pkOrientation;
  ROTATION pkRotation;
};
// The driver writes this record, so it must match the mask byte for byte.
static_assert(sizeof(TTabletPacket) == 56);
static_assert(offsetof(TTabletPacket, pkContext) == 0);
static_assert(offsetof(TTabletPacket, pkStatus) == 4);
static_assert(offsetof(TTabletPacket, pkCursor) == 8);
static_assert(offsetof(TTabletPacket, pkButtons) == 12);
static_assert(offsetof(TTabletPacket, pkX) == 16);
static_assert(offsetof(TTabletPacket, pkY) == 20);
static_assert(offsetof(TTabletPacket, pkNormalPressure) == 24);
static_assert(offsetof(TTabletPacket, pkTangentPressure) == 28);
static_assert(offsetof(TTabletPacket, pkOrientation) == 32);
static_assert(offsetof(TTabletPacket, pkRotation) == 44);

// The packet reaches the handler by value: its own copy.
using TPacketEvent = std::function<void(TObject* Sender, HWND PacketSerial, HWND Handle, TTabletPacket Packet)>;
using TCTXEvent = std::function<void(TObject* Sender, Cardinal CTXHandle, Cardinal Flags)>;
using TProximityEvent = std::function<void(TObject* Sender, HWND CTXHandle, bool Enter)>;
using TInfoChangedEvent =
    std::function<void(TObject* Sender, HWND ManagerHandle, Cardinal Category, Cardinal Index)>;

class TQorxWinTab : public TComponent {
public:
  // The owner must be a form; its window handle is taken (and made, when
  // the form has none yet) here and kept.
  explicit TQorxWinTab(TComponent* AOwner);
  ~TQorxWinTab() override;

  bool ReadProperty(const std::string& name, const TValue& value, TReader& reader) override;

  bool Active() const { return FActive; }
  void SetActive(bool Value);
  // The open context's state as the driver reports it; False when inactive.
  bool GetEnabled();
  void SetEnabled(bool Value);

  // Answered by the driver at each read; fixed values while inactive.
  std::string WinTabId();
  void SetWinTabId(const std::string& Value) { FWinTabId = Value; }
  std::string SpecVersion();
  std::string ImplVersion();
  Cardinal NDevices();
  Cardinal NCursors();
  Cardinal NContexts();
  Cardinal Contexts();
  Cardinal PktRate();
  std::string DeviceName();
  std::string CursorName();
  std::string ExtensionName();

  // The first device's normal-pressure axis. The record stays as it was when
  // inactive or when the driver gives less than a whole AXIS.
  void GetPressureAxis(AXIS& Axis);

  TNotifyEvent OnStart;
  TNotifyEvent OnStop;
  TPacketEvent OnPacket;
  TPacketEvent OnCSRChange;
  TCTXEvent OnContextOpen;
  TCTXEvent OnContextClose;
  TCTXEvent OnContextUpdate;
  TCTXEvent OnContextOverlap;
  TProximityEvent OnProximity;
  TInfoChangedEvent OnInfoChange;

private:
  // An item copied from the driver; Size is what the driver said it was,
  // Filled what it said it wrote.
  struct TInfoBuffer {
    std::unique_ptr<char[]> Data;
    UINT Size = 0;
    UINT Filled = 0;
  };

  void HookWndProc(TMessage& Message);
  void FirePacketEvent(const TPacketEvent& Event, const TMessage& Message);

  void LoadEntryPoints();
  void GetDefaultContext(LOGCONTEXTA& Context);
  void OpenContext(LOGCONTEXTA Context, BOOL Enable);
  void CloseContext();
  // Deactivation's first steps: disable and close the context, put the
  // window's procedure back and release the hook.
  void CloseAndUnhook();

  TInfoBuffer InfoRecord(UINT Category, UINT Index);
  std::string InfoString(UINT Category, UINT Index);
  Cardinal InfoCardinal(UINT Category, UINT Index);
  std::string InfoVersion(UINT Category, UINT Index);

  bool FActive = false;
  HWND FWindowHandle = 0;
  WNDPROC FObjectInstance = 0;
  WNDPROC FOldWndProc = 0;
  LOGCONTEXTA FLogContext{};
  TTabletPacket FPacket{};
  std::string FWinTabId;
  HMODULE FLibHandle = 0;
  HCTX FContext = 0;
};
