// Reading picture files and replacing them without losing the old one.
// Failures are real ones: a tiny tmpfs that fills up, a read-only mount,
// RLIMIT_FSIZE, and a child process that gives up root for the nobody user
// (as root, permission bits alone stop nothing).
#include "FileIO.h"
#include "SkipUnlessCi.h"
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 31 + seed + (i >> 8));
  return bytes;
}

void WriteRaw(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

Bytes ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Names Entries(const std::string& dir) {
  Names names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
    return "ok";
  } catch (const Exception& e) {
    return e.Message();
  }
}

std::string Save(const std::string& name, const Bytes& bytes) {
  return ErrorOf([&] { fileio::ReplaceFile(name, bytes.data(), bytes.size()); });
}

// For regular files: their length is known, nothing is guessed from bytes.
std::uint64_t Unbounded(const std::uint8_t*, std::size_t) { return UINT64_MAX; }

// Everything a reader gives, asked for in pieces of a few bytes.
Bytes ReadAll(const std::string& name, std::size_t limit, fileio::TExpectedLength expectedLength) {
  fileio::TFileReader file(name, limit, expectedLength);
  Bytes bytes;
  std::uint8_t piece[7];
  while (const std::size_t n = file.Read(piece, sizeof piece)) bytes.insert(bytes.end(), piece, piece + n);
  return bytes;
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Runs `body` in a forked child and returns what it reports: "ok", the
// message of the exception it threw, or "skip: why" when it could not set
// itself up. Used for what must not touch the test process (dropping root,
// resource limits).
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "skip: " + Errno("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) return "skip: " + Errno("fork");
  if (pid == 0) {
    ::close(fds[0]);
    std::string result;
    try {
      result = body();
    } catch (const Exception& e) {
      result = e.Message();
    } catch (...) {
      result = "unexpected exception";
    }
    (void)!::write(fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) result.append(buffer, std::size_t(n));
    else if (errno != EINTR) break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
  return result;
}

// In a child: gives up root for nobody (65534), so that permission bits
// count. Without root the bits count already. Then checks that `dir` can be
// used with `access`, so that a test cannot pass for the wrong reason.
std::string BecomeUnprivileged(const std::string& dir, int access) {
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
    return "skip: cannot become nobody: " + Errno("setgid/setuid");
  if (::access(dir.c_str(), access) != 0) return "skip: test folder not usable as nobody: " + Errno(dir.c_str());
  return "";
}

// Mount namespace of this test process alone: the test's mounts show
// nowhere else and vanish with the process even if it crashes.
std::string EnterPrivateMountNamespace() {
  static const std::string why = [] {
    if (::unshare(CLONE_NEWNS) != 0) return Errno("unshare(CLONE_NEWNS)");
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return Errno("making / private");
    return std::string();
  }();
  return why;
}

#define SKIP_IF_CHILD_SKIPPED(result) \
  SKIP_UNLESS_CI((result).rfind("skip: ", 0) == 0 ? (result).substr(6) : std::string())

class FileIOTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlix-fileio-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << Errno("mkdtemp");
    Dir = pattern;
    // Lets the nobody child reach files in here.
    ::chmod(Dir.c_str(), 0755);
  }
  void TearDown() override {
    for (auto it = FMounts.rbegin(); it != FMounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(Dir, ignored))
      if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0755);
    fs::remove_all(Dir, ignored);
  }

  std::string Path(const std::string& name) const { return Dir + "/" + name; }

  std::string MakeDir(const std::string& name, mode_t mode = 0755) {
    const std::string path = Path(name);
    EXPECT_EQ(::mkdir(path.c_str(), mode), 0) << Errno(path.c_str());
    ::chmod(path.c_str(), mode);
    return path;
  }

  // A tmpfs of its own on a new folder `name`; returns why not, or "".
  std::string MountTmpfs(const std::string& name, const char* options) {
    const std::string why = EnterPrivateMountNamespace();
    if (!why.empty()) return why;
    const std::string where = MakeDir(name);
    if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options) != 0) return Errno("mount -t tmpfs");
    FMounts.push_back(where);
    return "";
  }

  std::string Dir;

private:
  std::vector<std::string> FMounts;
};

// ---- ReplaceFile: success paths ----

