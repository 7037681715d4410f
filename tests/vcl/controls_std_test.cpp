/*
 * Drives the toolbar controls (labels, combo box, colour box, speed buttons) through real mouse
 * and key events and checks what they report, draw and fire. ToolbarTest shows a form with a
 * panel, and the combo, colour box and button fixtures build on its SetUp, adding controls whose
 * handlers write to a log. A recurring rule is that changes by the program fire no event while
 * changes by the user do, so the tests compare the log as well as the state. The last tests cover
 * handlers that throw and controls created from a stored layout.
 */
#include "ColorBox.h"
#include "ComboBox.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Label.h"
#include "SpeedButton.h"
#include "ModalBoxes.h"
#include "SysUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBackingStore>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <qpa/qplatformbackingstore.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A shown form with a toolbar panel across its top, for controls to live on.
class ToolbarTest : public ::testing::Test {
protected:
  // The form is made owner of the panel, and SetParent separately places the panel inside it. The
  // window must be exposed before its backing store can be read, and activated before keys sent to
  // it can reach a focused control.
  void SetUp() override {
    Application->Initialize();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 640, 240);
    panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(0, 0, 640, 120);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window()->windowHandle()));
    form->Window()->activateWindow();
    QApplication::processEvents();
  }
  // Deleting the form is enough: the controls are created with it as owner and go with it. A test
  // must not keep using its control pointers after this.
  void TearDown() override { delete form; }

  // A key typed into the window, reaching whatever has the focus.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    // The key goes to the window, not to a chosen widget, so Qt routes it by focus as it does for
    // a user. A test has to set the focus first.
    QTest::keyClick(form->Window()->windowHandle(), key, modifiers);
  }
  // The window's pixels to a unit (the tests run again with
  // QT_SCALE_FACTOR=2), and a rectangle of units in those pixels.
  int Scale() const {
    // Pixel positions are computed in whole numbers, so a fractional ratio such as 1.5 would put
    // the sampled areas in the wrong place. It is reported as a failure here rather than as
    // puzzling colour mismatches later.
    const qreal ratio = form->Window()->devicePixelRatio();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
      EXPECT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    EXPECT_EQ(ratio, int(ratio));
    return int(ratio);
  }
  // At a ratio of 2, the rectangle (40, 16, 24, 5) becomes (80, 32, 48, 10): corner and size both
  // scale.
  QRect Px(const QRect& r) const { return QRect(r.topLeft() * Scale(), r.size() * Scale()); }
  // A control painted through a painter, in the window's pixels.
  QImage Grab(TControl* control) const {
    // Converting to RGB32 leaves alpha out, so images from here, from Shown and from a fresh
    // drawing can be compared directly.
    return control->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // What the window shows of a control once it has painted: its pixels in
  // the window's backing store, where they were painted for the screen.
  // With an area, only that part of the control is painted again.
  QImage Shown(TControl* control, const QRect& area = {}) const {
    // repaint() paints at once, where update() would only schedule it, so the store read below
    // already holds the result. The default, empty area means the whole control.
    QWidget* w = control->Widget();
    if (area.isEmpty())
      w->repaint();
    else
      w->repaint(area);
    const QImage store = w->window()->backingStore()->handle()->toImage();
    // The store covers the whole window, so the control's corner is first mapped to window units
    // and the rectangle then scaled to pixels. Whatever else was painted over that place is part
    // of the picture.
    return store.copy(Px(QRect(w->mapTo(w->window(), QPoint()), w->size()))).convertToFormat(QImage::Format_RGB32);
  }

  TForm* form = nullptr;
  TPanel* panel = nullptr;
};

