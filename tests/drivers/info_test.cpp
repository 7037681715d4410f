// WTInfoA: the items a program reads, their sizes, the default contexts and
// the status that follows the open contexts.
#include "DriverFixture.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Information = DriverFixture;

// Takes the bytes as they lie in memory: on a little-endian machine 3 gives 03 00 00 00.
std::string Le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// The terminating zero counts as part of the item, so "Pen" is four bytes.
std::string Text(const char* s) { return std::string(s, std::strlen(s) + 1); }

// Asks for an item the way a program does: its size first, then the item
// into a buffer of that size (with guard bytes after it).
std::string Ask(WTInfoA_t info, UINT category, UINT index) {
  // A null buffer asks for the size alone. The second call has to return that same size and leave
  // the eight 0xCC bytes behind the item untouched.
  const UINT size = info(category, index, nullptr);
  std::string buf(size + 8, '\xCC');
  EXPECT_EQ(info(category, index, buf.data()), size) << category << "/" << index;
  EXPECT_EQ(buf.substr(size), std::string(8, '\xCC')) << category << "/" << index << ": written past it";
  return buf.substr(0, size);
}

TEST_F(Information, TheItemsAProgramReads) {
  ASSERT_NE(Load(), 0u);
  const AXIS pressure{0, 1023, TU_NONE, 0};
  // Expected values are raw bytes, so one loop compares numbers, strings and records, lengths
  // included. Literals with a zero inside need their length spelled out, or the string would end
  // at the first zero. The button names take 5 + 7 + 6 + 5 + 8 = 31 bytes with their terminators,
  // and one more zero ends the list: 32.
  const struct {
    UINT Category, Index;
    std::string Bytes;
  } items[] = {
      {WTI_INTERFACE, IFC_WINTABID, Text("Vorlix Linux Tablet 1.0")},
      {WTI_INTERFACE, IFC_SPECVERSION, std::string("\x01\x01", 2)},
      {WTI_INTERFACE, IFC_IMPLVERSION, std::string("\x00\x01", 2)},
      {WTI_INTERFACE, IFC_NDEVICES, Le32(1)},
      {WTI_INTERFACE, IFC_NCURSORS, Le32(3)},
      {WTI_INTERFACE, IFC_NCONTEXTS, Le32(16)},
      {WTI_STATUS, STA_CONTEXTS, Le32(0)},
      {WTI_STATUS, STA_PKTRATE, Le32(0)},
      {WTI_DEVICES, DVC_NAME, Text("Test Stylus")},
      {WTI_DEVICES, DVC_NPRESSURE, std::string(reinterpret_cast<const char*>(&pressure), sizeof pressure)},
      {WTI_CURSORS, CSR_NAME, Text("Pen")},
      {WTI_CURSORS + 1, CSR_NAME, Text("Eraser")},
      {WTI_CURSORS + 2, CSR_BTNNAMES, std::string("Left\0Middle\0Right\0Back\0Forward\0\0", 32)},
  };
  for (const auto& item : items)
    EXPECT_EQ(Ask(Info, item.Category, item.Index), item.Bytes) << item.Category << "/" << item.Index;
}

TEST_F(Information, ItemsTheDriverLacksGiveZeroAndWriteNothing) {
  ASSERT_NE(Load(), 0u);
  // Several of these lie just past a count the driver reports: with one device the first bad
  // category is WTI_DEVICES + 1, with three cursors WTI_CURSORS + 3.
  const struct {
    UINT Category, Index;
  } lacking[] = {
      {WTI_EXTENSIONS, EXT_NAME},   // no extensions
      {WTI_DEVICES + 1, DVC_NAME},  // one device
      {WTI_CURSORS + 3, CSR_NAME},  // three cursors
      {WTI_DEVICES, DVC_Z},         // no Z axis
      {WTI_INTERFACE, 11},
      {WTI_DEFCONTEXT, 35},
      {WTI_DDCTXS + 1, 0},
      {7, 0},
  };
  for (const auto& item : lacking) {
    char buf[8];
    // A known pattern in a real buffer, since a return value of 0 alone would not show whether
    // something had been written.
    std::memset(buf, 0x5A, sizeof buf);
    EXPECT_EQ(Info(item.Category, item.Index, buf), 0u) << item.Category << "/" << item.Index;
    EXPECT_EQ(std::string(buf, 8), std::string(8, 0x5A)) << item.Category << "/" << item.Index;
  }
}

