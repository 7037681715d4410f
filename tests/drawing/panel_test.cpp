/*
 * Checks what happens to the panel's picture when it is laid out, resized, cleared, saved and
 * opened, also from files that are broken, shrink during the read or are pipes and devices. Most
 * tests open a panel, draw on it, take all its pixels with Picture and compare them after the
 * step. Failures of open and save arrive as exceptions, whose text ErrorOf returns, while a failed
 * resize and a finished save show a box that a ModalBoxAnswerer must be there to record. The files
 * lie in a directory that SurfaceTest makes for each test and removes after the form is deleted.
 */
#include "Bmp.h"
#include "FileAccessGate.h"
#include "ModalBoxes.h"
#include "PanelFixture.h"
#include "SkipUnlessCi.h"
#include "SysUtils.h"

#include <QImage>
#include <QWidget>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Cuts a file down to `size` bytes when it is first read, after the reader
// has seen its full length.
struct ShrinkOnFirstRead {
  ShrinkOnFirstRead(const std::string& path, off_t size)
      : Gate(path, FAN_ACCESS_PERM, [this, path, size](pid_t) {
          // Only the first successful cut counts; if truncate fails, the flag stays false and the
          // next access tries again.
          if (!Shrunk) Shrunk = ::truncate(path.c_str(), size) == 0;
        }) {}
  // Declared before Gate, so it exists before the callback can run and is destroyed after the gate
  // that uses it.
  std::atomic<bool> Shrunk{false};
  FileAccessGate Gate;
};

class SurfaceTest : public PanelFixture {
protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's files.
    dir = fs::temp_directory_path() / ("vorlix-panel-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    PanelFixture::TearDown();
    fs::remove_all(dir);
  }
  std::string File(const char* name) const { return (dir / name).string(); }
  void Resize(int w, int h) {
    Panel->SetBounds(0, 0, w, h);
    // The picture follows the new bounds only when the layout runs, so it is let run before the
    // test looks.
    Application->ProcessMessages();
  }
  // Draws a small asymmetric mark: a red "F" at (2, 2).
  void MarkF() {
    // The mark differs under mirroring in either direction, so a flipped or shifted picture cannot
    // equal it. LineTo leaves out its end point: the middle bar to (6, 5) covers x from 2 to 5.
    TCanvas* c = Panel->DrawCanvas();
    c->Pen()->SetColor(clRed);
    c->MoveTo(2, 8);
    c->LineTo(2, 1);
    c->LineTo(7, 2);
    c->MoveTo(2, 5);
    c->LineTo(6, 5);
    c->Pen()->SetColor(clBlack);
  }
  // Only the toolkit's Exception is caught; anything else thrown goes on to the test and fails it.
  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }

  fs::path dir;
};

TEST_F(SurfaceTest, PictureIsEmptyUntilFirstLayoutThenWhiteAtThePanelSize) {
  // Open has not run yet, so the application is initialised here for the bare panel.
  Application->Initialize();
  TVorlixPanel unshown(nullptr);
  unshown.SetBounds(0, 0, 50, 40);
  EXPECT_TRUE(unshown.Bitmap->Empty());
  Open(120, 80);
  EXPECT_EQ(Panel->Bitmap->Width(), 120);
  EXPECT_EQ(Panel->Bitmap->Height(), 80);
  for (TColor c : Picture()) ASSERT_EQ(c, clWhite);
  EXPECT_EQ(Panel->DrawCanvas()->Pen()->Color(), clBlack);
  EXPECT_EQ(Panel->DrawCanvas()->Brush()->Color(), clWhite);
}

TEST_F(SurfaceTest, ResizingKeepsPixelsAtTheirCoordinatesAndFillsNewAreaWithTheBrush) {
  Open(20, 10);
  MarkF();
  const std::vector<TColor> marked = Picture();
  Panel->DrawCanvas()->Brush()->SetColor(clLime);
  Resize(30, 15);
  // The snapshot is indexed with the old width of 20, though the picture is now 30 wide: (3, 2) is
  // entry 43.
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(Pixel(x, y), x < 20 && y < 10 ? marked[std::size_t(y * 20 + x)] : clLime) << x << "," << y;
  // Smaller, then larger again: what was cut off is gone.
  Resize(5, 5);
  Resize(20, 10);
  EXPECT_EQ(Pixel(2, 2), clRed);
  EXPECT_EQ(Pixel(6, 2), clLime) << "cut off at width 5, back in the brush colour";
  EXPECT_EQ(Pixel(2, 8), clLime);
}

