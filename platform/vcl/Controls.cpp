#include "Controls.h"

#include "Accessibility.h"
#include "Guard.h"
#include "QtWidgets_p.h"

#include <QBackingStore>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QRegion>
#include <QPainter>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace {

TControl* gCaptureControl = nullptr;

// On X11 the toolkit hands a window's pixels to the server in shared memory,
// and before it paints over pixels it handed over since it last heard from
// the server, it waits for the server to have read them (a round trip). A
// stroke's next move always paints where this one ended, so that wait would
// fall between the next pen sample and its ink. Asking for the same wait
// right after this repaint, once its pixels are on their way, takes it off
// that path: the next repaint then paints without waiting. Nothing is
// painted here (and on other platforms nothing is done).
void SettleBackingStore(QWidget* widget, const QRegion& region) {
  static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  if (!x11) return;
  QWidget* window = widget->window();
  QBackingStore* store = window->backingStore();
  // A translucent window's paint would begin by clearing the region.
  if (!store || window->testAttribute(Qt::WA_TranslucentBackground)) return;
  store->beginPaint(region.translated(widget->mapTo(window, QPoint())));
  store->endPaint();
}

// On Wayland the toolkit keeps a window's pixels in a format with alpha
// and, before each paint, clears the area to be painted to transparent: a
// painter opened on the whole buffer and a fill for each rectangle, every
// pen sample. An opaque window then paints every pixel of that area, opaque,
// so the clearing changes nothing that is shown; once the buffer's pixels
// are called opaque, it is left out. The words stay the same (0xFFRRGGBB in
// both formats), and so does what the compositor is handed. Each buffer the
// toolkit cycles through is changed once it has been painted.
void SkipClearingOpaqueWindow(QWidget* widget) {
  QWidget* window = widget->window();
  if (window->testAttribute(Qt::WA_TranslucentBackground) || window->testAttribute(Qt::WA_NoSystemBackground))
    return;
  QBackingStore* store = window->backingStore();
  QPaintDevice* device = store ? store->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return;
  auto* image = static_cast<QImage*>(device);
  // A shared image would be copied first, and the copy is not the buffer.
  if (image->format() == QImage::Format_ARGB32_Premultiplied && image->isDetached())
    image->reinterpretAsFormat(QImage::Format_RGB32);
}

bool MapButton(Qt::MouseButton qt, TMouseButton& button) {
  switch (qt) {
    case Qt::LeftButton: button = mbLeft; return true;
    case Qt::RightButton: button = mbRight; return true;
    case Qt::MiddleButton: button = mbMiddle; return true;
    default: return false;
  }
}

