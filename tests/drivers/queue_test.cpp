// Context queues: their bound under a burst, the ways to read them, and the
// packet layout and position mapping that each context's record chooses.
#include "DriverFixture.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace {

using Queue = DriverFixture;

// The queue starts with room for 128 packets, so of 300 samples s[172] to s[299] stay, as 300 -
// 128 = 172. The second half repeats this with a queue of 4.
TEST_F(Queue, ABurstKeepsTheNewestPacketsAndMarksTheOverflow) {
  ASSERT_NE(Load(), 0u);
  const HCTX ctx = OpenProgramContext();
  const auto bounds = Entry<WTQueuePacketsEx_t>("WTQueuePacketsEx");
  const auto size = Entry<WTQueueSizeGet_t>("WTQueueSizeGet");
  const auto resize = Entry<WTQueueSizeSet_t>("WTQueueSizeSet");
  ASSERT_EQ(size(ctx), 128);

  // Here i never reaches 700, so sample i lies at x = i and pkX tells which sample a packet came
  // from.
  for (int i = 0; i < 300; ++i) Pen(Stylus, {{double(i % 700), 10}, Qt::LeftButton, 0.5});
  const std::vector<UINT> s = PacketSerials(TakeMessages());
  ASSERT_EQ(s.size(), 300u) << "every sample is announced, kept or not";
  UINT oldest = 0, newest = 0;
  ASSERT_TRUE(bounds(ctx, &oldest, &newest));
  EXPECT_EQ(oldest, s[172]);
  EXPECT_EQ(newest, s[299]);
  ProgramPacket p{};
  // The oldest packet is fetched before the newest, because fetching a serial drops every older
  // packet with it.
  ASSERT_TRUE(Packet(ctx, s[172], &p));
  EXPECT_EQ(p.pkX, 172);
  ASSERT_TRUE(Packet(ctx, s[299], &p));
  // The overflow is marked in the status of a packet that was kept, so a program learns of the
  // loss from what it still receives.
  EXPECT_TRUE(p.pkStatus & TPS_QUEUE_ERR);

  // A refused size must leave the old bound in force.
  for (int rejected : {0, -1, 4097}) EXPECT_FALSE(resize(ctx, rejected)) << rejected;
  EXPECT_EQ(size(ctx), 128);
  // The fetch of s[299] emptied the queue, so one packet goes in first. Without it the check that
  // resizing empties the queue would pass by itself.
  Pen(Stylus, {{5, 10}, Qt::LeftButton, 0.5});
  ASSERT_TRUE(resize(ctx, 4));
  EXPECT_FALSE(bounds(ctx, &oldest, &newest)) << "resizing empties the queue";
  for (int i = 0; i < 10; ++i) Pen(Stylus, {{double(i), 10}, Qt::LeftButton, 0.5});
  const std::vector<UINT> t = PacketSerials(TakeMessages());
  // t[0] is the sample from before the resize and t[1] to t[10] are the ten after it, so a queue
  // of 4 ends up with t[7] to t[10].
  ASSERT_EQ(t.size(), 11u);
  ASSERT_TRUE(bounds(ctx, &oldest, &newest));
  EXPECT_EQ(oldest, t[7]);
  EXPECT_EQ(newest, t[10]);
}

