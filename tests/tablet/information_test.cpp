// The information properties and the pressure axis: fixed values while
// inactive, fresh driver queries while active.
#include "TabletFixture.h"

#include <cstring>
#include <functional>

namespace {

using Lines = std::vector<std::string>;

// The component starts out inactive. Tests that need the driver script their items and call
// Activate themselves, in whichever order suits them.
class TabletInformation : public TabletTest {
protected:
  void SetUp() override {
    TabletTest::SetUp();
    Tablet = NewTablet();
  }
  void Activate() {
    Tablet->SetActive(true);
    ASSERT_TRUE(Tablet->Active());
    // Drops what the activation logged, so the tests see only the calls their own reads cause.
    ClearLog();
  }
  TQorxWinTab* Tablet = nullptr;
};

// One row per text property: where the driver keeps the value, and the getter that should ask for
// it. Read wraps a member function pointer, so it is called with the component as its argument.
struct TextProperty {
  const char* Name;
  UINT Category, Index;
  std::function<std::string(TQorxWinTab&)> Read;
};
const TextProperty TextProperties[] = {
    {"WinTabId", WTI_INTERFACE, IFC_WINTABID, &TQorxWinTab::WinTabId},
    {"DeviceName", WTI_DEVICES, DVC_NAME, &TQorxWinTab::DeviceName},
    {"CursorName", WTI_CURSORS, CSR_NAME, &TQorxWinTab::CursorName},
    {"ExtensionName", WTI_EXTENSIONS, EXT_NAME, &TQorxWinTab::ExtensionName},
};

struct CountProperty {
  const char* Name;
  UINT Category, Index;
  std::function<Cardinal(TQorxWinTab&)> Read;
};
const CountProperty CountProperties[] = {
    {"NDevices", WTI_INTERFACE, IFC_NDEVICES, &TQorxWinTab::NDevices},
    {"NCursors", WTI_INTERFACE, IFC_NCURSORS, &TQorxWinTab::NCursors},
    {"NContexts", WTI_INTERFACE, IFC_NCONTEXTS, &TQorxWinTab::NContexts},
    {"Contexts", WTI_STATUS, STA_CONTEXTS, &TQorxWinTab::Contexts},
    {"PktRate", WTI_STATUS, STA_PKTRATE, &TQorxWinTab::PktRate},
};

TEST_F(TabletInformation, WhileInactiveEveryAnswerIsFixedAndTheDriverIsNotAsked) {
  // The driver answers everything, so any call would show.
  for (const auto& p : TextProperties) VxSetItem(p.Category, p.Index, "Pen", 4);
  // Three written bytes and the literal's closing NUL make the four bytes 05 00 00 00, a count of
  // 5. A count taken from the driver could not pass for the 0 expected below.
  for (const auto& p : CountProperties) VxSetItem(p.Category, p.Index, "\x05\0\0", 4);
  const AXIS axis{0, 1023, 0, 0};
  VxSetItem(WTI_DEVICES, DVC_NPRESSURE, &axis, sizeof axis);

  // A written text must not show while the component is inactive either.
  Tablet->SetWinTabId("Written");
  for (const auto& p : TextProperties) EXPECT_EQ(p.Read(*Tablet), "No active Tablet found") << p.Name;
  for (const auto& p : CountProperties) EXPECT_EQ(p.Read(*Tablet), 0u) << p.Name;
  EXPECT_EQ(Tablet->SpecVersion(), "0");
  EXPECT_EQ(Tablet->ImplVersion(), "0");
  // Every field differs from the scripted axis, so a copy of even one of them would show.
  AXIS mine{-1, -2, 3, 4};
  Tablet->GetPressureAxis(mine);
  EXPECT_EQ(mine.axMin, -1);
  EXPECT_EQ(mine.axMax, -2);
  EXPECT_EQ(mine.axUnits, 3u);
  EXPECT_EQ(mine.axResolution, 4u);
  EXPECT_EQ(Log(), Lines{});
}

TEST_F(TabletInformation, VersionWordsReadAsMajorDotMinorWithOneCallEach) {
  Activate();
  struct Case {
    // The high byte of the low word is the major number and the low byte the minor, both in
    // decimal: 0x010A gives 1 and 10, so "1.10". For 0xABCD0A05 the upper half is ignored and
    // 0x0A05 gives "10.5".
    uint32_t Word;
    UINT Size;
    const char* Text;
  } cases[] = {
      {0x0000, 2, "0.0"},     {0x0101, 2, "1.1"},   {0x010A, 2, "1.10"},
      {0x01FF, 2, "1.255"},   {0x0A00, 2, "10.0"},  {0xFFFF, 2, "255.255"},
      {0xABCD0A05, 4, "10.5"},  // only the low word counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // With a size of 2 the driver hands over just the first two bytes of Word, which are its low
    // word in little-endian storage.
    VxSetItem(WTI_INTERFACE, IFC_SPECVERSION, &c.Word, c.Size);
    VxSetItem(WTI_INTERFACE, IFC_IMPLVERSION, &c.Word, c.Size);
    ClearLog();
    EXPECT_EQ(Tablet->SpecVersion(), c.Text);
    EXPECT_EQ(Tablet->ImplVersion(), c.Text);
    // Both reads pass a buffer straight away, without asking for the size first as the texts do.
    EXPECT_EQ(Log(), (Lines{"WTInfoA(1,2,buf)", "WTInfoA(1,3,buf)"}));
  }
}

TEST_F(TabletInformation, TextsEndAtTheFirstNulOrTheReportedSize) {
  Activate();
  struct Case {
    const char* Data;
    UINT Size;
    const char* Text;
  } cases[] = {
      {"ABC", 4, "ABC"},
      {"", 0, ""},
      {"AB\0CD", 6, "AB"},
      {"WXYZ", 3, "WXY"},  // no NUL within the size
  };
  for (const auto& p : TextProperties) {
    for (const Case& c : cases) {
      SCOPED_TRACE(Text("%s, \"%s\" of %u bytes", p.Name, c.Data, c.Size));
      // Replaces the item of the case before. The 6 bytes of "AB\0CD" include the closing NUL,
      // while the 3 of "WXYZ" stop before the Z.
      VxSetItem(p.Category, p.Index, c.Data, c.Size);
      ClearLog();
      EXPECT_EQ(p.Read(*Tablet), c.Text);
      // Asked for the size, then for the text: also without a buffer.
      EXPECT_EQ(Log(), (Lines{Text("WTInfoA(%u,%u,null)", p.Category, p.Index),
                              Text("WTInfoA(%u,%u,%s)", p.Category, p.Index, c.Size ? "buf" : "null")}));
    }
  }
}

TEST_F(TabletInformation, WinTabIdReadsTheDriversTextWhateverWasWritten) {
  VxSetItem(WTI_INTERFACE, IFC_WINTABID, "Test Tablet Driver", 19);
  Activate();
  // The very text an inactive component gives, so a stored value would be easy to mistake for a
  // wrong state.
  Tablet->SetWinTabId("No active Tablet found");
  EXPECT_EQ(Tablet->WinTabId(), "Test Tablet Driver");
  VxSetItem(WTI_INTERFACE, IFC_WINTABID, "Changed", 8);
  EXPECT_EQ(Tablet->WinTabId(), "Changed");
  // Two reads of two calls each, one for the size and one for the text. Writing the property adds
  // none.
  EXPECT_EQ(Log().size(), 4u);
}

TEST_F(TabletInformation, CountsAreReadFreshWithOneCallAndZeroWhenTheDriverWritesNothing) {
  Activate();
  for (const auto& p : CountProperties) {
    SCOPED_TRACE(p.Name);
    const Lines call = {Text("WTInfoA(%u,%u,buf)", p.Category, p.Index)};
    // The second value has every bit set, so a signed or narrower reading would not match.
    const uint32_t first = 4, second = 0xFFFFFFFF;
    VxSetItem(p.Category, p.Index, &first, 4);
    ClearLog();
    EXPECT_EQ(p.Read(*Tablet), 4u);
    EXPECT_EQ(Log(), call);
    VxSetItem(p.Category, p.Index, &second, 4);
    EXPECT_EQ(p.Read(*Tablet), 0xFFFFFFFFu);
    VxRemoveItem(p.Category, p.Index);
    ClearLog();
    // The driver now leaves the buffer alone, so 0 rather than the 0xFFFFFFFF of the last read
    // shows that no old value is kept.
    EXPECT_EQ(p.Read(*Tablet), 0u);
    EXPECT_EQ(Log(), call);
  }
}

TEST_F(TabletInformation, ThePressureAxisIsCopiedOnlyWhenTheDriverGivesAWholeRecord) {
  Activate();
  // The second axis has a different value in each field, a negative minimum and a maximum beyond
  // 16 bits, so swapped or shortened fields would be noticed.
  const AXIS pen{0, 1023, 0, 0}, odd{-5, 70000, TU_CENTIMETERS, 0x00018000};
  struct Case {
    const char* Name;
    const AXIS* Axis;
    UINT Size;
    bool Copied;
  } cases[] = {
      {"pen", &pen, 16, true},
      {"every field", &odd, 16, true},
      {"8 bytes", &odd, 8, false},
      {"15 bytes", &odd, 15, false},
      {"no axis", &odd, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The script keeps only c.Size bytes of the axis. At 15 the driver does write into the buffer
    // it is given, yet the caller's record must stay whole, without a partly copied axis.
    VxSetItem(WTI_DEVICES, DVC_NPRESSURE, c.Axis, c.Size);
    AXIS mine{-1, -2, 3, 4};
    const AXIS before = mine;
    ClearLog();
    Tablet->GetPressureAxis(mine);
    const AXIS& expected = c.Copied ? *c.Axis : before;
    EXPECT_EQ(mine.axMin, expected.axMin);
    EXPECT_EQ(mine.axMax, expected.axMax);
    EXPECT_EQ(mine.axUnits, expected.axUnits);
    EXPECT_EQ(mine.axResolution, expected.axResolution);
    // The size is asked for first. The second call is made even when that size is 0, then with
    // null.
    EXPECT_EQ(Log(), (Lines{"WTInfoA(100,15,null)", Text("WTInfoA(100,15,%s)", c.Size ? "buf" : "null")}));
  }
}

}  // namespace
