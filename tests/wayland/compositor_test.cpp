// The tests' compositor as a benchmark needs it, seen from a plain client of
// its own: frame callbacks on a display's clock, an output of scale 2 and
// buffers drawn at it, the watch that tells when a commit first shows new
// ink at given points or in given rectangles, the time at which a tablet
// frame went out, and the data device manager that GTK needs.
#include "CompositorProcess.h"

#include "tablet-unstable-v2-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kInk = 0x102030, kRed = 0xFF0000;

std::int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Rect {
  int X, Y, W, H;
};

// What a commit brings: a buffer of XRGB pixels, its scale, its damage in
// surface units and in buffer pixels.
struct Picture {
  int Width = 0, Height = 0, Scale = 1;
  std::vector<std::uint32_t> Pixels;
  std::vector<Rect> Damage, BufferDamage;

  Picture(int w, int h, int scale) : Width(w), Height(h), Scale(scale), Pixels(std::size_t(w) * h, kWhite) {}
  Picture& Set(int x, int y, std::uint32_t colour) {
    Pixels[std::size_t(y) * Width + x] = colour;
    return *this;
  }
};

// A client with one toplevel window, which it draws into by hand.
class Client {
public:
  explicit Client(const std::string& socket) {
    FDisplay = wl_display_connect(socket.c_str());
    if (!FDisplay) return;
    FRegistry = wl_display_get_registry(FDisplay);
    wl_registry_add_listener(FRegistry, &kRegistry, this);
    wl_display_roundtrip(FDisplay);  // the globals
    wl_display_roundtrip(FDisplay);  // what the output says of itself
  }

  ~Client() {
    if (!FDisplay) return;
    for (wl_proxy* p : FTabletObjects) wl_proxy_destroy(p);
    if (FTabletSeat) zwp_tablet_seat_v2_destroy(FTabletSeat);
    if (FToplevel) xdg_toplevel_destroy(FToplevel);
    if (FXdgSurface) xdg_surface_destroy(FXdgSurface);
    if (FSurface) wl_surface_destroy(FSurface);
    if (FTablets) zwp_tablet_manager_v2_destroy(FTablets);
    if (FDataDevices) wl_data_device_manager_destroy(FDataDevices);
    if (FSeat) wl_seat_destroy(FSeat);
    if (FOutput) wl_output_destroy(FOutput);
    if (FWmBase) xdg_wm_base_destroy(FWmBase);
    if (FShm) wl_shm_destroy(FShm);
    if (FCompositor) wl_compositor_destroy(FCompositor);
    wl_registry_destroy(FRegistry);
    wl_display_disconnect(FDisplay);
  }

  bool Connected() const { return FDisplay && FCompositor && FShm && FWmBase && FOutput; }

  // A toplevel with the title, configured and ready for buffers.
  void OpenWindow(const char* title) {
    FSurface = wl_compositor_create_surface(FCompositor);
    wl_surface_add_listener(FSurface, &kSurface, this);
    FXdgSurface = xdg_wm_base_get_xdg_surface(FWmBase, FSurface);
    xdg_surface_add_listener(FXdgSurface, &kXdgSurface, this);
    FToplevel = xdg_surface_get_toplevel(FXdgSurface);
    xdg_toplevel_add_listener(FToplevel, &kToplevel, this);
    xdg_toplevel_set_title(FToplevel, title);
    wl_surface_commit(FSurface);
    wl_display_roundtrip(FDisplay);
  }