// Red sits in the lowest byte and blue in the third: 0xF0CAA6 gives red 166, green 202, blue 240.
// The top byte is dropped, so a system colour such as 0x80000018 would come out as the meaningless
// (24, 0, 0). Pass fixed colours only.
QColor Rgb(TColor c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

// Whether the area of the image holds a pixel of exactly that colour.
bool HasPixel(const QImage& image, const QRect& area, const QColor& color) {
  // Clipping to the image keeps pixelColor within range. An area wholly outside leaves an empty
  // rectangle, the loops do not run, and the answer is false.
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (image.pixelColor(x, y).rgb() == color.rgb()) return true;
  return false;
}

// ---- TLabel

TEST_F(ToolbarTest, LabelTakesTheSizeOfItsTextFromItsLeftEdge) {
  auto* label = new TLabel(form);
  label->SetParent(panel);
  label->SetBounds(440, 16, 76, 13);
  label->SetCaption("Num reflections:");
  // Expected sizes come from the label's own font rather than from fixed numbers, so the test
  // holds on machines with different fonts. The 76 by 13 set above must give way to them.
  const QFontMetrics metrics(label->Widget()->font());
  EXPECT_EQ(label->Left(), 440);
  EXPECT_EQ(label->Top(), 16);
  EXPECT_EQ(label->Width(), metrics.size(0, "Num reflections:").width());
  EXPECT_EQ(label->Height(), metrics.height());

  label->SetCaption("12");  // a pressure read-out
  EXPECT_EQ(label->Left(), 440);
  EXPECT_EQ(label->Width(), metrics.size(0, "12").width());

  TFont bigger = label->Font();
  bigger.Height = -30;
  label->SetFont(bigger);
  EXPECT_EQ(label->Height(), QFontMetrics(label->Widget()->font()).height());
  EXPECT_GT(label->Height(), metrics.height());

  // With automatic sizing off, the bounds set next must survive a caption that would otherwise
  // have resized the label.
  label->SetAutoSize(false);
  label->SetBounds(440, 16, 76, 13);
  label->SetCaption("Num reflections:");
  EXPECT_EQ(label->Width(), 76);
  EXPECT_EQ(label->Height(), 13);
}

// The window shows a label as a fresh rendering of it shows it, whatever
// it showed before: the same caption again after its colours or font
// changed, and captions that come back.
TEST_F(ToolbarTest, LabelShowsEachCaptionInItsCurrentLook) {
  auto* label = new TLabel(form);
  label->SetParent(panel);
  // The empty size is enough, because the first caption makes the label grow to fit.
  label->SetBounds(40, 16, 0, 0);
  // The label drawn afresh: its background, and its caption from the
  // top-left corner in its font and colour.
  const auto fresh = [&] {
    // The image has as many pixels as the label takes on screen, and with its ratio set the
    // painter works in units, as the control's own painting does. Without the ratio, text at a
    // scale of 2 would be drawn at half size.
    QImage image(label->Widget()->size() * Scale(), QImage::Format_RGB32);
    image.setDevicePixelRatio(Scale());
    QPainter painter(&image);
    // image.rect() is in pixels but is read here as units, so at a scale of 2 it reaches past the
    // image and is clipped. The text below is aligned to the top-left corner, so the larger
    // rectangle does not move it.
    painter.fillRect(image.rect(), ToQColor(label->BackgroundColor()));
    painter.setFont(label->Widget()->font());
    painter.setPen(ToQColor(label->Font().Color));
    painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                     QString::fromStdString(label->Caption()));
    return image;
  };
  struct Step {
    const char* What;
    std::function<void()> Do;
  };
  // The steps build on each other: each changes the label as the one before left it. Reordering
  // them can make a step change nothing visible, which the comparison with the previous picture
  // would report.
  const std::vector<Step> steps = {
      {"first caption", [&] { label->SetCaption("512"); }},
      {"another caption", [&] { label->SetCaption("1023"); }},
      {"the first again", [&] { label->SetCaption("512"); }},
      {"text colour",
       [&] {
         TFont f = label->Font();
         f.Color = clRed;
         label->SetFont(f);
       }},
      {"parent's colour", [&] { panel->SetColor(clYellow); }},
      {"own colour", [&] { label->SetColor(clAqua); }},
      {"bigger font",
       [&] {
         TFont f = label->Font();
         f.Height = -20;
         label->SetFont(f);
       }},
      {"the second again", [&] { label->SetCaption("1023"); }},
  };
  QImage before;
  for (const Step& step : steps) {
    step.Do();
    // Three views must agree: the window's store, a drawing from scratch, and a grab through a
    // painter. The picture must also differ from the previous step's, or a label that never
    // repaints could pass when two steps happen to look alike. The first step compares with a null
    // image and so differs in any case.
    const QImage shown = Shown(label), want = fresh();
    EXPECT_EQ(shown, want) << step.What;
    EXPECT_EQ(shown, Grab(label)) << step.What << ", through a painter";
    EXPECT_NE(shown, before) << step.What << " shows";
    before = shown;
  }
}

