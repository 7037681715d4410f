// Loading the driver, hooking the form's window, opening and closing the
// context, Enabled, stored layouts, construction and destruction.
#include "TabletFixture.h"

#include "ExtCtrls.h"
#include "SysUtils.h"

#include <cstring>

namespace {

class TabletActivation : public TabletTest {};

using Lines = std::vector<std::string>;

// Tests index the log by these positions: after one activation, Entry(0) is the load, Entry(1) the
// default context query and Entry(2) the open.
const Lines Activation = {"attach", "WTInfoA(3,0,buf)", "WTOpenA(win,buf,1)", "OnStart"};
// Right after an Activation these are entries 4 to 7, with the library's release at 6. OnStop
// comes last, when hook and library are already gone.
const Lines Deactivation = {"WTEnable(81,0)", "WTClose(81)", "detach", "OnStop"};

WNDPROC CurrentProc(HWND window) { return WNDPROC(GetWindowLongA(window, GWL_WNDPROC)); }

// The context the component should open from `base`.
LOGCONTEXTA Adjusted(LOGCONTEXTA base) {
  // Options are added to what the default has, so CXO_PEN (0x0002) becomes 0x000F; the fields
  // below are replaced whatever they held. All the others must come through unchanged.
  base.lcOptions |= 0x0D;
  base.lcPktData = 0x3DE3;
  base.lcBtnDnMask = 0xFF;
  base.lcBtnUpMask = 0xFF;
  base.lcMsgBase = 0x7FF0;
  return base;
}

// The named fields come first so that a failure shows their values; the byte comparison then
// covers the whole record, including the bytes of lcName after its terminator.
void ExpectSameContext(const LOGCONTEXTA& actual, const LOGCONTEXTA& expected) {
  EXPECT_EQ(actual.lcOptions, expected.lcOptions);
  EXPECT_EQ(actual.lcPktData, expected.lcPktData);
  EXPECT_EQ(actual.lcMsgBase, expected.lcMsgBase);
  EXPECT_EQ(0, std::memcmp(&actual, &expected, sizeof expected)) << "some other field differs";
}

// Two ways to fail: no library is found, so nothing is logged, or the library is loaded and
// refuses, which leaves an attach and a detach. In both the window must keep its own procedure,
// since a hook left behind would have no driver to serve.
TEST_F(TabletActivation, WithoutALoadableDriverActivationLeavesEverythingAsItWas) {
  struct Case {
    const char* Variant;
    Lines Log;
  } cases[] = {
      {"none", {}},
      {"refusing", {"attach", "detach"}},  // its DllMain says no
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Variant);
    UseDriver(c.Variant);
    TQorxWinTab* tablet = NewTablet();
    for (int attempt = 0; attempt < 2; ++attempt) {  // a later activation tries again
      ClearLog();
      tablet->SetActive(true);
      EXPECT_FALSE(tablet->Active());
      EXPECT_EQ(Log(), c.Log);
      EXPECT_EQ(CurrentProc(Window), OwnProc);
    }
    delete tablet;
  }
}

// The driver notes the window's current procedure with each call, so the order of hooking and
// driver calls can be read from the log afterwards. The cases cover options that lack some of the
// added bits and options that already have them all.
TEST_F(TabletActivation, ActivationHooksTheWindowBeforeItOpensTheAdjustedDefaultContext) {
  struct Case {
    UINT DefaultOptions;
    UINT OpenedOptions;
  } cases[] = {
      {CXO_PEN, 0x000F},
      {CXO_MARGIN | CXO_SYSTEM, 0x800D},
      {0x000D, 0x000D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.DefaultOptions);
    Default.lcOptions = c.DefaultOptions;
    // Hands the changed record to the test driver before the component asks for it.
    VxSetItem(WTI_DEFCONTEXT, 0, &Default, sizeof Default);
    ClearLog();
    TQorxWinTab* tablet = NewTablet();
    tablet->SetActive(true);
    EXPECT_TRUE(tablet->Active());
    // Stops the test here if the log differs, as the checks below rely on the entries' positions.
    ASSERT_EQ(Log(), Activation);

    const WNDPROC hook = CurrentProc(Window);
    EXPECT_NE(hook, OwnProc);
    EXPECT_EQ(Entry(0).WindowProc, OwnProc) << "hooked before the library was loaded";
    EXPECT_EQ(Entry(1).WindowProc, hook) << "default context read before the hook was in place";
    EXPECT_EQ(Entry(2).WindowProc, hook) << "context opened before the hook was in place";
    EXPECT_EQ(Entry(2).Context.lcOptions, c.OpenedOptions);
    ExpectSameContext(Entry(2).Context, Adjusted(Default));
    EXPECT_NE(Entry(2).Buffer, Entry(1).Buffer) << "WTOpenA gets a copy, not the component's own record";
    // Takes the hook off again, so the next case starts with OwnProc on the window. What this logs
    // is dropped by that case's ClearLog.
    tablet->SetActive(false);
    delete tablet;
  }
}

