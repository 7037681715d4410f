#include "Registry.h"

#include "Classes.h"
#include "ExtCtrls.h"

void RegisterStandardClasses() {
  RegisterClass<TPanel>("TPanel");
}