TShiftState ShiftOf(const QMouseEvent* event) {
  TShiftState shift = 0;
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (mods & Qt::ShiftModifier) shift |= ssShift;
  if (mods & Qt::AltModifier) shift |= ssAlt;
  if (mods & Qt::ControlModifier) shift |= ssCtrl;
  const Qt::MouseButtons buttons = event->buttons();
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

// Rectangles that already lie as a region keeps them (rows top to bottom,
// apart, each row's pieces of one height, left to right, not touching) are
// taken in one step; adding them one by one rebuilds the region each time.
QRegion RegionOf(const std::vector<TRect>& rects) {
  std::vector<QRect> banded;
  banded.reserve(rects.size());
  bool inBands = true;
  for (const TRect& r : rects) {
    if (r.Left >= r.Right || r.Top >= r.Bottom) continue;
    const QRect rect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
    if (!banded.empty()) {
      const QRect& last = banded.back();
      const bool sameRow = rect.top() == last.top() && rect.bottom() == last.bottom() && rect.left() > last.right() + 1;
      // A row right below another could be one band with it.
      const bool nextRow = rect.top() > last.bottom() + 1;
      inBands = inBands && (sameRow || nextRow);
    }
    banded.push_back(rect);
  }
  QRegion region;
  if (inBands) {
    region.setRects(banded.data(), int(banded.size()));
  } else {
    for (const QRect& rect : banded) region += rect;
  }
  return region;
}

// A wlroots compositor (sway's, and others) draws a window's damage of more
// than 20 rectangles as their bounding box: for a stroke's copies spread
// round the panel, most of the window, drawn again at every pen sample.
// Past this many rectangles, the two boxes whose common box adds the least
// are painted as that box, until few enough are left; a few stay for the
// rest of the window (a read-out, a caret) that is painted with them.
constexpr int kMostRectangles = 16;

// A region's rectangles, banded, cut one shape (a segment crossing another
// copy's rows, a burst's path) into many pieces: the box of each connected
// shape, so that the merging below weighs a few boxes, not hundreds.
std::vector<QRect> BoxesOfShapes(const QRegion& region) {
  const std::vector<QRect> pieces(region.begin(), region.end());
  std::vector<std::size_t> root(pieces.size());
  for (std::size_t i = 0; i < root.size(); ++i) root[i] = i;
  const auto find = [&](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  // Pieces come top to bottom: those touching one lie in the rows just below.
  for (std::size_t i = 0; i < pieces.size(); ++i)
    for (std::size_t j = i + 1; j < pieces.size() && pieces[j].top() <= pieces[i].bottom() + 1; ++j)
      if (pieces[i].adjusted(-1, -1, 1, 1).intersects(pieces[j])) root[find(j)] = find(i);
  std::vector<QRect> boxes;
  std::vector<std::size_t> boxOf(pieces.size(), SIZE_MAX);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::size_t& at = boxOf[find(i)];
    if (at == SIZE_MAX) {
      at = boxes.size();
      boxes.push_back(pieces[i]);
    } else {
      boxes[at] = boxes[at].united(pieces[i]);
    }
  }
  return boxes;
}

// The rectangles a region of these boxes keeps (rows top to bottom, each
// row's pieces left to right, rows of the same pieces joined): worked out
// in one sweep, where adding the boxes to a region one by one rebuilds it
// each time.
std::vector<QRect> Banded(const std::vector<QRect>& boxes) {
  std::vector<int> edges;
  edges.reserve(boxes.size() * 2);
  for (const QRect& b : boxes) {
    edges.push_back(b.top());
    edges.push_back(b.bottom() + 1);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<QRect> banded;
  std::vector<std::pair<int, int>> row, last;  // pieces [left, right)
  std::size_t lastStart = 0;
  for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
    const int top = edges[e], bottom = edges[e + 1];
    row.clear();
    for (const QRect& b : boxes)
      if (b.top() <= top && b.bottom() + 1 >= bottom) row.emplace_back(b.left(), b.right() + 1);
    std::sort(row.begin(), row.end());
    std::size_t kept = 0;
    for (const auto& piece : row) {
      if (kept > 0 && piece.first <= row[kept - 1].second)
        row[kept - 1].second = std::max(row[kept - 1].second, piece.second);
      else
        row[kept++] = piece;
    }
    row.resize(kept);
    // A row right below one of the same pieces grows that one down.
    if (!row.empty() && row == last && banded.back().bottom() + 1 == top) {
      for (std::size_t i = lastStart; i < banded.size(); ++i) banded[i].setBottom(bottom - 1);
      continue;
    }
    lastStart = banded.size();
    for (const auto& [left, right] : row) banded.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
    last = row;
  }
  return banded;
}

QRegion WithFewRectangles(const QRegion& region) {
  if (region.rectCount() <= kMostRectangles) return region;
  std::vector<QRect> boxes = BoxesOfShapes(region);
  const std::size_t n = boxes.size();
  const auto area = [](const QRect& r) { return std::int64_t(r.width()) * r.height(); };
  const auto added = [&](std::size_t i, std::size_t j) {
    return area(boxes[i].united(boxes[j])) - area(boxes[i]) - area(boxes[j]);
  };
  // What each pair's common box adds, worked out once and then for the
  // merged box alone.
  std::vector<std::int64_t> adds(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) adds[i * n + j] = added(i, j);
  std::vector<char> merged(n, 0);
  std::size_t left = n;
  const auto mergeTheClosest = [&] {
    std::size_t a = 0, b = 1;
    std::int64_t least = INT64_MAX;
    for (std::size_t i = 0; i < n; ++i) {
      if (merged[i]) continue;
      for (std::size_t j = i + 1; j < n; ++j)
        if (!merged[j] && adds[i * n + j] < least) least = adds[i * n + j], a = i, b = j;
    }
    boxes[a] = boxes[a].united(boxes[b]);
    merged[b] = 1;
    --left;
    for (std::size_t k = 0; k < n; ++k)
      if (!merged[k] && k != a) adds[std::min(a, k) * n + std::max(a, k)] = added(a, k);
  };
  while (left > std::size_t(kMostRectangles)) mergeTheClosest();
  // Boxes that overlap may be banded into more rectangles again: one box
  // fewer each time, so this ends at one box at the latest.
  std::vector<QRect> kept;
  for (;;) {
    kept.clear();
    for (std::size_t i = 0; i < n; ++i)
      if (!merged[i]) kept.push_back(boxes[i]);
    const std::vector<QRect> banded = Banded(kept);
    if (banded.size() <= std::size_t(kMostRectangles) || left == 1) {
      QRegion few;
      few.setRects(banded.data(), int(banded.size()));
      return few;
    }
    mergeTheClosest();
  }
}

// Each of `width` pixels as `scale` of them side by side. At 200 % this runs
// for every pixel a stroke shows, four at a time where the processor can.
void Widen(const std::uint32_t* from, std::uint32_t* to, int width, int scale) {
  int x = 0;
  if (scale == 2) {
#ifdef __SSE2__
    for (; x + 4 <= width; x += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * x), _mm_unpacklo_epi32(four, four));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * x + 4), _mm_unpackhi_epi32(four, four));
    }