// A second hook would take the first for the form's own procedure, and a second load or open would
// need a second release. The unchanged procedure and the empty log rule out both.
TEST_F(TabletActivation, ActivatingAnActiveComponentDoesNothing) {
  TQorxWinTab* tablet = NewTablet();
  tablet->SetActive(true);
  const WNDPROC hook = CurrentProc(Window);
  ClearLog();
  tablet->SetActive(true);
  EXPECT_EQ(Log(), Lines{});
  EXPECT_EQ(CurrentProc(Window), hook);
  EXPECT_TRUE(tablet->Active());
}

// Unlike activation, deactivation does not check the state before it fires its event: two calls
// give two OnStop entries, with no driver call between them.
TEST_F(TabletActivation, DeactivatingAnInactiveComponentFiresOnStopEachTimeAndCallsNothing) {
  TQorxWinTab* tablet = NewTablet();
  tablet->SetActive(false);
  tablet->SetActive(false);
  EXPECT_EQ(Log(), (Lines{"OnStop", "OnStop"}));
  EXPECT_FALSE(tablet->Active());
}

TEST_F(TabletActivation, ActivateDeactivateActivateUndoesTheHookAndLoadsTheLibraryAgain) {
  TQorxWinTab* tablet = NewTablet();
  WNDPROC firstHook = 0;
  // Replaces the handler from NewTablet but notes the same text, so the log can still be compared
  // with Activation.
  tablet->OnStart = [&](TObject* sender) {
    EXPECT_EQ(sender, tablet);
    // Keeps the hook of the first activation only; the second one makes its own, and the checks at
    // the end tell them apart.
    if (!firstHook) firstHook = CurrentProc(Window);
    VxNote("OnStart");
  };
  // Runs after the hook is removed and the library released, so the window must already be back to
  // OwnProc. Had the old hook still been live, the WM_USER call would reach OwnProc, return
  // 0x100400 and add a line to the log.
  tablet->OnStop = [&](TObject* sender) {
    EXPECT_EQ(sender, tablet);
    EXPECT_EQ(CurrentProc(Window), OwnProc);
    // A released hook answers nothing; a live one would pass the message on.
    EXPECT_EQ(CallWindowProcA(firstHook, Window, WM_USER, 0, 0), 0);
    VxNote("OnStop");
  };
  tablet->SetActive(true);
  tablet->SetActive(false);
  EXPECT_FALSE(tablet->Active());
  tablet->SetActive(true);
  EXPECT_TRUE(tablet->Active());

  Lines expected = Activation;
  expected.insert(expected.end(), Deactivation.begin(), Deactivation.end());
  expected.insert(expected.end(), Activation.begin(), Activation.end());
  ASSERT_EQ(Log(), expected);
  // The first activation fills entries 0 to 3, so WTEnable is 4, WTClose 5 and the release 6. The
  // driver is still called through the hooked window, then the hook goes, then the library.
  EXPECT_EQ(Entry(4).WindowProc, firstHook) << "WTEnable after the hook was removed";
  EXPECT_EQ(Entry(5).WindowProc, firstHook) << "WTClose after the hook was removed";
  EXPECT_EQ(Entry(6).WindowProc, OwnProc) << "library released before the hook was removed";
  EXPECT_NE(CurrentProc(Window), firstHook);
  EXPECT_NE(CurrentProc(Window), OwnProc);
}

