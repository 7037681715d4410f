// The open dialog for pictures, with a preview beside the file list.
#pragma once

#include "FileDialogs.h"

// Lists the picture kinds, "All" of them first and selected:
//   All (*.bmp;*.ico;*.emf;*.wmf), Bitmaps (*.bmp), Icons (*.ico),
//   Enhanced Metafiles (*.emf), Metafiles (*.wmf)
// The preview (a child of the dialog named "picturePreview") shows the
// selected BMP file scaled to fit, with its size in pixels; for any other
// file, or a BMP that does not read, it shows "(None)".
class TOpenPictureDialog : public TOpenDialog {
public:
  explicit TOpenPictureDialog(TComponent* AOwner);

protected:
  void PrepareDialog(QFileDialog* dialog) override;
};