// A flood outruns the program: the window's message queue fills with
// announcements of packets long dropped and refuses the rest. The newest
// packet is announced once the program reads again, or with the next sample.
TEST_F(Queue, AFloodBeyondTheMessageQueueStillAnnouncesTheNewestPacket) {
  ASSERT_NE(Load(), 0u);
  const HCTX ctx = OpenProgramContext();
  TakeMessages();
  WithoutPointerEvents();
  constexpr int kFlood = 12000;
  for (int i = 0; i < kFlood; ++i) Pen(Stylus, {{double(i % 700), 10}, Qt::NoButton, 0.5});
  // The flood's x stays below 700, so 733 can only be this last sample.
  Pen(Stylus, {{733, 10}, Qt::NoButton, 0.5});
  UINT oldest = 0, newest = 0;
  ASSERT_TRUE(Entry<WTQueuePacketsEx_t>("WTQueuePacketsEx")(ctx, &oldest, &newest));
  // The message queue keeps the messages that came first and refuses later ones, while the
  // context's queue keeps the packets that came last. After a long flood the two no longer
  // overlap.
  const std::vector<UINT> flood = PacketSerials(TakeMessages());
  ASSERT_FALSE(flood.empty());
  ASSERT_LT(flood.size(), std::size_t(kFlood)) << "the message queue is bounded";
  EXPECT_LT(flood.back(), oldest) << "every message that got through names a dropped packet";

  // Without a reader nothing more comes; the first read answers with the newest.
  EXPECT_TRUE(TakeMessages().empty());
  ProgramPacket p{};
  // This fetch fails because its packet was dropped, but it still counts as the program reading
  // again, and so it brings the announcement expected next.
  EXPECT_FALSE(Packet(ctx, flood.front(), &p));
  ASSERT_EQ(PacketSerials(TakeMessages()), std::vector<UINT>{newest});
  ASSERT_TRUE(Packet(ctx, newest, &p));
  EXPECT_EQ(p.pkX, 733);
  EXPECT_TRUE(TakeMessages().empty()) << "announced once";

  // The same flood left unread: the next sample's own message supersedes.
  for (int i = 0; i < kFlood; ++i) Pen(Stylus, {{double(i % 700), 10}, Qt::NoButton, 0.5});
  // Empties the message queue without fetching a packet, so the announcement of the newest packet
  // is still owed when the next sample arrives.
  TakeMessages();
  Pen(Stylus, {{744, 10}, Qt::NoButton, 0.5});
  const std::vector<UINT> next = PacketSerials(TakeMessages());
  // One message, not two: the owed announcement is not sent as well, since the new sample's
  // message names a newer packet.
  ASSERT_EQ(next.size(), 1u);
  ASSERT_TRUE(Packet(ctx, next[0], &p));
  EXPECT_EQ(p.pkX, 744);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Queue, GettingAndPeekingByCountAndBySerialRange) {
  ASSERT_NE(Load(), 0u);
  LOGCONTEXTA lc = ProgramContext();
  // This mask makes a packet two 32-bit words, the serial and then x, so 16 bytes are two packets
  // and 24 bytes are three.
  lc.lcPktData = PK_SERIAL_NUMBER | PK_X;
  const HCTX ctx = Open(Form->Handle(), &lc, TRUE);
  for (int i = 0; i < 5; ++i) Pen(Stylus, {{100.0 + i, 10}});
  const std::vector<UINT> v = PacketSerials(TakeMessages());
  ASSERT_EQ(v.size(), 5u);
  const int32_t s = int32_t(v[0]);
  // The serials must run on without a gap, because the ranges below are computed from the first
  // one: s + 3 is the fourth sample, at x = 103.
  ASSERT_EQ(v[4], v[0] + 4);

  const auto get = Entry<WTPacketsGet_t>("WTPacketsGet");
  const auto peek = Entry<WTPacketsPeek_t>("WTPacketsPeek");
  const auto dataGet = Entry<WTDataGet_t>("WTDataGet");
  const auto dataPeek = Entry<WTDataPeek_t>("WTDataPeek");
  // 80 bytes, enough for ten packets of 8 bytes, the largest count asked for with this buffer.
  int32_t buf[20] = {};
  int copied = -1;

  EXPECT_EQ(peek(ctx, 2, buf), 2);
  EXPECT_EQ(Words(buf, 16), (std::vector<int32_t>{s, 100, s + 1, 101}));
  EXPECT_EQ(dataPeek(ctx, s + 1, s + 3, 2, buf, &copied), 3) << "all in the range are counted";
  EXPECT_EQ(copied, 2);
  EXPECT_EQ(Words(buf, 16), (std::vector<int32_t>{s + 1, 101, s + 2, 102}));
  // Only the range is taken out. The older s stays queued, unlike with a fetch through Packet,
  // which drops everything older too.
  EXPECT_EQ(dataGet(ctx, s + 1, s + 2, 10, buf, &copied), 2);
  EXPECT_EQ(copied, 2);
  // s + 3 is still queued, yet a range whose first serial is gone yields nothing and removes
  // nothing: the peek below still finds s + 3.
  EXPECT_EQ(dataGet(ctx, s + 1, s + 3, 10, buf, &copied), 0) << "the range's start is gone";
  EXPECT_EQ(copied, 0);
  EXPECT_EQ(dataGet(ctx, s + 4, s + 3, 10, buf, &copied), 0) << "a range backwards";
  EXPECT_EQ(peek(ctx, 10, buf), 3);
  EXPECT_EQ(Words(buf, 24), (std::vector<int32_t>{s, 100, s + 3, 103, s + 4, 104}));
  EXPECT_EQ(get(ctx, 2, buf), 2);
  EXPECT_EQ(Words(buf, 16), (std::vector<int32_t>{s, 100, s + 3, 103}));
  // The call before took s and s + 3, so s + 4 is the one packet left to flush.
  EXPECT_EQ(get(ctx, 10, nullptr), 1) << "without a buffer the packets are flushed";
  EXPECT_EQ(peek(ctx, 10, buf), 0);
}