TEST_F(ToolbarTest, LaterLabelCoversEarlierOneInItsParentsColour) {
  panel->SetColor(clLime);
  auto* under = new TLabel(form);
  under->SetParent(panel);
  under->SetBounds(40, 16, 0, 0);
  under->SetColor(clBlue);
  TFont yellow = under->Font();
  yellow.Color = clYellow;
  under->SetFont(yellow);
  under->SetCaption("Num reflections:");
  // Covers the top five rows of the earlier label's first letters; its
  // text is a blank, so it is background alone.
  auto* over = new TLabel(form);
  over->SetParent(panel);
  over->SetAutoSize(false);
  over->SetBounds(32, 8, 32, 13);
  over->SetCaption(" ");
  // The later label covers the top five rows of this one, so it has to be taller than that for
  // rows to remain uncovered.
  ASSERT_GE(under->Height(), 8);

  const int s = Scale();
  QImage image = Grab(panel);
  // The later label spans x 32 to 63 and y 8 to 20, and the earlier one starts at (40, 16). They
  // share x 40 to 63 and y 16 to 20, which is 24 by 5. The rest of the earlier label starts at x
  // 64 and is 24 narrower than the whole.
  const QRect overlap(40, 16, 24, 5), underOnly(64, 16, under->Width() - 24, under->Height());
  EXPECT_EQ(image.pixelColor(QPoint(45, 18) * s), Rgb(clLime)) << "the later label is on top and opaque";
  EXPECT_FALSE(HasPixel(image, Px(overlap), Rgb(clBlue)));
  EXPECT_FALSE(HasPixel(image, Px(overlap), Rgb(clYellow)));
  EXPECT_TRUE(HasPixel(image, Px(underOnly), Rgb(clBlue)));
  EXPECT_TRUE(HasPixel(image, Px(underOnly), Rgb(clYellow))) << "text in Font.Color";
  // Painted again for the screen, wholly or beside the later label, the
  // earlier one keeps out of what the later one covers.
  for (const QRect& area : {QRect(), QRect(30, 0, 10, 5)}) {
    // The area is in the earlier label's own units, where the covered part is (0, 0, 24, 5). The
    // rectangle starting at x 30 lies beside it, so the covered part must stay intact without
    // being repainted itself.
    const QImage shown = Shown(under, area);
    EXPECT_FALSE(HasPixel(shown, Px(overlap.translated(-40, -16)), Rgb(clBlue))) << area.x();
    EXPECT_FALSE(HasPixel(shown, Px(overlap.translated(-40, -16)), Rgb(clYellow))) << area.x();
    // The point (45, 18) of the panel, seen from the label's corner at (40, 16).
    EXPECT_EQ(shown.pixelColor(QPoint(5, 2) * s), Rgb(clLime)) << area.x();
    EXPECT_TRUE(HasPixel(shown, Px(underOnly.translated(-40, -16)), Rgb(clBlue))) << area.x();
  }

  // The later label has no colour of its own yet, so it must change with the panel. Setting one,
  // as done below, ends that link and turns ParentColor off.
  panel->SetColor(clAqua);
  image = Grab(panel);
  EXPECT_EQ(image.pixelColor(QPoint(45, 18) * s), Rgb(clAqua)) << "follows its parent's colour";
  over->SetColor(clRed);
  image = Grab(panel);
  EXPECT_EQ(image.pixelColor(QPoint(45, 18) * s), Rgb(clRed)) << "its own colour once set";
  EXPECT_FALSE(over->ParentColor());
}

// ---- TComboBox

// The reflection-count box: "1" to "20", text "16", each OnChange logged
// with the text the handler reads.
class ComboTest : public ToolbarTest {
protected:
  // The base SetUp must run first, as it makes the form and panel used here. The text is set
  // before the entries are added, so a test can tell whether adding them disturbs it. OnChange is
  // attached last.
  void SetUp() override {
    ToolbarTest::SetUp();
    combo = new TComboBox(form);
    combo->SetParent(panel);
    combo->SetBounds(544, 16, 81, 21);
    combo->SetText("16");
    for (int i = 1; i <= 20; ++i) combo->Items()->Add(std::to_string(i));
    combo->OnChange = [this](TObject* sender) {
      EXPECT_EQ(sender, combo);
      log.push_back(combo->Text());
    };
    // The cast relies on the control's widget being a QComboBox. The line edit belongs to that
    // box, so both pointers end with the form.
    box = static_cast<QComboBox*>(combo->Widget());
    edit = box->lineEdit();
    box->setFocus();
    QApplication::processEvents();
  }
  // Opens the list and waits until it is on screen.
  QAbstractItemView* OpenList() {
    box->showPopup();
    QAbstractItemView* view = box->view();
    // The list lives in a popup window of its own. Clicks and positions are only dependable once
    // that window is exposed.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    return view;
  }
  void ClickEntry(QAbstractItemView* view, int row) {
    const QModelIndex index = view->model()->index(row, 0);
    // Only eight of the twenty entries fit, so a row such as 19 lies outside the viewport until it
    // is scrolled in. Its rectangle has to be asked for after the scrolling, not before.
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    // The pointer moves over the entry before pressing, as a real mouse would, so the list can
    // track the entry under it.
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
  }

  TComboBox* combo = nullptr;
  QComboBox* box = nullptr;
  QLineEdit* edit = nullptr;
  std::vector<std::string> log;
};

