// Modal message boxes.
#pragma once

#include <string>

// Shows the text in a modal box with an OK button, captioned with the
// application's title; returns when the user has closed it.
void ShowMessage(const std::string& text);
