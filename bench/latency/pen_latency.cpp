// vorlix-pen-latency: how long a pen sample takes to reach the screen as
// ink, Vorlix beside the painting programs a user would pick instead.
//
//   vorlix-pen-latency --vorlix PROGRAM [--traced PROGRAM] [--only LIST]
//                      [--rounds R] [--samples S] [--warmup W] [--json FILE] [--strict]
//                      [--damage raw|compositor] [--scale 1|2]
//                      [--display x11|wayland|sway] [--compositor PROGRAM]
//
// Every program runs on an Xorg server of its own (the dummy video driver,
// one `inputtest` pen) for the whole run: Vorlix with 1 and with 20 copies
// (vorlix1, vorlix20), KolourPaint's pen (a plain line, no pressure), when
// --only names it MyPaint's default brush, and a server with no program on
// it (idle). Each
// program gets a fresh HOME. The benchmark holds the pen's socket, writes one
// pen sample, and takes the time until the server's DAMAGE reports have
// covered the new segment in every one of the copies on the screen; then the
// next sample. A round is one stroke: W samples of warm-up, then S timed
// ones. Rounds go from program to program in turn (each round starting with
// the next one), so that the load of a shared machine falls on all alike;
// figures are compared round by round.
//
// A program need not put its ink under the pen. After each round's warm-up
// the benchmark finds the stroke's ink in a screenshot, and from then on
// waits for the damage to hold the newest ink of each sample where that
// ink leads, a point the ink of the sample before cannot reach.
//
// --scale 2 runs every program at a device pixel ratio of 2 (QT_SCALE_FACTOR
// for Qt programs, GDK_SCALE for GTK) on a screen of twice the width and
// height, so that each window has the size in units that it has at scale 1.
//
// --damage says how the benchmark hears of damage: raw (the default), every
// rectangle drawn reported on its own, one event and one write to the
// socket each; or compositor, one event when damage appears and then the
// damaged region in one reply, as a compositing manager takes it (see
// Screen.h). Raw sees everything as soon as the server has it but charges a
// program for each rectangle it draws in, which no desktop does.
//
// It prints, for each program, the median of its rounds' medians, the 90th
// percentile over all samples and the ratio to each other program with a 95%
// confidence interval over the rounds; and how much damage the idle server
// reported where the strokes go, which must be none for the measure to mean
// anything; it fails when the idle server reported some, and with
// --strict when a sample timed out. --traced runs the traced build of
// Vorlix instead and adds, for each sample, where its time went stage by
// stage; the other programs then run with the X library's calls stamped,
// or on Wayland the Wayland library's (the stamps library preloaded), so
// that their stages there stand beside Vorlix's.
//
// --display wayland runs the programs on the tests' Wayland compositor
// instead (tests/wayland/compositor.c, --compositor; see
// CompositorDisplay.h), each program on a compositor of its own, whose
// frame callbacks come at 60 Hz ticks, whose output announces the scale
// (--scale 2: the program draws buffers of twice the pixels): Vorlix (1 and
// 20 copies), KolourPaint on Qt 5's Wayland platform and the idle control;
// MyPaint on GTK's when --only names it. A sample is timed from just before the compositor writes the pen's
// motion and frame to the program's socket to the first commit whose
// damage covers new ink of every copy that moved by a unit, and whose
// pixels there show it: around each copy's new end, as far as the
// warm-up's ink reached from its end in each direction. The pen goes two
// units a sample there at every scale. The idle control there is Vorlix
// under a pen that only hovers: no commit may show ink where the strokes'
// ink is watched. No root needed. Rounds on either display go through one
// loop (PenDisplay.h).
//
// --display sway runs each program on sway nested on a compositor of the
// tests' own (SwayDisplay.h) and times to sway's frame that shows the ink.
// Frames come at the 60 Hz ticks there, and a stroke keeps sway drawing
// one every tick: in place of --gap-ms, each sample comes at a part of the
// frame that the ink before it was drawn in, counted from its tick, the
// same parts for every program, spread evenly over the frame.
//
// The benchmark, its servers and the programs run at nice -10 (--nice),
// ahead of the rest of a shared machine. While it runs, idle processors
// poll instead of halting, where the kernel lets it ask for that (root;
// --idle-halt leaves them be): waking a halted processor of a virtual
// machine takes the host tens to hundreds of microseconds, which come and
// go from round to round and are as large as what is measured.
//
// Needs root (Xorg does). Exits 77 when no Xorg (or for sway, no sway) can
// be started, except under CI=true, where that fails.
#include "CompositorDisplay.h"
#include "PenDisplay.h"
#include "Screen.h"
#include "SwayDisplay.h"
#include "Trace.h"
#include "XorgPen.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace latency;

namespace {

constexpr const char* kPenName = "Bench stylus";  // "stylus": a pen's tip to Qt and GTK
constexpr int kScreenWidth = 1024, kScreenHeight = 768;
constexpr std::uint32_t kWhite = 0xFFFFFF;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double Ms(std::int64_t ns) { return double(ns) / 1e6; }

// The pressure of sample i: the read-out changes with every sample, while
// Vorlix's width (pressure / 64 on 0..1023) stays 4 or 5 pixels; with
// `steady`, 5 (327 to 376): where new ink is watched for around each copy's
// end, a thinner sample after a wider one may show none.
double PressureOf(int i, bool steady = false) { return steady ? 320 + 8 * (i % 7) : 300 + 10 * (i % 7); }

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const double pos = q * double(v.size() - 1);
  const std::size_t i = std::size_t(pos);
  const double frac = pos - double(i);
  return i + 1 < v.size() ? v[i] * (1 - frac) + v[i + 1] * frac : v[i];
}

double Median(const std::vector<double>& v) { return Quantile(v, 0.5); }

