// A form whose window procedure records every message, a test driver
// chosen by folder, and the driver's call log as text.
#pragma once

#include "Forms.h"
#include "QX_WinTab.h"
#include "TabletScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The context handle the test driver gives out.
inline constexpr HCTX TestContext = 81;

// printf-style text for log entries and expectations.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log entry of the form's own procedure for a message.
std::string Proc(UINT msg, WPARAM wParam, LPARAM lParam);
// What the form's own procedure answers for a message.
LRESULT OwnResult(UINT msg, WPARAM wParam);

class TabletTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Makes LoadLibraryA("wintab32.dll") find drivers/<variant>/libwintab32.so.
  static void UseDriver(const std::string& variant);

  // A component on the form, with handlers that note OnStart and OnStop.
  TQorxWinTab* NewTablet();

  // The log's texts since the last ClearLog.
  static std::vector<std::string> Log();
  static const VxCall& Entry(int index) { return VxState()->Calls[index]; }
  static void ClearLog() { VxState()->CallCount = 0; }

  TForm* Form = nullptr;
  HWND Window = 0;
  // Stands for the form's own procedure: the one the hook goes in front of.
  WNDPROC OwnProc = 0;
  // The driver's default context.
  LOGCONTEXTA Default{};
};
