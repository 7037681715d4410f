/*
 * Starts the compositor as a child and talks to it over two pipes, a command line one way and an
 * answer line the other. Start waits for the line "ready"; after that each Send writes one command
 * and reads on to the first line that is not ink, queueing the ink lines it passes, which TakeInks
 * and NextInk hand out. They share one buffered line reader, so lines that arrive together are
 * kept for later calls. Stop closes the command pipe, which ends the child, and collects its exit
 * status.
 */
#include "CompositorProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

extern char** environ;

namespace {

std::int64_t Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

std::string CompositorProcess::Start(const std::string& binary, const std::string& socket,
                                     const std::vector<std::string>& args, const std::string& runtime) {
  // Kept from programs started later, which would hold its commands open.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return "no pipe";
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return "no pipe";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies that dup2 makes lose the close-on-exec flag, so the child keeps just these two ends
  // as its stdin and stdout.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  FSocket = socket;
  std::vector<std::string> words{binary, socket};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  // With a runtime directory given, the inherited entry is left out, so the one added below is the
  // only one.
  for (char** e = environ; *e; ++e)
    if (runtime.empty() || std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(*e);
  if (!runtime.empty()) env.push_back("XDG_RUNTIME_DIR=" + runtime);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int spawned = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here, or a read would not see the end of the output once the child
  // is gone.
  close(in[0]);
  close(out[1]);
  FIn = fdopen(in[1], "w");
  FOut = out[0];
  if (spawned != 0) {
    FPid = 0;
    return binary + " could not be started";
  }
  // Without a deadline ReadLine always returns a value, so it can be dereferenced.
  const std::string ready = *ReadLine();
  return ready == "ready" ? "" : binary + " said " + ready;
}

std::string CompositorProcess::Send(const std::string& line) {
  std::fprintf(FIn, "%s\n", line.c_str());
  std::fflush(FIn);
  for (;;) {
    std::string answer = *ReadLine();
    if (answer.rfind("ink ", 0) != 0) return answer;
    FInks.push_back(answer);
  }
}

std::vector<std::string> CompositorProcess::TakeInks() {
  std::vector<std::string> inks(FInks.begin(), FInks.end());
  FInks.clear();
  return inks;
}

std::optional<std::string> CompositorProcess::NextInk(std::int64_t deadline) {
  while (FInks.empty()) {
    const std::optional<std::string> line = ReadLine(deadline);
    if (!line || line->rfind("ink ", 0) != 0) return std::nullopt;  // no ink, or the compositor gone
    FInks.push_back(*line);
  }
  std::string ink = FInks.front();
  FInks.pop_front();
  return ink;
}

bool CompositorProcess::Stop() {
  if (FPid <= 0) return false;
  // The end of its input makes the child quit, so this must come before the wait.
  std::fclose(FIn);
  int status = 0;
  const bool waited = waitpid(FPid, &status, 0) == FPid;
  close(FOut);
  FIn = nullptr;
  FOut = -1;
  FPid = 0;
  return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> CompositorProcess::ReadLine(std::int64_t deadline) {
  for (;;) {
    if (const std::size_t end = FRead.find('\n'); end != std::string::npos) {
      std::string line = FRead.substr(0, end);
      // What follows the newline stays for the next call.
      FRead.erase(0, end + 1);
      return line;
    }
    if (FOut < 0) return "(no answer)";
    if (deadline >= 0) {
      // The wait is rounded up to whole milliseconds: 1500000 ns left becomes 2 ms, so poll does
      // not give up before the deadline.
      const std::int64_t left = deadline - Now();
      pollfd p{FOut, POLLIN, 0};
      // A deadline gone by still takes what has come.
      const int ready = poll(&p, 1, left > 0 ? int((left + 999999) / 1000000) : 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
    }
    char buf[65536];
    const ssize_t n = read(FOut, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "(no answer)";
    FRead.append(buf, std::size_t(n));
  }
}