// Active tells whether the driver is loaded and hooked, not whether a context was opened. With
// handle 0 the later calls are still made, so closing follows the same path as for a real context.
TEST_F(TabletActivation, ARefusedContextStillCountsAsActiveAndItsHandleZeroIsUsed) {
  VxState()->OpenResult = 0;
  TQorxWinTab* tablet = NewTablet();
  tablet->SetActive(true);
  EXPECT_TRUE(tablet->Active());
  tablet->SetEnabled(true);
  tablet->SetActive(false);
  EXPECT_EQ(Log(), (Lines{"attach", "WTInfoA(3,0,buf)", "WTOpenA(win,buf,1)", "OnStart", "WTEnable(0,1)",
                          "WTEnable(0,0)", "WTClose(0)", "detach", "OnStop"}));
}

TEST_F(TabletActivation, EnabledAsksTheDriverOnlyWhileActive) {
  TQorxWinTab* tablet = NewTablet();
  // While inactive the answer is false without a driver call, as the empty log below shows.
  EXPECT_FALSE(tablet->GetEnabled());
  tablet->SetEnabled(true);
  tablet->SetEnabled(false);
  EXPECT_EQ(Log(), Lines{});

  tablet->SetActive(true);
  ClearLog();
  tablet->SetEnabled(false);
  tablet->SetEnabled(true);
  VxState()->GetResult = FALSE;
  EXPECT_FALSE(tablet->GetEnabled());
  // A value other than 1 shows that any nonzero answer from WTGetA is to count as true.
  VxState()->GetResult = 7;
  EXPECT_TRUE(tablet->GetEnabled());
  EXPECT_EQ(Log(), (Lines{"WTEnable(81,0)", "WTEnable(81,1)", "WTGetA(81,buf)", "WTGetA(81,buf)"}));
}

// When the default context cannot be read, the component opens what its
// record holds: zeros at first, later what Enabled last read.
TEST_F(TabletActivation, AFailedDefaultContextQueryOpensWhatTheRecordHeld) {
  VxRemoveItem(WTI_DEFCONTEXT, 0);
  TQorxWinTab* tablet = NewTablet();
  tablet->SetActive(true);
  ASSERT_EQ(Log(), Activation);
  // From a record of zeros the options come out as 0x0D, and the sizes and the name stay empty.
  ExpectSameContext(Entry(2).Context, Adjusted(LOGCONTEXTA{}));

  LOGCONTEXTA current = Default;
  std::strcpy(current.lcName, "As the driver has it now");
  current.lcOptions = CXO_MARGIN;
  current.lcStatus = CXS_DISABLED;
  VxState()->GetContext = current;
  VxState()->GetResult = TRUE;
  // This read has a side effect the test depends on: WTGetA writes the driver's current context
  // into the component's record, and the next activation starts from it.
  EXPECT_TRUE(tablet->GetEnabled());
  tablet->SetActive(false);
  ClearLog();
  tablet->SetActive(true);
  ASSERT_EQ(Log(), Activation);
  // The default context is still missing, so the record from GetEnabled is used again: CXO_MARGIN
  // (0x8000) becomes 0x800D, while name and status are passed on as read.
  ExpectSameContext(Entry(2).Context, Adjusted(current));
}

