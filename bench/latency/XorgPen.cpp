/*
 * Starts processes in groups of their own, and builds on that a private X server with a pen driven
 * over a socket. The server's constructor writes a configuration into a temporary folder, starts
 * Xorg, reads the display number it picked from a pipe and then connects the pen, which must
 * exchange versions before it sends any event. Pen calls become fixed-size records written to the
 * socket, and Sync waits for the server's answer. Failures are thrown as runtime errors, with the
 * server's log lines added if it gives no display. Teardown runs the other way: pen, server,
 * folder.
 */
#include "XorgPen.h"

#include <xorg/xf86-input-inputtest-protocol.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace latency {

namespace {

using Clock = std::chrono::steady_clock;

std::runtime_error Failure(const std::string& what) { return std::runtime_error(what); }

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The command's own process group, so that it ends with whatever it
// started; its output to `log` ("" for none).
[[noreturn]] void Exec(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& log, int keepFd, pid_t parent, const std::optional<User>& as) {
  // Done here and again by the parent in Child's constructor: whichever runs first, the group
  // exists before anyone signals it.
  setpgid(0, 0);
  // Opened before the change of user, so the log needs to be writable only for the benchmark's own
  // user.
  const int out = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int in = open("/dev/null", O_RDONLY);
  // The order matters: once setuid has given up root, the groups could no longer be changed.
  if (as && (setgroups(0, nullptr) != 0 || setgid(as->Gid) != 0 || setuid(as->Uid) != 0)) {
    std::fprintf(stderr, "cannot become user %u: %s\n", unsigned(as->Uid), std::strerror(errno));
    _exit(127);
  }
  // Ended with the benchmark however it ends: in a group of its own it
  // would not get a terminal's interrupt, and a server left with its pen
  // gone keeps a processor busy. (A change of user clears it: set after.)
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Had the parent died between fork and prctl, its death signal would never come; a changed
  // parent id shows that case.
  if (getppid() != parent) _exit(127);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  if (in >= 0) dup2(in, 0);
  // Runs after the dup2 calls, as it also closes the originals of the log and /dev/null. A keepFd
  // of -1 matches nothing, so then only 0, 1 and 2 stay open below 1024.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The program is searched for on the benchmark's own PATH, not on the one in env, which only the
  // started program sees.
  execvpe(argv[0], argv.data(), envp.data());
  std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// The text of a configuration template of the tests' (tests/support), its
// @NAME@ fields filled in.
std::string Filled(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields) {
  const std::string path = std::string(VORLIX_TEST_SUPPORT_DIR) + "/" + name;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // A file that could not be opened leaves the stream failed, which is noticed here, after the
  // copy.
  if (!in) throw Failure("cannot read " + path);
  std::string s = text.str();
  // Fields are filled in the order given, each until none is left, so a value must not contain its
  // own field. The 2 counts both @ signs: for WIDTH, 7 characters are replaced.
  for (const auto& [field, value] : fields)
    for (std::size_t at; (at = s.find("@" + field + "@")) != std::string::npos;) s.replace(at, field.size() + 2, value);
  return s;
}

}  // namespace

// A name with a slash is tested as it stands; others are tried in each PATH folder, with empty
// entries skipped and a default list if PATH is unset.
bool Executable(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// Gives the first obstacle found, so mending one may reveal the next. The modules are looked for
// in one fixed folder.
std::string XorgUnavailable() {
  if (geteuid() != 0) return "Xorg needs root";
  if (!Executable("Xorg")) return "Xorg is not installed";
  for (const char* module : {"drivers/dummy_drv.so", "input/inputtest_drv.so"})
    if (access((std::string("/usr/lib/xorg/modules/") + module).c_str(), R_OK) != 0)
      return std::string("the Xorg module ") + module + " is not installed";
  return "";
}

// ---- Child

Child::Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log,
             int keepFd, const std::optional<User>& as) {
  // Taken before the fork, so that the child can compare it with its getppid.
  const pid_t parent = getpid();
  FPid = fork();
  if (FPid < 0) throw Failure(ErrnoText("fork"));
  if (FPid == 0) Exec(args, env, log, keepFd, parent, as);
  setpgid(FPid, FPid);
}

// The source is left with -1, so that only one object ever ends the process.
Child::Child(Child&& other) noexcept : FPid(other.FPid), FStatus(other.FStatus) { other.FPid = -1; }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The process held so far is ended before the other is taken over, which can take Stop's full
    // ten seconds.
    Stop();
    FPid = other.FPid;
    FStatus = other.FStatus;
    other.FPid = -1;
  }
  return *this;
}

Child::~Child() { Stop(); }

bool Child::Running() {
  if (FPid <= 0) return false;
  int status = 0;
  // This also reaps the process, so its id may be reused by the system; FPid is cleared so that
  // nothing signals it later.
  if (waitpid(FPid, &status, WNOHANG) == FPid) {
    // The raw wait status, to be read with WIFEXITED and its like.
    FStatus = status;
    // Whatever it left behind in its group goes with it.
    kill(-FPid, SIGKILL);
    FPid = -1;
    return false;
  }
  return true;
}