#endif
    for (; x < width; ++x) to[2 * x] = to[2 * x + 1] = from[x];
    return;
  }
  for (; x < width; ++x) std::fill_n(to + std::ptrdiff_t(x) * scale, scale, from[x]);
}

// Pointer positions are whole pixels, signed, also left of and above the
// control.
int Coord(qreal v) { return int(std::clamp<qreal>(qFloor(v), -2147483648.0, 2147483647.0)); }

}  // namespace

void ReleaseCapture() { gCaptureControl = nullptr; }
TControl* GetCaptureControl() { return gCaptureControl; }

namespace vcl {

ControlWidget::ControlWidget(TControl* control) : FControl(control) {
  EnsureToolkit();
  setMouseTracking(true);  // moves are reported without buttons held too
  setAttribute(Qt::WA_OpaquePaintEvent);
}

ControlWidget::DirectPaint ControlWidget::DirectTarget() const {
  // While the toolkit paints a widget into the window's pixels it redirects
  // the widget there, by the widget's offset negated, and limits that
  // image's paint engine to the area to be painted: what a painter opened on
  // the widget would find. A painter it shares (a widget drawn into another
  // painter) has transformations of its own.
  QPoint redirection;
  QPaintDevice* device = redirected(&redirection);
  if (!device || device->devType() != QInternal::Image || sharedPainter()) return {};
  auto* image = static_cast<QImage*>(device);
  // Every pixel the controls paint is opaque, 0xFFRRGGBB, and that word is
  // the same pixel in both formats. (On X11 the toolkit keeps an opaque
  // window's pixels premultiplied.)
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) return {};
  // A unit is a block of pixels at a whole ratio; at another ratio the
  // painter's smoothing decides the pixels.
  const qreal ratio = image->devicePixelRatio();
  const int scale = qRound(ratio);
  if (scale < 1 || ratio != qreal(scale)) return {};
  // Pixels written past the paint engine reach every image sharing them.
  if (!image->isDetached()) return {};
  QPaintEngine* engine = image->paintEngine();
  if (!engine) return {};
  // The redirection is in units, the engine's clip in pixels.
  return {image, scale, -redirection * scale, engine->systemClip()};
}

