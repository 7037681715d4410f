// The real main form under the offscreen platform, driven through its
// widgets, menu and dialogs the way a user drives them.
#include "main.h"

#include "ModalBoxes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test gets its own form and scratch directory. The form is deleted before the directory is
// removed, and both happen in TearDown, so a test that stops at a failed ASSERT still leaves
// nothing behind for the next one.
class FormTest : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    form = new TVorlixForm(nullptr);
    form->Show();
    // The geometry tests depend on a laid-out window, so setup waits for the window to be exposed
    // and then drains the queued messages before a test reads any size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window()->windowHandle()));
    Application->ProcessMessages();
    panel = form->Panel();
    // The process id keeps test processes running at the same time out of each other's files.
    // Tests within one process reuse the same path one after another.
    dir = fs::temp_directory_path() / ("vorlix-form-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    delete form;
    fs::remove_all(dir);
  }

  // The control's widget may be the combo box itself or merely contain one, so both are tried. The
  // result is null when neither holds, and callers use it unchecked: pass only controls built on a
  // combo box.
  static QComboBox* Combo(TControl* control) {
    if (auto* c = qobject_cast<QComboBox*>(control->Widget())) return c;
    return control->Widget()->findChild<QComboBox*>();
  }
  // Replaces the box's text in one user action: select all, paste.
  void Paste(TComboBox* box, const std::string& text) {
    QLineEdit* edit = Combo(box)->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QApplication::clipboard()->setText(QString::fromStdString(text));
    // Pasting over the selection spares the form the half-typed texts that single keystrokes would
    // produce, so a case sees its final text alone.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // A failed ASSERT here returns from Paste but not from the calling test, which goes on with
    // the wrong text in the box.
    ASSERT_EQ(box->Text(), text);
  }
  // Opens the list and clicks the entry, as with the mouse.
  static void Choose(TControl* control, int index) {
    // The index counts from zero, so in the number lists entry 19 is "20".
    QComboBox* combo = Combo(control);
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    const QModelIndex item = view->model()->index(index, 0);
    // An entry further down a long list may lie outside the visible part of the popup, where a
    // click at its rectangle would miss it.
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
    QApplication::processEvents();
  }
  // Matches the item's full text and triggers it synchronously. An item that opens a modal dialog
  // returns only once that dialog is closed, so the answer has to be queued before this call.
  void Menu(const char* item) {
    for (QAction* top : form->Window()->menuBar()->actions())
      if (top->text() == "&File")
        for (QAction* a : top->menu()->actions())
          if (a->text() == item) {
            a->trigger();
            return;
          }
    FAIL() << "no File menu item " << item;
  }
  void Click(TControl* c) { QTest::mouseClick(c->Widget(), Qt::LeftButton); }
  // Sends the button press at the first point, a move to every point including the first, and the
  // release at the last. The list must not be empty. With a single point such as {100, 50}, press,
  // move and release all land there, which is enough for a fill.
  void Stroke(std::initializer_list<TPoint> points) {
    auto it = points.begin();
    panel->DispatchMouseDown(mbLeft, ssLeft, it->X, it->Y);
    for (; it != points.end(); ++it) panel->DispatchMouseMove(ssLeft, it->X, it->Y, true);
    panel->DispatchMouseUp(mbLeft, 0, (points.end() - 1)->X, (points.end() - 1)->Y, true);
  }
  TColor Pixel(int x, int y) { return panel->DrawCanvas()->Pixels(x, y); }
  std::string File(const char* name) const { return (dir / name).string(); }

  // Owned by the fixture. The panel below is obtained from the form and must not be deleted or
  // used after it.
  TVorlixForm* form = nullptr;
  TVorlixPanel* panel = nullptr;
  fs::path dir;
};

