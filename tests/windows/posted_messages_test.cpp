/*
 * Exercises the process-wide queue of posted messages: order, capacity, posting from several
 * threads, destroyed windows and errors. A message goes in with PostMessageA, is copied out by
 * PeekPostedMessage, and reaches a window procedure only when that copy is given to
 * DispatchMessageA. Queue, notifier and error handler outlive a single test, so the fixture resets
 * them. Its recording windows write to one shared log, which makes the order of calls across
 * windows comparable.
 */
#include "Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes messages out, oldest first, until PeekPostedMessage finds none. Nothing is dispatched, so
// no window procedure runs, and a caller that ignores the result simply empties the queue.
std::vector<MSG> TakeAll() {
  std::vector<MSG> taken;
  MSG m;
  while (PeekPostedMessage(m)) taken.push_back(m);
  return taken;
}

// The queue is one per process: every test starts and ends with it empty.
class PostedMessages : public testing::Test {
protected:
  void SetUp() override { TakeAll(); }
  void TearDown() override {
    // The tests' callbacks capture locals that are gone by now, so both are cleared before the
    // rest of the teardown.
    SetPostedMessageNotifier(nullptr);
    SetWindowProcErrorHandler(nullptr);
    TakeAll();
    // Windows go before the procedures they use. A test may have destroyed one already; destroying
    // it a second time is ignored.
    for (HWND w : windows_) DestroyWindowHandle(w);
    for (WNDPROC p : procs_) FreeObjectInstance(p);
  }

  // A window whose procedure records (window tag, message, wParam, lParam).
  HWND RecordingWindow(const std::string& tag) {
    WNDPROC proc = MakeObjectInstance([this, tag](TMessage& m) {
      seen_.push_back(tag + ":" + std::to_string(m.Msg) + "," + std::to_string(m.WParam) + "," +
                      std::to_string(m.LParam));
      // Ten times wParam ties a dispatch result to its message: 2 gives 20, and 0xFFFFFFFF becomes
      // -1 in the cast and gives -10.
      m.Result = static_cast<LRESULT>(m.WParam) * 10;
    });
    procs_.push_back(proc);
    HWND hwnd = CreateWindowHandle(proc);
    windows_.push_back(hwnd);
    return hwnd;
  }

  std::vector<std::string> seen_;
  std::vector<HWND> windows_;
  std::vector<WNDPROC> procs_;
};

TEST_F(PostedMessages, ArriveInOrderAtTheProcedureInPlaceAtDispatch) {
  std::atomic<int> wakeUps = 0;
  SetPostedMessageNotifier([&] { ++wakeUps; });
  HWND a = RecordingWindow("a");
  HWND b = RecordingWindow("b");

  EXPECT_TRUE(PostMessageA(a, WM_USER, 1, -1));
  EXPECT_TRUE(PostMessageA(b, WM_USER + 1, 2, 0x7FFFFFFF));
  EXPECT_TRUE(PostMessageA(a, WM_USER + 2, 0xFFFFFFFFu, 3));
  EXPECT_FALSE(PostMessageA(0, WM_USER, 0, 0));
  EXPECT_FALSE(PostMessageA(0x0EEEEEEE, WM_USER, 0, 0));
  EXPECT_EQ(wakeUps, 3) << "one wake-up per queued message, none for refused ones";
  EXPECT_TRUE(seen_.empty()) << "posting calls nothing";

  // A hook installed after posting still sees the message.
  WNDPROC previous = 0;
  // Captures previous by reference, because its value is known only once SetWindowLongA has put
  // this hook in place.
  WNDPROC hook = MakeObjectInstance([&](TMessage& m) {
    seen_.push_back("hook");
    m.Result = CallWindowProcA(previous, a, m.Msg, m.WParam, m.LParam);
  });
  procs_.push_back(hook);
  previous = static_cast<WNDPROC>(SetWindowLongA(a, GWL_WNDPROC, static_cast<LONG>(hook)));

  std::vector<LRESULT> results;
  // TakeAll has emptied the queue before the first dispatch starts.
  for (const MSG& m : TakeAll()) results.push_back(DispatchMessageA(&m));
  EXPECT_EQ(seen_, (std::vector<std::string>{"hook", "a:1024,1,-1", "b:1025,2,2147483647", "hook",
                                             "a:1026,4294967295,3"}));
  EXPECT_EQ(results, (std::vector<LRESULT>{10, 20, -10}));
  EXPECT_EQ(DispatchMessageA(nullptr), 0);
}