// Student's t for a two-sided 95% interval with n - 1 degrees of freedom.
double T95(std::size_t n) {
  static const double t[] = {0, 12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                             2.201, 2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                             2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  const std::size_t df = n - 1;
  return df < std::size(t) ? t[df] : 1.96;
}

struct Interval {
  double Value = NAN, Low = NAN, High = NAN;
};

// The geometric mean of per-round ratios and its 95% interval (a t
// interval on their logarithms).
Interval RatioInterval(const std::vector<double>& ratios) {
  Interval r;
  if (ratios.empty()) return r;
  double sum = 0;
  for (double x : ratios) sum += std::log(x);
  const double mean = sum / double(ratios.size());
  r.Value = std::exp(mean);
  if (ratios.size() < 2) return r;
  double ss = 0;
  for (double x : ratios) ss += (std::log(x) - mean) * (std::log(x) - mean);
  const double half = T95(ratios.size()) * std::sqrt(ss / double(ratios.size() - 1) / double(ratios.size()));
  r.Low = std::exp(mean - half);
  r.High = std::exp(mean + half);
  return r;
}

std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The stamps of one sample, ns since it was written; -1 where none came.
struct SampleStamps {
  std::int64_t Written = 0;
  std::int64_t FirstDamage = -1, Covered = -1;
  std::int64_t Stage[kStageCount];
  SampleStamps() { std::fill(std::begin(Stage), std::end(Stage), -1); }
};

enum class Kind { Vorlix, KolourPaint, MyPaint, Idle };

class Subject {
public:
  Subject(std::string key, Kind kind, int copies, int scale)
      : Key(std::move(key)), FKind(kind), FCopies(copies), FScale(scale) {}

  std::string Key;
  std::vector<std::vector<double>> Rounds;  // latencies in ms, round by round
  std::vector<SampleStamps> Stamps;         // traced runs: every timed sample
  std::vector<Point> Leads;                 // round by round, where the ink led the pen
  static constexpr int kLines = 20;         // the other programs' strokes, one under another
  static constexpr int kPeerRounds = 2 * kLines;
  int Timeouts = 0;
  long IdleDamage = 0, IdleDamageInRegion = 0, IdleSamples = 0;

  Kind GetKind() const { return FKind; }

  std::string Name() const { return BaseName() + (FScale != 1 ? ", scale " + std::to_string(FScale) : ""); }

  std::string BaseName() const {
    switch (FKind) {
      case Kind::Vorlix:
        return std::string(FTraceFile.empty() ? "Vorlix" : "Vorlix (traced)") + ", " + std::to_string(FCopies) +
               (FCopies == 1 ? " copy" : " copies");
      case Kind::KolourPaint: return FTraceFile.empty() ? "KolourPaint (pen)" : "KolourPaint (pen, traced)";
      case Kind::MyPaint: return FTraceFile.empty() ? "MyPaint (default brush)" : "MyPaint (brush, traced)";
      case Kind::Idle: return "idle server";
    }
    return Key;
  }

  // On the tests' Wayland compositor instead of Xorg, or on sway nested on
  // it. The idle control is Vorlix there, its picture under a pen that
  // hovers: no ink may be seen.
  void StartOnWayland(const std::string& program, const std::string& compositor, bool traced, bool sway) {
    FPaced = sway;
    // GTK 3 takes no seat without a data device; sway has its own.
    if (sway)
      FWayland = std::make_unique<SwayDisplay>(compositor, Key, FScale, false);
    else
      FWayland = std::make_unique<CompositorDisplay>(compositor, Key, FScale, FKind == Kind::MyPaint);
    std::vector<std::string> more;
    if (traced) {
      FTraceFile = FWayland->LogFolder() + "/trace";
      more.push_back(std::string(kTraceVariable) + "=" + FTraceFile);
      more.push_back(std::string("LD_PRELOAD=") + VORLIX_XSTAMPS);
    }
    FProgram = FWayland->Run(program, more, FWayland->LogFolder() + "/program.log");
  }

  void Start(const std::string& program, bool traced) {
    FServer = std::make_unique<XorgServer>(kPenName, kScreenWidth * FScale, kScreenHeight * FScale);
    FScreen = std::make_unique<Screen>(FServer->Display());
    const std::string home = FServer->Folder() + "/home", run = FServer->Folder() + "/run";
    fs::create_directories(home);
    fs::create_directories(run);
    chmod(run.c_str(), 0700);
    FEnv = {"PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C.UTF-8", "DISPLAY=" + FServer->Display(),
            "HOME=" + home, "XDG_RUNTIME_DIR=" + run,
            // No session bus: nothing may start one that outlives the run.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + FServer->Folder() + "/no-bus"};
    if (FScale != 1) {
      FEnv.push_back("QT_SCALE_FACTOR=" + std::to_string(FScale));
      FEnv.push_back("GDK_SCALE=" + std::to_string(FScale));
    }
    FWm = Child({"openbox"}, FEnv);
    Sleep(500);
    std::vector<std::string> env = FEnv;
    if (traced) {
      FTraceFile = FServer->Folder() + "/trace";
      // The program takes both out of its environment as it starts.
      env.push_back(std::string(kTraceVariable) + "=" + FTraceFile);
      env.push_back(std::string("LD_PRELOAD=") + VORLIX_XSTAMPS);
    }
    if (!program.empty()) FProgram = Child({program}, env, FServer->Folder() + "/program.log");
  }

  // Brings the program to where a stroke draws, and finds where that is.
  void Prepare(Screen::DamageReports reports) {
    if (FWayland) return PrepareOnWayland();
    switch (FKind) {
      case Kind::Vorlix: {
        // The start box with the pressure range, answered with its default
        // button.
        const std::string box = WaitWindow("^vorlix(-traced)?$");
        Xdotool({"windowactivate", "--sync", box});
        Xdotool({"key", "Return"});
        WaitWindow("^Vorlix$");
        Sleep(700);
        FCanvas = FScreen->Shot().LargestRect(kWhite, {0, 0, FScreen->Width(), FScreen->Height()});
        if (FCanvas.Width() < 900 * FScale || FCanvas.Height() < 600 * FScale)
          throw std::runtime_error("Vorlix's picture was not found maximized on the screen");
        // The count of copies, typed into Num reflections above the picture.
        Xdotool({"mousemove", std::to_string(FCanvas.Left + 560 * FScale), std::to_string(FCanvas.Top - 20 * FScale),
                 "click", "1"});
        Sleep(200);
        Xdotool({"key", "ctrl+a"});
        Xdotool({"type", "--delay", "50", std::to_string(FCopies)});
        Sleep(300);
        break;
      }
      case Kind::KolourPaint:
      case Kind::MyPaint: {
        // By class: xdotool does not match KolourPaint's title with its dash.
        const std::string window = WaitWindow(FKind == Kind::KolourPaint ? "^kolourpaint$" : "^mypaint$", "--classname");
        Sleep(FKind == Kind::MyPaint ? 3000 : 1500);
        const Box frame = Geometry(window);
        const Image shot = FScreen->Shot();
        // KolourPaint's picture is white; MyPaint's canvas is whatever fills
        // the middle of its window.
        const std::uint32_t colour = FKind == Kind::KolourPaint
                                         ? kWhite
                                         : shot.At((frame.Left + frame.Right) / 2, (frame.Top + frame.Bottom) / 2);
        FCanvas = shot.LargestRect(colour, frame);
        break;
      }
      case Kind::Idle:
        FCanvas = {4 * FScale, 60 * FScale, FScreen->Width() - 4 * FScale, FScreen->Height() - 4 * FScale};
        break;
    }
    FScreen->WatchDamage(reports);
    FDisplay = XorgPenDisplay(FServer->Pen(), *FScreen, FCanvas);
  }

  // One stroke: `warmup` samples, then `samples` timed ones, each timed
  // until the display shows its newest ink in every copy.
  void Round(int round, int warmup, int samples, int gapMs, int timeoutMs) {
    const int total = warmup + samples;
    const std::vector<Point> path = Path(round, total + 1);
    const bool idle = FKind == Kind::Idle;
    // Vorlix's picture starts each round white (New), since its copies'
    // ink would cross what earlier rounds left: no new pixel shows where
    // ink goes over ink.
    if (FKind == Kind::Vorlix && round > 0) NewPicture();
    // The picture before the stroke, to tell its ink from what earlier
    // rounds left.
    const Image before = idle ? Image{} : FDisplay->Picture();
    // On Wayland new ink is watched for around each copy's end: Vorlix's
    // width stays the same there.
    const bool steady = FWayland != nullptr;
    FDisplay->PenDown(path[0], PressureOf(0, steady));
    FDisplay->Settle(120);

    // Behind a compositor that shows a frame a tick, the pause that finds
    // the lead lets it fall idle, and the samples after it find it so: the
    // last few of the warm-up are timed but not kept, until it draws a
    // frame every tick again.
    const int leadAt = FPaced ? std::max(2, warmup - kPacedAgain) : warmup;
    std::optional<Point> lead;  // known after the warm-up
    Reach reach;
    std::vector<Copy> previous = Segments(path[0], path[0]);
    std::vector<double> timed;
    int missed = 0;
    for (int i = 1; i <= total; ++i) {
      const std::vector<Copy> now = Segments(path[std::size_t(i - 1)], path[std::size_t(i)]);
      // With no program, whatever the display reports comes at once.
      const std::optional<Ink> ink =
          FDisplay->Sample(path[std::size_t(i)], PressureOf(i, steady), previous, now, lead, reach, idle ? 50 : timeoutMs);
      previous = now;
      if (!ink) {
        // Not timed: the display had nothing to watch for yet.
      } else if (idle) {
        ++IdleSamples;
        IdleDamage += ink->Reports;
        IdleDamageInRegion += ink->InPicture;
      } else if (ink->Shown < 0) {
        ++missed;
        if (i > warmup) ++Timeouts;
        if (missed >= 3 && timed.empty()) throw std::runtime_error(Name() + ", three times: " + ink->Missing);
      } else if (i > warmup) {
        timed.push_back(Ms(ink->Shown));
        if (!FTraceFile.empty()) {
          SampleStamps stamps;
          stamps.Written = ink->Written;
          stamps.FirstDamage = ink->First;
          stamps.Covered = ink->Shown;
          Stamps.push_back(stamps);
        }
      }
      // The program finishes what it does after the ink (its own later
      // repaints) before the next sample.
      FDisplay->Settle(FPaced ? 0 : gapMs);
      if (FPaced) WaitInFrame(round, i, !ink);
      if (i == leadAt && idle) {
        lead = Point{0, 0};
      } else if (i == leadAt) {
        // Everything the warm-up drew, shown.
        FDisplay->Settle(150);
        const Image after = FDisplay->Picture();
        const Copy stroke = Segments(path[0], path[std::size_t(i)])[0];
        lead = FindLead(before, after, path[0], stroke.To);
        Leads.push_back(*lead);
        // Only the compositor's watch looks around the pen, as far as the
        // ink reaches.
        if (FWayland) reach = FindReach(before, after, stroke.From, stroke.To, *lead);
      }
    }
    FDisplay->PenUp(path.back());
    FDisplay->Settle(150);
    if (!idle) Rounds.push_back(timed);
    Alive();
  }

  // Ends the program; for the traced build, gives each timed sample the
  // program's stamps that fell between its writing and the next sample's.
  void Stop() {
    FDisplay.reset();
    FProgram.Stop();
    // The stamps lie in the compositor's folder, which goes with it.
    if (!FTraceFile.empty()) AssignTrace();
    FWayland.reset();
    FWm.Stop();
    FScreen.reset();
    FServer.reset();
  }

private:
  void Alive() {
    if (FProgram.Pid() > 0 && !FProgram.Running())
      throw std::runtime_error(Name() + " ended (status " + std::to_string(FProgram.Status()) + "):\n" + ProgramLog());
  }

  void PrepareOnWayland() {
    const std::function<void()> alive = [this] { Alive(); };
    if (FKind == Kind::KolourPaint || FKind == Kind::MyPaint) {
      // Their pen and brush are the tools they start with, as on Xorg.
      // KolourPaint's title has a dash of the desktop's choosing.
      FWindow = FWayland->WaitWindow(FKind == Kind::KolourPaint ? "[^\"]*KolourPaint" : "[^\"]*MyPaint", alive);
      FWayland->Focus(FWindow);
      Sleep(FKind == Kind::MyPaint ? 3000 : 1500);
      const Image shot = FWayland->Dump(FWindow);
      // KolourPaint's picture is white; MyPaint's canvas is whatever fills
      // the middle of its window.
      const std::uint32_t colour = FKind == Kind::KolourPaint ? kWhite : shot.At(shot.Width / 2, shot.Height / 2);
      FCanvas = shot.LargestRect(colour, {0, 0, shot.Width, shot.Height});
    } else {
      PrepareVorlixOnWayland(alive);
    }
    FDisplay = WaylandPenDisplay(*FWayland, FWindow, FCanvas, FScale, FKind == Kind::Idle, Key);
  }

  // Vorlix's start box answered, its window's picture found, and the count
  // of copies typed into Num reflections above the picture.
  void PrepareVorlixOnWayland(const std::function<void()>& alive) {
    FWayland->Close(FWayland->WaitWindow("vorlix(-traced)?", alive));
    FWindow = FWayland->WaitWindow("Vorlix", alive);
    FWayland->Focus(FWindow);
    Sleep(700);
    const Image shot = FWayland->Dump(FWindow);
    FCanvas = shot.LargestRect(kWhite, {0, 0, shot.Width, shot.Height});
    if (FCanvas.Width() < 900 * FScale || FCanvas.Height() < 600 * FScale)
      throw std::runtime_error("Vorlix's picture was not found maximized in its window");
    if (FKind != Kind::Vorlix) return;
    FToolbar = Crop(shot, MenuStrip());
    FWayland->Click(FWindow, FCanvas.Left + 560 * FScale, FCanvas.Top - 20 * FScale);
    Sleep(200);
    FWayland->Key(FWindow, "ctrl+a");
    for (char digit : std::to_string(FCopies)) {
      FWayland->Key(FWindow, std::string(1, digit));
      Sleep(50);
    }
    Sleep(300);
  }

  void NewPicture() {
    if (FWayland) return NewPictureOnWayland();
    Xdotool({"key", "alt+f"});
    Sleep(200);
    Xdotool({"key", "Return"});
    FDisplay->Settle(300);
  }

  // File, New, each step once the menu has shown or gone.
  void NewPictureOnWayland() {
    for (const char* key : {"alt+f", "Return"}) {
      const bool shown = std::string(key) != "Return";
      FWayland->Key(FWindow, key);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      while (MenuShown() != shown) {
        Alive();
        if (std::chrono::steady_clock::now() > deadline)
          throw std::runtime_error(Name() + ": the File menu never " + (shown ? "opened" : "closed"));
        Sleep(50);
      }
    }
    // The menu may go before the picture is made new: a stroke begun then
    // would be wiped halfway.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      const Image picture = FDisplay->Picture();
      if (std::all_of(picture.Pixels.begin(), picture.Pixels.end(), [](std::uint32_t p) { return p == kWhite; })) break;
      Alive();
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error(Name() + ": File, New left the picture as it was");
      Sleep(50);
    }
    Sleep(300);
  }

  static constexpr int kPacedAgain = 4;

  // Behind a compositor that shows a frame a tick, a stroke keeps it
  // drawing a frame every tick, and each sample waits for the tick after
  // its ink is committed: where in the frame the sample comes decides most
  // of its wait, and a pen's samples come anywhere in it. The ink just
  // shown was drawn at the tick before the next, and the compositor waits
  // for the next to draw again: the next sample comes at a part of this
  // frame, the same parts for every program, spread evenly (the golden
  // ratio's multiples) over the frame but for its first 1.7 ms, where the
  // frame of the ink just shown is still being drawn. Counted from the
  // tick, the compositor's drawing of a frame counts in full. After a
  // sample whose ink was not waited for (before the lead is known), the
  // next comes in the next frame.
  void WaitInFrame(int round, int sample, bool unseen) {
    constexpr std::int64_t kPeriod = 16666667, kFirst = 1700000;
    const double turns = 0.6180339887498949 * (sample + 97 * round);
    const std::int64_t at = FWayland->NextTick() - (unseen ? 0 : kPeriod) + kFirst +
                            std::int64_t((turns - std::floor(turns)) * double(kPeriod - kFirst));
    // Later than that only where the ink came later: at once then.
    const timespec until{time_t(at / 1000000000), long(at % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }

  // Where the display cannot tell a popup, the File menu shows over the
  // toolbar's left end, just above the picture, which nothing else
  // changes.
  bool MenuShown() {
    if (const std::optional<bool> popup = FWayland->PopupShown()) return *popup;
    return Crop(FWayland->Dump(FWindow), MenuStrip()).Pixels != FToolbar.Pixels;
  }
  Box MenuStrip() const { return {4 * FScale, FCanvas.Top - 10 * FScale, 60 * FScale, FCanvas.Top - 2 * FScale}; }

  std::string WaitWindow(const std::string& pattern, const char* by = "--name") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      std::string found;
      try {
        found = RunCommand({"xdotool", "search", "--onlyvisible", by, pattern}, FEnv);
      } catch (const std::exception&) {
        // xdotool fails when nothing matches yet.
      }
      std::istringstream ids(found);
      std::string id;
      if (ids >> id) return id;
      Alive();
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error(Name() + ": no window " + pattern + " within a minute:\n" + ProgramLog());
      Sleep(200);
    }
  }

  std::string ProgramLog() const {
    std::ifstream f((FWayland ? FWayland->LogFolder() : FServer->Folder()) + "/program.log");
    std::stringstream text;
    text << f.rdbuf();
    const std::string all = text.str();
    return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
  }

  Box Geometry(const std::string& window) {
    std::istringstream shell(RunCommand({"xdotool", "getwindowgeometry", "--shell", window}, FEnv));
    std::map<std::string, int> v;
    for (std::string line; std::getline(shell, line);)
      if (auto eq = line.find('='); eq != std::string::npos) v[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    return {v["X"], v["Y"], v["X"] + v["WIDTH"], v["Y"] + v["HEIGHT"]};
  }

  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    RunCommand(args, FEnv);
  }

  // The stroke of one round on the screen. Vorlix's runs outwards from
  // near the panel's centre along the line through it, so that all 20
  // copies stay on the panel and none crosses another; the others' runs
  // along the top of their picture, another line each round, so that its
  // ink shows on the picture as new (the ink is found by what changed):
  // kLines lines, then as many again halfway between them (beside each
  // other the strokes would leave the picture of a program whose ink lies
  // far off the pen).
  std::vector<Point> Path(int round, int points) const {
    const double step = Step(), length = step * (points - 1);
    Point from{};
    const int s = FScale;
    if (FKind == Kind::Vorlix || FKind == Kind::Idle) {
      const int cx = FCanvas.Width() / 2, cy = FCanvas.Height() / 2;
      from = {double(FCanvas.Left + cx + 30 * s), double(FCanvas.Top + cy)};
      if (30 * s + length + 12 * s > std::min(cx, cy))
        throw std::runtime_error("the stroke is longer than the panel has room for; take fewer samples");
    } else {
      from = {double(FCanvas.Left + 12 * s),
              double(FCanvas.Top + (16 + 8 * (round % kLines) + 4 * (round / kLines)) * s)};
      if (length + 24 * s > FCanvas.Width() || (20 + 8 * kLines) * s > FCanvas.Height())
        throw std::runtime_error(Name() + "'s picture (" + std::to_string(FCanvas.Width()) + "x" +
                                 std::to_string(FCanvas.Height()) + ") has no room for round " +
                                 std::to_string(round + 1) + "'s stroke; take fewer rounds or samples");
    }
    std::vector<Point> path;
    // A quarter pixel in: the server's scaling of the axis may land a
    // whole position a hair below it.
    for (int i = 0; i < points; ++i) path.push_back({from.X + step * i + 0.25, from.Y + 0.25});
    return path;
  }

  // Pixels between samples. On Wayland that is two units at every scale,
  // so that each of Vorlix's turned copies goes at least a unit each sample
  // however its ends round, and so draws new ink that the watch can wait
  // for; at one unit a copy that the rounding holds still draws none.
  double Step() const { return FWayland ? kStep * FScale : kStep; }

  // Where the program puts the ends of the segment from a to b: in Vorlix
  // every copy, turned about the panel's centre in steps of 6.28 / N as the
  // program turns them, each end in the middle of the block of screen
  // pixels that shows its picture pixel; elsewhere where the pen wrote them.
  std::vector<Copy> Segments(Point a, Point b) const {
    if (FKind != Kind::Vorlix) return {{a, b, 0}};
    const int s = FScale;
    const long double cx = FCanvas.Width() / s / 2, cy = FCanvas.Height() / s / 2;
    auto turned = [&](Point p, long double c, long double sn) {
      const long double dx = std::floor((p.X - FCanvas.Left) / s) - cx, dy = std::floor((p.Y - FCanvas.Top) / s) - cy;
      return Point{double(FCanvas.Left + s * (std::nearbyint(c * dx - sn * dy) + cx) + s / 2.0L),
                   double(FCanvas.Top + s * (std::nearbyint(c * dy + sn * dx) + cy) + s / 2.0L)};
    };
    std::vector<Copy> out;
    double angle = 0;
    for (int k = 0; k < FCopies; ++k) {
      const long double c = std::cos((long double)angle), sn = std::sin((long double)angle);
      out.push_back({turned(a, c, sn), turned(b, c, sn), angle});
      angle = double(angle + 6.28L / FCopies);
    }
    return out;
  }

  // Where the ink leads the pen after the warm-up, from the pixels of the
  // picture that the stroke changed (along the pen's way, to the right): the
  // middle of the last column of ink on the line through the middle of the
  // ink, relative to the pen's last point as Segments places it. The ink is
  // sought nearest the middle of the pen's way first, column by column and
  // in each column nearest the pen's line first, so that the neighbouring
  // copies of a symmetric program are passed over; it may lie anywhere on
  // the picture (KolourPaint at scale 2 puts it as far off as the window
  // lies from the screen's corner, halved).
  Point FindLead(const Image& before, const Image& after, Point start, Point pen) const {
    auto changed = [&](int x, int y) { return Changed(before, after, x, y); };
    const int middle = int(std::floor((start.X + pen.X) / 2)), line = int(std::floor(pen.Y));
    const int columns = std::max(middle - after.Left, after.Left + after.Width - middle);
    const int rows = std::max(line - after.Top, after.Top + after.Height - line);
    for (int k = 0; k <= columns; ++k)
      for (int x : {middle + k, middle - k}) {
        if (!after.Holds(x, after.Top)) continue;
        for (int d = 0; d <= rows; ++d)
          for (int y : {line + d, line - d}) {
            if (!changed(x, y)) continue;
            // The middle row of the ink: the median of the middles of the
            // runs across it in the columns around, as ink of another copy
            // may cross one of them.
            std::vector<int> middles;
            for (int c = x - 8 * FScale; c <= x + 8 * FScale; ++c) {
              int top = y, bottom = y;
              while (bottom - y < 16 * FScale && !changed(c, top) && !changed(c, bottom)) --top, ++bottom;
              const int at = changed(c, top) ? top : bottom;
              if (!changed(c, at)) continue;
              top = bottom = at;
              while (changed(c, top - 1)) --top;
              while (changed(c, bottom + 1)) ++bottom;
              middles.push_back((top + bottom) / 2);
            }
            std::nth_element(middles.begin(), middles.begin() + middles.size() / 2, middles.end());
            const int row = middles[middles.size() / 2];
            // Along the row to the ink's end, over a pixel or two that a
            // soft brush's edge leaves as it was.
            const int gap = 2 * FScale;
            int right = x;
            for (int next = x; next < right + gap && after.Holds(next, row); ++next)
              if (changed(next, row)) right = next + 1;
            return {right - 0.5 - pen.X, row + 0.5 - pen.Y};
          }
      }
    throw std::runtime_error(Name() + ": no ink found on the picture for the pen's stroke (" +
                             std::to_string(int(start.X)) + "," + std::to_string(int(start.Y)) + " to " +
                             std::to_string(int(pen.X)) + "," + std::to_string(int(pen.Y)) +
                             ") after the warm-up; the picture before and after: " + KeepPictures(before, after));
  }

  // The warm-up's pictures, left in /tmp for a look: gives where.
  std::string KeepPictures(const Image& before, const Image& after) const {
    WritePpm(before, "/tmp/vorlix-latency-" + Key + "-before.ppm");
    WritePpm(after, "/tmp/vorlix-latency-" + Key + "-after.ppm");
    return "/tmp/vorlix-latency-" + Key + "-{before,after}.ppm";
  }

  // Changed by more than a redrawing's dithering of what was there: a
  // program may render its picture anew, a level or two off.
  static bool Changed(const Image& before, const Image& after, int x, int y) {
    if (!after.Holds(x, y)) return false;
    const std::uint32_t a = after.At(x, y), b = before.At(x, y);
    for (int shift : {0, 8, 16})
      if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 24) return true;
    return false;
  }

  // How far the ink of one position of the pen reaches from where Segments
  // places that position, to the outermost pixels' middles on the row and
  // the column through the ink's middle: measured on the warm-up's stroke,
  // to the right where it ends (the lead), to the left where it starts, up
  // and down where it ends. The ink need not lie evenly about that point:
  // Vorlix's at scale 2 reaches 4.5 pixels to the right and 2.5 to the left.
  Reach FindReach(const Image& before, const Image& after, Point start, Point end, Point lead) const {
    const int row = int(std::floor(end.Y + lead.Y));
    int left = int(std::floor(start.X)), top = row, bottom = row;
    const int column = int(std::floor(end.X));
    if (!Changed(before, after, left, row) || !Changed(before, after, column, row))
      throw std::runtime_error(Name() + ": the warm-up's ink does not cover the stroke's row " + std::to_string(row) +
                               " from " + std::to_string(left) + " to " + std::to_string(column) + " (the ink found " +
                               std::to_string(lead.X) + ", " + std::to_string(lead.Y) +
                               " from the pen); the picture before and after: " + KeepPictures(before, after));
    while (Changed(before, after, left - 1, row)) --left;
    while (Changed(before, after, column, top - 1)) --top;
    while (Changed(before, after, column, bottom + 1)) ++bottom;
    return {lead.X, start.X - (left + 0.5), end.Y - (top + 0.5), bottom + 0.5 - end.Y};
  }

  void AssignTrace() {
    const int fd = open(FTraceFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("the traced program left no stamps in " + FTraceFile);
    struct stat st{};
    fstat(fd, &st);
    void* map = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) throw std::runtime_error("cannot read " + FTraceFile);
    const auto* header = static_cast<const TraceHeader*>(map);
    const auto* records = reinterpret_cast<const TraceRecord*>(header + 1);
    const std::size_t count = std::min<std::uint64_t>(header->Count, header->Capacity);
    std::vector<TraceRecord> sorted(records, records + count);
    std::sort(sorted.begin(), sorted.end(), [](const TraceRecord& a, const TraceRecord& b) { return a.Time < b.Time; });
    munmap(map, std::size_t(st.st_size));
    // Stamps before the sample's damage was covered belong to it: the first
    // of each stage; of the rectangles put to the server also the last, and
    // the flush is the first one after that; on Wayland the requests sent
    // are the first after the panel painted (or, for a program that does not
    // say when it paints, the first after the tablet's frame was handled).
    for (SampleStamps& s : Stamps) {
      const std::int64_t from = s.Written, to = s.Written + s.Covered;
      auto begin = std::lower_bound(sorted.begin(), sorted.end(), from,
                                    [](const TraceRecord& r, std::int64_t t) { return r.Time < t; });
      auto end = std::upper_bound(begin, sorted.end(), to,
                                  [](std::int64_t t, const TraceRecord& r) { return t < r.Time; });
      for (auto it = begin; it != end; ++it) {
        if (it->Stage <= 0 || it->Stage >= kStageCount || it->Stage == kFlush || it->Stage == kWaylandSend) continue;
        if (s.Stage[it->Stage] < 0) s.Stage[it->Stage] = it->Time - from;
        if (it->Stage == kPutImage) s.Stage[kLastPutImage] = it->Time - from;
      }
      for (auto it = begin; it != end; ++it)
        if (it->Stage == kFlush && s.Stage[kLastPutImage] >= 0 && it->Time - from >= s.Stage[kLastPutImage]) {
          s.Stage[kFlush] = it->Time - from;
          break;
        }
      const std::int64_t painted = s.Stage[kPanelPaint] >= 0 ? s.Stage[kPanelPaint] : s.Stage[kTabletFrame];
      for (auto it = begin; it != end && painted >= 0; ++it)
        if (it->Stage == kWaylandSend && it->Time - from >= painted) {
          s.Stage[kWaylandSend] = it->Time - from;
          break;
        }
    }
  }

  Kind FKind;
  int FCopies;
  int FScale;
  std::unique_ptr<XorgServer> FServer;
  std::unique_ptr<Screen> FScreen;
  std::unique_ptr<WaylandDesk> FWayland;
  std::unique_ptr<PenDisplay> FDisplay;  // the one above that the rounds go through
  int FWindow = 0;
  std::vector<std::string> FEnv;
  std::string FTraceFile;
  Child FWm, FProgram;
  Box FCanvas;
  Image FToolbar;  // Vorlix's, under no menu
  bool FPaced = false;  // sway's frames come at the display's ticks
};

