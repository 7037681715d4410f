// The hook in front of the form's window procedure: which message fires
// which event with which arguments, packet fetching, and every message
// still reaching the form's own procedure.
#include "TabletFixture.h"

#include "ModalBoxes.h"
#include "SysUtils.h"

#include <QTest>

#include <cstring>

namespace {

using Lines = std::vector<std::string>;

// The event messages lie at offsets 0 to 7 from here. Base - 1 and Base + 8 are the neighbours
// that must fire nothing.
constexpr UINT Base = WT_DEFBASE;

// Packets made here differ only in the pressure, which the notes print to tell them apart.
// Negative numbers and a value with all bits set go into the other fields, so comparing whole
// packets also covers signs and widths.
TTabletPacket SamplePacket(UINT pressure) {
  TTabletPacket p;
  p.pkContext = TestContext;
  p.pkStatus = TPS_PROXIMITY | TPS_INVERT;
  p.pkCursor = 1;
  p.pkButtons = 0x00020001;
  p.pkX = -12;
  p.pkY = 34567;
  p.pkNormalPressure = pressure;
  p.pkTangentPressure = 0xFFFFFFFF;
  p.pkOrientation = {900, -450, 3599};
  p.pkRotation = {-1, 2, -3};
  return p;
}

// Each test starts with an active component and an empty log, so entry 0 is the first thing the
// test itself causes.
class TabletHook : public TabletTest {
protected:
  void SetUp() override {
    TabletTest::SetUp();
    Tablet = NewTablet();
    Tablet->SetActive(true);
    ClearLog();
  }

  // Notes every event with its arguments.
  void NoteAllEvents() {
    // Handlers write to the log the driver uses, so events, driver calls and the window
    // procedure's entries stand in one sequence and their order can be checked.
    auto packet = [this](const char* name) {
      return [this, name](TObject* sender, HWND serial, HWND handle, TTabletPacket p) {
        EXPECT_EQ(sender, Tablet);
        VxNote(Text("%s(%u,%u,%u)", name, serial, handle, p.pkNormalPressure).c_str());
      };
    };
    auto ctx = [this](const char* name) {
      return [this, name](TObject* sender, Cardinal handle, Cardinal flags) {
        EXPECT_EQ(sender, Tablet);
        VxNote(Text("%s(%u,%u)", name, handle, flags).c_str());
      };
    };
    Tablet->OnPacket = packet("OnPacket");
    Tablet->OnCSRChange = packet("OnCSRChange");
    Tablet->OnContextOpen = ctx("OnContextOpen");
    Tablet->OnContextClose = ctx("OnContextClose");
    Tablet->OnContextUpdate = ctx("OnContextUpdate");
    Tablet->OnContextOverlap = ctx("OnContextOverlap");
    Tablet->OnProximity = [this](TObject* sender, HWND handle, bool enter) {
      EXPECT_EQ(sender, Tablet);
      VxNote(Text("OnProximity(%u,%d)", handle, int(enter)).c_str());
    };
    Tablet->OnInfoChange = [this](TObject* sender, HWND manager, Cardinal category, Cardinal index) {
      EXPECT_EQ(sender, Tablet);
      VxNote(Text("OnInfoChange(%u,%u,%u)", manager, category, index).c_str());
    };
  }

