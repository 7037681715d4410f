// Window handles and the procedure table: the replaceable, chainable window
// procedures that components hook in front of a form's own.
#include "Messages.h"
#include "WindowState.h"

#include <utility>

namespace winapi {

WindowState& State() {
  static WindowState* state = new WindowState;
  return *state;
}

// Works in two steps: window to procedure number, then number to function. Either may be missing;
// a window whose installed procedure has been freed also gives null.
std::shared_ptr<const ProcFunction> CurrentProcLocked(HWND hwnd) {
  WindowState& s = State();
  auto window = s.Windows.find(hwnd);
  if (window == s.Windows.end()) return nullptr;
  auto proc = s.Procs.find(window->second.Proc);
  return proc == s.Procs.end() ? nullptr : proc->second;
}

// The handler runs inside the catch block, so it can still inspect or rethrow the current
// exception. If it returns, the message counts as answered with 0; with no handler the exception
// goes on to the caller.
LRESULT Deliver(const ProcFunction& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    return proc(hwnd, msg, wParam, lParam);
  } catch (...) {
    std::shared_ptr<const std::function<void()>> handler;
    {
      // Held just for the copy: the mutex is not recursive, and a handler that sends a message
      // would deadlock on it.
      std::lock_guard lock(State().Lock);
      handler = State().ErrorHandler;
    }
    if (!handler) throw;
    (*handler)();
    return 0;
  }
}

namespace {

WNDPROC AddProc(ProcFunction fn) {
  auto shared = std::make_shared<const ProcFunction>(std::move(fn));
  WindowState& s = State();
  std::lock_guard lock(s.Lock);
  // Numbers are handed out in rising order and not used again after release, so a stale number
  // finds nothing instead of a newer procedure.
  if (s.NextProc > LastProc) return 0;
  WNDPROC proc = s.NextProc++;
  s.Procs.emplace(proc, std::move(shared));
  return proc;
}

std::shared_ptr<const ProcFunction> FindProc(WNDPROC proc) {
  WindowState& s = State();
  std::lock_guard lock(s.Lock);
  auto found = s.Procs.find(proc);
  return found == s.Procs.end() ? nullptr : found->second;
}

}  // namespace

}  // namespace winapi

using namespace winapi;

WNDPROC MakeObjectInstance(std::function<void(TMessage&)> method) {
  if (!method) return 0;
  return AddProc([method = std::move(method)](HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    TMessage message{msg, wParam, lParam, 0};
    method(message);
    return message.Result;
  });
}

// Put the window's previous procedure back before calling this; a window still holding the number
// would find no function, and messages sent to it would return 0. An unknown number, or 0, is
// ignored.
void FreeObjectInstance(WNDPROC proc) {
  std::shared_ptr<const ProcFunction> released;
  {
    std::lock_guard lock(State().Lock);
    auto found = State().Procs.find(proc);
    if (found == State().Procs.end()) return;
    released = std::move(found->second);
    State().Procs.erase(found);
  }
  // `released` dies here, outside the lock: the method's captures may do anything.
}

HWND CreateWindowHandle(WNDPROC defaultProc) {
  WindowState& s = State();
  std::lock_guard lock(s.Lock);
  if (s.NextWindow > LastWindow) return 0;
  HWND hwnd = s.NextWindow++;
  // The creating thread becomes the owner, and SendMessageA from another thread returns 0.
  s.Windows.emplace(hwnd, Window{defaultProc, std::this_thread::get_id()});
  return hwnd;
}

void DestroyWindowHandle(HWND hwnd) {
  WindowState& s = State();
  std::lock_guard lock(s.Lock);
  if (s.Windows.erase(hwnd) == 0) return;
  // The waiting messages go in the same locked step, so none of them outlives the window in the
  // queue.
  std::erase_if(s.Posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
}

void SetWindowProcErrorHandler(std::function<void()> handler) {
  auto shared = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
  std::lock_guard lock(State().Lock);
  State().ErrorHandler = std::move(shared);
}

extern "C" {

BOOL IsWindow(HWND hwnd) {
  std::lock_guard lock(State().Lock);
  return State().Windows.contains(hwnd) ? TRUE : FALSE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<const ProcFunction> proc;
  {
    std::lock_guard lock(State().Lock);
    auto window = State().Windows.find(hwnd);
    // Only the owning thread calls into the window; a driver thread posts.
    if (window == State().Windows.end() || window->second.Owner != std::this_thread::get_id())
      return 0;
    proc = CurrentProcLocked(hwnd);
  }
  return proc ? Deliver(*proc, hwnd, msg, wParam, lParam) : 0;
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  if (index != GWL_WNDPROC) return 0;
  std::lock_guard lock(State().Lock);
  auto window = State().Windows.find(hwnd);
  if (window == State().Windows.end()) return 0;
  // Returns the number it replaces, which a hook keeps to pass messages on with CallWindowProcA.
  // LastProc is 0x7FFFFFFF, so a procedure number fits a signed LONG unchanged.
  return static_cast<LONG>(std::exchange(window->second.Proc, static_cast<WNDPROC>(value)));
}

LONG GetWindowLongA(HWND hwnd, int index) {
  if (index != GWL_WNDPROC) return 0;
  std::lock_guard lock(State().Lock);
  auto window = State().Windows.find(hwnd);
  return window == State().Windows.end() ? 0 : static_cast<LONG>(window->second.Proc);
}

// Calls the function directly, not through Deliver: an exception from an inner procedure rises
// through the hook to the Deliver of the outer call, which hands it over once.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto fn = FindProc(proc);
  return fn ? (*fn)(hwnd, msg, wParam, lParam) : 0;
}

WNDPROC MakeProcInstance(WNDPROCFN fn) {
  if (!fn) return 0;
  // Callers come through a C interface, so a failed allocation becomes the same 0 as a full table.
  try {
    return AddProc(fn);
  } catch (...) {
    return 0;
  }
}

void FreeProcInstance(WNDPROC proc) {
  FreeObjectInstance(proc);
}

}  // extern "C"
