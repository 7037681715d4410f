// Window handles of forms and posted messages delivered by the toolkit's
// event loop.
#include "ComboBox.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Messages.h"
#include "ModalBoxes.h"
#include "SysUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Puts its own procedure in front of the form's for as long as it lives. Each message is noted,
// shown to OnMessage if one is set, and then handed to the procedure that was there before. It
// must be destroyed before the form, because its destructor still asks for the form's handle.
struct Hooked {
  explicit Hooked(TForm& form) : Form(form) {
    Proc = MakeObjectInstance([this](TMessage& m) {
      // Noted before OnMessage runs, so a message whose handler throws still counts as seen.
      Seen.push_back(m.Msg);
      if (OnMessage) OnMessage(m);
      // The answer is one more than the earlier procedure's: where the form itself answers 0 to
      // WM_USER, a hooked form answers 1.
      m.Result = CallWindowProcA(Previous, Form.Handle(), m.Msg, m.WParam, m.LParam) + 1;
    });
    Previous = WNDPROC(SetWindowLongA(Form.Handle(), GWL_WNDPROC, LONG(Proc)));
  }
  ~Hooked() {
    // The old procedure goes back before the instance is freed; the other way round the window
    // would for a moment point at a freed one.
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
  // Merely creating a form makes no handle; the first call of Handle() does, and later calls
  // return the same one.
  EXPECT_FALSE(form->HandleAllocated());
  const HWND h = form->Handle();
  EXPECT_NE(h, 0u);
  EXPECT_EQ(form->Handle(), h);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 0) << "the form's own procedure answers 0";
  delete form;
  EXPECT_FALSE(IsWindow(h));
  // Posting to a handle whose form has gone is refused and not queued.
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
    // Only the first message opens a box. The posted ones carry WM_USER + 1 to WM_USER + 50 and
    // skip this branch, so no second box opens inside the first.
    if (m.Msg == WM_USER) {
      std::thread poster([h] {
        for (UINT i = 1; i <= 50; ++i) PostMessageA(h, WM_USER + i, i, 0);
      });
      // Joined before the box opens, so all 50 messages have been posted by then and their order
      // is that of one thread.
      poster.join();
      QTest::qWait(20);  // let the nested loop run before the box is answered
      ShowMessage("busy");
    }
  };
  ASSERT_TRUE(PostMessageA(h, WM_USER, 0, 0));
  // 51 is the opening message and the 50 posted ones. The opening one is noted before its handler
  // runs, so it stays at index 0 though the others arrive while that handler is still busy.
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
  // Waits for both signs: the box shows that the error was reported, and the second message shows
  // that delivery went on after the throw.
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
  // A timer of 0 ms needs the event loop to come round to it. If delivery went on until the queue
  // was empty, this handler, which refills the queue each time, would keep the timer from running.
  QTimer::singleShot(0, [&] { timerRan = true; });
  ASSERT_TRUE(PostMessageA(form.Handle(), WM_USER, 0, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 5000));
  stop = true;
  // Each handled message posts at most one successor, so once stop is set no more than one can
  // still be waiting.
  const std::size_t seen = hook.Seen.size();
  EXPECT_GE(seen, 1u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return PostedMessageCount() == 0; }, 5000));
  EXPECT_LE(hook.Seen.size(), seen + 1) << "one message was still waiting when it stopped";
}

// Input as the desktop hands it over: to a top-level window, through the
// toolkit's window-system queue, delivered before the call returns.
struct Desktop {
  void Mouse(QWindow* window, QPoint at, QEvent::Type type, Qt::MouseButtons buttons, Qt::MouseButton button) {
    // Each event is stamped 10 later than the one before, so time moves forward and a press,
    // release and second press lie close enough together for a double click.
    QWindowSystemInterface::handleMouseEvent(window, Time += 10, at, window->mapToGlobal(at), buttons, button, type);
    QWindowSystemInterface::flushWindowSystemEvents();
  }
  void Wheel(QWindow* window, QPoint at) {
    // An angle of 120 is one notch of an ordinary wheel, as Qt counts in eighths of a degree: 15
    // degrees.
    QWindowSystemInterface::handleWheelEvent(window, Time += 10, at, window->mapToGlobal(at), QPoint(), QPoint(0, 120));
    QWindowSystemInterface::flushWindowSystemEvents();
  }
  void Key(QWindow* window, QEvent::Type type, int key, const QString& text,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindowSystemInterface::handleKeyEvent(window, Time += 10, type, key, modifiers, text);
    QWindowSystemInterface::flushWindowSystemEvents();
  }
  ulong Time = 100000;
};