TEST_F(TabletActivation, AStoredLayoutBindsEveryEventAndItsFalseSettingsCallNothing) {
  // The layout names the class as text, so it must be registered before the reader can create it.
  RegisterClass<TQorxWinTab>("TQorxWinTab");
  // Collects the handlers' names apart from the driver log, so the test can check that loading the
  // layout neither calls the driver nor fires an event.
  Lines fired;
  auto notify = [&](const char* name) { return TNotifyEvent([&fired, name](TObject*) { fired.push_back(name); }); };
  auto packet = [&](const char* name) {
    return TPacketEvent([&fired, name](TObject*, HWND, HWND, TTabletPacket) { fired.push_back(name); });
  };
  auto ctx = [&](const char* name) {
    return TCTXEvent([&fired, name](TObject*, Cardinal, Cardinal) { fired.push_back(name); });
  };
  TPublished published;
  published.Methods = {
      {"TabStart", notify("OnStart")},
      {"TabStop", notify("OnStop")},
      {"TabPacket", packet("OnPacket")},
      {"TabCSRChange", packet("OnCSRChange")},
      {"TabOpen", ctx("OnContextOpen")},
      {"TabClose", ctx("OnContextClose")},
      {"TabUpdate", ctx("OnContextUpdate")},
      {"TabOverlap", ctx("OnContextOverlap")},
      {"TabProximity", TProximityEvent([&](TObject*, HWND, bool) { fired.push_back("OnProximity"); })},
      {"TabInfoChange",
       TInfoChangedEvent([&](TObject*, HWND, Cardinal, Cardinal) { fired.push_back("OnInfoChange"); })},
  };
  // The reader sets this through the published field of the same name as the component; it stays
  // null if the component was not created.
  TQorxWinTab* tablet = nullptr;
  published.Fields = {{"QorxWinTab1", Field(tablet)}};
  const TStoredObject layout{"Form1", "TForm", {}, {{"QorxWinTab1", "TQorxWinTab",
      {{"Active", false}, {"Enabled", false}, {"WinTabId", std::string("No active Tablet found")},
       {"OnStart", Ident("TabStart")}, {"OnStop", Ident("TabStop")}, {"OnPacket", Ident("TabPacket")},
       {"OnCSRChange", Ident("TabCSRChange")}, {"OnContextOpen", Ident("TabOpen")},
       {"OnContextClose", Ident("TabClose")}, {"OnContextUpdate", Ident("TabUpdate")},
       {"OnContextOverlap", Ident("TabOverlap")}, {"OnProximity", Ident("TabProximity")},
       {"OnInfoChange", Ident("TabInfoChange")}}, {}}}};
  ReadComponentLayout(Form, layout, published);
  ASSERT_NE(tablet, nullptr);
  EXPECT_EQ(tablet->Name(), "QorxWinTab1");
  // Active false would otherwise fire OnStop, as a direct SetActive(false) on an inactive
  // component does.
  EXPECT_EQ(Log(), Lines{});
  EXPECT_EQ(fired, Lines{});
  EXPECT_FALSE(tablet->Active());

  // Each handler is bound to its own event.
  const TTabletPacket sample{};
  // Stored under number 1, the wParam of the messages sent below, so the driver has a packet to
  // give when the component asks for it.
  VxSetPacket(1, &sample);
  tablet->SetActive(true);
  // Sends the eight messages from WT_DEFBASE on, each of which belongs to another event. The
  // window is hooked now, so they reach the component first.
  for (UINT offset = 0; offset < 8; ++offset) SendMessageA(Window, WT_DEFBASE + offset, 1, LPARAM(TestContext));
  tablet->SetActive(false);
  // Between OnStart and OnStop the names follow the offsets: 0 gives OnPacket, 5 OnProximity, 7
  // OnCSRChange. Two handlers swapped in the binding would show up as a changed order.
  EXPECT_EQ(fired, (Lines{"OnStart", "OnPacket", "OnContextOpen", "OnContextClose", "OnContextUpdate",
                          "OnContextOverlap", "OnProximity", "OnInfoChange", "OnCSRChange", "OnStop"}));
}

