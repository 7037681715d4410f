// A program's context on its form: the messages that pen input posts, the
// packets behind them, and what closing, disabling and unloading stop.
#include "DriverFixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace {

// The message numbers of a context whose record keeps WT_DEFBASE as its base. A different base
// shifts them all by the same amount.
constexpr UINT PACKET = WT_PACKET(WT_DEFBASE), CTXOPEN = WT_CTXOPEN(WT_DEFBASE),
               CTXCLOSE = WT_CTXCLOSE(WT_DEFBASE), PROXIMITY = WT_PROXIMITY(WT_DEFBASE),
               CSRCHANGE = WT_CSRCHANGE(WT_DEFBASE);

// Counts how often Qt hands tablet events to anyone. Installed before the
// driver it runs after the driver's filter, so it sees what the driver let
// through; installed after, it sees every delivery.
class TabletEventCounter : public QObject {
public:
  TabletEventCounter() { QCoreApplication::instance()->installEventFilter(this); }
  // An application-wide filter runs once for each object that an event is handed to, so one pen
  // press can be counted several times. Returning false lets the event travel on.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::TabletPress) ++Presses;
    if (e->type() == QEvent::TabletEnterProximity) ++Entries;
    return false;
  }
  int Presses = 0;
  int Entries = 0;
};

using Session = DriverFixture;

TEST_F(Session, PenInputPostsOneMessageSequencePerSample) {
  ASSERT_NE(Load(), 0u);
  TabletEventCounter seen;
  const HCTX ctx = OpenProgramContext();
  Proximity(Stylus, true);
  Pen(Stylus, {{130.6, 70.2}, Qt::LeftButton, 0.5});
  Pen(Stylus, {{131, 71}, Qt::LeftButton, 0.7});
  Pen(Stylus, {{131, 71}, Qt::NoButton, 0});
  Proximity(Stylus, false);
  Proximity(Eraser, true);
  Pen(Eraser, {{140, 80}, Qt::NoButton, 0});
  Pen(Eraser, {{141, 80}, Qt::NoButton, 0});
  Proximity(Eraser, false);

  // The press went to the window and then to at least one widget.
  EXPECT_GE(seen.Presses, 2);
  const std::vector<Posted> got = TakeMessages();
  ASSERT_GE(got.size(), 3u);
  // The first serial is not fixed, so it is read from the cursor change, which follows the opening
  // and the proximity message. The other serials are counted on from it.
  const UINT s = got[2].WParam;
  const LPARAM c = LPARAM(ctx);
  // A cursor change comes once per tool, ahead of the tool's first packet and with that packet's
  // serial: s for the pen and, three samples later, s + 3 for the eraser. Proximity messages use
  // up no serial; they carry 1 in both halves of the last parameter on entering and 0 on leaving.
  const std::vector<Posted> want = {
      {CTXOPEN, ctx, CXS_ONTOP},
      {PROXIMITY, ctx, 0x00010001},
      {CSRCHANGE, s, c},
      {PACKET, s, c},
      {PACKET, s + 1, c},
      {PACKET, s + 2, c},
      {PROXIMITY, ctx, 0},
      {PROXIMITY, ctx, 0x00010001},
      {CSRCHANGE, s + 3, c},
      {PACKET, s + 3, c},
      {PACKET, s + 4, c},
      {PROXIMITY, ctx, 0},
  };
  EXPECT_EQ(got, want);
}

TEST_F(Session, PacketsCarryTheSampleInTheDevicesUnits) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->virtualGeometry(), QRect(0, 0, 800, 800));
  ASSERT_NE(Load(), 0u);
  const HCTX ctx = OpenProgramContext();
  Proximity(Stylus, true);
  // A lean of 30 degrees to the right gives azimuth 900 and altitude 900 - 300 = 600.
  Pen(Stylus, {{130.6, 70.2}, Qt::LeftButton, 0.5, 30, 0, 0.25, 45});
  // A lean of 45 degrees towards the top gives azimuth 0 and altitude 450. The turn of -90 degrees
  // becomes 2700 in the orientation, where it wraps round, but stays -900 in the rotation.
  Pen(Stylus, {{131, 71}, Qt::LeftButton | Qt::MiddleButton, 1.0, 0, -45, 0, -90});
  // Without tilt the pen stands upright, at altitude 900. Buttons are bits, with left 1, middle 2
  // and right 4, hence 0b011 for the sample before and 0b100 here.
  Pen(Stylus, {{131, 71}, Qt::RightButton, 0});
  Proximity(Stylus, false);
  Proximity(Eraser, true);
  // The eraser end is cursor 1 and has a negative altitude. The 1.5 is beyond the range and is
  // held at 1023, and 799.9 still falls in the last column, 799.
  Pen(Eraser, {{799.9, 0}, Qt::NoButton, 0.25, 0, 0, 1.5});
  const std::vector<UINT> serials = PacketSerials(TakeMessages());
  ASSERT_EQ(serials.size(), 4u);

  // Y counts up from the desktop's bottom row; pressures are out of 1023;
  // tilt becomes azimuth (clockwise from the top) and altitude in tenths.
  const ProgramPacket want[] = {
      {ctx, 0, 0, 0b001, 130, 729, 512, 256, {900, 600, 450}, {0, 300, 450}},
      {ctx, 0, 0, 0b011, 131, 728, 1023, 0, {0, 450, 2700}, {-450, 0, -900}},
      {ctx, 0, 0, 0b100, 131, 728, 0, 0, {0, 900, 0}, {0, 0, 0}},
      {ctx, TPS_INVERT, 1, 0, 799, 799, 256, 1023, {0, -900, 0}, {0, 0, 0}},
  };
  // The packets are fetched oldest first, since the other way round the first fetch would drop the
  // rest.
  for (std::size_t i = 0; i < serials.size(); ++i) {
    ProgramPacket got{};
    EXPECT_TRUE(Packet(ctx, serials[i], &got)) << i;
    EXPECT_EQ(got, want[i]) << i;
  }
}

