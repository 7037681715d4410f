/*
 * Runs sway as a child process inside the host compositor, FHost, where the whole of sway is one
 * window, FOutput. Programs connect to sway's socket, while input, dumps and ink watches go
 * through FHost to that one window. Callers give positions within their own window, and these are
 * shifted by the window's place in sway's output, which is read from swaymsg's tree and cached in
 * FViews. The constructor returns once both of sway's sockets exist, since swaymsg and the
 * programs need them.
 */
#include "SwayDisplay.h"

#include "PenDisplay.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

namespace latency {

namespace {

// The output in units, as the tests' sway sessions have it.
constexpr int kWidth = 1280, kHeight = 800;

// A printf format taking width and height in pixels, then the scale: scale 2 gives 2560x1600.
// Borders are off so that a window's rectangle in the tree is that of its contents.
constexpr const char* kConfig =
    "xwayland disable\n"
    "output * resolution %dx%d scale %d\n"
    "default_border none\n"
    "default_floating_border none\n";

// Lets every user pass through the folders above path. Only search
// permission is added, and it stays: another run may still need it.
void OpenWayTo(const std::string& path) {
  // For /a/b/prog this visits /a/b, /a and /; the root is its own parent, which ends the loop
  // after it has been handled.
  for (std::filesystem::path folder = std::filesystem::absolute(path).parent_path();; folder = folder.parent_path()) {
    struct stat st {};
    // Folders that others can already search are left alone, and the remaining mode bits are kept.
    if (stat(folder.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) chmod(folder.c_str(), (st.st_mode & 07777) | S_IXOTH);
    if (folder == folder.parent_path()) return;
  }
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Just enough of JSON for swaymsg's tree: objects, arrays, strings,
// numbers and the three words.
struct Json {
  // Kind tells which of the fields below holds the value; the rest keep their defaults.
  enum class Type { Null, Bool, Number, String, Array, Object } Kind = Type::Null;
  double Number = 0;
  bool Bool = false;
  std::string String;
  std::vector<Json> Items;
  std::vector<std::pair<std::string, Json>> Members;

  const Json* Get(const std::string& key) const {
    // Anything but an object has no members and so gives null; of duplicate keys the first wins.
    for (const auto& [k, v] : Members)
      if (k == key) return &v;
    return nullptr;
  }
  // A missing key or a value of another type reads as 0.
  double NumberAt(const std::string& key) const {
    const Json* v = Get(key);
    return v && v->Kind == Type::Number ? v->Number : 0;
  }
};

// A recursive descent parser with FAt as its one cursor. It keeps a reference to the text, which
// must outlive it.
class JsonReader {
public:
  explicit JsonReader(const std::string& text) : FText(text) {}

  Json Read() {
    Json v = Value();
    Space();
    if (FAt != FText.size()) Fail("text after the value");
    return v;
  }

private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw std::runtime_error("swaymsg's JSON at " + std::to_string(FAt) + ": " + why);
  }
  void Space() {
    while (FAt < FText.size() && std::isspace(static_cast<unsigned char>(FText[FAt]))) ++FAt;
  }
  // Moves past c only on a match, though past white space in either case, so callers can use it to
  // test for an optional character.
  bool Take(char c) {
    Space();
    if (FAt < FText.size() && FText[FAt] == c) {
      ++FAt;
      return true;
    }
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected ") + c);
  }
  bool Word(const char* w) {
    const std::size_t n = std::char_traits<char>::length(w);
    if (FText.compare(FAt, n, w) != 0) return false;
    FAt += n;
    return true;
  }
  std::string Text() {
    Expect('"');
    std::string out;
    while (FAt < FText.size() && FText[FAt] != '"') {
      char c = FText[FAt++];
      if (c == '\\' && FAt < FText.size()) {
        c = FText[FAt++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': {
            // Titles here are ASCII; anything else only needs to stay apart.
            if (FAt + 4 > FText.size()) Fail("a short \\u");
            const int code = std::stoi(FText.substr(FAt, 4), nullptr, 16);
            c = code < 0x80 ? char(code) : '?';
            FAt += 4;
            break;
          }
          default: break;  // \" \\ \/
        }
      }
      out += c;
    }
    // The loop stops at the closing quote or at the end of the text; only the quote may be stepped
    // over.
    if (FAt >= FText.size()) Fail("an unended string");
    ++FAt;
    return out;
  }
  // The first character chooses the kind, and arrays and objects call back here for their
  // contents. Empty ones return early because the loops expect at least one entry, which also
  // makes a comma before the closing bracket an error.
  Json Value() {
    Space();
    if (FAt >= FText.size()) Fail("no value");
    Json v;
    const char c = FText[FAt];
    if (c == '{') {
      ++FAt;
      v.Kind = Json::Type::Object;
      if (Take('}')) return v;
      do {
        Space();
        std::string key = Text();
        Expect(':');
        v.Members.emplace_back(std::move(key), Value());
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++FAt;
      v.Kind = Json::Type::Array;
      if (Take(']')) return v;
      do v.Items.push_back(Value());
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.Kind = Json::Type::String;
      v.String = Text();
    } else if (Word("true") || Word("false")) {
      v.Kind = Json::Type::Bool;
      // Both words end in e, so the letter before it decides: u in true, s in false.
      v.Bool = FText[FAt - 1] == 'e' && FText[FAt - 2] == 'u';
    } else if (Word("null")) {
    } else {
      std::size_t used = 0;
      try {
        // The limit of 40 characters avoids copying the rest of the tree for each number; `used`
        // says how many of them belonged to it, 2 for "12,".
        v.Number = std::stod(FText.substr(FAt, 40), &used);
      } catch (const std::exception&) {
        Fail("not a value");
      }
      v.Kind = Json::Type::Number;
      FAt += used;
    }
    return v;
  }

  const std::string& FText;
  std::size_t FAt = 0;
};

}  // namespace

std::string SwayDisplay::Unavailable() {
  for (const char* program : {"sway", "swaymsg"})
    if (!Executable(program)) return std::string(program) + " is not installed";
  if (geteuid() == 0 && !getpwnam("nobody")) return "sway refuses root, and there is no user nobody to run it as";
  return "";
}

SwayDisplay::SwayDisplay(const std::string& compositor, const std::string& name, int scale, bool dataDevice)
    : FScale(scale), FHost(compositor, name, 1, dataDevice, kWidth * scale, kHeight * scale) {
  // The files are handed to nobody before sway starts, as sway will run under that user.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) throw std::runtime_error("sway refuses root, and there is no user nobody to run it as");
    FUser = User{nobody->pw_uid, nobody->pw_gid};
    FHost.GiveTo(FUser->Uid, FUser->Gid);
  }
  const std::string config = FHost.Folder() + "/sway.conf";
  {
    char text[256];
    std::snprintf(text, sizeof text, kConfig, kWidth * scale, kHeight * scale, scale);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // sway reads it. The mode is then set explicitly, since the umask could keep nobody from
    // reading it.
    std::ofstream(config) << text;
    chmod(config.c_str(), 0644);
  }
  std::vector<std::string> env = Env();
  // Sway itself is a client of the host, so it gets the host's socket; Run gives programs sway's.
  env.push_back("WAYLAND_DISPLAY=" + FHost.Socket());
  env.push_back("WLR_BACKENDS=wayland");
  env.push_back("WLR_RENDERER=pixman");
  FSway = Child({"sway", "-c", config}, env, FHost.RunFolder() + "/sway.log", -1, FUser);
  // Set before the wait for sway's window, so the time spent there counts towards the minute for
  // the sockets.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  FOutput = FHost.WaitWindow("[^\"]*", [this] { Alive(); });
  for (;;) {
    FIpc = RunFile("sway-ipc.", "");
    FSocket = RunFile("wayland-", ".lock");
    if (!FIpc.empty() && !FSocket.empty()) break;
    Alive();
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("sway made no sockets within a minute");
    Sleep(100);
  }
  FHost.Focus(FOutput);
}

// Sway is stopped while the host it draws on still exists.
SwayDisplay::~SwayDisplay() { FSway.Stop(); }

// Returns quietly while sway runs. Otherwise it throws with the end of the log: of 5000 characters
// the last 3000.
void SwayDisplay::Alive() {
  if (FSway.Running()) return;
  std::ifstream f(FHost.RunFolder() + "/sway.log");
  std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  throw std::runtime_error("sway ended:\n" + (log.size() > 3000 ? log.substr(log.size() - 3000) : log));
}

// Gives the first match in directory order, or an empty string. With "wayland-" and ".lock",
// wayland-1 is returned and its lock file wayland-1.lock passed over.
std::string SwayDisplay::RunFile(const std::string& prefix, const std::string& notSuffix) const {
  for (const auto& entry : std::filesystem::directory_iterator(FHost.RunFolder())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    if (!notSuffix.empty() && name.size() >= notSuffix.size() &&
        name.compare(name.size() - notSuffix.size(), notSuffix.size(), notSuffix) == 0)
      continue;
    return name;
  }
  return "";
}

// The host's WAYLAND_DISPLAY is left out so that each caller can add its own without a duplicate.
std::vector<std::string> SwayDisplay::Env() const {
  std::vector<std::string> env;
  for (const std::string& e : FHost.ProgramEnv())
    if (e.rfind("WAYLAND_DISPLAY=", 0) != 0) env.push_back(e);
  return env;
}

Child SwayDisplay::Run(const std::string& program, const std::vector<std::string>& more, const std::string& log) {
  std::vector<std::string> env = Env();
  env.push_back("WAYLAND_DISPLAY=" + FSocket);
  env.insert(env.end(), more.begin(), more.end());
  if (FUser) {
    // A build tree below a private folder is out of nobody's reach.
    if (program.find('/') != std::string::npos) OpenWayTo(program);
    // A preloaded library has to be within nobody's reach as well; 11 is the length of
    // "LD_PRELOAD=", so the path is what remains.
    for (const std::string& e : more)
      if (e.rfind("LD_PRELOAD=", 0) == 0) OpenWayTo(e.substr(11));
  }
  return Child({program}, env, log, -1, FUser);
}

// The socket is named outright, so swaymsg needs nothing but PATH from its environment. FIpc must
// have been found first.
std::string SwayDisplay::Swaymsg(const std::vector<std::string>& args) {
  std::vector<std::string> command = {"swaymsg", "-s", FHost.RunFolder() + "/" + FIpc};
  command.insert(command.end(), args.begin(), args.end());
  return RunCommand(command, {"PATH=/usr/local/bin:/usr/bin:/bin"});
}

std::map<int, SwayDisplay::View> SwayDisplay::Views() {
  // The text returned by Swaymsg lives until the end of this statement, long enough for the
  // reader's reference; the tree holds copies.
  const Json tree = JsonReader(Swaymsg({"-t", "get_tree", "-r"})).Read();
  std::map<int, View> views;
  std::function<void(const Json&)> walk = [&](const Json& node) {
    const Json* pid = node.Get("pid");
    const Json* visible = node.Get("visible");
    const Json* rect = node.Get("rect");
    // Nodes without a process, such as workspaces, are passed over but still searched for
    // children. Windows that aren't visible are left out, so they have no place here.
    if (pid && pid->Kind == Json::Type::Number && visible && visible->Bool && rect) {
      const Json* title = node.Get("name");
      const int x = int(rect->NumberAt("x")), y = int(rect->NumberAt("y"));
      // The tree counts in units and Place in output pixels: at scale 2, x 640 and width 640 give
      // Left 1280 and Right 2560.
      views[int(node.NumberAt("id"))] = {
          title && title->Kind == Json::Type::String ? title->String : "",
          {x * FScale, y * FScale, (x + int(rect->NumberAt("width"))) * FScale,
           (y + int(rect->NumberAt("height"))) * FScale}};
    }
    // Sway lists floating windows apart from tiled ones, so both lists are walked.
    for (const char* children : {"nodes", "floating_nodes"})
      if (const Json* list = node.Get(children))
        for (const Json& child : list->Items) walk(child);
  };
  walk(tree);
  return views;
}

// Asks sway only when the id isn't cached, so a place is as old as the last reading. The reference
// lasts until FViews is replaced; callers copy the Box out of it.
const SwayDisplay::View& SwayDisplay::ViewOf(int window) {
  auto it = FViews.find(window);
  if (it == FViews.end()) {
    FViews = Views();
    it = FViews.find(window);
    if (it == FViews.end()) throw std::runtime_error("sway has no window " + std::to_string(window));
  }
  return it->second;
}

// The pattern has to match the whole title, not a part of it.
int SwayDisplay::WaitWindow(const std::string& title, const std::function<void()>& alive) {
  const std::regex pattern(title);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    FViews = Views();
    for (const auto& [id, view] : FViews)
      if (std::regex_match(view.Title, pattern)) {
        // Placed once sway has laid it out and shown it.
        Sleep(300);
        FViews = Views();
        return id;
      }
    // The caller's check and sway's own run after each look without a match, so a process that
    // ended stops the wait long before the minute is over.
    alive();
    Alive();
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("sway shows no window titled " + title + " within a minute");
    Sleep(200);
  }
}

