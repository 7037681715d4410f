// Answers modal boxes and file dialogs the way a user would: reads what
// each message box says and presses its OK button; types the next queued
// name into a file dialog and presses Enter, or cancels it.
#pragma once

#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWindow;

struct SeenBox {
  std::string Title;
  std::string Text;
  int Icon = 0;  // QMessageBox::Icon
  QWindow* Owner = nullptr;  // the window it is the transient of
};

class ModalBoxAnswerer {
public:
  ModalBoxAnswerer();
  ~ModalBoxAnswerer();

  // The next file dialog gets this name typed in, or is cancelled.
  void TypeIntoNextFileDialog(const std::string& name) { FFileAnswers.push_back(name); }
  void CancelNextFileDialog() { FFileAnswers.push_back(std::nullopt); }

  // Runs while a message box is open, before it is answered.
  std::function<void()> WhileBoxOpen;

  std::vector<SeenBox> Boxes;
  // What each file dialog showed when it opened: its directory and the name
  // in its name field.
  std::vector<std::string> FileDialogStartNames;
  std::vector<QWindow*> FileDialogOwners;
  int UnexpectedFileDialogs = 0;

private:
  void Poll();
  QTimer FTimer;
  std::deque<std::optional<std::string>> FFileAnswers;
  bool FInDialog = false;
};
