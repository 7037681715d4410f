/*
 * Sets the stage for a tablet test: a form with a recording window procedure, a reset driver state
 * with a known default context, and the folder to load the driver from. The form's procedure, the
 * component's handlers and the test driver write to one log, so a test can compare the order of
 * calls across them. TearDown takes down the form, its procedure, the folder setting and the
 * state, in that order.
 */
#include "TabletFixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

std::string Text(const char* format, ...) {
  // Longer text is cut to 255 characters.
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
  return Text("proc %x %u %d", msg, wParam, lParam);
}

// Not 0 for the messages used here and dependent on them, so a test can tell that this procedure
// answered: WM_USER (0x400) with wParam 1 gives 0x100401.
LRESULT OwnResult(UINT msg, WPARAM wParam) { return LRESULT(0x100000 + msg + wParam); }

void TabletTest::SetUp() {
  Application->Initialize();
  Form = new TForm(nullptr);
  Window = Form->Handle();
  OwnProc = MakeObjectInstance([](TMessage& m) {
    VxNote(Proc(m.Msg, m.WParam, m.LParam).c_str());
    m.Result = OwnResult(m.Msg, m.WParam);
  });
  // Set before any component exists, so a hook finds this procedure as the one to pass messages on
  // to and to restore.
  SetWindowLongA(Window, GWL_WNDPROC, LONG(OwnProc));

  VxReset(Window);
  std::strcpy(Default.lcName, "Test context");
  Default.lcOptions = CXO_PEN;
  Default.lcStatus = CXS_ONTOP;
  Default.lcLocks = CXL_INSIZE;
  Default.lcMsgBase = 0x7F00;
  Default.lcDevice = 2;
  Default.lcPktRate = 133;
  Default.lcPktData = 0x0181;
  Default.lcPktMode = PK_BUTTONS;
  Default.lcMoveMask = 0x0180;
  Default.lcBtnDnMask = 0x3;
  Default.lcBtnUpMask = 0x5;
  Default.lcInExtX = 15200;
  Default.lcInExtY = 9500;
  Default.lcInExtZ = -1;
  Default.lcOutExtX = 1920;
  Default.lcOutExtY = -1080;
  Default.lcSensX = Default.lcSensY = 0x10000;
  Default.lcSysMode = TRUE;
  Default.lcSysExtX = 1920;
  Default.lcSysExtY = 1080;
  Default.lcSysSensX = Default.lcSysSensY = 0x18000;
  VxSetItem(WTI_DEFCONTEXT, 0, &Default, sizeof Default);
  VxState()->OpenResult = TestContext;
  UseDriver("full");
}

void TabletTest::TearDown() {
  delete Form;  // the window first, then the components
  // Freed only now, as the window could still call it until the form was gone.
  FreeObjectInstance(OwnProc);
  SetDllDirectoryA(nullptr);
  VxReset(0);
}

void TabletTest::UseDriver(const std::string& variant) {
  ASSERT_TRUE(SetDllDirectoryA((std::string(VX_TABLET_DRIVER_DIR) + "/" + variant).c_str()));
}

TQorxWinTab* TabletTest::NewTablet() {
  // The form owns it, so it goes with the form unless the test deletes it first.
  auto* tablet = new TQorxWinTab(Form);
  tablet->OnStart = [](TObject*) { VxNote("OnStart"); };
  tablet->OnStop = [](TObject*) { VxNote("OnStop"); };
  return tablet;
}

std::vector<std::string> TabletTest::Log() {
  std::vector<std::string> texts;
  for (int i = 0; i < VxState()->CallCount; ++i) texts.emplace_back(VxState()->Calls[i].Text);
  return texts;
}