TEST_F(ComboTest, ProgramChangesKeepTheTextAndFireNothing) {
  EXPECT_EQ(combo->Text(), "16") << "adding entries leaves the text";
  ASSERT_EQ(combo->Items()->Count(), 20);
  EXPECT_EQ((*combo->Items())[0], "1");
  EXPECT_EQ(combo->Items()->Strings(19), "20");
  EXPECT_EQ(box->itemText(19), "20");
  // Valid indexes run from 0 to 19, so these two are the nearest wrong ones on either side.
  EXPECT_THROW(combo->Items()->Strings(20), EStringListError);
  EXPECT_THROW(combo->Items()->Strings(-1), EStringListError);

  combo->SetText("3");
  EXPECT_EQ(combo->Text(), "3");
  EXPECT_EQ(edit->text(), "3");
  // Clearing the entries also clears the text, unlike adding them, and it too fires nothing.
  combo->Items()->Clear();
  EXPECT_EQ(combo->Items()->Count(), 0);
  EXPECT_EQ(box->count(), 0);
  EXPECT_EQ(combo->Text(), "");
  EXPECT_TRUE(log.empty());
}

TEST_F(ComboTest, EveryEditByTheUserFiresWithTheNewText) {
  // "725" begins with both "7" and "72", typed below, so a box that completed from its list would
  // show it in the text and in the log.
  combo->Items()->Add("725");  // the box completes nothing from its list
  edit->setCursorPosition(2);
  Key(Qt::Key_Backspace);  // "16" -> "1"
  Key(Qt::Key_Backspace);  // -> ""
  Key(Qt::Key_7);
  Key(Qt::Key_2);
  Key(Qt::Key_Return);  // neither adds "72" to the list nor changes the text
  Key(Qt::Key_Home);  // moves only
  Key(Qt::Key_Delete);
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_X, Qt::ControlModifier);  // cut
  Key(Qt::Key_V, Qt::ControlModifier);  // paste
  // Seven entries for seven edits: two Backspaces, "7", "72", then Delete at the start leaves "2",
  // the cut leaves "" and the paste restores "2". Return, Home and select-all change no text and
  // so are missing from the log.
  EXPECT_EQ(log, (std::vector<std::string>{"1", "", "7", "72", "2", "", "2"}));
  EXPECT_EQ(combo->Text(), "2");

  // The twenty entries from SetUp and "725"; Return added nothing.
  EXPECT_EQ(box->count(), 21);

  log.clear();
  Key(Qt::Key_Return);  // the text names an entry, which changes nothing
  EXPECT_TRUE(log.empty());
}

TEST_F(ComboTest, ChoosingAnEntryWithTheMouseFiresOnceWithItsText) {
  QAbstractItemView* view = OpenList();
  // Rows count from 0, so row 19 is the entry "20".
  ClickEntry(view, 19);
  EXPECT_EQ(log, (std::vector<std::string>{"20"}));
  EXPECT_EQ(combo->Text(), "20");

  // The entry the text already shows is a choice as well.
  log.clear();
  view = OpenList();
  ClickEntry(view, 19);
  EXPECT_EQ(log, (std::vector<std::string>{"20"}));

  // A text that names no entry.
  Key(Qt::Key_5);
  // The key press is an edit and logs one of its own, so the log is emptied after it and holds the
  // choice from the list alone.
  log.clear();
  view = OpenList();
  ClickEntry(view, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"2"}));
  EXPECT_EQ(edit->text(), "2");
}

TEST_F(ComboTest, ChoosingAnEntryWithTheKeyboardFiresOnceWithItsText) {
  // The text names entry "16", so the keys move on from there.
  Key(Qt::Key_Down);
  // From "16", two presses in the closed box move to "17" and then "18". Each press is a choice
  // and fires at once, unlike moving in the open list.
  Key(Qt::Key_Down);
  EXPECT_EQ(log, (std::vector<std::string>{"17", "18"}));

  log.clear();
  QAbstractItemView* view = OpenList();
  // The keys go to the list itself. From "18", two steps up reach "16", which is chosen only when
  // Return is pressed.
  QTest::keyClick(view, Qt::Key_Up);
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_TRUE(log.empty()) << "moving in the open list chooses nothing yet";
  QTest::keyClick(view, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"16"}));
  EXPECT_EQ(combo->Text(), "16");
}

TEST_F(ComboTest, OpenListShowsEightEntriesAtATime) {
  EXPECT_EQ(combo->DropDownCount(), 8);
  QAbstractItemView* view = OpenList();
  // Counts the rows that lie wholly inside the viewport. One cut off at the edge does not count,
  // so the list's height has to fit exactly eight.
  int whole = 0;
  for (int row = 0; row < 20; ++row)
    whole += view->viewport()->rect().contains(view->visualRect(view->model()->index(row, 0)));
  EXPECT_EQ(whole, 8);
  // Closing the list without a choice must not fire OnChange, although the list was open on an
  // entry.
  box->hidePopup();
  EXPECT_TRUE(log.empty());
}

// ---- TColorBox