TEST_F(FileIOTest, NewFileGetsContentsAndUmaskMode) {
  const Bytes data = Pattern(5000, 1);
  const mode_t oldMask = ::umask(027);
  const std::string result = Save(Path("pic.bmp"), data);
  ::umask(oldMask);

  ASSERT_EQ(result, "ok");
  EXPECT_EQ(ReadRaw(Path("pic.bmp")), data);
  struct stat st {};
  ASSERT_EQ(::stat(Path("pic.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(Dir), Names{"pic.bmp"});
}

TEST_F(FileIOTest, ReplacingKeepsModeAndOwner) {
  const std::string name = Path("pic.bmp");
  WriteRaw(name, Pattern(9000, 2));
  // Someone else's file, when we are allowed to make one.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0) << Errno("chown");
  }
  ASSERT_EQ(::chmod(name.c_str(), 0604), 0);
  struct stat before {};
  ASSERT_EQ(::stat(name.c_str(), &before), 0);

  const Bytes data = Pattern(300, 3);
  ASSERT_EQ(Save(name, data), "ok");

  EXPECT_EQ(ReadRaw(name), data);
  struct stat after {};
  ASSERT_EQ(::stat(name.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(Entries(Dir), Names{"pic.bmp"});
}

TEST_F(FileIOTest, ZeroBytesEmptiesTheFile) {
  const std::string name = Path("empty.bmp");
  WriteRaw(name, Pattern(100, 4));
  ASSERT_EQ(ErrorOf([&] { fileio::ReplaceFile(name, nullptr, 0); }), "ok");
  EXPECT_EQ(fs::file_size(name), 0u);
  EXPECT_TRUE(ReadAll(name, 1000, Unbounded).empty());
}

TEST_F(FileIOTest, SymlinkChainIsFollowedAndStaysLinks) {
  // link1 -> (absolute) link2 -> (relative) real/target.bmp
  MakeDir("real");
  const std::string target = Path("real/target.bmp");
  WriteRaw(target, Pattern(700, 5));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  fs::create_symlink("real/target.bmp", Path("link2"));
  fs::create_symlink(Path("link2"), Path("link1"));

  const Bytes data = Pattern(1234, 6);
  ASSERT_EQ(Save(Path("link1"), data), "ok");

  EXPECT_EQ(ReadRaw(target), data);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  ASSERT_TRUE(fs::is_symlink(Path("link1")));
  ASSERT_TRUE(fs::is_symlink(Path("link2")));
  EXPECT_EQ(fs::read_symlink(Path("link1")), Path("link2"));
  EXPECT_EQ(fs::read_symlink(Path("link2")), "real/target.bmp");
  EXPECT_EQ(Entries(Dir), (Names{"link1", "link2", "real"}));
  EXPECT_EQ(Entries(Path("real")), Names{"target.bmp"});
}

TEST_F(FileIOTest, DanglingSymlinkCreatesItsTarget) {
  fs::create_symlink("made.bmp", Path("link"));
  const Bytes data = Pattern(10, 7);
  ASSERT_EQ(Save(Path("link"), data), "ok");
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  EXPECT_EQ(ReadRaw(Path("made.bmp")), data);
}

TEST_F(FileIOTest, LongestPossibleNameStillGetsATemporary) {
  const std::string name = Path(std::string(255, 'p'));
  const Bytes data = Pattern(64, 8);
  ASSERT_EQ(Save(name, data), "ok");
  EXPECT_EQ(ReadRaw(name), data);
  EXPECT_EQ(Entries(Dir).size(), 1u);
}

TEST_F(FileIOTest, PipeIsWrittenInPlaceNotReplaced) {
  const std::string name = Path("fifo");
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0) << Errno("mkfifo");
  const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0) << Errno("open fifo");

  const Bytes data = Pattern(500, 9);
  EXPECT_EQ(Save(name, data), "ok");
  Bytes got(1000);
  const ssize_t n = ::read(reader, got.data(), got.size());
  ::close(reader);
  ASSERT_GE(n, 0) << Errno("read fifo");
  got.resize(std::size_t(n));
  EXPECT_EQ(got, data);
  EXPECT_TRUE(fs::is_fifo(name));
}

// ---- ReplaceFile: failures leave the old file whole and no temporary ----

TEST_F(FileIOTest, FullDiskIsWriteErrorAndOldFileSurvives) {
  SKIP_UNLESS_CI(MountTmpfs("small", "size=64k"));
  const std::string name = Path("small/pic.bmp");
  const Bytes old = Pattern(3000, 10);
  WriteRaw(name, old);

  EXPECT_EQ(Save(name, Pattern(256 * 1024, 11)), "Stream write error");
  EXPECT_EQ(ReadRaw(name), old);
  EXPECT_EQ(Entries(Path("small")), Names{"pic.bmp"});

  // The failed temporary gave its space back (removed and closed): a picture
  // that needs most of the disk fits now.
  const Bytes fits = Pattern(40 * 1024, 12);
  EXPECT_EQ(Save(name, fits), "ok");
  EXPECT_EQ(ReadRaw(name), fits);
}

TEST_F(FileIOTest, FileSizeLimitIsWriteErrorAndOldFileSurvives) {
  const std::string name = Path("pic.bmp");
  const Bytes old = Pattern(100, 13);
  WriteRaw(name, old);
  const Bytes big = Pattern(10000, 14);

  const std::string result = InChild([&] {
    // As the program does: a write past the limit then fails with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: " + Errno("setrlimit");
    return Save(name, big);
  });
  SKIP_IF_CHILD_SKIPPED(result);
  EXPECT_EQ(result, "Stream write error");
  EXPECT_EQ(ReadRaw(name), old);
  EXPECT_EQ(Entries(Dir), Names{"pic.bmp"});
}

TEST_F(FileIOTest, ReadOnlyMountIsCreateError) {
  SKIP_UNLESS_CI(MountTmpfs("ro", "size=64k"));
  const std::string name = Path("ro/pic.bmp");
  const Bytes old = Pattern(200, 15);
  WriteRaw(name, old);
  ASSERT_EQ(::mount("tmpfs", Path("ro").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << Errno("remount read-only");

  EXPECT_EQ(Save(name, Pattern(50, 16)), "Cannot create file " + name);
  EXPECT_EQ(Save(Path("ro/new.bmp"), Pattern(50, 16)), "Cannot create file " + Path("ro/new.bmp"));
  EXPECT_EQ(ReadRaw(name), old);
  EXPECT_EQ(Entries(Path("ro")), Names{"pic.bmp"});
}

// The folder would let a rename through; the file's own mode must stop it.
TEST_F(FileIOTest, ReadOnlyFileInWritableFolderIsCreateError) {
  const std::string folder = MakeDir("shared", 0777);
  const std::string name = folder + "/pic.bmp";
  const Bytes old = Pattern(200, 17);
  WriteRaw(name, old);
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);

  const std::string result = InChild([&] {
    const std::string why = BecomeUnprivileged(folder, W_OK | X_OK);
    return why.empty() ? Save(name, Pattern(50, 18)) : why;
  });
  SKIP_IF_CHILD_SKIPPED(result);
  EXPECT_EQ(result, "Cannot create file " + name);
  EXPECT_EQ(ReadRaw(name), old);
  EXPECT_EQ(Entries(folder), Names{"pic.bmp"});
}

// ---- ReplaceFile: written in place where replacing would lose something ----

ino_t Inode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}
uid_t Owner(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

// As another user (nobody, from root), a file that user may write in
// folders that do not let it replace the file: the picture goes into the
// file itself, which keeps its inode and owner, and nothing is left beside.
TEST_F(FileIOTest, AFileTheUserMayWriteButNotReplaceIsWrittenInPlace) {
  if (::geteuid() != 0) SKIP_UNLESS_CI("needs root, to give files to another user");
  const struct {
    const char* Name;
    mode_t FolderMode;
    uid_t FileOwner;  // the folder is root's
  } cases[] = {
      {"own file, folder not writable", 0755, 65534},
      {"root's file, sticky folder", 01777, 0},
      {"root's file, writable folder: the owner cannot be given back", 0777, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = MakeDir(std::to_string(&c - cases), c.FolderMode);
    const std::string name = folder + "/pic.bmp";
    WriteRaw(name, Pattern(5000, 19));
    ASSERT_EQ(::chown(name.c_str(), c.FileOwner, c.FileOwner), 0) << Errno("chown");
    ASSERT_EQ(::chmod(name.c_str(), 0646), 0);
    const ino_t inode = Inode(name);

    const Bytes data = Pattern(300, 20);
    const std::string result = InChild([&] {
      const std::string why = BecomeUnprivileged(folder, X_OK);
      return why.empty() ? Save(name, data) : why;
    });
    SKIP_IF_CHILD_SKIPPED(result);
    EXPECT_EQ(result, "ok");
    EXPECT_EQ(ReadRaw(name), data);
    EXPECT_EQ(Inode(name), inode);
    EXPECT_EQ(Owner(name), c.FileOwner);
    EXPECT_EQ(fs::status(name).permissions(), fs::perms(0646));
    EXPECT_EQ(Entries(folder), Names{"pic.bmp"});
  }
}

// Sets the immutable flag (chattr +i) on a folder while it lives. The flag
// is cleared on every way out of the test, since an immutable folder cannot
// be removed.
class ImmutableFolder {
public:
  explicit ImmutableFolder(const std::string& path) : FFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int flags = 0;
    if (FFd < 0 || ::ioctl(FFd, FS_IOC_GETFLAGS, &flags) != 0) {
      Why = Errno("FS_IOC_GETFLAGS");
      return;
    }
    flags |= FS_IMMUTABLE_FL;
    if (::ioctl(FFd, FS_IOC_SETFLAGS, &flags) != 0) {
      Why = Errno("chattr +i");
      return;
    }
    FSet = true;
  }
  ~ImmutableFolder() {
    int flags = 0;
    if (FSet && ::ioctl(FFd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      (void)::ioctl(FFd, FS_IOC_SETFLAGS, &flags);
    }
    if (FFd >= 0) ::close(FFd);
  }
  ImmutableFolder(const ImmutableFolder&) = delete;
  ImmutableFolder& operator=(const ImmutableFolder&) = delete;
  std::string Why;

private:
  int FFd;
  bool FSet = false;
};

// A folder locked against new files takes none, not even from root: its
// files are written in place, and a new name is refused as before.
TEST_F(FileIOTest, AFileInAFolderLockedAgainstNewFilesIsWrittenInPlace) {
  SKIP_UNLESS_CI(MountTmpfs("locked", "size=256k"));
  const std::string name = Path("locked/pic.bmp");
  WriteRaw(name, Pattern(3000, 25));
  const ino_t inode = Inode(name);
  const Bytes data = Pattern(700, 26);
  {
    ImmutableFolder lock(Path("locked"));
    SKIP_UNLESS_CI(lock.Why);
    EXPECT_EQ(Save(name, data), "ok");
    EXPECT_EQ(Save(Path("locked/new.bmp"), data), "Cannot create file " + Path("locked/new.bmp"));
  }
  EXPECT_EQ(ReadRaw(name), data);
  EXPECT_EQ(Inode(name), inode);
  EXPECT_EQ(Entries(Path("locked")), Names{"pic.bmp"});
}

TEST_F(FileIOTest, AFileWithASecondHardLinkIsWrittenInPlace) {
  const std::string name = Path("pic.bmp");
  WriteRaw(name, Pattern(5000, 21));
  fs::create_hard_link(name, Path("other.bmp"));
  const Bytes data = Pattern(300, 22);
  ASSERT_EQ(Save(name, data), "ok");
  EXPECT_EQ(ReadRaw(name), data);
  EXPECT_EQ(ReadRaw(Path("other.bmp")), data) << "the other name shows the new picture too";
  EXPECT_EQ(Entries(Dir), (Names{"other.bmp", "pic.bmp"}));
}

// Written in place, a failure leaves what was written.
TEST_F(FileIOTest, AFailedWriteInPlaceIsWriteErrorAndLeavesWhatWasWritten) {
  const std::string name = Path("pic.bmp");
  WriteRaw(name, Pattern(20000, 23));
  fs::create_hard_link(name, Path("other.bmp"));
  const Bytes big = Pattern(10000, 24);
  const std::string result = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "skip: " + Errno("setrlimit");
    return Save(name, big);
  });
  SKIP_IF_CHILD_SKIPPED(result);
  EXPECT_EQ(result, "Stream write error");
  EXPECT_EQ(ReadRaw(name), Bytes(big.begin(), big.begin() + 4096));
}

TEST_F(FileIOTest, UnwritableNamesAreCreateErrors) {
  MakeDir("folder");
  WriteRaw(Path("plain.bmp"), Pattern(10, 21));
  fs::create_symlink("loop2", Path("loop1"));
  fs::create_symlink("loop1", Path("loop2"));
  const Names before = Entries(Dir);

  const std::string cases[] = {
      Path("missing/pic.bmp"),    // folder does not exist
      Path("folder"),             // the name is a folder
      Path("folder/"),            // a folder's name ending in '/'
      Path("plain.bmp/pic.bmp"),  // a file used as a folder
      Path("loop1"),              // links that never end
      "",
  };
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Save(name, Pattern(10, 22)), "Cannot create file " + name);
  }
  EXPECT_EQ(Entries(Dir), before);
  EXPECT_TRUE(Entries(Path("folder")).empty());
  EXPECT_EQ(ReadRaw(Path("plain.bmp")), Pattern(10, 21));
}

