// The tablet driver loaded through LoadLibraryA into a running program with
// a shown form, and pen input injected into Qt the way a desktop delivers
// it (window-system events, then Qt's own dispatch to window and widgets).
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "Messages.h"
#include "WinTab.h"

#include <QPointingDevice>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The packet of the program's context mask 0x3DE3.
struct ProgramPacket {
  HCTX pkContext;
  UINT pkStatus;
  UINT pkCursor;
  UINT pkButtons;
  LONG pkX;
  LONG pkY;
  UINT pkNormalPressure;
  UINT pkTangentPressure;
  ORIENTATION pkOrientation;
  ROTATION pkRotation;
};
static_assert(sizeof(ProgramPacket) == 56);
bool operator==(const ProgramPacket& a, const ProgramPacket& b);
void PrintTo(const ProgramPacket& p, std::ostream* os);

constexpr WTPKT ProgramMask = 0x3DE3;

struct Posted {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  bool operator==(const Posted&) const = default;
};
void PrintTo(const Posted& p, std::ostream* os);

// One pen sample as the desktop reports it; the position is global.
struct Stroke {
  QPointF Global;
  Qt::MouseButtons Buttons = Qt::NoButton;
  qreal Pressure = 0;
  int XTilt = 0;
  int YTilt = 0;
  qreal Tangential = 0;
  qreal Rotation = 0;
};

class DriverFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the driver; 0 when it refuses.
  HMODULE Load();
  void Unload();

  template <class F>
  F Entry(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(Module, name));
  }

  // The default context with the changes the tablet component makes.
  LOGCONTEXTA ProgramContext();
  HCTX OpenProgramContext();

  void Pen(const QPointingDevice* device, const Stroke& stroke);
  // From now on in this test the pen's samples come without the pointer
  // events Qt makes of them (as where the platform makes those itself), so
  // nothing between two samples lets the program at its messages.
  static void WithoutPointerEvents();
  void Proximity(const QPointingDevice* device, bool entering);
  // Runs the event loop until the posted messages are delivered.
  void Deliver();
  // The WinTab messages recorded since the last call.
  std::vector<Posted> TakeMessages();
  // Those that reached the form so far, without running the event loop.
  const std::vector<Posted>& Delivered() const { return FMessages; }
  // The serial numbers of the WT_PACKET messages among them.
  static std::vector<UINT> PacketSerials(const std::vector<Posted>& messages);
  ulong LastTime() const { return FTime; }

  QPointingDevice* Stylus = nullptr;
  QPointingDevice* Eraser = nullptr;
  TForm* Form = nullptr;
  TPanel* Panel = nullptr;
  HMODULE Module = 0;

  WTInfoA_t Info = nullptr;
  WTOpenA_t Open = nullptr;
  WTClose_t Close = nullptr;
  WTPacket_t Packet = nullptr;
  WTEnable_t Enable = nullptr;
  WTGetA_t Get = nullptr;

private:
  std::vector<Posted> FMessages;
  WNDPROC FHook = 0;
  WNDPROC FPrevious = 0;
  ulong FTime = 1000;
};

// Reads the 32-bit values of a packet written by the driver.
std::vector<int32_t> Words(const void* data, std::size_t bytes);