TEST_F(FormTest, StartState) {
  EXPECT_EQ(form->Window()->windowTitle().toStdString(), "Vorlix");
  EXPECT_TRUE(form->Window()->isMaximized());
  EXPECT_EQ(form->cbxPenSize->Text(), "1");
  EXPECT_EQ(form->cbxReflect->Text(), "16");
  EXPECT_TRUE(form->SpeedButton1->Down());
  EXPECT_FALSE(form->SpeedButton2->Down());
  EXPECT_EQ(form->ColorBox1->Selected(), clBlack);
  // Checks the text the widget displays as well as the component's own value, since the two could
  // drift apart.
  EXPECT_EQ(Combo(form->ColorBox1)->currentText().toStdString(), "clBlack");
  EXPECT_EQ(form->Label1->Caption(), "Pen Size:");
  EXPECT_EQ(form->Label2->Caption(), "Num reflections:");
  EXPECT_EQ(form->Label3->Caption(), "Label3");
  for (TComboBox* box : {form->cbxPenSize, form->cbxReflect}) {
    ASSERT_EQ(box->Items()->Count(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(box->Items()->Strings(i), std::to_string(i + 1));
  }
  EXPECT_FALSE(panel->FillMode);
  EXPECT_EQ(panel->Reflections, 16);
  TCanvas* canvas = panel->DrawCanvas();
  EXPECT_EQ(canvas->Pen()->Width(), 1);
  EXPECT_EQ(canvas->Pen()->Color(), clBlack);
  EXPECT_EQ(canvas->Brush()->Color(), clWhite) << "the box shows clBlack, the brush is still white";
  // The panel fills the client area below the 41-pixel toolbar.
  EXPECT_EQ(form->pnlTools->Height(), 41);
  EXPECT_EQ(panel->Top(), 41);
  EXPECT_EQ(panel->Width(), form->ClientWidth());
  EXPECT_EQ(panel->Height(), form->ClientHeight() - 41);
  EXPECT_EQ(panel->Bitmap->Width(), panel->Width());
  EXPECT_EQ(panel->Bitmap->Height(), panel->Height());
}

// The width is put back to 3 before each text, so a 3 afterwards means the text was ignored.
// Leading blanks, "$10" and "x10" are accepted, the latter two as hexadecimal 16. A trailing
// blank, a negative number, an empty text and 2147483648, one past the largest 32-bit int, leave
// the width alone. Zero is accepted.
TEST_F(FormTest, PenSizeTextsAsTheUserTypesThem) {
  struct Case {
    const char* Text;
    int Width;  // expected afterwards; the width before each case is 3
  };
  const Case cases[] = {{"  7", 7}, {"7 ", 3}, {"$10", 16}, {"-$10", 3}, {"0", 0},
                        {"-3", 3},  {"25", 25}, {"", 3},    {"x10", 16}, {"2147483648", 3}};
  for (const Case& c : cases) {
    Paste(form->cbxPenSize, "3");
    ASSERT_EQ(panel->DrawCanvas()->Pen()->Width(), 3);
    Paste(form->cbxPenSize, c.Text);
    // The quotes in the failure message make blanks and the empty text visible.
    EXPECT_EQ(panel->DrawCanvas()->Pen()->Width(), c.Width) << '"' << c.Text << '"';
  }
}

// Unlike the pen size, zero is ignored here and the old count of 5 stays. Numbers that are too
// large are not ignored but cut down to kMaxReflections, even 2147483647, the largest 32-bit int.
TEST_F(FormTest, ReflectionTextsAsTheUserTypesThem) {
  struct Case {
    const char* Text;
    int Count;  // the count before each case is 5
  };
  const Case cases[] = {{"0", 5}, {"-3", 5}, {"", 5}, {"36", 36}, {"$10", 16}, {"-$10", 5},
                        {"1000000", kMaxReflections}, {"2147483647", kMaxReflections}};
  for (const Case& c : cases) {
    Paste(form->cbxReflect, "5");
    ASSERT_EQ(panel->Reflections, 5);
    Paste(form->cbxReflect, c.Text);
    EXPECT_EQ(panel->Reflections, c.Count) << '"' << c.Text << '"';
  }
}

TEST_F(FormTest, DeletingDigitsOfSixteenAndTypingAnother) {
  QLineEdit* edit = Combo(form->cbxReflect)->lineEdit();
  edit->setFocus();
  // Moves the cursor to the end and drops any selection, so that Backspace removes one digit and
  // not the whole text.
  edit->end(false);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(panel->Reflections, 1);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(form->cbxReflect->Text(), "");
  // The box passes through "16", "1", "" and "8". The empty text in between is no number, so the
  // count of 1 stays until the next digit arrives.
  EXPECT_EQ(panel->Reflections, 1);
  QTest::keyClicks(edit, "8");
  EXPECT_EQ(panel->Reflections, 8);
}

TEST_F(FormTest, ChoosingListEntriesAppliesThem) {
  Choose(form->cbxReflect, 19);
  EXPECT_EQ(form->cbxReflect->Text(), "20");
  EXPECT_EQ(panel->Reflections, 20);
  Choose(form->cbxPenSize, 4);
  EXPECT_EQ(panel->DrawCanvas()->Pen()->Width(), 5);
}

TEST_F(FormTest, ToolButtons) {
  Click(form->SpeedButton1);
  EXPECT_TRUE(form->SpeedButton1->Down());
  EXPECT_FALSE(panel->FillMode);
  Click(form->SpeedButton2);
  EXPECT_TRUE(form->SpeedButton2->Down());
  EXPECT_FALSE(form->SpeedButton1->Down());
  EXPECT_TRUE(panel->FillMode);
  // Clicking the button that is already down must not release it, or neither tool would be
  // selected.
  Click(form->SpeedButton2);
  EXPECT_TRUE(form->SpeedButton2->Down());
  EXPECT_TRUE(panel->FillMode);
  Click(form->SpeedButton1);
  EXPECT_FALSE(panel->FillMode);
}

TEST_F(FormTest, FillIsWhiteUntilAColourIsChosenAndWhiteAgainAfterNew) {
  // One reflection and a wide pen give a single bar about 20 pixels high around y 50, so the pixel
  // read at (100, 50) lies well inside it.
  Paste(form->cbxReflect, "1");
  Paste(form->cbxPenSize, "20");
  auto blackBar = [&] { Stroke({{30, 50}, {30, 50}, {200, 50}}); };
  blackBar();
  ASSERT_EQ(Pixel(100, 50), clBlack);
  Click(form->SpeedButton2);
  Stroke({{100, 50}});
  EXPECT_EQ(Pixel(100, 50), clWhite) << "Fill before any colour choice fills white";
  Choose(form->ColorBox1, 9);
  // Guards the index used above: if the order of the colour list changes, the test stops here and
  // not at a puzzling pixel.
  ASSERT_EQ(form->ColorBox1->Selected(), clRed);
  Stroke({{300, 200}});
  EXPECT_EQ(Pixel(300, 200), clRed);
  Click(form->SpeedButton1);
  Stroke({{30, 80}, {30, 80}, {200, 80}});
  EXPECT_EQ(Pixel(100, 80), clRed) << "lines take the chosen colour";
  // New clears the picture and sets the brush back to white but leaves the pen colour. The red bar
  // drawn next shows the pen kept its colour, and the fill on that bar shows the brush did not.
  Menu("New");
  EXPECT_EQ(Pixel(100, 80), clWhite);
  Stroke({{30, 80}, {30, 80}, {200, 80}});
  EXPECT_EQ(Pixel(100, 80), clRed) << "after New lines keep the colour";
  Click(form->SpeedButton2);
  Stroke({{100, 80}});
  EXPECT_EQ(Pixel(100, 80), clWhite) << "after New the brush is white";
}

TEST_F(FormTest, SaveThroughTheDialog) {
  TCanvas* canvas = panel->DrawCanvas();
  canvas->Pen()->SetColor(clBlue);
  canvas->MoveTo(5, 5);
  canvas->LineTo(60, 30);
  // Boxes accumulate over the whole test, so the sizes and indexes checked below keep counting up
  // across the saves.
  ModalBoxAnswerer user;
  user.TypeIntoNextFileDialog(File("pic"));
  Menu("Save");
  ASSERT_TRUE(fs::exists(File("pic.bmp"))) << "a name without extension gets .bmp";
  ASSERT_EQ(user.Boxes.size(), 1u);
  EXPECT_EQ(user.Boxes[0].Text, "Done!");
  // Saving again over it: no question, the file is replaced.
  panel->LoadPicture("");
  user.TypeIntoNextFileDialog(File("pic.bmp"));
  Menu("Save");
  ASSERT_EQ(user.Boxes.size(), 2u);
  EXPECT_EQ(user.Boxes[1].Text, "Done!");
  ASSERT_EQ(user.FileDialogStartNames.size(), 2u);
  EXPECT_NE(user.FileDialogStartNames[1].find("pic.bmp"), std::string::npos)
      << "the second Save starts with the name chosen in the first";
  TBitmap saved;
  saved.LoadFromFile(File("pic.bmp"));
  EXPECT_EQ(saved.Canvas()->Pixels(20, 10), clWhite);
  // Cancelled: nothing.
  user.CancelNextFileDialog();
  Menu("Save");
  // Still two: a cancelled dialog reports neither success nor an error.
  EXPECT_EQ(user.Boxes.size(), 2u);
  // A place that cannot be written.
  user.TypeIntoNextFileDialog("/proc/vorlix.bmp");
  Menu("Save");
  ASSERT_EQ(user.Boxes.size(), 3u);
  EXPECT_EQ(user.Boxes[2].Text, "Cannot create file /proc/vorlix.bmp.");
  EXPECT_EQ(user.Boxes[2].Icon, int(QMessageBox::Critical));
  EXPECT_EQ(user.UnexpectedFileDialogs, 0);
  // Every dialog and box belongs to the window, which desktops centre them
  // on and keep them under.
  QWindow* window = form->Window()->windowHandle();
  for (const SeenBox& box : user.Boxes) EXPECT_EQ(box.Owner, window) << box.Text;
  for (QWindow* owner : user.FileDialogOwners) EXPECT_EQ(owner, window);
}

TEST_F(FormTest, OpenThroughTheDialog) {
  TBitmap picture;
  picture.SetSize(50, 40);
  picture.Canvas()->Brush()->SetColor(clGreen);
  picture.Canvas()->FillRect(Rect(0, 0, 50, 40));
  picture.SaveToFile(File("green.bmp"));
  // The explicit length of 8 is needed because the text contains zero bytes, and a plain C string
  // would end at the first one.
  std::ofstream(File("icon.ico"), std::ios::binary) << std::string("\0\0\1\0\1\0\x10\x10", 8) << std::string(300, '\0');

  ModalBoxAnswerer user;
  user.TypeIntoNextFileDialog(File("green.bmp"));
  Menu("Open");
  // The bitmap takes the size of the opened picture and is no longer as large as the panel.
  EXPECT_EQ(panel->Bitmap->Width(), 50);
  EXPECT_EQ(Pixel(10, 10), clGreen);
  EXPECT_EQ(panel->DrawCanvas()->Brush()->Color(), clWhite);

  // Draw on it, then fail to open other files: the picture stays.
  TCanvas* canvas = panel->DrawCanvas();
  canvas->MoveTo(0, 0);
  canvas->LineTo(20, 0);
  // Remembered before the failing opens, so the later comparison shows that the line drawn on the
  // picture survived as well as the picture.
  const TColor drawn = Pixel(5, 0);
  user.TypeIntoNextFileDialog(File("icon.ico"));
  Menu("Open");
  user.TypeIntoNextFileDialog(File("missing.bmp"));
  Menu("Open");
  user.CancelNextFileDialog();
  Menu("Open");
  // Three attempts but two boxes, because the cancelled one adds none.
  ASSERT_EQ(user.Boxes.size(), 2u);
  EXPECT_EQ(user.Boxes[0].Text, "Bitmap image is not valid.");
  EXPECT_EQ(user.Boxes[0].Title, Application->Title());
  EXPECT_EQ(user.Boxes[1].Text, "Cannot open file " + File("missing.bmp") + ".");
  EXPECT_EQ(Pixel(5, 0), drawn);
  EXPECT_EQ(Pixel(10, 10), clGreen);
  EXPECT_EQ(user.UnexpectedFileDialogs, 0);
}

// A pipe typed into Open is refused at once while nothing is written to
// it; Save into a file with a second name updates both names.
TEST_F(FormTest, OpenAPipeAndSaveOverAHardLinkThroughTheDialogs) {
  const std::string fifo = File("fifo.bmp");
  // Opening a pipe for reading normally blocks until a writer appears. None ever does here, so an
  // attempt to read it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const TColor drawn = Pixel(5, 5);
  ModalBoxAnswerer user;
  user.TypeIntoNextFileDialog(fifo);
  Menu("Open");
  ASSERT_EQ(user.Boxes.size(), 1u);
  EXPECT_EQ(user.Boxes[0].Text, "Cannot open file " + fifo + ".");
  EXPECT_EQ(Pixel(5, 5), drawn);

  std::ofstream(File("pic.bmp")) << "old";
  fs::create_hard_link(File("pic.bmp"), File("other.bmp"));
  TCanvas* canvas = panel->DrawCanvas();
  canvas->Pen()->SetColor(clRed);
  canvas->MoveTo(5, 5);
  canvas->LineTo(40, 5);
  user.TypeIntoNextFileDialog(File("pic.bmp"));
  Menu("Save");
  ASSERT_EQ(user.Boxes.size(), 2u);
  EXPECT_EQ(user.Boxes[1].Text, "Done!");
  TBitmap other;
  // Replacing pic.bmp with a new file would leave this second name on the old content, which is
  // not a bitmap. Loading it and finding the red line shows that the save wrote into the existing
  // file.
  other.LoadFromFile(File("other.bmp"));
  EXPECT_EQ(other.Width(), panel->Bitmap->Width());
  EXPECT_EQ(other.Canvas()->Pixels(20, 5), clRed);
  EXPECT_EQ(user.UnexpectedFileDialogs, 0);
}

TEST(RealDriverWithoutPen, StartsWithNoBoxAndDrawsWithTheMouse) {
  Application->Initialize();
  // Must precede the form, whose constructor already starts the tablet. The answerer is also
  // created first so that a box shown during construction would be recorded.
  SetDllDirectoryA(VORLIX_DRIVER_DIR);
  ModalBoxAnswerer user;
  TVorlixForm form(nullptr);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Window()->windowHandle()));
  // The search directory applies to the whole process, so it is reset for the tests that follow.
  SetDllDirectoryA(nullptr);
  EXPECT_TRUE(user.Boxes.empty()) << "the driver refuses a desktop without a pen";
  EXPECT_FALSE(form.QorxWinTab1->Active());
  // A real mouse stroke through the window.
  TVorlixPanel* panel = form.Panel();
  panel->Reflections = 1;
  QWindow* window = form.Window()->windowHandle();
  // The events go to the window, so panel positions are converted to window coordinates first.
  auto at = [&](int x, int y) { return panel->Widget()->mapTo(form.Window(), QPoint(x, y)); };
  QTest::mouseMove(window, at(50, 60));
  QTest::mousePress(window, Qt::LeftButton, {}, at(50, 60));
  // The first move after the press only places the stroke. The next one draws from x 51 to 90,
  // which covers the pixel checked at x 70, while row 61 stays white because the pen is one pixel
  // wide.
  QTest::mouseMove(window, at(51, 60));
  QTest::mouseMove(window, at(90, 60));
  QTest::mouseRelease(window, Qt::LeftButton, {}, at(90, 60));
  EXPECT_EQ(panel->DrawCanvas()->Pixels(70, 60), clBlack);
  EXPECT_EQ(panel->DrawCanvas()->Pixels(70, 61), clWhite);
}

}  // namespace