TEST_F(SurfaceTest, SizeZeroEmptiesThePictureAndGrowingAgainUsesTheBrush) {
  Open(20, 10);
  MarkF();
  Panel->DrawCanvas()->Brush()->SetColor(clNavy);
  Resize(0, 10);
  EXPECT_TRUE(Panel->Bitmap->Empty());
  EXPECT_EQ(Panel->DrawCanvas()->Pixels(0, 0), CLR_INVALID);
  Resize(20, 10);
  // No old pixel survived size zero, so the whole picture counts as new area and takes the brush
  // colour, mark included.
  for (TColor c : Picture()) ASSERT_EQ(c, clNavy);
}

TEST_F(SurfaceTest, ResizeBeyondThePictureLimitReportsAndKeepsThePicture) {
  Open(20, 10);
  MarkF();
  const std::vector<TColor> marked = Picture();
  // The resize fails inside the layout, where the test has no call to catch from, so the error
  // comes as a box and the answerer must exist before it.
  ModalBoxAnswerer answerer;
  Resize(20000, 20000);
  ASSERT_EQ(answerer.Boxes.size(), 1u);
  EXPECT_EQ(answerer.Boxes[0].Text, "Out of system resources.");
  EXPECT_EQ(Panel->Bitmap->Width(), 20);
  EXPECT_EQ(Picture(), marked);
}

TEST_F(SurfaceTest, NewClearsToWhiteAndLeavesTheBrushWhite) {
  Open(30, 20);
  TCanvas* c = Panel->DrawCanvas();
  c->Pen()->SetColor(clRed);
  c->Pen()->SetWidth(3);
  c->Brush()->SetColor(clBlue);
  c->FillRect(Rect(0, 0, 30, 20));
  Panel->LoadPicture("");
  for (TColor px : Picture()) ASSERT_EQ(px, clWhite);
  EXPECT_EQ(c->Brush()->Color(), clWhite);
  EXPECT_EQ(c->Pen()->Color(), clRed);
  EXPECT_EQ(c->Pen()->Width(), 3);
}

TEST_F(SurfaceTest, SaveShowsDoneAndOpenGivesBackTheSamePicture) {
  // At 3 bytes a pixel a row of 33 takes 99 bytes, which BMP pads to 100, so the trip through the
  // file covers row padding too.
  Open(33, 17);
  MarkF();
  const std::vector<TColor> marked = Picture();
  {
    ModalBoxAnswerer answerer;
    Panel->SavePicture(File("f.bmp"));
    ASSERT_EQ(answerer.Boxes.size(), 1u);
    EXPECT_EQ(answerer.Boxes[0].Text, "Done!");
  }
  Panel->LoadPicture("");
  // Red here, so that the white brush found after the load can only come from the load.
  Panel->DrawCanvas()->Brush()->SetColor(clRed);
  Panel->LoadPicture(File("f.bmp"));
  EXPECT_EQ(Picture(), marked);
  EXPECT_EQ(Panel->DrawCanvas()->Brush()->Color(), clWhite);
  // Saving over an existing file replaces it.
  Panel->LoadPicture("");
  {
    ModalBoxAnswerer answerer;
    Panel->SavePicture(File("f.bmp"));
  }
  Panel->LoadPicture(File("f.bmp"));
  for (TColor px : Picture()) ASSERT_EQ(px, clWhite);
}

