// End to end: the real form, the real tablet driver, and pen input injected
// into Qt as a desktop delivers it: the pen's tablet events and the pointer
// events it drives.
#include "main.h"

#include "ModalBoxes.h"

#include <QMainWindow>
#include <QPointingDevice>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>

#include <gtest/gtest.h>

namespace {

class PenEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    // As on X11: the platform makes no pointer events of its own from pen
    // input, so Qt turns each tablet event that no widget takes into the
    // pointer event the panel draws with.
    QWindowSystemInterfacePrivate::TabletEvent::setPlatformSynthesizesMouse(false);
    using Cap = QInputDevice::Capability;
    pen = new QPointingDevice("Test Pen", 7001, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                              Cap::Position | Cap::Pressure | Cap::Hover, 1, 3, QString(),
                              QPointingDeviceUniqueId::fromNumericId(7001), QCoreApplication::instance());
    QWindowSystemInterface::registerInputDevice(pen);
    SetDllDirectoryA(VORLIX_DRIVER_DIR);
  }
  void TearDown() override {
    delete form;
    SetDllDirectoryA(nullptr);
  }

  // One pen sample at a panel position, as the desktop reports it.
  void Sample(QPoint at, qreal pressure, Qt::MouseButtons buttons) {
    QWindow* window = form->Window()->windowHandle();
    const QPoint local = form->Panel()->Widget()->mapTo(form->Window(), at);
    QWindowSystemInterface::handleTabletEvent(window, ++time, pen, QPointF(local), QPointF(window->mapToGlobal(local)),
                                              buttons, pressure, 0, 0, 0, 0, 0);
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();  // the driver's packet message
  }
  int Thickness(int x) {
    int n = 0;
    for (int y = 150; y < 250; ++y) n += form->Panel()->DrawCanvas()->Pixels(x, y) == clBlack;
    return n;
  }

  QPointingDevice* pen = nullptr;
  TVorlixForm* form = nullptr;
  ulong time = 0;
};

TEST_F(PenEndToEnd, PressureWidensTheStrokeAndShowsInTheToolbar) {
  ModalBoxAnswerer user;
  form = new TVorlixForm(nullptr);
  ASSERT_EQ(user.Boxes.size(), 1u) << "the pressure range is shown at start";
  EXPECT_EQ(user.Boxes[0].Text, "0 1023");
  form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window()->windowHandle()));
  form->Panel()->Reflections = 1;

  QWindowSystemInterface::handleTabletEnterLeaveProximityEvent(form->Window()->windowHandle(), ++time, pen, true);
  QWindowSystemInterface::flushWindowSystemEvents();
  // Pressure 0.05, 0.15, ... 0.85 at x = 100, 140, ... 420.
  for (int i = 0; i <= 8; ++i) Sample(QPoint(100 + 40 * i, 200), 0.05 + 0.1 * i, Qt::LeftButton);
  EXPECT_EQ(form->Label2->Caption(), "870") << "0.85 of the 0..1023 axis";
  EXPECT_EQ(form->Panel()->DrawCanvas()->Pen()->Width(), 870 >> 6);
  // A sample's pointer event is handled before the driver's message for it,
  // so each segment takes the width of the sample before: the segment from
  // x 140 to 180 was drawn at pressure 153 (width 2), the one from 380 to
  // 420 at 767 (width 11).
  EXPECT_EQ(Thickness(160), 2);
  EXPECT_EQ(Thickness(400), 11);
  EXPECT_LT(Thickness(240), Thickness(320));
  Sample(QPoint(420, 200), 0, Qt::NoButton);
  EXPECT_EQ(form->Label2->Caption(), "0");
  EXPECT_EQ(form->Label3->Caption(), "Label3");
}

}  // namespace
