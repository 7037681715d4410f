// End to end: the real form, the real tablet driver, and pen input injected
// into Qt as a desktop delivers it: the pen's tablet events and the pointer
// events it drives.
#include "main.h"

#include "Messages.h"
#include "ModalBoxes.h"
#include "PenInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QWindow>
#include <qpa/qplatformbackingstore.h>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <gtest/gtest.h>

namespace {

class PenEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    pen = std::make_unique<PenInput>();
    SetDllDirectoryA(VORLIX_DRIVER_DIR);
  }
  void TearDown() override {
    delete form;
    SetDllDirectoryA(nullptr);
  }

  void Start(ModalBoxAnswerer& user) {
    form = new TVorlixForm(nullptr);
    ASSERT_EQ(user.Boxes.size(), 1u) << "the pressure range is shown at start";
    EXPECT_EQ(user.Boxes[0].Text, "0 1023");
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
    pen->Proximity(Window(), true);
  }
  QWindow* Window() const { return form->Window()->windowHandle(); }

  // One pen sample at a panel position, and the driver's message for it.
  void Sample(QPoint at, qreal pressure, Qt::MouseButtons buttons) {
    pen->Queue(Window(), QPointF(form->Panel()->Widget()->mapTo(form->Window(), at)), pressure, buttons);
    PenInput::Flush();
    QCoreApplication::processEvents();
  }
  int Thickness(int x) {
    int n = 0;
    for (int y = 150; y < 250; ++y) n += form->Panel()->DrawCanvas()->Pixels(x, y) == clBlack;
    return n;
  }

  std::unique_ptr<PenInput> pen;
  TVorlixForm* form = nullptr;
};

// What the toolbar showed, and how many messages waited, when the pen's
// pointer events reached a control.
class AtPointer : public QObject {
public:
  AtPointer(QWidget* control, TVorlixForm* form) : FForm(form) { control->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseMove || t == QEvent::MouseButtonRelease)
      Seen.push_back({t, FForm->Label2->Caption(), PostedMessageCount()});
    return false;
  }
  struct Moment {
    QEvent::Type Type;
    std::string Label;
    std::size_t Waiting;
  };
  std::vector<Moment> Seen;

private:
  TVorlixForm* FForm;
};

