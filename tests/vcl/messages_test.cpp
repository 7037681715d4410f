// Window handles of forms and posted messages delivered by the toolkit's
// event loop.
#include "Dialogs.h"
#include "Forms.h"
#include "Messages.h"
#include "ModalBoxes.h"
#include "SysUtils.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Hooked {
  explicit Hooked(TForm& form) : Form(form) {
    Proc = MakeObjectInstance([this](TMessage& m) {
      Seen.push_back(m.Msg);
      if (OnMessage) OnMessage(m);
      m.Result = CallWindowProcA(Previous, Form.Handle(), m.Msg, m.WParam, m.LParam) + 1;
    });
    Previous = WNDPROC(SetWindowLongA(Form.Handle(), GWL_WNDPROC, LONG(Proc)));
  }
  ~Hooked() {
    SetWindowLongA(Form.Handle(), GWL_WNDPROC, LONG(Previous));
    FreeObjectInstance(Proc);
  }
  TForm& Form;
  WNDPROC Proc = 0, Previous = 0;
  std::vector<UINT> Seen;
  std::function<void(TMessage&)> OnMessage;
};

TEST(FormHandle, MadeOnFirstAskKeptAndGoneWithTheForm) {
  Application->Initialize();
  auto* form = new TForm(nullptr);
  EXPECT_FALSE(form->HandleAllocated());
  const HWND h = form->Handle();
  EXPECT_NE(h, 0u);
  EXPECT_EQ(form->Handle(), h);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 0) << "the form's own procedure answers 0";
  delete form;
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(PostMessageA(h, WM_USER, 0, 0), FALSE);
}

TEST(PostedMessages, FromAnotherThreadReachTheWindowInOrderAlsoInsideAModalBox) {
  Application->Initialize();
  TForm form(nullptr);
  Hooked hook(form);
  const HWND h = form.Handle();
  ModalBoxAnswerer user;
  // A message opens a box; the other thread's messages arrive while it is open.
  hook.OnMessage = [&](TMessage& m) {
    if (m.Msg == WM_USER) {
      std::thread poster([h] {
        for (UINT i = 1; i <= 50; ++i) PostMessageA(h, WM_USER + i, i, 0);
      });
      poster.join();
      QTest::qWait(20);  // let the nested loop run before the box is answered
      ShowMessage("busy");
    }
  };
  ASSERT_TRUE(PostMessageA(h, WM_USER, 0, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return hook.Seen.size() == 51; }, 5000));
  ASSERT_EQ(hook.Seen.size(), 51u);
  for (UINT i = 0; i <= 50; ++i) EXPECT_EQ(hook.Seen[i], WM_USER + i);
  ASSERT_EQ(user.Boxes.size(), 1u);
}

TEST(PostedMessages, AnErrorInAProcedureReachesTheErrorDisplayAndTheLoopGoesOn) {
  Application->Initialize();
  TForm form(nullptr);
  Hooked hook(form);
  hook.OnMessage = [](TMessage& m) {
    if (m.Msg == WM_USER + 1) throw EInvalidGraphic();
  };
  ModalBoxAnswerer user;
  PostMessageA(form.Handle(), WM_USER + 1, 0, 0);
  PostMessageA(form.Handle(), WM_USER + 2, 0, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return hook.Seen.size() == 2 && user.Boxes.size() == 1; }, 5000));
  ASSERT_EQ(user.Boxes.size(), 1u);
  EXPECT_EQ(user.Boxes[0].Text, "Bitmap image is not valid.");
}

// A handler that answers every message with another must not keep the
// loop from painting and input: each wake-up delivers what was waiting then.
TEST(PostedMessages, AProcedureThatKeepsPostingLeavesTheToolkitItsTurn) {
  Application->Initialize();
  TForm form(nullptr);
  Hooked hook(form);
  bool stop = false;
  hook.OnMessage = [&](TMessage& m) {
    if (m.Msg == WM_USER && !stop) PostMessageA(form.Handle(), WM_USER, 0, 0);
  };
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  ASSERT_TRUE(PostMessageA(form.Handle(), WM_USER, 0, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 5000));
  stop = true;
  const std::size_t seen = hook.Seen.size();
  EXPECT_GE(seen, 1u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return PostedMessageCount() == 0; }, 5000));
  EXPECT_LE(hook.Seen.size(), seen + 1) << "one message was still waiting when it stopped";
}

}  // namespace
