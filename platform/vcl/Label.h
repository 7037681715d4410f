// Labels: a line of text on an opaque background.
#pragma once

#include "Controls.h"

#include <QFont>
#include <QSize>

#include <string>
#include <unordered_map>

namespace vcl {
class LabelWidget;
}

// Shows its caption from its top-left corner in Font.Color over its
// background colour. With AutoSize (the default) it takes the size of its
// text, keeping its left edge; by default (ParentColor) the background is
// its parent's colour. Labels made later cover earlier ones where they
// overlap.
class TLabel : public TControl {
public:
  explicit TLabel(TComponent* AOwner);
  ~TLabel() override;

  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool value);
  // The colour the background is painted in: the parent's with
  // ParentColor, else the label's own.
  TColor BackgroundColor() const;

  // Sizes the label to its caption when AutoSize is on.
  void AdjustBounds();
  // Forgets the text sizes measured so far (the font or the screen changed).
  void ForgetTextSizes() { FTextSizes.clear(); }

  bool ReadProperty(const std::string& name, const TValue& value, TReader& reader) override;
  void Loaded() override;

protected:
  void CaptionChanged() override;
  void FontChanged() override;
  void ColorChanged() override;

private:
  bool FAutoSize = true;
  bool FParentColor = true;
  // A read-out that changes with every pen packet takes a few hundred
  // captions over and over, and measuring one lays its text out anew:
  // the sizes measured in the font they were measured in.
  QFont FTextSizesFont;
  std::unordered_map<std::string, QSize> FTextSizes;
};
