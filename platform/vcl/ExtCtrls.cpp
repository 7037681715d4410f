/*
 * A container panel that draws a bevel along its edges; setting the bevel, from code or by
 * property name, requests a repaint.
 */
#include "ExtCtrls.h"

#include <stdexcept>

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {}

void TPanel::SetBevelOuter(TBevelCut bevel) {
  FBevelOuter = bevel;
  Invalidate();
}

bool TPanel::ReadProperty(const std::string& name, const TValue& value, TReader& reader) {
  if (name == "BevelOuter") {
    const std::string& ident = IdentValue(value);
    if (ident == "bvNone") SetBevelOuter(bvNone);
    else if (ident == "bvLowered") SetBevelOuter(bvLowered);
    else if (ident == "bvRaised") SetBevelOuter(bvRaised);
    else throw std::invalid_argument("Invalid property value: " + ident);
    return true;
  }
  return TCustomControl::ReadProperty(name, value, reader);
}

void TPanel::Paint() {
  // Under two pixels, opposite edges would fall on the same line.
  if (FBevelOuter == bvNone || Width() < 2 || Height() < 2) return;
  TCanvas* canvas = Canvas();
  const int right = Width() - 1, bottom = Height() - 1;
  // Lowered swaps the two colours, so the top and left edges take the shadow.
  const TColor light = FBevelOuter == bvRaised ? clBtnHighlight : clBtnShadow;
  const TColor dark = FBevelOuter == bvRaised ? clBtnShadow : clBtnHighlight;
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetColor(light);
  canvas->MoveTo(0, bottom);
  canvas->LineTo(0, 0);
  canvas->LineTo(right, 0);
  canvas->Pen()->SetColor(dark);
  canvas->MoveTo(right, 0);
  canvas->LineTo(right, bottom);
  // For a 10 by 5 panel this runs from (9,4) to x -1, one past the left edge.
  canvas->LineTo(-1, bottom);
}
