#include "Forms.h"

#include "Accessibility.h"
#include "Guard.h"
#include "Messages.h"
#include "Menus.h"
#include "MessagePump.h"
#include "Owner_p.h"
#include "QtWidgets_p.h"
#include "SysUtils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPalette>
#include <QProxyStyle>
#include <QScreen>

#include <map>
#include <cctype>
#include <stdexcept>
#include <csignal>
#include <unistd.h>

TApplication* Application = new TApplication();

namespace {

std::string ProgramPath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "vorlix";
  return std::string(buffer, std::size_t(n));
}

// The desktop's colour for each system colour role.
TColor DesktopSysColor(int index) {
  if (!qApp) return clBlack;
  const QPalette pal = QApplication::palette();
  QColor c;
  switch (index) {
    case COLOR_SCROLLBAR: c = pal.color(QPalette::Button); break;
    case COLOR_BACKGROUND: c = pal.color(QPalette::Dark); break;
    case COLOR_ACTIVECAPTION: c = pal.color(QPalette::Active, QPalette::Highlight); break;
    case COLOR_INACTIVECAPTION: c = pal.color(QPalette::Inactive, QPalette::Highlight); break;
    case COLOR_MENU: c = pal.color(QPalette::Window); break;
    case COLOR_WINDOW: c = pal.color(QPalette::Base); break;
    case COLOR_WINDOWFRAME: c = pal.color(QPalette::Shadow); break;
    case COLOR_MENUTEXT: c = pal.color(QPalette::WindowText); break;
    case COLOR_WINDOWTEXT: c = pal.color(QPalette::Text); break;
    case COLOR_CAPTIONTEXT: c = pal.color(QPalette::Active, QPalette::HighlightedText); break;
    case COLOR_ACTIVEBORDER: c = pal.color(QPalette::Active, QPalette::Window); break;
    case COLOR_INACTIVEBORDER: c = pal.color(QPalette::Inactive, QPalette::Window); break;
    case COLOR_APPWORKSPACE: c = pal.color(QPalette::Mid); break;
    case COLOR_HIGHLIGHT: c = pal.color(QPalette::Highlight); break;
    case COLOR_HIGHLIGHTTEXT: c = pal.color(QPalette::HighlightedText); break;
    case COLOR_BTNFACE: c = pal.color(QPalette::Button); break;
    case COLOR_BTNSHADOW: c = pal.color(QPalette::Dark); break;
    case COLOR_GRAYTEXT: c = pal.color(QPalette::Disabled, QPalette::Text); break;
    case COLOR_BTNTEXT: c = pal.color(QPalette::ButtonText); break;
    case COLOR_INACTIVECAPTIONTEXT: c = pal.color(QPalette::Inactive, QPalette::HighlightedText); break;
    case COLOR_BTNHIGHLIGHT: c = pal.color(QPalette::Light); break;
    case COLOR_3DDKSHADOW: c = pal.color(QPalette::Shadow); break;
    case COLOR_3DLIGHT: c = pal.color(QPalette::Midlight); break;
    case COLOR_INFOTEXT: c = pal.color(QPalette::ToolTipText); break;
    case COLOR_INFOBK: c = pal.color(QPalette::ToolTipBase); break;
    case COLOR_HOTLIGHT: c = pal.color(QPalette::Link); break;
    case COLOR_GRADIENTACTIVECAPTION: c = pal.color(QPalette::Active, QPalette::Highlight).lighter(130); break;
    case COLOR_GRADIENTINACTIVECAPTION: c = pal.color(QPalette::Inactive, QPalette::Highlight).lighter(130); break;
    case COLOR_MENUHILIGHT: c = pal.color(QPalette::Highlight); break;
    case COLOR_MENUBAR: c = pal.color(QPalette::Window); break;
    default: return clBlack;
  }
  return TColor(c.red()) | TColor(c.green()) << 8 | TColor(c.blue()) << 16;
}

