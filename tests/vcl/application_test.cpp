/*
 * Checks what belongs to the program as a whole: the title made from its path, the text and box of
 * the error display, message boxes, the standard icons, and the ownership of components. The text
 * rules are tested as plain functions. Tests that raise a box create a ModalBoxAnswerer before the
 * call, because the call returns only once the box is closed, and then read what it recorded in
 * Boxes. Those that need the toolkit call Application->Initialize() first.
 */
#include "Controls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "ModalBoxes.h"
#include "Guard.h"
#include "SysUtils.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QWindow>
#include <QStyle>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(ApplicationTitle, ProgramFileNameBeforeItsFirstDotWithLowerCaseTail) {
  // "/x/y/PaintMe.tar.gz" loses its directories, is cut at the first dot to "PaintMe", and has its
  // tail lowered to "Paintme". A dot in a directory name, as in "/a.b/tool", does not cut. With
  // ".hidden" the first dot is the first character, so nothing is left.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/Vorlix", "Vorlix"}, {"/opt/VORLIX.EXE", "Vorlix"}, {"/x/y/PaintMe.tar.gz", "Paintme"},
      {"relative/VorLix", "Vorlix"}, {"/a.b/tool", "tool"},         {"/x/.hidden", ""},
  };
  for (auto [path, title] : cases) EXPECT_EQ(ApplicationTitleFromPath(path), title) << path;
}

TEST(ApplicationTitle, TakesTheFirstLetterAsItIs) {
  EXPECT_EQ(ApplicationTitleFromPath("/bin/vORLIX"), "vorlix");
}

TEST(ErrorDisplay, AddsAFullStopOnlyAfterCharactersThatSortAfterIt) {
  // The last character alone decides, by its ASCII code against that of '.' (46). '-' is 45 and
  // gets nothing; '/' is 47 and gets a full stop. An empty text has no last character and stays
  // empty.
  const std::pair<const char*, const char*> cases[] = {
      {"Bitmap image is not valid", "Bitmap image is not valid."},
      {"Done.", "Done."},
      {"Really?", "Really?."},  // '?' sorts after '.'
      {"Wait!", "Wait!"},       // '!' sorts before '.'
      {"a-", "a-"},
      {"x/", "x/."},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(ErrorDisplayText(in), out) << in;
}

// Adds nothing to TPanel; the throw comes from the handler the test installs.
class ThrowingPanel : public TPanel {
public:
  using TPanel::TPanel;
};

TEST(ErrorDisplay, ErrorLeavingAHandlerIsShownWithStopIconAndTitleAndTheLoopGoesOn) {
  Application->Initialize();
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* panel = new ThrowingPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 100, 100);
  int clicks = 0;
  panel->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
    ++clicks;
    throw EInvalidGraphic();
  };
  form.Show();
  ModalBoxAnswerer answerer;
  // The exception has to be caught inside the dispatch. If it got out, the test would fail here
  // before any box could be checked.
  panel->DispatchMouseDown(mbLeft, ssLeft, 5, 5);
  ASSERT_EQ(answerer.Boxes.size(), 1u);
  EXPECT_EQ(answerer.Boxes[0].Text, "Bitmap image is not valid.");
  EXPECT_EQ(answerer.Boxes[0].Title, Application->Title());
  EXPECT_EQ(answerer.Boxes[0].Icon, int(QMessageBox::Critical));
  EXPECT_FALSE(panel->MouseCapture()) << "the error display releases the pointer";
  // A second press shows that the handler is still attached and that one error does not silence
  // the next.
  panel->DispatchMouseDown(mbLeft, ssLeft, 5, 5);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(answerer.Boxes.size(), 2u);
}

TEST(ErrorDisplay, ForeignExceptionsShowTheirText) {
  Application->Initialize();
  ModalBoxAnswerer answerer;
  vcl::Guarded([] { throw std::runtime_error("disk on fire"); });
  ASSERT_EQ(answerer.Boxes.size(), 1u);
  EXPECT_EQ(answerer.Boxes[0].Text, "disk on fire.");
}