struct Options {
  std::string Vorlix, Traced, Json;
  bool Wayland = false, Sway = false;  // sway: nested on the tests' compositor
  std::string Compositor = VORLIX_COMPOSITOR;
  Screen::DamageReports Damage = Screen::DamageReports::Raw;
  // MyPaint only when named: the ink found after its warm-up is not where
  // its newest dabs go, and its rounds stop.
  std::vector<std::string> Only{"vorlix1", "vorlix20", "kolourpaint", "idle"};
  std::vector<int> Scales{1};
  int Rounds = 10, Samples = 80, Warmup = 20, GapMs = 5, TimeoutMs = 1000, Nice = -10;
  bool Strict = false, IdleHalt = false;
};

// Asks the kernel for no wake-up latency (PM QoS), so that idle processors
// poll, until the benchmark exits; the request is closed with its file.
bool KeepIdleProcessorsPolling() {
  const int fd = open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::int32_t none = 0;
  if (write(fd, &none, sizeof none) == sizeof none) return true;  // fd stays open
  close(fd);
  return false;
}

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr,
               "%s\nusage: vorlix-pen-latency --vorlix PROGRAM [--traced PROGRAM] [--only vorlix1,vorlix20,"
               "kolourpaint,mypaint,idle]\n       [--rounds R] [--samples S] [--warmup W] [--gap-ms MS] "
               "[--nice N] [--idle-halt] [--json FILE] [--strict]\n       [--damage raw|compositor] [--scale 1|2] [--display x11|wayland|sway] "
               "[--compositor PROGRAM]\n",
               why.c_str());
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(a + " needs a value");
      return argv[++i];
    };
    auto number = [&](int min) {
      const std::string v = value();
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < min || n > 100000) Usage(a + ": " + v + " is no number >= " + std::to_string(min));
      return int(n);
    };
    if (a == "--vorlix") o.Vorlix = value();
    else if (a == "--traced") o.Traced = value();
    else if (a == "--json") o.Json = value();
    else if (a == "--compositor") o.Compositor = value();
    else if (a == "--strict") o.Strict = true;
    else if (a == "--display") {
      const std::string v = value();
      if (v != "x11" && v != "wayland" && v != "sway") Usage("--display takes x11, wayland or sway");
      o.Wayland = v != "x11";
      o.Sway = v == "sway";
    }
    else if (a == "--damage") {
      const std::string v = value();
      if (v == "raw") o.Damage = Screen::DamageReports::Raw;
      else if (v == "compositor") o.Damage = Screen::DamageReports::Compositor;
      else Usage("--damage takes raw or compositor");
    }
    else if (a == "--rounds") o.Rounds = number(1);
    else if (a == "--samples") o.Samples = number(1);
    else if (a == "--warmup") o.Warmup = number(2);  // the ink is found after it
    else if (a == "--scale") {
      const std::string v = value();
      if (v == "1" || v == "2") o.Scales = {v[0] - '0'};
      else if (v == "1,2") o.Scales = {1, 2};
      else Usage("--scale takes 1, 2 or 1,2");
    }
    else if (a == "--gap-ms") o.GapMs = number(0);
    else if (a == "--timeout-ms") o.TimeoutMs = number(10);
    else if (a == "--nice") o.Nice = number(-20);
    else if (a == "--idle-halt") o.IdleHalt = true;
    else if (a == "--only") {
      o.Only.clear();
      std::istringstream list(value());
      for (std::string k; std::getline(list, k, ',');) {
        if (k != "vorlix1" && k != "vorlix20" && k != "kolourpaint" && k != "mypaint" && k != "idle")
          Usage("unknown program " + k);
        o.Only.push_back(k);
      }
    } else
      Usage("unknown argument " + a);
  }
  const bool vorlix = std::count(o.Only.begin(), o.Only.end(), "vorlix1") + std::count(o.Only.begin(), o.Only.end(), "vorlix20");
  if (vorlix && o.Vorlix.empty() && o.Traced.empty()) Usage("--vorlix is needed");
  const bool peer = std::count(o.Only.begin(), o.Only.end(), "kolourpaint") + std::count(o.Only.begin(), o.Only.end(), "mypaint");
  if (peer && o.Rounds > Subject::kPeerRounds)
    Usage("the other programs draw a new line each round: at most " + std::to_string(Subject::kPeerRounds) + " rounds");
  if (o.Wayland) {
    if (o.Scales.size() != 1) Usage("--display wayland and sway take one scale");
    if (std::count(o.Only.begin(), o.Only.end(), "idle") && o.Vorlix.empty() && o.Traced.empty())
      Usage("--vorlix is needed, also for the idle control on Wayland");
  }
  return o;
}