// Writes down, in one list with the messages, the input that reaches a control.
class InputLog : public QObject {
public:
  // Keeps a reference to the log, so the log must outlive this object.
  InputLog(std::vector<std::string>& log, std::initializer_list<QWidget*> controls) : FLog(log) {
    for (QWidget* w : controls) w->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress: FLog.push_back("press"); break;
      case QEvent::MouseButtonRelease: FLog.push_back("release"); break;
      case QEvent::MouseButtonDblClick: FLog.push_back("double click"); break;
      case QEvent::MouseMove: FLog.push_back("move"); break;
      case QEvent::Wheel: FLog.push_back("wheel"); break;
      case QEvent::KeyPress: FLog.push_back("key press"); break;
      case QEvent::KeyRelease: FLog.push_back("key release"); break;
      default: break;
    }
    // False lets the event travel on to the control; true would swallow it and change what is
    // being tested.
    return false;
  }

private:
  std::vector<std::string>& FLog;
};

// A shown form with a combo box at the top and a panel over the rest. Messages seen by the hook
// and changes of the box go into one log, so the order of its entries is the order of delivery.
class PostedBeforeInput : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 400, 300);
    box = new TComboBox(form.get());
    box->SetParent(form.get());
    box->SetAlign(alTop);
    panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetAlign(alClient);
    form->Show();
    // Key events go to the active window's focus widget, so the form must be active before the box
    // is given the focus and a test types.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Window()));
    box->Widget()->setFocus();
    // Hooked once the form is up, so messages sent while it was being shown are not in the log.
    hook = std::make_unique<Hooked>(*form);
    hook->OnMessage = [this](TMessage& m) { log.push_back("message " + std::to_string(m.Msg - WM_USER)); };
    box->OnChange = [this](TObject*) { log.push_back("change " + box->Text()); };
  }
  QWindow* Window() const { return form->Window()->windowHandle(); }
  QPoint OnPanel() const { return panel->Widget()->mapTo(form->Window(), QPoint(50, 50)); }

  std::unique_ptr<TForm> form;
  TComboBox* box = nullptr;
  TPanel* panel = nullptr;
  // Declared after the form and so destroyed before it, as Hooked requires.
  std::unique_ptr<Hooked> hook;
  std::vector<std::string> log;
  Desktop desktop;
};

