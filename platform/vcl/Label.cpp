#include "Label.h"

#include "QtWidgets_p.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace vcl {

// The label's window: paints background and caption, and sizes the label
// again when the font it inherits changes.
class LabelWidget : public ControlWidget {
public:
  explicit LabelWidget(TLabel* label) : ControlWidget(label), FLabel(label) {}
  void Detach() {
    FLabel = nullptr;
    ControlWidget::Detach();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    if (!FLabel) return;
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(FLabel->BackgroundColor()));
    painter.setPen(ToQColor(FLabel->Font().Color));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                     QString::fromStdString(FLabel->Caption()));
  }
  void changeEvent(QEvent* event) override {
    if (FLabel && event->type() == QEvent::FontChange) FLabel->AdjustBounds();
    ControlWidget::changeEvent(event);
  }

private:
  TLabel* FLabel;
};

}  // namespace vcl

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new vcl::LabelWidget(this)) { AdjustBounds(); }

TLabel::~TLabel() {
  if (auto* w = static_cast<vcl::LabelWidget*>(Widget())) w->Detach();
}

void TLabel::SetAutoSize(bool value) {
  FAutoSize = value;
  AdjustBounds();
}

void TLabel::SetParentColor(bool value) {
  FParentColor = value;
  Invalidate();
}

TColor TLabel::BackgroundColor() const {
  if (FParentColor && Parent()) return Parent()->Color();
  return Color();
}

void TLabel::AdjustBounds() {
  QWidget* w = Widget();
  if (!FAutoSize || !w) return;
  // An empty caption still keeps the height of a line.
  QString text = QString::fromStdString(Caption());
  if (text.isEmpty()) text = QStringLiteral(" ");
  const QSize size = QFontMetrics(w->font()).size(Qt::TextShowMnemonic, text);
  SetBounds(Left(), Top(), size.width(), size.height());
}

bool TLabel::ReadProperty(const std::string& name, const TValue& value, TReader& reader) {
  if (name == "AutoSize") SetAutoSize(BoolValue(value));
  else if (name == "ParentColor") SetParentColor(BoolValue(value));
  else return TControl::ReadProperty(name, value, reader);
  return true;
}

void TLabel::Loaded() { AdjustBounds(); }

void TLabel::CaptionChanged() {
  AdjustBounds();
  Invalidate();
}

void TLabel::FontChanged() {
  TControl::FontChanged();
  AdjustBounds();
  Invalidate();
}

void TLabel::ColorChanged() { FParentColor = false; }
