#include "FileAccessGate.h"
#include "FileDialogs.h"
#include "Forms.h"
#include "Graphics.h"
#include "ModalBoxes.h"
#include "PictureDialog.h"
#include "SkipUnlessCi.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/fanotify.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

// Acts on the next file dialog once it is up, as the user at the desk
// would; a dialog the action leaves open is cancelled as a failure.
void WhenDialogOpens(std::function<void(QFileDialog*)> act) {
  QTimer::singleShot(0, [act] {
    QPointer<QFileDialog> dialog;
    const bool up = QTest::qWaitFor(
        [&] {
          dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          return dialog && dialog->isVisible();
        },
        5000);
    if (!up) {
      ADD_FAILURE() << "no file dialog came up";
      return;
    }
    // Keys go to the focus, and there is none outside the active window.
    dialog->activateWindow();
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }, 5000))
      ADD_FAILURE() << "the dialog did not become active";
    act(dialog);
    if (dialog && dialog->isVisible()) {
      ADD_FAILURE() << "the dialog was left open";
      dialog->reject();
    }
  });
}

QLineEdit* NameEdit(QFileDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }

// Clicks into the name field, replaces what it holds and presses Enter.
void TypeAndEnter(QFileDialog* d, const QString& text) {
  QLineEdit* edit = NameEdit(d);
  QTest::mouseClick(edit, Qt::LeftButton);
  ASSERT_TRUE(edit->hasFocus());
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// The file list the user sees: the detail or the plain list view.
QAbstractItemView* FileList(QFileDialog* d) {
  auto* details = d->findChild<QAbstractItemView*>("treeView");
  return details && details->isVisible() ? details : d->findChild<QAbstractItemView*>("listView");
}

// The names the file list shows, in its order.
QStringList Listed(QFileDialog* d) {
  QAbstractItemView* view = FileList(d);
  QStringList names;
  const QModelIndex root = view->rootIndex();
  for (int r = 0; r < view->model()->rowCount(root); ++r) names << view->model()->index(r, 0, root).data().toString();
  return names;
}

bool WaitForListing(QFileDialog* d, const QStringList& expected) {
  return QTest::qWaitFor([&] { return Listed(d) == expected; }, 5000);
}

void ClickListed(QFileDialog* d, const QString& name) {
  QAbstractItemView* view = FileList(d);
  const QModelIndex root = view->rootIndex();
  for (int r = 0; r < view->model()->rowCount(root); ++r) {
    const QModelIndex index = view->model()->index(r, 0, root);
    if (index.data().toString() == name) {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
      return;
    }
  }
  ADD_FAILURE() << "not listed: " << name.toStdString();
}

class DialogTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The toolkit's dialog keeps a history in the user's settings; the
    // tests keep theirs out of the real one.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    Application->Initialize();
  }
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  std::string Folder() const { return QFile::encodeName(dir.path()).toStdString(); }
  std::string Path(const QString& name) const { return QFile::encodeName(dir.filePath(name)).toStdString(); }
  void MakeFile(const QString& name, const QByteArray& content = "not a picture") const {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }

  QTemporaryDir dir;
};

TEST_F(DialogTest, SaveAddsTheDefaultExtensionOnlyToANameWithout) {
  const struct {
    const char* Typed;
    const char* Saved;
  } cases[] = {{"picture", "picture.bmp"}, {"picture.bmp", "picture.bmp"}, {"picture.dat", "picture.dat"},
               {"picture.BMP", "picture.BMP"}};
  for (const auto& c : cases) {
    TSaveDialog save(nullptr);
    save.SetDefaultExt(".bmp");
    save.SetInitialDir(Folder());
    WhenDialogOpens([&](QFileDialog* d) {
      EXPECT_EQ(d->windowTitle(), "Save As");
      EXPECT_FALSE(d->findChild<QComboBox*>("fileTypeCombo")->isVisible());  // no list of file kinds
      TypeAndEnter(d, c.Typed);
    });
    EXPECT_TRUE(save.Execute()) << c.Typed;
    EXPECT_EQ(save.FileName(), Path(c.Saved)) << c.Typed;
  }
}

