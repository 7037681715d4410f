#include "Dialogs.h"

#include "Forms.h"
#include "Owner_p.h"
#include "QtWidgets_p.h"

#include <QApplication>
#include <QPointer>

namespace vcl {

QWidget* OwnerWindow() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  // None is active just after a dialog closed (the toolkit gives its owner
  // the focus back later), or before a compositor activated any window: the
  // modal window that runs, else the main form, else the one form shown.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (TForm* main = Application ? Application->MainForm() : nullptr)
    if (QWidget* window = main->Widget(); window && window->isVisible()) return window;
  QWidget* shown = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || window->windowType() != Qt::Window) continue;
    if (shown) return nullptr;
    shown = window;
  }
  return shown;
}

void RunMessageBox(QMessageBox::Icon icon, const std::string& title, const std::string& text) {
  // Held by a guard: the owner could take the box with it while it runs.
  QPointer<QMessageBox> box = new QMessageBox(icon, QString::fromStdString(title), QString::fromStdString(text),
                                              QMessageBox::Ok, OwnerWindow());
  box->exec();
  delete box.data();
}

}  // namespace vcl

void ShowMessage(const std::string& text) {
  vcl::EnsureToolkit();
  vcl::RunMessageBox(QMessageBox::NoIcon, Application->Title(), text);
}
