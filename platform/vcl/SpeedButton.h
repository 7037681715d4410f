// Speed buttons: tool buttons that can stay down, alone or in a group.
#pragma once

#include "Controls.h"

#include <string>

namespace vcl {
class SpeedWidget;
}

// Buttons with the same nonzero GroupIndex and the same parent form a group
// in which exactly one is down: a click puts the clicked one down and the
// others up, and a click on the one that is down changes nothing. OnClick
// fires for every click released over the button, after the group has
// changed. Setting Down by the program fires nothing. A button in no group
// (GroupIndex 0) never stays down. The buttons take no keyboard focus.
class TSpeedButton : public TControl {
public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;

  int GroupIndex() const { return FGroupIndex; }
  // Joining a group while down puts the group's other buttons up.
  void SetGroupIndex(int index);
  bool Down() const { return FDown; }
  // Putting the down button of a group up is ignored: one stays down.
  void SetDown(bool down);

  bool ReadProperty(const std::string& name, const TValue& value, TReader& reader) override;

  // Called by the toolkit widget when a click is released over it.
  void DispatchClick();

protected:
  void CaptionChanged() override;

private:
  void ShowDown();
  // Puts the other buttons of this one's group up.
  void ReleaseOthers();

  int FGroupIndex = 0;
  bool FDown = false;
};