TEST_F(SurfaceTest, FailedOpenLeavesPictureAndBrushAsTheyWere) {
  Open(20, 10);
  MarkF();
  Panel->DrawCanvas()->Brush()->SetColor(clYellow);
  const std::vector<TColor> marked = Picture();
  // The length 8 is given because the data begins with a zero byte, where a plain C string would
  // end.
  std::ofstream(File("icon.ico"), std::ios::binary) << std::string("\0\0\1\0\1\0\x10\x10", 8) << std::string(100, 'x');
  std::ofstream(File("short.bmp"), std::ios::binary) << "BM\1\2";
  const std::pair<std::string, std::string> cases[] = {
      {File("icon.ico"), "Bitmap image is not valid"},
      {File("short.bmp"), "Stream read error"},
      {File("missing.bmp"), "Cannot open file " + File("missing.bmp")},
      {dir.string(), "Cannot open file " + dir.string()},
  };
  // Nothing is reset between the cases, so each failure must leave the picture and brush fit for
  // the next comparison.
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(ErrorOf([&] { Panel->LoadPicture(name); }), message);
    EXPECT_EQ(Picture(), marked) << name;
    EXPECT_EQ(Panel->DrawCanvas()->Brush()->Color(), clYellow) << name;
  }
}

// A file that shrinks between the moment its length is known and its read:
// the picture gets what was there and 0 beyond it, or, when the cut falls
// in its colour table, the open fails and the picture stays.
TEST_F(SurfaceTest, AFileThatShrinksWhileItIsReadLoadsWhatWasThereOrFailsInItsColourTable) {
  Open(40, 20);
  TBitmap green;
  green.SetSize(40, 20);
  green.Canvas()->Brush()->SetColor(clGreen);
  green.Canvas()->FillRect(Rect(0, 0, 40, 20));
  const std::vector<std::uint8_t> bytes = green.SaveToBytes();
  std::ofstream(File("rgb.bmp"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  {
    // The headers take 54 bytes and a row 40 * 3 = 120, with no padding, so the cut is at byte
    // 1254. BMP stores the bottom row first, so rows 19 to 10 survive and rows 9 to 0 read as 0,
    // which is black.
    ShrinkOnFirstRead cut(File("rgb.bmp"), 54 + 10 * 40 * 3);  // the bottom ten rows
    SKIP_UNLESS_CI(cut.Gate.Why);
    Panel->LoadPicture(File("rgb.bmp"));
    ASSERT_TRUE(cut.Shrunk);
  }
  ASSERT_EQ(Panel->Bitmap->Width(), 40);
  ASSERT_EQ(Panel->Bitmap->Height(), 20);
  for (int y = 0; y < 20; ++y) EXPECT_EQ(Pixel(17, y), y < 10 ? clBlack : clGreen) << y;

  // 8 bits a pixel, 256 table entries, cut after 10 of them.
  MarkF();
  const std::vector<TColor> marked = Picture();
  std::string pal8 = "BM";
  // Appends v in n bytes, lowest byte first. Past the fourth byte it writes 0, since shifting a
  // 32-bit value by 32 or more is undefined; put(0, 16) relies on this.
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) pal8 += char(i < 4 ? v >> (8 * i) : 0);
  };
  // The file header gives the total size, 1094 bytes, and the start of the pixels, 14 + 40 + 1024
  // = 1078.
  put(14 + 40 + 1024 + 16, 4), put(0, 4), put(14 + 40 + 1024, 4);
  put(40, 4), put(4, 4), put(4, 4), put(1, 2), put(8, 2), put(0, 4), put(16, 4), put(0, 16);
  for (int i = 0; i < 256; ++i) put(0x010101u * i, 4);
  pal8 += std::string(16, '\x80');
  std::ofstream(File("pal8.bmp"), std::ios::binary) << pal8;
  // Loaded whole first, so that the error below can be put down to the cut and not to a badly
  // built file.
  TBitmap whole;
  whole.LoadFromFile(File("pal8.bmp"));
  ASSERT_EQ(whole.Width(), 4) << "the file is sound before the cut";
  {
    ShrinkOnFirstRead cut(File("pal8.bmp"), 54 + 40);
    SKIP_UNLESS_CI(cut.Gate.Why);
    EXPECT_EQ(ErrorOf([&] { Panel->LoadPicture(File("pal8.bmp")); }), "Stream read error");
    ASSERT_TRUE(cut.Shrunk);
  }
  EXPECT_EQ(Picture(), marked);
}

