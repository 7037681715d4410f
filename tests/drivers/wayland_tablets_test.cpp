// The driver's question to a Wayland compositor: whether it announces a
// tablet and by what name, in at most two round trips, never waiting for
// ever, and always of the compositor the program itself uses.
#include "MiniCompositor.h"
#include "WaylandTablets.h"

#include <wayland-client-core.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using wintab32::TabletSurvey;

std::optional<TabletSurvey> Ask(int fd, std::chrono::milliseconds patience = wintab32::SurveyPatience) {
  wl_display* display = wl_display_connect_to_fd(fd);
  if (!display) {
    ADD_FAILURE() << "wl_display_connect_to_fd";
    return std::nullopt;
  }
  std::optional<TabletSurvey> answer = wintab32::SurveyTablets(display, patience);
  wl_display_disconnect(display);
  return answer;
}

// Sets a variable for one test and puts the old value back.
class Environment {
public:
  Environment(const char* name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    setenv(name, value.c_str(), 1);
  }
  ~Environment() {
    if (FOld) setenv(FName, FOld->c_str(), 1);
    else unsetenv(FName);
  }

private:
  const char* FName;
  std::optional<std::string> FOld;
};

// Unique to the process, which a death test's child is too.
std::string SocketName() { return "vorlix-survey-test-" + std::to_string(getpid()); }

TEST(WaylandTablets, WhatTheCompositorAnnounces) {
  const std::string pen = "Wacom Intuos Pro M Pen";
  const struct {
    const char* What;
    CompositorScript Script;
    int Tablets;
    std::string Name;
    int RoundTrips;
  } cases[] = {
      {"a tablet", {true, {{{pen}}}}, 1, pen, 2},
      {"a tablet with a pen and a pad", {true, {{{pen}}}, true}, 1, pen, 2},
      {"a tablet without a name", {true, {{{""}}}}, 1, "", 2},
      {"no tablet", {true, {{}}}, 0, "", 2},
      {"a tablet removed at once", {true, {{{pen, true}}}}, 0, "", 2},
      {"two tablets on the second seat", {true, {{}, {{"First"}, {"Second"}}}}, 2, "First", 2},
      {"a removed tablet before another", {true, {{{"Gone", true}, {"Kept"}}}}, 1, "Kept", 2},
      {"the protocol but no seat", {true, {}}, 0, "", 1},
      {"no tablet protocol", {false, {{}}}, 0, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    MiniCompositor compositor(c.Script);
    const std::optional<TabletSurvey> answer = Ask(compositor.TakeClientFd());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Tablets, c.Tablets);
    EXPECT_EQ(answer->Name, c.Name);
    EXPECT_EQ(compositor.RoundTrips(), c.RoundTrips);
  }
}

TEST(WaylandTablets, NoAnswerFromACompositorThatFailsUs) {
  {
    SCOPED_TRACE("silent from the start");
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    EXPECT_FALSE(Ask(fds[1], 200ms));
    close(fds[0]);
  }
  {
    SCOPED_TRACE("hung up");
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    close(fds[0]);
    EXPECT_FALSE(Ask(fds[1]));
  }
  {
    SCOPED_TRACE("silent once asked for a tablet seat");
    MiniCompositor compositor({true, {{{"Pen"}}}, false, true});
    EXPECT_FALSE(Ask(compositor.TakeClientFd(), 200ms));
  }
}

// The tests run with XDG_RUNTIME_DIR set to a folder of their own.
TEST(WaylandTablets, AsksTheCompositorThatWaylandDisplayNames) {
  MiniCompositor compositor({true, {{{"Named Tablet"}}}}, SocketName());
  Environment display("WAYLAND_DISPLAY", SocketName());
  const std::optional<TabletSurvey> answer = wintab32::AskCompositorForTablets();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Tablets, 1);
  EXPECT_EQ(answer->Name, "Named Tablet");
}

TEST(WaylandTablets, LeavesAHandedSocketToItsOwner) {
  MiniCompositor named({true, {{{"Named Tablet"}}}}, SocketName());
  Environment display("WAYLAND_DISPLAY", SocketName());
  MiniCompositor handed({true, {{{"Handed Tablet"}}}});
  const int fd = handed.TakeClientFd();
  Environment socket("WAYLAND_SOCKET", std::to_string(fd));

  EXPECT_FALSE(wintab32::AskCompositorForTablets());
  EXPECT_EQ(std::getenv("WAYLAND_SOCKET"), std::to_string(fd));
  EXPECT_EQ(named.RoundTrips(), 0);
  EXPECT_EQ(handed.RoundTrips(), 0);
  close(fd);
}

// Once Qt has taken the socket, libwayland has removed the variable, and
// WAYLAND_DISPLAY may name some other compositor.
TEST(WaylandTabletsDeathTest, AsksNothingOfAnotherCompositorOnceTheHandedSocketIsTaken) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MiniCompositor named({true, {{{"Named Tablet"}}}}, SocketName());
  Environment display("WAYLAND_DISPLAY", SocketName());
  Environment socket("WAYLAND_SOCKET", "1000");
  EXPECT_EXIT(
      {
        unsetenv("WAYLAND_SOCKET");
        std::_Exit(wintab32::AskCompositorForTablets() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
