// vorlix-soak: a long session on the real form, driven through the toolkit
// as a desktop drives it, with the process's memory measured as it goes.
//
//   vorlix-soak [--moves N] [--rounds R] [--packets N]
//
// Rounds of pointer moves (20 copies, a 20-pixel pen) alternate with a fill,
// Save, New and Open through the menu and its dialogs. Then floods of tablet
// packets (with and without a packet handler; one more arrives while the
// start box is open) go through the real driver. Prints one JSON object;
// exits 1 when the heap in use grew between the end of the first round and
// the end of the session, or when the program did something wrong.
#include "main.h"

#include "Messages.h"
#include "ModalBoxes.h"
#include "PenInput.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmapCache>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A per-move leak of 10 bytes over 100 000 moves is a megabyte; the
// toolkit's own caches settle in the first round.
constexpr std::size_t kAllowedHeapGrowth = 1 << 20;

struct Memory {
  std::size_t Heap = 0;  // bytes in use from malloc, mapped blocks included
  std::size_t Rss = 0;   // kB
  std::size_t PeakRss = 0;
};

std::size_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::strtoull(line.c_str() + n, nullptr, 10);
  return 0;
}

// Qt keeps scaled icons in its pixmap cache, up to 10 MB, and every file
// dialog adds some; emptied first, so that what is measured is what the
// program holds.
Memory Measure() {
  QPixmapCache::clear();
  const struct mallinfo2 mi = mallinfo2();
  return {mi.uordblks + mi.hblkhd, StatusKb("VmRSS:"), StatusKb("VmHWM:")};
}

std::vector<std::string> gFailures;

void Check(bool ok, const std::string& what) {
  if (!ok) gFailures.push_back(what);
}

std::uint64_t Digest(const TBitmap& picture) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    const std::uint32_t* row = picture.ScanLine(y);
    for (std::int32_t x = 0; x < picture.Width(); ++x) h = (h ^ (row[x] & 0xFFFFFFu)) * 1099511628211ull;
  }
  return h;
}

class Session {
public:
  Session(TVorlixForm* form, ModalBoxAnswerer& user, fs::path dir)
      : FForm(form), FUser(user), FDir(std::move(dir)) {}

  QWindow* Window() const { return FForm->Window()->windowHandle(); }

  QPointF InWindow(QPointF panelPoint) const {
    return QPointF(FForm->Panel()->Widget()->mapTo(FForm->Window(), QPoint(0, 0))) + panelPoint;
  }

  void Mouse(QPointF panelPoint, Qt::MouseButtons buttons, Qt::MouseButton button, QEvent::Type type) {
    const QPointF local = InWindow(panelPoint);
    QWindowSystemInterface::handleMouseEvent(Window(), local, Window()->mapToGlobal(local), buttons, button, type);
    QWindowSystemInterface::flushWindowSystemEvents();
  }

