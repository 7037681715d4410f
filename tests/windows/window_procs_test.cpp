/*
 * Checks window handles, the procedures installed on them and the direct calls that reach them.
 * Procedures come from a plain function or from a callable taking a TMessage; both become WNDPROC
 * handles that can be installed, called and released. SendMessageA enters at the procedure in
 * place, and each hook decides whether to go on through CallWindowProcA to the one it replaced.
 * Error handling sits at the send, so an exception crosses the whole chain first. Tests release
 * what they create, as windows and the error handler are shared by the process.
 */
#include "Messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// One call as PlainProc saw it. The defaulted comparison covers all four fields, so a single
// EXPECT_EQ checks a whole list of calls.
struct Received {
  HWND Hwnd;
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  bool operator==(const Received&) const = default;
};

// Global because PlainProc is a plain function and can capture nothing. It keeps its entries
// between tests, so a test that compares it clears it first.
std::vector<Received> plainCalls;

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  plainCalls.push_back({hwnd, msg, wParam, lParam});
  // The offset keeps a real answer apart from the 0 of a call that reached nothing: message 5
  // gives 1005.
  return static_cast<LRESULT>(msg) + 1000;
}

TEST(WindowHandles, AreDistinctNeverReusedAndInvalidAfterDestruction) {
  HWND a = CreateWindowHandle(0);
  HWND b = CreateWindowHandle(0);
  ASSERT_NE(a, 0u);
  EXPECT_GT(b, a);
  EXPECT_TRUE(IsWindow(a));
  EXPECT_TRUE(IsWindow(b));
  DestroyWindowHandle(a);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_TRUE(IsWindow(b));
  // Created after a was destroyed, so a handle taken from a free list would show up here as one
  // not greater than b.
  HWND c = CreateWindowHandle(0);
  EXPECT_GT(c, b) << "a destroyed handle is not given out again";
  DestroyWindowHandle(a);  // twice: ignored
  EXPECT_TRUE(IsWindow(c));
  EXPECT_FALSE(IsWindow(0));

  // A procedure handle is no window, even by accident of numbering.
  WNDPROC proc = MakeProcInstance(PlainProc);
  EXPECT_FALSE(IsWindow(proc));
  FreeProcInstance(proc);
  DestroyWindowHandle(b);
  DestroyWindowHandle(c);
}

// Hooks chained in front of a form's procedure, as a component installs
// them: each records itself, then passes the message on or answers it.
struct Hook {
  const char* Name;
  bool PassesOn;
  WNDPROC Proc = 0;
  WNDPROC Previous = 0;
};

// Install puts a hook's own procedure in place; Restore puts back the one it replaced when
// installed.
enum class Op { Install, Restore };

// Hook is an index into the test's array: 0 is A, 1 is B, 2 is the one that answers by itself.
struct Step {
  Op What;
  int Hook;
};

// Steps run in order before one message is sent. Expected lists who was called, outermost first,
// and Result is what the sender gets back.
struct ChainCase {
  const char* Name;
  std::vector<Step> Steps;
  std::vector<std::string> Expected;
  LRESULT Result;
};

class WindowProcChain : public testing::TestWithParam<ChainCase> {};

TEST_P(WindowProcChain, SendReachesTheChainInOrder) {
  const ChainCase& c = GetParam();
  std::vector<std::string> order;
  WNDPROC formProc = MakeObjectInstance([&](TMessage& m) {
    order.push_back("form");
    // The message is sent with wParam 2, so 42 proves that the form answered and that the hooks
    // handed its result back; 7 means a hook answered instead.
    m.Result = 40 + static_cast<LRESULT>(m.WParam);
  });
  HWND hwnd = CreateWindowHandle(formProc);
  Hook hooks[] = {{"A", true}, {"B", true}, {"swallow", false}};
  for (Hook& hook : hooks) {
    // Holds a reference to the array element, not a copy, so it sees the Previous that a later
    // step fills in.
    hook.Proc = MakeObjectInstance([&order, &hook, hwnd](TMessage& m) {
      order.push_back(hook.Name);
      m.Result = hook.PassesOn ? CallWindowProcA(hook.Previous, hwnd, m.Msg, m.WParam, m.LParam) : 7;
    });
  }
  for (const Step& step : c.Steps) {
    Hook& hook = hooks[step.Hook];
    WNDPROC next = step.What == Op::Install ? hook.Proc : hook.Previous;
    WNDPROC current = static_cast<WNDPROC>(GetWindowLongA(hwnd, GWL_WNDPROC));
    WNDPROC replaced = static_cast<WNDPROC>(SetWindowLongA(hwnd, GWL_WNDPROC, static_cast<LONG>(next)));
    EXPECT_EQ(replaced, current) << "SetWindowLongA gives back the procedure it replaced";
    EXPECT_EQ(static_cast<WNDPROC>(GetWindowLongA(hwnd, GWL_WNDPROC)), next);
    // Only installing sets Previous. With A then B installed, A holds the form and B holds A;
    // restoring A therefore writes the form's procedure and bypasses B as well.
    if (step.What == Op::Install) hook.Previous = replaced;
  }
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 2, 0), c.Result);
  EXPECT_EQ(order, c.Expected);

  // The window goes first, so it never has a released procedure in place.
  DestroyWindowHandle(hwnd);
  for (Hook& hook : hooks) FreeObjectInstance(hook.Proc);
  FreeObjectInstance(formProc);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, WindowProcChain,
    testing::Values(
        ChainCase{"NoHook", {}, {"form"}, 42},
        ChainCase{"OneHook", {{Op::Install, 0}}, {"A", "form"}, 42},
        ChainCase{"TwoHooksNewestFirst", {{Op::Install, 0}, {Op::Install, 1}}, {"B", "A", "form"}, 42},
        ChainCase{"HookRestored", {{Op::Install, 0}, {Op::Restore, 0}}, {"form"}, 42},
        ChainCase{"InnerRestoredLast", {{Op::Install, 0}, {Op::Install, 1}, {Op::Restore, 1}}, {"A", "form"}, 42},
        // The older hook puts back what it replaced, whatever is in place:
        // the newer hook is gone with it.
        ChainCase{"OuterRestoredFirst", {{Op::Install, 0}, {Op::Install, 1}, {Op::Restore, 0}}, {"form"}, 42},
        ChainCase{"HookAnswersItself", {{Op::Install, 0}, {Op::Install, 2}}, {"swallow"}, 7},
        ChainCase{"InstalledAgainAfterRestore",
                  {{Op::Install, 0}, {Op::Restore, 0}, {Op::Install, 0}},
                  {"A", "form"},
                  42}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.Name); });

