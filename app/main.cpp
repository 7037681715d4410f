/*
 * Builds the main form from a static layout tree and passes its events on to the drawing panel.
 * The constructor registers the component classes, then reads the layout against the name table
 * from Published(), which ties the names in the tree to the form's fields and methods. The panel
 * is not in the layout, so it is created by hand afterwards, and the tablet is switched on last.
 * From then on the menu, toolbar and tablet handlers act on that one panel, and the size box and
 * the tablet set the same pen width, so the later of the two counts.
 */
#include "main.h"

#include "Conversions.h"
#include "Dialogs.h"
#include "Registry.h"
#include "SysUtils.h"

#include <algorithm>

TVorlixForm* VorlixForm = nullptr;

// A function-local static: the tree is built on the first call, and later calls return the same
// object, so the reference stays good until the program ends. Ident() marks names, such as
// constants, components and handlers, apart from plain text like captions. The component and
// handler names must be spelled as in Published().
const TStoredObject& VorlixFormLayout() {
  // clang-format off
  static const TStoredObject layout{"VorlixForm", "TVorlixForm", {
      {"Left", 82},
      {"Top", 145},
      {"Width", 638},
      {"Height", 375},
      {"Caption", "Vorlix"},
      {"Color", Ident("clBtnFace")},
      {"Font.Charset", Ident("DEFAULT_CHARSET")},
      {"Font.Color", Ident("clWindowText")},
      {"Font.Height", -11},
      {"Font.Name", "MS Sans Serif"},
      {"Font.Style", Ident("[]")},
      {"Menu", Ident("MainMenu1")},
      {"Position", Ident("poDesktopCenter")},
      {"WindowState", Ident("wsMaximized")},
      {"PixelsPerInch", 96},
      {"TextHeight", 13},
    }, {
    {"pnlTools", "TPanel", {
        {"Left", 0},
        {"Top", 0},
        {"Width", 630},
        {"Height", 41},
        {"Align", Ident("alTop")},
        {"Caption", ""},
        {"TabOrder", 0},
      }, {
      {"SpeedButton1", "TSpeedButton", {
          {"Left", 168},
          {"Top", 8},
          {"Width", 49},
          {"Height", 22},
          {"GroupIndex", 1},
          {"Down", true},
          {"Caption", "Draw"},
          {"OnClick", Ident("SpeedButton1Click")},
        }},
      {"SpeedButton2", "TSpeedButton", {
          {"Left", 216},
          {"Top", 8},
          {"Width", 57},
          {"Height", 22},
          {"GroupIndex", 1},
          {"Caption", "Fill"},
          {"OnClick", Ident("SpeedButton2Click")},
        }},
      {"Label1", "TLabel", {
          {"Left", 288},
          {"Top", 16},
          {"Width", 45},
          {"Height", 13},
          {"Caption", "Pen Size:"},
        }},
      {"Label2", "TLabel", {
          {"Left", 440},
          {"Top", 16},
          {"Width", 76},
          {"Height", 13},
          {"Caption", "Num reflections:"},
        }},
      {"Label3", "TLabel", {
          {"Left", 432},
          {"Top", 8},
          {"Width", 32},
          {"Height", 13},
          {"Caption", "Label3"},
        }},
      {"ColorBox1", "TColorBox", {
          {"Left", 8},
          {"Top", 8},
          {"Width", 145},
          {"Height", 22},
          {"ItemHeight", 16},
          {"TabOrder", 0},
          {"OnChange", Ident("ColorBox1Change")},
        }},
      {"cbxPenSize", "TComboBox", {
          {"Left", 344},
          {"Top", 8},
          {"Width", 81},
          {"Height", 21},
          {"ItemHeight", 13},
          {"TabOrder", 1},
          {"Text", "1"},
          {"OnChange", Ident("cbxPenSizeChange")},
        }},
      {"cbxReflect", "TComboBox", {
          {"Left", 544},
          {"Top", 16},
          {"Width", 81},
          {"Height", 21},
          {"ItemHeight", 13},
          {"TabOrder", 2},
          {"Text", "16"},
          {"OnChange", Ident("cbxReflectChange")},
        }},
      }},
    {"MainMenu1", "TMainMenu", {}, {
      {"File1", "TMenuItem", {{"Caption", "&File"}}, {
        {"New1", "TMenuItem", {{"Caption", "New"}, {"OnClick", Ident("New1Click")}}},
        {"Open1", "TMenuItem", {{"Caption", "Open"}, {"OnClick", Ident("Open1Click")}}},
        {"Save1", "TMenuItem", {{"Caption", "Save"}, {"OnClick", Ident("Save1Click")}}},
        }},
      }},
    {"SaveDialog1", "TSaveDialog", {{"DefaultExt", ".bmp"}}},
    {"OpenPictureDialog1", "TOpenPictureDialog", {}},
    {"QorxWinTab1", "TQorxWinTab", {
        {"Active", false},
        {"Enabled", false},
        {"WinTabId", "No active Tablet found"},
        {"OnStart", Ident("QorxWinTab1Start")},
        {"OnPacket", Ident("QorxWinTab1Packet")},
      }},
  }};
  // clang-format on
  return layout;
}

