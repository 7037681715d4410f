#include "FileIO.h"

#include "SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

// Replacement goes through a new file beside the old one:
//
//   dir/.name.x7k2q9ab  <- written, owner and mode copied, fsync'ed
//   rename(temp, dir/name)  <- the only step that touches the old file
//
// so a failure at any earlier step leaves the old file whole. Where that
// would lose what the old file had, the picture is written into the old
// file instead, as the user could always do: a folder that takes no new
// file or no rename from this user, a file with more names than one, an
// owner the user cannot give away. Only those; a full disk or any other
// failure is reported, the old file whole. Extended attributes and ACLs of
// a replaced file are not carried over.
//
// A write past RLIMIT_FSIZE raises SIGXFSZ; the program ignores that signal
// so that such a write fails with EFBIG and ends up as "Stream write error".

namespace fileio {
namespace {

constexpr int kMaxLinkHops = 40;         // the kernel's own limit
constexpr std::size_t kMaxBaseInTemp = 200;  // keeps the temporary name under NAME_MAX
constexpr std::size_t kIoChunk = std::size_t{1} << 30;

class FileHandle {
public:
  explicit FileHandle(int fd) : FFd(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Hands the descriptor over; it is no longer closed here.
  void Release() { FFd = -1; }
  // Closes now and tells whether the close succeeded; a delayed write error
  // (NFS, quota) can first show here.
  bool Close() {
    const int fd = FFd;
    FFd = -1;
    // Linux releases the descriptor even when close reports EINTR.
    return ::close(fd) == 0 || errno == EINTR;
  }

private:
  int FFd;
};

// The new file until it has taken the old one's place: removed on failure.
class TempFile {
public:
  TempFile(int fd, std::string path) : FFile(fd), FPath(std::move(path)) {}
  ~TempFile() {
    if (!FPath.empty()) ::unlink(FPath.c_str());
  }
  FileHandle& File() { return FFile; }
  const std::string& Path() const { return FPath; }
  void Keep() { FPath.clear(); }

private:
  FileHandle FFile;
  std::string FPath;
};

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, std::min(size, kIoChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

bool SyncRetrying(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Everything up to and including the last '/', or "" for a bare name.
std::string DirPrefix(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ReadLink(const std::string& path, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (std::size_t(n) < buffer.size()) {
      target.assign(buffer.data(), std::size_t(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Follows symbolic links on the last name to the file that is really
// replaced, so that the links themselves stay links. `exists` is false when
// the chain ends in a name that does not exist yet.
bool ResolveLinks(std::string& path, bool& exists) {
  for (int hop = 0;; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      exists = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return true;
    }
    std::string target;
    if (hop == kMaxLinkHops || !ReadLink(path, target) || target.empty()) return false;
    path = target.front() == '/' ? target : DirPrefix(path) + target;
  }
}

std::string RandomSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (std::uint64_t(::getpid()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
  // splitmix64 finaliser: nearby inputs give unrelated names.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(8, 'a');
  for (char& c : suffix) {
    c = kDigits[x % 36];
    x /= 36;
  }
  return suffix;
}

// Into the existing file, for what a new file beside it cannot replace:
// devices and pipes (renaming over them would swap the node for a plain
// file) and files whose replacement would lose something. A regular file
// is emptied first and flushed after; a failure leaves what was written.
void WriteInPlace(FileHandle& file, const std::uint8_t* data, std::size_t size, bool regular) {
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw EWriteError();
  if (regular && ::ftruncate(file.Get(), 0) != 0) throw EWriteError();
  if (!WriteAll(file.Get(), data, size)) throw EWriteError();
  if (regular && !SyncRetrying(file.Get())) throw EWriteError();
  if (!file.Close()) throw EWriteError();
}

bool RefusedForPermission(int error) { return error == EACCES || error == EPERM; }

// Writes a new file beside `path`, flushed, with the old file's owner and
// mode (`old`, when there is an old file) and renames it over. False, with
// nothing left behind and the old file untouched, when replacing the old
// file would lose something: the folder refuses a new file or the rename
// for permission (a folder the user may not write, a sticky folder holding
// someone else's file), or the old owner cannot be given to the new file.
bool WriteBesideAndRename(const std::string& path, const std::string& fileName, const struct stat* old,
                          const std::uint8_t* data, std::size_t size) {
  const std::string dir = DirPrefix(path);
  const std::string base = path.substr(dir.size());
  const std::string tempPrefix = dir + "." + base.substr(0, kMaxBaseInTemp) + ".";
  // Until its mode is set, a copy of a private picture must not be readable
  // by others; a new file gets 0666 less the umask (or the folder's default
  // ACL) from the system itself.
  const mode_t createMode = old ? 0600 : 0666;
  int fd = -1;
  std::string tempPath;
  for (int attempt = 0; fd < 0; ++attempt) {
    tempPath = tempPrefix + RandomSuffix();
    fd = OpenRetrying(tempPath, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, createMode);
    if (fd >= 0 || (errno == EEXIST && attempt < 100)) continue;
    if (old && RefusedForPermission(errno)) return false;
    throw EFCreateError(fileName);
  }
  TempFile temp(fd, tempPath);

  if (!WriteAll(fd, data, size)) throw EWriteError();
  if (old) {
    // Owner first: a change of owner clears the set-user-ID and set-group-ID
    // bits. A group the user is not in may be lost; the owner may not.
    if (::fchown(fd, old->st_uid, old->st_gid) != 0 && ::fchown(fd, old->st_uid, gid_t(-1)) != 0) return false;
    if (::fchmod(fd, old->st_mode & 07777) != 0) throw EWriteError();
  }
  if (!SyncRetrying(fd) || !temp.File().Close()) throw EWriteError();

  if (::rename(temp.Path().c_str(), path.c_str()) != 0) {
    if (old && RefusedForPermission(errno)) return false;
    if (errno == ENOSPC || errno == EDQUOT || errno == EIO) throw EWriteError();
    // E.g. a file that is a mount point: it can be written but not replaced.
    throw EFCreateError(fileName);
  }
  temp.Keep();

  // Makes the rename itself durable. The file has already been replaced, so
  // a failure here is not reported: the save did happen.
  FileHandle folder(OpenRetrying(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Valid()) (void)SyncRetrying(folder.Get());
  return true;
}

// A pipe or a device: no length to trust and perhaps no end. Reads only
// what the bytes so far say belongs to the file and only what is there now,
// so neither a pipe without a writer nor /dev/zero can hold the program.
std::vector<std::uint8_t> ReadWithoutWaiting(int fd, const std::string& fileName, std::size_t limit,
                                             TExpectedLength expectedLength) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[16384];
  for (;;) {
    const std::uint64_t want = std::min<std::uint64_t>(expectedLength(bytes.data(), bytes.size()), limit);
    if (bytes.size() >= want) break;
    const ssize_t n = ::read(fd, chunk, std::min<std::uint64_t>(sizeof chunk, want - bytes.size()));
    if (n > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
      continue;
    }
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (errno != EINTR) throw EReadError();
  }
  if (bytes.empty()) throw EFOpenError(fileName);
  return bytes;
}

}  // namespace

TFileReader::TFileReader(const std::string& fileName, std::size_t limit, TExpectedLength expectedLength)
    : FLeft(limit) {
  // Without O_NONBLOCK, opening a pipe waits for a writer.
  FileHandle file(OpenRetrying(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  // open() succeeds on a folder; only fstat tells.
  if (!file.Valid() || ::fstat(file.Get(), &st) != 0 || S_ISDIR(st.st_mode)) throw EFOpenError(fileName);
  if (!S_ISREG(st.st_mode)) {
    FHeld = ReadWithoutWaiting(file.Get(), fileName, limit, expectedLength);
    return;
  }
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw EFOpenError(fileName);
  FFd = file.Get();
  file.Release();
}

TFileReader::~TFileReader() {
  if (FFd >= 0) ::close(FFd);
}

std::size_t TFileReader::Read(std::uint8_t* data, std::size_t size) {
  size = std::min(size, FLeft);
  std::size_t got = 0;
  if (FFd < 0) {
    got = std::min(size, FHeld.size() - FGiven);
    std::copy_n(FHeld.data() + FGiven, got, data);
    FGiven += got;
  }
  while (FFd >= 0 && got < size) {
    const ssize_t n = ::read(FFd, data + got, std::min(size - got, kIoChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError();
    }
    if (n == 0) break;  // also where a file that shrank meanwhile ends
    got += std::size_t(n);
  }
  FLeft -= got;
  return got;
}

void ReplaceFile(const std::string& fileName, const std::uint8_t* data, std::size_t size) {
  if (fileName.empty() || fileName.back() == '/') throw EFCreateError(fileName);
  std::string path = fileName;
  bool exists = false;
  if (!ResolveLinks(path, exists)) throw EFCreateError(fileName);

  // The rename below would replace even a read-only file; opening it for
  // writing asks the system whether it may be written (mode bits, a
  // read-only mount, the immutable flag), and refuses a folder.
  FileHandle existing(exists ? OpenRetrying(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1);
  struct stat old {};
  if (exists) {
    if (!existing.Valid() || ::fstat(existing.Get(), &old) != 0) throw EFCreateError(fileName);
    // A rename would part the file's other names from the new picture.
    if (!S_ISREG(old.st_mode) || old.st_nlink > 1) {
      WriteInPlace(existing, data, size, S_ISREG(old.st_mode));
      return;
    }
  }
  if (!WriteBesideAndRename(path, fileName, exists ? &old : nullptr, data, size))
    WriteInPlace(existing, data, size, true);
}

}  // namespace fileio