TEST_F(Information, CategoriesWholeAndTheLargestOfThem) {
  ASSERT_NE(Load(), 0u);
  std::string items;
  // Relies on the item indices being consecutive; the items are joined in index order without
  // gaps.
  for (UINT i = IFC_WINTABID; i <= IFC_NMANAGERS; ++i) items += Ask(Info, WTI_INTERFACE, i);
  EXPECT_EQ(Ask(Info, WTI_INTERFACE, 0), items) << "index 0 is every item in a row";

  UINT largest = 0;
  for (UINT category : {WTI_INTERFACE, WTI_STATUS, WTI_DEFCONTEXT, WTI_DEFSYSCTX, WTI_DEVICES, WTI_CURSORS,
                        WTI_CURSORS + 1, WTI_CURSORS + 2, WTI_DDCTXS, WTI_DSCTXS})
    largest = std::max(largest, Info(category, 0, nullptr));
  // Keeps the comparison below from passing on zeros, should every category report nothing.
  EXPECT_GE(largest, sizeof(LOGCONTEXTA));
  EXPECT_EQ(Info(0, 0, nullptr), largest);
  char buf[8];
  std::memset(buf, 0x5A, sizeof buf);
  // The buffer is far smaller than the size returned, so a driver that copied here would write
  // past its end.
  EXPECT_EQ(Info(0, 0, buf), largest);
  EXPECT_EQ(std::string(buf, 8), std::string(8, 0x5A)) << "category 0 copies nothing";
}

TEST_F(Information, TheDefaultContextsCoverTheDesktop) {
  // The extents expected below are this screen's, so another size is caught here before the driver
  // is asked.
  ASSERT_EQ(QGuiApplication::primaryScreen()->virtualGeometry(), QRect(0, 0, 800, 800));
  ASSERT_NE(Load(), 0u);
  for (UINT category : {WTI_DEFCONTEXT, WTI_DEFSYSCTX, WTI_DDCTXS, WTI_DSCTXS}) {
    const bool system = category == WTI_DEFSYSCTX || category == WTI_DSCTXS;
    const std::string bytes = Ask(Info, category, 0);
    ASSERT_EQ(bytes.size(), sizeof(LOGCONTEXTA)) << category;
    LOGCONTEXTA lc;
    std::memcpy(&lc, bytes.data(), sizeof lc);
    EXPECT_NE(lc.lcName[0], '\0') << category;
    EXPECT_EQ(lc.lcOptions, system ? UINT(CXO_SYSTEM) : 0u) << category;
    EXPECT_EQ(lc.lcStatus, 0u);
    EXPECT_EQ(lc.lcMsgBase, UINT(WT_DEFBASE));
    EXPECT_EQ(lc.lcPktRate, 200u);
    // Masked first, because the default may offer more items than the program wants.
    EXPECT_EQ(lc.lcPktData & ProgramMask, ProgramMask) << "every item a program asks for is there";
    EXPECT_EQ(std::vector<LONG>({lc.lcInOrgX, lc.lcInOrgY, lc.lcInExtX, lc.lcInExtY}),
              std::vector<LONG>({0, 0, 800, 800}));
    EXPECT_EQ(std::vector<LONG>({lc.lcOutOrgX, lc.lcOutOrgY, lc.lcOutExtX, lc.lcOutExtY}),
              std::vector<LONG>({0, 0, 800, 800}));
    EXPECT_EQ(std::vector<int32_t>({lc.lcSysOrgX, lc.lcSysOrgY, lc.lcSysExtX, lc.lcSysExtY}),
              std::vector<int32_t>({0, 0, 800, 800}));
  }
  // Fields by index, in the record's order: 1 is the name, 23 lcOutExtY.
  EXPECT_EQ(Info(WTI_DEFCONTEXT, 1, nullptr), UINT(LCNAMELEN));
  EXPECT_EQ(Ask(Info, WTI_DEFCONTEXT, 23), Le32(800));
  // Index 2 is lcOptions, the field that sets the system contexts apart in the loop above.
  EXPECT_EQ(Ask(Info, WTI_DEFSYSCTX, 2), Le32(CXO_SYSTEM));
}