TPublished TVorlixForm::Published() {
  // Binds a method that takes just the sender to this form. The result goes into std::any because
  // the event table also holds a TPacketEvent, which has another signature. The event keeps a bare
  // this, so it must not be called once the form is gone.
  auto handler = [this](void (TVorlixForm::*method)(TObject*)) -> std::any {
    return TNotifyEvent([this, method](TObject* Sender) { (this->*method)(Sender); });
  };
  // Two tables, fields first and events second. A component added to the layout needs its field in
  // the first, and a new handler name needs its entry in the second.
  return TPublished{
      {
          {"MainMenu1", Field(MainMenu1)},
          {"File1", Field(File1)},
          {"Save1", Field(Save1)},
          {"SaveDialog1", Field(SaveDialog1)},
          {"OpenPictureDialog1", Field(OpenPictureDialog1)},
          {"Open1", Field(Open1)},
          {"pnlTools", Field(pnlTools)},
          {"ColorBox1", Field(ColorBox1)},
          {"SpeedButton1", Field(SpeedButton1)},
          {"SpeedButton2", Field(SpeedButton2)},
          {"Label1", Field(Label1)},
          {"New1", Field(New1)},
          {"cbxPenSize", Field(cbxPenSize)},
          {"Label2", Field(Label2)},
          {"cbxReflect", Field(cbxReflect)},
          {"QorxWinTab1", Field(QorxWinTab1)},
          {"Label3", Field(Label3)},
      },
      {
          {"Save1Click", handler(&TVorlixForm::Save1Click)},
          {"Open1Click", handler(&TVorlixForm::Open1Click)},
          {"ColorBox1Change", handler(&TVorlixForm::ColorBox1Change)},
          {"SpeedButton1Click", handler(&TVorlixForm::SpeedButton1Click)},
          {"SpeedButton2Click", handler(&TVorlixForm::SpeedButton2Click)},
          {"New1Click", handler(&TVorlixForm::New1Click)},
          {"cbxPenSizeChange", handler(&TVorlixForm::cbxPenSizeChange)},
          {"cbxReflectChange", handler(&TVorlixForm::cbxReflectChange)},
          {"QorxWinTab1Packet",
           TPacketEvent([this](TObject* Sender, HWND PacketSerial, HWND Handle, TTabletPacket Packet) {
             // Four arguments, so this one cannot go through handler() and gets its own lambda.
             QorxWinTab1Packet(Sender, PacketSerial, Handle, Packet);
           })},
          {"QorxWinTab1Start", handler(&TVorlixForm::QorxWinTab1Start)},
      },
  };
}

