// vorlix-bench: times what a painter waits for (one pointer move of a
// stroke, a flood fill, saving and opening a BMP file, a repaint of the
// panel) and, in the same run, a plain operation on the same number of
// pixels or bytes. Prints one JSON object: for each workload its value,
// unit, baseline and ratio (value / baseline for times, baseline / value
// for rates, so smaller is better for both).
//
//   vorlix-bench [--digest] [WORKLOAD...]
//
// Without names every workload runs. --digest also prints to standard error
// a hash of the picture each workload leaves, so that two builds can be
// checked for the same pixels.
//
// Every buffer is written once before it is timed: the first touch of fresh
// memory costs more than the work measured here. Value and baseline are
// measured alternately, so that load from other processes falls on both
// alike, and each figure is the median of its samples. Samples during which
// the kernel took the processor away from the benchmark (an involuntary
// context switch) are left out while at least three others remain: on a
// busy machine they measure the other processes.
#include "Forms.h"
#include "VorlixPanel.h"

#include <QRegion>
#include <QWidget>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool gDigest = false;

// One timing, and whether it ran without being preempted.
struct Sample {
  double Seconds;
  bool Clean;
};

long Preemptions() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

template <class F>
Sample Time(F&& f) {
  const long before = Preemptions();
  const auto t0 = Clock::now();
  f();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return {seconds, Preemptions() == before};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of the clean samples, or of all when fewer than three are.
double Typical(const std::vector<Sample>& samples) {
  std::vector<double> clean, all;
  for (const Sample& s : samples) {
    all.push_back(s.Seconds);
    if (s.Clean) clean.push_back(s.Seconds);
  }
  return Median(clean.size() >= 3 ? clean : all);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "vorlix-bench: %s\n", what.c_str());
  std::exit(1);
}

// Typical times of the workload and of its baseline.
struct Times {
  double Value, Baseline;
};

Times Alternate(int reps, const std::function<Sample()>& value, const std::function<Sample()>& baseline) {
  std::vector<Sample> values, baselines;
  for (int i = 0; i < reps; ++i) {
    values.push_back(value());
    baselines.push_back(baseline());
  }
  return {Typical(values), Typical(baselines)};
}

struct Figure {
  double Value;
  const char* Unit;
  double Baseline;
  double Ratio;
};

Figure TimeFigure(Times t) { return {t.Value, "s", t.Baseline, t.Value / t.Baseline}; }

// `count` pixels or bytes handled in the typical times.
Figure RateFigure(Times t, double count, const char* unit) {
  const double value = count / t.Value, baseline = count / t.Baseline;
  return {value, unit, baseline, baseline / value};
}

std::uint64_t Hash(const std::uint32_t* words, std::size_t count) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (std::size_t i = 0; i < count; ++i) {
    h ^= words[i];
    h *= 1099511628211ull;
  }
  return h;
}

void PrintDigest(const std::string& key, TBitmap& picture) {
  if (!gDigest) return;
  const raster::Surface s = picture.Surface();
  std::fprintf(stderr, "%s %dx%d %016llx\n", key.c_str(), s.Width, s.Height,
               static_cast<unsigned long long>(Hash(s.Bits, std::size_t(s.Width) * std::size_t(s.Height))));
}