// Whatever kind of input comes, the messages that were waiting come first.
TEST_F(PostedBeforeInput, EveryKindOfInputComesAfterTheMessagesWaitingForIt) {
  InputLog input(log, {panel->Widget(), box->Widget()});
  QShortcut shortcut(QKeySequence("Ctrl+K"), form->Window());
  QObject::connect(&shortcut, &QShortcut::activated, [&] { log.push_back("shortcut"); });
  const QPoint at = OnPanel();
  struct Case {
    const char* Input;
    std::function<void()> Give;
  };
  const Case cases[] = {
      {"press", [&] { desktop.Mouse(Window(), at, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton); }},
      {"move", [&] { desktop.Mouse(Window(), at + QPoint(9, 9), QEvent::MouseMove, Qt::LeftButton, Qt::NoButton); }},
      {"release", [&] { desktop.Mouse(Window(), at, QEvent::MouseButtonRelease, {}, Qt::LeftButton); }},
      // The second press soon after the first at the same place.
      {"double click", [&] {
         // The first click uses up the message that the loop below posted, and clearing the log
         // then drops both. A fresh message is posted before the second press, so the log has one
         // "message 1" in front of the double click, as in the other cases.
         desktop.Mouse(Window(), at, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
         desktop.Mouse(Window(), at, QEvent::MouseButtonRelease, {}, Qt::LeftButton);
         log.clear();
         PostMessageA(form->Handle(), WM_USER + 1, 0, 0);
         desktop.Mouse(Window(), at, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
         desktop.Mouse(Window(), at, QEvent::MouseButtonRelease, {}, Qt::LeftButton);
       }},
      {"wheel", [&] { desktop.Wheel(Window(), at); }},
      {"key press", [&] { desktop.Key(Window(), QEvent::KeyPress, Qt::Key_7, "7"); }},
      {"key release", [&] { desktop.Key(Window(), QEvent::KeyRelease, Qt::Key_7, "7"); }},
      // A key that a shortcut takes reaches no control.
      {"shortcut", [&] { desktop.Key(Window(), QEvent::KeyPress, Qt::Key_K, "", Qt::ControlModifier); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input);
    log.clear();
    ASSERT_TRUE(PostMessageA(form->Handle(), WM_USER + 1, 0, 0));
    c.Give();
    // The input is looked up by its name, because other entries may stand in the log too, such as
    // a press in the double click case.
    const auto input = std::find(log.begin(), log.end(), std::string(c.Input));
    ASSERT_NE(input, log.end()) << testing::PrintToString(log);
    // Counts only up to the input: the message must have come exactly once before it, not merely
    // at some time.
    EXPECT_EQ(std::count(log.begin(), input, "message 1"), 1) << testing::PrintToString(log);
    EXPECT_EQ(log.front(), "message 1") << testing::PrintToString(log);
  }
}

TEST_F(PostedBeforeInput, AKeyTypedIntoAComboBoxComesAfterTheMessagesWaitingForIt) {
  for (int i = 1; i <= 3; ++i) PostMessageA(form->Handle(), WM_USER + i, 0, 0);
  desktop.Key(Window(), QEvent::KeyPress, Qt::Key_7, "7");
  desktop.Key(Window(), QEvent::KeyRelease, Qt::Key_7, "7");
  EXPECT_EQ(log, (std::vector<std::string>{"message 1", "message 2", "message 3", "change 7"}));
}

// What the waiting messages post comes in the next round, after the input.
TEST_F(PostedBeforeInput, MessagesPostedMeanwhileWaitForTheNextRound) {
  hook->OnMessage = [this](TMessage& m) {
    log.push_back("message " + std::to_string(m.Msg - WM_USER));
    // Posted while message 1 is being delivered, so it is not among those that were waiting when
    // the key arrived.
    if (m.Msg == WM_USER + 1) PostMessageA(form->Handle(), WM_USER + 2, 0, 0);
  };
  PostMessageA(form->Handle(), WM_USER + 1, 0, 0);
  desktop.Key(Window(), QEvent::KeyPress, Qt::Key_5, "5");
  // Checked before the loop runs again: message 2 is still waiting at this point, and the wait
  // below lets it through.
  EXPECT_EQ(log, (std::vector<std::string>{"message 1", "change 5"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return log.size() == 3; }, 5000));
  EXPECT_EQ(log.back(), "message 2");
}

// A modal box's loop: a click on its OK comes after what was waiting.
TEST_F(PostedBeforeInput, AClickInAnOpenMessageBoxComesAfterTheMessagesWaitingForIt) {
  bool answered = false;
  // ShowMessage does not return until the box is answered, so the click is made from a timer that
  // fires inside the box's own loop.
  QTimer::singleShot(0, [&] {
    auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(open, nullptr);
    QAbstractButton* ok = open->button(QMessageBox::Ok);
    QObject::connect(ok, &QAbstractButton::clicked, [&] { log.push_back("OK"); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
    PostMessageA(form->Handle(), WM_USER + 1, 0, 0);
    PostMessageA(form->Handle(), WM_USER + 2, 0, 0);
    const QPoint at = ok->mapTo(open, ok->rect().center());
    desktop.Mouse(open->windowHandle(), at, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    // A button reports its click at the release. The waiting messages have come by the press, so
    // "OK" is last in the log.
    desktop.Mouse(open->windowHandle(), at, QEvent::MouseButtonRelease, {}, Qt::LeftButton);
    answered = true;
  });
  ShowMessage("waiting");
  EXPECT_TRUE(answered);
  EXPECT_EQ(log, (std::vector<std::string>{"message 1", "message 2", "OK"}));
}

// A waiting message destroys the form; the click meant for it goes nowhere.
TEST_F(PostedBeforeInput, InputForAWindowThatAWaitingMessageDestroyedGoesNowhere) {
  QWindow* window = Window();
  const QPoint at = OnPanel();
  // The hook goes first: its destructor uses the form, which the message below destroys.
  hook.reset();
  const HWND h = form->Handle();
  bool destroyed = false;
  // This procedure deletes the form from within one of the form's own messages and does not call
  // the earlier procedure, which belongs to a form that is no longer there.
  const WNDPROC closer = MakeObjectInstance([&](TMessage&) {
    form.reset();
    destroyed = true;
  });
  SetWindowLongA(h, GWL_WNDPROC, LONG(closer));
  PostMessageA(h, WM_USER, 0, 0);
  // The window is needed only to queue the press. The waiting message is delivered during the
  // flush and destroys it, so window is not used after this call.
  desktop.Mouse(window, at, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(destroyed);
  // Freed here and not inside the procedure, which would then still be running.
  FreeObjectInstance(closer);
}

}  // namespace
