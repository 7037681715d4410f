// Answers modal message boxes the way a user would: reads what each box
// says and presses its OK button.
#pragma once

#include <QTimer>

#include <string>
#include <vector>

struct SeenBox {
  std::string Title;
  std::string Text;
  int Icon = 0;  // QMessageBox::Icon
};

class ModalBoxAnswerer {
public:
  ModalBoxAnswerer();
  ~ModalBoxAnswerer();

  std::vector<SeenBox> Boxes;

private:
  QTimer FTimer;
};