// Keeps the compiler from dropping writes to a buffer nobody reads.
void Use(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

// One copy of a picture's pixels into a second buffer of the same size.
class CopyBaseline {
public:
  explicit CopyBaseline(std::size_t pixels) : FSource(pixels, 0xFF123456u), FTarget(pixels, 0u) { Copy(); }
  Sample operator()() {
    return Time([&] { Copy(); });
  }

private:
  void Copy() {
    std::memcpy(FTarget.data(), FSource.data(), FSource.size() * sizeof(std::uint32_t));
    Use(FTarget.data());
  }
  std::vector<std::uint32_t> FSource, FTarget;
};

// ---- The panel on a shown form

class BenchPanel : public TVorlixPanel {
public:
  using TVorlixPanel::TVorlixPanel;
  long Paints = 0;

protected:
  void Paint() override {
    ++Paints;
    TVorlixPanel::Paint();
  }
};

// A full-HD panel, and a 4K one at `Scale` 2.
constexpr int kPanelWidth = 1920, kPanelHeight = 1080;

class PanelScene {
public:
  explicit PanelScene(int scale = 1)
      : Scale(scale), Width(kPanelWidth * scale), Height(kPanelHeight * scale), FForm(nullptr) {
    FForm.SetBounds(0, 0, Width + 80, Height + 80);
    Panel = new BenchPanel(&FForm);
    Panel->SetParent(&FForm);
    Panel->SetBounds(0, 0, Width, Height);
    FForm.Show();
    Application->ProcessMessages();
    if (Panel->Width() != Width || Panel->Bitmap->Width() != Width || Panel->Bitmap->Height() != Height)
      Fail("the panel did not get its size");
    const QRect shown = Panel->Widget()->visibleRegion().boundingRect();
    if (shown != QRect(0, 0, Width, Height)) Fail("the panel is not shown whole");
  }

  // Hidden, Refresh paints nothing: the moves then cost their drawing only.
  void SetShown(bool shown) {
    Panel->SetVisible(shown);
    Application->ProcessMessages();
  }

  void Clear() {
    TCanvas* canvas = Panel->DrawCanvas();
    canvas->Brush()->SetColor(clWhite);
    canvas->FillRect(Rect(0, 0, Width, Height));
    // Shown whole before the stroke, so that its first move repaints only
    // what it draws.
    canvas->TakeChangedRect();
    Panel->Refresh();
  }

  const int Scale, Width, Height;
  BenchPanel* Panel;

private:
  TForm FForm;
};

// ---- Strokes

// The press point and 1000 moves around the circle of radius 300 about
// (1260, 540), all scaled by `scale`; move k lies at angle 2 pi k / 1000, the
// last back at the start.
std::vector<TPoint> CirclePoints(int scale) {
  std::vector<TPoint> points;
  for (int k = 0; k <= 1000; ++k) {
    const double a = 2 * std::numbers::pi * k / 1000;
    points.push_back(Point(std::int32_t(std::lround(scale * (1260 + 300 * std::cos(a)))),
                           std::int32_t(std::lround(scale * (540 + 300 * std::sin(a))))));
  }
  return points;
}

// The moves are timed in blocks, and each block's time is its typical time
// over the repetitions: a block that another process interrupted then
// drops out without the rest of its stroke.
Figure Stroke(PanelScene& scene, const std::string& key, int reflections, int width, bool repaint) {
  const std::vector<TPoint> points = CirclePoints(scene.Scale);
  // Under 2 ms a block, so that most blocks run between two preemptions.
  const std::size_t block = repaint ? 5 : 50;
  BenchPanel* panel = scene.Panel;
  scene.SetShown(repaint);
  panel->FillMode = false;
  panel->Reflections = reflections;
  panel->DrawCanvas()->Pen()->SetColor(clBlack);
  panel->DrawCanvas()->Pen()->SetWidth(width);
  const std::size_t moves = points.size() - 1;
  CopyBaseline copy(std::size_t(scene.Width) * std::size_t(scene.Height));

  // One stroke; adds each block's time to blocks[b].
  auto stroke = [&](std::vector<std::vector<Sample>>& blocks) {
    scene.Clear();
    panel->DispatchMouseDown(mbLeft, 0, points[0].X, points[0].Y);
    const long paints = panel->Paints;
    blocks.resize(moves / block);
    for (std::size_t b = 0; b < blocks.size(); ++b)
      blocks[b].push_back(Time([&] {
        for (std::size_t k = b * block + 1; k <= (b + 1) * block; ++k)
          panel->DispatchMouseMove(ssLeft, points[k].X, points[k].Y, true);
      }));
    const TPoint end = points.back();
    panel->DispatchMouseUp(mbLeft, 0, end.X, end.Y, true);
    // A repaint paints each changed rectangle on its own: at least once a
    // move, as every move draws.
    if (repaint ? panel->Paints - paints < long(moves) : panel->Paints != paints)
      Fail(key + ": not a repaint with every move");
  };
  std::vector<std::vector<Sample>> warm, blocks;
  stroke(warm);  // warms the buffers of the repaint too
  std::vector<Sample> baselines;
  for (int r = 0; r < (repaint ? 5 : 9); ++r) {
    stroke(blocks);
    for (int i = 0; i < 3; ++i) baselines.push_back(copy());
  }
  double total = 0;
  for (const auto& block : blocks) total += Typical(block);
  const Figure f = TimeFigure({total / double(moves), Typical(baselines)});
  PrintDigest(key, *panel->Bitmap);
  return f;
}

Figure Repaint(PanelScene& scene) {
  scene.SetShown(true);
  BenchPanel* panel = scene.Panel;
  CopyBaseline copy(std::size_t(scene.Width) * std::size_t(scene.Height));
  panel->Refresh();
  // Several in a row, and as many copies in a row, so that both find the
  // caches in the same state: the copies push the picture out of them.
  std::vector<Sample> refreshes, copies;
  for (int r = 0; r < 15; ++r) {
    for (int i = 0; i < 5; ++i) {
      const long paints = panel->Paints;
      refreshes.push_back(Time([&] { panel->Refresh(); }));
      if (panel->Paints != paints + 1) Fail("repaint: Refresh did not paint");
    }
    for (int i = 0; i < 5; ++i) copies.push_back(copy());
  }
  return TimeFigure({Typical(refreshes), Typical(copies)});
}

// ---- Fills

constexpr int kFillWidth = 3840, kFillHeight = 2160;

// Writes `pixels` words in one memset, white and black in turn.
class WriteBaseline {
public:
  explicit WriteBaseline(std::size_t pixels) : FTarget(pixels, 0u) {}
  Sample operator()() {
    FValue ^= 0xFF;
    return Time([&] {
      std::memset(FTarget.data(), FValue, FTarget.size() * sizeof(std::uint32_t));
      Use(FTarget.data());
    });
  }

private:
  std::vector<std::uint32_t> FTarget;
  int FValue = 0;
};

// Fills at (x, y) of a white picture that `prepare` may draw on; `painted`
// is the number of pixels the fill must paint.
Figure Fill(const std::string& key, int x, int y, const std::function<void(TCanvas*)>& prepare, std::size_t painted) {
  TBitmap picture;
  picture.SetSize(kFillWidth, kFillHeight);
  TCanvas* canvas = picture.Canvas();
  const std::uint32_t red = RgbToPixel(clRed);
  WriteBaseline write(painted);

  auto fill = [&] {
    canvas->Brush()->SetColor(clWhite);
    canvas->FillRect(Rect(0, 0, kFillWidth, kFillHeight));
    prepare(canvas);
    canvas->Brush()->SetColor(clRed);
    return Time([&] { canvas->FloodFill(x, y, canvas->Pixels(x, y), fsSurface); });
  };
  fill();
  const raster::Surface s = picture.Surface();
  if (std::size_t(std::count(s.Bits, s.Bits + std::size_t(s.Width) * s.Height, red)) != painted)
    Fail(key + ": the fill did not paint the region");
  const Figure f = RateFigure(Alternate(15, fill, write), double(painted), "pixels/s");
  PrintDigest(key, picture);
  return f;
}

Figure FillOpen() {
  return Fill("fill_open", kFillWidth / 2, kFillHeight / 2, [](TCanvas*) {},
              std::size_t(kFillWidth) * kFillHeight);
}

// Black rows at y = 3, 7, 11, ..., each open at one end, alternately the
// right and the left: one corridor that winds down the whole picture.
Figure FillSerpentine() {
  std::size_t rows = 0;
  for (int y = 3; y < kFillHeight; y += 4) ++rows;
  const std::size_t painted = std::size_t(kFillWidth) * kFillHeight - rows * (kFillWidth - 1);
  auto walls = [](TCanvas* canvas) {
    canvas->Brush()->SetColor(clBlack);
    bool right = true;
    for (int y = 3; y < kFillHeight; y += 4, right = !right) {
      canvas->FillRect(Rect(0, y, kFillWidth, y + 1));
      canvas->SetPixels(right ? kFillWidth - 1 : 0, y, clWhite);
    }
  };
  return Fill("fill_serpentine", 0, 0, walls, painted);
}

// ---- BMP files

class TempFolder {
public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vorlix-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary folder");
    Path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(Path, ignored);
  }
  fs::path Path;
};

