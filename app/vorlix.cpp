// The program block.
#include "Forms.h"
#include "main.h"

int main() {
  Application->Initialize();
  // Comes before Run, so the form exists when events start arriving.
  Application->CreateForm(VorlixForm);
  Application->Run();
  return 0;
}
