// Whether the driver attaches: only to a GUI program whose desktop reports a
// pen, and only on its GUI thread.
#include "Forms.h"
#include "WinApi.h"

#include <QPointingDevice>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using Type = QInputDevice::DeviceType;
using Pointer = QPointingDevice::PointerType;

// The device stays registered only as long as the returned pointer lives, since QInputDevice's
// destructor takes it off Qt's list. Ids count up from 501, so no two devices of this program
// share one from here.
std::unique_ptr<QPointingDevice> Registered(Type type, Pointer pointer) {
  static qint64 id = 500;
  auto device = std::make_unique<QPointingDevice>("Device", ++id, type, pointer,
                                                  QInputDevice::Capability::Position, 1, 3);
  QWindowSystemInterface::registerInputDevice(device.get());
  return device;
}

// Registers no pen itself, so that each test decides which devices the driver finds.
class Attach : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    ASSERT_TRUE(SetDllDirectoryA(VX_DRIVER_DIR));
  }
};

TEST_F(Attach, OnlyWhenTheDesktopReportsAPen) {
  EXPECT_EQ(LoadLibraryA("wintab32.dll"), 0u) << "no device of our own at all";
  // Pens and other devices alternate, so a refusal after a pen also shows that the earlier
  // attachment left nothing behind. The last row has an unknown device type and can attach only by
  // its pointer type.
  const struct {
    const char* Name;
    Type DeviceType;
    Pointer PointerType;
    bool Attaches;
  } cases[] = {
      {"mouse", Type::Mouse, Pointer::Generic, false},
      {"stylus", Type::Stylus, Pointer::Pen, true},
      {"touch screen", Type::TouchScreen, Pointer::Finger, false},
      {"airbrush", Type::Airbrush, Pointer::Pen, true},
      {"touch pad", Type::TouchPad, Pointer::Finger, false},
      {"puck", Type::Puck, Pointer::Cursor, true},
      {"eraser of an unknown device", Type::Unknown, Pointer::Eraser, true},
  };
  for (const auto& c : cases) {
    // Destroyed at the end of each pass; if it lived on, the stylus would still be there when the
    // touch screen is tried.
    auto device = Registered(c.DeviceType, c.PointerType);
    const HMODULE module = LoadLibraryA("wintab32.dll");
    EXPECT_EQ(module != 0, c.Attaches) << c.Name;
    // Without this the next LoadLibraryA could return the module already loaded instead of
    // deciding anew.
    if (module) FreeLibrary(module);
  }
}

TEST_F(Attach, ExportsEveryEntryPointByItsName) {
  auto pen = Registered(Type::Stylus, Pointer::Pen);
  const HMODULE module = LoadLibraryA("wintab32.dll");
  ASSERT_NE(module, 0u);
  for (const char* name :
       {"WTInfoA", "WTOpenA", "WTClose", "WTPacketsGet", "WTPacket", "WTEnable", "WTOverlap", "WTConfig",
        "WTGetA", "WTSetA", "WTExtGet", "WTExtSet", "WTSave", "WTRestore", "WTPacketsPeek", "WTDataGet",
        "WTDataPeek", "WTQueuePacketsEx", "WTQueueSizeGet", "WTQueueSizeSet", "WTMgrOpen", "WTMgrClose",
        "WTMgrContextEnum", "WTMgrContextOwner", "WTMgrDefContext", "WTMgrDefContextEx", "WTMgrDeviceConfig",
        "WTMgrConfigReplaceExA", "WTMgrPacketHookExA", "WTMgrPacketUnHook", "WTMgrPacketHookNext", "WTMgrExt",
        "WTMgrCsrEnable", "WTMgrCsrButtonMap", "WTMgrCsrPressureBtnMarksEx", "WTMgrCsrPressureResponse",
        "WTMgrCsrExt"})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  FreeLibrary(module);
}

TEST_F(Attach, NotFromAnotherThread) {
  // With a pen present, the calling thread is the only reason left to refuse.
  auto pen = Registered(Type::Stylus, Pointer::Pen);
  // Starts nonzero, so the 0 expected below can only have come from the thread.
  HMODULE module = 1;
  std::thread([&] { module = LoadLibraryA("wintab32.dll"); }).join();
  EXPECT_EQ(module, 0u);
}

}  // namespace
