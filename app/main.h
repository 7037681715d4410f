// The main form: toolbar, File menu, dialogs and the drawing panel.
#pragma once

#include "ColorBox.h"
#include "ComboBox.h"
#include "ExtCtrls.h"
#include "FileDialogs.h"
#include "Forms.h"
#include "Label.h"
#include "Menus.h"
#include "PictureDialog.h"
#include "QX_WinTab.h"
#include "SpeedButton.h"
#include "VorlixPanel.h"

class TVorlixForm : public TForm {
public:
  // These pointers stay null until the constructor reads the stored layout, which finds them by
  // name through Published(). Renaming one means changing its entry there and its name in the
  // layout together.
  TMainMenu* MainMenu1 = nullptr;
  TMenuItem* File1 = nullptr;
  TMenuItem* Save1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  TOpenPictureDialog* OpenPictureDialog1 = nullptr;
  TMenuItem* Open1 = nullptr;
  TPanel* pnlTools = nullptr;
  TColorBox* ColorBox1 = nullptr;
  TSpeedButton* SpeedButton1 = nullptr;
  TSpeedButton* SpeedButton2 = nullptr;
  TLabel* Label1 = nullptr;
  TMenuItem* New1 = nullptr;
  TComboBox* cbxPenSize = nullptr;
  TLabel* Label2 = nullptr;
  TComboBox* cbxReflect = nullptr;
  TQorxWinTab* QorxWinTab1 = nullptr;
  TLabel* Label3 = nullptr;

  explicit TVorlixForm(TComponent* AOwner);

  void Save1Click(TObject* Sender);
  void Open1Click(TObject* Sender);
  void ColorBox1Change(TObject* Sender);
  void SpeedButton1Click(TObject* Sender);
  void SpeedButton2Click(TObject* Sender);
  void New1Click(TObject* Sender);
  void cbxPenSizeChange(TObject* Sender);
  void cbxReflectChange(TObject* Sender);
  void QorxWinTab1Packet(TObject* Sender, HWND PacketSerial, HWND Handle, TTabletPacket Packet);
  void QorxWinTab1Start(TObject* Sender);

  // For tests and the tablet: the drawing panel.
  TVorlixPanel* Panel() const { return DrawPanel; }

private:
  // Makes a new table at each call, with events bound to this object. The constructor needs it
  // just once, while reading the layout.
  TPublished Published();

  // Not part of the stored layout: the constructor creates it after the layout is read, with the
  // form as owner and parent. Panel() gives null before that.
  TVorlixPanel* DrawPanel = nullptr;
};

// Starts as null; main() hands it to CreateForm.
extern TVorlixForm* VorlixForm;

// The form's stored layout.
const TStoredObject& VorlixFormLayout();