// A mouse click as the desktop delivers it, at a point of a window.
void Click(QWindow* window, QPoint at) {
  QWindowSystemInterface::handleMouseEvent(window, 1, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                                           QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent(window, 2, at, window->mapToGlobal(at), {}, Qt::LeftButton,
                                           QEvent::MouseButtonRelease);
  QWindowSystemInterface::flushWindowSystemEvents();
}

TEST_F(PenEndToEnd, PressureWidensTheStrokeAndShowsInTheToolbar) {
  ModalBoxAnswerer user;
  Start(user);
  form->Panel()->Reflections = 1;

  // Pressure 0.05, 0.15, ... 0.85 at x = 100, 140, ... 420.
  for (int i = 0; i <= 8; ++i) Sample(QPoint(100 + 40 * i, 200), 0.05 + 0.1 * i, Qt::LeftButton);
  EXPECT_EQ(form->Label2->Caption(), "870") << "0.85 of the 0..1023 axis";
  EXPECT_EQ(form->Panel()->DrawCanvas()->Pen()->Width(), 870 >> 6);
  // The driver's message for a sample is handled before the sample's
  // pointer event, so each segment takes the width of its end: the segment
  // from x 140 to 180 was drawn at pressure 256 (width 4), the one from 380
  // to 420 at 870 (width 13).
  EXPECT_EQ(Thickness(160), 4);
  EXPECT_EQ(Thickness(400), 13);
  EXPECT_LT(Thickness(240), Thickness(320));
  Sample(QPoint(420, 200), 0, Qt::NoButton);
  EXPECT_EQ(form->Label2->Caption(), "0");
  EXPECT_EQ(form->Label3->Caption(), "Label3");
}

// Press, move and release: each sample's packet is handled before the
// sample's pointer event reaches the panel, with or without a handler.
TEST_F(PenEndToEnd, EachSamplesPacketIsHandledBeforeItsPointerEvent) {
  ModalBoxAnswerer user;
  Start(user);
  struct Step {
    int X;
    int Pressure;
    Qt::MouseButtons Buttons;
    QEvent::Type Last;
  };
  const Step stroke[] = {{100, 300, Qt::LeftButton, QEvent::MouseButtonPress},
                         {140, 600, Qt::LeftButton, QEvent::MouseMove},
                         {140, 900, Qt::NoButton, QEvent::MouseButtonRelease}};
  for (const bool handled : {true, false}) {
    SCOPED_TRACE(handled);
    const TPacketEvent handler = form->QorxWinTab1->OnPacket;
    if (!handled) form->QorxWinTab1->OnPacket = nullptr;
    const std::string before = form->Label2->Caption();
    AtPointer seen(form->Panel()->Widget(), form);
    for (const Step& step : stroke) {
      seen.Seen.clear();
      Sample(QPoint(step.X, handled ? 150 : 250), step.Pressure / 1023.0, step.Buttons);
      // A press where the pointer was not yet comes with a move there first.
      ASSERT_FALSE(seen.Seen.empty());
      EXPECT_EQ(seen.Seen.back().Type, step.Last);
      for (const AtPointer::Moment& m : seen.Seen) {
        EXPECT_EQ(m.Waiting, 0u) << "type " << m.Type;
        EXPECT_EQ(m.Label, handled ? std::to_string(step.Pressure) : before) << "type " << m.Type;
      }
    }
    form->QorxWinTab1->OnPacket = handler;
  }
}

// What the window has painted so far, in its own pixels.
QImage Painted(TVorlixForm* form) {
  return form->Window()->backingStore()->handle()->toImage().convertToFormat(QImage::Format_RGB32);
}

// Where the pressure read-out shows in the window: the label's place, as
// wide as its widest caption (beyond the label the toolbar shows through).
QRect ReadOutArea(TVorlixForm* form) {
  const QWidget* w = form->Label2->Widget();
  return QRect(w->mapTo(form->Window(), QPoint()),
               QSize(QFontMetrics(w->font()).size(Qt::TextShowMnemonic, "8888").width(), w->height()));
}

// `image` of that area with what Label3, which lies over the read-out's top,
// covers blacked out.
QImage Uncovered(QImage image, TVorlixForm* form) {
  const QWidget* over = form->Label3->Widget();
  const QRect covered(over->mapTo(form->Window(), QPoint()) - ReadOutArea(form).topLeft(), over->size());
  QPainter(&image).fillRect(covered, Qt::black);
  return image;
}

// The read-out as the window shows it now.
QImage ShownReadOut(TVorlixForm* form) {
  return Uncovered(Painted(form).copy(ReadOutArea(form)), form);
}

// The read-out as a label shows `caption`: its background, the caption from
// its top-left corner in its font and colour, the label sized to the caption.
QImage ReadOut(TVorlixForm* form, const std::string& caption) {
  const QWidget* w = form->Label2->Widget();
  const QString text = QString::fromStdString(caption);
  QImage image(ReadOutArea(form).size(), QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(image.rect(), ToQColor(form->Label2->BackgroundColor()));
  painter.setFont(w->font());
  painter.setPen(ToQColor(form->Label2->Font().Color));
  painter.drawText(QRect(QPoint(), QFontMetrics(w->font()).size(Qt::TextShowMnemonic, text)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, text);
  painter.end();
  return Uncovered(image, form);
}

// How two pictures differ: "" when they have one size and the same colour
// in every pixel.
std::string Differences(const QImage& a, const QImage& b) {
  if (a.size() != b.size())
    return "sizes " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " and " +
           std::to_string(b.width()) + "x" + std::to_string(b.height());
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
  return n ? std::to_string(n) + " pixels differ" : "";
}

// The pressure read-out is painted with each sample's own segments, in the
// same repaint: once the toolkit has handed a sample to the program (no
// further turn of the event loop), the window shows that sample's pressure
// and its ink. Samples that come at once are each painted in turn, none
// left out: when a sample's pointer move reaches the panel, the window
// shows the sample before it.
TEST_F(PenEndToEnd, EachPacketsPressureIsPaintedWithItsSegments) {
  ModalBoxAnswerer user;
  Start(user);
  form->Panel()->Reflections = 1;
  QWidget* window = form->Window();
  QWidget* panel = form->Panel()->Widget();
  // Pressures whose read-outs differ in digits and in width.
  const int pressures[] = {300, 307, 999, 1000, 5, 64, 1023, 300, 1, 512};
  const int n = int(std::size(pressures));
  const auto at = [](int i) { return QPoint(100 + 12 * i, 120); };

  // The press, and the first move, which only places the stroke.
  Sample(at(0), 0, Qt::LeftButton);
  Sample(at(1), 0, Qt::LeftButton);
  for (int i = 2; i < n; ++i) {
    SCOPED_TRACE(pressures[i]);
    pen->Queue(Window(), QPointF(panel->mapTo(window, at(i))), pressures[i] / 1023.0, Qt::LeftButton);
    PenInput::Flush();
    const std::string caption = std::to_string(pressures[i]);
    ASSERT_EQ(form->Label2->Caption(), caption);
    EXPECT_EQ(Differences(ShownReadOut(form), ReadOut(form, caption)), "");
    const QImage painted = form->Window()->backingStore()->handle()->toImage();
    EXPECT_EQ(painted.pixel(panel->mapTo(window, at(i) - QPoint(6, 0))) & 0xFFFFFF, 0u) << "this sample's ink";
  }

  // The same pressures at once, one row down.
  std::vector<QImage> seen;
  struct AtMove : QObject {
    std::function<void()> Then;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseMove) Then();
      return false;
    }
  } atMove;
  atMove.Then = [&] { seen.push_back(ShownReadOut(form)); };
  panel->installEventFilter(&atMove);
  for (int i = 0; i < n; ++i)
    pen->Queue(Window(), QPointF(panel->mapTo(window, at(i) + QPoint(0, 40))), pressures[i] / 1023.0,
               Qt::LeftButton);
  PenInput::Flush();
  panel->removeEventFilter(&atMove);
  seen.push_back(ShownReadOut(form));
  ASSERT_EQ(seen.size(), std::size_t(n) + 1);
  for (int i = 0; i < n; ++i)
    EXPECT_EQ(Differences(seen[std::size_t(i) + 1], ReadOut(form, std::to_string(pressures[i]))), "")
        << pressures[i];
}

// A packet waits (its sample made no pointer event); a key typed into the
// pen-size box comes after it, so the box has the last word.
TEST_F(PenEndToEnd, APacketWaitingBeforeAKeyInThePenSizeBoxIsHandledFirst) {
  ModalBoxAnswerer user;
  Start(user);
  ASSERT_TRUE(QTest::qWaitForWindowActive(form->Window()));
  form->cbxPenSize->SetText("");
  form->cbxPenSize->Widget()->setFocus();
  QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(true);
  pen->Queue(Window(), QPointF(200, 200), 600 / 1023.0, Qt::NoButton);
  PenInput::Flush();
  QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(false);
  ASSERT_GT(PostedMessageCount(), 0u);
  QWindowSystemInterface::handleKeyEvent(Window(), 1, QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, "7");
  QWindowSystemInterface::flushWindowSystemEvents();
  EXPECT_EQ(form->Label2->Caption(), "600");
  EXPECT_EQ(form->cbxPenSize->Text(), "7");
  EXPECT_EQ(form->Panel()->DrawCanvas()->Pen()->Width(), 7);
}

// The pen moves over the start box and the user clicks its OK: a sample's
// packet is handled by its pointer event, and one still waiting (its
// sample made none) by the click, before the click reaches the button.
TEST_F(PenEndToEnd, PacketsAreHandledBeforeThePointerEventsOfTheStartBox) {
  ModalBoxAnswerer user;
  std::vector<std::string> atOk;
  user.WhileBoxOpen = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    QObject::connect(ok, &QAbstractButton::clicked, [&] { atOk.push_back(form->Label2->Caption()); });
    pen->Queue(box->windowHandle(), QPointF(5, 5), 300 / 1023.0, Qt::NoButton);
    PenInput::Flush();
    EXPECT_EQ(form->Label2->Caption(), "300");
    EXPECT_EQ(PostedMessageCount(), 0u);
    QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(true);
    pen->Queue(box->windowHandle(), QPointF(6, 6), 400 / 1023.0, Qt::NoButton);
    PenInput::Flush();
    QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(false);
    EXPECT_EQ(form->Label2->Caption(), "300");
    Click(box->windowHandle(), ok->mapTo(box, ok->rect().center()));
  };
  // The form is reachable while its constructor shows the box.
  Application->CreateForm(form);
  ASSERT_EQ(user.Boxes.size(), 1u);
  ASSERT_FALSE(atOk.empty());
  EXPECT_EQ(atOk[0], "400");
}

