/*
 * Checks that a menu read from a stored layout turns into a Qt menu bar and that choosing an entry
 * reaches the handler named for it. The base fixture binds fields and handlers, reads the layout
 * and leaves a click log to compare; the derived one puts the bar into a shown window, for tests
 * that send mouse and key events. Tests drive either the items and their QActions or the window
 * itself. The component root holds the menu while the window takes over the bar, so teardown
 * deletes the window first and the root after it.
 */
#include "Classes.h"
#include "Forms.h"
#include "Menus.h"
#include "ModalBoxes.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A File menu with New, Open and Save, read from a layout into a plain
// component, each item logging its clicks with their sender.
class MenuTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The layout names its classes as plain strings, so the classes are registered before it is
    // read.
    Application->Initialize();
    RegisterClass<TMainMenu>("TMainMenu");
    RegisterClass<TMenuItem>("TMenuItem");
    root = new TComponent(nullptr);
    TPublished published;
    published.Fields = {{"MainMenu1", Field(MainMenu1)}, {"File1", Field(File1)},
                        {"New1", Field(New1)},           {"Open1", Field(Open1)},
                        {"Save1", Field(Save1)}};
    // The lambda keeps the bare pointer, which stays good after the loop because it points at a
    // string literal.
    for (const char* name : {"New1Click", "Open1Click", "Save1Click"})
      published.Methods[name] = TNotifyEvent([this, name](TObject* sender) { clicks.push_back({name, sender}); });
    ReadComponentLayout(root,
                        {"Root", "TComponent", {},
                         {{"MainMenu1", "TMainMenu", {},
                           {{"File1", "TMenuItem", {{"Caption", std::string("&File")}},
                             {{"New1", "TMenuItem", {{"Caption", std::string("New")}, {"OnClick", Ident("New1Click")}}, {}},
                              {"Open1", "TMenuItem", {{"Caption", std::string("Open")}, {"OnClick", Ident("Open1Click")}}, {}},
                              {"Save1", "TMenuItem", {{"Caption", std::string("Save")}, {"OnClick", Ident("Save1Click")}}, {}}}}}}}},
                        published);
  }
  void TearDown() override { delete root; }

  // What a menu shows: each entry's text, a submenu's entries in brackets.
  static std::string Shown(const QList<QAction*>& actions) {
    // Recursive: a File action whose menu holds New and Open gives "&File[New Open]". The
    // ampersand stays, since QAction::text() returns the mnemonic mark too.
    std::string s;
    for (QAction* a : actions) {
      if (!s.empty()) s += ' ';
      s += a->text().toStdString();
      if (a->menu()) s += "[" + Shown(a->menu()->actions()) + "]";
    }
    return s;
  }

  struct Click {
    std::string Handler;
    TObject* Sender;
    // Compares the handler's name and the sender's address, so comparing two logs checks order,
    // handler and item at once.
    bool operator==(const Click&) const = default;
  };

  TComponent* root = nullptr;
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem *File1 = nullptr, *New1 = nullptr, *Open1 = nullptr, *Save1 = nullptr;
  std::vector<Click> clicks;
};

TEST_F(MenuTest, LayoutBuildsTheMenuBarInStoredOrder) {
  // Stops the test here if a field was not bound, since the lines below dereference them.
  ASSERT_TRUE(MainMenu1 && File1 && New1 && Open1 && Save1);
  EXPECT_EQ(MainMenu1->Items()->Count(), 1);
  EXPECT_EQ(MainMenu1->Items()->Items(0), File1);
  EXPECT_EQ(File1->Parent(), MainMenu1->Items());
  ASSERT_EQ(File1->Count(), 3);
  EXPECT_EQ(File1->Items(0), New1);
  EXPECT_EQ(File1->Items(2), Save1);
  EXPECT_EQ(Shown(MainMenu1->MenuBar()->actions()), "&File[New Open Save]");
  // Asking twice must give one and the same bar, not a new one for each call.
  EXPECT_EQ(MainMenu1->MenuBar(), MainMenu1->MenuBar());
}

TEST_F(MenuTest, ChoosingAnItemFiresItsOwnHandlerOnceWithTheItem) {
  QMenu* file = MainMenu1->MenuBar()->actions().at(0)->menu();
  ASSERT_NE(file, nullptr);
  file->actions().at(1)->trigger();
  EXPECT_EQ(clicks, (std::vector<Click>{{"Open1Click", Open1}}));
  // The second route, through the item and not its QAction. The expected log repeats the first
  // entry, so a click that fired twice would show.
  Save1->Click();
  EXPECT_EQ(clicks, (std::vector<Click>{{"Open1Click", Open1}, {"Save1Click", Save1}}));
}