// The form's window: its close box ends the application when it is the
// main form's.
class FormWindow : public QMainWindow {
public:
  explicit FormWindow(TForm* form) : FForm(form) { vcl::EnsureToolkit(); }
  void Detach() { FForm = nullptr; }

protected:
  void closeEvent(QCloseEvent* event) override {
    if (FForm) FForm->DispatchClose();
    event->accept();
  }

private:
  TForm* FForm;
};

// The client area below the menu bar; aligned children follow its size.
class ClientArea : public QWidget {
public:
  explicit ClientArea(TForm* form) : FForm(form) {}
  void Detach() { FForm = nullptr; }

protected:
  void resizeEvent(QResizeEvent*) override {
    if (FForm) vcl::Guarded([&] { FForm->Realign(); });
  }

private:
  TForm* FForm;
};

// Hands out one icon for each standard picture. The toolkit's pixmap cache
// files an icon's scaled pixmaps under keys made from that icon's own
// identity and keeps the keys after their pixmaps are gone, so the fresh
// icons of every file dialog and message box would add to it for as long
// as the program runs.
class SharedIconStyle : public QProxyStyle {
public:
  QIcon standardIcon(StandardPixmap picture, const QStyleOption* option, const QWidget* widget) const override {
    if (option) return QProxyStyle::standardIcon(picture, option, widget);
    const Qt::LayoutDirection direction = widget ? widget->layoutDirection() : QGuiApplication::layoutDirection();
    const std::pair<int, int> key{int(picture), int(direction)};
    auto it = FIcons.find(key);
    if (it == FIcons.end()) it = FIcons.emplace(key, QProxyStyle::standardIcon(picture, nullptr, widget)).first;
    return it->second;
  }

private:
  mutable std::map<std::pair<int, int>, QIcon> FIcons;
};

}  // namespace

namespace vcl {

void EnsureToolkit() {
  if (!QApplication::instance()) Application->Initialize();
}

void HandleCurrentException() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      if (Application) Application->HandleException(e);
    } catch (...) {
      if (Application) Application->ShowException("Unknown error");
    }
  } catch (...) {
    // The error display itself failed; nothing more can be shown.
  }
}

}  // namespace vcl

std::string ApplicationTitleFromPath(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i)
    name[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
  return name;
}

std::string ErrorDisplayText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

// ---- TApplication

TApplication::TApplication() : TComponent(nullptr), FTitle(ApplicationTitleFromPath(ProgramPath())) {}

TApplication::~TApplication() {
  DestroyComponents();  // forms go before the toolkit
  FQtApp.reset();
}

void TApplication::Initialize() {
  if (QApplication::instance()) return;
  static std::string arg0 = ProgramPath();
  static int argc = 1;
  static char* argv[] = {arg0.data(), nullptr};
  FQtApp = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
#ifdef VCL_DESKTOP_ENTRY
  QGuiApplication::setDesktopFileName(QStringLiteral(VCL_DESKTOP_ENTRY));
#endif
  QApplication::setStyle(new SharedIconStyle);
  vcl::InstallAccessibility();
  SetSysColorResolver(DesktopSysColor);
  vcl::InstallMessagePump();
  // An error in a window procedure reached through a message goes to the
  // error display like any other.
  SetWindowProcErrorHandler([] { vcl::HandleCurrentException(); });
  // A write beyond the file-size limit must fail as an error the user sees,
  // not end the program with the picture in it.
  std::signal(SIGXFSZ, SIG_IGN);
}

void TApplication::Run() {
  if (FMainForm && !FTerminated) FMainForm->Show();
  if (!FTerminated) QApplication::exec();
  // The forms go when the loop ends; the toolkit itself stays until the
  // process exits, since its own globals are torn down before any handler
  // of ours could run.
  DestroyComponents();
}

void TApplication::Terminate() {
  FTerminated = true;
  QCoreApplication::quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::ShowException(const std::string& message) {
  ReleaseCapture();
  vcl::RunMessageBox(QMessageBox::Critical, FTitle, ErrorDisplayText(message));
}

void TApplication::HandleException(const std::exception& error) {
  if (auto* e = dynamic_cast<const Exception*>(&error))
    ShowException(e->Message());
  else
    ShowException(error.what());
}

// ---- TForm

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, new FormWindow(this)) {
  auto* client = new ClientArea(this);
  Window()->setCentralWidget(client);
  FClient = client;
}