class ColorBoxTest : public ToolbarTest {
protected:
  void SetUp() override {
    ToolbarTest::SetUp();
    colorBox = new TColorBox(form);
    colorBox->SetParent(panel);
    colorBox->SetBounds(8, 8, 145, 22);
    // The log takes the selection as the handler reads it, so the box must have updated Selected
    // before it calls OnChange.
    colorBox->OnChange = [this](TObject* sender) {
      EXPECT_EQ(sender, colorBox);
      log.push_back(colorBox->Selected());
    };
    box = static_cast<QComboBox*>(colorBox->Widget());
    box->setFocus();
    QApplication::processEvents();
  }
  QAbstractItemView* OpenList() {
    box->showPopup();
    QAbstractItemView* view = box->view();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    return view;
  }
  void ClickEntry(QAbstractItemView* view, int row) {
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
  }

  TColorBox* colorBox = nullptr;
  QComboBox* box = nullptr;
  std::vector<TColor> log;
};

TEST_F(ColorBoxTest, ListsFiftyColoursWithoutNoneOrDefaultAndStartsAtBlack) {
  ASSERT_EQ(colorBox->ItemCount(), 50);
  ASSERT_EQ(box->count(), 50);
  // The box's entries follow the order of the shared colour table. Value, name and the text on
  // screen are each compared, so a shift in any of the three is caught at its row.
  const auto& table = ColorNames();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(colorBox->Colors(i), table[std::size_t(i)].Value) << i;
    EXPECT_EQ(colorBox->ColorNames(i), table[std::size_t(i)].Name) << i;
    EXPECT_EQ(box->itemText(i).toStdString(), table[std::size_t(i)].Name) << "shown name " << i;
  }
  const std::vector<std::pair<int, std::string>> landmarks = {
      {0, "clBlack"}, {15, "clWhite"}, {16, "clMoneyGreen"}, {19, "clMedGray"}, {20, "clActiveBorder"},
      {49, "clWindowText"}};
  for (const auto& [index, name] : landmarks) EXPECT_EQ(colorBox->ColorNames(index), name);
  EXPECT_EQ(colorBox->Colors(17), TColor(0xF0CAA6));  // clSkyBlue: 166, 202, 240
  EXPECT_EQ(box->findText("clNone"), -1);
  EXPECT_EQ(box->findText("clDefault"), -1);
  EXPECT_FALSE(box->isEditable());

  // Nothing has been selected yet, so this is the box's own starting state.
  EXPECT_EQ(colorBox->Selected(), clBlack);
  EXPECT_EQ(box->currentText(), "clBlack");
}

TEST_F(ColorBoxTest, SystemEntryGivesItsRoleAndItsSwatchFollowsTheDesktop) {
  colorBox->SetSelected(clInfoBk);
  // The selection gives back the system colour's own value, not the red, green and blue it
  // currently stands for. That is why it can stay the same below while the swatch changes.
  EXPECT_EQ(colorBox->Selected(), TColor(0x80000018));
  EXPECT_EQ(box->currentText(), "clInfoBk");

  const QPalette saved = QApplication::palette();
  const QColor marker(12, 200, 34);
  // The marker colour is shown to be absent first. Otherwise finding it after the palette change
  // would prove nothing.
  EXPECT_FALSE(HasPixel(Grab(colorBox), box->rect(), marker));
  QPalette pal = saved;
  pal.setColor(QPalette::ToolTipBase, marker);
  QApplication::setPalette(pal);
  QApplication::processEvents();
  EXPECT_TRUE(HasPixel(Grab(colorBox), box->rect(), marker)) << "the closed box's swatch";
  EXPECT_EQ(colorBox->Selected(), clInfoBk) << "the role, not its colour";

  // Each entry of the open list has its swatch.
  QAbstractItemView* view = OpenList();
  const QImage list = view->viewport()->grab().toImage();
  for (int row : {1, 2, 4}) {
    const QRect r = view->visualRect(view->model()->index(row, 0));
    EXPECT_TRUE(HasPixel(list, r, Rgb(colorBox->Colors(row)))) << colorBox->ColorNames(row);
  }
  box->hidePopup();
  // The palette belongs to the whole application, so leaving the marker in place would colour
  // later tests. A failing ASSERT above would return before this line; the checks in between are
  // EXPECTs, which go on.
  QApplication::setPalette(saved);
}

