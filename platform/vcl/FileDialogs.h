// The open and save dialogs: modal file choosers that hand back one file
// name with its full path.
#pragma once

#include "Classes.h"

#include <string>

class QFileDialog;

// Runs the desktop-independent file dialog. A typed name of a file that
// does not exist is taken as given: opening it is the caller's business.
class TOpenDialog : public TComponent {
public:
  explicit TOpenDialog(TComponent* AOwner);

  // Modal; true when the user confirms a file, which FileName then holds.
  // On cancel false, and FileName stays as it was.
  bool Execute();

  // The dialog starts with this name selected (its folder shown), so each
  // run starts where the last confirmed one ended.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& name) { FFileName = name; }
  // Added to a name typed without an extension; ".bmp" and "bmp" both work.
  const std::string& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& ext) { FDefaultExt = ext; }
  // Pairs of label and patterns, all separated by "|":
  //   "Bitmaps (*.bmp)|*.bmp|All (*.*)|*.*"
  // with several patterns of one kind separated by ";". Empty: no list of
  // file kinds at all.
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& filter) { FFilter = filter; }
  // The kind selected, from 1; a run leaves the user's choice here.
  int FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int index) { FFilterIndex = index; }
  // Empty: the desktop's own caption ("Open", "Save As").
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title) { FTitle = title; }
  // Where a run without FileName starts; empty: the desktop's choice.
  const std::string& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const std::string& dir) { FInitialDir = dir; }

  bool ReadProperty(const std::string& name, const TValue& value, TReader& reader) override;

protected:
  TOpenDialog(TComponent* AOwner, bool saving);
  // Last touches on the toolkit dialog before it runs.
  virtual void PrepareDialog(QFileDialog* dialog);

private:
  bool FSaving = false;
  std::string FFileName;
  std::string FDefaultExt;
  std::string FFilter;
  int FFilterIndex = 1;
  std::string FTitle;
  std::string FInitialDir;
};

// Never asks before replacing an existing file.
class TSaveDialog : public TOpenDialog {
public:
  explicit TSaveDialog(TComponent* AOwner);
};
