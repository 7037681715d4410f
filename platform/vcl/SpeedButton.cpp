/*
 * Keeps a speed button's down state in FDown and copies it to the toolkit widget through ShowDown.
 * A click travels from the widget's signal to DispatchClick, which updates the group before
 * calling OnClick. Button and widget point at each other until the button's destructor detaches
 * the widget.
 */
#include "SpeedButton.h"

#include "Guard.h"
#include "QtWidgets_p.h"


namespace vcl {

SpeedWidget::SpeedWidget(TSpeedButton* button) : FButton(button) {
  EnsureToolkit();
  // setChecked has no effect on a button that is not checkable, so ShowDown depends on this.
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(this, &QToolButton::clicked, this, [this] {
    if (FButton) FButton->DispatchClick();
  });
}

}  // namespace vcl

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner, new vcl::SpeedWidget(this)) {}

TSpeedButton::~TSpeedButton() {
  if (auto* w = static_cast<vcl::SpeedWidget*>(Widget())) w->Detach();
}

void TSpeedButton::SetGroupIndex(int index) {
  FGroupIndex = index;
  // The new index is already stored, so ReleaseOthers compares against the group being joined.
  if (FGroupIndex == 0) FDown = false;
  if (FDown) ReleaseOthers();
  ShowDown();
}

void TSpeedButton::SetDown(bool down) {
  if (!down || FDown || FGroupIndex == 0) return;
  FDown = true;
  ReleaseOthers();
  ShowDown();
}

void TSpeedButton::ReleaseOthers() {
  if (!Parent() || FGroupIndex == 0) return;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
    if (other && other != this && other->FGroupIndex == FGroupIndex && other->FDown) {
      // Set directly, because SetDown(false) is ignored.
      other->FDown = false;
      other->ShowDown();
    }
  }
}

void TSpeedButton::ShowDown() {
  if (auto* w = static_cast<vcl::SpeedWidget*>(Widget())) w->setChecked(FDown);
}

bool TSpeedButton::ReadProperty(const std::string& name, const TValue& value, TReader& reader) {
  // GroupIndex has to be read before Down: SetDown(true) does nothing while the index is 0.
  if (name == "GroupIndex") SetGroupIndex(int(IntValue(value)));
  else if (name == "Down") SetDown(BoolValue(value));
  else return TControl::ReadProperty(name, value, reader);
  return true;
}

void TSpeedButton::DispatchClick() {
  if (Destroying()) return;
  vcl::Guarded([&] {
    SetDown(true);
    CallEvent(OnClick, this);
  });
}

void TSpeedButton::CaptionChanged() {
  if (auto* w = static_cast<vcl::SpeedWidget*>(Widget())) w->setText(QString::fromStdString(Caption()));
}