TEST_F(Session, FetchingASerialDropsItAndEveryOlderOne) {
  ASSERT_NE(Load(), 0u);
  const HCTX ctx = OpenProgramContext();
  for (int i = 0; i < 4; ++i) Pen(Stylus, {{100.0 + i, 100}, Qt::LeftButton, 0.5});
  const std::vector<UINT> s = PacketSerials(TakeMessages());
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[1], s[0] + 1);
  const auto queued = Entry<WTQueuePacketsEx_t>("WTQueuePacketsEx");

  ProgramPacket p{};
  EXPECT_TRUE(Packet(ctx, s[1], &p));
  EXPECT_EQ(p.pkX, 101);
  EXPECT_FALSE(Packet(ctx, s[0], &p)) << "older than the one fetched";
  EXPECT_FALSE(Packet(ctx, s[1], &p)) << "fetched already";
  EXPECT_FALSE(Packet(ctx, s[3] + 100, &p)) << "never queued";
  EXPECT_FALSE(Packet(0, s[2], &p)) << "no such context";
  UINT oldest = 0, newest = 0;
  // s[2] and s[3] must survive all four refused fetches, even the one for a serial above every
  // queued one.
  ASSERT_TRUE(queued(ctx, &oldest, &newest)) << "a failed fetch drops nothing";
  EXPECT_EQ(oldest, s[2]);
  EXPECT_EQ(newest, s[3]);
  // This drops s[2] together with s[3], so the queue is empty and has no bounds to report.
  EXPECT_TRUE(Packet(ctx, s[3], nullptr)) << "no buffer: only dropped";
  EXPECT_FALSE(queued(ctx, &oldest, &newest));
}

TEST_F(Session, ClosingPostsItsMessageAndEndsThePackets) {
  ASSERT_NE(Load(), 0u);
  const HCTX ctx = OpenProgramContext();
  Pen(Stylus, {{100, 100}, Qt::NoButton, 0});
  const std::vector<UINT> before = PacketSerials(TakeMessages());
  // This packet is announced but not fetched, so it is still queued at the close, and the fetch at
  // the end can fail only because the context is gone.
  ASSERT_EQ(before.size(), 1u);

  EXPECT_TRUE(Close(ctx));
  Proximity(Stylus, true);
  Pen(Stylus, {{101, 100}, Qt::NoButton, 0});
  // The exact list also shows that the pen events after the close post nothing.
  EXPECT_EQ(TakeMessages(), (std::vector<Posted>{{CTXCLOSE, ctx, CXS_ONTOP}}));
  ProgramPacket p{};
  EXPECT_FALSE(Packet(ctx, before[0], &p)) << "the queue went with the context";
  EXPECT_FALSE(Close(ctx));
}

TEST_F(Session, ADisabledContextGetsNothingUntilEnabledAgain) {
  ASSERT_NE(Load(), 0u);
  const HCTX ctx = OpenProgramContext();
  TakeMessages();
  ASSERT_TRUE(Enable(ctx, FALSE));
  LOGCONTEXTA lc{};
  ASSERT_TRUE(Get(ctx, &lc));
  EXPECT_TRUE(lc.lcStatus & CXS_DISABLED);
  Proximity(Stylus, true);
  Pen(Stylus, {{100, 100}, Qt::LeftButton, 0.5});
  EXPECT_TRUE(TakeMessages().empty());
  // Checks that nothing was queued silently, which the missing messages alone would not show.
  EXPECT_EQ(Entry<WTPacketsPeek_t>("WTPacketsPeek")(ctx, 10, nullptr), 0);

  ASSERT_TRUE(Enable(ctx, TRUE));
  Pen(Stylus, {{101, 100}, Qt::LeftButton, 0.5});
  // Exactly one packet: the sample made while the context was disabled is not delivered
  // afterwards.
  EXPECT_EQ(PacketSerials(TakeMessages()).size(), 1u);
  ASSERT_TRUE(Get(ctx, &lc));
  EXPECT_FALSE(lc.lcStatus & CXS_DISABLED);
}

