#include "main.h"

TVorlixForm* VorlixForm = nullptr;

TVorlixForm::TVorlixForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Vorlix");
  SetBounds(82, 145, 638, 375);
  SetPosition(poDesktopCenter);
  SetWindowState(wsMaximized);

  DrawPanel = new TVorlixPanel(this);
  DrawPanel->SetParent(this);
  DrawPanel->SetTop(4);
  DrawPanel->SetLeft(4);
  DrawPanel->SetWidth(Width() - 16);
  DrawPanel->SetHeight(Height() - 16);
  DrawPanel->SetAlign(alClient);
}