void Report(const std::vector<std::unique_ptr<Subject>>& subjects, const Options& o) {
  std::printf("\nPen-to-pixels latency in ms at scale %s: %d rounds of %d samples (after %d of warm-up), "
              "interleaved; %s\n",
              o.Scales.size() > 1 ? "1 and 2" : o.Scales[0] == 1 ? "1" : "2", o.Rounds, o.Samples, o.Warmup,
              o.Sway      ? "through sway on the tests' Wayland compositor (frame callbacks at 60 Hz), to sway's frame "
                            "that shows the ink"
              : o.Wayland ? "on the tests' Wayland compositor (frame callbacks at 60 Hz), to the commit that shows the ink"
              : o.Damage == Screen::DamageReports::Raw ? "damage taken raw, rectangle by rectangle"
                                                        : "damage taken as a compositor takes it");
  std::vector<Subject*> measured, peers;
  for (const auto& s : subjects)
    if (s->GetKind() != Kind::Idle) {
      measured.push_back(s.get());
      if (s->GetKind() != Kind::Vorlix) peers.push_back(s.get());
    }
  auto roundMedians = [](const Subject& s) {
    std::vector<double> m;
    for (const auto& r : s.Rounds) m.push_back(Median(r));
    return m;
  };
  auto overall = [&](const Subject& s) { return Median(roundMedians(s)); };
  const Subject* quickest = nullptr;
  for (Subject* p : peers)
    if (!quickest || overall(*p) < overall(*quickest)) quickest = p;

  std::printf("%-36s %8s %8s %8s %8s", "program", "median", "p90", "min", "timeouts");
  for (Subject* p : peers) std::printf("   ratio to %-28s", (p->Name() + (p == quickest ? " (quickest)" : "")).c_str());
  std::printf("\n");
  for (Subject* s : measured) {
    std::vector<double> all;
    for (const auto& r : s->Rounds) all.insert(all.end(), r.begin(), r.end());
    std::printf("%-36s %8.3f %8.3f %8.3f %8d", s->Name().c_str(), overall(*s), Quantile(all, 0.9),
                all.empty() ? NAN : *std::min_element(all.begin(), all.end()), s->Timeouts);
    for (Subject* p : peers) {
      if (p == s) {
        std::printf("   %-37s", "");
        continue;
      }
      const std::vector<double> a = roundMedians(*s), b = roundMedians(*p);
      std::vector<double> ratios;
      for (std::size_t r = 0; r < std::min(a.size(), b.size()); ++r)
        if (a[r] > 0 && b[r] > 0) ratios.push_back(a[r] / b[r]);
      const Interval iv = RatioInterval(ratios);
      char text[64];
      std::snprintf(text, sizeof text, "%.3f [%.3f, %.3f]", iv.Value, iv.Low, iv.High);
      std::printf("   %-37s", text);
    }
    std::printf("\n");
  }
  std::printf("round medians:\n");
  for (Subject* s : measured) {
    std::printf("  %-26s", s->Name().c_str());
    for (double m : roundMedians(*s)) std::printf(" %.3f", m);
    std::printf("\n");
  }
  // Where each program's ink led the pen's last point after the warm-up.
  std::printf("ink ahead of the pen (x, y in screen pixels; first round, and the range over rounds):\n");
  for (Subject* s : measured) {
    if (s->Leads.empty()) continue;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const Point& p : s->Leads) {
      x0 = std::min(x0, p.X), x1 = std::max(x1, p.X), y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
    }
    std::printf("  %-26s %+.1f, %+.1f   x %+.1f .. %+.1f, y %+.1f .. %+.1f\n", s->Name().c_str(), s->Leads[0].X,
                s->Leads[0].Y, x0, x1, y0, y1);
  }
  for (const auto& s : subjects)
    if (s->GetKind() == Kind::Idle && o.Wayland)
      std::printf("idle (the pen hovering over Vorlix's picture): %ld ink reports over %ld samples%s\n",
                  s->IdleDamageInRegion, s->IdleSamples, s->IdleDamageInRegion ? "  <-- the measure is unsound" : "");
    else if (s->GetKind() == Kind::Idle)
      std::printf("idle server (no program): %ld damage reports where the strokes go, %ld in all, over %ld samples"
                  "%s\n",
                  s->IdleDamageInRegion, s->IdleDamage, s->IdleSamples,
                  s->IdleDamageInRegion ? "  <-- the measure is unsound" : "");

  // The traced build's stages, each as the median time since the sample
  // was written, and the median step from the stage before.
  for (Subject* s : measured) {
    if (s->Stamps.empty()) continue;
    std::printf("\nStages of %s, ms since the sample was written (median over %zu samples):\n", s->Name().c_str(),
                s->Stamps.size());
    std::printf("  %-34s %8s %8s %8s %6s\n", "stage", "at", "p90 at", "step", "seen");
    auto line = [&](const char* name, auto get, auto previous) {
      std::vector<double> at, step;
      for (const SampleStamps& st : s->Stamps) {
        const std::int64_t t = get(st), p = previous(st);
        if (t < 0) continue;
        at.push_back(Ms(t));
        if (p >= 0) step.push_back(Ms(t - p));
      }
      if (at.empty()) return;  // a stage only Vorlix has
      std::printf("  %-34s %8.3f %8.3f %8.3f %5.0f%%\n", name, Median(at), Quantile(at, 0.9), Median(step),
                  100.0 * double(at.size()) / double(s->Stamps.size()));
    };
    auto zero = [](const SampleStamps&) { return std::int64_t(0); };
    std::function<std::int64_t(const SampleStamps&)> last = zero;
    for (int stage = kXEventRead; stage < kStageCount; ++stage) {
      auto get = [stage](const SampleStamps& st) { return st.Stage[stage]; };
      line(TraceStageName(stage), get, last);
      // The step is taken from the latest earlier stage that this sample saw.
      last = [stage](const SampleStamps& st) {
        for (int k = stage; k >= kXEventRead; --k)
          if (st.Stage[k] >= 0) return st.Stage[k];
        return std::int64_t(0);
      };
    }
    if (o.Wayland) {
      line(o.Sway ? "sway's frame shows the ink" : "commit shows the ink, every copy",
           [](const SampleStamps& st) { return st.Covered; }, last);
      continue;
    }
    line("first damage reported", [](const SampleStamps& st) { return st.FirstDamage; }, last);
    line("damage covers every copy", [](const SampleStamps& st) { return st.Covered; },
         [](const SampleStamps& st) { return st.FirstDamage; });
  }
}

