// A program on Qt's Wayland platform, whose compositor is the tests' own:
// the tablet driver attaches when the compositor announces a tablet as the
// driver is loaded, and its device item is the tablet's name; a message box
// tells the compositor which window it belongs to; a control's repaints of a
// few rectangles reach the compositor whole.
#include "CompositorProcess.h"
#include "Dialogs.h"
#include "Forms.h"
#include "ModalBoxes.h"
#include "WinApi.h"
#include "WinTab.h"

#include <QApplication>
#include <QBackingStore>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

CompositorProcess TheCompositor;

// Started once the tests run (not while they are only listed), before the
// first test creates the application, which connects to it. It ends when
// this process does and its commands stop: the application, which is only
// destroyed at exit, must never see it go first.
class WaylandSession : public ::testing::Environment {
public:
  void SetUp() override {
    ASSERT_EQ(TheCompositor.Start(VX_COMPOSITOR, "vorlix-driver-test-" + std::to_string(getpid())), "");
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    setenv("WAYLAND_DISPLAY", TheCompositor.Socket().c_str(), 1);
    setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 1);
  }
};

const auto* const Session = ::testing::AddGlobalTestEnvironment(new WaylandSession);

std::string DeviceName(HMODULE module) {
  auto info = reinterpret_cast<WTInfoA_t>(GetProcAddress(module, "WTInfoA"));
  if (!info) return "(no WTInfoA)";
  std::string name(info(WTI_DEVICES, DVC_NAME, nullptr), '\0');
  info(WTI_DEVICES, DVC_NAME, name.data());
  return name;
}

TEST(WaylandDriver, AttachesToTheTabletAnnouncedAtLoadAndTakesItsName) {
  Application->Initialize();
  ASSERT_EQ(QGuiApplication::platformName(), "wayland");
  ASSERT_TRUE(SetDllDirectoryA(VX_DRIVER_DIR));
  const struct {
    const char* Command;  // what changes at the compositor before the load
    const char* Name;     // the device item, or nullptr: the driver refuses
  } steps[] = {
      {nullptr, nullptr},
      {"tablet add Vorlix Wayland test tablet", "Vorlix Wayland test tablet"},
      {"tablet remove", nullptr},
      {"tablet add Second tablet, 10\" wide", "Second tablet, 10\" wide"},
      // A pen announced beside it changes nothing about the name.
      {"tool add pen 4660", "Second tablet, 10\" wide"},
  };
  for (const auto& step : steps) {
    const std::string what = step.Command ? step.Command : "no tablet";
    if (step.Command) {
      ASSERT_EQ(TheCompositor.Send(step.Command), "ok") << what;
    }
    const HMODULE module = LoadLibraryA("wintab32.dll");
    EXPECT_EQ(module != 0, step.Name != nullptr) << what;
    if (!module) continue;
    if (step.Name) {
      EXPECT_EQ(DeviceName(module), std::string(step.Name) + '\0') << what;
    }
    FreeLibrary(module);
  }
}

