// vorlix-traced: the program as app/vorlix.cpp builds it, plus stamps of
// CLOCK_MONOTONIC at each stage of a pen sample's way to the screen, for
// vorlix-pen-latency's breakdown. The program's own code is the product's,
// untouched: the stamps come from watching it from outside (the toolkit's
// event filters, its handlers wrapped, and the X library's calls, which this
// executable takes over and passes on).
//
// With VORLIX_LATENCY_TRACE=FILE the stamps go into FILE (see Trace.h);
// without it the program runs as the plain one.
#include "Forms.h"
#include "Label.h"
#include "Trace.h"
#include "main.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace latency;

namespace {

TraceHeader* gTrace = nullptr;
TraceRecord* gRecords = nullptr;

void Stamp(std::int32_t stage, std::int32_t detail = 0) {
  if (!gTrace) return;
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  const std::uint64_t i = std::atomic_ref<std::uint64_t>(gTrace->Count).fetch_add(1, std::memory_order_relaxed);
  if (i >= gTrace->Capacity) return;
  gRecords[i] = {std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec, stage, detail};
}

void OpenTrace() {
  const char* path = std::getenv(kTraceVariable);
  if (!path || !*path) return;
  constexpr std::uint64_t capacity = 4 << 20;
  const std::size_t size = sizeof(TraceHeader) + capacity * sizeof(TraceRecord);
  const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, off_t(size)) != 0) std::abort();
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) std::abort();
  // Every page touched now, so that no stamp waits for the kernel.
  std::memset(map, 0, size);
  gTrace = static_cast<TraceHeader*>(map);
  gTrace->Capacity = capacity;
  gRecords = reinterpret_cast<TraceRecord*>(gTrace + 1);
}

// XInput's events reach a client as generic events (type 35).
bool IsGeneric(const void* event) { return event && (static_cast<const std::uint8_t*>(event)[0] & 0x7f) == 35; }

void* Next(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  void* f = handle ? dlsym(handle, name) : nullptr;
  if (!f) std::abort();
  return f;
}

class NativeStamps : public QAbstractNativeEventFilter {
public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type == "xcb_generic_event_t" && IsGeneric(message)) Stamp(kXEventHandled);
    return false;
  }
};

class EventStamps : public QObject {
public:
  EventStamps(QWidget* panel, QWidget* label) : FPanel(panel), FLabel(label) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::TabletMove: Stamp(kTabletEvent); break;
      case QEvent::MouseMove:
        if (watched == FPanel) Stamp(kPanelMove);
        break;
      case QEvent::Paint:
        if (watched == FPanel) Stamp(kPanelPaint);
        else if (watched == FLabel) Stamp(kLabelPaint);
        else Stamp(kOtherPaint);
        break;
      default: break;
    }
    return false;
  }

private:
  QWidget *FPanel, *FLabel;
};

}  // namespace

// The X library's calls that Qt makes, taken over here (this executable
// exports them, so they come first) and passed on.
extern "C" {

struct xcb_connection_t;
struct xcb_generic_event_t;
struct xcb_void_cookie_t {
  unsigned int sequence;
};

__attribute__((visibility("default"))) xcb_generic_event_t* xcb_wait_for_event(xcb_connection_t* c) {
  static auto next = reinterpret_cast<xcb_generic_event_t* (*)(xcb_connection_t*)>(Next("libxcb.so.1", __func__));
  xcb_generic_event_t* e = next(c);
  if (IsGeneric(e)) Stamp(kXEventRead);
  return e;
}

__attribute__((visibility("default"))) xcb_generic_event_t* xcb_poll_for_event(xcb_connection_t* c) {
  static auto next = reinterpret_cast<xcb_generic_event_t* (*)(xcb_connection_t*)>(Next("libxcb.so.1", __func__));
  xcb_generic_event_t* e = next(c);
  if (IsGeneric(e)) Stamp(kXEventRead);
  return e;
}

__attribute__((visibility("default"))) xcb_generic_event_t* xcb_poll_for_queued_event(xcb_connection_t* c) {
  static auto next = reinterpret_cast<xcb_generic_event_t* (*)(xcb_connection_t*)>(Next("libxcb.so.1", __func__));
  xcb_generic_event_t* e = next(c);
  if (IsGeneric(e)) Stamp(kXEventRead);
  return e;
}

__attribute__((visibility("default"))) int xcb_flush(xcb_connection_t* c) {
  static auto next = reinterpret_cast<int (*)(xcb_connection_t*)>(Next("libxcb.so.1", __func__));
  Stamp(kFlush);
  return next(c);
}

__attribute__((visibility("default"))) xcb_void_cookie_t
xcb_shm_put_image(xcb_connection_t* c, std::uint32_t drawable, std::uint32_t gc, std::uint16_t total_width,
                  std::uint16_t total_height, std::uint16_t src_x, std::uint16_t src_y, std::uint16_t src_width,
                  std::uint16_t src_height, std::int16_t dst_x, std::int16_t dst_y, std::uint8_t depth,
                  std::uint8_t format, std::uint8_t send_event, std::uint32_t shmseg, std::uint32_t offset) {
  using F = xcb_void_cookie_t (*)(xcb_connection_t*, std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t,
                                  std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::int16_t,
                                  std::int16_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t,
                                  std::uint32_t);
  static auto next = reinterpret_cast<F>(Next("libxcb-shm.so.0", __func__));
  Stamp(kPutImage, src_width * src_height);
  return next(c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height, dst_x, dst_y, depth,
              format, send_event, shmseg, offset);
}

__attribute__((visibility("default"))) xcb_void_cookie_t
xcb_put_image(xcb_connection_t* c, std::uint8_t format, std::uint32_t drawable, std::uint32_t gc,
              std::uint16_t width, std::uint16_t height, std::int16_t dst_x, std::int16_t dst_y,
              std::uint8_t left_pad, std::uint8_t depth, std::uint32_t data_len, const std::uint8_t* data) {
  using F = xcb_void_cookie_t (*)(xcb_connection_t*, std::uint8_t, std::uint32_t, std::uint32_t, std::uint16_t,
                                  std::uint16_t, std::int16_t, std::int16_t, std::uint8_t, std::uint8_t,
                                  std::uint32_t, const std::uint8_t*);
  static auto next = reinterpret_cast<F>(Next("libxcb.so.1", __func__));
  Stamp(kPutImage, width * height);
  return next(c, format, drawable, gc, width, height, dst_x, dst_y, left_pad, depth, data_len, data);
}

}  // extern "C"

int main() {
  OpenTrace();
  Application->Initialize();
  Application->CreateForm(VorlixForm);
  if (gTrace) {
    static NativeStamps native;
    QCoreApplication::instance()->installNativeEventFilter(&native);
    // Installed last, so it sees each event before the program's own
    // filters (the tablet driver's, the posted messages').
    static EventStamps events(VorlixForm->Panel()->Widget(), VorlixForm->Label2->Widget());
    QCoreApplication::instance()->installEventFilter(&events);
    TPacketEvent packet = VorlixForm->QorxWinTab1->OnPacket;
    VorlixForm->QorxWinTab1->OnPacket = [packet](TObject* Sender, HWND Serial, HWND Handle, TTabletPacket Packet) {
      Stamp(kPacketStart);
      packet(Sender, Serial, Handle, Packet);
      Stamp(kPacketEnd);
    };
  }
  Application->Run();
  return 0;
}