// 100 000 hovering samples reach the driver before the program gets to
// its messages. The window's message queue stays within its bound and the
// program ends up with the newest pressure.
constexpr int kFlood = 100000;
constexpr int kLastPressure = 777;

void Flood(PenInput& pen, QWindow* window) { EXPECT_LE(pen.Flood(window, kFlood, kLastPressure), 10000u); }

bool Delivered() {
  return QTest::qWaitFor([] { return PostedMessageCount() == 0; }, 30000);
}

TEST_F(PenEndToEnd, AFloodOfPacketsEndsWithTheNewestPressure) {
  ModalBoxAnswerer user;
  Start(user);
  Flood(*pen, Window());
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(form->Label2->Caption(), std::to_string(kLastPressure));
  EXPECT_EQ(form->Panel()->DrawCanvas()->Pen()->Width(), kLastPressure >> 6);
}

TEST_F(PenEndToEnd, AFloodWithoutAPacketHandlerPassesAndTheNextSampleCounts) {
  ModalBoxAnswerer user;
  Start(user);
  const TPacketEvent handler = form->QorxWinTab1->OnPacket;
  form->QorxWinTab1->OnPacket = nullptr;
  Flood(*pen, Window());
  ASSERT_TRUE(Delivered());
  EXPECT_EQ(form->Label2->Caption(), "Num reflections:");
  EXPECT_EQ(form->Panel()->DrawCanvas()->Pen()->Width(), 1);

  form->QorxWinTab1->OnPacket = handler;
  Sample(QPoint(100, 100), 300 / 1023.0, Qt::NoButton);
  EXPECT_EQ(form->Label2->Caption(), "300");
}

// The pen moves over the start box: the box's own loop delivers the
// messages, before the window shows.
TEST_F(PenEndToEnd, AFloodWhileTheStartBoxIsOpenIsHandledThere) {
  ModalBoxAnswerer user;
  bool deliveredWhileOpen = false;
  user.WhileBoxOpen = [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    Flood(*pen, box->windowHandle());
    deliveredWhileOpen = Delivered();
  };
  form = new TVorlixForm(nullptr);
  ASSERT_EQ(user.Boxes.size(), 1u);
  EXPECT_TRUE(deliveredWhileOpen);
  EXPECT_FALSE(form->Window()->isVisible());
  EXPECT_EQ(form->Label2->Caption(), std::to_string(kLastPressure));
  EXPECT_EQ(form->Panel()->DrawCanvas()->Pen()->Width(), kLastPressure >> 6);
}

}  // namespace