// The desktop is read once per change of a screen, not once per sample:
// a screen that changes size changes the contexts' extents with it.
TEST_F(Information, TheDefaultContextFollowsAScreenThatChangesSize) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect before = screen->geometry(), available = screen->availableGeometry();
  ASSERT_EQ(before, QRect(0, 0, 800, 800));
  ASSERT_NE(Load(), 0u);
  // Asks the driver afresh on each call. A wrong size does not end the lambda, so the copy is
  // limited to the bytes that came.
  const auto extents = [&] {
    LOGCONTEXTA lc;
    const std::string bytes = Ask(Info, WTI_DEFCONTEXT, 0);
    EXPECT_EQ(bytes.size(), sizeof lc);
    std::memcpy(&lc, bytes.data(), std::min(bytes.size(), sizeof lc));
    return std::vector<LONG>({lc.lcInExtX, lc.lcInExtY});
  };
  EXPECT_EQ(extents(), std::vector<LONG>({800, 800}));
  // Width and height differ from the old values and from each other, so a swapped or stale extent
  // would show.
  QWindowSystemInterface::handleScreenGeometryChange(screen, QRect(0, 0, 1000, 600), QRect(0, 0, 1000, 600));
  // The change is only queued until this flush; Qt has to have handled it before the driver is
  // asked again.
  QWindowSystemInterface::flushWindowSystemEvents();
  EXPECT_EQ(extents(), std::vector<LONG>({1000, 600}));
  // The screen outlives the test, and other tests here expect 800 by 800, so the old geometry is
  // put back.
  QWindowSystemInterface::handleScreenGeometryChange(screen, before, available);
  QWindowSystemInterface::flushWindowSystemEvents();
  EXPECT_EQ(extents(), std::vector<LONG>({800, 800}));
}

TEST_F(Information, StatusFollowsTheOpenContexts) {
  ASSERT_NE(Load(), 0u);
  const HCTX ctx = OpenProgramContext();
  // The second context differs from the first in options, packet items, rate and buttons, so each
  // status value shows how the two are combined.
  LOGCONTEXTA plain = ProgramContext();
  plain.lcOptions = 0;
  plain.lcPktData = PK_Z;
  plain.lcPktRate = 50;
  plain.lcBtnDnMask = 0x100;
  const HCTX other = Open(Form->Handle(), &plain, TRUE);
  ASSERT_NE(other, 0u);
  // Rates give the larger, max(200, 50) = 200, while packet items and buttons are united: 0xFF |
  // 0x100 = 0x1FF. The system values count the first context alone, hence 1 and 0xFF.
  const struct {
    UINT Index;
    uint32_t Value;
  } open[] = {
      {STA_CONTEXTS, 2}, {STA_SYSCTXS, 1},        {STA_PKTRATE, 200},
      {STA_PKTDATA, ProgramMask | PK_Z}, {STA_BUTTONUSE, 0x1FF}, {STA_SYSBTNUSE, 0xFF},
  };
  for (const auto& item : open) EXPECT_EQ(Ask(Info, WTI_STATUS, item.Index), Le32(item.Value)) << item.Index;

  // With the faster context disabled, the rate falls from 200 to the other one's 50.
  ASSERT_TRUE(Enable(ctx, FALSE));
  EXPECT_EQ(Ask(Info, WTI_STATUS, STA_PKTRATE), Le32(50)) << "only enabled contexts receive";
  ASSERT_TRUE(Close(ctx));
  ASSERT_TRUE(Close(other));
  // Closing both, the disabled one included, brings the count and the rate back to the zeros of a
  // freshly loaded driver.
  EXPECT_EQ(Ask(Info, WTI_STATUS, STA_CONTEXTS), Le32(0));
  EXPECT_EQ(Ask(Info, WTI_STATUS, STA_PKTRATE), Le32(0));
}

}  // namespace
