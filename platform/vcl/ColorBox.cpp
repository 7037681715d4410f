/*
 * Fills a Qt combo box with named colours and keeps each one's value as item data beside its name.
 * Lookups by colour, reads of the selection and painting all go through that data. Swatches are
 * not stored in the items: the delegate makes them for the open list and the widget's own paint
 * handler for the closed box. A pick by the user travels from the widget to DispatchSelect, which
 * compares it with FIndex, the index that SetSelected also writes, before it calls OnChange.
 */
#include "ColorBox.h"

#include "Accessibility.h"
#include "Guard.h"
#include "QtWidgets_p.h"

#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <algorithm>
#include <stdexcept>

namespace {

// The list leaves out the last two names of the table, clNone and
// clDefault.
constexpr int kListedColors = 50;

// Writers and readers of the item data must agree on this role and on the unsigned integer type
// stored under it.
constexpr int kColorRole = Qt::UserRole;

TColor ItemColor(const QModelIndex& index) { return TColor(index.data(kColorRole).toUInt()); }

// A swatch in the colour's current value, framed in black.
QIcon Swatch(TColor color, QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::black);
  QPainter painter(&pixmap);
  // Starting at (1, 1) and taking 2 off each side leaves a one-pixel frame: a 21 by 14 swatch gets
  // a 19 by 12 fill.
  painter.fillRect(QRect(QPoint(1, 1), size - QSize(2, 2)), ToQColor(color));
  return QIcon(pixmap);
}

// Three units wide for two high, in whole pixels and never lower than 8: a font height of 16 gives
// 21 by 14, and a tiny font gives 12 by 8.
QSize SwatchSize(const QFontMetrics& metrics) {
  const int h = std::max(8, metrics.height() - 2);
  return QSize(h * 3 / 2, h);
}

// Draws each entry's swatch when it is painted, so system colours follow
// the desktop.
class SwatchDelegate : public QStyledItemDelegate {
public:
  // The height is passed by pointer, so the delegate reads the current value whenever it is asked
  // for a size. The pointed-to int must outlive its use here.
  SwatchDelegate(QObject* parent, const int* itemHeight)
      : QStyledItemDelegate(parent), FItemHeight(itemHeight) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The set height is only a lower limit: with 16 set and a style that wants 20, the entry is 20
    // high.
    size.setHeight(std::max(size.height(), *FItemHeight));
    return size;
  }

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->decorationSize = SwatchSize(option->fontMetrics);
    option->icon = Swatch(ItemColor(index), option->decorationSize);
    // The items carry no icon of their own, so the base call leaves this flag unset, and without
    // it the style would not draw the swatch.
    option->features |= QStyleOptionViewItem::HasDecoration;
  }

private:
  const int* FItemHeight;
};

}  // namespace

namespace vcl {

class ColorWidget : public QComboBox {
public:
  explicit ColorWidget(TColorBox* box) : FBox(box) {
    EnsureToolkit();
    setEditable(false);
    setMaxVisibleItems(8);
    setItemDelegate(new SwatchDelegate(this, &ItemHeight));
    const auto& names = ColorNames();
    for (int i = 0; i < kListedColors; ++i)
      addItem(QString::fromLatin1(names[std::size_t(i)].Name), QVariant(uint(names[std::size_t(i)].Value)));
    setCurrentIndex(0);
    // Assistive technology names the box by its selected colour; the
    // toolkit announces a new selection, but not that new name.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { vcl::AccessibleNameChanged(this); });
    // Only the user's choices arrive here, also a re-pick of the selected
    // entry, which the box filters out.
    connect(this, &QComboBox::activated, this, [this](int index) {
      if (FBox) FBox->DispatchSelect(index);
    });
  }
  void Detach() { FBox = nullptr; }

  int ItemHeight = 16;

protected:
  // The closed box shows the selected entry the way the list does.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // With no entry selected there is no colour to show, so the label is drawn without a swatch.
    if (currentIndex() >= 0) {
      option.iconSize = SwatchSize(fontMetrics());
      option.currentIcon = Swatch(TColor(currentData(kColorRole).toUInt()), option.iconSize);
    }
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }

private:
  TColorBox* FBox;
};

}  // namespace vcl

TColorBox::TColorBox(TComponent* AOwner) : TWinControl(AOwner, new vcl::ColorWidget(this)) {}

TColorBox::~TColorBox() {
  // The base destructor deletes the widget later, so the back pointer is cleared first and no late
  // signal can reach a half-destroyed box.
  if (vcl::ColorWidget* b = Box()) b->Detach();
}

vcl::ColorWidget* TColorBox::Box() const { return static_cast<vcl::ColorWidget*>(Widget()); }

TColor TColorBox::Selected() const {
  const vcl::ColorWidget* b = Box();
  if (!b || b->currentIndex() < 0) return clBlack;
  return TColor(b->currentData(kColorRole).toUInt());
}

void TColorBox::SetSelected(TColor color) {
  vcl::ColorWidget* b = Box();
  if (!b) return;
  // A colour that is not listed gives -1, which clears the selection; any later pick then differs
  // from FIndex and counts as a change. FIndex is set here too, so picking the entry the program
  // has just selected fires nothing.
  FIndex = b->findData(QVariant(uint(color)), kColorRole);
  b->setCurrentIndex(FIndex);
}

int TColorBox::ItemCount() const { return Box() ? Box()->count() : 0; }

namespace {

void CheckIndex(int index, int count) {
  if (index < 0 || index >= count)
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

TColor TColorBox::Colors(int index) const {
  // Without a widget the count is 0, so every index throws here and Box() is not dereferenced when
  // null.
  CheckIndex(index, ItemCount());
  return TColor(Box()->itemData(index, kColorRole).toUInt());
}

std::string TColorBox::ColorNames(int index) const {
  CheckIndex(index, ItemCount());
  return Box()->itemText(index).toStdString();
}

int TColorBox::ItemHeight() const { return Box() ? Box()->ItemHeight : 0; }

void TColorBox::SetItemHeight(int height) {
  if (vcl::ColorWidget* b = Box()) b->ItemHeight = height;
}

int TColorBox::DropDownCount() const { return Box() ? Box()->maxVisibleItems() : 0; }

void TColorBox::SetDropDownCount(int count) {
  if (vcl::ColorWidget* b = Box()) b->setMaxVisibleItems(count);
}

bool TColorBox::ReadProperty(const std::string& name, const TValue& value, TReader& reader) {
  if (name == "Selected") {
    TColor color;
    // A number is taken as the colour value itself, anything else as a colour identifier. An
    // unknown identifier throws before the selection is touched.
    if (const auto* i = std::get_if<std::int64_t>(&value)) color = TColor(*i);
    else if (!IdentToColor(IdentValue(value), color))
      throw std::invalid_argument("Invalid property value: " + IdentValue(value));
    SetSelected(color);
  } else if (name == "ItemHeight") SetItemHeight(int(IntValue(value)));
  else if (name == "DropDownCount") SetDropDownCount(int(IntValue(value)));
  else if (name == "OnChange") OnChange = reader.Method<TNotifyEvent>(value);
  else return TWinControl::ReadProperty(name, value, reader);
  return true;
}

void TColorBox::DispatchSelect(int index) {
  if (Destroying()) return;
  if (index == FIndex) return;
  // Stored before the handler runs, so a handler that calls SetSelected has the last word on
  // FIndex.
  FIndex = index;
  vcl::Guarded([&] {
    CallEvent(OnChange, this);
  });
}
