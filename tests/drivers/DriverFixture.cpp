/*
 * Builds the running program the driver tests need: a shown form, two registered pens and a window
 * procedure that records WinTab messages. SetUp registers the pens before a test calls Load, which
 * fills the entry points that ProgramContext and OpenProgramContext call through. Pen and
 * Proximity queue a window-system event and flush it at once, while posted messages reach the form
 * only when Deliver runs the event loop. The hook gathers them in FMessages, which TakeMessages
 * hands over and empties.
 */
#include "DriverFixture.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <ostream>

void PrintTo(const Posted& p, std::ostream* os) {
  *os << std::hex << "{0x" << p.Msg << ", 0x" << p.WParam << ", 0x" << p.LParam << "}" << std::dec;
}

// Comparing bytes compares the fields, as the struct has no padding: eight 4-byte fields and two
// 12-byte records make the asserted 56.
bool operator==(const ProgramPacket& a, const ProgramPacket& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void PrintTo(const ProgramPacket& p, std::ostream* os) {
  for (int32_t w : Words(&p, sizeof p)) *os << w << ' ';
}

std::vector<int32_t> Words(const void* data, std::size_t bytes) {
  // The division drops a tail of fewer than four bytes: 56 bytes give 14 words, and so would 58.
  std::vector<int32_t> words(bytes / 4);
  std::memcpy(words.data(), data, words.size() * 4);
  return words;
}

namespace {

QPointingDevice* RegisteredPen(const char* name, qint64 id, QPointingDevice::PointerType type) {
  using Cap = QInputDevice::Capability;
  const QInputDevice::Capabilities caps = Cap::Position | Cap::Pressure | Cap::XTilt | Cap::YTilt |
                                          Cap::Rotation | Cap::TangentialPressure | Cap::Hover;
  auto* device = new QPointingDevice(name, id, QInputDevice::DeviceType::Stylus, type, caps, 1, 3, QString(),
                                     QPointingDeviceUniqueId::fromNumericId(4242));
  QWindowSystemInterface::registerInputDevice(device);
  return device;
}

}  // namespace

void DriverFixture::SetUp() {
  Application->Initialize();
  // As on X11: Qt itself turns tablet events that nobody takes into mouse
  // events (the offscreen platform would leave that to itself).
  QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(false);
  ASSERT_TRUE(SetDllDirectoryA(VX_DRIVER_DIR));
  Stylus = RegisteredPen("Test Stylus", 901, QPointingDevice::PointerType::Pen);
  Eraser = RegisteredPen("Test Eraser", 902, QPointingDevice::PointerType::Eraser);

  Form = new TForm(nullptr);
  Form->SetBounds(0, 0, 400, 300);
  Panel = new TPanel(Form);
  Panel->SetParent(Form);
  Panel->SetAlign(alClient);
  Form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Window()));

  // The hook keeps only 0x7000 to 0x7FFF but passes every message on, or the form would stop
  // handling its own. It reads FPrevious when a message comes, so the assignment may follow its
  // creation.
  FHook = MakeObjectInstance([this](TMessage& m) {
    if (m.Msg >= 0x7000 && m.Msg < 0x8000) FMessages.push_back({m.Msg, m.WParam, m.LParam});
    m.Result = CallWindowProcA(FPrevious, Form->Handle(), m.Msg, m.WParam, m.LParam);
  });
  FPrevious = WNDPROC(SetWindowLongA(Form->Handle(), GWL_WNDPROC, LONG(FHook)));
}

void DriverFixture::TearDown() {
  Unload();
  // Qt keeps each pen's buttons from one test to the next: lift them.
  if (Form) {
    Pen(Stylus, {{0, 0}});
    Pen(Eraser, {{0, 0}});
  }
  if (Form) {
    // The old procedure goes back before the hook is freed, or the window would be left calling a
    // freed one.
    SetWindowLongA(Form->Handle(), GWL_WNDPROC, LONG(FPrevious));
    FreeObjectInstance(FHook);
    delete Form;
  }
  delete Eraser;
  delete Stylus;
}

HMODULE DriverFixture::Load() {
  Module = LoadLibraryA("wintab32.dll");
  Info = Entry<WTInfoA_t>("WTInfoA");
  Open = Entry<WTOpenA_t>("WTOpenA");
  Close = Entry<WTClose_t>("WTClose");
  Packet = Entry<WTPacket_t>("WTPacket");
  Enable = Entry<WTEnable_t>("WTEnable");
  Get = Entry<WTGetA_t>("WTGetA");
  return Module;
}

void DriverFixture::Unload() {
  if (Module) FreeLibrary(Module);
  // The zero lets TearDown call Unload again after a test that already did, without freeing the
  // module twice.
  Module = 0;
}

LOGCONTEXTA DriverFixture::ProgramContext() {
  LOGCONTEXTA lc{};
  EXPECT_EQ(Info(WTI_DEFCONTEXT, 0, &lc), sizeof lc);
  lc.lcOptions |= 0x0D;
  lc.lcPktData = ProgramMask;
  lc.lcBtnDnMask = 0xFF;
  lc.lcBtnUpMask = 0xFF;
  // PacketSerials counts from this same base, and the hook's range has to contain it.
  lc.lcMsgBase = WT_DEFBASE;
  return lc;
}

HCTX DriverFixture::OpenProgramContext() {
  LOGCONTEXTA lc = ProgramContext();
  const HCTX ctx = Open(Form->Handle(), &lc, TRUE);
  // ASSERT cannot be used in a function that returns a value, so a failed open is reported here
  // and the caller still gets 0.
  EXPECT_NE(ctx, 0u);
  return ctx;
}

void DriverFixture::Pen(const QPointingDevice* device, const Stroke& s) {
  QWindow* window = Form->Window()->windowHandle();
  // With the window's corner at global (100, 50), a stroke at (130, 70) becomes local (30, 20).
  const QPointF local = s.Global - QPointF(window->mapToGlobal(QPoint(0, 0)));
  // Each event is stamped one later than the last, starting at 1001; LastTime returns the newest
  // stamp.
  QWindowSystemInterface::handleTabletEvent(window, ++FTime, device, local, s.Global, s.Buttons, s.Pressure,
                                            s.XTilt, s.YTilt, s.Tangential, s.Rotation, 0);
  QWindowSystemInterface::flushWindowSystemEvents();
}

void DriverFixture::WithoutPointerEvents() {
  // The switch is global to the process; the next SetUp turns it off again.
  QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(true);
}

void DriverFixture::Proximity(const QPointingDevice* device, bool entering) {
  QWindow* window = Form->Window()->windowHandle();
  QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(window, ++FTime, device, entering);
  QWindowSystemInterface::flushWindowSystemEvents();
}

void DriverFixture::Deliver() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

std::vector<Posted> DriverFixture::TakeMessages() {
  Deliver();
  return std::exchange(FMessages, {});
}

std::vector<UINT> DriverFixture::PacketSerials(const std::vector<Posted>& messages) {
  std::vector<UINT> serials;
  for (const Posted& m : messages)
    if (m.Msg == WT_PACKET(WT_DEFBASE)) serials.push_back(m.WParam);
  return serials;
}
