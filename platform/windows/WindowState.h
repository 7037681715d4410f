// The window table, the procedure table and the posted-message queue, behind
// one lock: drivers post from their own threads while the GUI thread looks up
// procedures, and one lock keeps "window exists" and "message queued" in step.
// Internal to libvorlix_windows.
#pragma once

#include "WinApi.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace winapi {

using ProcFunction = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

struct Window {
  WNDPROC Proc;
  std::thread::id Owner;
};

struct WindowState {
  std::mutex Lock;
  std::unordered_map<HWND, Window> Windows;
  // Shared so that a call already running survives the procedure's release.
  std::unordered_map<WNDPROC, std::shared_ptr<const ProcFunction>> Procs;
  std::deque<MSG> Posted;
  std::shared_ptr<const std::function<void()>> Notifier;
  std::shared_ptr<const std::function<void()>> ErrorHandler;
  HWND NextWindow = 0x00010000;
  WNDPROC NextProc = 0x40000000;
};

// Never destroyed: a driver thread may still post while the process exits.
WindowState& State();

// Handle ranges; a handle of one kind never falls into another's range.
constexpr HWND LastWindow = 0x0FFFFFFF;
constexpr WNDPROC LastProc = 0x7FFFFFFF;

// Windows' default limit of messages waiting in one queue.
constexpr std::size_t PostedMessageLimit = 10000;

// The procedure currently installed on `hwnd`, or null. Caller holds Lock.
std::shared_ptr<const ProcFunction> CurrentProcLocked(HWND hwnd);

// Runs a window procedure for SendMessageA and DispatchMessageA, handing an
// escaping exception to the installed error handler.
LRESULT Deliver(const ProcFunction& proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace winapi