  // One stroke of `moves` pointer moves over the panel, on a figure that
  // crosses the centre and reaches towards the edges.
  void Stroke(int moves, int round) {
    const double w = FForm->Panel()->Width(), h = FForm->Panel()->Height();
    auto at = [&](int i) {
      const double t = (i + round * 0.37) * 0.013;
      return QPointF(w / 2 + w * 0.45 * std::sin(3 * t), h / 2 + h * 0.45 * std::sin(4 * t + 0.5));
    };
    const std::uint64_t before = Digest(*FForm->Panel()->Bitmap);
    Mouse(at(0), Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    for (int i = 1; i <= moves; ++i) {
      Mouse(at(i), Qt::LeftButton, Qt::NoButton, QEvent::MouseMove);
      if (i % 256 == 0) QCoreApplication::processEvents();
    }
    Mouse(at(moves), Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
    QCoreApplication::processEvents();
    Check(Digest(*FForm->Panel()->Bitmap) != before, "a stroke drew nothing");
  }

  // The next colour of the colour box, chosen with the keyboard, then a
  // fill with it; then the colour after that for the next stroke, so that
  // it differs from whatever the fill coloured.
  void Fill(int round) {
    QWidget* colours = FForm->ColorBox1->Widget();
    const Qt::Key next = round % 40 < 20 ? Qt::Key_Down : Qt::Key_Up;
    colours->setFocus();
    QTest::keyClick(colours, next);
    QTest::mouseClick(FForm->SpeedButton2->Widget(), Qt::LeftButton);
    const QPointF p(FForm->Panel()->Width() * (0.2 + 0.05 * (round % 10)), FForm->Panel()->Height() * 0.3);
    Mouse(p, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    Mouse(p, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
    QTest::mouseClick(FForm->SpeedButton1->Widget(), Qt::LeftButton);
    colours->setFocus();
    QTest::keyClick(colours, next);
  }

  void Menu(const char* item) {
    for (QAction* top : FForm->Window()->menuBar()->actions())
      if (top->menu())
        for (QAction* a : top->menu()->actions())
          if (a->text() == item) {
            a->trigger();
            return;
          }
    Check(false, std::string("no menu item ") + item);
  }

  // Save, New, Open: the picture comes back as it was saved.
  void SaveNewOpen(int round) {
    const std::string file = (FDir / ("soak" + std::to_string(round % 2) + ".bmp")).string();
    const std::uint64_t before = Digest(*FForm->Panel()->Bitmap);
    const std::size_t boxes = FUser.Boxes.size();
    FUser.TypeIntoNextFileDialog(file);
    Menu("Save");
    Check(FUser.Boxes.size() == boxes + 1 && FUser.Boxes.back().Text == "Done!", "Save did not say Done!");
    Menu("New");
    FUser.TypeIntoNextFileDialog(file);
    Menu("Open");
    Check(FUser.Boxes.size() == boxes + 1, "Open showed a box");
    Check(Digest(*FForm->Panel()->Bitmap) == before, "the opened picture differs from the saved one");
    // What the answerer noted is this harness's memory, not the program's.
    FUser.Boxes.clear();
    FUser.FileDialogStartNames.clear();
  }

private:
  TVorlixForm* FForm;
  ModalBoxAnswerer& FUser;
  fs::path FDir;
};

bool Delivered() {
  return QTest::qWaitFor([] { return PostedMessageCount() == 0; }, 60000);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Usage() { std::fprintf(stderr, "usage: vorlix-soak [--moves N] [--rounds R] [--packets N]\n"); }

}  // namespace

int main(int argc, char** argv) {
  long moves = 100000, rounds = 20, packets = 100000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long* target = arg == "--moves" ? &moves : arg == "--rounds" ? &rounds : arg == "--packets" ? &packets : nullptr;
    if (!target || i + 1 == argc) {
      Usage();
      return 2;
    }
    char* end = nullptr;
    *target = std::strtol(argv[++i], &end, 10);
    if (*end || *target < 1 || *target > 100000000) {
      Usage();
      return 2;
    }
  }
  if (rounds < 2 || moves < rounds) {
    std::fprintf(stderr, "vorlix-soak: needs two rounds or more and a move a round\n");
    return 2;
  }

  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The offscreen platform's notes on what it cannot do would bury the figures.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtWarningMsg && type != QtInfoMsg)
      std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  });
  Application->Initialize();
  const fs::path dir = fs::temp_directory_path() / ("vorlix-soak-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  PenInput pen;
  SetDllDirectoryA(VORLIX_DRIVER_DIR);
  ModalBoxAnswerer user;
  const auto started = std::chrono::steady_clock::now();

  // The pen moves over the start box while it is open.
  std::size_t mostWaiting = 0;
  bool startBoxDelivered = false;
  user.WhileBoxOpen = [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      mostWaiting = std::max(mostWaiting, pen.Flood(box->windowHandle(), int(packets), 777));
      startBoxDelivered = Delivered();
    }
    user.WhileBoxOpen = nullptr;
  };
  auto* form = new TVorlixForm(nullptr);
  Check(user.Boxes.size() == 1 && user.Boxes[0].Text == "0 1023", "no pressure range at start: no pen driver?");
  Check(startBoxDelivered && form->Label2->Caption() == "777", "the flood while the start box was open");
  form->Show();
  Check(QTest::qWaitForWindowExposed(form->Window()->windowHandle()), "the window did not show");
  Session session(form, user, dir);
  pen.Proximity(session.Window(), true);

  form->Panel()->Reflections = 20;
  form->Panel()->DrawCanvas()->Pen()->SetWidth(20);
  Memory warm, middle;
  for (long r = 0; r < rounds; ++r) {
    session.Stroke(int(moves / rounds), int(r));
    session.Fill(int(r));
    session.SaveNewOpen(int(r));
    if (r == 0) warm = Measure();
    if (r == rounds / 2) middle = Measure();
  }
  const Memory drawn = Measure();
  const double drawSeconds = Seconds(started);

  // Floods on the shown form, with and without a packet handler.
  mostWaiting = std::max(mostWaiting, pen.Flood(session.Window(), int(packets), 555));
  Check(Delivered() && form->Label2->Caption() == "555", "the flood with a packet handler");
  const TPacketEvent handler = form->QorxWinTab1->OnPacket;
  form->QorxWinTab1->OnPacket = nullptr;
  mostWaiting = std::max(mostWaiting, pen.Flood(session.Window(), int(packets), 333));
  Check(Delivered() && form->Label2->Caption() == "555", "the flood without a packet handler");
  form->QorxWinTab1->OnPacket = handler;
  mostWaiting = std::max(mostWaiting, pen.Flood(session.Window(), 1, 444));
  Check(Delivered() && form->Label2->Caption() == "444", "a packet after the flood without a handler");
  Check(mostWaiting <= 10000, "the message queue grew past its bound");
  const Memory flooded = Measure();

  delete form;
  fs::remove_all(dir);

  const long long growth = (long long)drawn.Heap - (long long)warm.Heap;
  const long long floodGrowth = (long long)flooded.Heap - (long long)drawn.Heap;
  Check(growth <= (long long)kAllowedHeapGrowth, "the heap grew over the session");
  Check(floodGrowth <= (long long)kAllowedHeapGrowth, "the heap grew over the floods");
  std::printf("{\n  \"moves\": %ld, \"rounds\": %ld, \"packets_per_flood\": %ld, \"seconds\": %.1f,\n", moves, rounds,
              packets, Seconds(started));
  std::printf("  \"drawing_seconds\": %.1f,\n", drawSeconds);
  std::printf("  \"heap_after_first_round\": %zu, \"heap_after_last_round\": %zu, \"heap_growth\": %lld,\n", warm.Heap,
              drawn.Heap, growth);
  std::printf("  \"heap_after_middle_round\": %zu, \"heap_growth_second_half\": %lld,\n", middle.Heap,
              (long long)drawn.Heap - (long long)middle.Heap);
  std::printf("  \"heap_after_floods\": %zu, \"heap_growth_floods\": %lld,\n", flooded.Heap, floodGrowth);
  std::printf("  \"rss_kb_after_first_round\": %zu, \"rss_kb_after_last_round\": %zu, \"rss_kb_after_floods\": %zu,"
              " \"peak_rss_kb\": %zu,\n",
              warm.Rss, drawn.Rss, flooded.Rss, flooded.PeakRss);
  std::printf("  \"most_messages_waiting\": %zu,\n  \"failures\": [", mostWaiting);
  for (std::size_t i = 0; i < gFailures.size(); ++i) std::printf("%s\"%s\"", i ? ", " : "", gFailures[i].c_str());
  std::printf("]\n}\n");
  return gFailures.empty() ? 0 : 1;
}
