/*
 * Runs a compositor as a child process and drives it with lines of text, for one program under
 * test. The constructor makes a temporary folder, starts the compositor there and plugs in the
 * tablet and pen; the destructor undoes this. Requests go through Expect(), which throws unless
 * the answer begins with "ok", so callers need no checks of their own. Pen changes are sent first
 * and then closed by "frame pen". To time a sample, a caller sets a watch with WatchAny(), moves
 * the pen with Move() and passes the watch to WaitInk().
 */
#include "CompositorDisplay.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace latency {

namespace {

constexpr const char* kTablet = "Bench tablet";
// Goes out in decimal, as 4660. Later commands call the tool "pen" and do not repeat the serial.
constexpr int kPenSerial = 0x1234;
// evdev key codes
const std::map<std::string, int> kKeys = {{"1", 2}, {"2", 3}, {"3", 4}, {"4", 5}, {"5", 6},  {"6", 7},
                                          {"7", 8}, {"8", 9}, {"9", 10}, {"0", 11}, {"a", 30}, {"f", 33},
                                          {"Return", 28}, {"ctrl", 29}, {"alt", 56}};
// Bits of the mask sent with "mods": ctrl and alt together give 12. A modifier needs an entry in
// kKeys as well, since Key() looks it up in both maps.
const std::map<std::string, int> kModifiers = {{"ctrl", 4}, {"alt", 8}};

// Keeps fractions of a unit: at scale 2, pixel 101 becomes 50.5000.
std::string Units(double pixels, int scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", pixels / scale);
  return text;
}

}  // namespace

CompositorDisplay::CompositorDisplay(const std::string& binary, const std::string& name, int scale, bool dataDevice,
                                     int width, int height)
    : FScale(scale) {
  char folder[] = "/tmp/vorlix-wayland-latency-XXXXXX";
  // mkdtemp writes the final name over the X's, so folder has to be a writable array.
  if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
  FFolder = folder;
  FRun = FFolder + "/run";
  std::filesystem::create_directories(FFolder + "/home");
  std::filesystem::create_directories(FRun);
  chmod(FRun.c_str(), 0700);  // Qt insists
  std::vector<std::string> args = {"--frame-hz", "60", "--scale", std::to_string(scale)};
  if (dataDevice) args.push_back("--data-device");
  if (width > 0) args.insert(args.end(), {"--size", std::to_string(width) + "x" + std::to_string(height)});
  // The process id keeps the names of simultaneous runs apart. Start() gives an empty string on
  // success and the reason otherwise.
  const std::string why =
      FCompositor.Start(binary, "vorlix-latency-" + name + "-" + std::to_string(getpid()), args, FRun);
  if (!why.empty()) throw std::runtime_error("the compositor did not start: " + why);
  // Plugged in before the program starts, so that its driver finds it.
  Expect(std::string("tablet add ") + kTablet);
  Expect("tool add pen " + std::to_string(kPenSerial));
}

CompositorDisplay::~CompositorDisplay() {
  // Stopped before the folder is removed, as its socket and files lie in there. The error code
  // keeps a failed removal from throwing out of the destructor.
  FCompositor.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
}

std::vector<std::string> CompositorDisplay::ProgramEnv() const {
  return {"PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C.UTF-8", "HOME=" + FFolder + "/home",
          "XDG_RUNTIME_DIR=" + FRun, "WAYLAND_DISPLAY=" + FCompositor.Socket(), "QT_QPA_PLATFORM=wayland",
          "GDK_BACKEND=wayland",
          "XDG_SESSION_TYPE=wayland",
          // Without Qt's own frame, window and surface coordinates agree.
          "QT_WAYLAND_DISABLE_WINDOWDECORATION=1",
          // No session bus: nothing may start one that outlives the run.
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + FFolder + "/no-bus"};
}

void CompositorDisplay::GiveTo(uid_t user, gid_t group) {
  // The runtime folder is open to its owner alone, so the new user gets in by owning it. The
  // socket must already exist, which the constructor has seen to.
  for (const std::string& path : {FFolder + "/home", FRun, FRun + "/" + FCompositor.Socket()})
    if (chown(path.c_str(), user, group) != 0) throw std::runtime_error("cannot give " + path + " to its user");
  // Only the way through to them: the folder holds the root's logs.
  chmod(FFolder.c_str(), 0711);
}

Child CompositorDisplay::Run(const std::string& program, const std::vector<std::string>& more, const std::string& log) {
  std::vector<std::string> env = ProgramEnv();
  env.insert(env.end(), more.begin(), more.end());
  return Child({program}, env, log);
}

std::string CompositorDisplay::Expect(const std::string& line) {
  const std::string answer = FCompositor.Send(line);
  if (answer.rfind("ok", 0) != 0) throw std::runtime_error("compositor: " + line + " gave " + answer);
  return answer;
}

int CompositorDisplay::WaitWindow(const std::string& title, const std::function<void()>& alive) {
  // The title goes into the pattern as it is, so characters such as "(" or "." act as regex
  // syntax. Requiring a commit count of at least 1 passes over a window that has drawn nothing
  // yet.
  const std::regex entry(R"re(\{"id":(\d+),"role":"toplevel","title":")re" + title +
                         R"re(","app_id":"[^"]*","width":\d+,"height":\d+,"scale":\d+,"commits":([1-9]\d*))re");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const std::string windows = Expect("windows");
    std::smatch m;
    if (std::regex_search(windows, m, entry)) return std::stoi(m[1]);
    // Called after each look that finds no window, so the caller can end the wait early by
    // throwing.
    alive();
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("no window titled " + title + " within a minute: " + windows);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

