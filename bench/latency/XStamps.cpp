/*
 * Gives a program a shared trace file and writes a timed record into it whenever one of the X
 * library calls defined here passes through. The constructor maps the file before main if the
 * environment names one, and the mapping's pointer then serves as the switch: while it is null,
 * stamps are dropped and calls are merely forwarded. Each wrapper finds the real function through
 * Next on first use, stamps and forwards with the arguments unchanged. Event reads are stamped
 * after the real call returns, flushes and image puts before it.
 */
#include "XStamps.h"

#include "Trace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace latency;

namespace {

TraceHeader* gTrace = nullptr;
TraceRecord* gRecords = nullptr;
std::uint8_t gXInputOpcode = 0;

// Before main, on the one thread there is then. The variable goes from the
// environment at once: a program's helpers would otherwise open the same
// file and wipe what it wrote.
__attribute__((constructor)) void OpenTrace() {
  // An unset or empty variable ends the setup here, so the opcode stays 0 and no file is made.
  const char* variable = std::getenv(kTraceVariable);
  if (!variable || !*variable) return;
  // Copied before unsetenv, after which the pointer from getenv may no longer be used.
  const std::string path = variable;
  unsetenv(kTraceVariable);
  // The whole variable goes, with any other library it lists; what is already loaded in this
  // process stays loaded.
  if (const char* preload = std::getenv("LD_PRELOAD"); preload && std::strstr(preload, "vorlix-xstamps"))
    unsetenv("LD_PRELOAD");
  // Before any stamp can be taken: the connection's own calls pass here too.
  gXInputOpcode = vorlix_latency_query_xinput_opcode();
  // Room for 4 << 20 = 4194304 records behind one header.
  constexpr std::uint64_t capacity = 4 << 20;
  const std::size_t size = sizeof(TraceHeader) + capacity * sizeof(TraceRecord);
  // The file must have its full size before the memory is touched: writing to mapped pages past a
  // file's end raises SIGBUS.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, off_t(size)) != 0) std::abort();
  // Shared, so that the records reach the file even if the program ends without any cleanup; the
  // mapping outlives the descriptor closed next.
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) std::abort();
  // Every page touched now, so that no stamp waits for the kernel.
  std::memset(map, 0, size);
  gTrace = static_cast<TraceHeader*>(map);
  gTrace->Capacity = capacity;
  // The records begin right behind the header, where a reader of the file has to look for them.
  gRecords = reinterpret_cast<TraceRecord*>(gTrace + 1);
}

// Looks the name up in the library itself, since a plain call would come back to the wrapper here.
// RTLD_NOLOAD accepts only a library the program has already loaded; without it or the symbol
// there is nothing to forward to, so the process aborts.
void* Next(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  void* f = handle ? dlsym(handle, name) : nullptr;
  if (!f) std::abort();
  return f;
}

}  // namespace

extern "C" {

bool vorlix_latency_tracing() { return gTrace != nullptr; }

std::uint8_t vorlix_latency_xinput_opcode() { return gXInputOpcode; }

// Takes no lock, so any thread may call it. The clock is read before the slot is claimed, so
// neighbouring records of two threads can be slightly out of time order.
void vorlix_latency_stamp(std::int32_t stage, std::int32_t detail) {
  if (!gTrace) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  const std::uint64_t i = std::atomic_ref<std::uint64_t>(gTrace->Count).fetch_add(1, std::memory_order_relaxed);
  // Count goes on rising once the file is full, so it can exceed the number of records stored.
  if (i >= gTrace->Capacity) return;
  // Nanoseconds in one number: 12 s and 345 ns become 12000000345.
  gRecords[i] = {std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec, stage, detail};
}

// The X library's calls, taken over and passed on. Declared here from the
// library's documented signatures, with the handles as plain integers.
struct xcb_connection_t;
struct xcb_generic_event_t;
// Returned by value from the wrappers, so its layout must match the library's own; the other two
// types are only pointed to and can stay incomplete.
struct xcb_void_cookie_t {
  unsigned int sequence;
};

// An event taken off the connection, stamped when it is the pen's.
static xcb_generic_event_t* Read(xcb_generic_event_t* e) {
  if (IsXInputEvent(e, gXInputOpcode)) vorlix_latency_stamp(kXEventRead, 0);
  return e;
}

// The lookup runs once, in the static's initialisation, and uses __func__, so the wrapper's name
// must be exactly the library's. Time spent waiting falls before the stamp.
xcb_generic_event_t* xcb_wait_for_event(xcb_connection_t* c) {
  static auto next = reinterpret_cast<xcb_generic_event_t* (*)(xcb_connection_t*)>(Next("libxcb.so.1", __func__));
  return Read(next(c));
}

// Gives null when no event is there, and Read passes that to its test as well.
xcb_generic_event_t* xcb_poll_for_event(xcb_connection_t* c) {
  static auto next = reinterpret_cast<xcb_generic_event_t* (*)(xcb_connection_t*)>(Next("libxcb.so.1", __func__));
  return Read(next(c));
}

xcb_generic_event_t* xcb_poll_for_queued_event(xcb_connection_t* c) {
  static auto next = reinterpret_cast<xcb_generic_event_t* (*)(xcb_connection_t*)>(Next("libxcb.so.1", __func__));
  return Read(next(c));
}

int xcb_flush(xcb_connection_t* c) {
  static auto next = reinterpret_cast<int (*)(xcb_connection_t*)>(Next("libxcb.so.1", __func__));
  vorlix_latency_stamp(kFlush, 0);
  return next(c);
}

xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* c, std::uint32_t drawable, std::uint32_t gc,
                                    std::uint16_t total_width, std::uint16_t total_height, std::uint16_t src_x,
                                    std::uint16_t src_y, std::uint16_t src_width, std::uint16_t src_height,
                                    std::int16_t dst_x, std::int16_t dst_y, std::uint8_t depth, std::uint8_t format,
                                    std::uint8_t send_event, std::uint32_t shmseg, std::uint32_t offset) {
  using F = xcb_void_cookie_t (*)(xcb_connection_t*, std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t,
                                  std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::int16_t,
                                  std::int16_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t,
                                  std::uint32_t);
  static auto next = reinterpret_cast<F>(Next("libxcb-shm.so.0", __func__));
  // The detail is the area copied, in pixels, not that of the whole shared image: a 100 by 50 part
  // gives 5000.
  vorlix_latency_stamp(kPutImage, src_width * src_height);
  return next(c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height, dst_x, dst_y, depth,
              format, send_event, shmseg, offset);
}

xcb_void_cookie_t xcb_put_image(xcb_connection_t* c, std::uint8_t format, std::uint32_t drawable, std::uint32_t gc,
                                std::uint16_t width, std::uint16_t height, std::int16_t dst_x, std::int16_t dst_y,
                                std::uint8_t left_pad, std::uint8_t depth, std::uint32_t data_len,
                                const std::uint8_t* data) {
  using F = xcb_void_cookie_t (*)(xcb_connection_t*, std::uint8_t, std::uint32_t, std::uint32_t, std::uint16_t,
                                  std::uint16_t, std::int16_t, std::int16_t, std::uint8_t, std::uint8_t,
                                  std::uint32_t, const std::uint8_t*);
  static auto next = reinterpret_cast<F>(Next("libxcb.so.1", __func__));
  vorlix_latency_stamp(kPutImage, width * height);
  return next(c, format, drawable, gc, width, height, dst_x, dst_y, left_pad, depth, data_len, data);
}

}  // extern "C"