void ControlWidget::mousePressEvent(QMouseEvent* event) {
  TMouseButton button;
  if (!FControl || !MapButton(event->button(), button)) return;
  const QPointF p = event->position();
  FControl->DispatchMouseDown(button, ShiftOf(event), Coord(p.x()), Coord(p.y()));
}

void ControlWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  TMouseButton button;
  if (!FControl || !MapButton(event->button(), button)) return;
  const QPointF p = event->position();
  FControl->DispatchMouseDown(button, ShiftOf(event) | ssDouble, Coord(p.x()), Coord(p.y()));
}

void ControlWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!FControl) return;
  const QPointF p = event->position();
  FControl->DispatchMouseMove(ShiftOf(event), Coord(p.x()), Coord(p.y()), rect().contains(p.toPoint()));
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* event) {
  TMouseButton button;
  if (!FControl || !MapButton(event->button(), button)) return;
  const QPointF p = event->position();
  FControl->DispatchMouseUp(button, ShiftOf(event), Coord(p.x()), Coord(p.y()), rect().contains(p.toPoint()));
}

void ControlWidget::resizeEvent(QResizeEvent*) {
  if (FControl) FControl->DispatchResize();
}

void ControlWidget::paintEvent(QPaintEvent* event) {
  if (auto* custom = dynamic_cast<TCustomControl*>(FControl); custom && !custom->Destroying())
    custom->PaintWindow(this, event->region());
}

}  // namespace vcl

// ---- TControl

TControl::TControl(TComponent* AOwner, QWidget* widget) : TComponent(AOwner), FWidget(widget) {}

QWidget* TControl::Widget() const { return FWidget.data(); }

TControl::~TControl() {
  if (gCaptureControl == this) gCaptureControl = nullptr;
  if (FParent) FParent->RemoveControl(this);
  if (auto* w = dynamic_cast<vcl::ControlWidget*>(FWidget.data())) w->Detach();
  delete FWidget.data();
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  if (FParent) FParent->RemoveControl(this);
  FParent = parent;
  if (!FWidget) return;
  if (FParent) {
    FWidget->setParent(FParent->ClientWidget());
    FWidget->setVisible(FVisible);
    FParent->InsertControl(this);
  } else {
    FWidget->hide();
    FWidget->setParent(nullptr);
  }
}

int TControl::Left() const { return FWidget ? FWidget->x() : 0; }
int TControl::Top() const { return FWidget ? FWidget->y() : 0; }
// A window's size is its outer size, frame and menu bar included (the frame
// is known only once the desktop has framed the window).
int TControl::Width() const {
  if (!FWidget) return 0;
  return FWidget->isWindow() ? FWidget->frameGeometry().width() : FWidget->width();
}
int TControl::Height() const {
  if (!FWidget) return 0;
  return FWidget->isWindow() ? FWidget->frameGeometry().height() : FWidget->height();
}

namespace {

bool ReadColor(const TValue& value, TColor& color) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    color = TColor(*i);
    return true;
  }
  return IdentToColor(IdentValue(value), color);
}

TAlign AlignFromIdent(const std::string& ident) {
  static const std::pair<const char*, TAlign> names[] = {{"alNone", alNone}, {"alTop", alTop},
                                                         {"alBottom", alBottom}, {"alLeft", alLeft},
                                                         {"alRight", alRight}, {"alClient", alClient}};
  for (auto [n, a] : names)
    if (ident == n) return a;
  throw std::invalid_argument("Invalid property value: " + ident);
}

