// A drawing panel on a shown form (offscreen), with pointer input entering
// the way the toolkit delivers it.
#pragma once

#include "Forms.h"
#include "QtWidgets_p.h"
#include "VorlixPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Counts paints before passing them on; tests compare the counts from before and after a step.
class CountingPanel : public TVorlixPanel {
public:
  using TVorlixPanel::TVorlixPanel;
  int Paints = 0;
  int DirectPaints = 0;  // straight into the window's pixels

protected:
  void Paint() override {
    ++Paints;
    // Looked up during the paint, before the base class draws, to tell a direct paint from one
    // through a painter.
    if (static_cast<vcl::ControlWidget*>(Widget())->DirectTarget().Image) ++DirectPaints;
    TVorlixPanel::Paint();
  }
};

class PanelFixture : public ::testing::Test {
protected:
  // The form is larger than the panels opened here. Messages are processed last, so the first
  // layout has sized the picture before a test looks at it.
  void Open(int width, int height) {
    Application->Initialize();
    Form = new TForm(nullptr);
    Form->SetBounds(0, 0, 1200, 1000);
    Panel = new CountingPanel(Form);
    Panel->SetParent(Form);
    Panel->SetBounds(0, 0, width, height);
    Form->Show();
    Application->ProcessMessages();
  }
  void TearDown() override { delete Form; }

  void Press(int x, int y, TMouseButton b = mbLeft) { Panel->DispatchMouseDown(b, 0, x, y); }
  // Reports the left button as held even without a press; inside or outside is judged by the
  // panel's size, not the picture's.
  void Move(int x, int y) { Panel->DispatchMouseMove(ssLeft, x, y, Inside(x, y)); }
  void Release(int x, int y, TMouseButton b = mbLeft) { Panel->DispatchMouseUp(b, 0, x, y, Inside(x, y)); }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < Panel->Width() && y < Panel->Height(); }

  TColor Pixel(int x, int y) { return Panel->DrawCanvas()->Pixels(x, y); }

  // Every pixel of the picture, as colours.
  std::vector<TColor> Picture() {
    // Row by row from the top, so pixel (x, y) is at index y * width + x.
    std::vector<TColor> out;
    for (int y = 0; y < Panel->Bitmap->Height(); ++y)
      for (int x = 0; x < Panel->Bitmap->Width(); ++x) out.push_back(Pixel(x, y));
    return out;
  }

  TForm* Form = nullptr;
  CountingPanel* Panel = nullptr;
};
