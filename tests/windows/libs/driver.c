/* A driver written in C against WinApi.h alone. Its DllMain reports every
   call to the window named in VORLIX_TEST_WINDOW, as (VX_DLLMAIN, reason,
   module), and answers VX_ATTACH_RESULT to the attach. */
#include "WinApi.h"

#include <pthread.h>
#include <stdlib.h>

#define VX_DLLMAIN (WM_USER + 1)

static HWND ReportWindow(void) {
  const char* text = getenv("VORLIX_TEST_WINDOW");
  return text ? (HWND)strtoul(text, NULL, 0) : 0;
}

WINAPI_EXPORT BOOL DllMain(HMODULE module, DWORD reason, LPVOID reserved) {
  (void)reserved;
  PostMessageA(ReportWindow(), VX_DLLMAIN, reason, (LPARAM)module);
  return reason == DLL_PROCESS_ATTACH ? VX_ATTACH_RESULT : TRUE;
}

WINAPI_EXPORT BOOL DriverPost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostMessageA(hwnd, msg, wParam, lParam);
}

WINAPI_EXPORT LRESULT DriverSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(hwnd, msg, wParam, lParam);
}

WINAPI_EXPORT BOOL DriverIsWindow(HWND hwnd) {
  return IsWindow(hwnd);
}

struct Burst {
  HWND Window;
  UINT Message;
  int Count;
  int Accepted;
};

static void* PostBurst(void* arg) {
  struct Burst* burst = (struct Burst*)arg;
  int i;
  for (i = 0; i < burst->Count; ++i)
    if (PostMessageA(burst->Window, burst->Message, (WPARAM)i, -i)) ++burst->Accepted;
  return NULL;
}

/* Posts `count` messages (wParam 0, 1, ...; lParam the negated index) from a
   thread of the driver's own, as a driver does for pen input; gives how
   many were accepted, or -1 when the thread could not start. */
WINAPI_EXPORT int DriverPostFromThread(HWND hwnd, UINT msg, int count) {
  struct Burst burst = {hwnd, msg, count, 0};
  pthread_t thread;
  if (pthread_create(&thread, NULL, PostBurst, &burst) != 0) return -1;
  pthread_join(thread, NULL);
  return burst.Accepted;
}