unsigned FontStyleFromIdent(const std::string& ident) {
  // Written as a set: "[]", "[fsBold]", "[fsBold,fsItalic]".
  unsigned style = 0;
  if (ident.find("fsBold") != std::string::npos) style |= fsBold;
  if (ident.find("fsItalic") != std::string::npos) style |= fsItalic;
  if (ident.find("fsUnderline") != std::string::npos) style |= fsUnderline;
  if (ident.find("fsStrikeOut") != std::string::npos) style |= fsStrikeOut;
  return style;
}

int CharsetFromIdent(const TValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return int(*i);
  const std::string& ident = IdentValue(value);
  if (ident == "DEFAULT_CHARSET") return 1;
  if (ident == "ANSI_CHARSET") return 0;
  if (ident == "SYMBOL_CHARSET") return 2;
  throw std::invalid_argument("Invalid property value: " + ident);
}

}  // namespace

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF));
}

bool TControl::ReadProperty(const std::string& name, const TValue& value, TReader& reader) {
  if (name == "Left") SetLeft(int(IntValue(value)));
  else if (name == "Top") SetTop(int(IntValue(value)));
  else if (name == "Width") SetWidth(int(IntValue(value)));
  else if (name == "Height") SetHeight(int(IntValue(value)));
  else if (name == "Align") SetAlign(AlignFromIdent(IdentValue(value)));
  else if (name == "Visible") SetVisible(BoolValue(value));
  else if (name == "Caption" || name == "Text") SetCaption(StringValue(value));
  else if (name == "TabOrder") SetTabOrder(int(IntValue(value)));
  else if (name == "Color") {
    TColor color;
    if (!ReadColor(value, color)) throw std::invalid_argument("Invalid colour");
    SetColor(color);
  } else if (name.rfind("Font.", 0) == 0) {
    TFont font = FFont;
    const std::string field = name.substr(5);
    if (field == "Name") font.Name = StringValue(value);
    else if (field == "Height") font.Height = int(IntValue(value));
    else if (field == "Style") font.Style = FontStyleFromIdent(IdentValue(value));
    else if (field == "Charset") font.Charset = CharsetFromIdent(value);
    else if (field == "Color") {
      if (!ReadColor(value, font.Color)) throw std::invalid_argument("Invalid colour");
    } else
      return false;
    SetFont(font);
  } else if (name == "OnClick") OnClick = reader.Method<TNotifyEvent>(value);
  else if (name == "OnResize") OnResize = reader.Method<TNotifyEvent>(value);
  else if (name == "OnMouseDown") OnMouseDown = reader.Method<TMouseEvent>(value);
  else if (name == "OnMouseMove") OnMouseMove = reader.Method<TMouseMoveEvent>(value);
  else if (name == "OnMouseUp") OnMouseUp = reader.Method<TMouseEvent>(value);
  else return TComponent::ReadProperty(name, value, reader);
  return true;
}

void TControl::SetParentComponent(TComponent* parent) {
  if (auto* p = dynamic_cast<TWinControl*>(parent)) SetParent(p);
}

void TControl::SetFont(const TFont& font) {
  FFont = font;
  FontChanged();
}

void TControl::FontChanged() {
  if (!FWidget) return;
  QFont f = FWidget->font();
  f.setFamily(QString::fromStdString(FFont.Name));
  if (FFont.Height < 0)
    f.setPixelSize(-FFont.Height);
  else if (FFont.Height > 0)
    f.setPixelSize(std::max(1, FFont.Height * 3 / 4));
  f.setBold(FFont.Style & fsBold);
  f.setItalic(FFont.Style & fsItalic);
  f.setUnderline(FFont.Style & fsUnderline);
  f.setStrikeOut(FFont.Style & fsStrikeOut);
  FWidget->setFont(f);
  QPalette pal = FWidget->palette();
  const QColor text = ToQColor(FFont.Color);
  pal.setColor(QPalette::WindowText, text);
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::ButtonText, text);
  FWidget->setPalette(pal);
}

