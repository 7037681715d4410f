// An Xorg server of the benchmark's own (the dummy video driver, no
// hardware) with one pen of the server's `inputtest` input driver, and the
// processes started on it.
//
// The inputtest driver serves one client per socket and stops listening
// once that client leaves, so the server's owner connects to the pen at
// once and holds it for the server's whole life: nothing else may open it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace latency {

// Why no server can be started here (not root, Xorg or a module missing),
// or "" when one can.
std::string XorgUnavailable();

// Who a child runs as, where it is not the benchmark's user.
struct User {
  uid_t Uid;
  gid_t Gid;
};

// A child process, ended (TERM, then KILL) when the object goes.
class Child {
public:
  Child() = default;
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log = "",
        int keepFd = -1, const std::optional<User>& as = std::nullopt);
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  ~Child();

  pid_t Pid() const { return FPid; }
  // Whether it still runs; once it has ended, its status.
  bool Running();
  int Status() const { return FStatus; }
  void Stop();

private:
  pid_t FPid = -1;
  int FStatus = 0;
};

// Whether the program (a path, or a name looked for on PATH) can be run.
bool Executable(const std::string& name);

// Runs a command to its end; gives its standard output, or throws with its
// standard error when it fails.
std::string RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& env);

// One pen on the server: positions are screen pixels (fractions allowed),
// pressures 0 .. kPressureMax.
class InputTestPen {
public:
  static constexpr double kPressureMax = 1000;

  InputTestPen(const std::string& socketPath, int screenWidth, int screenHeight);
  ~InputTestPen();
  InputTestPen(const InputTestPen&) = delete;
  InputTestPen& operator=(const InputTestPen&) = delete;

  void Enter(double x, double y) { Proximity(x, y, true); }
  void Leave(double x, double y) { Proximity(x, y, false); }
  void Move(double x, double y, double pressure);
  void Press(double x, double y, double pressure) { Tip(x, y, pressure, true); }
  void Release(double x, double y) { Tip(x, y, 0, false); }
  // Back once the server has handled everything written so far.
  void Sync();

private:
  void Proximity(double x, double y, bool in);
  void Tip(double x, double y, double pressure, bool down);
  void Send(const void* record, std::size_t size);
  void Expect(int type);
  template <class Record>
  void Fill(Record& r, int type, double x, double y, double pressure);

  int FSocket = -1;
  int FWidth, FHeight;
};

class XorgServer {
public:
  XorgServer(const std::string& penName, int width, int height);
  ~XorgServer();
  XorgServer(const XorgServer&) = delete;
  XorgServer& operator=(const XorgServer&) = delete;

  const std::string& Display() const { return FDisplay; }
  const std::string& Folder() const { return FFolder; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  InputTestPen& Pen() { return *FPen; }
  // The server's error lines, for a report.
  std::string Errors() const;

private:
  std::string FFolder, FDisplay;
  int FWidth, FHeight;
  Child FServer;
  InputTestPen* FPen = nullptr;
};

}  // namespace latency
