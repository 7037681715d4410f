#include "ComboBox.h"

#include "Accessibility.h"
#include "Guard.h"
#include "QtWidgets_p.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace vcl {

// The toolkit's editable combo box, reporting only the user's changes.
class ComboWidget : public QComboBox {
public:
  explicit ComboWidget(TComboBox* box) : FBox(box) {
    EnsureToolkit();
    setEditable(true);
    // The text is what the user typed: no completion from the list, and
    // Return adds nothing to it.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(8);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { Changed(); });
    // Assistive technology names an editable box by its text.
    connect(this, &QComboBox::editTextChanged, this, [this] { vcl::AccessibleNameChanged(this); });
    // A choice from the list arrives once the text has taken it. Return on a
    // text that matches an entry also "activates" it, but changes nothing.
    connect(this, &QComboBox::activated, this, [this](int index) {
      if (!FReturning && index >= 0) Changed();
    });
  }
  void Detach() { FBox = nullptr; }

  void showPopup() override {
    SelectEntryOfText();
    QComboBox::showPopup();
  }

protected:
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown: SelectEntryOfText(); break;
      default: break;
    }
    FReturning = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QComboBox::keyPressEvent(event);
    FReturning = false;
  }
  void wheelEvent(QWheelEvent* event) override {
    SelectEntryOfText();
    QComboBox::wheelEvent(event);
  }

private:
  // The open list and the arrow keys start from the entry the text names,
  // or from before the first one when it names none.
  void SelectEntryOfText() {
    const QString text = currentText();
    const int match = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (match == currentIndex()) return;
    setCurrentIndex(match);
    if (lineEdit()->text() != text) lineEdit()->setText(text);
  }

  void Changed() {
    if (FBox) FBox->DispatchChange();
  }

  TComboBox* FBox;
  bool FReturning = false;
};

}  // namespace vcl

// ---- TComboBoxStrings

int TComboBoxStrings::Add(const std::string& s) {
  FStrings.push_back(s);
  if (vcl::ComboWidget* c = FBox->Combo()) {
    // The toolkit selects the first entry added to an empty list, and with
    // it takes over its text; the box keeps its own.
    const QString text = c->currentText();
    const int index = c->currentIndex();
    c->addItem(QString::fromStdString(s));
    if (c->currentIndex() != index) c->setCurrentIndex(index);
    if (c->currentText() != text) c->setEditText(text);
  }
  return Count() - 1;
}

const std::string& TComboBoxStrings::Strings(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return FStrings[std::size_t(index)];
}

void TComboBoxStrings::Clear() {
  FStrings.clear();
  if (vcl::ComboWidget* c = FBox->Combo()) {
    c->clear();
    c->setEditText(QString());
  }
}

int TComboBoxStrings::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (FStrings[std::size_t(i)] == s) return i;
  return -1;
}

// ---- TComboBox

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner, new vcl::ComboWidget(this)) {}

TComboBox::~TComboBox() {
  if (vcl::ComboWidget* c = Combo()) c->Detach();
}

vcl::ComboWidget* TComboBox::Combo() const { return static_cast<vcl::ComboWidget*>(Widget()); }

std::string TComboBox::Text() const {
  const vcl::ComboWidget* c = Combo();
  return c ? c->currentText().toStdString() : std::string();
}

void TComboBox::SetText(const std::string& text) {
  if (vcl::ComboWidget* c = Combo()) c->setEditText(QString::fromStdString(text));
}

int TComboBox::DropDownCount() const {
  const vcl::ComboWidget* c = Combo();
  return c ? c->maxVisibleItems() : 0;
}

void TComboBox::SetDropDownCount(int count) {
  if (vcl::ComboWidget* c = Combo()) c->setMaxVisibleItems(count);
}

bool TComboBox::ReadProperty(const std::string& name, const TValue& value, TReader& reader) {
  if (name == "Text") SetText(StringValue(value));
  else if (name == "ItemHeight") SetItemHeight(int(IntValue(value)));
  else if (name == "DropDownCount") SetDropDownCount(int(IntValue(value)));
  else if (name == "OnChange") OnChange = reader.Method<TNotifyEvent>(value);
  else return TWinControl::ReadProperty(name, value, reader);
  return true;
}

void TComboBox::DispatchChange() {
  if (Destroying()) return;
  vcl::Guarded([&] {
    CallEvent(OnChange, this);
  });
}
