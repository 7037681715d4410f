// End to end: the real form, the real tablet driver, and pen input injected
// into Qt as a desktop delivers it: the pen's tablet events and the pointer
// events it drives.
#include "main.h"

#include "Messages.h"
#include "ModalBoxes.h"
#include "PenInput.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QWindow>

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