TEST_F(TabletActivation, TheOwnerMustBeAFormWhoseWindowItTakes) {
  TComponent plain(nullptr);
  TPanel panel(Form);
  // No owner, a component that is no control, and a control that is no form: each must fail the
  // cast in the constructor.
  for (TComponent* owner : {static_cast<TComponent*>(nullptr), &plain, static_cast<TComponent*>(&panel)}) {
    // Counted before the attempt, so a half-built component left in the owner's list would show.
    const int owned = owner ? owner->ComponentCount() : 0;
    try {
      new TQorxWinTab(owner);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Invalid class typecast");
    }
    if (owner) {
      EXPECT_EQ(owner->ComponentCount(), owned);
    }
  }

  // A form without a window gets one made; the component serves it.
  TForm other(nullptr);
  EXPECT_FALSE(other.HandleAllocated());
  // The constructor asks for the window handle, which is what makes the window.
  auto* tablet = new TQorxWinTab(&other);
  ASSERT_TRUE(other.HandleAllocated());
  EXPECT_EQ(tablet->Owner(), &other);
  tablet->SetActive(true);
  // Three entries and not four: this component has no handlers from NewTablet, so no OnStart is
  // noted.
  ASSERT_EQ(Log().size(), 3u);
  // The log writes this window as its number, while the fixture's window appears as "win". That
  // proves the context was opened for the other form.
  EXPECT_EQ(Log()[2], Text("WTOpenA(%u,buf,1)", other.Handle()));
}

TEST_F(TabletActivation, DestroyingAnActiveComponentAfterItsWindowIsGoneOnlyReleasesTheLibrary) {
  TQorxWinTab* tablet = NewTablet();
  tablet->SetActive(true);
  ClearLog();
  delete Form;  // its window goes before the components it owns
  // TearDown deletes Form again, which does nothing for null but would free the form twice
  // otherwise.
  Form = nullptr;
  // Without a window there is no context to close and no hook to remove, so neither WTEnable nor
  // WTClose is called; OnStop does not fire either.
  EXPECT_EQ(Log(), Lines{"detach"});
}

TEST_F(TabletActivation, DestroyingAnActiveComponentWhileItsWindowExistsClosesAndUnhooksFirst) {
  TQorxWinTab* tablet = NewTablet();
  tablet->SetActive(true);
  const WNDPROC hook = CurrentProc(Window);
  ClearLog();
  delete tablet;
  // The same calls as a deactivation, but without OnStop: the destructor does not fire the event.
  ASSERT_EQ(Log(), (Lines{"WTEnable(81,0)", "WTClose(81)", "detach"}));
  EXPECT_EQ(Entry(1).WindowProc, hook);
  EXPECT_EQ(Entry(2).WindowProc, OwnProc) << "still hooked when the library went";
  EXPECT_EQ(CurrentProc(Window), OwnProc);
  EXPECT_EQ(CallWindowProcA(hook, Window, WM_USER, 0, 0), 0) << "the hook was not released";
  ClearLog();
  // The message now goes straight to the form's procedure: 0x100000 + 0x7FF5 + 81 gives 0x108046,
  // and its one log line shows that nothing else took part.
  EXPECT_EQ(SendMessageA(Window, WT_PROXIMITY(WT_DEFBASE), 81, 1), OwnResult(WT_PROXIMITY(WT_DEFBASE), 81));
  EXPECT_EQ(Log(), Lines{Proc(WT_PROXIMITY(WT_DEFBASE), 81, 1)});
}

TEST_F(TabletActivation, ADriverLackingAnEntryPointTheComponentCallsCountsAsNone) {
  // The functions the component itself calls. If one is missing, the loaded library is released
  // again and the window is not hooked.
  for (const char* missing : {"WTInfoA", "WTOpenA", "WTClose", "WTEnable", "WTGetA", "WTPacket"}) {
    SCOPED_TRACE(missing);
    UseDriver(std::string("without_") + missing);
    TQorxWinTab* tablet = NewTablet();
    ClearLog();
    tablet->SetActive(true);
    EXPECT_FALSE(tablet->Active());
    EXPECT_EQ(Log(), (Lines{"attach", "detach"}));
    EXPECT_EQ(CurrentProc(Window), OwnProc);
    EXPECT_EQ(tablet->WinTabId(), "No active Tablet found");
    delete tablet;
    // The log is unchanged by the deletion, so the library released during the failed activation
    // is not released a second time.
    EXPECT_EQ(Log(), (Lines{"attach", "detach"}));
  }
}