TEST_F(ColorBoxTest, OnChangeOnlyForChangesTheUserMakes) {
  colorBox->SetSelected(clRed);
  colorBox->SetSelected(clBlack);
  EXPECT_TRUE(log.empty());

  Key(Qt::Key_Down);
  // One step down from clBlack at row 0 lands on clMaroon at row 1.
  EXPECT_EQ(log, (std::vector<TColor>{clMaroon}));

  QAbstractItemView* view = OpenList();
  ClickEntry(view, 9);
  EXPECT_EQ(log, (std::vector<TColor>{clMaroon, clRed}));
  view = OpenList();
  ClickEntry(view, 9);  // picked again: no change
  EXPECT_EQ(log.size(), 2u);

  // With clBlue set silently by the program, choosing clRed is a change again. The log gains a
  // third entry, although clRed was also the last colour the user picked.
  colorBox->SetSelected(clBlue);
  view = OpenList();
  ClickEntry(view, 9);  // the program's change counts as the current one
  EXPECT_EQ(log, (std::vector<TColor>{clMaroon, clRed, clRed}));
  EXPECT_EQ(colorBox->Selected(), clRed);

  // A colour outside the list leaves the box with no current entry, and Selected then falls back
  // to clBlack. The answer clBlack alone does not tell whether that entry is chosen.
  colorBox->SetSelected(0x123456);  // no such entry
  EXPECT_EQ(box->currentIndex(), -1);
  EXPECT_EQ(colorBox->Selected(), clBlack);
}

// ---- TSpeedButton

// The Draw and Fill buttons of one group, Draw down; each click logged with
// both buttons' state as the handler sees it.
class SpeedButtonTest : public ToolbarTest {
protected:
  // Each button's handler reads both buttons, so no click may come before the two exist. SetDown
  // is safe at this point only because it fires nothing.
  void SetUp() override {
    ToolbarTest::SetUp();
    draw = MakeButton("Draw", 168, 49);
    fill = MakeButton("Fill", 216, 57);
    draw->SetDown(true);
  }
  TSpeedButton* MakeButton(const std::string& caption, int left, int width) {
    auto* b = new TSpeedButton(form);
    // Buttons share a group only if both the group number and the parent match, so the common
    // panel matters as much as the index 1 below.
    b->SetParent(panel);
    b->SetBounds(left, 8, width, 22);
    b->SetCaption(caption);
    b->SetGroupIndex(1);
    b->OnClick = [this](TObject* sender) {
      auto* b = static_cast<TSpeedButton*>(sender);
      // Logs the state twice, from the control and from its widget. "Draw D- shown D-" means both
      // agree that Draw alone is down, already while the handler runs and not just after it.
      log.push_back(b->Caption() + " " + State(draw->Down(), fill->Down()) + " shown " +
                    State(Shown(draw), Shown(fill)));
    };
    return b;
  }
  void Click(TSpeedButton* b) { QTest::mouseClick(b->Widget(), Qt::LeftButton); }
  // Hides the picture-taking Shown of ToolbarTest within this fixture. Here it tells whether the
  // widget is drawn as pressed.
  static bool Shown(TSpeedButton* b) { return static_cast<QToolButton*>(b->Widget())->isChecked(); }
  static std::string State(bool drawDown, bool fillDown) {
    return std::string(drawDown ? "D" : "-") + (fillDown ? "F" : "-");
  }

  TSpeedButton *draw = nullptr, *fill = nullptr;
  std::vector<std::string> log;
};

TEST_F(SpeedButtonTest, ExactlyOneOfTheGroupIsDownAndEveryClickFires) {
  EXPECT_TRUE(draw->Down());
  EXPECT_FALSE(fill->Down());
  EXPECT_TRUE(log.empty()) << "SetDown fires nothing";
  // A click on the button that is already down neither lifts it nor goes unnoticed: it fires with
  // the same state.
  Click(draw);  // already down
  Click(fill);
  Click(fill);
  Click(draw);
  EXPECT_EQ(log, (std::vector<std::string>{"Draw D- shown D-", "Fill -F shown -F", "Fill -F shown -F",
                                           "Draw D- shown D-"}));
}

TEST_F(SpeedButtonTest, ReleaseAwayFromTheButtonIsNoClick) {
  QWidget* w = fill->Widget();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
  // The button is 57 by 22, so (200, 60) in its own coordinates is well outside. The press must
  // leave no trace: no event, and the group as it was.
  QTest::mouseMove(w, QPoint(200, 60));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(200, 60));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(draw->Down());
  EXPECT_FALSE(fill->Down());
}

TEST_F(SpeedButtonTest, ProgramSetsDownSilentlyWithinItsGroupAndParentOnly) {
  auto* other = new TPanel(form);
  other->SetParent(form);
  other->SetBounds(0, 130, 300, 40);
  auto* elsewhere = new TSpeedButton(form);
  elsewhere->SetParent(other);
  elsewhere->SetGroupIndex(1);
  // Same group number but a different parent, so this must not disturb the buttons on the toolbar,
  // nor they this one.
  elsewhere->SetDown(true);
  auto* loner = new TSpeedButton(form);
  loner->SetParent(panel);
  // No group was set, so the request to go down is ignored, as checked below.
  loner->SetDown(true);

  fill->SetDown(true);
  EXPECT_FALSE(draw->Down());
  EXPECT_TRUE(fill->Down());
  EXPECT_TRUE(elsewhere->Down()) << "another parent, another group";
  EXPECT_FALSE(loner->Down()) << "no group, never down";
  // Putting up the group's only down button is refused. To change which is down, another one has
  // to be set down.
  fill->SetDown(false);
  EXPECT_TRUE(fill->Down()) << "the group keeps one down";
  EXPECT_TRUE(log.empty());
}

