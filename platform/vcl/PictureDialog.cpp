/*
 * Adds a panel to the open dialog that follows the file selection. PrepareDialog places a
 * PicturePreview in the dialog's grid and connects the dialog's currentChanged signal to ShowFile.
 * ShowFile reads the file through a TBitmap, turns it into a toolkit image with ToImage and fills
 * two labels, or falls back to ShowNone when there is nothing to draw.
 */
#include "PictureDialog.h"

#include "Graphics.h"
#include "Guard.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstring>
#include <exception>
#include <new>

namespace {

constexpr int kPreviewSide = 160;

// The picture in a square box above its size; pictures larger than the box
// are scaled down to fit, keeping their shape.
class PicturePreview : public QFrame {
public:
  explicit PicturePreview(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("picturePreview"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    FImage = new QLabel(this);
    FImage->setObjectName(QStringLiteral("previewImage"));
    FImage->setFixedSize(kPreviewSide, kPreviewSide);
    FImage->setAlignment(Qt::AlignCenter);
    FSize = new QLabel(this);
    FSize->setObjectName(QStringLiteral("previewSize"));
    FSize->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FSize);
    layout->addWidget(FImage);
    layout->addStretch();
    ShowNone();
  }

  void ShowFile(const QString& path) {
    const QFileInfo info(path);
    // The suffix test keeps the filter's other kinds away from TBitmap: "a.BMP" passes, "a.ico"
    // does not. A folder or an empty path fails isFile.
    if (!info.isFile() || info.suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) != 0) {
      ShowNone();
      return;
    }
    QImage image;
    // Loading and conversion both finish before a label changes, so a failure in either cannot
    // leave a new size beside an old picture.
    try {
      TBitmap bitmap;
      bitmap.LoadFromFile(QFile::encodeName(path).toStdString());
      image = ToImage(bitmap);
    } catch (const std::exception&) {
      // A file that does not read just has no preview.
      ShowNone();
      return;
    }
    // Taken before scaling: a 640 x 480 file says so, though it is drawn at 160 x 120.
    FSize->setText(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height()));
    if (image.width() > kPreviewSide || image.height() > kPreviewSide)
      image = image.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    FImage->setPixmap(QPixmap::fromImage(image));
  }

private:
  void ShowNone() {
    FImage->setPixmap(QPixmap());
    FSize->setText(QStringLiteral("(None)"));
  }

  static QImage ToImage(const TBitmap& bitmap) {
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    // An image is null for a zero width or height as well as for failed allocation; ShowFile's
    // catch turns both into "(None)".
    if (image.isNull()) throw std::bad_alloc();
    // Our pixels are 0xXXRRGGBB words, the toolkit's RGB32 layout.
    for (int y = 0; y < bitmap.Height(); ++y)
      std::memcpy(image.scanLine(y), bitmap.ScanLine(y), std::size_t(bitmap.Width()) * 4);
    return image;
  }

  QLabel* FImage;
  QLabel* FSize;
};

}  // namespace

TOpenPictureDialog::TOpenPictureDialog(TComponent* AOwner) : TOpenDialog(AOwner) {
  SetFilter(
      "All (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|"
      "Bitmaps (*.bmp)|*.bmp|"
      "Icons (*.ico)|*.ico|"
      "Enhanced Metafiles (*.emf)|*.emf|"
      "Metafiles (*.wmf)|*.wmf");
}

void TOpenPictureDialog::PrepareDialog(QFileDialog* dialog) {
  auto* preview = new PicturePreview(dialog);
  // Beside the file list: the column right of the splitter that holds it.
  auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
  // Finds the splitter by its object name. Without it, the preview takes a new last column over
  // the full height; without a grid it is not placed at all.
  auto* list = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
  const int at = grid && list ? grid->indexOf(list) : -1;
  if (at >= 0) {
    int row, column, rows, columns;
    grid->getItemPosition(at, &row, &column, &rows, &columns);
    grid->addWidget(preview, row, grid->columnCount(), rows, 1);
  } else if (grid) {
    grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
  }
  // With the preview as context object, the connection ends when the preview is destroyed, so the
  // captured pointer cannot outlive it.
  QObject::connect(dialog, &QFileDialog::currentChanged, preview,
                   [preview](const QString& path) { vcl::Guarded([&] { preview->ShowFile(path); }); });
}