void WritePlain(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot write " + path);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) Fail("cannot write " + path);
    done += std::size_t(n);
  }
  // The save flushes the file before it replaces the old one.
  if (::fsync(fd) != 0) Fail("cannot flush " + path);
  ::close(fd);
}

void ReadPlain(const std::string& path, std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read " + path);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n <= 0) Fail("cannot read " + path);
    done += std::size_t(n);
  }
  ::close(fd);
}

struct BmpFigures {
  Figure Save, Load;
};

BmpFigures BmpFiles() {
  TempFolder folder;
  const std::string picturePath = (folder.Path / "picture.bmp").string();
  const std::string plainPath = (folder.Path / "plain.bin").string();

  TBitmap picture;
  picture.SetSize(kFillWidth, kFillHeight);
  const raster::Surface s = picture.Surface();
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x)
      s.Row(y)[x] = kOpaque | std::uint32_t((x * 7 + y * 3) & 0xFF) << 16 | std::uint32_t((x ^ y) & 0xFF) << 8 |
                    std::uint32_t((x + y) >> 4 & 0xFF);

  picture.SaveToFile(picturePath);
  const std::size_t bytes = std::size_t(fs::file_size(picturePath));
  std::vector<std::uint8_t> plain(bytes, 0x5A);
  WritePlain(plainPath, plain.data(), bytes);

  // The first saves and loads take fresh memory from the system; from the
  // fourth or so on the allocator hands back memory it has used before.
  TBitmap loaded;
  for (int i = 0; i < 4; ++i) {
    picture.SaveToFile(picturePath);
    loaded.LoadFromFile(picturePath);
  }
  auto save = [&] { return Time([&] { picture.SaveToFile(picturePath); }); };
  auto writePlain = [&] { return Time([&] { WritePlain(plainPath, plain.data(), bytes); }); };
  const Figure saveFigure = RateFigure(Alternate(7, save, writePlain), double(bytes), "bytes/s");

  auto load = [&] { return Time([&] { loaded.LoadFromFile(picturePath); }); };
  auto readPlain = [&] {
    return Time([&] {
      ReadPlain(plainPath, plain.data(), bytes);
      Use(plain.data());
    });
  };
  const Figure loadFigure = RateFigure(Alternate(7, load, readPlain), double(bytes), "bytes/s");

  const raster::Surface back = loaded.Surface();
  if (back.Width != s.Width || back.Height != s.Height ||
      !std::equal(s.Bits, s.Bits + std::size_t(s.Width) * s.Height, back.Bits))
    Fail("bmp: the picture did not load back as saved");
  PrintDigest("bmp_load", loaded);
  return {saveFigure, loadFigure};
}

