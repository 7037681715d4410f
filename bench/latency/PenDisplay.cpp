#include "PenDisplay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <thread>
#include <utility>

namespace latency {

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Whether the reported rectangles hold each probe of the newest ink.
bool Covered(const std::vector<Point>& probes, const std::vector<Box>& damage) {
  for (const Point& p : probes)
    if (std::none_of(damage.begin(), damage.end(), [&](const Box& r) { return r.Contains(p.X, p.Y, kSlack); }))
      return false;
  return true;
}

// The first probe that no rectangle holds, and the nearest rectangle.
std::string Uncovered(const std::vector<Point>& probes, const std::vector<Box>& damage) {
  for (std::size_t k = 0; k < probes.size(); ++k) {
    const Point& p = probes[k];
    if (std::any_of(damage.begin(), damage.end(), [&](const Box& r) { return r.Contains(p.X, p.Y, kSlack); }))
      continue;
    auto distance = [&](const Box& r) {
      return std::hypot(std::max({r.Left - p.X, 0.0, p.X - r.Right}), std::max({r.Top - p.Y, 0.0, p.Y - r.Bottom}));
    };
    std::string text = "; none over copy " + std::to_string(k) + "'s probe at " + std::to_string(p.X) + "," +
                       std::to_string(p.Y);
    if (!damage.empty()) {
      const Box& r = *std::min_element(damage.begin(), damage.end(),
                                        [&](const Box& a, const Box& b) { return distance(a) < distance(b); });
      text += ", the nearest " + std::to_string(r.Left) + "," + std::to_string(r.Top) + " to " +
              std::to_string(r.Right) + "," + std::to_string(r.Bottom);
    }
    return text;
  }
  return "";
}

}  // namespace

void WritePpm(const Image& image, const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << image.Width << " " << image.Height << "\n255\n";
  for (std::uint32_t p : image.Pixels) f << char(p >> 16) << char(p >> 8) << char(p);
}

Image Crop(const Image& whole, const Box& box) {
  Image part;
  part.Left = std::max(box.Left, 0);
  part.Top = std::max(box.Top, 0);
  part.Width = std::min(box.Right, whole.Width) - part.Left;
  part.Height = std::min(box.Bottom, whole.Height) - part.Top;
  for (int y = part.Top; y < part.Top + part.Height; ++y)
    for (int x = part.Left; x < part.Left + part.Width; ++x) part.Pixels.push_back(whole.At(x, y));
  return part;
}

namespace {

class XorgDisplay : public PenDisplay {
public:
  XorgDisplay(InputTestPen& pen, Screen& screen, const Box& picture)
      : FPen(pen), FScreen(screen),
        FPicture{std::max(picture.Left, 0), std::max(picture.Top, 0), std::min(picture.Right, screen.Width()),
                 std::min(picture.Bottom, screen.Height())} {}

  Image Picture() override { return FScreen.Shot(FPicture); }

  void PenDown(Point at, double pressure) override {
    FPen.Enter(at.X, at.Y);
    FPen.Move(at.X, at.Y, 0);
    FPen.Sync();
    Sleep(60);
    FPen.Press(at.X, at.Y, pressure);
    // The first move after the press only places the stroke.
    FPen.Move(at.X, at.Y, pressure);
    FPen.Sync();
  }

  void PenUp(Point at) override {
    FPen.Release(at.X, at.Y);
    FPen.Leave(at.X, at.Y);
    FPen.Sync();
  }

  std::optional<Ink> Sample(Point to, double pressure, const std::vector<Copy>& /*previous*/,
                            const std::vector<Copy>& now, const std::optional<Point>& lead, const Reach& /*reach*/,
                            int timeoutMs) override {
    // A turned copy's ink leads its end as far along its way, on its middle
    // line: how the ink falls across the way is the rasterizer's, which
    // does not turn.
    std::vector<Point> probes;
    if (lead)
      for (const Copy& c : now) {
        const double cs = std::cos(c.Angle), sn = std::sin(c.Angle);
        probes.push_back(c.Angle == 0 ? Point{c.To.X + lead->X, c.To.Y + lead->Y}
                                      : Point{c.To.X + cs * lead->X, c.To.Y + sn * lead->X});
      }
    FDamage.clear();
    Ink ink;
    ink.Written = Now();
    FPen.Move(to.X, to.Y, pressure);
    const std::int64_t deadline = ink.Written + std::int64_t(timeoutMs) * 1000000;
    bool covered = false;
    while (!covered && FScreen.WaitDamage(deadline, FDamage)) {
      if (ink.First < 0) ink.First = Now() - ink.Written;
      covered = Covered(probes, FDamage);
    }
    if (covered) ink.Shown = Now() - ink.Written;
    ink.Reports = long(FDamage.size());
    for (const Box& b : FDamage)
      if (b.Right > FPicture.Left && b.Left < FPicture.Right && b.Bottom > FPicture.Top && b.Top < FPicture.Bottom)
        ++ink.InPicture;
    if (!covered)
      ink.Missing = "no damage covered the new segment in " + std::to_string(timeoutMs) + " ms (" +
                    std::to_string(FDamage.size()) + " rectangles reported" + Uncovered(probes, FDamage) + ")";
    return ink;
  }

