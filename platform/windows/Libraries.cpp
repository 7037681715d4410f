// LoadLibraryA and friends over dlopen. The search never reaches the current
// directory: dlopen with a bare name would honour empty and relative entries
// of LD_LIBRARY_PATH, so every name is turned into an absolute path here and
// dlopen only ever sees that path.
#include "WinApi.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#ifndef VORLIX_LIBRARY_ARCHITECTURE
#define VORLIX_LIBRARY_ARCHITECTURE ""
#endif
#ifndef VORLIX_PRIVATE_LIBRARY_DIR
#define VORLIX_PRIVATE_LIBRARY_DIR ""
#endif

namespace {

constexpr HMODULE FirstModule = 0x10000000;
constexpr HMODULE LastModule = 0x3FFFFFFF;

struct Module {
  void* Handle;
  int Loads;
};

struct Loader {
  // Recursive: a DllMain may load or free libraries itself.
  std::recursive_mutex Lock;
  std::unordered_map<HMODULE, Module> Modules;
  HMODULE NextModule = FirstModule;
  std::string AddedDirectory;
};

Loader& TheLoader() {
  static Loader* loader = new Loader;
  return *loader;
}

bool EndsWithDll(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'd' && (ext[2] | 0x20) == 'l' && (ext[3] | 0x20) == 'l';
}

// "x.dll" and "x" (no extension: Windows adds ".dll") name the file "libx.so".
std::string FileNameFor(std::string_view name) {
  if (EndsWithDll(name)) name.remove_suffix(4);
  else if (name.find('.') != std::string_view::npos) return std::string(name);
  if (name.empty()) return {};
  return "lib" + std::string(name) + ".so";
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ProgramDirectory() {
  std::array<char, 4096> buffer{};
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return DirectoryOf(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

std::vector<std::string_view> Tokens(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> tokens;
  while (!text.empty()) {
    auto end = text.find_first_of(separators);
    if (end != 0) tokens.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return tokens;
}

// Only absolute entries: an empty or relative one would mean the current
// directory, and "$ORIGIN"-style ones mean nothing outside the dynamic linker.
void AddAbsolute(std::vector<std::string>& dirs, std::string_view list, std::string_view separators) {
  for (std::string_view entry : Tokens(list, separators))
    if (entry.front() == '/' && entry.find('$') == std::string_view::npos) dirs.emplace_back(entry);
}

// The directories that ldconfig reads, following "include" lines (relative
// patterns are relative to the including file, as ldconfig has it).
void ReadLdConf(const std::string& path, std::vector<std::string>& dirs, int depth) {
  if (depth > 8) return;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view rest(line);
    rest = rest.substr(0, rest.find('#'));
    auto words = Tokens(rest, " \t\r");
    if (words.empty() || words.front() == "hwcap") continue;
    if (words.front() != "include") {
      AddAbsolute(dirs, rest, " \t\r,:=");
      continue;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
      std::string pattern(words[i]);
      if (pattern.front() != '/') pattern = DirectoryOf(path) + "/" + pattern;
      glob_t found{};
      if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
        for (std::size_t j = 0; j < found.gl_pathc; ++j) ReadLdConf(found.gl_pathv[j], dirs, depth + 1);
      globfree(&found);
    }
  }
}

// The installation's private library folder, found from the program's own
// directory (e.g. /usr/bin -> /usr/lib/x86_64-linux-gnu/vorlix), so that an
// installation under any prefix finds its own libraries before others. The
// program's directory comes from /proc/self/exe with every link resolved,
// so folding "bin/.." lexically gives the real folder.
std::string PrivateDirectory(const std::string& programDir) {
  std::string_view relative = VORLIX_PRIVATE_LIBRARY_DIR;
  if (relative.empty() || relative.front() == '/') return {};
  return (std::filesystem::path(programDir) / relative).lexically_normal().string();
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs;
  if (auto own = ProgramDirectory(); !own.empty()) {
    dirs.push_back(own);
    if (auto privateDir = PrivateDirectory(own); !privateDir.empty()) dirs.push_back(privateDir);
  }
  {
    std::lock_guard lock(TheLoader().Lock);
    if (!TheLoader().AddedDirectory.empty()) dirs.push_back(TheLoader().AddedDirectory);
  }
  if (const char* env = std::getenv("LD_LIBRARY_PATH")) AddAbsolute(dirs, env, ":;");
  ReadLdConf("/etc/ld.so.conf", dirs, 0);
  if (std::string_view arch = VORLIX_LIBRARY_ARCHITECTURE; !arch.empty()) {
    dirs.push_back("/lib/" + std::string(arch));
    dirs.push_back("/usr/lib/" + std::string(arch));
  }
  for (const char* dir : {"/lib64", "/usr/lib64", "/lib", "/usr/lib"}) dirs.emplace_back(dir);
  return dirs;
}

struct ElfKind {
  unsigned char Class;
  unsigned char Data;
  std::uint16_t Machine;
  bool operator==(const ElfKind&) const = default;
};

std::optional<ElfKind> ReadElfKind(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<unsigned char, 20> head{};
  ssize_t n = read(fd, head.data(), head.size());
  close(fd);
  if (n != static_cast<ssize_t>(head.size()) || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0)
    return std::nullopt;
  std::uint16_t machine;
  std::memcpy(&machine, head.data() + 18, sizeof machine);
  return ElfKind{head[EI_CLASS], head[EI_DATA], machine};
}

// Like the dynamic linker, pass over what is no library for this machine: the
// 32-bit directories of ld.so.conf, or a linker script named like a library.
bool IsLibraryForThisMachine(const std::string& path) {
  static const std::optional<ElfKind> own = ReadElfKind("/proc/self/exe");
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto kind = ReadElfKind(path.c_str());
  return kind && (!own || *kind == *own);
}

std::string FindLibrary(std::string_view name) {
  if (name.empty()) return {};
  if (name.front() == '/') {
    auto slash = name.rfind('/');
    std::string file = FileNameFor(name.substr(slash + 1));
    return file.empty() ? std::string() : std::string(name.substr(0, slash + 1)) + file;
  }
  // Anything else with a directory part would be relative to the current one.
  if (name.find_first_of("/\\") != std::string_view::npos) return {};
  std::string file = FileNameFor(name);
  if (file.empty()) return {};
  for (const std::string& dir : SearchDirectories()) {
    std::string path = dir + (dir.back() == '/' ? "" : "/") + file;
    if (IsLibraryForThisMachine(path)) return path;
  }
  return {};
}

// What the library itself exports; dlsym alone would also find the exports
// of the libraries it depends on, which Windows' GetProcAddress never does.
void* OwnSymbol(void* handle, const char* name) {
  void* address = dlsym(handle, name);
  if (!address) return nullptr;
  link_map* own = nullptr;
  link_map* where = nullptr;
  Dl_info info{};
  if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
      dladdr1(address, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) == 0 || where != own)
    return nullptr;
  return address;
}

BOOL CallEntry(void* handle, HMODULE module, DWORD reason) {
  auto entry = reinterpret_cast<DLLMAINPROC>(OwnSymbol(handle, "DllMain"));
  if (!entry) return TRUE;
  try {
    return entry(module, reason, nullptr);
  } catch (...) {
    return FALSE;
  }
}

}  // namespace

extern "C" {

HMODULE LoadLibraryA(LPCSTR name) {
  try {
    if (!name) return 0;
    std::string path = FindLibrary(name);
    if (path.empty()) return 0;
    Loader& loader = TheLoader();
    std::lock_guard lock(loader.Lock);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return 0;
    // The same file again (also under another name): count it. Every load
    // keeps its own dlopen reference, which FreeLibrary gives back.
    for (auto& [module, entry] : loader.Modules) {
      if (entry.Handle == handle && entry.Loads > 0) {
        ++entry.Loads;
        return module;
      }
    }
    if (loader.NextModule > LastModule) {
      dlclose(handle);
      return 0;
    }
    HMODULE module = loader.NextModule++;
    loader.Modules.emplace(module, Module{handle, 1});
    if (!CallEntry(handle, module, DLL_PROCESS_ATTACH)) {
      // Windows, too, detaches a library that refused to attach.
      CallEntry(handle, module, DLL_PROCESS_DETACH);
      loader.Modules.erase(module);
      dlclose(handle);
      return 0;
    }
    return module;
  } catch (...) {
    return 0;
  }
}

BOOL FreeLibrary(HMODULE module) {
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.Lock);
  auto found = loader.Modules.find(module);
  // Loads is 0 while the library detaches: a nested free finds nothing.
  if (found == loader.Modules.end() || found->second.Loads <= 0) return FALSE;
  void* handle = found->second.Handle;
  if (--found->second.Loads == 0) {
    CallEntry(handle, module, DLL_PROCESS_DETACH);
    loader.Modules.erase(module);
  }
  dlclose(handle);
  return TRUE;
}

void* GetProcAddress(HMODULE module, LPCSTR name) {
  if (!name) return nullptr;
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.Lock);
  auto found = loader.Modules.find(module);
  if (found == loader.Modules.end()) return nullptr;
  return OwnSymbol(found->second.Handle, name);
}

BOOL SetDllDirectoryA(LPCSTR path) {
  try {
    if (path && *path && *path != '/') return FALSE;
    std::lock_guard lock(TheLoader().Lock);
    TheLoader().AddedDirectory = path ? path : "";
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

}  // extern "C"
