/*
 * Ties the class names used in stored layouts to their C++ types, one RegisterClass call each; the
 * name is typed separately from the type, so the compiler does not catch a misspelt one.
 */
#include "Registry.h"

#include "Classes.h"
#include "ColorBox.h"
#include "ComboBox.h"
#include "ExtCtrls.h"
#include "FileDialogs.h"
#include "Label.h"
#include "Menus.h"
#include "PictureDialog.h"
#include "SpeedButton.h"

void RegisterStandardClasses() {
  RegisterClass<TPanel>("TPanel");
  RegisterClass<TLabel>("TLabel");
  RegisterClass<TComboBox>("TComboBox");
  RegisterClass<TColorBox>("TColorBox");
  RegisterClass<TSpeedButton>("TSpeedButton");
  RegisterClass<TMainMenu>("TMainMenu");
  RegisterClass<TMenuItem>("TMenuItem");
  RegisterClass<TOpenDialog>("TOpenDialog");
  RegisterClass<TSaveDialog>("TSaveDialog");
  RegisterClass<TOpenPictureDialog>("TOpenPictureDialog");
}
