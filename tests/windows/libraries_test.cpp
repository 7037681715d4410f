/*
 * Loads small test libraries by name and checks which file was found, how loads are counted, and
 * what their entry points report. Most tests load with LoadLibraryA, look at the result, then free
 * the module so that the next lookup starts fresh. The fixture gives the drivers a window to post
 * to, so attach and detach calls arrive as messages in the program's queue and are read back from
 * there. The search depends on state shared by the whole process (current directory,
 * LD_LIBRARY_PATH, added directory), which the fixture resets around each test.
 */
#include "Messages.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string libDir = VX_TEST_LIBRARY_DIR;
const std::string addedDir = libDir + "/added";
const std::string ldpathDir = libDir + "/ldpath";

// DllMainCalls recognises the drivers' reports by this number, so it has to match what they post.
constexpr UINT VX_DLLMAIN = WM_USER + 1;

using WhereFn = const char* (*)();

// Where the library found under `name` was built for, or nullopt when the
// load fails. Frees it again.
std::optional<std::string> WhereFound(const char* name) {
  HMODULE module = LoadLibraryA(name);
  if (!module) return std::nullopt;
  auto where = reinterpret_cast<WhereFn>(GetProcAddress(module, "Where"));
  // Copied into a string before the module is freed: the returned pointer may lead into the
  // library's own memory, which is gone once it is unloaded.
  std::string result = where ? where() : "(no Where)";
  EXPECT_TRUE(FreeLibrary(module));
  return result;
}

bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, but that handle
  // counts as a reference. Without the dlclose, this check would itself keep the library loaded.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Empties the queue for all windows, so whatever the caller does not use is lost to later calls.
std::vector<MSG> TakeAll() {
  std::vector<MSG> taken;
  MSG m;
  while (PeekPostedMessage(m)) taken.push_back(m);
  return taken;
}

