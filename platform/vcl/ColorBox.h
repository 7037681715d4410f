// Colour boxes: a drop-down list of named colours, each with a swatch.
#pragma once

#include "Controls.h"

#include <string>

namespace vcl {
class ColorWidget;
}

// A drop-down list that cannot be edited, of the 16 standard, 4 extended
// and 30 system colours in the platform's table order. A system entry's
// swatch shows the desktop's current colour for its role, while Selected
// gives the role itself. OnChange fires after each change of the selection
// that the user makes, not when the program sets it.
class TColorBox : public TWinControl {
public:
  explicit TColorBox(TComponent* AOwner);
  ~TColorBox() override;

  // The selected entry's colour; clBlack when no entry is selected.
  TColor Selected() const;
  // Selects the entry of that colour, or none when the list has no such
  // entry.
  void SetSelected(TColor color);
  int ItemCount() const;
  TColor Colors(int index) const;
  std::string ColorNames(int index) const;
  // Height of a list entry; the toolkit's own look may make entries taller.
  int ItemHeight() const;
  void SetItemHeight(int height);
  int DropDownCount() const;
  void SetDropDownCount(int count);

  bool ReadProperty(const std::string& name, const TValue& value, TReader& reader) override;

  TNotifyEvent OnChange;

  // Called by the toolkit widget when the user picks an entry.
  void DispatchSelect(int index);

private:
  vcl::ColorWidget* Box() const;

  int FIndex = 0;  // the selection the program last knew of
};
