// The main form with a scripted tablet driver: the pressure range at start,
// and pressure setting the pen width and the read-out.
#include "main.h"

#include "ModalBoxes.h"
#include "TabletScript.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr UINT kPacketMessage = WT_PACKET(WT_DEFBASE);
// SetUp makes the scripted driver's open return this handle, and packets and their messages carry
// the same one.
constexpr HCTX kContext = 0x51;

// Create is kept apart from SetUp so that a test can change the axis and put a box answerer in
// place before the form is built.
class TabletFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    Application->Initialize();
    SetDllDirectoryA(VX_TABLET_DRIVER_DIR "/full");
    VxReset(0);
    VxState()->OpenResult = kContext;
    SetAxis(0, 1023);
  }
  void TearDown() override {
    // A test that stops before creating the form leaves null here, which delete accepts.
    delete form;
    SetDllDirectoryA(nullptr);
  }
  static void SetAxis(LONG low, LONG high) {
    const AXIS axis{low, high, 0, 0};
    VxSetItem(WTI_DEVICES, DVC_NPRESSURE, &axis, sizeof axis);
  }
  void Create() {
    form = new TVorlixForm(nullptr);
    form->Show();
  }
  // The driver posts a packet; the form handles it through the event loop.
  static void Packet(UINT serial, UINT pressure, UINT cursor = 0) {
    TTabletPacket p{};
    p.pkContext = kContext;
    p.pkCursor = cursor;
    p.pkNormalPressure = pressure;
    VxSetPacket(serial, &p);
    // The packet is stored before the post because the message carries only its serial and
    // context. A failed assertion here leaves this helper, not the calling test.
    ASSERT_TRUE(VxPost(kPacketMessage, serial, LPARAM(kContext)));
    // Waits until the driver's call log has a WTPacket call with this serial. The commas around
    // the number keep serial 1 from matching 10, and a serial used twice in a test would match its
    // old entry at once.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (int i = 0; i < VxState()->CallCount; ++i)
        if (std::string(VxState()->Calls[i].Text).rfind("WTPacket(", 0) == 0 &&
            std::string(VxState()->Calls[i].Text).find("," + std::to_string(serial) + ",") != std::string::npos)
          return true;
      return false;
    }, 5000));
    QApplication::processEvents();
  }
  int PenWidth() const { return form->Panel()->DrawCanvas()->Pen()->Width(); }

  TVorlixForm* form = nullptr;
};

TEST_F(TabletFormTest, StartShowsThePressureRangeBeforeTheWindow) {
  // Has to precede Create, since the range is read while the form starts.
  SetAxis(-1, 1023);
  ModalBoxAnswerer user;
  bool windowShownDuringBox = false;
  user.WhileBoxOpen = [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMainWindow*>(w) && w->isVisible()) windowShownDuringBox = true;
  };
  Create();
  EXPECT_FALSE(windowShownDuringBox) << "the box comes before the main window";
  ASSERT_EQ(user.Boxes.size(), 1u);
  EXPECT_EQ(user.Boxes[0].Text, "-1 1023");
  EXPECT_EQ(user.Boxes[0].Title, Application->Title());
  EXPECT_TRUE(form->QorxWinTab1->Active());
  EXPECT_EQ(form->Label2->Caption(), "Num reflections:");
}

TEST_F(TabletFormTest, PressureSetsTheReadOutAndThePenWidth) {
  ModalBoxAnswerer user;
  Create();
  struct Case {
    UINT Pressure;
    const char* Label;
    int Width;
  };
  // The width is the pressure divided by 64, rounded down: 63 gives 0, 64 gives 1 and 1023 gives
  // 15. The last case has the top bit set and must stay unsigned: 2147483712 / 64 = 33554433 =
  // 0x2000001.
  const Case cases[] = {{0, "0", 0},          {63, "63", 0},       {64, "64", 1},
                        {127, "127", 1},      {128, "128", 2},     {1023, "1023", 15},
                        {1024, "1024", 16},   {2047, "2047", 31},  {4095, "4095", 63},
                        {0x80000040u, "2147483712", 0x2000001}};
  UINT serial = 1;
  for (const Case& c : cases) {
    Packet(serial++, c.Pressure);
    EXPECT_EQ(form->Label2->Caption(), c.Label) << c.Pressure;
    EXPECT_EQ(PenWidth(), c.Width) << c.Pressure;
  }
  // From the eraser end just the same.
  Packet(serial++, 640, 1);
  // 640 / 64 = 10, so cursor 1 is scaled as cursor 0 is.
  EXPECT_EQ(PenWidth(), 10);
  EXPECT_EQ(form->Label3->Caption(), "Label3");
}

TEST_F(TabletFormTest, TheNextPacketOverridesThePenSizeBox) {
  ModalBoxAnswerer user;
  Create();
  // The combo box may be a child of the control's widget or that widget itself.
  QLineEdit* edit = form->cbxPenSize->Widget()->findChild<QComboBox*>()
                        ? form->cbxPenSize->Widget()->findChild<QComboBox*>()->lineEdit()
                        : qobject_cast<QComboBox*>(form->cbxPenSize->Widget())->lineEdit();
  edit->setFocus();
  // With the old text selected, the typed 7 replaces it instead of being added to it.
  edit->selectAll();
  QTest::keyClicks(edit, "7");
  ASSERT_EQ(PenWidth(), 7);
  Packet(1, 128);
  EXPECT_EQ(PenWidth(), 2);
  EXPECT_EQ(form->cbxPenSize->Text(), "7") << "the box keeps its text";
}

TEST_F(TabletFormTest, APacketWhileTheStartBoxIsOpenIsHandled) {
  ModalBoxAnswerer user;
  std::string captionDuringBox;
  user.WhileBoxOpen = [&] {
    TTabletPacket p{};
    p.pkNormalPressure = 300;
    VxSetPacket(9, &p);
    VxPost(kPacketMessage, 9, LPARAM(kContext));
    // Runs the event loop inside the open box, so the posted message is handled before the form's
    // start is over.
    QTest::qWait(50);
    // The program block's reference holds the form while it is built.
    captionDuringBox = VorlixForm->Label2->Caption();
  };
  // Create would set only the fixture's pointer, while the callback reads VorlixForm during
  // construction. The copy below lets TearDown delete the form.
  Application->CreateForm(VorlixForm);
  form = VorlixForm;
  ASSERT_EQ(user.Boxes.size(), 1u);
  EXPECT_EQ(captionDuringBox, "300");
  // 300 / 64 = 4 with 44 left over; the rest of the form's start must not reset that width.
  EXPECT_EQ(PenWidth(), 4);
}

TEST(TabletFormWithoutDriver, StartsWithNoBoxAndDrawsWithTheMouse) {
  Application->Initialize();
  SetDllDirectoryA(VX_TABLET_DRIVER_DIR "/none");
  ModalBoxAnswerer user;
  TVorlixForm form(nullptr);
  form.Show();
  QApplication::processEvents();
  EXPECT_TRUE(user.Boxes.empty());
  EXPECT_FALSE(form.QorxWinTab1->Active());
  EXPECT_EQ(form.QorxWinTab1->WinTabId(), "No active Tablet found");
  EXPECT_EQ(form.Label2->Caption(), "Num reflections:");
  SetDllDirectoryA(nullptr);
}

}  // namespace
