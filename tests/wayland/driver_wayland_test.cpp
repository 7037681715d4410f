// A program on Qt's Wayland platform, whose compositor is the tests' own:
// the tablet driver attaches when the compositor announces a tablet as the
// driver is loaded, and its device item is the tablet's name; a message box
// tells the compositor which window it belongs to.
#include "CompositorProcess.h"
#include "Dialogs.h"
#include "Forms.h"
#include "ModalBoxes.h"
#include "WinApi.h"
#include "WinTab.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>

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

}  // namespace
