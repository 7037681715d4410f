// The C++ side of the window layer, for the GUI layer and components:
// making window handles, turning an object's method into a window procedure,
// and pumping the posted-message queue. The C API is in WinApi.h.
//
// One GUI thread creates the windows and pumps the queue:
//
//   SetPostedMessageNotifier(wake);        // once: wake() posts a toolkit event
//   ... on that event, on the GUI thread:
//   MSG m;
//   while (PeekPostedMessage(m)) DispatchMessageA(&m);
//
// Any thread may call PostMessageA; wake() runs on the posting thread.
#pragma once

#include "WinApi.h"

#include <cstddef>
#include <functional>

// A message as a component's window-procedure method receives it.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

// Makes a window procedure that calls `method` with a TMessage whose Result
// starts at 0, and gives back Result. The window handle does not reach the
// method. 0 when `method` is empty.
WINAPI_EXPORT WNDPROC MakeObjectInstance(std::function<void(TMessage&)> method);

// Releases a procedure made by MakeObjectInstance (or MakeProcInstance).
// A call already running finishes; later calls through it give 0.
WINAPI_EXPORT void FreeObjectInstance(WNDPROC proc);

// Makes a window with `defaultProc` as its procedure, owned by the calling
// thread; 0 when the handle range is used up. Handles are never reused.
WINAPI_EXPORT HWND CreateWindowHandle(WNDPROC defaultProc);

// Destroys the window and drops the messages waiting for it. Unknown
// handles are ignored.
WINAPI_EXPORT void DestroyWindowHandle(HWND hwnd);

// Called on the posting thread after every message that PostMessageA
// queued, with no lock held; it must be thread-safe and must not dispatch.
// An empty function removes it.
WINAPI_EXPORT void SetPostedMessageNotifier(std::function<void()> notifier);

// Takes the oldest waiting message out of the queue; false when none.
WINAPI_EXPORT bool PeekPostedMessage(MSG& msg);

// How many messages are waiting.
WINAPI_EXPORT std::size_t PostedMessageCount();

// Called inside the catch block when an exception escapes the window
// procedure of a SendMessageA or DispatchMessageA, which then give 0.
// Without a handler (empty function) the exception passes to their caller.
WINAPI_EXPORT void SetWindowProcErrorHandler(std::function<void()> handler);