// Bytes this process has read so far, by any means.
std::uint64_t BytesRead() {
  // The rchar count covers what read calls returned from pipes and devices too, not just disk
  // traffic.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// Open never waits for bytes that are not there and never reads without
// end: a pipe gives what it holds, as far as the headers say; a device
// that gives no picture is refused after its first bytes.
TEST_F(SurfaceTest, PipesAndDevicesOpenWithoutWaitingOrReadingOnWithoutEnd) {
  Open(40, 20);
  MarkF();
  const std::vector<TColor> marked = Picture();
  const std::string fifo = File("fifo.bmp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  EXPECT_EQ(ErrorOf([&] { Panel->LoadPicture(fifo); }), "Cannot open file " + fifo) << "no writer";
  EXPECT_EQ(Picture(), marked);

  // Both ends held here, so the pipe keeps what is written while nobody reads.
  const int keep = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // A non-blocking open for writing fails while a pipe has no reader, so the reading end is opened
  // first.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_TRUE(keep >= 0 && writer >= 0) << std::strerror(errno);
  EXPECT_EQ(ErrorOf([&] { Panel->LoadPicture(fifo); }), "Cannot open file " + fifo) << "nothing written yet";
  EXPECT_EQ(Picture(), marked);

  TBitmap green;
  green.SetSize(30, 12);
  green.Canvas()->Brush()->SetColor(clGreen);
  green.Canvas()->FillRect(Rect(0, 0, 30, 12));
  std::vector<std::uint8_t> bytes = green.SaveToBytes();
  const std::string after = "what follows the picture";
  bytes.insert(bytes.end(), after.begin(), after.end());
  // Written in one go before anyone reads, so it all has to fit in the pipe's buffer.
  ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  // The writing end stays open, so no end of file will come; the load must stop where the headers
  // say the picture ends.
  EXPECT_EQ(ErrorOf([&] { Panel->LoadPicture(fifo); }), "");
  EXPECT_EQ(Panel->Bitmap->Width(), 30);
  EXPECT_EQ(Panel->Bitmap->Height(), 12);
  EXPECT_EQ(Pixel(29, 11), clGreen);
  char rest[100];
  // A failed read returns -1, which is raised to 0 here lest it become a huge string length. The
  // end is non-blocking, so an empty pipe fails the check instead of hanging it.
  EXPECT_EQ(std::string(rest, std::size_t(std::max<ssize_t>(0, ::read(keep, rest, sizeof rest)))), after)
      << "read no further than the picture";
  ::close(writer);
  ::close(keep);

  const std::uint64_t before = BytesRead();
  EXPECT_EQ(ErrorOf([&] { Panel->LoadPicture("/dev/zero"); }), "Bitmap image is not valid");
  // The count includes reading the /proc file itself, so the limit leaves room for that.
  EXPECT_LT(BytesRead() - before, 4096u);
  EXPECT_EQ(Panel->Bitmap->Width(), 30);
}

// After opening an 8-bit file whose full table has neither white nor sky
// blue, New is white and a sky-blue line is sky blue, on screen and in the
// file saved.
TEST_F(SurfaceTest, NewAndDrawingOnAPalettePictureGiveTheColoursChosen) {
  Open(40, 20);
  TPixelLayout layout;
  layout.BitCount = 8;
  // Red stays at or below 127, green runs from 120 to 183 and blue is 90 throughout: entry 255 is
  // (127, 183, 90). The 256 entries all differ, so none is spare for a new colour.
  for (std::uint32_t i = 0; i < 256; ++i)
    layout.Palette.push_back(0xFF000000u | (i & 0x7F) << 16 | (120 + i / 4) << 8 | 90);
  std::vector<std::uint32_t> px(40 * 20);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = layout.Palette[i % 256];
  const std::vector<std::uint8_t> bytes = bmp::Encode(40, 20, layout, px.data(), 40);
  std::ofstream(File("pal8.bmp"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  Panel->LoadPicture(File("pal8.bmp"));
  // Without an 8-bit picture in the panel the rest would test nothing about palettes.
  ASSERT_EQ(Panel->Bitmap->PixelFormat(), TPixelFormat::pf8bit);
  Panel->LoadPicture("");
  for (TColor c : Picture()) ASSERT_EQ(c, clWhite);
  // A TColor keeps red in its lowest byte, so 0xA6 = 166 is the red part.
  const TColor skyBlue = 0xF0CAA6;  // 166, 202, 240
  TCanvas* canvas = Panel->DrawCanvas();
  canvas->Pen()->SetColor(skyBlue);
  canvas->MoveTo(2, 5);
  canvas->LineTo(30, 5);
  EXPECT_EQ(Pixel(10, 5), skyBlue);
  const std::vector<TColor> drawn = Picture();
  {
    ModalBoxAnswerer answerer;
    Panel->SavePicture(File("saved.bmp"));
  }
  Panel->LoadPicture(File("saved.bmp"));
  EXPECT_EQ(Picture(), drawn);
  EXPECT_EQ(Panel->Bitmap->PixelFormat(), TPixelFormat::pf24bit);
}

TEST_F(SurfaceTest, FailedSaveShowsNoDone) {
  Open(20, 10);
  ModalBoxAnswerer answerer;
  const std::string name = File("no/such/folder/x.bmp");
  EXPECT_EQ(ErrorOf([&] { Panel->SavePicture(name); }), "Cannot create file " + name);
  // The name of an existing directory fails by another route than a missing folder, with the same
  // message.
  EXPECT_EQ(ErrorOf([&] { Panel->SavePicture(dir.string()); }), "Cannot create file " + dir.string());
  EXPECT_TRUE(answerer.Boxes.empty());
}

TEST_F(SurfaceTest, LargerPictureShowsItsTopLeftAndNewClearsOnlyThePanelPart) {
  Open(40, 30);
  TBitmap big;
  big.SetSize(60, 50);
  big.Canvas()->Brush()->SetColor(clGreen);
  big.Canvas()->FillRect(Rect(0, 0, 60, 50));
  {
    ModalBoxAnswerer answerer;
    // Save through a panel-independent bitmap, then open it in the panel.
    std::vector<std::uint8_t> bytes = big.SaveToBytes();
    std::ofstream(File("big.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  Panel->LoadPicture(File("big.bmp"));
  EXPECT_EQ(Panel->Bitmap->Width(), 60);
  Panel->LoadPicture("");
  EXPECT_EQ(Pixel(39, 29), clWhite);
  EXPECT_EQ(Pixel(40, 29), clGreen) << "outside the panel New changes nothing";
  EXPECT_EQ(Pixel(59, 49), clGreen);
  // Column 40 must come from the opened picture: New left the brush white, so a freshly filled
  // column would not be green.
  Resize(41, 30);  // the next size change cuts it to the panel
  EXPECT_EQ(Panel->Bitmap->Width(), 41);
  EXPECT_EQ(Panel->Bitmap->Height(), 30);
  EXPECT_EQ(Pixel(40, 29), clGreen);
}

TEST_F(SurfaceTest, EmptyFileOpensAsAnEmptyPictureAndAnEmptyPictureSavesAsNoBytes) {
  Open(20, 10);
  std::ofstream(File("empty.bmp"), std::ios::binary);
  Panel->LoadPicture(File("empty.bmp"));
  EXPECT_TRUE(Panel->Bitmap->Empty());
  ModalBoxAnswerer answerer;
  Panel->SavePicture(File("out.bmp"));
  ASSERT_EQ(answerer.Boxes.size(), 1u);
  EXPECT_EQ(answerer.Boxes[0].Text, "Done!");
  EXPECT_EQ(fs::file_size(File("out.bmp")), 0u);
  // One pixel wider, because it takes a change of size to give the panel a picture again after the
  // empty file.
  Resize(21, 10);
  for (TColor c : Picture()) ASSERT_EQ(c, clWhite);
}

TEST_F(SurfaceTest, PaintShowsThePictureAtTheOriginAndTheBackgroundBeyondIt) {
  Open(40, 30);
  MarkF();
  // Sets the picture's size directly and leaves the panel at 40 x 30, so a strip on the right and
  // one below are uncovered.
  Panel->Bitmap->SetSize(30, 20);  // as after opening a smaller file
  const QImage shown = Panel->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.width(), 40);
  // clBtnFace names a system colour, so it is resolved to RGB before being compared with pixels.
  const TColor face = ColorToRGB(clBtnFace);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const TColor want = x < 30 && y < 20 ? Pixel(x, y) : face;
      ASSERT_EQ(PixelToRgb(shown.pixel(x, y)), want) << x << "," << y;
    }
}

}  // namespace