// The compositor's toplevels: title -> (id, the id of the window it belongs
// to, 0 for none).
std::map<std::string, std::pair<int, int>> Toplevels() {
  const std::string answer = TheCompositor.Send("windows");
  static const std::regex entry(R"re(\{"id":(\d+),"role":"toplevel","title":"([^"]*)"[^}]*"parent":(\d+))re");
  std::map<std::string, std::pair<int, int>> found;
  for (auto it = std::sregex_iterator(answer.begin(), answer.end(), entry); it != std::sregex_iterator(); ++it)
    found[(*it)[2]] = {std::stoi((*it)[1]), std::stoi((*it)[3])};
  return found;
}

// So that a compositor centres the box on the window and keeps it above.
TEST(WaylandWindows, AMessageBoxIsSetToBelongToTheWindowThatShowsIt) {
  Application->Initialize();
  ASSERT_EQ(QGuiApplication::platformName(), "wayland");
  TForm form(nullptr);
  form.SetCaption("The form a box belongs to");
  form.Show();
  ASSERT_TRUE(QTest::qWaitFor([] { return Toplevels().count("The form a box belongs to") == 1; }, 5000))
      << TheCompositor.Send("windows");
  ModalBoxAnswerer answerer;
  std::map<std::string, std::pair<int, int>> whileOpen;
  answerer.WhileBoxOpen = [&] {
    static_cast<void>(QTest::qWaitFor([&] { return (whileOpen = Toplevels()).count(Application->Title()) == 1; }, 5000));
  };
  ShowMessage("Done!");
  ASSERT_EQ(answerer.Boxes.size(), 1u);
  ASSERT_EQ(whileOpen.count(Application->Title()), 1u) << "the box never reached the compositor";
  EXPECT_EQ(whileOpen[Application->Title()].second, whileOpen["The form a box belongs to"].first);
  EXPECT_EQ(whileOpen["The form a box belongs to"].second, 0);
}

// Rectangles of colour over a yellow ground, each added and shown by
// repainting just it, as a stroke's copies are.
class MarksControl : public TCustomControl {
public:
  explicit MarksControl(TComponent* owner) : TCustomControl(owner) {}

  void Add(std::vector<TRect> rects, TColor color) {
    for (const TRect& r : rects) FMarks.emplace_back(r, color);
    Refresh(rects);
  }
  // A ground of the control's own, changed with no repaint asked for.
  void SetGround(TColor color) { FGround = color; }

protected:
  TRect OpaqueRect() override { return FGround == clNone ? TRect{} : Rect(0, 0, Width(), Height()); }
  void Paint() override {
    if (FGround != clNone) {
      Canvas()->Brush()->SetColor(FGround);
      Canvas()->FillRect(Rect(0, 0, Width(), Height()));
    }
    for (const auto& [rect, color] : FMarks) {
      Canvas()->Brush()->SetColor(color);
      Canvas()->FillRect(rect);
    }
  }

private:
  std::vector<std::pair<TRect, TColor>> FMarks;
  TColor FGround = clNone;
};

// The compositor's copy of what the window committed last, as RGB32.
QImage Committed(int window) {
  const std::string path = "/tmp/vorlix-driver-test-" + std::to_string(getpid()) + ".ppm";
  if (TheCompositor.Send("dump " + std::to_string(window) + " " + path).rfind("ok", 0) != 0) return {};
  QImage image(QString::fromStdString(path), "PPM");
  std::remove(path.c_str());
  return image.convertToFormat(QImage::Format_RGB32);
}

// Every pixel of the window as the widgets paint it (a grab) against what
// the compositor holds: how many differ, or -1 when the sizes do.
int PixelsApart(QWidget* window, int id) {
  const QImage shown = Committed(id);
  const QImage expected = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (shown.size() != expected.size()) return -1;
  int apart = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) apart += shown.pixel(x, y) != expected.pixel(x, y);
  return apart;
}

// A form of a size, titled, with a marks control on a yellow ground, shown
// and exposed; the compositor's id of it, or 0 when it did not show.
int ShowMarks(TForm& form, const char* title, int width, int height, const TRect& bounds, MarksControl*& marks) {
  form.SetCaption(title);
  form.SetBounds(0, 0, width, height);
  marks = new MarksControl(&form);
  marks->SetParent(&form);
  marks->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
  marks->SetColor(clYellow);
  form.Show();
  if (!QTest::qWaitFor([&] { return Toplevels().count(title) == 1; }, 5000)) return 0;
  if (!QTest::qWaitForWindowExposed(form.Window()->windowHandle())) return 0;
  return Toplevels()[title].first;
}

// An opaque window's buffer is not cleared before each repaint (its pixels
// are called opaque once painted), and nothing shown changes for that: each
// repaint of a few rectangles reaches the compositor, the rest kept.
TEST(WaylandPaint, RepaintsOfAnOpaqueWindowSkipTheClearingAndShowWhole) {
  Application->Initialize();
  ASSERT_EQ(QGuiApplication::platformName(), "wayland");
  TForm form(nullptr);
  MarksControl* marks = nullptr;
  const int id = ShowMarks(form, "Marks", 240, 180, Rect(13, 9, 163, 129), marks);
  ASSERT_NE(id, 0) << TheCompositor.Send("windows");
  QWidget* window = form.Window();

  const std::vector<std::pair<std::vector<TRect>, TColor>> steps = {
      {{Rect(5, 5, 25, 25), Rect(60, 40, 80, 70)}, clBlue},
      {{Rect(20, 20, 40, 30)}, clRed},
      {{Rect(0, 100, 150, 120), Rect(140, 0, 150, 120), Rect(100, 10, 101, 11)}, clLime},
      {{Rect(10, 10, 70, 50)}, clNavy},
  };
  for (std::size_t k = 0; k < steps.size(); ++k) {
    marks->Add(steps[k].first, steps[k].second);
    int apart = -2;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (apart = PixelsApart(window, id)) == 0; }, 5000))
        << "after step " << k << ": " << apart << " pixels differ from the window's own";
    const QPaintDevice* device = window->backingStore()->paintDevice();
    ASSERT_EQ(device->devType(), QInternal::Image);
    EXPECT_FALSE(static_cast<const QImage*>(device)->hasAlphaChannel()) << "after step " << k;
  }
}


// A number that the compositor's list of windows gives for one window, or
// -1 without it: "commits", "damage" (rectangles its last commit damaged).
int NumberOf(int window, const std::string& name) {
  const std::string answer = TheCompositor.Send("windows");
  const std::regex entry("\\{\"id\":" + std::to_string(window) + ",[^}]*\"" + name + "\":(\\d+)");
  std::smatch found;
  return std::regex_search(answer, found, entry) ? std::stoi(found[1]) : -1;
}