TEST_F(DialogTest, SaveReplacesAnExistingFileWithoutAsking) {
  MakeFile("old.bmp");
  TSaveDialog save(nullptr);
  save.SetDefaultExt(".bmp");
  save.SetInitialDir(Folder());
  ModalBoxAnswerer boxes;  // would answer, and record, a question
  WhenDialogOpens([&](QFileDialog* d) {
    ASSERT_TRUE(WaitForListing(d, {"old.bmp"}));
    TypeAndEnter(d, "old.bmp");
  });
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), Path("old.bmp"));
  EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(DialogTest, EachRunStartsWithTheLastNameAndCancelKeepsIt) {
  TSaveDialog save(nullptr);
  save.SetDefaultExt(".bmp");
  WhenDialogOpens([&](QFileDialog* d) {
    EXPECT_EQ(NameEdit(d)->text(), "");  // none the first time
    TypeAndEnter(d, dir.filePath("one"));
  });
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), Path("one.bmp"));

  WhenDialogOpens([&](QFileDialog* d) {
    EXPECT_EQ(NameEdit(d)->text(), "one.bmp");
    EXPECT_EQ(d->directory().absolutePath(), dir.path());
    NameEdit(d)->setText("two");
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(save.FileName(), Path("one.bmp"));

  WhenDialogOpens([&](QFileDialog* d) {
    EXPECT_EQ(NameEdit(d)->text(), "one.bmp");
    QTest::keyClick(NameEdit(d), Qt::Key_Return);
  });
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName(), Path("one.bmp"));
}

TEST_F(DialogTest, OpenTakesATypedNameOfAFileThatDoesNotExist) {
  TOpenPictureDialog open(nullptr);
  open.SetInitialDir(Folder());
  WhenDialogOpens([&](QFileDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Open");
    TypeAndEnter(d, "missing.bmp");
  });
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName(), Path("missing.bmp"));
}

TEST_F(DialogTest, PictureDialogListsThePictureKindsWithAllFirst) {
  for (const char* name : {"a.bmp", "b.ico", "c.emf", "d.wmf", "e.txt", "F.BMP"}) MakeFile(name);
  TOpenPictureDialog open(nullptr);
  open.SetInitialDir(Folder());
  WhenDialogOpens([&](QFileDialog* d) {
    auto* kinds = d->findChild<QComboBox*>("fileTypeCombo");
    QStringList shown;
    for (int i = 0; i < kinds->count(); ++i) shown << kinds->itemText(i);
    EXPECT_EQ(shown, (QStringList{"All (*.bmp;*.ico;*.emf;*.wmf)", "Bitmaps (*.bmp)", "Icons (*.ico)",
                                  "Enhanced Metafiles (*.emf)", "Metafiles (*.wmf)"}));
    EXPECT_EQ(kinds->currentIndex(), 0);
    EXPECT_TRUE(WaitForListing(d, {"a.bmp", "b.ico", "c.emf", "d.wmf", "F.BMP"})) << Listed(d).join(' ').toStdString();
    // The user picks "Icons" with the keyboard.
    kinds->setFocus();
    QTest::keyClick(kinds, Qt::Key_Down);
    QTest::keyClick(kinds, Qt::Key_Down);
    EXPECT_EQ(kinds->currentText(), "Icons (*.ico)");
    EXPECT_TRUE(WaitForListing(d, {"b.ico"})) << Listed(d).join(' ').toStdString();
    TypeAndEnter(d, "b.ico");
  });
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName(), Path("b.ico"));
  EXPECT_EQ(open.FilterIndex(), 3);
}