std::optional<bool> CompositorDisplay::PopupShown() {
  // [^}]* stays within one window's entry, so a popup without commits is not matched with the
  // count of the next window.
  return std::regex_search(Expect("windows"), std::regex(R"re("role":"popup"[^}]*"commits":[1-9])re"));
}

void CompositorDisplay::Close(int window) { Expect("close " + std::to_string(window)); }

void CompositorDisplay::Focus(int window) { Expect("focus " + std::to_string(window)); }

Image CompositorDisplay::Dump(int window) {
  const std::string path = FFolder + "/dump.ppm";
  Expect("dump " + std::to_string(window) + " " + path);
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  f >> magic >> w >> h >> max;
  // Takes the single whitespace byte after the header; without this the pixel data would be read
  // one byte off.
  f.get();
  if (magic != "P6" || w <= 0 || h <= 0 || max != 255) throw std::runtime_error("the dump " + path + " is no picture");
  Image image;
  image.Width = w;
  image.Height = h;
  std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
  if (!f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size())))
    throw std::runtime_error("the dump " + path + " is cut short");
  image.Pixels.resize(std::size_t(w) * h);
  // Packs three bytes into 0xRRGGBB: 255, 128, 0 becomes 0xFF8000.
  for (std::size_t i = 0; i < image.Pixels.size(); ++i)
    image.Pixels[i] = std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return image;
}

void CompositorDisplay::Click(int window, int x, int y) {
  // Whole units here, unlike the pen: at scale 2, pixel 101 is sent as 50.
  Expect("pointer " + std::to_string(window) + " " + std::to_string(x / FScale) + " " + std::to_string(y / FScale));
  // Gives the program time to handle the motion before the press.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Expect("button 1");
  Expect("button 0");
}

void CompositorDisplay::Key(int window, const std::string& combo) {
  std::vector<std::string> modifiers;
  std::string key = combo;
  // Cuts off the parts before each plus: "ctrl+alt+f" leaves ctrl and alt in modifiers and f in
  // key. A name missing from the maps makes at() throw.
  for (std::size_t plus; (plus = key.find('+')) != std::string::npos; key.erase(0, plus + 1))
    modifiers.push_back(key.substr(0, plus));
  int mask = 0;
  const std::string w = std::to_string(window);
  for (const std::string& m : modifiers) {
    Expect("key " + w + " " + std::to_string(kKeys.at(m)) + " 1");
    mask |= kModifiers.at(m);
  }
  // Sent before the main key, so the program already knows the modifiers when that key arrives;
  // the mask is cleared after their release.
  if (mask) Expect("mods " + std::to_string(mask));
  Expect("key " + w + " " + std::to_string(kKeys.at(key)) + " 1");
  Expect("key " + w + " " + std::to_string(kKeys.at(key)) + " 0");
  for (const std::string& m : modifiers) Expect("key " + w + " " + std::to_string(kKeys.at(m)) + " 0");
  if (mask) Expect("mods 0");
}

void CompositorDisplay::Hover(int window, double x, double y) {
  Expect("prox pen " + std::to_string(window) + " " + Units(x, FScale) + " " + Units(y, FScale));
  Expect("frame pen");
}

std::int64_t CompositorDisplay::Move(double x, double y, int pressure) {
  Expect("motion pen " + Units(x, FScale) + " " + Units(y, FScale) + " " + std::to_string(pressure));
  // The answer is "ok " and a time in nanoseconds, and substr(3) drops the first part. Callers
  // count their deadline and the ink's delay from this time.
  return std::stoll(Expect("frame pen").substr(3));
}

void CompositorDisplay::Down() {
  Expect("down pen");
  Expect("frame pen");
}

void CompositorDisplay::Up() {
  Expect("up pen");
  Expect("frame pen");
}

void CompositorDisplay::Leave() {
  Expect("prox pen out");
  Expect("frame pen");
}

std::int64_t CompositorDisplay::NextTick() { return std::stoll(Expect("tick").substr(3)); }

void CompositorDisplay::Sync(int window) { Expect("sync " + std::to_string(window)); }

unsigned CompositorDisplay::WatchAny(int window, const std::vector<Box>& areas) {
  std::string line = "watch-any " + std::to_string(window);
  // Each by its corner pixels' middles, its edges included.
  for (const Box& a : areas)
    line += " " + Units(a.Left + 0.5, FScale) + " " + Units(a.Top + 0.5, FScale) + " " + Units(a.Right - 0.5, FScale) +
            " " + Units(a.Bottom - 0.5, FScale);
  return unsigned(std::stoul(Expect(line).substr(3)));
}

std::int64_t CompositorDisplay::WaitInk(unsigned watch, std::int64_t deadline) {
  while (const std::optional<std::string> ink = FCompositor.NextInk(deadline)) {
    int window = 0;
    unsigned fired = 0;
    long long at = 0;
    // Reports from other watches are skipped, such as one from an earlier sample that had already
    // timed out. When NextInk() has nothing more by the deadline, the result is -1.
    if (std::sscanf(ink->c_str(), "ink %d %u %lld", &window, &fired, &at) == 3 && fired == watch) return at;
  }
  return -1;
}

}  // namespace latency