// One sample seen through contexts that ask for different items and map
// the device onto different output areas. The desktop is 800 x 800.
TEST_F(Queue, EachContextLaysOutAndMapsTheSampleItsOwnWay) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->virtualGeometry(), QRect(0, 0, 800, 800));
  ASSERT_NE(Load(), 0u);
  // A null Adjust leaves the record as ProgramContext makes it. An empty list means that the
  // context must not get a packet in that round.
  struct Case {
    const char* Name;
    WTPKT Mask;
    void (*Adjust)(LOGCONTEXTA&);
    std::vector<int32_t> First;   // with -1 standing for the context, -2 the serial, -3 the time
    std::vector<int32_t> Second;  // the next sample, one pixel to the right
  };
  // With the record unchanged, (130.6, 70.2) becomes x 130 and y 799 - 70 = 729, and a pressure of
  // 0.5 becomes 512. Items that were not asked for leave no gap in the packet. In "every item" the
  // fourth word names what changed since the packet before: everything at first, then just time,
  // serial and x.
  const Case cases[] = {
      {"two items", PK_Y | PK_NORMAL_PRESSURE, nullptr, {729, 512}, {729, 512}},
      {"records last", PK_CONTEXT | PK_ROTATION, nullptr, {-1, 0, 300, 450}, {-1, 0, 300, 450}},
      {"every item", 0x3FFF, nullptr,
       {-1, 0, -3, 0x3FFF, -2, 0, 1, 130, 729, 0, 512, 256, 900, 600, 450, 0, 300, 450},
       {-1, 0, -3, PK_TIME | PK_SERIAL_NUMBER | PK_X, -2, 0, 1, 131, 729, 0, 512, 256, 900, 600, 450, 0, 300,
        450}},
      {"rows counted down", PK_X | PK_Y, [](LOGCONTEXTA& c) { c.lcOutExtY = -c.lcOutExtY; }, {130, 70},
       {131, 70}},
      {"output twice as large", PK_X | PK_Y,
       [](LOGCONTEXTA& c) {
         // The fraction is dropped before scaling: 130.6 counts as 130 and gives 260, where 2 *
         // 130.6 would give 261. Likewise y goes from 729 to 1458.
         c.lcOutExtX *= 2;
         c.lcOutExtY *= 2;
       },
       {260, 1458}, {262, 1458}},
      {"output moved", PK_X | PK_Y, [](LOGCONTEXTA& c) { c.lcOutOrgX = 1000; }, {1130, 729}, {1131, 729}},
      {"input starting right of the pen", PK_X,
       [](LOGCONTEXTA& c) {
         // The input area now begins at column 131. The first sample, in column 130, lies outside
         // and queues nothing; the second lies on the edge and maps to 0.
         c.lcInOrgX = 131;
         c.lcInExtX = 100;
       },
       {}, {0}},
  };
  std::vector<HCTX> contexts;
  for (const Case& c : cases) {
    LOGCONTEXTA lc = ProgramContext();
    lc.lcPktData = c.Mask;
    if (c.Adjust) c.Adjust(lc);
    contexts.push_back(Open(Form->Handle(), &lc, TRUE));
    ASSERT_NE(contexts.back(), 0u) << c.Name;
  }
  TakeMessages();
  const Stroke first{{130.6, 70.2}, Qt::LeftButton, 0.5, 30, 0, 0.25, 45};
  Stroke second = first;
  second.Global.rx() += 1;

  for (int round = 0; round < 2; ++round) {
    Pen(Stylus, round == 0 ? first : second);
    // A sample has the same serial in each context that takes it, so the last announcement will do
    // for asking every context.
    const std::vector<UINT> serials = PacketSerials(TakeMessages());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      std::vector<int32_t> want = round == 0 ? c.First : c.Second;
      unsigned char buf[100];
      // The longest packet here is 18 words, or 72 bytes. The 0xCC filling makes a write past a
      // packet's end visible in the byte that follows it.
      std::memset(buf, 0xCC, sizeof buf);
      ASSERT_FALSE(serials.empty());
      const bool found = Packet(contexts[i], serials.back(), buf);
      EXPECT_EQ(found, !want.empty()) << c.Name << " round " << round;
      if (!found) continue;
      // The handle, serial and time are known only now. No other expected value is negative, so
      // the marks cannot be mistaken for data.
      for (int32_t& w : want)
        w = w == -1   ? int32_t(contexts[i])
            : w == -2 ? int32_t(serials.back())
            : w == -3 ? int32_t(LastTime())
                      : w;
      EXPECT_EQ(Words(buf, want.size() * 4), want) << c.Name << " round " << round;
      EXPECT_EQ(buf[want.size() * 4], 0xCC) << c.Name << ": written past the packet";
    }
  }
}

