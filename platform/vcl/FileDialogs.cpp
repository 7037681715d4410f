#include "FileDialogs.h"

#include "Owner_p.h"
#include "QtWidgets_p.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMimeDatabase>
#include <QPointer>

#include <vector>

namespace {

// Describes entries by their names alone. The toolkit's own provider asks
// the MIME database, which reads a file's first bytes whenever its name
// leaves the type open, and on Linux the desktop theme may do the same; a
// read that blocks (a stalled mount, /proc/kmsg) would then hold the file
// list, and the GUI thread with it, for good.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
public:
  using QAbstractFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override {
    if (info.isRoot()) return icon(Drive);
    if (info.isDir()) return icon(Folder);
    const QMimeType mime = FMime.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    QIcon themed = QIcon::fromTheme(mime.iconName());
    if (themed.isNull()) themed = QIcon::fromTheme(mime.genericIconName());
    return themed.isNull() ? icon(File) : themed;
  }
  QString type(const QFileInfo& info) const override {
    // The toolkit describes the other kinds by their kind alone.
    if (!info.isFile()) return QAbstractFileIconProvider::type(info);
    const QMimeType mime = FMime.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
  }

private:
  QMimeDatabase FMime;
};

struct FileKind {
  QString Label;     // shown in the list as given
  QString QtFilter;  // what the toolkit filters by
};

std::vector<FileKind> ParseFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  std::vector<FileKind> kinds;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // The toolkit reads patterns from the last parentheses of a filter,
    // separated by blanks; the label keeps the ";" the user sees.
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& p : patterns) p = p.trimmed();
    kinds.push_back({parts[i], QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(' '))});
  }
  return kinds;
}

}  // namespace

TOpenDialog::TOpenDialog(TComponent* AOwner) : TOpenDialog(AOwner, false) {}

TOpenDialog::TOpenDialog(TComponent* AOwner, bool saving) : TComponent(AOwner), FSaving(saving) {}

TSaveDialog::TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner, true) {}

bool TOpenDialog::ReadProperty(const std::string& name, const TValue& value, TReader& reader) {
  if (name == "FileName") SetFileName(StringValue(value));
  else if (name == "DefaultExt") SetDefaultExt(StringValue(value));
  else if (name == "Filter") SetFilter(StringValue(value));
  else if (name == "FilterIndex") SetFilterIndex(int(IntValue(value)));
  else if (name == "Title") SetTitle(StringValue(value));
  else if (name == "InitialDir") SetInitialDir(StringValue(value));
  else return TComponent::ReadProperty(name, value, reader);
  return true;
}

void TOpenDialog::PrepareDialog(QFileDialog*) {}

bool TOpenDialog::Execute() {
  vcl::EnsureToolkit();
  // Outlives the dialog, whose file list and its thread use it to the end.
  static NameOnlyIconProvider names;
  // Held by a guard: the parent window could take the dialog with it
  // while it runs.
  QPointer<QFileDialog> dialog = new QFileDialog(vcl::OwnerWindow());
  dialog->setIconProvider(&names);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setAcceptMode(FSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  if (!FTitle.empty()) dialog->setWindowTitle(QString::fromStdString(FTitle));
  QString suffix = QString::fromStdString(FDefaultExt);
  while (suffix.startsWith('.')) suffix.remove(0, 1);
  dialog->setDefaultSuffix(suffix);

  const std::vector<FileKind> kinds = ParseFilter(FFilter);
  auto* kindBox = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  if (kinds.empty()) {
    if (kindBox) kindBox->hide();
    if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) label->hide();
  } else {
    QStringList qtFilters;
    for (const FileKind& k : kinds) qtFilters << k.QtFilter;
    dialog->setNameFilters(qtFilters);
    const int index = FFilterIndex >= 1 && FFilterIndex <= int(kinds.size()) ? FFilterIndex - 1 : 0;
    dialog->selectNameFilter(qtFilters[index]);
    // The box shows the labels as given; the toolkit goes on filtering by
    // its own strings, which it finds by position.
    if (kindBox && kindBox->count() == int(kinds.size()))
      for (int i = 0; i < kindBox->count(); ++i) kindBox->setItemText(i, kinds[std::size_t(i)].Label);
  }

  if (!FFileName.empty())
    dialog->selectFile(QFile::decodeName(FFileName.c_str()));
  else if (!FInitialDir.empty())
    dialog->setDirectory(QFile::decodeName(FInitialDir.c_str()));
  PrepareDialog(dialog);

  const bool accepted = dialog->exec() == QDialog::Accepted;
  if (!dialog) return false;
  bool chosen = false;
  if (accepted) {
    const QStringList files = dialog->selectedFiles();
    if (!files.isEmpty()) {
      FFileName = QFile::encodeName(files.first()).toStdString();
      chosen = true;
    }
  }
  if (chosen && kindBox && !kinds.empty()) FFilterIndex = kindBox->currentIndex() + 1;
  delete dialog.data();
  return chosen;
}