void SwayDisplay::Close(int window) {
  Swaymsg({"[con_id=" + std::to_string(window) + "]", "kill"});
  FViews.erase(window);
  // The rest are laid out anew.
  Sleep(200);
  // Windows that stay may have moved into the free space; with the old places, clicks and dumps
  // would miss them.
  FViews = Views();
}

// Two focuses are needed: the host's on sway's output, then sway's on the window.
void SwayDisplay::Focus(int window) {
  FHost.Focus(FOutput);
  Swaymsg({"[con_id=" + std::to_string(window) + "]", "focus"});
}

Image SwayDisplay::Dump(int window) {
  const Box place = ViewOf(window).Place;
  Image part = Crop(FHost.Dump(FOutput), place);
  // Turns output positions into window positions, the ones that Click and WatchAny take.
  part.Left -= place.Left;
  part.Top -= place.Top;
  return part;
}

void SwayDisplay::Click(int window, int x, int y) {
  const Box place = ViewOf(window).Place;
  // For a window at 640, 0 a click at 10, 20 goes to 650, 20 of the output.
  FHost.Click(FOutput, place.Left + x, place.Top + y);
}

// The window isn't used: the keys go to sway's output, so Focus has to choose the window
// beforehand.
void SwayDisplay::Key(int /*window*/, const std::string& combo) { FHost.Key(FOutput, combo); }

void SwayDisplay::Hover(int window, double x, double y) {
  const Box place = ViewOf(window).Place;
  // Kept for Move, which isn't told the window. Hover therefore comes first, and again if the
  // window's place changes.
  FPenX = place.Left;
  FPenY = place.Top;
  FHost.Hover(FOutput, x + FPenX, y + FPenY);
}

std::int64_t SwayDisplay::Move(double x, double y, int pressure) { return FHost.Move(x + FPenX, y + FPenY, pressure); }

void SwayDisplay::Sync(int /*window*/) { FHost.Sync(FOutput); }

unsigned SwayDisplay::WatchAny(int window, const std::vector<Box>& areas) {
  const Box place = ViewOf(window).Place;
  std::vector<Box> moved;
  // Both corners are shifted alike, so sizes stay: 0, 0, 50, 50 in a window at 640, 0 becomes 640,
  // 0, 690, 50.
  for (const Box& a : areas)
    moved.push_back({a.Left + place.Left, a.Top + place.Top, a.Right + place.Left, a.Bottom + place.Top});
  return FHost.WatchAny(FOutput, moved);
}

}  // namespace latency
