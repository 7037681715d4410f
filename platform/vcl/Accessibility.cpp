#include "Accessibility.h"

#include "Label.h"
#include "QtWidgets_p.h"
#include "SpeedButton.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// The text a caption shows: "&" marks the next letter ("&File" shows
// "File"), "&&" shows one "&".
QString ShownText(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (++i == text.size()) break;
    }
    shown += text[i];
  }
  return shown;
}

// A label reads as its caption; a panel as its caption (none for a bare
// toolbar), its size given by its extents like any other object's.
class ControlAccessible : public QAccessibleWidget {
public:
  ControlAccessible(vcl::ControlWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    const TControl* control = static_cast<vcl::ControlWidget*>(widget())->Control();
    return control ? ShownText(control->Caption()) : QString();
  }
};

// Speed buttons of a group act as radio buttons, exactly one down; the one
// that is down reads as checked and pressed, for readers that follow either
// convention. A button in no group is a plain push button.
class SpeedButtonAccessible : public QAccessibleWidget {
public:
  explicit SpeedButtonAccessible(vcl::SpeedWidget* widget)
      : QAccessibleWidget(widget, QAccessible::PushButton) {}

  QAccessible::Role role() const override {
    const TSpeedButton* button = Button();
    return button && button->GroupIndex() != 0 ? QAccessible::RadioButton : QAccessible::PushButton;
  }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    const TSpeedButton* button = Button();
    return button ? ShownText(button->Caption()) : QString();
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (const TSpeedButton* button = Button(); button && button->GroupIndex() != 0) {
      s.checkable = true;
      s.checked = s.pressed = button->Down();
    }
    return s;
  }

  QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }

  void doAction(const QString& action) override {
    // Pressing it is a click, with the same events as one by the mouse.
    if (action == pressAction())
      static_cast<vcl::SpeedWidget*>(widget())->click();
    else
      QAccessibleWidget::doAction(action);
  }

private:
  TSpeedButton* Button() const { return static_cast<vcl::SpeedWidget*>(widget())->Button(); }
};

QAccessibleInterface* Describe(const QString&, QObject* object) {
  if (auto* speed = dynamic_cast<vcl::SpeedWidget*>(object)) return new SpeedButtonAccessible(speed);
  if (auto* widget = dynamic_cast<vcl::ControlWidget*>(object)) {
    const bool label = dynamic_cast<TLabel*>(widget->Control()) != nullptr;
    return new ControlAccessible(widget, label ? QAccessible::StaticText : QAccessible::Pane);
  }
  return nullptr;
}

}  // namespace

namespace vcl {

void InstallAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Describe);
}

void AccessibleNameChanged(QObject* widget) {
  // Nothing is built for it while no assistive technology listens.
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(widget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace vcl
