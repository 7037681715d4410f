#include "Dialogs.h"

#include "Forms.h"
#include "QtWidgets_p.h"

#include <QMessageBox>

void ShowMessage(const std::string& text) {
  vcl::EnsureToolkit();
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Application->Title()), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}