TEST_F(Session, ThePenStillDrivesThePointer) {
  TabletEventCounter after;  // runs after the driver's filter
  ASSERT_NE(Load(), 0u);
  OpenProgramContext();
  int downs = 0, moves = 0, ups = 0;
  // Adds 1 for the left button only, so a press that arrives as another button fails the count
  // below.
  Panel->OnMouseDown = [&](TObject*, TMouseButton b, TShiftState, int, int) { downs += b == mbLeft; };
  Panel->OnMouseMove = [&](TObject*, TShiftState, int, int) { ++moves; };
  Panel->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { ++ups; };
  Proximity(Stylus, true);
  Pen(Stylus, {{150, 120}, Qt::LeftButton, 0.5});
  Pen(Stylus, {{160, 125}, Qt::LeftButton, 0.5});
  Pen(Stylus, {{160, 125}, Qt::NoButton, 0});
  Deliver();
  EXPECT_EQ(after.Entries, 1);
  // If the driver's filter swallowed the tablet events, this counter would see none, and Qt would
  // have nothing to make pointer events from.
  EXPECT_GE(after.Presses, 2);
  // Two samples with the button held make one press; the second one only moves the pointer.
  EXPECT_EQ(downs, 1);
  EXPECT_GE(moves, 1);
  EXPECT_EQ(ups, 1);
}

// What reached the form when a pointer event reached the panel.
class PointerWatch : public QObject {
public:
  // Holds a reference to the list, which must therefore outlive this object and is read afresh at
  // each pointer event.
  PointerWatch(QWidget* panel, const std::vector<Posted>& delivered) : FDelivered(delivered) {
    panel->installEventFilter(this);
  }
  // Each entry gets a copy of the list as it stands at that moment, so messages handled later do
  // not alter it.
  bool eventFilter(QObject*, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease)
      Seen.push_back({t, FDelivered});
    return false;
  }
  std::vector<std::pair<QEvent::Type, std::vector<Posted>>> Seen;

private:
  const std::vector<Posted>& FDelivered;
};

// The driver posts a sample's messages while Qt hands the window the
// sample's tablet event, before Qt makes the pointer event of it; so they
// are all handled before that pointer event reaches a control.
TEST_F(Session, ASamplesMessagesAreHandledBeforeItsPointerEvent) {
  ASSERT_NE(Load(), 0u);
  const HCTX ctx = OpenProgramContext();
  const LPARAM c = LPARAM(ctx);
  // Removes the opening message, so that the first step sees only its own messages.
  TakeMessages();
  PointerWatch watch(Panel->Widget(), Delivered());
  struct Step {
    const QPointingDevice* Device;
    Stroke Sample;
    QEvent::Type Pointer;
    std::vector<UINT> Messages;  // after the serial: the message numbers
  };
  // The cursor change comes only with a tool's first sample, hence in the first and the last step.
  // The steps depend on their order: the release needs the press before it.
  const Step steps[] = {
      {Stylus, {{150, 120}, Qt::LeftButton, 0.5}, QEvent::MouseButtonPress, {CSRCHANGE, PACKET}},
      {Stylus, {{160, 125}, Qt::LeftButton, 0.6}, QEvent::MouseMove, {PACKET}},
      {Stylus, {{160, 125}, Qt::NoButton, 0}, QEvent::MouseButtonRelease, {PACKET}},
      {Eraser, {{170, 130}, Qt::NoButton, 0.2}, QEvent::MouseMove, {CSRCHANGE, PACKET}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(int(step.Pointer));
    watch.Seen.clear();
    Pen(step.Device, step.Sample);
    // A press where the pointer was not yet comes with a move there first.
    ASSERT_FALSE(watch.Seen.empty());
    EXPECT_EQ(watch.Seen.back().first, step.Pointer);
    // Taken after the pointer events have passed. A message handled too late would be in this list
    // but missing from the copies made at those events.
    const std::vector<Posted> all = TakeMessages();
    for (const auto& [type, atPointer] : watch.Seen)
      EXPECT_EQ(atPointer, all) << "nothing of the sample's came after its pointer event " << int(type);
    ASSERT_EQ(all.size(), step.Messages.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i].Msg, step.Messages[i]);
      EXPECT_EQ(all[i].LParam, c);
    }
  }
}

TEST_F(Session, UnloadingStopsListeningAndTheDriverLoadsAgain) {
  ASSERT_NE(Load(), 0u);
  OpenProgramContext();
  TakeMessages();
  // The context is left open on purpose: unloading alone has to end the input, and it posts no
  // close message either.
  Unload();
  Proximity(Stylus, true);
  Pen(Stylus, {{100, 100}, Qt::LeftButton, 0.5});
  EXPECT_TRUE(TakeMessages().empty());

  ASSERT_NE(Load(), 0u);
  const HCTX ctx = OpenProgramContext();
  Pen(Stylus, {{101, 100}, Qt::LeftButton, 0.5});
  const std::vector<Posted> got = TakeMessages();
  ASSERT_EQ(PacketSerials(got).size(), 1u);
  // A single packet that carries the new handle shows that the context left open before the unload
  // does not live on.
  EXPECT_EQ(got.back().LParam, LPARAM(ctx));
}

}  // namespace