  void Settle(int ms) override {
    const std::int64_t until = Now() + std::int64_t(ms) * 1000000;
    while (FScreen.WaitDamage(until, FDamage)) {
    }
    FDamage.clear();
  }

private:
  InputTestPen& FPen;
  Screen& FScreen;
  Box FPicture;
  std::vector<Box> FDamage;
};

class WaylandDisplay : public PenDisplay {
public:
  WaylandDisplay(WaylandDesk& display, int window, const Box& picture, int scale, bool hover,
                 const std::string& name)
      : FDisplay(display), FWindow(window), FPicture(picture), FScale(scale), FHover(hover), FName(name) {}

  Image Picture() override { return Crop(FDisplay.Dump(FWindow), FPicture); }

  void PenDown(Point at, double pressure) override {
    FDisplay.Hover(FWindow, at.X, at.Y);
    FDisplay.Move(at.X, at.Y, 0);
    Sleep(60);
    FDisplay.Move(at.X, at.Y, Pressure(pressure));
    if (!FHover) FDisplay.Down();
    // The first move after the press only places the stroke.
    FDisplay.Move(at.X, at.Y, Pressure(pressure));
  }

  void PenUp(Point at) override {
    FDisplay.Move(at.X, at.Y, 0);
    if (!FHover) FDisplay.Up();
    FDisplay.Leave();
  }

  // A commit has no damage report to wait for instead: until the lead is
  // known, nothing is timed.
  std::optional<Ink> Sample(Point to, double pressure, const std::vector<Copy>& previous,
                            const std::vector<Copy>& now, const std::optional<Point>& lead, const Reach& reach,
                            int timeoutMs) override {
    if (!lead) {
      FDisplay.Move(to.X, to.Y, Pressure(pressure));
      return std::nullopt;
    }
    // Where the ink must change, not only be damaged: somewhere around each
    // copy's new end, as far as one position's ink reaches and a unit more,
    // where what the ink before left is the watch's start. How a program's
    // wide line ends depends on its way, and a turned copy's way goes askew,
    // so no one pixel is new for certain. A copy whose end went less than a
    // unit may show no new pixel, and is not watched.
    std::map<std::size_t, Box> areas;  // by copy
    for (std::size_t k = 0; k < now.size(); ++k) {
      if (std::hypot(now[k].To.X - previous[k].To.X, now[k].To.Y - previous[k].To.Y) < FScale - 0.01 && k > 0)
        continue;
      const Point e = now[k].To;
      const int m = FScale;
      areas[k] = {int(std::floor(e.X - reach.Left)) - m, int(std::floor(e.Y - reach.Up)) - m,
                  int(std::floor(e.X + reach.Right)) + m + 1, int(std::floor(e.Y + reach.Down)) + m + 1};
    }
    std::vector<Box> boxes;
    for (const auto& [k, box] : areas) boxes.push_back(box);
    const unsigned watch = FDisplay.WatchAny(FWindow, boxes);
    Ink ink;
    ink.Written = FDisplay.Move(to.X, to.Y, Pressure(pressure));
    const std::int64_t inked = FDisplay.WaitInk(watch, ink.Written + std::int64_t(timeoutMs) * 1000000);
    if (inked >= 0) {
      ink.Shown = inked - ink.Written;
      ink.Reports = ink.InPicture = 1;
    } else {
      ink.Missing =
          "no commit showed the new segment's ink in " + std::to_string(timeoutMs) + " ms" + Unanswered(areas);
    }
    return ink;
  }

  void Settle(int ms) override {
    FDisplay.Sync(FWindow);
    Sleep(ms);
  }

private:
  int Pressure(double pressure) const {
    return FHover ? 0 : int(std::lround(pressure / InputTestPen::kPressureMax * 65535));
  }

  // The areas watched, and the picture as it was when none of them showed
  // new ink in time, written to a file.
  std::string Unanswered(const std::map<std::size_t, Box>& areas) {
    const std::string path = "/tmp/vorlix-latency-" + FName + "-missed.ppm";
    WritePpm(Picture(), path);
    std::string text = "; the areas watched around the copies' ends:";
    for (const auto& [k, a] : areas)
      text += " copy " + std::to_string(k) + " " + std::to_string(a.Left) + "," + std::to_string(a.Top) + " to " +
              std::to_string(a.Right) + "," + std::to_string(a.Bottom) + ";";
    return text + " the picture: " + path;
  }

  WaylandDesk& FDisplay;
  int FWindow;
  Box FPicture;
  int FScale;
  bool FHover;
  std::string FName;
};

}  // namespace

std::unique_ptr<PenDisplay> XorgPenDisplay(InputTestPen& pen, Screen& screen, const Box& picture) {
  return std::make_unique<XorgDisplay>(pen, screen, picture);
}

std::unique_ptr<PenDisplay> WaylandPenDisplay(WaylandDesk& display, int window, const Box& picture, int scale,
                                              bool hover, const std::string& name) {
  return std::make_unique<WaylandDisplay>(display, window, picture, scale, hover, name);
}

}  // namespace latency