// Rectangles of a size round a circle, as a stroke's copies lie, or along
// a diagonal, each in a row of its own.
std::vector<TRect> RoundACircle(int count, int radius) {
  std::vector<TRect> rects;
  for (int k = 0; k < count; ++k) {
    const double a = 2 * 3.14159265358979 * k / count;
    const int x = 200 + int(std::lround(radius * std::cos(a))), y = 200 + int(std::lround(radius * std::sin(a)));
    rects.push_back(Rect(x, y, x + 7, y + 9));
  }
  return rects;
}

std::vector<TRect> AlongADiagonal(int count) {
  std::vector<TRect> rects;
  for (int k = 0; k < count; ++k) rects.push_back(Rect(5 + 23 * k, 5 + 23 * k, 12 + 23 * k, 14 + 23 * k));
  return rects;
}

// A form with marks on most of it, shown.
class ManyMarks : public testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    form = std::make_unique<TForm>(nullptr);
    id = ShowMarks(*form, "Many marks", 420, 420, Rect(0, 0, 410, 410), marks);
    ASSERT_NE(id, 0) << TheCompositor.Send("windows");
    window = form->Window();
  }
  std::unique_ptr<TForm> form;
  MarksControl* marks = nullptr;
  int id = 0;
  QWidget* window = nullptr;
};

// A compositor that draws a damage of more than 20 rectangles as their
// bounding box is handed fewer: a few rectangles go as they are, many spread
// round a circle as no more than 20, not one box; what is shown is whole.
TEST_F(ManyMarks, ReachTheCompositorAsFewRectanglesButNotAsOneBox) {
  struct Step {
    std::vector<TRect> rects;
    int fewest, most;  // damage rectangles
  };
  const std::vector<Step> steps = {
      {AlongADiagonal(6), 6, 6},     {RoundACircle(20, 180), 2, 20}, {RoundACircle(40, 120), 2, 20},
      {AlongADiagonal(16), 16, 16},  {AlongADiagonal(17), 2, 16},
  };
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const int before = NumberOf(id, "commits");
    marks->Add(steps[k].rects, k % 2 ? clBlue : clRed);
    int apart = -2;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (apart = PixelsApart(window, id)) == 0; }, 5000))
        << "after step " << k << ": " << apart << " pixels differ from the window's own";
    ASSERT_GT(NumberOf(id, "commits"), before) << "step " << k;
    const int damage = NumberOf(id, "damage");
    EXPECT_GE(damage, steps[k].fewest) << "step " << k << " of " << steps[k].rects.size() << " rectangles";
    EXPECT_LE(damage, steps[k].most) << "step " << k << " of " << steps[k].rects.size() << " rectangles";
  }
}

// Pixels of a colour in an image.
int CountOf(const QImage& image, TColor color) {
  const QRgb rgb = ToQColor(color).rgb();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == rgb;
  return count;
}

// Marks added, and a commit of the window after it.
testing::AssertionResult Committing(MarksControl* marks, int id, std::vector<TRect> rects, TColor color) {
  const int before = NumberOf(id, "commits");
  marks->Add(std::move(rects), color);
  if (QTest::qWaitFor([&] { return NumberOf(id, "commits") > before; }, 5000)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no commit after the marks: " << TheCompositor.Send("windows");
}

// The boxes that the merging adds round many rectangles are handed over as
// the window holds them, not painted again; a repaint that something else
// was waiting for paints all that it covers.
TEST_F(ManyMarks, WhatMergingAddsIsNotPaintedAgainUnlessSomethingWaits) {
  // Until the toolkit cycles through buffers it has painted before.
  for (int k = 0; k < 6; ++k) ASSERT_TRUE(Committing(marks, id, {Rect(4 * k, 0, 4 * k + 2, 2)}, clBlack));
  const qreal ratio = window->devicePixelRatio();
  const int pixel = int(std::lround(ratio * ratio));
  // The ground the window shows now stays where nothing was asked to be
  // repainted.
  marks->SetGround(clAqua);
  ASSERT_TRUE(Committing(marks, id, RoundACircle(40, 120), clRed));
  QImage shown = Committed(id);
  EXPECT_EQ(CountOf(shown, clRed), 40 * 7 * 9 * pixel);
  EXPECT_EQ(CountOf(shown, clAqua), 0);
  EXPECT_LE(NumberOf(id, "damage"), 20);

  // Waiting to be painted whole, then repainted in rectangles at once.
  marks->Invalidate();
  ASSERT_TRUE(Committing(marks, id, RoundACircle(40, 160), clBlue));
  int apart = -2;
  EXPECT_TRUE(QTest::qWaitFor([&] { return (apart = PixelsApart(window, id)) == 0; }, 5000))
      << apart << " pixels differ from the window's own";
  shown = Committed(id);
  EXPECT_GT(CountOf(shown, clAqua), 400 * 400 * pixel);
}

}  // namespace