TEST_F(PostedMessages, KeepEachThreadsOrderAndWakeOnThePostingThread) {
  HWND hwnd = RecordingWindow("w");
  // The notifier can run on several posting threads at the same time, so its counters are atomic.
  std::atomic<int> wakeUps = 0;
  std::atomic<int> wakeUpsOffThisThread = 0;
  std::atomic<int> wakeUpsSeeingTheWindow = 0;
  const auto testThread = std::this_thread::get_id();
  SetPostedMessageNotifier([&] {
    ++wakeUps;
    if (std::this_thread::get_id() != testThread) ++wakeUpsOffThisThread;
    // Called without the queue's lock held, or this would deadlock.
    if (IsWindow(hwnd)) ++wakeUpsSeeingTheWindow;
  });

  constexpr int threads = 4;
  constexpr int perThread = 2500;  // together exactly the queue's limit
  std::vector<std::thread> posters;
  std::atomic<int> refused = 0;
  // The thread number is captured by value, since the loop goes on changing it. It travels as
  // wParam and the position within the thread as lParam.
  for (int t = 0; t < threads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i)
        if (!PostMessageA(hwnd, WM_USER, static_cast<WPARAM>(t), i)) ++refused;
    });
  for (std::thread& p : posters) p.join();

  EXPECT_EQ(refused, 0);
  EXPECT_EQ(wakeUps, threads * perThread);
  EXPECT_EQ(wakeUpsOffThisThread, threads * perThread);
  EXPECT_EQ(wakeUpsSeeingTheWindow, threads * perThread);

  // Holds, for each thread, the lParam due next. Threads may interleave freely: (0,0), (1,0),
  // (0,1) is in order, while (0,1) before (0,0) counts twice.
  std::vector<LPARAM> next(threads, 0);
  int outOfOrder = 0;
  std::vector<MSG> all = TakeAll();
  for (const MSG& m : all) {
    ASSERT_EQ(m.hwnd, hwnd);
    // Must stop the test on failure, as wParam is the index into next just below.
    ASSERT_LT(m.wParam, static_cast<WPARAM>(threads));
    if (m.lParam != next[m.wParam]++) ++outOfOrder;
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * perThread));
  EXPECT_EQ(outOfOrder, 0);
}

TEST_F(PostedMessages, RefuseBeyondTenThousandWaitingAcrossAllWindows) {
  HWND a = RecordingWindow("a");
  HWND b = RecordingWindow("b");
  // Stops one short of the limit and before the notifier is set, so only the 10 000th message is
  // counted as a wake-up.
  for (int i = 0; i < 9999; ++i) ASSERT_TRUE(PostMessageA(a, WM_USER, 0, i));
  std::atomic<int> wakeUps = 0;
  SetPostedMessageNotifier([&] { ++wakeUps; });
  EXPECT_TRUE(PostMessageA(b, WM_USER, 0, 9999)) << "the 10 000th";
  EXPECT_FALSE(PostMessageA(b, WM_USER, 0, 10000));
  EXPECT_FALSE(PostMessageA(a, WM_USER, 0, 10000));
  EXPECT_EQ(wakeUps, 1);

  MSG m;
  ASSERT_TRUE(PeekPostedMessage(m));
  EXPECT_EQ(m.lParam, 0) << "oldest first";
  EXPECT_TRUE(PostMessageA(b, WM_USER, 0, 10001)) << "room again after one was taken";
  EXPECT_FALSE(PostMessageA(b, WM_USER, 0, 10002));

  // Destroying a window frees the room its messages took.
  DestroyWindowHandle(a);
  // Of a's 9999 messages one was taken and 9998 went with the window, which leaves the two
  // accepted for b.
  std::vector<MSG> left = TakeAll();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].lParam, 9999);
  EXPECT_EQ(left[1].lParam, 10001);
}

TEST_F(PostedMessages, ForADestroyedWindowGoNowhere) {
  HWND a = RecordingWindow("a");
  HWND b = RecordingWindow("b");
  ASSERT_TRUE(PostMessageA(a, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessageA(b, WM_USER, 2, 0));
  ASSERT_TRUE(PostMessageA(a, WM_USER, 3, 0));

  // One already taken out of the queue when its window goes.
  MSG taken;
  // This copy, with wParam 1, is out of reach when the window's queued messages are dropped, so
  // dispatch itself has to notice that the window is gone.
  ASSERT_TRUE(PeekPostedMessage(taken));
  DestroyWindowHandle(a);
  EXPECT_EQ(DispatchMessageA(&taken), 0);
  EXPECT_FALSE(PostMessageA(a, WM_USER, 4, 0));

  for (const MSG& m : TakeAll()) DispatchMessageA(&m);
  EXPECT_EQ(seen_, std::vector<std::string>{"b:1024,2,0"});

  // A new window never takes over the destroyed one's late messages.
  HWND c = RecordingWindow("c");
  EXPECT_NE(c, a);
  // Had c received a's old handle, this stale copy would be logged as a message for c.
  EXPECT_EQ(DispatchMessageA(&taken), 0);
  EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(PostedMessages, DispatchErrorsGoToTheHandlerOrToTheCaller) {
  WNDPROC failing = MakeObjectInstance([](TMessage& m) {
    if (m.WParam == 1) throw std::runtime_error("posted failure");
    m.Result = 3;
  });
  procs_.push_back(failing);
  HWND hwnd = CreateWindowHandle(failing);
  windows_.push_back(hwnd);
  const MSG bad{hwnd, WM_USER, 1, 0};
  const MSG good{hwnd, WM_USER, 2, 0};

  EXPECT_THROW(DispatchMessageA(&bad), std::runtime_error);
  int handled = 0;
  SetWindowProcErrorHandler([&] { ++handled; });
  // With a handler set, the exception ends there and dispatch gives 0. The good message that
  // follows still gives 3 and leaves the count at 1.
  EXPECT_EQ(DispatchMessageA(&bad), 0);
  EXPECT_EQ(DispatchMessageA(&good), 3);
  EXPECT_EQ(handled, 1);
}

}  // namespace