void TControl::SetCaption(const std::string& caption) {
  const bool changed = caption != FCaption;
  FCaption = caption;
  CaptionChanged();
  // Toolkit widgets announce their own texts; ours are named by the caption.
  if (changed && dynamic_cast<vcl::ControlWidget*>(FWidget.data())) vcl::AccessibleNameChanged(FWidget.data());
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (!FWidget) return;
  if (FWidget->isWindow()) {
    const QRect frame = FWidget->frameGeometry(), inner = FWidget->geometry();
    FWidget->move(left, top);
    FWidget->resize(std::max(width - (frame.width() - inner.width()), 1),
                    std::max(height - (frame.height() - inner.height()), 1));
    return;
  }
  FWidget->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
  if (FAlign != alNone && FParent) FParent->Realign();
}

void TControl::SetAlign(TAlign align) {
  if (align == FAlign) return;
  FAlign = align;
  if (FParent) FParent->Realign();
}

void TControl::SetVisible(bool visible) {
  FVisible = visible;
  if (FWidget && FParent) FWidget->setVisible(visible);
  if (FParent && FAlign != alNone) FParent->Realign();
}

void TControl::SetColor(TColor color) {
  FColor = color;
  ColorChanged();
  Invalidate();
}

bool TControl::MouseCapture() const { return gCaptureControl == this; }

void TControl::SetMouseCapture(bool capture) {
  if (capture)
    gCaptureControl = this;
  else if (gCaptureControl == this)
    gCaptureControl = nullptr;
}

void TControl::Invalidate() {
  if (FWidget) FWidget->update();
}

void TControl::Refresh() {
  if (FWidget && FWidget->isVisible()) FWidget->repaint();
}

void TControl::Refresh(const std::vector<TRect>& rects) {
  // A hidden control paints whole when it is shown.
  if (!FWidget || !FWidget->isVisible()) return;
  const QRegion region = RegionOf(rects);
  // Painting the region now also paints whatever else of the window was
  // waiting to be painted.
  if (region.isEmpty()) return;
  static const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (!wayland) {
    FWidget->repaint(region);
    SettleBackingStore(FWidget, region);
    return;
  }
  // On Wayland each repaint is a buffer handed to the compositor, which
  // keeps it until it has taken the next. A pen's samples may come several
  // at once: a buffer each would outrun the buffers the compositor gives
  // back, and the toolkit then waits for one, the ink with it. The first
  // is shown at once; what comes with it is held back and shown in one
  // repaint once all that came has been handled.
  if (FHolding) {
    FHeldBack.insert(FHeldBack.end(), rects.begin(), rects.end());
    return;
  }
  // What the few rectangles add around the given ones is handed over as
  // the window holds it, not painted again; unless they cover the whole
  // control, where something else may be waiting to be painted.
  const QRegion few = WithFewRectangles(region);
  const QRect all = FWidget->rect();
  if (few.rectCount() < region.rectCount() && (!few.boundingRect().contains(all) || !(QRegion(all) - few).isEmpty())) {
    FRefreshing = few;
    FRefreshChanged = region;
  }
  // Before as well: the buffer painted last is most often painted next.
  SkipClearingOpaqueWindow(FWidget);
  FWidget->repaint(few);
  FRefreshing = FRefreshChanged = QRegion();
  SkipClearingOpaqueWindow(FWidget);
  FHolding = true;
  // Posted: handled after the input that has already come.
  QMetaObject::invokeMethod(
      FWidget,
      [this] {
        FHolding = false;
        if (FHeldBack.empty()) return;
        std::vector<TRect> held;
        held.swap(FHeldBack);
        Refresh(held);
      },
      Qt::QueuedConnection);
}

QRegion TControl::PartToPaint(const QRegion& area) const {
  if (FRefreshing.isEmpty()) return area;
  if (area == FRefreshing) return FRefreshChanged;
  // Whatever else was waiting to be painted came along with more than was
  // asked for, or with the whole control.
  if (!(area - FRefreshing).isEmpty()) return area;
  return area & FRefreshChanged;
}