TEST(WindowLong, ChangesNothingForAMissingWindowOrAnotherIndex) {
  WNDPROC proc = MakeProcInstance(PlainProc);
  WNDPROC other = MakeProcInstance(PlainProc);
  HWND hwnd = CreateWindowHandle(proc);
  // An index other than GWL_WNDPROC gives 0 and must leave the procedure alone, which the read two
  // lines further down confirms.
  EXPECT_EQ(SetWindowLongA(hwnd, -21, static_cast<LONG>(other)), 0);
  EXPECT_EQ(GetWindowLongA(hwnd, -21), 0);
  EXPECT_EQ(static_cast<WNDPROC>(GetWindowLongA(hwnd, GWL_WNDPROC)), proc);

  DestroyWindowHandle(hwnd);
  EXPECT_EQ(SetWindowLongA(hwnd, GWL_WNDPROC, static_cast<LONG>(other)), 0);
  EXPECT_EQ(GetWindowLongA(hwnd, GWL_WNDPROC), 0);
  EXPECT_EQ(SetWindowLongA(0, GWL_WNDPROC, static_cast<LONG>(other)), 0);
  FreeProcInstance(proc);
  FreeProcInstance(other);
}

TEST(CallWindowProc, PassesEveryBitThroughAndIgnoresWhetherTheWindowExists) {
  plainCalls.clear();
  WNDPROC proc = MakeProcInstance(PlainProc);
  const HWND gone = 0x00FFFFFF;
  // The handle belongs to no window, yet the call goes through. The top bit of wParam and the
  // negative lParam would expose a lossy conversion on the way.
  EXPECT_EQ(CallWindowProcA(proc, gone, 0x7FF1, 0x80000001u, -2), 0x7FF1 + 1000);
  EXPECT_EQ(plainCalls, (std::vector<Received>{{gone, 0x7FF1, 0x80000001u, -2}}));

  FreeProcInstance(proc);
  EXPECT_EQ(CallWindowProcA(proc, gone, 1, 0, 0), 0) << "released";
  EXPECT_EQ(CallWindowProcA(0, gone, 1, 0, 0), 0);
  // Neither the released handle nor 0 reached PlainProc, so the one earlier call is still the only
  // entry.
  EXPECT_EQ(plainCalls.size(), 1u);
  EXPECT_EQ(MakeProcInstance(nullptr), 0u);
}

TEST(ObjectInstance, BuildsTheMessageRecordAndReleasesTheMethod) {
  auto state = std::make_shared<std::vector<TMessage>>();
  // Observes the captured state without owning it, so its expiry shows when the callable is
  // destroyed.
  std::weak_ptr<std::vector<TMessage>> watch = state;
  WNDPROC proc = MakeObjectInstance([state](TMessage& m) {
    state->push_back(m);
    m.Result = -5;
  });
  // Leaves the copy inside the callable as the only owner; otherwise the expiry check after the
  // release could not succeed.
  state.reset();
  ASSERT_NE(proc, 0u);
  HWND hwnd = CreateWindowHandle(proc);

  EXPECT_EQ(SendMessageA(hwnd, 0x7FF6, 0xFFFFFFFFu, 0x00050064), -5);
  ASSERT_FALSE(watch.expired());
  ASSERT_EQ(watch.lock()->size(), 1u);
  // The temporary shared_ptr ends with this line, but the callable still owns the vector, so the
  // reference holds until the procedure is released.
  const TMessage& seen = watch.lock()->front();
  EXPECT_EQ(seen.Msg, 0x7FF6u);
  EXPECT_EQ(seen.WParam, 0xFFFFFFFFu);
  EXPECT_EQ(seen.LParam, 0x00050064);
  EXPECT_EQ(seen.Result, 0) << "the result starts at 0";

  FreeObjectInstance(proc);
  EXPECT_TRUE(watch.expired()) << "release frees the method and what it holds";
  EXPECT_EQ(SendMessageA(hwnd, 0x7FF6, 0, 0), 0) << "still installed, but released";
  FreeObjectInstance(proc);  // twice: ignored
  EXPECT_EQ(MakeObjectInstance(nullptr), 0u);
  DestroyWindowHandle(hwnd);
}

