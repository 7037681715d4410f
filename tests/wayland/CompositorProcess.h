// The tests' compositor (compositor.c) as a child process: a command line
// in, its one-line answer out. The "ink" lines that its watches print come
// between answers, and are kept aside as they are read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class CompositorProcess {
public:
  // Empty once it listens on socket (in $XDG_RUNTIME_DIR, or in runtime
  // when given), else why not.
  std::string Start(const std::string& binary, const std::string& socket, const std::vector<std::string>& args = {},
                    const std::string& runtime = "");

  std::string Send(const std::string& line);

  // The ink lines read so far, oldest first; taking them forgets them.
  std::vector<std::string> TakeInks();
  // The oldest ink line not taken yet, waiting for one until deadline
  // (CLOCK_MONOTONIC ns); none when none came by then.
  std::optional<std::string> NextInk(std::int64_t deadline);

  // Ends its commands and waits for it: whether it ended cleanly. Without
  // a call it lives as long as this process.
  bool Stop();

  const std::string& Socket() const { return FSocket; }

private:
  // A line, or none by deadline (-1: no deadline); "(no answer)" once the
  // compositor has gone.
  std::optional<std::string> ReadLine(std::int64_t deadline = -1);

  pid_t FPid = 0;
  FILE* FIn = nullptr;
  int FOut = -1;
  std::string FRead;  // read, not yet a whole line
  std::string FSocket;
  std::deque<std::string> FInks;
};
