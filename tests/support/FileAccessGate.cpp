/*
 * Answers fanotify permission events for one path on a thread of its own, so a callback runs while
 * the access is held. The constructor starts that thread last, once group, mark and stop eventfd
 * exist; if a fanotify step fails, Why says so and no thread runs. The destructor wakes the thread
 * through the eventfd, joins it and only then closes the descriptors it polls.
 */
#include "FileAccessGate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FileAccessGate::FileAccessGate(const std::string& path, std::uint64_t events, std::function<void(pid_t)> onAccess)
    : FOnAccess(std::move(onAccess)) {
  FNotify = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
  if (FNotify < 0) {
    Why = std::string("fanotify: ") + std::strerror(errno);
    return;
  }
  if (::fanotify_mark(FNotify, FAN_MARK_ADD, events, AT_FDCWD, path.c_str()) != 0) {
    Why = std::string("fanotify mark: ") + std::strerror(errno);
    return;
  }
  FStop = ::eventfd(0, EFD_CLOEXEC);
  FThread = std::thread([this] { Answer(); });
}

FileAccessGate::~FileAccessGate() {
  if (FThread.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(FStop, &one, sizeof one);
    FThread.join();
  }
  if (FStop >= 0) ::close(FStop);
  // Closing the group allows whatever it still holds.
  if (FNotify >= 0) ::close(FNotify);
}

void FileAccessGate::Answer() {
  for (;;) {
    pollfd fds[2] = {{FNotify, POLLIN, 0}, {FStop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    alignas(fanotify_event_metadata) char buf[4096];
    const ssize_t n = ::read(FNotify, buf, sizeof buf);
    auto* e = reinterpret_cast<fanotify_event_metadata*>(buf);
    // A failed read gives -1, which ends the loop before buf is looked at.
    for (ssize_t left = n; FAN_EVENT_OK(e, left); e = FAN_EVENT_NEXT(e, left)) {
      ++Accesses;
      FOnAccess(e->pid);
      // The kernel matches the answer to its event by this descriptor, so it is closed only after
      // the write.
      const fanotify_response allow{e->fd, FAN_ALLOW};
      (void)!::write(FNotify, &allow, sizeof allow);
      if (e->fd >= 0) ::close(e->fd);
    }
  }
}