TEST_F(SpeedButtonTest, ClickLeavesTheKeyboardFocusWhereItWas) {
  auto* combo = new TComboBox(form);
  combo->SetParent(panel);
  combo->SetBounds(344, 8, 81, 21);
  combo->Widget()->setFocus();
  QApplication::processEvents();
  // Whichever widget holds the focus is remembered as it is, since a combo box may pass it on to
  // its line edit. The click must then leave that same widget focused.
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  Click(fill);
  EXPECT_EQ(QApplication::focusWidget(), focused);
  EXPECT_EQ(fill->Widget()->focusPolicy(), Qt::NoFocus);
}

// ---- Errors

TEST_F(ToolbarTest, ErrorsInHandlersGoToTheErrorDisplayAndTheProgramGoesOn) {
  auto* button = new TSpeedButton(form);
  button->SetParent(panel);
  button->SetBounds(168, 8, 49, 22);
  button->OnClick = [](TObject*) { throw Exception("Button failed"); };
  auto* combo = new TComboBox(form);
  combo->SetParent(panel);
  combo->SetBounds(344, 8, 81, 21);
  combo->OnChange = [](TObject*) { throw Exception("Combo failed"); };
  auto* colorBox = new TColorBox(form);
  colorBox->SetParent(panel);
  colorBox->SetBounds(8, 8, 145, 22);
  colorBox->OnChange = [](TObject*) { throw Exception("Colour failed"); };

  // Must exist before the first action below, since each of the three raises a modal box that
  // would otherwise wait for a user.
  ModalBoxAnswerer answerer;
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  QTest::keyClick(static_cast<QComboBox*>(combo->Widget())->lineEdit(), Qt::Key_5);
  QTest::keyClick(colorBox->Widget(), Qt::Key_Down);
  std::vector<std::string> texts;
  for (const SeenBox& box : answerer.Boxes) texts.push_back(box.Text);
  // Each text ends in a letter, so the error display adds a full stop. The order shows one box for
  // each action.
  EXPECT_EQ(texts, (std::vector<std::string>{"Button failed.", "Combo failed.", "Colour failed."}));
  // The handlers threw after the controls had taken the change, so the new text and colour stay in
  // place.
  EXPECT_EQ(combo->Text(), "5");
  EXPECT_EQ(colorBox->Selected(), clMaroon);
}

// ---- Reading a layout

TValue I(std::int64_t v) { return v; }
// Converts to std::string first, so the value is built from text and not from a bare pointer.
TValue S(const char* v) { return std::string(v); }

