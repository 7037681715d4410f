/* Window messages, window procedures and run-time library loading under
   their Windows names, for the program and for drivers written in C or C++.

   Every value is 32 bits wide, as on 32-bit Windows: handles (HWND, HCTX,
   HMODULE) and window procedures (WNDPROC) are numbers from tables inside
   libvorlix_windows.so, never pointers. Each kind counts up in a range of its
   own and is never given out twice in a run, so a stale or mixed-up handle
   finds nothing instead of the wrong object.

   Nothing here throws, with one exception by design: an exception thrown by
   a window procedure written in C++ passes through CallWindowProcA to the
   caller, so that a hook's error leaves the whole chain at once. SendMessageA
   and DispatchMessageA hand such an exception to the GUI layer's error
   handler when one is installed (see Messages.h). */
#ifndef VORLIX_WINAPI_H
#define VORLIX_WINAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WINAPI_EXPORT
#define WINAPI_EXPORT __attribute__((visibility("default")))
#endif

typedef uint32_t HWND;
typedef uint32_t HCTX;
typedef uint32_t HMODULE;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef uint32_t WPARAM;
typedef int32_t LPARAM;
typedef int32_t LRESULT;
typedef int32_t BOOL;
typedef int32_t LONG;
typedef const char* LPCSTR;
typedef void* LPVOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* A window procedure as installed on a window: a handle into the procedure
   table. MakeProcInstance (here) and MakeObjectInstance (Messages.h) make
   them. 0 is no procedure: messages to it go nowhere and give 0. */
typedef uint32_t WNDPROC;

/* A plain function that MakeProcInstance turns into a WNDPROC. */
typedef LRESULT (*WNDPROCFN)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

/* The attach entry a library may export as "DllMain". */
typedef BOOL (*DLLMAINPROC)(HMODULE module, DWORD reason, LPVOID reserved);

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

#define GWL_WNDPROC (-4)

#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_USER 0x0400
#define WM_APP 0x8000

/* A posted message as the GUI layer takes it from the queue. */
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
} MSG;

/* Windows and messages */

/* TRUE while the window exists; FALSE for 0, destroyed or unknown handles. */
WINAPI_EXPORT BOOL IsWindow(HWND hwnd);

/* Queues the message for the GUI thread and wakes it; callable from any
   thread. FALSE when the window does not exist or 10 000 messages are
   already waiting. The window's procedure at dispatch time receives it; a
   message whose window is destroyed before then is dropped. */
WINAPI_EXPORT BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

/* Calls the window's current procedure at once and gives its result. Only
   on the thread that created the window: from any other thread, and for a
   window that does not exist, it calls nothing and gives 0. */
WINAPI_EXPORT LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

/* Calls the window's current procedure for a message taken from the queue
   and gives its result; 0 without a call when the window no longer exists. */
WINAPI_EXPORT LRESULT DispatchMessageA(const MSG* msg);

/* GWL_WNDPROC: puts `value` (a WNDPROC) in place as the window's procedure
   and gives the previous one. Gives 0 and changes nothing for a window that
   does not exist or another index. */
WINAPI_EXPORT LONG SetWindowLongA(HWND hwnd, int index, LONG value);

/* GWL_WNDPROC: the window's current procedure; 0 otherwise. */
WINAPI_EXPORT LONG GetWindowLongA(HWND hwnd, int index);

/* Calls `proc` with these arguments, whether or not `hwnd` exists; 0 when
   `proc` is 0 or has been released. */
WINAPI_EXPORT LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam,
                                      LPARAM lParam);

/* Makes a WNDPROC that calls `fn`; 0 when `fn` is null. Release it with
   FreeProcInstance. */
WINAPI_EXPORT WNDPROC MakeProcInstance(WNDPROCFN fn);

/* Releases a WNDPROC made here or by MakeObjectInstance: calls through it
   give 0 from then on, also where it is still installed. 0 and unknown
   handles are ignored. */
WINAPI_EXPORT void FreeProcInstance(WNDPROC proc);

/* Libraries */

/* Loads a shared library and gives its module handle, or 0.
   "name.dll" (".dll" in any case) and "name" without any "." stand for the
   file "libname.so"; any other name without "/" is a file name as it is.
   Such names are looked for in the program's own directory, then in its
   installation's private library folder (found from the program's directory,
   e.g. /usr/bin -> /usr/lib/<arch>/vorlix), then in the directory set with
   SetDllDirectoryA, then in the absolute directories of LD_LIBRARY_PATH,
   those of /etc/ld.so.conf and the standard system library directories;
   never in the current directory. A file there that is no shared library
   for this machine is passed over; the first one that is decides. A name
   starting with "/" is that file (after the same mapping of its last part);
   any other name with "/" or "\" is refused.
   Loading the same file again gives the same handle and counts the load. On
   the first load an exported DllMain is called with DLL_PROCESS_ATTACH;
   when it gives FALSE, it is called with DLL_PROCESS_DETACH, the library is
   unloaded and the result is 0. */
WINAPI_EXPORT HMODULE LoadLibraryA(LPCSTR name);

/* Undoes one load. The last one calls DllMain with DLL_PROCESS_DETACH and
   unloads the library. FALSE for a handle that is not loaded. */
WINAPI_EXPORT BOOL FreeLibrary(HMODULE module);

/* The address of a name that the library itself exports (not one of the
   libraries it depends on), or NULL. */
WINAPI_EXPORT void* GetProcAddress(HMODULE module, LPCSTR name);

/* Sets the one directory searched after the program's own folders; NULL or ""
   removes it. A path that does not start with "/" is refused with FALSE. */
WINAPI_EXPORT BOOL SetDllDirectoryA(LPCSTR path);

#ifdef __cplusplus
}
#endif

#endif
