// Controls: windows on the desktop with bounds, alignment, pointer and size
// events, and controls that paint themselves through a canvas.
#pragma once

#include "Classes.h"
#include "Graphics.h"

#include <QPointer>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QImage;
class QWidget;
class TWinControl;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = unsigned;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                      ssDouble = 64;

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font as the form designer describes it: Height < 0 is the character
// height in pixels, > 0 the cell height.
struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;
  TColor Color = clWindowText;
  int Charset = 1;  // DEFAULT_CHARSET
  unsigned Style = 0;
  friend bool operator==(const TFont&, const TFont&) = default;
};

class TControl : public TComponent {
public:
  ~TControl() override;

  bool ReadProperty(const std::string& name, const TValue& value, TReader& reader) override;
  void SetParentComponent(TComponent* parent) override;

  TWinControl* Parent() const { return FParent; }
  void SetParent(TWinControl* parent);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
  void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
  void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
  void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
  virtual void SetBounds(int left, int top, int width, int height);

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign align);
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& font);
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int order) { FTabOrder = order; }

  // A control that holds the pointer gets every move and release, wherever
  // the pointer is, until the capture is released.
  bool MouseCapture() const;
  void SetMouseCapture(bool capture);

  void Invalidate();  // repaint when the message loop next runs
  void Refresh();     // repaint now
  void Repaint() { Refresh(); }
  // Repaints these rectangles of the control now, and nothing else of it;
  // on Wayland, what comes while input that came at once is handled is
  // repainted together once it all has been.
  void Refresh(const std::vector<TRect>& rects);

  TNotifyEvent OnClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  // The toolkit widget behind the control; for the platform layer only.
  QWidget* Widget() const;

  // Entry points from the toolkit; each runs inside the error guard.
  void DispatchMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void DispatchMouseMove(TShiftState shift, int x, int y, bool inside);
  void DispatchMouseUp(TMouseButton button, TShiftState shift, int x, int y, bool inside);
  void DispatchResize();

protected:
  // `widget` is the control's toolkit widget, made by the subclass.
  TControl(TComponent* AOwner, QWidget* widget);

  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void Resize();
  virtual void ColorChanged() {}
  virtual void FontChanged();
  virtual void CaptionChanged() {}
  // The part of a paint event's area to be painted: all of it, but in a
  // repaint that Refresh widened (see there) and nothing else joined, not
  // the added parts, whose pixels in the window still show the control as
  // it is. For a paint into pixels that the toolkit kept as they were.
  QRegion PartToPaint(const QRegion& area) const;

private:
  friend class TWinControl;

  TWinControl* FParent = nullptr;
  QPointer<QWidget> FWidget;
  TAlign FAlign = alNone;
  bool FVisible = true;
  TColor FColor = clBtnFace;
  TFont FFont;
  std::string FCaption;
  int FTabOrder = -1;
  // Rectangles held back from a repaint until the input that came with
  // the one before has all been handled (see Refresh).
  std::vector<TRect> FHeldBack;
  bool FHolding = false;
  // While Refresh repaints few rectangles in place of many: those, and the
  // many (see PartToPaint).
  QRegion FRefreshing, FRefreshChanged;
};

// The toolkit's colour for a TColor, system colours resolved.
class QColor;
QColor ToQColor(TColor color);

// A control that can hold others and arranges its aligned children.
class TWinControl : public TControl {
public:
  ~TWinControl() override;

  int ControlCount() const { return int(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(std::size_t(index)); }
  int ClientWidth() const;
  int ClientHeight() const;

  // Lays out the aligned children in the client area: top, bottom, left
  // and right ones in the order they were added, then the client one.
  void Realign();

  // The widget that children are placed in.
  virtual QWidget* ClientWidget() const { return Widget(); }

protected:
  TWinControl(TComponent* AOwner, QWidget* widget);
  void Resize() override;

private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  std::vector<TControl*> FControls;
  bool FAligning = false;
};

// A control that paints itself with `Paint` on `Canvas`.
class TCustomControl : public TWinControl {
public:
  ~TCustomControl() override;

  TCanvas* Canvas() { return &FCanvas; }
  bool DoubleBuffered() const { return FDoubleBuffered; }
  void SetDoubleBuffered(bool value) { FDoubleBuffered = value; }

  // Called by the toolkit widget: for each rectangle of the part that needs
  // painting, fills it with the background colour and runs Paint on it, in
  // the toolkit's backing store when it can be drawn on directly, else in a
  // buffer of ours. The toolkit shows the finished frame in one step, so the
  // screen never shows a half-painted control.
  void PaintWindow(QWidget* target, const QRegion& area);

protected:
  explicit TCustomControl(TComponent* AOwner);
  virtual void Paint() {}
  // The part of the control that Paint covers with opaque pixels of its
  // own, where no background needs filling first.
  virtual TRect OpaqueRect() { return {}; }

private:
  TCanvas FCanvas;
  std::unique_ptr<QImage> FBuffer;
  bool FDoubleBuffered = false;
};

// Releases whatever control holds the pointer.
void ReleaseCapture();
TControl* GetCaptureControl();