TEST_F(MenuTest, ItemWithoutHandlerDoesNothing) {
  New1->OnClick = nullptr;
  ModalBoxAnswerer answerer;  // an error would show here
  New1->Action()->trigger();
  EXPECT_TRUE(clicks.empty());
  EXPECT_TRUE(answerer.Boxes.empty());
}

TEST_F(MenuTest, ErrorInAHandlerReachesTheErrorDisplay) {
  Save1->OnClick = [](TObject*) { throw std::runtime_error("Cannot create file /x/y.bmp"); };
  ModalBoxAnswerer answerer;
  Save1->Action()->trigger();
  ASSERT_EQ(answerer.Boxes.size(), 1u);
  // The thrown text has no full stop at its end; the one shown does.
  EXPECT_EQ(answerer.Boxes[0].Text, "Cannot create file /x/y.bmp.");
}

class MenuWindowTest : public MenuTest {
protected:
  void SetUp() override {
    MenuTest::SetUp();
    window = new QMainWindow();
    window->resize(300, 200);
    // QMainWindow takes ownership of the bar here, so deleting the window deletes the bar as well.
    window->setMenuBar(MainMenu1->MenuBar());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }
  void TearDown() override {
    delete window;
    MenuTest::TearDown();
  }
  QMenu* FileMenu() const { return MainMenu1->MenuBar()->actions().at(0)->menu(); }

  QMainWindow* window = nullptr;
};

TEST_F(MenuWindowTest, MouseChoosesThroughTheMenuBar) {
  QMenuBar* bar = MainMenu1->MenuBar();
  QMenu* file = FileMenu();
  // Clicks go to the windows, as the desktop's do, not straight to the
  // widgets: only then does Qt know where the pointer is, and Qt 6.8's menu
  // closes at a press unless the pointer moved since the menu opened.
  const QPoint onFile = bar->actionGeometry(bar->actions().at(0)).center();
  // The click is addressed to the top-level window, so the point in the bar is mapped to the
  // window's coordinates.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, bar->mapTo(window, onFile));
  ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
  QTest::mouseClick(file->windowHandle(), Qt::LeftButton, {}, file->actionGeometry(file->actions().at(2)).center());
  EXPECT_EQ(clicks, (std::vector<Click>{{"Save1Click", Save1}}));
  EXPECT_FALSE(file->isVisible());
}

TEST_F(MenuWindowTest, AcceleratorOpensTheMenuFromTheKeyboard) {
  QMenu* file = FileMenu();
  QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000));
  // Opening by keyboard leaves the first entry current, so one step down lands on Open.
  QTest::keyClick(file, Qt::Key_Down);
  QTest::keyClick(file, Qt::Key_Return);
  EXPECT_EQ(clicks, (std::vector<Click>{{"Open1Click", Open1}}));
}

TEST_F(MenuWindowTest, BarFollowsItemsAddedAndDestroyedLater) {
  auto* edit = new TMenuItem(root);
  edit->SetCaption("&Edit");
  MainMenu1->Items()->Add(edit);
  auto* undo = new TMenuItem(root);
  undo->SetCaption("Undo");
  edit->Add(undo);
  delete Open1;
  File1->SetCaption("&Picture");
  EXPECT_EQ(Shown(MainMenu1->MenuBar()->actions()), "&Picture[New Save] &Edit[Undo]");
  delete undo;  // a menu without items is a command again
  EXPECT_EQ(edit->Count(), 0);
  EXPECT_EQ(edit->Action()->menu(), nullptr);
  EXPECT_EQ(Shown(MainMenu1->MenuBar()->actions()), "&Picture[New Save] &Edit");
}

TEST_F(MenuWindowTest, WindowMayDeleteTheBarBeforeTheMenuGoes) {
  delete window;  // takes the bar with it, as a form's window does
  window = nullptr;
  QMenuBar* again = MainMenu1->MenuBar();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Shown(again->actions()), "&File[New Open Save]");
  // This bar was never given to a window, so the test deletes it before TearDown deletes the root.
  delete again;
}

TEST_F(MenuWindowTest, DestroyingTheMenuTakesItsBarOffTheWindow) {
  // A QPointer turns null when its object dies, so the check below never touches a deleted bar.
  QPointer<QMenuBar> bar = MainMenu1->MenuBar();
  delete root;
  // Cleared so that TearDown deletes nothing a second time.
  root = nullptr;
  EXPECT_TRUE(bar.isNull());
  EXPECT_EQ(window->menuWidget(), nullptr);
}

TEST(MenuLayoutTest, ItemOutsideAMenuIsRefused) {
  Application->Initialize();
  RegisterClass<TMenuItem>("TMenuItem");
  TComponent root(nullptr);
  EXPECT_THROW(ReadComponentLayout(&root, {"Root", "TComponent", {}, {{"Stray1", "TMenuItem", {}, {}}}}, {}),
               std::invalid_argument);
}

}  // namespace
