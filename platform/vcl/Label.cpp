#include "Label.h"

#include "QtWidgets_p.h"

#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <cstring>
#include <string>
#include <unordered_map>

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
    const QColor background = ToQColor(FLabel->BackgroundColor()), color = ToQColor(FLabel->Font().Color);
    // Into the window's own pixels where it can, with no painter opened.
    if (const DirectPaint direct = DirectTarget(); direct.Image && !direct.Clip.isEmpty())
      if (const QImage* face = Face(direct.Image->format(), direct.Scale, background, color)) {
        Copy(*face, direct);
        return;
      }
    QPainter painter(this);
    const QImage::Format format = ImageFormat(painter);
    if (const QImage* face = format != QImage::Format_Invalid ? Face(format, 1, background, color) : nullptr) {
      painter.drawImage(0, 0, *face);
      return;
    }
    Draw(painter, background, color);
  }
  void changeEvent(QEvent* event) override {
    if (FLabel && event->type() == QEvent::FontChange) FLabel->AdjustBounds();
    ControlWidget::changeEvent(event);
  }
  bool event(QEvent* event) override {
    // Another screen may measure text otherwise.
    if (FLabel && event->type() == QEvent::ScreenChangeInternal) {
      FLabel->ForgetTextSizes();
      FLabel->AdjustBounds();
      ForgetFaces();
    }
    return ControlWidget::event(event);
  }

private:
  void Draw(QPainter& painter, const QColor& background, const QColor& color) const {
    painter.fillRect(rect(), background);
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                     QString::fromStdString(FLabel->Caption()));
  }

  // The format of the image the painter paints into, where that is reached
  // by a whole-pixel shift; invalid otherwise.
  static QImage::Format ImageFormat(const QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    const QTransform toDevice = painter.deviceTransform();
    if (!device || device->devType() != QInternal::Image || toDevice.type() > QTransform::TxTranslate ||
        toDevice.dx() != qRound(toDevice.dx()) || toDevice.dy() != qRound(toDevice.dy()))
      return QImage::Format_Invalid;
    return static_cast<QImage*>(device)->format();
  }

  // The face's pixels where the label lies in the window's image and may
  // paint, written into the image's bits as its paint engine writes them.
  void Copy(const QImage& face, const DirectPaint& direct) const {
    QImage& image = *direct.Image;
    const QRect place(direct.Offset, face.size());
    auto* bits = const_cast<uchar*>(image.constBits());
    const qsizetype stride = image.bytesPerLine();
    for (const QRect& r : direct.Clip.intersected(place.intersected(image.rect())))
      for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(bits + y * stride + r.left() * 4, face.constScanLine(y - place.top()) + (r.left() - place.left()) * 4,
                    std::size_t(r.width()) * 4);
  }

  // A pressure read-out shows a few hundred captions over and over, one a
  // pen packet, and laying out and drawing text costs more than copying the
  // pixels it gave last time. Where the window's pixels are an image
  // reached by a whole-pixel shift, the caption is drawn once into an image
  // of the same format and pixels to a unit, the same way, and copied from
  // there. Null where that cannot be done.
  const QImage* Face(QImage::Format format, int scale, const QColor& background, const QColor& color) {
    const QSize pixels = size() * scale;
    const std::size_t bytes = std::size_t(pixels.width()) * std::size_t(pixels.height()) * 4;
    if (bytes == 0 || bytes > kMaxFacesBytes / 64) return nullptr;
    if (format != FFacesFormat || scale != FFacesScale || font() != FFacesFont || background != FFacesBackground ||
        color != FFacesColor || layoutDirection() != FFacesDirection || FFacesBytes + bytes > kMaxFacesBytes) {
      ForgetFaces();
      FFacesDirection = layoutDirection();
      FFacesFormat = format;
      FFacesScale = scale;
      FFacesFont = font();
      FFacesBackground = background;
      FFacesColor = color;
    }
    QImage& face = FFaces[FLabel->Caption()];
    if (face.size() != pixels) {
      FFacesBytes -= std::size_t(face.sizeInBytes());
      face = QImage(pixels, format);
      if (face.isNull()) return nullptr;
      face.setDevicePixelRatio(scale);
      FFacesBytes += std::size_t(face.sizeInBytes());
      QPainter on(&face);
      on.setFont(font());
      on.setLayoutDirection(layoutDirection());
      Draw(on, background, color);
    }
    return &face;
  }

  void ForgetFaces() {
    FFaces.clear();
    FFacesBytes = 0;
  }

  static constexpr std::size_t kMaxFacesBytes = 2 << 20;

  TLabel* FLabel;
  QImage::Format FFacesFormat = QImage::Format_Invalid;
  int FFacesScale = 1;
  QFont FFacesFont;
  QColor FFacesBackground, FFacesColor;
  Qt::LayoutDirection FFacesDirection = Qt::LeftToRight;
  std::unordered_map<std::string, QImage> FFaces;
  std::size_t FFacesBytes = 0;
};

}  // namespace vcl

namespace {

// Enough for every reading of a pressure axis of 1024 levels and then some.
constexpr std::size_t kMaxTextSizes = 2048;

}  // namespace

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
  const QFont& font = w->font();
  if (font != FTextSizesFont || FTextSizes.size() >= kMaxTextSizes) {
    FTextSizes.clear();
    FTextSizesFont = font;
  }
  auto [at, added] = FTextSizes.try_emplace(Caption());
  if (added) {
    // An empty caption still keeps the height of a line.
    QString text = QString::fromStdString(Caption());
    if (text.isEmpty()) text = QStringLiteral(" ");
    at->second = QFontMetrics(font).size(Qt::TextShowMnemonic, text);
  }
  // A pressure read-out changes its caption with every pen packet, mostly
  // to one of the same size; the toolkit's geometry change costs even then.
  if (w->size() == at->second && Align() == alNone) return;
  SetBounds(Left(), Top(), at->second.width(), at->second.height());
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