void TControl::DispatchMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (Destroying()) return;
  vcl::Guarded([&] {
    // Only the left button holds the pointer until its release.
    if (button == mbLeft) SetMouseCapture(true);
    MouseDown(button, shift, x, y);
  });
}

void TControl::DispatchMouseMove(TShiftState shift, int x, int y, bool inside) {
  if (Destroying()) return;
  // The toolkit keeps sending moves to the widget while any button is held;
  // without the capture only moves over the control reach it.
  if (!inside && !MouseCapture()) return;
  vcl::Guarded([&] { MouseMove(shift, x, y); });
}

void TControl::DispatchMouseUp(TMouseButton button, TShiftState shift, int x, int y, bool inside) {
  if (Destroying()) return;
  if (!inside && !MouseCapture()) return;
  vcl::Guarded([&] {
    if (button == mbLeft) SetMouseCapture(false);
    MouseUp(button, shift, x, y);
  });
}

void TControl::DispatchResize() {
  if (Destroying()) return;
  vcl::Guarded([&] { Resize(); });
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  CallEvent(OnMouseDown, this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  CallEvent(OnMouseMove, this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  CallEvent(OnMouseUp, this, button, shift, x, y);
}

void TControl::Resize() {
  CallEvent(OnResize, this);
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* AOwner, QWidget* widget) : TControl(AOwner, widget) {}

TWinControl::~TWinControl() {
  // Children that outlive their parent (owned elsewhere) lose it.
  for (TControl* c : FControls) c->FParent = nullptr;
}

int TWinControl::ClientWidth() const { return ClientWidget() ? ClientWidget()->width() : 0; }
int TWinControl::ClientHeight() const { return ClientWidget() ? ClientWidget()->height() : 0; }

void TWinControl::InsertControl(TControl* control) {
  FControls.push_back(control);
  if (control->Align() != alNone) Realign();
}

void TWinControl::RemoveControl(TControl* control) {
  auto it = std::find(FControls.begin(), FControls.end(), control);
  if (it != FControls.end()) FControls.erase(it);
  if (control->Align() != alNone) Realign();
}

void TWinControl::Realign() {
  if (FAligning) return;
  FAligning = true;
  int left = 0, top = 0, right = ClientWidth(), bottom = ClientHeight();
  auto place = [](TControl* c, int l, int t, int w, int h) {
    if (c->FWidget) c->FWidget->setGeometry(l, t, std::max(w, 0), std::max(h, 0));
  };
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : FControls) {
      if (c->Align() != pass || !c->Visible()) continue;
      const int w = c->Width(), h = c->Height();
      switch (pass) {
        case alTop: place(c, left, top, right - left, h); top += h; break;
        case alBottom: bottom -= h; place(c, left, bottom, right - left, h); break;
        case alLeft: place(c, left, top, w, bottom - top); left += w; break;
        case alRight: right -= w; place(c, right, top, w, bottom - top); break;
        default: place(c, left, top, right - left, bottom - top); break;
      }
    }
  }
  FAligning = false;
}

void TWinControl::Resize() {
  Realign();
  TControl::Resize();
}

// ---- TCustomControl

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner, new vcl::ControlWidget(this)), FBuffer(std::make_unique<QImage>()) {}

TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(QWidget* target, const QRegion& area) {
  QRegion region = area.intersected(target->rect());
  if (region.isEmpty()) return;
  const std::uint32_t background = RgbToPixel(ColorToRGB(Color()));

  // Where the backing store is an image of the same pixel words, reached by
  // a whole-pixel shift, and a whole rectangle is to be painted, the canvas
  // paints straight into it: the same pixels as painting into the buffer
  // and copying that, for one copy less. At a ratio above one it paints
  // into the buffer, and each pixel goes in as the block of window pixels
  // that the painter makes of it, without a painter's cost. The image stays
  // the backing store's for the whole paint event; no painter is open while
  // Paint runs, as on the buffered path.
  const auto* widget = dynamic_cast<const vcl::ControlWidget*>(target);
  const vcl::ControlWidget::DirectPaint direct = widget ? widget->DirectTarget() : vcl::ControlWidget::DirectPaint{};
  QImage* image = direct.Image;
  const int scale = direct.Scale;
  const QPoint offset = direct.Offset;
  const QRegion& clip = direct.Clip;
  const auto toDevice = [&](const QRect& r) { return QRect(r.topLeft() * scale + offset, r.size() * scale); };
  // Pixels the toolkit kept as they were: in an opaque format it clears
  // nothing before a paint.
  if (image && image->format() == QImage::Format_RGB32) {
    region = PartToPaint(region);
    if (region.isEmpty()) return;
  }

  // Usually the whole area lies inside the clip, and one test says so for
  // each of its rectangles.
  bool allInClip = false;
  if (image && !clip.isEmpty()) {
    const QRegion device = scale == 1 ? region : QTransform::fromScale(scale, scale).map(region);
    allInClip = (device.translated(offset) - clip).isEmpty();
  }
  const TRect o = OpaqueRect();
  const QRect opaque = o.Left < o.Right && o.Top < o.Bottom ? QRect(QPoint(o.Left, o.Top), QPoint(o.Right - 1, o.Bottom - 1))
                                                           : QRect();

  // Each rectangle on its own: the rectangles of a stroke's copies lie
  // around the whole panel, and their bounding box is most of it.
  for (const QRect& rect : region) {
    const QRect deviceRect = toDevice(rect);
    const bool inImage = image && image->rect().contains(deviceRect) && !clip.isEmpty() &&
                         (allInClip || (QRegion(deviceRect) - clip).isEmpty());
    // The paint engine writes to these same bits, so they are written here
    // as it would write them.
    const std::ptrdiff_t stride = inImage ? image->bytesPerLine() / 4 : 0;
    auto* const bits = inImage ? reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(image->constBits())) +
                                     deviceRect.y() * stride + deviceRect.x()
                               : nullptr;
    if (inImage && scale == 1) {
      const raster::Surface direct{bits, rect.width(), rect.height(), stride};
      if (!opaque.contains(rect)) raster::FillRect(direct, 0, 0, rect.width(), rect.height(), background);
      FCanvas.SetSurface(direct, Point(rect.x(), rect.y()));
      vcl::Guarded([&] { Paint(); });
      FCanvas.SetSurface({});
      continue;
    }
    // The buffer grows to the largest rectangle and is used in part: the
    // rectangles of a stroke's copies differ in size from one to the next.
    QImage& buffer = *FBuffer;
    if (buffer.width() < rect.width() || buffer.height() < rect.height())
      buffer = QImage(std::max(buffer.width(), rect.width()), std::max(buffer.height(), rect.height()),
                      QImage::Format_RGB32);
    if (buffer.isNull()) return;
    const raster::Surface part{reinterpret_cast<std::uint32_t*>(buffer.bits()), rect.width(), rect.height(),
                               buffer.bytesPerLine() / 4};
    if (!inImage || !opaque.contains(rect)) raster::FillRect(part, 0, 0, rect.width(), rect.height(), background);
    FCanvas.SetSurface(part, Point(rect.x(), rect.y()));
    vcl::Guarded([&] { Paint(); });
    FCanvas.SetSurface({});
    if (inImage) {
      // Each pixel a scale-by-scale block: one row widened, then copied down.
      for (int y = 0; y < rect.height(); ++y) {
        const std::uint32_t* from = part.Row(y);
        std::uint32_t* row = bits + std::ptrdiff_t(y) * scale * stride;
        Widen(from, row, rect.width(), scale);
        for (int k = 1; k < scale; ++k)
          std::copy_n(row, deviceRect.width(), row + std::ptrdiff_t(k) * stride);
      }
      continue;
    }
    QPainter painter(target);
    painter.drawImage(rect.topLeft(), buffer, QRect(QPoint(0, 0), rect.size()));
  }
}
