// A program without Qt's GUI application (none at all, or only the core
// one) has no desktop to take pen input from: the driver does not attach.
#include "WinApi.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

TEST(AttachWithoutGui, RefusesWithoutAGuiApplication) {
  ASSERT_TRUE(SetDllDirectoryA(VX_DRIVER_DIR));
  EXPECT_EQ(LoadLibraryA("wintab32.dll"), 0u) << "no application object";
  int argc = 1;
  char name[] = "attach_core";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  EXPECT_EQ(LoadLibraryA("wintab32.dll"), 0u) << "a core application only";
}