// Puts back the search settings and the current directory that a test
// changes, and gives the test drivers a window to report to.
class Libraries : public testing::Test {
protected:
  void SetUp() override {
    // Left empty when the variable is not set, so that TearDown can tell unset from set to an
    // empty string.
    if (const char* env = std::getenv("LD_LIBRARY_PATH")) savedPath_ = env;
    savedDir_ = fs::current_path();
    unsetenv("LD_LIBRARY_PATH");
    report_ = CreateWindowHandle(0);
    setenv("VORLIX_TEST_WINDOW", std::to_string(report_).c_str(), 1);
    // Messages left from earlier would otherwise be counted as this test's.
    TakeAll();
  }
  void TearDown() override {
    fs::current_path(savedDir_);
    if (savedPath_) setenv("LD_LIBRARY_PATH", savedPath_->c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");
    // Clears the added directory, which would otherwise stay in the search for the next test.
    SetDllDirectoryA(nullptr);
    TakeAll();
    DestroyWindowHandle(report_);
  }

  // (reason, module) of every DllMain call reported since the last look.
  std::vector<std::pair<WPARAM, HMODULE>> DllMainCalls() {
    // Looking also drains the queue, so a second call right after the first returns nothing.
    // Messages for other windows are dropped too.
    std::vector<std::pair<WPARAM, HMODULE>> calls;
    for (const MSG& m : TakeAll())
      if (m.hwnd == report_ && m.message == VX_DLLMAIN) calls.emplace_back(m.wParam, static_cast<HMODULE>(m.lParam));
    return calls;
  }

  HWND report_ = 0;
  std::optional<std::string> savedPath_;
  fs::path savedDir_;
};

// One name to load and the build expected to answer; nullopt means that the load must fail.
struct NameCase {
  std::string Name;
  std::optional<std::string> Where;
};

TEST_F(Libraries, NamesMapToSharedObjectFiles) {
  // From the test libraries' own directory, so that a name relative to the
  // current directory would find something if it were looked up there.
  fs::current_path(libDir);
  // The .dll ending counts in any case, but the rest of the name is case-sensitive: vxwhere.DLL
  // leads to libvxwhere.so, while VXWHERE.dll finds nothing. A path is accepted only when
  // absolute; added/vxwhere.dll fails although that folder lies in the current directory.
  const std::vector<NameCase> cases = {
      {"vxwhere.dll", "program"},
      {"vxwhere.DLL", "program"},
      {"vxwhere.Dll", "program"},
      {"vxwhere", "program"},
      {"libvxwhere.so", "program"},
      {addedDir + "/vxwhere.dll", "added"},
      {addedDir + "/libvxwhere.so", "added"},
      {"VXWHERE.dll", std::nullopt},
      {"vxwhere.so", std::nullopt},
      {"libvxwhere.so.dll", std::nullopt},
      {"added/vxwhere.dll", std::nullopt},
      {"./vxwhere.dll", std::nullopt},
      {"added\\vxwhere.dll", std::nullopt},
      {addedDir + "/", std::nullopt},
      {".dll", std::nullopt},
      {"", std::nullopt},
  };
  for (const NameCase& c : cases) EXPECT_EQ(WhereFound(c.Name.c_str()), c.Where) << c.Name;
  EXPECT_EQ(LoadLibraryA(nullptr), 0u);
}

struct SearchCase {
  const char* Name;
  bool AddDirectory;
  std::string LdLibraryPath;
  std::optional<std::string> Where;
};

TEST_F(Libraries, SearchProgramDirectoryThenPrivateFolderThenAddedThenSystemPath) {
  // Names that exist in several places show the order. vxadded.dll comes from the added directory
  // when there is one, from LD_LIBRARY_PATH when there is not, and from nowhere when that is empty
  // too. The row with "::relative:" expects empty and relative entries to be passed over and the
  // semicolon to end an entry like a colon.
  const std::vector<SearchCase> cases = {
      {"vxwhere.dll", true, ldpathDir, "program"},
      {"vxprivate.dll", true, ldpathDir, "private"},
      {"vxprivate.dll", false, ldpathDir, "private"},
      {"vxadded.dll", true, ldpathDir, "added"},
      {"vxadded.dll", false, ldpathDir, "ldpath"},
      {"vxldonly.dll", true, ldpathDir, "ldpath"},
      {"vxldonly.dll", false, "::relative:" + ldpathDir + ";", "ldpath"},
      {"vxldonly.dll", true, "", std::nullopt},
      {"vxadded.dll", false, "", std::nullopt},
  };
  for (const SearchCase& c : cases) {
    // Set in every row, null included, so that no row inherits the directory of the one before.
    ASSERT_TRUE(SetDllDirectoryA(c.AddDirectory ? addedDir.c_str() : nullptr));
    setenv("LD_LIBRARY_PATH", c.LdLibraryPath.c_str(), 1);
    EXPECT_EQ(WhereFound(c.Name), c.Where) << c.Name << " added=" << c.AddDirectory << " path=" << c.LdLibraryPath;
  }
}

TEST_F(Libraries, SystemLibrariesAreFoundWithoutLdLibraryPath) {
  HMODULE libm = LoadLibraryA("libm.so.6");
  ASSERT_NE(libm, 0u);
  auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_TRUE(FreeLibrary(libm));
}

// A library planted in the current directory would run with the user's
// rights; the search must not reach it by any route.
TEST_F(Libraries, NeverLookInTheCurrentDirectory) {
  // The process id keeps test runs at the same time out of each other's folder.
  fs::path planted = fs::temp_directory_path() / ("vorlix-planted-" + std::to_string(getpid()));
  fs::create_directories(planted);
  // Planted under both the mapped name and the literal one, so a lookup of either form in the
  // current directory would succeed and fail the test.
  for (const char* copy : {"libvxplanted.so", "vxplanted.dll"})
    fs::copy_file(libDir + "/planted/libvxplanted.so", planted / copy, fs::copy_options::overwrite_existing);
  fs::current_path(planted);

  EXPECT_FALSE(SetDllDirectoryA("."));
  EXPECT_FALSE(SetDllDirectoryA("planted"));
  // The system's loader takes an empty entry in this list as the current directory, hence the
  // cases with nothing before, between or after colons.
  for (const char* path : {"", ":", ".", "./", "::.", "relative"}) {
    setenv("LD_LIBRARY_PATH", path, 1);
    EXPECT_EQ(WhereFound("vxplanted.dll"), std::nullopt) << "LD_LIBRARY_PATH=" << path;
    EXPECT_EQ(WhereFound("libvxplanted.so"), std::nullopt) << "LD_LIBRARY_PATH=" << path;
  }

  // The same file is loadable: it is only the current directory that is out.
  ASSERT_TRUE(SetDllDirectoryA(planted.c_str()));
  EXPECT_EQ(WhereFound("vxplanted.dll"), "planted");

  // Left before it is deleted, so that the process does not stand in a removed directory.
  fs::current_path(savedDir_);
  fs::remove_all(planted);
}

TEST_F(Libraries, LoadsAreCountedAndDllMainAttachesOnceAndDetachesLast) {
  const std::string path = libDir + "/libvxdriver.so";
  HMODULE first = LoadLibraryA("vxdriver.dll");
  ASSERT_NE(first, 0u);
  EXPECT_EQ(DllMainCalls(), (std::vector<std::pair<WPARAM, HMODULE>>{{DLL_PROCESS_ATTACH, first}}));

  EXPECT_EQ(LoadLibraryA("libvxdriver.so"), first) << "the same file under another name";
  EXPECT_EQ(LoadLibraryA(path.c_str()), first);
  EXPECT_TRUE(DllMainCalls().empty()) << "attached once";

  // Three loads of one file gave one handle with a count of three; these two frees bring it to
  // one, so the library stays and no detach is reported.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(IsLoaded(path));
  EXPECT_NE(GetProcAddress(first, "DriverPost"), nullptr);
  EXPECT_TRUE(DllMainCalls().empty());

  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(DllMainCalls(), (std::vector<std::pair<WPARAM, HMODULE>>{{DLL_PROCESS_DETACH, first}}));
  EXPECT_FALSE(IsLoaded(path));
  // The last free ended the handle: freeing it again fails and lookups through it return null.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetProcAddress(first, "DriverPost"), nullptr);

  HMODULE again = LoadLibraryA("vxdriver.dll");
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, first) << "module handles are not reused";
  EXPECT_EQ(DllMainCalls(), (std::vector<std::pair<WPARAM, HMODULE>>{{DLL_PROCESS_ATTACH, again}}));
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_FALSE(FreeLibrary(0));
}

