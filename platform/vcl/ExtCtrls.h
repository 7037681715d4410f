// Panels.
#pragma once

#include "Controls.h"

#include <string>

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A plain container with a one-pixel bevel around its edge.
class TPanel : public TCustomControl {
public:
  explicit TPanel(TComponent* AOwner);

  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut bevel);
  bool ReadProperty(const std::string& name, const TValue& value, TReader& reader) override;

protected:
  void Paint() override;

private:
  TBevelCut FBevelOuter = bvRaised;
};