// Every file dialog and message box asks for its standard pictures anew;
// fresh icons each time would leave the toolkit's pixmap cache new keys
// each time for as long as the program runs.
TEST(StandardIcons, EachPictureIsOneIconForTheWholeRun) {
  Application->Initialize();
  QStyle* style = QApplication::style();
  for (QStyle::StandardPixmap p : {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxCritical,
                                   QStyle::SP_DirIcon, QStyle::SP_FileDialogBack}) {
    const QIcon first = style->standardIcon(p);
    ASSERT_FALSE(first.isNull()) << p;
    // Copies of an icon share its cache key, while a newly built icon gets a new one. Equal keys
    // therefore mean the same icon, not just one that looks alike.
    EXPECT_EQ(style->standardIcon(p).cacheKey(), first.cacheKey()) << p;
  }
  EXPECT_NE(style->standardIcon(QStyle::SP_DirIcon).cacheKey(), style->standardIcon(QStyle::SP_FileIcon).cacheKey());
}

TEST(ShowMessage, ModalBoxWithTheTextAndTheTitleAsCaption) {
  Application->Initialize();
  ModalBoxAnswerer answerer;
  ShowMessage("Done!");
  ASSERT_EQ(answerer.Boxes.size(), 1u);
  EXPECT_EQ(answerer.Boxes[0].Text, "Done!");
  EXPECT_EQ(answerer.Boxes[0].Title, Application->Title());
  EXPECT_EQ(answerer.Boxes[0].Owner, nullptr) << "no window shows: the box stands alone";
}

// The window property an X11 window manager reads for the window a box
// belongs to, as xprop prints it ("... window id # 0x..."), or "" off X11.
std::string TransientForOnX11(QWidget* window) {
  // Failure comes back as text, so a missing or stuck xprop shows up in the comparison instead of
  // hanging the run beyond five seconds.
  if (QGuiApplication::platformName() != "xcb") return "";
  QProcess xprop;
  xprop.start("xprop", {"-id", QString::number(window->winId()), "WM_TRANSIENT_FOR"});
  if (!xprop.waitForFinished(5000)) return "(xprop did not answer)";
  return xprop.readAllStandardOutput().trimmed().toStdString();
}

// A box, and the error display's box, belong to the window that is active
// when they show, or else to the main form while it shows.
TEST(ShowMessage, BelongsToTheWindowThatShowsIt) {
  Application->Initialize();
  TForm form(nullptr);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()->windowHandle()));
  form.Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()->windowHandle()));
  ModalBoxAnswerer answerer;
  std::vector<std::string> transientFor;
  // The property must be read while the box is open, as its window is gone once ShowMessage
  // returns.
  answerer.WhileBoxOpen = [&] { transientFor.push_back(TransientForOnX11(QApplication::activeModalWidget())); };
  ShowMessage("Done!");
  Application->ShowException("Bitmap image is not valid");
  ASSERT_EQ(answerer.Boxes.size(), 2u);
  for (const SeenBox& box : answerer.Boxes) EXPECT_EQ(box.Owner, form.Widget()->windowHandle()) << box.Text;
  if (QGuiApplication::platformName() == "xcb") {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(form.Widget()->winId()));
    for (const std::string& said : transientFor) EXPECT_EQ(said, "WM_TRANSIENT_FOR(WINDOW): window id # " + std::string(id));
  }
}

TEST(Components, OwnerDestroysWhatItOwnsLastMadeFirst) {
  std::vector<std::string> order;
  struct Probe : TComponent {
    Probe(TComponent* owner, std::string n, std::vector<std::string>& log) : TComponent(owner), N(std::move(n)), Log(log) {}
    ~Probe() override { Log.push_back(N); }
    std::string N;
    std::vector<std::string>& Log;
  };
  auto* owner = new TComponent(nullptr);
  new Probe(owner, "first", order);
  auto* second = new Probe(owner, "second", order);
  new Probe(second, "child", order);
  new Probe(owner, "third", order);
  // "child" is owned by "second", so it does not count here.
  EXPECT_EQ(owner->ComponentCount(), 3);
  delete owner;
  // "second" comes before "child" because a derived destructor's body logs its name before the
  // TComponent base destroys what it owns.
  EXPECT_EQ(order, (std::vector<std::string>{"third", "second", "child", "first"}));
}

TEST(Components, ComponentDestroyedEarlyLeavesItsOwner) {
  TComponent owner(nullptr);
  auto* c = new TComponent(&owner);
  // If the owner kept its entry, its own destructor at the end of the test would delete the
  // component a second time.
  delete c;
  EXPECT_EQ(owner.ComponentCount(), 0);
}

}  // namespace