TEST_F(Queue, ContextCallsRefuseWhatTheyCannotServe) {
  ASSERT_NE(Load(), 0u);
  LOGCONTEXTA lc = ProgramContext();
  EXPECT_EQ(Open(0, &lc, TRUE), 0u) << "no window";
  EXPECT_EQ(Open(Form->Handle(), nullptr, TRUE), 0u) << "no record";
  std::vector<HCTX> open;
  for (int i = 0; i < 16; ++i) open.push_back(Open(Form->Handle(), &lc, TRUE));
  EXPECT_EQ(std::count(open.begin(), open.end(), 0u), 0);
  EXPECT_EQ(Open(Form->Handle(), &lc, TRUE), 0u) << "a 17th context";
  // std::unique finds only equal neighbours, so the handles have to be sorted first.
  std::sort(open.begin(), open.end());
  EXPECT_EQ(std::unique(open.begin(), open.end()), open.end()) << "handles are distinct";
  EXPECT_TRUE(Close(open[3]));
  EXPECT_NE(Open(Form->Handle(), &lc, TRUE), 0u) << "room again after a close";
  // The context opened after the close got a handle of its own, so the old handle fails in this
  // call and those below instead of reaching the new context.
  EXPECT_FALSE(Close(open[3]));
  LOGCONTEXTA out{};
  EXPECT_FALSE(Get(open[3], &out));
  EXPECT_FALSE(Enable(open[3], TRUE));
}

TEST_F(Queue, SetAndOverlapAnnounceTheChangeAtTheContextsBase) {
  ASSERT_NE(Load(), 0u);
  const auto set = Entry<WTSetA_t>("WTSetA");
  const auto overlap = Entry<WTOverlap_t>("WTOverlap");
  const HCTX lower = OpenProgramContext();
  const HCTX upper = OpenProgramContext();
  TakeMessages();

  LOGCONTEXTA lc{};
  ASSERT_TRUE(Get(lower, &lc));
  EXPECT_EQ(lc.lcPktData, ProgramMask);
  EXPECT_EQ(lc.lcOptions & 0x0D, 0x0Du);
  EXPECT_FALSE(lc.lcStatus & CXS_ONTOP) << "a newer context opened above it";
  // The new base applies from the call that sets it: the update message itself already arrives as
  // 0x7100 + 3.
  lc.lcMsgBase = 0x7100;
  lc.lcPktData = 0xFFFF;
  ASSERT_TRUE(set(lower, &lc));
  ASSERT_TRUE(overlap(lower, TRUE));
  // The list is exact, so upper gets no message when it loses the top place. The loss shows only
  // when its record is read.
  EXPECT_EQ(TakeMessages(), (std::vector<Posted>{{0x7103, lower, 0}, {0x7104, lower, CXS_ONTOP}}))
      << "WT_CTXUPDATE, then WT_CTXOVERLAP";
  ASSERT_TRUE(Get(lower, &lc));
  EXPECT_EQ(lc.lcPktData, 0x3FFFu) << "bits that name no item are dropped";
  ASSERT_TRUE(Get(upper, &lc));
  EXPECT_FALSE(lc.lcStatus & CXS_ONTOP);

  Pen(Stylus, {{100, 100}});
  const std::vector<Posted> got = TakeMessages();
  // The sample gives each context a cursor change and a packet. The first two messages are
  // lower's, at its new base; the third is upper's, still at the default one.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Msg, 0x7107u) << "the new base is used";
  EXPECT_EQ(got[1].Msg, 0x7100u);
  EXPECT_EQ(got[2].Msg, WT_CSRCHANGE(WT_DEFBASE));
}

}  // namespace
