// What the toolkit's accessibility layer hands to assistive technology for
// our controls, and the events it is sent, with an update handler standing
// in for the desktop's accessibility bus (tests/app/a11y_atspi.py reads the
// same through the real bus).
#include "ColorBox.h"
#include "ComboBox.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "Label.h"
#include "SpeedButton.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The object is kept as a bare address for comparing, as Count does. An entry can outlive the
// object it names, so the pointer must not be followed.
struct SeenEvent {
  QObject* Object;
  QAccessible::Event Type;
};
// Global because the update handler is a plain function pointer and can carry no fixture. SetUp
// empties it, so that one test's events are not counted in the next.
std::vector<SeenEvent> gEvents;

// Copies the two facts out during the call, since the event belongs to the sender and may be gone
// once the handler returns.
void Record(QAccessibleEvent* event) { gEvents.push_back({event->object(), event->type()}); }

// Switched on as the desktop's bridge switches it on when a screen reader
// asks for it; the offscreen platform has no bridge of its own.
void SetAccessibilityActive(bool active) {
  // Goes through the platform's own accessibility object, which is reached only through Qt's
  // private headers; hence the private and qpa includes above.
  QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(active);
}

class AccessibilityTest : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 640, 240);
    toolbar = new TPanel(form);
    toolbar->SetParent(form);
    toolbar->SetBounds(0, 0, 640, 41);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window()->windowHandle()));
    // As when a screen reader has switched accessibility on.
    QAccessible::installUpdateHandler(Record);
    SetAccessibilityActive(true);
    // Showing the form and switching accessibility on may themselves send events, so the list is
    // emptied last and each test starts from nothing.
    gEvents.clear();
  }
  void TearDown() override {
    // The form goes while the handler is still in place, so events sent by its destruction land in
    // gEvents rather than in the default handler. Their objects are dead afterwards.
    delete form;
    SetAccessibilityActive(false);
    QAccessible::installUpdateHandler(nullptr);
  }

  // Qt makes the interface on the first request and keeps it in its own cache. Callers must not
  // delete it, and it becomes invalid when the control's widget is destroyed.
  static QAccessibleInterface* Of(TControl* control) {
    return QAccessible::queryAccessibleInterface(control->Widget());
  }
  // Each comparison yields true or false, which adds 1 or 0 to the sum.
  static int Count(QObject* object, QAccessible::Event type) {
    int n = 0;
    for (const SeenEvent& e : gEvents) n += e.Object == object && e.Type == type;
    return n;
  }

  TForm* form = nullptr;
  TPanel* toolbar = nullptr;
};

TEST_F(AccessibilityTest, LabelReadsAsItsCaptionAndAnnouncesEachChange) {
  auto* label = new TLabel(form);
  label->SetParent(toolbar);
  label->SetCaption("Num reflections:");
  QAccessibleInterface* a = Of(label);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::StaticText);
  EXPECT_EQ(a->text(QAccessible::Name), "Num reflections:");
  EXPECT_EQ(a->parent()->object(), toolbar->Widget());

  // Drops what setting the first caption announced, so the counts below start from zero. They are
  // running totals: 1 after "512", still 1 after the repeated "512", and 2 after "0".
  gEvents.clear();
  label->SetCaption("512");  // a pressure read-out
  EXPECT_EQ(a->text(QAccessible::Name), "512");
  EXPECT_EQ(Count(label->Widget(), QAccessible::NameChanged), 1);
  label->SetCaption("512");  // the same pressure again: nothing new to read
  EXPECT_EQ(Count(label->Widget(), QAccessible::NameChanged), 1);
  label->SetCaption("0");
  EXPECT_EQ(Count(label->Widget(), QAccessible::NameChanged), 2);

  // Read as shown: "&" marks the next letter, "&&" is one "&".
  for (auto [caption, shown] : {std::pair{"&Pen Size:", "Pen Size:"}, {"Fish && Chips", "Fish & Chips"},
                                {"Trailing&", "Trailing"}}) {
    label->SetCaption(caption);
    EXPECT_EQ(a->text(QAccessible::Name), shown) << caption;
  }
}

TEST_F(AccessibilityTest, PanelsReadAsTheirCaptionAndSize) {
  auto* picture = new TPanel(form);
  picture->SetParent(form);
  picture->SetCaption("Picture");
  picture->SetBounds(0, 41, 600, 150);
  QAccessibleInterface* a = Of(picture);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Pane);
  EXPECT_EQ(a->text(QAccessible::Name), "Picture");
  EXPECT_EQ(a->rect().size(), QSize(600, 150));
  EXPECT_EQ(Of(toolbar)->text(QAccessible::Name), "");
}