TEST_F(DialogTest, PreviewShowsBitmapsOnly) {
  {
    // Wider than the preview, red on the left and blue on the right, so a
    // lost aspect or swapped channels show.
    TBitmap wide;
    wide.SetSize(400, 100);
    wide.Canvas()->Brush()->SetColor(clRed);
    wide.Canvas()->FillRect(Rect(0, 0, 200, 100));
    wide.Canvas()->Brush()->SetColor(clBlue);
    wide.Canvas()->FillRect(Rect(200, 0, 400, 100));
    wide.SaveToFile(Path("wide.bmp"));
  }
  MakeFile("icon.ico", QByteArray("\0\0\1\0\1\0", 6));
  MakeFile("broken.bmp", "BM\x10");
  TOpenPictureDialog open(nullptr);
  open.SetInitialDir(Folder());
  WhenDialogOpens([&](QFileDialog* d) {
    auto* preview = d->findChild<QWidget*>("picturePreview");
    ASSERT_NE(preview, nullptr);
    auto* image = preview->findChild<QLabel*>("previewImage");
    auto* size = preview->findChild<QLabel*>("previewSize");
    ASSERT_TRUE(image && size);
    EXPECT_TRUE(preview->isVisible());
    ASSERT_TRUE(WaitForListing(d, {"broken.bmp", "icon.ico", "wide.bmp"}));

    ClickListed(d, "wide.bmp");
    const QImage shown = image->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), image->width());
    EXPECT_NEAR(double(shown.width()) / shown.height(), 4.0, 0.15);
    EXPECT_EQ(shown.pixelColor(shown.width() / 4, shown.height() / 2), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(shown.width() * 3 / 4, shown.height() / 2), QColor(0, 0, 255));
    EXPECT_EQ(size->text(), "400 x 100");

    for (const char* other : {"icon.ico", "broken.bmp"}) {
      ClickListed(d, other);
      EXPECT_TRUE(image->pixmap().isNull()) << other;
      EXPECT_EQ(size->text(), "(None)") << other;
    }
    QTest::keyClick(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName(), "");
}

// A file whose contents do not come (a stalled mount, /proc/kmsg): every
// open or read of it is held for a while, which would freeze the program.
// Typing its folder into either dialog lists it with a type, and neither
// the file list on the GUI thread nor its own thread opens it.
TEST_F(DialogTest, DescribingFilesNeverReadsThem) {
  MakeFile("stalled", "BM and more");  // no extension: only its contents would tell its type
  MakeFile("picture.bmp");
  FileAccessGate gate(Path("stalled"), FAN_OPEN_PERM | FAN_ACCESS_PERM,
                      [](pid_t) { std::this_thread::sleep_for(std::chrono::seconds(3)); });
  SKIP_UNLESS_CI(gate.Why);
  TOpenPictureDialog open(nullptr);
  TSaveDialog save(nullptr);
  for (TOpenDialog* dialog : {static_cast<TOpenDialog*>(&open), static_cast<TOpenDialog*>(&save)}) {
    WhenDialogOpens([&](QFileDialog* d) {
      QLineEdit* edit = NameEdit(d);
      QTest::mouseClick(edit, Qt::LeftButton);
      QTest::keyClicks(edit, dir.path() + "/");
      // The file list knows the file's type once its information is in.
      auto* model = d->findChild<QFileSystemModel*>();
      ASSERT_NE(model, nullptr);
      const QString stalled = dir.filePath("stalled");
      EXPECT_TRUE(QTest::qWaitFor([&] { return !model->type(model->index(stalled)).isEmpty(); }, 10000));
      QTest::keyClick(d, Qt::Key_Escape);
      if (d->isVisible()) QTest::keyClick(d, Qt::Key_Escape);  // the first may close the completion list
    });
    // Closing the dialog has ended its file-information thread: whatever
    // either thread did to the file is counted by now.
    EXPECT_FALSE(dialog->Execute());
    EXPECT_EQ(gate.Accesses, 0) << "the file was opened to describe it";
  }
}

}  // namespace
