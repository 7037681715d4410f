// The main form.
#pragma once

#include "Forms.h"
#include "VorlixPanel.h"

class TVorlixForm : public TForm {
public:
  explicit TVorlixForm(TComponent* AOwner);

private:
  TVorlixPanel* DrawPanel = nullptr;
};

extern TVorlixForm* VorlixForm;