TEST_F(AccessibilityTest, GroupedSpeedButtonsReadAsRadioButtonsPressedWhenDown) {
  std::vector<std::string> clicks;
  // The handler keeps a reference to the local list of clicks, so the buttons may be clicked only
  // while the test body runs. TearDown deletes them later without clicking.
  auto make = [&](const char* caption, int left, int group) {
    auto* b = new TSpeedButton(form);
    b->SetParent(toolbar);
    b->SetBounds(left, 8, 50, 22);
    b->SetCaption(caption);
    b->SetGroupIndex(group);
    b->OnClick = [&clicks](TObject* sender) { clicks.push_back(static_cast<TSpeedButton*>(sender)->Caption()); };
    return b;
  };
  TSpeedButton* draw = make("Draw", 168, 1);
  TSpeedButton* fill = make("Fill", 216, 1);
  // Group 0 means no group: this button has no down state to report, so it reads as an ordinary
  // push button and is not checkable.
  TSpeedButton* plain = make("&Plain", 280, 0);
  draw->SetDown(true);

  QAccessibleInterface* d = Of(draw);
  QAccessibleInterface* f = Of(fill);
  ASSERT_TRUE(d && f);
  EXPECT_EQ(d->role(), QAccessible::RadioButton);
  EXPECT_EQ(d->text(QAccessible::Name), "Draw");
  EXPECT_TRUE(d->state().checkable && d->state().checked && d->state().pressed);
  EXPECT_TRUE(f->state().checkable);
  EXPECT_FALSE(f->state().checked || f->state().pressed);
  EXPECT_EQ(Of(plain)->role(), QAccessible::PushButton);
  EXPECT_EQ(Of(plain)->text(QAccessible::Name), "Plain");
  EXPECT_FALSE(Of(plain)->state().checkable);

  // A screen reader's "press" is a click: the group changes and OnClick fires.
  QAccessibleActionInterface* action = f->actionInterface();
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // The interfaces were fetched before the press, and the checks below ask the same ones again, so
  // their state has to be worked out live and not remembered.
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicks, std::vector<std::string>{"Fill"});
  EXPECT_TRUE(fill->Down());
  EXPECT_TRUE(f->state().checked && f->state().pressed);
  EXPECT_FALSE(d->state().checked || d->state().pressed);
  // Only a lower bound is set, because one press may announce several state changes on the same
  // button.
  EXPECT_GE(Count(fill->Widget(), QAccessible::StateChanged), 1);
  EXPECT_GE(Count(draw->Widget(), QAccessible::StateChanged), 1);
}

TEST_F(AccessibilityTest, NumberBoxReadsAsItsTextAndAnnouncesTyping) {
  auto* box = new TComboBox(form);
  box->SetParent(toolbar);
  box->SetBounds(344, 8, 81, 21);
  box->SetText("1");
  for (int i = 1; i <= 20; ++i) box->Items()->Add(std::to_string(i));
  QAccessibleInterface* a = Of(box);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::ComboBox);
  EXPECT_EQ(a->text(QAccessible::Name), "1");

  gEvents.clear();
  // Typing goes to the line edit inside the box, but the name change is counted on the box itself,
  // since that is the object a reader follows. End puts the caret behind "1" and drops any
  // selection, so the "2" is appended and gives "12".
  QLineEdit* edit = static_cast<QComboBox*>(box->Widget())->lineEdit();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClicks(edit, "2");
  EXPECT_EQ(a->text(QAccessible::Name), "12");
  EXPECT_GE(Count(box->Widget(), QAccessible::NameChanged), 1);
}

TEST_F(AccessibilityTest, ColourBoxReadsAsItsSelectedColoursName) {
  auto* box = new TColorBox(form);
  box->SetParent(toolbar);
  box->SetBounds(8, 8, 145, 22);
  box->SetSelected(clBlack);
  QAccessibleInterface* a = Of(box);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::ComboBox);
  EXPECT_EQ(a->text(QAccessible::Name), "clBlack");

  gEvents.clear();
  box->SetSelected(clRed);
  EXPECT_EQ(a->text(QAccessible::Name), "clRed");
  // One change by the program gives one event. The key press below brings the total to 2, so
  // changes by program and by user are each announced once.
  EXPECT_EQ(Count(box->Widget(), QAccessible::NameChanged), 1);
  box->Widget()->setFocus();
  QTest::keyClick(box->Widget(), Qt::Key_Down);  // the user picks the next colour
  EXPECT_EQ(a->text(QAccessible::Name), "clLime");
  EXPECT_EQ(Count(box->Widget(), QAccessible::NameChanged), 2);
}

TEST_F(AccessibilityTest, ControlDestroyedAfterItWasReadLeavesNothingBehind) {
  auto* label = new TLabel(form);
  label->SetParent(toolbar);
  label->SetCaption("Label3");
  QAccessibleInterface* a = Of(label);
  ASSERT_NE(a, nullptr);
  // The identifier is taken before the delete because the interface pointer dangles afterwards.
  // Looking the identifier up again shows whether Qt's cache let go of the entry.
  const QAccessible::Id id = QAccessible::uniqueId(a);
  delete label;
  EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
  // The toolbar's children are read afresh, without the label.
  QAccessibleInterface* bar = Of(toolbar);
  for (int i = 0; i < bar->childCount(); ++i) EXPECT_NE(bar->child(i)->text(QAccessible::Name), "Label3");
}

}  // namespace