  // Commits the picture, asking for a frame callback when frame is set;
  // back once the compositor has handled the commit.
  void Commit(const Picture& p, bool frame = false) {
    const std::size_t bytes = p.Pixels.size() * 4;
    const int fd = memfd_create("vx-compositor-test", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(bytes)), 0);
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    std::memcpy(map, p.Pixels.data(), bytes);
    munmap(map, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(FShm, fd, int(bytes));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, p.Width, p.Height, p.Width * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_set_buffer_scale(FSurface, p.Scale);
    wl_surface_attach(FSurface, buffer, 0, 0);
    for (const Rect& r : p.Damage) wl_surface_damage(FSurface, r.X, r.Y, r.W, r.H);
    for (const Rect& r : p.BufferDamage) wl_surface_damage_buffer(FSurface, r.X, r.Y, r.W, r.H);
    if (frame) {
      wl_callback* callback = wl_surface_frame(FSurface);
      wl_callback_add_listener(callback, &kFrame, this);
    }
    wl_surface_commit(FSurface);
    wl_display_roundtrip(FDisplay);
    wl_buffer_destroy(buffer);
  }

  // Waits for the frame callback of the last commit.
  void AwaitFrame() {
    while (!FFrameDone && wl_display_dispatch(FDisplay) >= 0) {
    }
  }

  // Takes whether the frame callback has come, and forgets it.
  bool FrameDone() {
    const bool done = FFrameDone;
    FFrameDone = false;
    return done;
  }

  // The tablet seat, whose tools the compositor can then aim at the window.
  void JoinTabletSeat() {
    FTabletSeat = zwp_tablet_manager_v2_get_tablet_seat(FTablets, FSeat);
    zwp_tablet_seat_v2_add_listener(FTabletSeat, &kTabletSeat, this);
    wl_display_roundtrip(FDisplay);
  }

  void Roundtrip() { wl_display_roundtrip(FDisplay); }

  bool OffersDataDevices() const { return FDataDevices != nullptr; }

  // The seat's data device, and a selection set through it: whether the
  // connection is free of protocol errors after.
  bool TakesASelection() {
    wl_data_device* device = wl_data_device_manager_get_data_device(FDataDevices, FSeat);
    wl_data_source* source = wl_data_device_manager_create_data_source(FDataDevices);
    wl_data_source_offer(source, "text/plain");
    wl_data_device_set_selection(device, source, 0);
    wl_display_roundtrip(FDisplay);
    wl_data_source_destroy(source);
    wl_data_device_release(device);
    wl_display_roundtrip(FDisplay);
    return wl_display_get_error(FDisplay) == 0;
  }