void Child::Stop() {
  if (FPid <= 0) return;
  // A stopped process would not act on TERM until continued.
  kill(-FPid, SIGCONT);
  kill(-FPid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  // Zero means still running; an error from waitpid ends the loop too.
  while (waitpid(FPid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(-FPid, SIGKILL);
      waitpid(FPid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The leader is gone by now, but others in its group may have ignored TERM.
  kill(-FPid, SIGKILL);
  FStatus = status;
  FPid = -1;
}

std::string RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw Failure(ErrnoText("pipe"));
  const pid_t pid = fork();
  if (pid < 0) throw Failure(ErrnoText("fork"));
  if (pid == 0) {
    // The copies made by dup2 lack the close-on-exec flag, so only they survive into the command,
    // and the pipes' other ends close by themselves.
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent's write ends must go, or the reads below would never see the end of the output.
  close(out[1]);
  close(err[1]);
  std::string text[2];
  // Both pipes are drained together: a command that fills one while the parent waits on the other
  // would block for good.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        text[i].append(buffer, std::size_t(n));
      } else {
        close(fds[i].fd);
        // poll passes over negative descriptors, so the finished pipe is left out while the other
        // is read on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal counts as failure too, as does 127 from a command that could not be run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& a : args) command += (command.empty() ? "" : " ") + a;
    throw Failure(command + " failed: " + text[1]);
  }
  return text[0];
}

// ---- InputTestPen

InputTestPen::InputTestPen(const std::string& socketPath, int screenWidth, int screenHeight)
    : FWidth(screenWidth), FHeight(screenHeight) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Room for the closing NUL is needed, so a path of exactly the array's size is refused as well.
  if (socketPath.size() >= sizeof address.sun_path) throw Failure("pen socket path too long: " + socketPath);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // The server is still starting and may not have made its socket yet, so connecting is retried
  // every 50 ms for about ten seconds, with a new socket each time.
  for (;;) {
    FSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0) throw Failure(ErrnoText("socket"));
    if (connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    close(FSocket);
    FSocket = -1;
    if (Clock::now() > deadline) throw Failure("the pen never opened its socket " + socketPath);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  xf86ITEventClientVersion version{};
  version.header.length = sizeof version;
  version.header.type = XF86IT_EVENT_CLIENT_VERSION;
  version.major = XF86IT_PROTOCOL_VERSION_MAJOR;
  version.minor = XF86IT_PROTOCOL_VERSION_MINOR;
  Send(&version, sizeof version);
  Expect(XF86IT_RESPONSE_SERVER_VERSION);
}

InputTestPen::~InputTestPen() {
  if (FSocket >= 0) close(FSocket);
}

void InputTestPen::Send(const void* record, std::size_t size) {
  const char* p = static_cast<const char*>(record);
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed connection into an error to throw, where SIGPIPE would end the
    // benchmark. A partial write goes on with the rest.
    const ssize_t n = send(FSocket, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Failure(ErrnoText("writing to the pen"));
    p += n;
    size -= std::size_t(n);
  }
}

// Collects one answer, which may arrive in pieces, and checks its type. The data is dropped on
// return, so a request's answer must be awaited before the next such request is sent.
void InputTestPen::Expect(int type) {
  xf86ITResponseHeader header{};
  std::size_t have = 0;
  std::string data;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // The length is 0 until a full header has been copied, so the first test holds the loop until
  // then and the second until the whole record is in.
  while (have < sizeof header || have < header.length) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd fd{FSocket, POLLIN, 0};
    if (left <= 0 || poll(&fd, 1, left) <= 0) throw Failure("the pen got no answer from the server");
    char chunk[64];
    const ssize_t n = recv(FSocket, chunk, sizeof chunk, 0);
    if (n <= 0) throw Failure("the server closed the pen");
    data.append(chunk, std::size_t(n));
    have = data.size();
    if (have >= sizeof header) std::memcpy(&header, data.data(), sizeof header);
  }
  if (int(header.type) != type)
    throw Failure("the pen got answer " + std::to_string(int(header.type)) + ", not " + std::to_string(type));
}

// Expects a zeroed record, since mask bits are only added. Axes 0, 1 and 4 set bits 1, 2 and 16,
// so the first mask byte becomes 19.
template <class Record>
void InputTestPen::Fill(Record& r, int type, double x, double y, double pressure) {
  r.header.length = sizeof r;
  r.header.type = decltype(r.header.type)(type);
  // The server spreads the axis over the screen's pixels 0 .. size - 1.
  const double values[3][2] = {{0, x * 65535.0 / (FWidth - 1)}, {1, y * 65535.0 / (FHeight - 1)}, {4, pressure}};
  for (const auto& [axis, value] : values) {
    const int a = int(axis);
    r.valuators.mask[a / 8] |= std::uint8_t(1u << (a % 8));
    r.valuators.valuators[a] = value;
  }
}

void InputTestPen::Proximity(double x, double y, bool in) {
  xf86ITEventProximity r{};
  Fill(r, XF86IT_EVENT_PROXIMITY, x, y, 0);
  r.is_prox_in = in;
  Send(&r, sizeof r);
}

void InputTestPen::Move(double x, double y, double pressure) {
  xf86ITEventMotion r{};
  Fill(r, XF86IT_EVENT_MOTION, x, y, pressure);
  r.is_absolute = 1;
  Send(&r, sizeof r);
}

void InputTestPen::Tip(double x, double y, double pressure, bool down) {
  xf86ITEventButton r{};
  Fill(r, XF86IT_EVENT_BUTTON, x, y, pressure);
  r.is_absolute = 1;
  r.button = 1;
  r.is_press = down;
  Send(&r, sizeof r);
}

// Events get no answer of their own, so this is how a caller learns they were handled; it throws
// after ten seconds without one.
void InputTestPen::Sync() {
  xf86ITEventWaitForSync r{};
  r.header.length = sizeof r;
  r.header.type = XF86IT_EVENT_WAIT_FOR_SYNC;
  Send(&r, sizeof r);
  Expect(XF86IT_RESPONSE_SYNC_FINISHED);
}

// ---- XorgServer

XorgServer::XorgServer(const std::string& penName, int width, int height) : FWidth(width), FHeight(height) {
  const std::string why = XorgUnavailable();
  if (!why.empty()) throw Failure(why);
  char folder[] = "/tmp/vorlix-latency-XXXXXX";
  if (!mkdtemp(folder)) throw Failure(ErrnoText("mkdtemp"));
  FFolder = folder;
  const std::string socketPath = FFolder + "/pen.sock";
  // Totals with blanking, from which the pixel clock for 60 Hz follows. For 1920 by 1080 they are
  // 2240 and 1118, and 2240 * 1118 * 60 / 1e6 gives 150.26.
  const int ht = width + 320, vt = height + 38;
  char timings[128];
  std::snprintf(timings, sizeof timings, "%.2f %d %d %d %d %d %d %d %d", ht * vt * 60 / 1e6, width, width + 24,
                width + 160, ht, height, height + 3, height + 9, vt);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the server reads it.
  std::ofstream(FFolder + "/xorg.conf")
      << Filled("xorg-dummy.conf",
                {{"WIDTH", std::to_string(width)},
                 {"HEIGHT", std::to_string(height)},
                 {"TIMINGS", timings},
                 {"PENS", Filled("xorg-pen.conf", {{"NAME", penName}, {"SOCKET", socketPath}})},
                 {"LAYOUT", "  InputDevice \"" + penName + "\" \"SendCoreEvents\"\n"}});

  // -displayfd: the server picks a free display itself and writes its
  // number, so that servers started at once never collide.
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw Failure(ErrnoText("pipe"));
  // The duplicate has no close-on-exec flag, so it survives into Xorg, and its number is at least
  // 3, clear of the standard streams that Exec replaces.
  const int writeEnd = fcntl(pipeFds[1], F_DUPFD, 3);
  close(pipeFds[1]);
  FServer = Child({"Xorg", "-displayfd", std::to_string(writeEnd), "-config", FFolder + "/xorg.conf", "-logfile",
                   FFolder + "/Xorg.log", "-nolisten", "tcp", "-noreset", "-novtswitch", "-keeptty"},
                  {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, "", writeEnd);
  // With this copy closed, a server that dies early ends the pipe, and the read below returns 0
  // instead of waiting out the 30 seconds.
  close(writeEnd);
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // The number may come in pieces; the newline marks its end. "7\n" becomes the display ":7".
  while (number.empty() || number.back() != '\n') {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd fd{pipeFds[0], POLLIN, 0};
    char chunk[16];
    ssize_t n = 0;
    if (left > 0 && poll(&fd, 1, left) > 0) n = read(pipeFds[0], chunk, sizeof chunk);
    // n stays 0 on a timeout, so a timeout, a closed pipe and a failed read all end here.
    if (n <= 0) {
      close(pipeFds[0]);
      const std::string errors = Errors();
      FServer.Stop();
      throw Failure("Xorg gave no display:\n" + errors);
    }
    number.append(chunk, std::size_t(n));
  }
  close(pipeFds[0]);
  number.pop_back();
  FDisplay = ":" + number;
  try {
    FPen = new InputTestPen(socketPath, width, height);
  } catch (...) {
    FServer.Stop();
    throw;
  }
}

// The folder goes last, as the running server keeps its log and the pen's socket there.
XorgServer::~XorgServer() {
  delete FPen;
  FServer.Stop();
  std::filesystem::remove_all(FFolder);
}

std::string XorgServer::Errors() const {
  std::ifstream log(FFolder + "/Xorg.log");
  std::string line, errors;
  while (std::getline(log, line))
    if (line.find("(EE)") != std::string::npos) errors += line + "\n";
  // Keeps the last 3000 characters, so a long report may begin in the middle of a line.
  return errors.size() > 3000 ? errors.substr(errors.size() - 3000) : errors;
}

}  // namespace latency
