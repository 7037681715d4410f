#include "ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

ModalBoxAnswerer::ModalBoxAnswerer() {
  FTimer.setInterval(5);
  QObject::connect(&FTimer, &QTimer::timeout, [this] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    Boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), int(box->icon())});
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      ok->click();
    else
      box->reject();
  });
  FTimer.start();
}

ModalBoxAnswerer::~ModalBoxAnswerer() { FTimer.stop(); }
