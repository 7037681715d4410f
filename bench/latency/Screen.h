// What the benchmark reads from an X server: the screen's pixels, and the
// DAMAGE extension's reports of where anything drew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace latency {

// CLOCK_MONOTONIC in nanoseconds: the clock the traced program stamps with.
std::int64_t Now();

struct Box {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(double x, double y, double margin) const {
    return x >= Left - margin && x < Right + margin && y >= Top - margin && y < Bottom + margin;
  }
};

struct Image {
  int Left = 0, Top = 0;  // where its top-left pixel lies on the screen
  int Width = 0, Height = 0;
  std::vector<std::uint32_t> Pixels;  // 0xRRGGBB
  // The pixel at a point of the screen.
  std::uint32_t At(int x, int y) const {
    return Pixels[std::size_t(y - Top) * std::size_t(Width) + std::size_t(x - Left)];
  }
  bool Holds(int x, int y) const { return x >= Left && y >= Top && x < Left + Width && y < Top + Height; }
  // The largest rectangle within `within` whose pixels are all `colour`.
  Box LargestRect(std::uint32_t colour, const Box& within) const;
};

class Screen {
public:
  explicit Screen(const std::string& display);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  Image Shot();
  Image Shot(const Box& area);  // within the screen

  // How damage reaches the benchmark. Raw: the server reports each
  // rectangle drawn, one event each (and writes each to the socket at
  // once). Compositor: as a compositing manager takes it, one event when
  // damage appears, after which the whole damaged region is taken from the
  // server in one request and reply.
  enum class DamageReports { Raw, Compositor };

  // Damage to anything on the screen.
  void WatchDamage(DamageReports reports);
  // Adds what was reported by `deadline` (CLOCK_MONOTONIC ns) to `into`;
  // returns as soon as one report came, false when none came in time.
  bool WaitDamage(std::int64_t deadline, std::vector<Box>& into);

private:
  xcb_connection_t* FConnection = nullptr;
  std::uint32_t FRoot = 0;
  int FWidth = 0, FHeight = 0;
  std::uint8_t FDamageEvent = 0;
  std::uint32_t FDamage = 0;
  DamageReports FReports = DamageReports::Raw;
  std::uint32_t FRegion = 0;  // compositor: where the damage is taken to

  void TakeRegion(std::vector<Box>& into);
};

}  // namespace latency
