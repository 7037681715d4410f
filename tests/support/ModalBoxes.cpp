/*
 * Polls every 5 ms for the active modal widget and answers it from inside the event loop that runs
 * while it is open, so the code that opened it can carry on. A message box is recorded, then
 * WhileBoxOpen runs, then the box is closed; file dialogs use up the queued answers in order. What
 * was seen stays in the public members for the test to check afterwards.
 */
#include "ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

ModalBoxAnswerer::ModalBoxAnswerer() {
  FTimer.setInterval(5);
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
  FTimer.start();
}

ModalBoxAnswerer::~ModalBoxAnswerer() { FTimer.stop(); }

void ModalBoxAnswerer::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    Boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), int(box->icon()),
                     box->windowHandle() ? box->windowHandle()->transientParent() : nullptr});
    if (WhileBoxOpen) {
      FTimer.stop();  // no second answer while this one waits
      WhileBoxOpen();
      FTimer.start();
    }
    // A box without an Ok button is rejected instead, so it does not block the test.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      ok->click();
    else
      box->reject();
    return;
  }
  if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
    if (FInDialog) return;  // answering it already (waiting for focus)
    // The wait for activation below runs the event loop, where the timer can call Poll again for
    // this same dialog. The destructor clears the flag on every return path.
    struct Busy {
      bool& Flag;
      explicit Busy(bool& f) : Flag(f) { Flag = true; }
      ~Busy() { Flag = false; }
    } busy(FInDialog);
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    FileDialogStartNames.push_back(edit ? edit->text().toStdString() : std::string());
    FileDialogOwners.push_back(dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr);
    // With nothing queued the dialog is cancelled and counted, so the test does not hang in it.
    if (FFileAnswers.empty()) {
      ++UnexpectedFileDialogs;
      dialog->reject();
      return;
    }
    const std::optional<std::string> answer = FFileAnswers.front();
    FFileAnswers.pop_front();
    if (!answer || !edit) {
      dialog->reject();
      return;
    }
    // Keys go to the focus, and there is none outside the active window.
    dialog->activateWindow();
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }, 5000)) {
      dialog->reject();
      return;
    }
    QTest::mouseClick(edit, Qt::LeftButton);
    // Selects the name already in the field, so the typed one replaces it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromStdString(*answer));
    QTest::keyClick(edit, Qt::Key_Return);
  }
}
