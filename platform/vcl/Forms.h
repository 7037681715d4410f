// Forms, the application object with its message loop and default error
// display.
#pragma once

#include "Controls.h"
#include "WinApi.h"

#include <memory>
#include <new>
#include <string>

class QApplication;
class TMainMenu;
class QMainWindow;

enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter };

// A top-level window. Its children are placed in its client area.
class TForm : public TWinControl {
public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  bool ReadProperty(const std::string& name, const TValue& value, TReader& reader) override;

  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState state);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition position) { FPosition = position; }
  TMainMenu* Menu() const { return FMenu; }
  void SetMenu(TMainMenu* menu);

  void Show();
  void Close();

  QWidget* ClientWidget() const override;
  QMainWindow* Window() const;

  // The form's window handle, made when first asked for. Messages sent or
  // posted to it reach its current window procedure, by default the form's
  // own (which answers 0).
  HWND Handle();
  bool HandleAllocated() const { return FHandle != 0; }

  // Called by the toolkit when the user closes the window.
  void DispatchClose();

protected:
  void CaptionChanged() override;

private:
  void DestroyHandle();

  TMainMenu* FMenu = nullptr;
  HWND FHandle = 0;
  WNDPROC FDefaultProc = 0;
  TWindowState FWindowState = wsNormal;
  TPosition FPosition = poDesigned;
  QPointer<QWidget> FClient;
};

class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;

  // Makes the toolkit's application object; call before anything else.
  void Initialize();

  // Makes a form, stores it in `reference` before its constructor's body
  // has finished, and makes the first one the main form.
  template <class T>
  void CreateForm(T*& reference) {
    // The reference holds the form while its constructor runs, so code the
    // constructor calls can already reach the form through it.
    void* memory = ::operator new(sizeof(T));
    reference = static_cast<T*>(memory);
    try {
      new (memory) T(this);
    } catch (...) {
      reference = nullptr;
      ::operator delete(memory);
      throw;
    }
    if (!FMainForm) FMainForm = reference;
  }

  // Shows the main form and dispatches messages until the application
  // terminates; closing the main form terminates it.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Dispatches the messages that are waiting, then returns.
  void ProcessMessages();

  TForm* MainForm() const { return FMainForm; }
  // The program file's name without directory and from its first "." on,
  // every letter after the first in lower case.
  const std::string& Title() const { return FTitle; }

  // The default error display: releases the pointer, shows the message in a
  // box with a stop icon, an OK button and the title as caption.
  void ShowException(const std::string& message);
  void HandleException(const std::exception& error);

private:
  friend class TForm;
  std::unique_ptr<QApplication> FQtApp;
  TForm* FMainForm = nullptr;
  std::string FTitle;
  bool FTerminated = false;
};

extern TApplication* Application;

// The title rule applied to a path (exposed for tests).
std::string ApplicationTitleFromPath(const std::string& path);
// The text the error display shows for a message: a full stop is added when
// the message is not empty and its last character sorts after ".".
std::string ErrorDisplayText(const std::string& message);