TEST_F(Libraries, RefusedAttachDetachesUnloadsAndFails) {
  EXPECT_EQ(LoadLibraryA("vxrefuse.dll"), 0u);
  auto calls = DllMainCalls();
  // Has to stop the test on a mismatch, as the lines below index both entries.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, static_cast<WPARAM>(DLL_PROCESS_ATTACH));
  EXPECT_EQ(calls[1].first, static_cast<WPARAM>(DLL_PROCESS_DETACH));
  EXPECT_EQ(calls[0].second, calls[1].second);
  EXPECT_FALSE(IsLoaded(libDir + "/libvxrefuse.so"));
  // The handle is known only from the driver's reports, since the load returned 0; it must be dead
  // by now.
  EXPECT_FALSE(FreeLibrary(calls[0].second));
}

TEST_F(Libraries, LibraryWithUnresolvedSymbolsFailsToLoad) {
  EXPECT_EQ(LoadLibraryA("vxunresolved.dll"), 0u);
  EXPECT_FALSE(IsLoaded(libDir + "/libvxunresolved.so"));
}

TEST_F(Libraries, GetProcAddressFindsOnlyTheLibrarysOwnExports) {
  HMODULE driver = LoadLibraryA("vxdriver.dll");
  ASSERT_NE(driver, 0u);
  // A plain dlopen handle to the same file, to compare with what dlsym finds. It is closed again
  // so that the final FreeLibrary is not left one reference short.
  void* loaded = dlopen((libDir + "/libvxdriver.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(GetProcAddress(driver, "DriverPost"), dlsym(loaded, "DriverPost"));
  dlclose(loaded);
  EXPECT_NE(GetProcAddress(driver, "DllMain"), nullptr);
  EXPECT_EQ(GetProcAddress(driver, "WTInfoA"), nullptr);
  // dlsym on a handle also searches the library's dependencies, so a bare dlsym would find this
  // and getenv.
  EXPECT_EQ(GetProcAddress(driver, "PostMessageA"), nullptr) << "exported by a library it depends on";
  EXPECT_EQ(GetProcAddress(driver, "getenv"), nullptr);
  EXPECT_EQ(GetProcAddress(driver, nullptr), nullptr);
  EXPECT_EQ(GetProcAddress(0, "DriverPost"), nullptr);
  EXPECT_TRUE(FreeLibrary(driver));
}

// The driver shares the program's queue and window table: it is the same
// libvorlix_windows in the process.
TEST_F(Libraries, DriverWrittenInCReachesTheProgramsWindows) {
  HMODULE driver = LoadLibraryA("vxdriver.dll");
  ASSERT_NE(driver, 0u);
  // Discards the attach report, which would otherwise sit among the messages counted below.
  DllMainCalls();
  auto post = reinterpret_cast<BOOL (*)(HWND, UINT, WPARAM, LPARAM)>(GetProcAddress(driver, "DriverPost"));
  auto send = reinterpret_cast<LRESULT (*)(HWND, UINT, WPARAM, LPARAM)>(GetProcAddress(driver, "DriverSend"));
  auto isWindow = reinterpret_cast<BOOL (*)(HWND)>(GetProcAddress(driver, "DriverIsWindow"));
  auto burst = reinterpret_cast<int (*)(HWND, UINT, int)>(GetProcAddress(driver, "DriverPostFromThread"));
  ASSERT_TRUE(post && send && isWindow && burst);

  std::vector<UINT> sent;
  WNDPROC proc = MakeObjectInstance([&](TMessage& m) {
    sent.push_back(m.Msg);
    m.Result = m.LParam + 1;
  });
  HWND hwnd = CreateWindowHandle(proc);
  EXPECT_TRUE(isWindow(hwnd));
  // The result comes from the procedure above: 41 + 1 = 42.
  EXPECT_EQ(send(hwnd, 0x7FF5, 0, 41), 42);
  EXPECT_EQ(sent, std::vector<UINT>{0x7FF5});

  EXPECT_TRUE(post(hwnd, 0x7FF0, 7, static_cast<LPARAM>(hwnd)));
  EXPECT_EQ(burst(hwnd, 0x7FF0, 100), 100);
  std::vector<MSG> queued = TakeAll();
  // One direct post plus the burst of 100, with the direct one first.
  ASSERT_EQ(queued.size(), 101u);
  EXPECT_EQ(queued[0].wParam, 7u);
  for (int i = 0; i < 100; ++i) {
    // The burst must keep its order: queued[3], for instance, carries 2 and -2.
    EXPECT_EQ(queued[1 + i].wParam, static_cast<WPARAM>(i));
    EXPECT_EQ(queued[1 + i].lParam, -i);
  }

  // The window goes before the procedure it calls, and the library is freed last because the
  // function pointers lead into it.
  DestroyWindowHandle(hwnd);
  EXPECT_FALSE(isWindow(hwnd));
  EXPECT_FALSE(post(hwnd, 0x7FF0, 8, 0));
  FreeObjectInstance(proc);
  EXPECT_TRUE(FreeLibrary(driver));
}

}  // namespace