void WriteJson(const std::vector<std::unique_ptr<Subject>>& subjects, const Options& o, const std::string& before,
               const std::string& after) {
  std::ofstream f(o.Json);
  f << "{" << (o.Sway ? "\"display\": \"sway\", " : o.Wayland ? "\"display\": \"wayland\", " : "") << "\"scale\": " << (o.Scales.size() > 1 ? "\"1,2\"" : std::to_string(o.Scales[0])) << ", \"rounds\": " << o.Rounds << ", \"samples\": " << o.Samples
    << ", \"warmup\": " << o.Warmup
    << ", \"load_before\": \"" << before << "\", \"load_after\": \"" << after << "\", \"programs\": {";
  bool first = true;
  for (const auto& s : subjects) {
    f << (first ? "" : ", ") << "\"" << s->Key << "\": {\"name\": \"" << s->Name() << "\", \"timeouts\": " << s->Timeouts;
    if (s->GetKind() == Kind::Idle)
      f << ", \"damage_in_region\": " << s->IdleDamageInRegion << ", \"damage\": " << s->IdleDamage;
    f << ", \"rounds\": [";
    for (std::size_t r = 0; r < s->Rounds.size(); ++r) {
      f << (r ? ", " : "") << "[";
      for (std::size_t i = 0; i < s->Rounds[r].size(); ++i) f << (i ? ", " : "") << s->Rounds[r][i];
      f << "]";
    }
    f << "]";
    if (!s->Leads.empty()) {
      f << ", \"ink_lead_px\": [";
      for (std::size_t r = 0; r < s->Leads.size(); ++r) f << (r ? ", " : "") << "[" << s->Leads[r].X << ", " << s->Leads[r].Y << "]";
      f << "]";
    }
    if (!s->Stamps.empty()) {
      f << ", \"stamps_ns\": [";
      for (std::size_t i = 0; i < s->Stamps.size(); ++i) {
        const SampleStamps& st = s->Stamps[i];
        f << (i ? ", " : "") << "[";
        for (int k = kXEventRead; k < kStageCount; ++k) f << st.Stage[k] << ", ";
        f << st.FirstDamage << ", " << st.Covered << "]";
      }
      f << "]";
    }
    f << "}";
    first = false;
  }
  f << "}}\n";
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  const std::string why = o.Sway ? SwayDisplay::Unavailable() : o.Wayland ? "" : XorgUnavailable();
  if (!why.empty()) {
    const char* ci = std::getenv("CI");
    if (ci && std::strcmp(ci, "true") == 0) {
      std::fprintf(stderr, "cannot start %s under CI: %s\n", o.Sway ? "sway" : "Xorg", why.c_str());
      return 1;
    }
    std::printf("SKIPPED: %s\n", why.c_str());
    return 77;
  }
  std::vector<std::unique_ptr<Subject>> subjects;
  // With both scales, every program runs at each, keyed with "@2" at 2.
  for (int scale : o.Scales)
    for (std::string key : o.Only) {
      const std::string base = key;
      if (o.Scales.size() > 1 && scale != 1) key += "@" + std::to_string(scale);
      if (base == "vorlix1" || base == "vorlix20")
        subjects.push_back(std::make_unique<Subject>(key, Kind::Vorlix, base == "vorlix1" ? 1 : 20, scale));
      else if (base == "kolourpaint")
        subjects.push_back(std::make_unique<Subject>(key, Kind::KolourPaint, 1, scale));
      else if (base == "mypaint")
        subjects.push_back(std::make_unique<Subject>(key, Kind::MyPaint, 1, scale));
      else
        subjects.push_back(std::make_unique<Subject>(key, Kind::Idle, 20, scale));
    }
  // The benchmark, the servers and the programs (which inherit it) before
  // the rest of a shared machine: their work is short, and waiting for a
  // processor behind a build would measure the build.
  if (setpriority(PRIO_PROCESS, 0, o.Nice) != 0) std::perror("setpriority");
  const bool polling = !o.IdleHalt && KeepIdleProcessorsPolling();
  const std::string before = LoadAverage();
  std::printf("machine: %u processors, load average %s at the start; benchmark and programs at nice %d; idle "
              "processors %s\n",
              std::thread::hardware_concurrency(), before.c_str(), getpriority(PRIO_PROCESS, 0),
              polling ? "poll" : "may halt");
  try {
    for (auto& s : subjects) {
      const Kind k = s->GetKind();
      const std::string program = k == Kind::Vorlix        ? (o.Traced.empty() ? o.Vorlix : o.Traced)
                                  : k == Kind::KolourPaint ? "kolourpaint"
                                  : k == Kind::MyPaint     ? "mypaint"
                                                           : "";
      if (o.Wayland)
        s->StartOnWayland(k != Kind::Idle ? program : !o.Vorlix.empty() ? o.Vorlix : o.Traced, o.Compositor,
                          k != Kind::Idle && !o.Traced.empty(), o.Sway);
      else
        s->Start(program, k != Kind::Idle && !o.Traced.empty());
    }
    for (auto& s : subjects) s->Prepare(o.Damage);
    for (int r = 0; r < o.Rounds; ++r) {
      for (std::size_t j = 0; j < subjects.size(); ++j) {
        Subject& s = *subjects[(j + std::size_t(r)) % subjects.size()];
        s.Round(r, o.Warmup, o.Samples, o.GapMs, o.TimeoutMs);
      }
      std::fprintf(stderr, "round %d of %d done\n", r + 1, o.Rounds);
    }
    for (auto& s : subjects) s->Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorlix-pen-latency: %s\n", e.what());
    return 1;
  }
  const std::string after = LoadAverage();
  Report(subjects, o);
  std::printf("load average %s at the end\n", after.c_str());
  if (!o.Json.empty()) WriteJson(subjects, o, before, after);
  for (const auto& s : subjects)
    if (s->GetKind() == Kind::Idle && s->IdleDamageInRegion) return 1;
  // In the tests' short runs of Vorlix a sample that no ink answered means
  // that the probes were wrong, not that the program was slow.
  for (const auto& s : subjects)
    if (o.Strict && s->Timeouts) {
      std::fprintf(stderr, "vorlix-pen-latency: %s: %d samples timed out\n", s->Name().c_str(), s->Timeouts);
      return 1;
    }
  // A traced Vorlix reads every sample's pen event; where no stamp says so,
  // the stamps do not know the pen's events.
  const int read = o.Wayland ? kTabletFrame : kXEventRead;
  for (const auto& s : subjects)
    if (s->GetKind() == Kind::Vorlix && !s->Stamps.empty() &&
        std::none_of(s->Stamps.begin(), s->Stamps.end(), [read](const SampleStamps& st) { return st.Stage[read] >= 0; })) {
      std::fprintf(stderr, "vorlix-pen-latency: %s: no pen event was stamped as read\n", s->Name().c_str());
      return 1;
    }
  return 0;
}
