// The posted-message queue: filled from any thread, emptied by the GUI
// thread's loop, which the notifier wakes.
#include "Messages.h"
#include "WindowState.h"

#include <utility>

using namespace winapi;

void SetPostedMessageNotifier(std::function<void()> notifier) {
  auto shared = notifier ? std::make_shared<const std::function<void()>>(std::move(notifier)) : nullptr;
  std::lock_guard lock(State().Lock);
  State().Notifier = std::move(shared);
}

bool PeekPostedMessage(MSG& msg) {
  WindowState& s = State();
  std::lock_guard lock(s.Lock);
  if (s.Posted.empty()) return false;
  msg = s.Posted.front();
  s.Posted.pop_front();
  return true;
}

std::size_t PostedMessageCount() {
  WindowState& s = State();
  std::lock_guard lock(s.Lock);
  return s.Posted.size();
}

extern "C" {

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<const std::function<void()>> notify;
  try {
    WindowState& s = State();
    std::lock_guard lock(s.Lock);
    if (!s.Windows.contains(hwnd) || s.Posted.size() >= PostedMessageLimit) return FALSE;
    s.Posted.push_back(MSG{hwnd, msg, wParam, lParam});
    notify = s.Notifier;
  } catch (...) {
    return FALSE;
  }
  if (notify) {
    try {
      (*notify)();
    } catch (...) {
      // The message is queued all the same; the next wake-up delivers it.
    }
  }
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  std::shared_ptr<const ProcFunction> proc;
  {
    std::lock_guard lock(State().Lock);
    proc = CurrentProcLocked(msg->hwnd);
  }
  return proc ? Deliver(*proc, msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

}  // extern "C"
