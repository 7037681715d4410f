// Stops every open or read of one file until a test says what happens:
// fanotify's permission events, which need CAP_SYS_ADMIN (root). The
// system holds the opening or reading thread, whoever it is, while
// `onAccess` runs on the gate's own thread; the access is then allowed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class FileAccessGate {
public:
  // `events`: FAN_OPEN_PERM, FAN_ACCESS_PERM or both.
  FileAccessGate(const std::string& path, std::uint64_t events, std::function<void(pid_t)> onAccess);
  ~FileAccessGate();
  FileAccessGate(const FileAccessGate&) = delete;
  FileAccessGate& operator=(const FileAccessGate&) = delete;

  std::string Why;  // empty when set up, otherwise why not
  std::atomic<int> Accesses{0};

private:
  void Answer();
  std::function<void(pid_t)> FOnAccess;
  int FNotify = -1;
  int FStop = -1;
  std::thread FThread;
};