TVorlixForm::TVorlixForm(TComponent* AOwner) : TForm(AOwner) {
  // The stored layout first: every object, its settings and its handlers.
  RegisterStandardClasses();
  // Must come before the layout is read, since the tree names this class for QorxWinTab1.
  RegisterClass<TQorxWinTab>("TQorxWinTab");
  ReadComponentLayout(this, VorlixFormLayout(), Published());

  // DrawPanel is null up to here and the handlers use it unchecked, so nothing may raise them
  // before this line.
  DrawPanel = new TVorlixPanel(this);
  DrawPanel->SetParent(this);
  DrawPanel->SetTop(4);
  DrawPanel->SetLeft(4);
  // While the form still has the layout's 638 by 375, this gives 622 by 359; alClient then has the
  // panel fill what the toolbar leaves free.
  DrawPanel->SetWidth(Width() - 16);
  DrawPanel->SetHeight(Height() - 16);
  DrawPanel->SetAlign(alClient);

  // Both boxes offer 1 to 20, which includes the texts the layout starts them with, 1 and 16.
  // Other numbers can still be typed and are dealt with in the change handlers.
  for (int i = 1; i <= 20; ++i) {
    cbxPenSize->Items()->Add(IntToStr(i));
    cbxReflect->Items()->Add(IntToStr(i));
  }

  // The layout stores the tablet as inactive. It is started last because its packet handler needs
  // both the loaded label and DrawPanel.
  QorxWinTab1->SetActive(true);
}

void TVorlixForm::Save1Click(TObject*) {
  if (SaveDialog1->Execute()) DrawPanel->SavePicture(SaveDialog1->FileName());
}

void TVorlixForm::Open1Click(TObject*) {
  if (OpenPictureDialog1->Execute()) DrawPanel->LoadPicture(OpenPictureDialog1->FileName());
}

void TVorlixForm::ColorBox1Change(TObject*) {
  // Pen and brush take the same colour, so lines and fills match whichever mode is on.
  DrawPanel->DrawCanvas()->Pen()->SetColor(ColorBox1->Selected());
  DrawPanel->DrawCanvas()->Brush()->SetColor(ColorBox1->Selected());
}

void TVorlixForm::SpeedButton1Click(TObject*) { DrawPanel->FillMode = false; }

void TVorlixForm::SpeedButton2Click(TObject*) { DrawPanel->FillMode = true; }

void TVorlixForm::New1Click(TObject*) { DrawPanel->LoadPicture(""); }

void TVorlixForm::cbxPenSizeChange(TObject*) {
  try {
    // StrToInt throws on text such as "1x", which leaves the old width standing while the user is
    // still typing. SetWidth is inside the try as well, so an Exception from it is swallowed too.
    const std::int32_t n = StrToInt(cbxPenSize->Text());
    DrawPanel->DrawCanvas()->Pen()->SetWidth(n);
  } catch (const Exception&) {
    // A text that is no number changes nothing and says nothing.
  }
}

void TVorlixForm::cbxReflectChange(TObject*) {
  try {
    const std::int32_t n = StrToInt(cbxReflect->Text());
    // Zero and negative numbers are ignored and large ones are cut to kMaxReflections. The box
    // keeps the typed text, so it can show a higher number than the panel uses.
    if (n > 0) DrawPanel->Reflections = std::min(n, kMaxReflections);
  } catch (const Exception&) {
    // As for the pen size.
  }
}

void TVorlixForm::QorxWinTab1Packet(TObject*, HWND, HWND, TTabletPacket Packet) {
  Label2->SetCaption(IntToStr(std::uint32_t(Packet.pkNormalPressure)));
  // The shift divides by 64: a pressure of 1023 gives a width of 15, and below 64 it gives 0. This
  // replaces the width chosen in cbxPenSize without changing the text there.
  DrawPanel->DrawCanvas()->Pen()->SetWidth(std::int32_t(Packet.pkNormalPressure >> 6));
}

void TVorlixForm::QorxWinTab1Start(TObject*) {
  // Zeroed first, so the message reads "0 0" if the call fills nothing in.
  AXIS axis{};
  QorxWinTab1->GetPressureAxis(axis);
  const std::string low = IntToStr(std::int32_t(axis.axMin));
  QorxWinTab1->GetPressureAxis(axis);
  ShowMessage(low + " " + IntToStr(std::int32_t(axis.axMax)));
}