  TQorxWinTab* Tablet = nullptr;
};

// One message to send, with the entries expected ahead of the window procedure's own.
struct Dispatch {
  UINT Msg;
  WPARAM W;
  LPARAM L;
  Lines Before;  // what happens before the message goes on
};

TEST_F(TabletHook, EachWinTabMessageFiresItsEventBeforeTheFormsProcedureAnswers) {
  NoteAllEvents();
  const TTabletPacket p7 = SamplePacket(500);
  VxSetPacket(7, &p7);
  // For packets and cursor changes wParam is the serial number and lParam the context. Proximity
  // takes only the low word of lParam: 0x00010000 means leaving, although the value is not zero.
  // For an information change the low word is the category and the high word the index, both
  // unsigned: (5 << 16) | 100 gives 100 and 5, and 0xFFFF8000 gives 32768 and 65535.
  const Dispatch table[] = {
      {Base - 1, 7, 81, {}},
      {Base + 8, 7, 81, {}},
      {Base + 0, 7, 81, {"WTPacket(81,7,buf)", "OnPacket(7,81,500)"}},
      {Base + 0, 7, 90, {"WTPacket(90,7,buf)", "OnPacket(7,90,500)"}},
      {Base + 0, 8, 81, {"WTPacket(81,8,buf)"}},  // no such packet
      {Base + 7, 7, 81, {"WTPacket(81,7,buf)", "OnCSRChange(7,81,500)"}},
      {Base + 7, 8, 81, {"WTPacket(81,8,buf)"}},
      {Base + 1, 81, LPARAM(0x80000001u), {"OnContextOpen(81,2147483649)"}},
      {Base + 2, 81, 3, {"OnContextClose(81,3)"}},
      {Base + 3, 82, 4, {"OnContextUpdate(82,4)"}},
      {Base + 4, 81, -1, {"OnContextOverlap(81,4294967295)"}},
      {Base + 5, 81, 0x00000001, {"OnProximity(81,1)"}},
      {Base + 5, 81, 0x00010001, {"OnProximity(81,1)"}},
      {Base + 5, 81, 0x00010000, {"OnProximity(81,0)"}},
      {Base + 5, 81, 0, {"OnProximity(81,0)"}},
      {Base + 6, 3, (5 << 16) | 100, {"OnInfoChange(3,100,5)"}},
      {Base + 6, 3, LPARAM(0xFFFF8000u), {"OnInfoChange(3,32768,65535)"}},
  };
  for (const Dispatch& d : table) {
    SCOPED_TRACE(Text("message %x, %u, %d", d.Msg, d.W, d.L));
    ClearLog();
    // The sender must get the answer of the form's own procedure, whether or not an event fired.
    EXPECT_EQ(SendMessageA(Window, d.Msg, d.W, d.L), OwnResult(d.Msg, d.W));
    Lines expected = d.Before;
    // The procedure's entry comes last in every row, also where the packet fetch fails and no
    // event fires.
    expected.push_back(Proc(d.Msg, d.W, d.L));
    EXPECT_EQ(Log(), expected);
  }
}

TEST_F(TabletHook, WithoutHandlersNothingIsFetchedAndEveryMessageGoesOn) {
  const TTabletPacket p7 = SamplePacket(500);
  VxSetPacket(7, &p7);
  for (UINT msg = Base - 1; msg <= Base + 8; ++msg) {
    SCOPED_TRACE(Text("message %x", msg));
    ClearLog();
    EXPECT_EQ(SendMessageA(Window, msg, 7, 81), OwnResult(msg, 7));
    // Packet 7 could be fetched, so the absence of a WTPacket entry shows that the missing handler
    // is what prevents the call.
    EXPECT_EQ(Log(), Lines{Proc(msg, 7, 81)});
  }
}

TEST_F(TabletHook, PacketsAreFetchedIntoOneBufferThatTheHandlersCopiesDoNotReach) {
  const TTabletPacket p7 = SamplePacket(500), p8 = SamplePacket(640);
  VxSetPacket(7, &p7);
  VxSetPacket(8, &p8);
  TTabletPacket received{};
  const void* handlerCopy = nullptr;
  Tablet->OnPacket = [&](TObject*, HWND, HWND, TTabletPacket Packet) {
    received = Packet;
    handlerCopy = &Packet;
    // Changes the handler's own copy after it was saved. The next fetch shows whether the shared
    // buffer still holds 500 or has become 9999.
    Packet.pkNormalPressure = 9999;
  };
  // An empty handler is enough, but there has to be one, or the cursor change would not fetch its
  // packet.
  Tablet->OnCSRChange = [](TObject*, HWND, HWND, TTabletPacket) {};

  SendMessageA(Window, Base, 7, 81);
  EXPECT_EQ(0, std::memcmp(&received, &p7, sizeof p7));
  SendMessageA(Window, Base, 99, 81);  // fails, but shows the buffer as it came in
  SendMessageA(Window, Base + 7, 8, 81);
  SendMessageA(Window, Base, 99, 81);

  // Stops the test here on a mismatch, since the checks below rely on these positions: driver
  // calls at the even entries, the window procedure at the odd ones.
  ASSERT_EQ(Log(), (Lines{"WTPacket(81,7,buf)", Proc(Base, 7, 81), "WTPacket(81,99,buf)", Proc(Base, 99, 81),
                          "WTPacket(81,8,buf)", Proc(Base + 7, 8, 81), "WTPacket(81,99,buf)",
                          Proc(Base, 99, 81)}));
  // Entry 2 is the failed fetch after packet 7 and entry 6 the one after packet 8, so each holds
  // what the successful fetch before it left in the buffer.
  EXPECT_EQ(0, std::memcmp(Entry(2).Packet, &p7, sizeof p7)) << "the handler's change reached the buffer";
  EXPECT_EQ(0, std::memcmp(Entry(6).Packet, &p8, sizeof p8)) << "a cursor change fetches into the same buffer";
  EXPECT_EQ(Entry(2).Buffer, Entry(0).Buffer);
  EXPECT_EQ(Entry(4).Buffer, Entry(0).Buffer);
  // Only the address is compared; the copy itself ended with the handler.
  EXPECT_NE(handlerCopy, Entry(0).Buffer);
}

TEST_F(TabletHook, PostedMessagesArriveThroughTheEventLoopAndAFailingHandlerStopsItsMessage) {
  const TTabletPacket p7 = SamplePacket(500);
  VxSetPacket(7, &p7);
  NoteAllEvents();
  // Takes the place of the noting handler and writes its note before it throws, so the failed
  // event still appears in the log.
  Tablet->OnProximity = [](TObject*, HWND handle, bool enter) {
    VxNote(Text("OnProximity(%u,%d)", handle, int(enter)).c_str());
    if (enter) throw Exception("Pen lost");
  };
  // Has to exist before the event loop runs, because the box for the exception opens from there.
  ModalBoxAnswerer user;
  // The driver posts to the window it opened the context on.
  ASSERT_TRUE(VxPost(Base + 5, 81, 1));
  ASSERT_TRUE(VxPost(Base + 5, 81, 0));
  ASSERT_TRUE(VxPost(Base, 7, 81));
  // The first message has no window procedure entry, because the exception ends it before it is
  // passed on. The two after it run in full.
  const Lines expected = {"OnProximity(81,1)", "OnProximity(81,0)", Proc(Base + 5, 81, 0),
                          "WTPacket(81,7,buf)", "OnPacket(7,81,500)", Proc(Base, 7, 81)};
  // Waits for the log and the box together, for at most five seconds. Surplus entries also end the
  // wait and then fail the comparison below.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Log().size() >= expected.size() && user.Boxes.size() == 1; }, 5000));
  EXPECT_EQ(Log(), expected);
  ASSERT_EQ(user.Boxes.size(), 1u);
  // The box shows the exception's message with a full stop added.
  EXPECT_EQ(user.Boxes[0].Text, "Pen lost.");
}

}  // namespace
