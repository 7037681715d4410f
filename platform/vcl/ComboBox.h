// Editable drop-down boxes: a line of text with a list of choices below it.
#pragma once

#include "Controls.h"
#include "SysUtils.h"

#include <string>
#include <vector>

class TComboBox;

namespace vcl {
class ComboWidget;
}

class EStringListError : public Exception {
  using Exception::Exception;
};

// The choices of a combo box, in list order.
class TComboBoxStrings {
public:
  // Appends a choice and gives its index; the box's text stays as it is.
  int Add(const std::string& s);
  int Count() const { return int(FStrings.size()); }
  // Throws EStringListError for an index outside the list.
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  // Removes every choice and empties the box's text.
  void Clear();
  int IndexOf(const std::string& s) const;

private:
  friend class TComboBox;
  explicit TComboBoxStrings(TComboBox* box) : FBox(box) {}

  TComboBox* FBox;
  std::vector<std::string> FStrings;
};

// An editable drop-down box. OnChange fires after each change of the text
// that the user makes: typing, deleting, cutting, pasting, or choosing a
// choice from the list (the text has taken the choice by then). Changes by
// the program (SetText, Items) fire nothing.
class TComboBox : public TWinControl {
public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;

  std::string Text() const;
  void SetText(const std::string& text);
  TComboBoxStrings* Items() { return &FItems; }
  const TComboBoxStrings* Items() const { return &FItems; }
  // Height of a list entry as stored; the toolkit's own look decides it.
  int ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int height) { FItemHeight = height; }
  // How many choices the open list shows at a time.
  int DropDownCount() const;
  void SetDropDownCount(int count);

  bool ReadProperty(const std::string& name, const TValue& value, TReader& reader) override;

  TNotifyEvent OnChange;

  // Called by the toolkit widget after a change by the user.
  void DispatchChange();

private:
  friend class TComboBoxStrings;
  vcl::ComboWidget* Combo() const;

  TComboBoxStrings FItems{this};
  int FItemHeight = 13;
};