TEST(ToolbarLayout, ReadsEachControlsPropertiesWithoutFiringEvents) {
  Application->Initialize();
  // The names registered here are the class names used in the layout below and have to match them
  // exactly.
  RegisterClass<TPanel>("TPanel");
  RegisterClass<TLabel>("TLabel");
  RegisterClass<TComboBox>("TComboBox");
  RegisterClass<TColorBox>("TColorBox");
  RegisterClass<TSpeedButton>("TSpeedButton");

  TForm form(nullptr);
  TSpeedButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr;
  TLabel* Label2 = nullptr;
  TColorBox* ColorBox1 = nullptr;
  TComboBox* cbxReflect = nullptr;
  std::vector<std::string> fired;
  auto handler = [&](const char* name) {
    // std::any gives back only the exact type it holds, so the lambda is wrapped in TNotifyEvent
    // first; stored bare, it could not be read as an event handler. The name is kept as a pointer,
    // which is fine for the literals passed here.
    return std::any(TNotifyEvent([&fired, name](TObject*) { fired.push_back(name); }));
  };
  TPublished published;
  // Each entry ties an object's name in the layout to the local pointer that is to receive it. The
  // pointers start as null, so the check after reading shows that each was filled.
  published.Fields = {{"SpeedButton1", Field(SpeedButton1)},
                      {"SpeedButton2", Field(SpeedButton2)},
                      {"Label2", Field(Label2)},
                      {"ColorBox1", Field(ColorBox1)},
                      {"cbxReflect", Field(cbxReflect)}};
  published.Methods = {{"SpeedButton1Click", handler("SpeedButton1Click")},
                       {"SpeedButton2Click", handler("SpeedButton2Click")},
                       {"ColorBox1Change", handler("ColorBox1Change")},
                       {"cbxReflectChange", handler("cbxReflectChange")}};
  const TStoredObject layout{
      "VorlixForm", "TVorlixForm", {{"Width", I(638)}, {"Height", I(375)}},
      {{"pnlTools", "TPanel", {{"Left", I(0)}, {"Top", I(0)}, {"Width", I(630)}, {"Height", I(41)}},
        {{"SpeedButton1", "TSpeedButton",
          {{"Left", I(168)}, {"Top", I(8)}, {"Width", I(49)}, {"Height", I(22)}, {"GroupIndex", I(1)},
           {"Down", true}, {"Caption", S("Draw")}, {"OnClick", Ident("SpeedButton1Click")}},
          {}},
         {"SpeedButton2", "TSpeedButton",
          {{"Left", I(216)}, {"Top", I(8)}, {"Width", I(57)}, {"Height", I(22)}, {"GroupIndex", I(1)},
           {"Caption", S("Fill")}, {"OnClick", Ident("SpeedButton2Click")}},
          {}},
         {"Label2", "TLabel",
          {{"Left", I(440)}, {"Top", I(16)}, {"Width", I(76)}, {"Height", I(13)},
           {"Caption", S("Num reflections:")}},
          {}},
         {"ColorBox1", "TColorBox",
          {{"Left", I(8)}, {"Top", I(8)}, {"Width", I(145)}, {"Height", I(22)}, {"Selected", Ident("clBtnFace")},
           {"ItemHeight", I(16)}, {"TabOrder", I(0)}, {"OnChange", Ident("ColorBox1Change")}},
          {}},
         {"cbxReflect", "TComboBox",
          {{"Left", I(544)}, {"Top", I(16)}, {"Width", I(81)}, {"Height", I(21)}, {"ItemHeight", I(13)},
           {"TabOrder", I(2)}, {"Text", S("16")}, {"OnChange", Ident("cbxReflectChange")}},
          {}}}}}};
  // The layout sets Down, Selected and Text on controls that also name handlers. Reading must bind
  // those without calling them, which the empty list of fired names confirms below.
  ReadComponentLayout(&form, layout, published);

  ASSERT_TRUE(SpeedButton1 && SpeedButton2 && Label2 && ColorBox1 && cbxReflect);
  EXPECT_EQ(SpeedButton1->Caption(), "Draw");
  EXPECT_EQ(SpeedButton1->GroupIndex(), 1);
  EXPECT_TRUE(SpeedButton1->Down());
  EXPECT_FALSE(SpeedButton2->Down());
  EXPECT_EQ(SpeedButton2->Left(), 216);
  EXPECT_EQ(static_cast<QToolButton*>(SpeedButton2->Widget())->text(), "Fill");
  EXPECT_EQ(Label2->Caption(), "Num reflections:");
  EXPECT_EQ(Label2->Left(), 440);
  // The stored width of 76 does not last: the label sizes itself to its caption in the font it
  // actually has.
  EXPECT_EQ(Label2->Width(), QFontMetrics(Label2->Widget()->font()).size(0, "Num reflections:").width());
  EXPECT_EQ(ColorBox1->Selected(), clBtnFace);
  EXPECT_EQ(ColorBox1->ItemHeight(), 16);
  EXPECT_EQ(ColorBox1->Width(), 145);
  EXPECT_EQ(cbxReflect->Text(), "16");
  EXPECT_EQ(cbxReflect->ItemHeight(), 13);
  EXPECT_EQ(cbxReflect->TabOrder(), 2);
  EXPECT_TRUE(fired.empty());

  // The bindings reach the handlers once the user acts.
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Window()->windowHandle()));
  QTest::mouseClick(SpeedButton2->Widget(), Qt::LeftButton);
  QTest::keyClick(static_cast<QComboBox*>(cbxReflect->Widget())->lineEdit(), Qt::Key_Backspace);
  // The box stands on clBtnFace from the layout, so one step up picks the entry before it,
  // clBackground. That is a user's change and fires.
  QTest::keyClick(ColorBox1->Widget(), Qt::Key_Up);
  EXPECT_EQ(fired, (std::vector<std::string>{"SpeedButton2Click", "cbxReflectChange", "ColorBox1Change"}));
  EXPECT_EQ(ColorBox1->Selected(), clBackground);

  // clNope is no known colour name. Reading has to fail with an exception rather than fall back to
  // some colour, and it does so on a form of its own, apart from the one checked above.
  const TStoredObject badColour{"F", "TForm", {}, {{"C", "TColorBox", {{"Selected", Ident("clNope")}}, {}}}};
  TForm other(nullptr);
  EXPECT_THROW(ReadComponentLayout(&other, badColour, TPublished{}), std::invalid_argument);
}

}  // namespace
