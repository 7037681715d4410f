// The window that a message box or dialog belongs to. Private to the
// platform layer.
#pragma once

#include <QMessageBox>
#include <QWidget>

#include <string>

namespace vcl {

// As on Windows, the active window; while none is, the window the user
// was at (the modal one, the main form, the one form shown).
// Before any window shows (a box during start-up) there is none. A box with
// an owner is its transient (X11) or child toplevel (Wayland), so desktops
// centre it on that window and keep it above.
QWidget* OwnerWindow();

// A modal box with an OK button, owned by OwnerWindow(); returns when the
// user has closed it.
void RunMessageBox(QMessageBox::Icon icon, const std::string& title, const std::string& text);

}  // namespace vcl