const char* const kKeys[] = {"stroke_n16_w1",   "stroke_n16_w20",  "stroke_n20_w1", "stroke_n20_w20",
                             "stroke_n20_w20_repaint", "stroke_4k_n20_w20_repaint", "fill_open",
                             "fill_serpentine", "bmp_save",        "bmp_load",      "repaint",
                             "repaint_4k"};

void Usage() {
  std::fprintf(stderr, "usage: vorlix-bench [--digest] [WORKLOAD...]\nworkloads:");
  for (const char* key : kKeys) std::fprintf(stderr, " %s", key);
  std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--digest") {
      gDigest = true;
    } else if (std::find(std::begin(kKeys), std::end(kKeys), arg) != std::end(kKeys)) {
      wanted.push_back(arg);
    } else {
      Usage();
      return 2;
    }
  }
  if (wanted.empty()) wanted.assign(std::begin(kKeys), std::end(kKeys));
  auto want = [&](const std::string& key) { return std::find(wanted.begin(), wanted.end(), key) != wanted.end(); };

  // The repaint figures are those of the toolkit's offscreen platform, the
  // same on every machine and without a display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application->Initialize();

  std::map<std::string, Figure> figures;
  {
    PanelScene scene;
    const struct {
      const char* Key;
      int Reflections, Width;
      bool Repaint;
    } strokes[] = {{"stroke_n16_w1", 16, 1, false},
                   {"stroke_n16_w20", 16, 20, false},
                   {"stroke_n20_w1", 20, 1, false},
                   {"stroke_n20_w20", 20, 20, false},
                   {"stroke_n20_w20_repaint", 20, 20, true}};
    for (const auto& s : strokes)
      if (want(s.Key)) figures.emplace(s.Key, Stroke(scene, s.Key, s.Reflections, s.Width, s.Repaint));
    if (want("repaint")) figures.emplace("repaint", Repaint(scene));
  }
  if (want("stroke_4k_n20_w20_repaint") || want("repaint_4k")) {
    PanelScene scene(2);
    if (want("stroke_4k_n20_w20_repaint"))
      figures.emplace("stroke_4k_n20_w20_repaint", Stroke(scene, "stroke_4k_n20_w20_repaint", 20, 20, true));
    if (want("repaint_4k")) figures.emplace("repaint_4k", Repaint(scene));
  }
  if (want("fill_open")) figures.emplace("fill_open", FillOpen());
  if (want("fill_serpentine")) figures.emplace("fill_serpentine", FillSerpentine());
  if (want("bmp_save") || want("bmp_load")) {
    const BmpFigures bmp = BmpFiles();
    if (want("bmp_save")) figures.emplace("bmp_save", bmp.Save);
    if (want("bmp_load")) figures.emplace("bmp_load", bmp.Load);
  }

  std::printf("{");
  const char* separator = "\n";
  for (const char* key : kKeys) {
    const auto it = figures.find(key);
    if (it == figures.end()) continue;
    const Figure& f = it->second;
    std::printf("%s  \"%s\": {\"value\": %.6g, \"unit\": \"%s\", \"baseline\": %.6g, \"ratio\": %.4g}", separator, key,
                f.Value, f.Unit, f.Baseline, f.Ratio);
    separator = ",\n";
  }
  std::printf("\n}\n");
  return 0;
}