  // Whether events wait unread on the connection.
  bool EventsWaiting() {
    pollfd p{wl_display_get_fd(FDisplay), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

  int OutputScale = 0, ModeWidth = 0, ModeHeight = 0;
  bool Entered = false;  // the window is told it is on the output

private:
  static Client* Of(void* data) { return static_cast<Client*>(data); }

  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    Client* c = Of(data);
    auto bind = [&](const wl_interface* i, std::uint32_t version) {
      return wl_registry_bind(registry, name, i, version);
    };
    const std::string is = interface;
    if (is == "wl_compositor") c->FCompositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    else if (is == "wl_shm") c->FShm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    else if (is == "wl_seat") c->FSeat = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
    else if (is == "wl_data_device_manager")
      c->FDataDevices = static_cast<wl_data_device_manager*>(bind(&wl_data_device_manager_interface, 3));
    else if (is == "zwp_tablet_manager_v2")
      c->FTablets = static_cast<zwp_tablet_manager_v2*>(bind(&zwp_tablet_manager_v2_interface, 1));
    else if (is == "xdg_wm_base") {
      c->FWmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
      xdg_wm_base_add_listener(c->FWmBase, &kWmBase, c);
    } else if (is == "wl_output") {
      c->FOutput = static_cast<wl_output*>(bind(&wl_output_interface, 2));
      wl_output_add_listener(c->FOutput, &kOutput, c);
    }
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kRegistry{Global, GlobalRemove};

  static void Ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
  static constexpr xdg_wm_base_listener kWmBase{Ping};

  static void Geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       const char*, const char*, std::int32_t) {}
  static void Mode(void* data, wl_output*, std::uint32_t, std::int32_t w, std::int32_t h, std::int32_t) {
    Of(data)->ModeWidth = w;
    Of(data)->ModeHeight = h;
  }
  static void OutputDone(void*, wl_output*) {}
  static void Scale(void* data, wl_output*, std::int32_t scale) { Of(data)->OutputScale = scale; }
  static constexpr wl_output_listener kOutput{Geometry, Mode, OutputDone, Scale, nullptr, nullptr};

  static void Enter(void* data, wl_surface*, wl_output* output) { Of(data)->Entered = output == Of(data)->FOutput; }
  static void Leave(void*, wl_surface*, wl_output*) {}
  static constexpr wl_surface_listener kSurface{Enter, Leave};

  static void Configure(void*, xdg_surface* surface, std::uint32_t serial) { xdg_surface_ack_configure(surface, serial); }
  static constexpr xdg_surface_listener kXdgSurface{Configure};

  static void ToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
  static void Close(void*, xdg_toplevel*) {}
  static constexpr xdg_toplevel_listener kToplevel{ToplevelConfigure, Close, nullptr, nullptr};

  static void Done(void* data, wl_callback* callback, std::uint32_t) {
    Of(data)->FFrameDone = true;
    wl_callback_destroy(callback);
  }
  static constexpr wl_callback_listener kFrame{Done};

  // What the tablet seat announces is only kept, to be let go at the end.
  static void Announced(void* data, zwp_tablet_seat_v2*, void* object) {
    Of(data)->FTabletObjects.push_back(static_cast<wl_proxy*>(object));
  }
  static void TabletAdded(void* data, zwp_tablet_seat_v2* seat, zwp_tablet_v2* tablet) { Announced(data, seat, tablet); }
  static void ToolAdded(void* data, zwp_tablet_seat_v2* seat, zwp_tablet_tool_v2* tool) { Announced(data, seat, tool); }
  static void PadAdded(void* data, zwp_tablet_seat_v2* seat, zwp_tablet_pad_v2* pad) { Announced(data, seat, pad); }
  static constexpr zwp_tablet_seat_v2_listener kTabletSeat{TabletAdded, ToolAdded, PadAdded};

  wl_display* FDisplay = nullptr;
  wl_registry* FRegistry = nullptr;
  wl_compositor* FCompositor = nullptr;
  wl_shm* FShm = nullptr;
  wl_seat* FSeat = nullptr;
  wl_output* FOutput = nullptr;
  xdg_wm_base* FWmBase = nullptr;
  zwp_tablet_manager_v2* FTablets = nullptr;
  wl_data_device_manager* FDataDevices = nullptr;
  zwp_tablet_seat_v2* FTabletSeat = nullptr;
  std::vector<wl_proxy*> FTabletObjects;
  wl_surface* FSurface = nullptr;
  xdg_surface* FXdgSurface = nullptr;
  xdg_toplevel* FToplevel = nullptr;
  bool FFrameDone = false;
};

// A compositor of the test's own, with the options given, and one client.
class CompositorTest : public ::testing::Test {
protected:
  void Start(const std::vector<std::string>& options) {
    static int started = 0;
    const std::string socket = "vorlix-compositor-test-" + std::to_string(getpid()) + "-" + std::to_string(++started);
    ASSERT_EQ(FCompositor.Start(VX_COMPOSITOR, socket, options), "");
    FClient = std::make_unique<Client>(socket);
    ASSERT_TRUE(FClient->Connected());
  }

  // The window's id in "windows", or 0.
  int WindowId(const char* title) {
    const std::string windows = FCompositor.Send("windows");
    const std::regex entry(std::string(R"re(\{"id":(\d+),"role":"toplevel","title":")re") + title + "\"");
    std::smatch m;
    return std::regex_search(windows, m, entry) ? std::stoi(m[1]) : 0;
  }