// ---- TFileReader ----

TEST_F(FileIOTest, ReadHonoursLimit) {
  const std::string name = Path("pic.bmp");
  const Bytes data = Pattern(100, 23);
  WriteRaw(name, data);
  for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{99}, std::size_t{100},
                                  std::size_t{101}, std::size_t{1} << 40}) {
    SCOPED_TRACE(limit);
    const std::size_t expected = std::min<std::size_t>(limit, data.size());
    EXPECT_EQ(ReadAll(name, limit, Unbounded), Bytes(data.begin(), data.begin() + long(expected)));
  }
  WriteRaw(Path("zero.bmp"), {});
  EXPECT_TRUE(ReadAll(Path("zero.bmp"), 100, Unbounded).empty());
}

// A pipe's length shows only in its bytes; here the first byte tells how
// many follow.
std::uint64_t LengthInFirstByte(const std::uint8_t* data, std::size_t size) { return size == 0 ? 1 : 1 + data[0]; }

// Everything from a pipe comes without waiting: what it holds, as far as
// its first bytes say, and never what is not there yet.
TEST_F(FileIOTest, PipesAreReadWithoutWaitingAndNoFurtherThanTheirBytesSay) {
  const std::string name = Path("fifo");
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0) << Errno("mkfifo");
  const auto read = [&] { return ErrorOf([&] { ReadAll(name, 1000, LengthInFirstByte); }); };
  EXPECT_EQ(read(), "Cannot open file " + name) << "no writer";

  // Both ends held here, so the pipe keeps what is written while nobody reads.
  const int keep = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keep, 0) << Errno("open fifo");
  const int writer = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0) << Errno("open fifo for writing");
  EXPECT_EQ(read(), "Cannot open file " + name) << "a writer that has written nothing";

  Bytes held = Pattern(300, 26);
  held[0] = 200;  // 201 bytes belong to the file, 99 stay in the pipe
  ASSERT_EQ(::write(writer, held.data(), held.size()), ssize_t(held.size()));
  EXPECT_EQ(ReadAll(name, 1000, LengthInFirstByte), Bytes(held.begin(), held.begin() + 201));
  Bytes rest(1000);
  ASSERT_EQ(::read(keep, rest.data(), rest.size()), 99);
  EXPECT_TRUE(std::equal(held.begin() + 201, held.end(), rest.begin()));

  // A file that says it is longer than what is there yet: what is there.
  held[0] = 250;
  ASSERT_EQ(::write(writer, held.data(), 100), 100);
  EXPECT_EQ(ReadAll(name, 1000, LengthInFirstByte), Bytes(held.begin(), held.begin() + 100));
  // And the limit holds.
  ASSERT_EQ(::write(writer, held.data(), 100), 100);
  EXPECT_EQ(ReadAll(name, 40, LengthInFirstByte), Bytes(held.begin(), held.begin() + 40));
  ::close(writer);
  ::close(keep);
}

