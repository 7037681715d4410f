#include "ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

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
    Boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), int(box->icon())});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      ok->click();
    else
      box->reject();
    return;
  }
  if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    FileDialogStartNames.push_back(edit ? edit->text().toStdString() : std::string());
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
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(*answer));
    QTest::keyClick(edit, Qt::Key_Return);
  }
}