// Every name, in load order, with the variable its address goes into.
#define ENTRY(name) {#name, [] { return reinterpret_cast<void*>(QX_WinTab_Const::name); }}
// Stored is a function and not a copied address, because the variables are filled only by an
// activation; it reads the current value at each call.
const struct {
  const char* Name;
  void* (*Stored)();
} Table[] = {
    ENTRY(WTInfoA), ENTRY(WTOpenA), ENTRY(WTClose), ENTRY(WTPacketsGet), ENTRY(WTPacket), ENTRY(WTEnable),
    ENTRY(WTOverlap), ENTRY(WTConfig), ENTRY(WTGetA), ENTRY(WTSetA), ENTRY(WTExtGet), ENTRY(WTExtSet),
    ENTRY(WTSave), ENTRY(WTRestore), ENTRY(WTPacketsPeek), ENTRY(WTDataGet), ENTRY(WTDataPeek),
    ENTRY(WTQueuePacketsEx), ENTRY(WTQueueSizeGet), ENTRY(WTQueueSizeSet), ENTRY(WTMgrOpen), ENTRY(WTMgrClose),
    ENTRY(WTMgrContextEnum), ENTRY(WTMgrContextOwner), ENTRY(WTMgrDefContext), ENTRY(WTMgrDefContextEx),
    ENTRY(WTMgrDeviceConfig), ENTRY(WTMgrConfigReplaceExA), ENTRY(WTMgrPacketHookExA), ENTRY(WTMgrPacketUnHook),
    ENTRY(WTMgrPacketHookNext), ENTRY(WTMgrExt), ENTRY(WTMgrCsrEnable), ENTRY(WTMgrCsrButtonMap),
    ENTRY(WTMgrCsrPressureBtnMarksEx), ENTRY(WTMgrCsrPressureResponse), ENTRY(WTMgrCsrExt),
};
#undef ENTRY
// A name added to the component's list without one here, or the reverse, stops the build. The test
// below then compares both lists index by index.
static_assert(std::size(Table) == QX_WinTab_Const::EntryPointCount);

TEST_F(TabletActivation, ActivationFillsTheSharedEntryPointTableByName) {
  for (std::size_t i = 0; i < std::size(Table); ++i)
    EXPECT_STREQ(QX_WinTab_Const::EntryPoints[i].Name, Table[i].Name) << "load order at " << i;

  TQorxWinTab* tablet = NewTablet();
  tablet->SetActive(true);
  // Gives the test a handle to look up addresses with; FreeLibrary below pairs with it, so the
  // deactivation that follows releases the last count.
  const HMODULE module = LoadLibraryA("wintab32.dll");  // the same load, counted once more
  ASSERT_NE(module, 0u);
  for (const auto& entry : Table) {
    EXPECT_NE(entry.Stored(), nullptr) << entry.Name;
    // Looks each name up independently, so an address stored in the wrong variable is caught even
    // though it is not null.
    EXPECT_EQ(entry.Stored(), GetProcAddress(module, entry.Name)) << entry.Name;
  }
  FreeLibrary(module);
  tablet->SetActive(false);
  // A filled variable is therefore no sign that the library is still loaded; Active is what tells.
  EXPECT_NE(QX_WinTab_Const::WTInfoA, nullptr) << "deactivation leaves the table as it is";

  // An entry point the component never calls may be missing.
  UseDriver("without_WTMgrCsrExt");
  ClearLog();
  tablet->SetActive(true);
  EXPECT_TRUE(tablet->Active());
  EXPECT_EQ(Log(), Activation);
  // It held an address from the first load, so this shows that a new activation overwrites old
  // entries, with null where the name is not found.
  EXPECT_EQ(QX_WinTab_Const::WTMgrCsrExt, nullptr);
  // The entry before the missing one is still filled, so a gap does not empty the rest of the
  // table.
  EXPECT_NE(QX_WinTab_Const::WTMgrCsrPressureResponse, nullptr);
}

}  // namespace