  // Opens a window and shows the picture in it: gives the window's id.
  int Window(const Picture& first) {
    FClient->OpenWindow("watched");
    FClient->Commit(first);
    return WindowId("watched");
  }

  void TearDown() override {
    FClient.reset();
    EXPECT_TRUE(FCompositor.Stop()) << "the compositor did not end cleanly";
  }

  CompositorProcess FCompositor;
  std::unique_ptr<Client> FClient;
};

TEST_F(CompositorTest, FrameCallbacksAreAnsweredAtTheirCommitByDefault) {
  Start({});
  Window(Picture(8, 8, 1));
  FClient->Commit(Picture(8, 8, 1), true);
  // Answered before the roundtrip that Commit waits for.
  EXPECT_TRUE(FClient->FrameDone());
}

TEST_F(CompositorTest, AtAFrameRateFrameCallbacksComeAtTheDisplaysTicks) {
  Start({"--frame-hz", "60"});
  Window(Picture(8, 8, 1));
  // Each callback at a tick after its commit, and each at a later tick than
  // the one before, the first no sooner than a period before its commit:
  // n of them take more than n - 2 periods, however late each is read.
  constexpr int kFrames = 12;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    FClient->Commit(Picture(8, 8, 1), true);
    FClient->AwaitFrame();
    ASSERT_TRUE(FClient->FrameDone()) << "frame " << i << " never came";
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(ms, (kFrames - 2) * 1000.0 / 60) << "frame callbacks answered faster than 60 Hz";
}

// "tick" tells when the display's next tick comes, so that a sample can be
// placed in a frame: a frame callback asked for now is answered by then,
// and ticks lie whole periods apart.
TEST_F(CompositorTest, TheNextTickIsWhenAFrameCallbackAskedForNowIsAnswered) {
  Start({"--frame-hz", "60"});
  Window(Picture(8, 8, 1));
  constexpr std::int64_t kPeriod = 16666667;
  const auto next = [&] {
    const std::string answer = FCompositor.Send("tick");
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return std::stoll(answer.substr(3));
  };
  const std::int64_t before = MonotonicNs(), first = next();
  EXPECT_GT(first, before);
  EXPECT_LE(first, before + kPeriod + 1000000) << "the next tick is more than a period away";
  FClient->Commit(Picture(8, 8, 1), true);
  FClient->AwaitFrame();
  ASSERT_TRUE(FClient->FrameDone());
  EXPECT_GE(MonotonicNs(), first) << "the frame came before the tick said";
  const std::int64_t later = next(), periods = (later - first + kPeriod / 2) / kPeriod;
  EXPECT_GE(periods, 1);
  EXPECT_LE(std::llabs(later - first - periods * kPeriod), 1000) << "ticks " << later - first << " ns apart";
}

TEST_F(CompositorTest, WithoutAFrameRateThereIsNoTick) {
  Start({});
  EXPECT_EQ(FCompositor.Send("tick").rfind("err", 0), 0u);
}

TEST_F(CompositorTest, AtScale2TheOutputSaysSoAndAWindowsBufferIsKeptPixelForPixel) {
  Start({"--scale", "2", "--size", "640x400"});
  EXPECT_EQ(FClient->OutputScale, 2);
  EXPECT_EQ(FClient->ModeWidth, 1280);
  EXPECT_EQ(FClient->ModeHeight, 800);
  // 30 by 20 units at 2 pixels each; an asymmetric mark, to catch a buffer
  // read turned or with red and blue swapped.
  Picture p(60, 40, 2);
  p.Set(1, 0, kRed).Set(58, 39, kInk);
  p.BufferDamage = {{0, 0, 60, 40}};
  const int id = Window(p);
  ASSERT_NE(id, 0);
  FClient->Roundtrip();
  EXPECT_TRUE(FClient->Entered) << "the window was not told which output it is on";
  const std::string windows = FCompositor.Send("windows");
  EXPECT_NE(windows.find(R"("width":30,"height":20,"scale":2)"), std::string::npos) << windows;

  const std::string path = testing::TempDir() + "vx-compositor-scale2.ppm";
  ASSERT_EQ(FCompositor.Send("dump " + std::to_string(id) + " " + path), "ok 60 40 2");
  std::ifstream f(path, std::ios::binary);
  const std::string ppm((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string header = "P6\n60 40\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 60 * 40 * 3);
  ASSERT_EQ(ppm.substr(0, header.size()), header);
  auto rgb = [&](int x, int y) {
    const std::size_t at = header.size() + (std::size_t(y) * 60 + x) * 3;
    return std::uint32_t(std::uint8_t(ppm[at])) << 16 | std::uint32_t(std::uint8_t(ppm[at + 1])) << 8 |
           std::uint8_t(ppm[at + 2]);
  };
  EXPECT_EQ(rgb(1, 0), kRed);
  EXPECT_EQ(rgb(58, 39), kInk);
  EXPECT_EQ(rgb(0, 0), kWhite);
  std::remove(path.c_str());
}

// The watched points, in units at scale 2: (10.5, 5) is the buffer's pixel
// (21, 10), (20, 7.25) its pixel (40, 14).
const char* const kWatched = "10.5 5 20 7.25";

TEST_F(CompositorTest, AWatchFiresAtTheCommitThatDamagesEveryPointAndChangesItsPixel) {
  Start({"--scale", "2"});
  const int id = Window(Picture(80, 60, 2));
  ASSERT_NE(id, 0);
  auto inked = [](Picture p) { return std::move(p.Set(21, 10, kInk).Set(40, 14, kInk)); };
  const struct {
    const char* What;
    Picture Commit;
    bool Ink;
  } cases[] = {
      {"damage in units over both", [&] { Picture p = inked(Picture(80, 60, 2)); p.Damage = {{10, 5, 1, 1}, {20, 7, 1, 1}}; return p; }(), true},
      {"damage in pixels over both", [&] { Picture p = inked(Picture(80, 60, 2)); p.BufferDamage = {{21, 10, 1, 1}, {40, 14, 1, 1}}; return p; }(), true},
      {"no damage", inked(Picture(80, 60, 2)), false},
      {"damage over the first only", [&] { Picture p = inked(Picture(80, 60, 2)); p.Damage = {{0, 0, 15, 15}}; return p; }(), false},
      // The units' numbers taken as pixels lie elsewhere.
      {"damage in pixels at the units' numbers", [&] { Picture p = inked(Picture(80, 60, 2)); p.BufferDamage = {{10, 5, 1, 1}, {20, 7, 1, 1}}; return p; }(), false},
      {"damage over both, no pixel changed", [] { Picture p(80, 60, 2); p.Damage = {{0, 0, 40, 30}}; return p; }(), false},
      {"damage over both, one pixel changed", [] { Picture p(80, 60, 2); p.Set(21, 10, kInk); p.Damage = {{0, 0, 40, 30}}; return p; }(), false},
      // A buffer of another size is new all over.
      {"a larger buffer, no damage", [] { Picture p(100, 60, 2); p.Set(21, 10, kInk).Set(40, 14, kInk); return p; }(), true},
  };
  for (const auto& c : cases) {
    Picture white(80, 60, 2);
    white.Damage = {{0, 0, 40, 30}};
    FClient->Commit(white);
    const std::string answer = FCompositor.Send("watch " + std::to_string(id) + " " + kWatched);
    ASSERT_TRUE(std::regex_match(answer, std::regex(R"(ok \d+)"))) << c.What << ": " << answer;
    const std::string watch = answer.substr(3);
    const std::int64_t before = MonotonicNs();
    FClient->Commit(c.Commit);
    const std::int64_t after = MonotonicNs();
    // Printed as the commit was handled, before the roundtrip's answer.
    const std::optional<std::string> ink = FCompositor.NextInk(after);
    ASSERT_EQ(ink.has_value(), c.Ink) << c.What << ": " << ink.value_or("no ink");
    if (!c.Ink) continue;
    long long ns = 0;
    int window = 0;
    unsigned fired = 0;
    ASSERT_EQ(std::sscanf(ink->c_str(), "ink %d %u %lld", &window, &fired, &ns), 3) << *ink;
    EXPECT_EQ(window, id) << c.What;
    EXPECT_EQ(std::to_string(fired), watch) << c.What;
    EXPECT_TRUE(before <= ns && ns <= after) << c.What << ": the commit read at " << ns << ", not between "
                                             << before << " and " << after;
  }
}

// Rectangles in units at scale 2: the first holds the buffer's pixels
// (20, 10) to (25, 15), the second (40, 10) to (43, 13).
const char* const kWatchedAreas = "10 5 12.5 7.5 20 5 21.5 6.5";

TEST_F(CompositorTest, AWatchOfRectanglesFiresOnceEachHasADamagedPixelChanged) {
  Start({"--scale", "2"});
  const int id = Window(Picture(80, 60, 2));
  ASSERT_NE(id, 0);
  auto damaged = [](Picture p) {
    p.Damage = {{0, 0, 40, 30}};
    return p;
  };
  const struct {
    const char* What;
    Picture Commit;
    bool Ink;
  } cases[] = {
      {"a pixel changed in each, at their far corners",
       damaged(std::move(Picture(80, 60, 2).Set(25, 15, kInk).Set(43, 13, kInk))), true},
      {"a pixel changed in each, at their near corners",
       damaged(std::move(Picture(80, 60, 2).Set(20, 10, kInk).Set(40, 10, kInk))), true},
      {"in the first only", damaged(std::move(Picture(80, 60, 2).Set(22, 12, kInk))), false},
      {"in each, one just outside it", damaged(std::move(Picture(80, 60, 2).Set(22, 12, kInk).Set(44, 12, kInk))), false},
      {"in each, damage over one of them only",
       [] { Picture p(80, 60, 2); p.Set(22, 12, kInk).Set(41, 11, kInk); p.BufferDamage = {{40, 10, 4, 4}}; return p; }(),
       false},
  };
  for (const auto& c : cases) {
    FClient->Commit(damaged(Picture(80, 60, 2)));
    const std::string answer = FCompositor.Send("watch-any " + std::to_string(id) + " " + kWatchedAreas);
    ASSERT_TRUE(std::regex_match(answer, std::regex(R"(ok \d+)"))) << c.What << ": " << answer;
    FClient->Commit(c.Commit);
    const std::optional<std::string> ink = FCompositor.NextInk(MonotonicNs() + 200000000);
    EXPECT_EQ(ink.has_value(), c.Ink) << c.What << ": " << ink.value_or("no ink");
    if (ink) {
      EXPECT_EQ(ink->rfind("ink " + std::to_string(id) + " " + answer.substr(3) + " ", 0), 0u) << *ink;
    }
  }
  const std::string w = std::to_string(id);
  for (const std::string& line : {"watch-any " + w + " 1 1 2", "watch-any " + w + " 2 2 1 1",
                                  "watch-any " + w + " 1 1 40 2", "watch-any " + w})
    EXPECT_EQ(FCompositor.Send(line).rfind("err", 0), 0u) << line;
}

TEST_F(CompositorTest, AWatchGathersDamageOverCommitsAndFiresOnce) {
  Start({"--scale", "2"});
  const int id = Window(Picture(80, 60, 2));
  ASSERT_EQ(FCompositor.Send("watch " + std::to_string(id) + " " + kWatched), "ok 1");
  Picture first(80, 60, 2), second(80, 60, 2);
  first.Set(21, 10, kInk).Damage = {{10, 5, 1, 1}};
  second.Set(21, 10, kInk).Set(40, 14, kInk).Damage = {{20, 7, 1, 1}};
  FClient->Commit(first);
  FCompositor.Send("windows");
  EXPECT_EQ(FCompositor.TakeInks().size(), 0u) << "fired with the second point unchanged";
  FClient->Commit(second);
  FCompositor.Send("windows");
  const std::vector<std::string> inks = FCompositor.TakeInks();
  ASSERT_EQ(inks.size(), 1u);
  EXPECT_EQ(inks[0].rfind("ink " + std::to_string(id) + " 1 ", 0), 0u) << inks[0];
  Picture third = second;
  third.Set(22, 10, kRed).Set(41, 14, kRed).Damage = {{0, 0, 40, 30}};
  FClient->Commit(third);
  FCompositor.Send("windows");
  EXPECT_EQ(FCompositor.TakeInks().size(), 0u) << "a watch fired twice";
}

TEST_F(CompositorTest, AWatchNeedsPointsOnAWindowsBuffer) {
  Start({});
  FClient->OpenWindow("watched");
  const int id = WindowId("watched");
  ASSERT_NE(id, 0);
  const std::string w = std::to_string(id);
  EXPECT_EQ(FCompositor.Send("watch " + w + " 1 1").rfind("err", 0), 0u) << "a watch on a window that shows nothing";
  FClient->Commit(Picture(40, 30, 1));
  const std::string refused[] = {
      "watch",
      "watch 99 1 1",
      "watch " + w,
      "watch " + w + " 1",
      "watch " + w + " 1 1 2",
      "watch " + w + " 40 1",
      "watch " + w + " 1 -0.5",
      "watch " + w + " 1 1 x",
  };
  for (const std::string& line : refused) EXPECT_EQ(FCompositor.Send(line).rfind("err", 0), 0u) << line;
  EXPECT_EQ(FCompositor.Send("watch " + w + " 39.9 29.9 0 0"), "ok 1");
}

// GTK 3 takes no seat without a data device manager; the other programs
// see none unless it is asked for.
TEST_F(CompositorTest, NoDataDeviceManagerUnlessAskedFor) {
  Start({});
  EXPECT_FALSE(FClient->OffersDataDevices());
}

TEST_F(CompositorTest, AskedForADataDeviceManagerItTakesASeatsDeviceAndASelection) {
  Start({"--data-device"});
  ASSERT_TRUE(FClient->OffersDataDevices());
  EXPECT_TRUE(FClient->TakesASelection()) << "a protocol error";
}

TEST_F(CompositorTest, AToolsFrameIsStampedAsItIsWrittenAndOnTheClientsSocketByTheAnswer) {
  Start({});
  FClient->JoinTabletSeat();
  EXPECT_EQ(FCompositor.Send("frame pen").rfind("err", 0), 0u) << "a frame for a tool not there";
  ASSERT_EQ(FCompositor.Send("tablet add Test tablet"), "ok");
  ASSERT_EQ(FCompositor.Send("tool add pen 1"), "ok");
  FClient->Roundtrip();
  const int id = Window(Picture(40, 30, 1));
  ASSERT_EQ(FCompositor.Send("prox pen " + std::to_string(id) + " 5 5"), "ok");
  ASSERT_EQ(FCompositor.Send("motion pen 6 6 1000"), "ok");
  FClient->Roundtrip();
  ASSERT_FALSE(FClient->EventsWaiting());
  const std::int64_t before = MonotonicNs();
  const std::string answer = FCompositor.Send("frame pen");
  const std::int64_t after = MonotonicNs();
  long long ns = 0;
  ASSERT_EQ(std::sscanf(answer.c_str(), "ok %lld", &ns), 1) << answer;
  EXPECT_TRUE(before <= ns && ns <= after) << ns << " is not between " << before << " and " << after;
  EXPECT_TRUE(FClient->EventsWaiting()) << "the answer came before the frame was sent";
}

}  // namespace