TEST(ObjectInstance, ReleasedFromInsideItsOwnCallFinishesThatCall) {
  WNDPROC self = 0;
  auto alive = std::make_shared<int>(11);
  // Captures self by reference because the handle is assigned only after the callable has been
  // built.
  self = MakeObjectInstance([&self, alive](TMessage& m) {
    FreeObjectInstance(self);
    m.Result = *alive;  // the captures must still be there
  });
  alive.reset();
  HWND hwnd = CreateWindowHandle(self);
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 11);
  // The release took effect once the first call was over: the window is still there, but its
  // procedure no longer answers.
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 0);
  DestroyWindowHandle(hwnd);
}

TEST(SendMessage, CallsOnlyOnTheOwningThreadAndOnlyLiveWindows) {
  plainCalls.clear();
  WNDPROC proc = MakeProcInstance(PlainProc);
  HWND hwnd = CreateWindowHandle(proc);
  EXPECT_EQ(SendMessageA(hwnd, 5, 6, 7), 1005);

  LRESULT fromThread = -1;
  BOOL seenFromThread = FALSE;
  // Joined at once, so the plain variables written by the thread can be read afterwards without a
  // lock.
  std::thread([&] {
    fromThread = SendMessageA(hwnd, 8, 0, 0);
    seenFromThread = IsWindow(hwnd);
  }).join();
  // The value started at -1, so 0 shows that the send returned and was refused. The list compared
  // at the end confirms that PlainProc never ran for message 8.
  EXPECT_EQ(fromThread, 0);
  EXPECT_TRUE(seenFromThread) << "IsWindow works from any thread";

  DestroyWindowHandle(hwnd);
  EXPECT_EQ(SendMessageA(hwnd, 9, 0, 0), 0);
  EXPECT_EQ(plainCalls, (std::vector<Received>{{hwnd, 5, 6, 7}}));
  FreeProcInstance(proc);
}

// The hook's errors leave the whole chain at once; the outermost send hands
// them to the GUI layer's handler when there is one.
TEST(SendMessage, ErrorsLeaveTheChainAndGoToTheHandler) {
  std::vector<std::string> order;
  WNDPROC formProc = MakeObjectInstance([&](TMessage&) { order.push_back("form"); });
  HWND hwnd = CreateWindowHandle(formProc);
  WNDPROC previous = 0;
  WNDPROC hook = MakeObjectInstance([&](TMessage& m) {
    // Only WM_USER fails; other messages pass on to the form, which lets one hook serve both
    // halves of the test.
    if (m.Msg == WM_USER) throw std::runtime_error("handler failed");
    m.Result = CallWindowProcA(previous, hwnd, m.Msg, m.WParam, m.LParam);
  });
  previous = static_cast<WNDPROC>(SetWindowLongA(hwnd, GWL_WNDPROC, static_cast<LONG>(hook)));

  EXPECT_THROW(SendMessageA(hwnd, WM_USER, 0, 0), std::runtime_error) << "no handler installed";

  std::vector<std::string> handled;
  SetWindowProcErrorHandler([&] {
    try {
      // Rethrows the exception being handled, which works because the handler is called while that
      // exception is still current. This is how it gets at the text without receiving an argument.
      throw;
    } catch (const std::exception& e) {
      handled.push_back(e.what());
    }
  });
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 0, 0), 0);
  EXPECT_EQ(handled, std::vector<std::string>{"handler failed"});
  // The handler is still installed here, and the exception reaches the caller all the same.
  EXPECT_THROW(CallWindowProcA(hook, hwnd, WM_USER, 0, 0), std::runtime_error)
      << "CallWindowProcA is inside the chain and leaves errors to its caller";
  SendMessageA(hwnd, WM_USER + 1, 0, 0);
  EXPECT_EQ(order, std::vector<std::string>{"form"}) << "only the message that did not fail reaches the form";

  // The handler refers to a local of this test, so it must be removed before the test returns.
  SetWindowProcErrorHandler(nullptr);
  DestroyWindowHandle(hwnd);
  FreeObjectInstance(hook);
  FreeObjectInstance(formProc);
}

}  // namespace