TEST_F(FileIOTest, ReadOfMissingFileOrFolderIsOpenError) {
  MakeDir("folder");
  for (const std::string& name : {Path("missing.bmp"), Path("folder"), std::string()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { ReadAll(name, 100, Unbounded); }), "Cannot open file " + name);
  }
}

TEST_F(FileIOTest, ReadOfUnreadableFileIsOpenError) {
  const std::string name = Path("secret.bmp");
  WriteRaw(name, Pattern(10, 25));
  ASSERT_EQ(::chmod(name.c_str(), 0200), 0);
  const std::string result = InChild([&] {
    const std::string why = BecomeUnprivileged(Dir, X_OK);
    return why.empty() ? ErrorOf([&] { ReadAll(name, 100, Unbounded); }) : why;
  });
  SKIP_IF_CHILD_SKIPPED(result);
  EXPECT_EQ(result, "Cannot open file " + name);
}

// Reading this process's memory from address 0 fails with EIO after a
// successful open: a read error from the real system call.
TEST_F(FileIOTest, ReadFailureIsReadError) {
  if (::access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << Errno("/proc/self/mem");
  EXPECT_EQ(ErrorOf([] { ReadAll("/proc/self/mem", 100, Unbounded); }), "Stream read error");
}

}  // namespace