TForm::~TForm() {
  // The derived form's part is gone already: no event may reach a handler
  // while the window and its controls are torn down.
  BeginDestroy();
  if (Application && Application->FMainForm == this) Application->FMainForm = nullptr;
  DestroyHandle();
  if (QWidget* window = Window())
    for (QObject* o : window->findChildren<QObject*>()) o->blockSignals(true);
  // The window goes first, then the components the form owns.
  if (auto* client = static_cast<ClientArea*>(FClient.data())) client->Detach();
  if (auto* window = static_cast<FormWindow*>(Window())) {
    window->Detach();
    delete window;
  }
}

HWND TForm::Handle() {
  if (FHandle == 0) {
    FDefaultProc = MakeObjectInstance([](TMessage& message) { message.Result = 0; });
    FHandle = CreateWindowHandle(FDefaultProc);
  }
  return FHandle;
}

void TForm::DestroyHandle() {
  if (FHandle != 0) DestroyWindowHandle(FHandle);
  if (FDefaultProc != 0) FreeObjectInstance(FDefaultProc);
  FHandle = 0;
  FDefaultProc = 0;
}

QMainWindow* TForm::Window() const { return static_cast<QMainWindow*>(Widget()); }

QWidget* TForm::ClientWidget() const { return FClient.data(); }

void TForm::CaptionChanged() {
  if (Window()) Window()->setWindowTitle(QString::fromStdString(Caption()));
}

void TForm::SetMenu(TMainMenu* menu) {
  FMenu = menu;
  if (Window()) Window()->setMenuBar(menu ? menu->MenuBar() : nullptr);
}

namespace {

TPosition PositionFromIdent(const std::string& ident) {
  static const std::pair<const char*, TPosition> names[] = {{"poDesigned", poDesigned}, {"poDefault", poDefault},
                                                            {"poScreenCenter", poScreenCenter},
                                                            {"poDesktopCenter", poDesktopCenter}};
  for (auto [n, p] : names)
    if (ident == n) return p;
  throw std::invalid_argument("Invalid property value: " + ident);
}

TWindowState WindowStateFromIdent(const std::string& ident) {
  if (ident == "wsNormal") return wsNormal;
  if (ident == "wsMinimized") return wsMinimized;
  if (ident == "wsMaximized") return wsMaximized;
  throw std::invalid_argument("Invalid property value: " + ident);
}

}  // namespace

bool TForm::ReadProperty(const std::string& name, const TValue& value, TReader& reader) {
  if (name == "Menu") SetMenu(dynamic_cast<TMainMenu*>(reader.Reference(value)));
  else if (name == "Position") SetPosition(PositionFromIdent(IdentValue(value)));
  else if (name == "WindowState") SetWindowState(WindowStateFromIdent(IdentValue(value)));
  // Layouts are written at 96 pixels per inch, which is what Qt's logical
  // pixels are; the text height is a designer's record of the font.
  else if (name == "PixelsPerInch" || name == "TextHeight") IntValue(value);
  else return TWinControl::ReadProperty(name, value, reader);
  return true;
}

void TForm::SetWindowState(TWindowState state) {
  FWindowState = state;
  if (Window() && Window()->isVisible()) Show();
}

void TForm::Show() {
  QMainWindow* w = Window();
  if (!w) return;
  if (FPosition == poDesktopCenter || FPosition == poScreenCenter) {
    if (QScreen* screen = w->screen()) {
      const QRect avail = screen->availableGeometry();
      w->move(avail.center() - QPoint(w->width() / 2, w->height() / 2));
    }
  }
  switch (FWindowState) {
    case wsMaximized: w->showMaximized(); break;
    case wsMinimized: w->showMinimized(); break;
    default: w->showNormal(); break;
  }
}

void TForm::Close() {
  if (Window()) Window()->close();
}

void TForm::DispatchClose() {
  if (Application && Application->MainForm() == this) Application->Terminate();
}
