// The main menu and its items: non-visual components that give a form its
// menu bar.
#pragma once

#include "Classes.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class TMainMenu;

// One entry of a menu. An item with items of its own opens a submenu.
// Destroying an item destroys its items and takes it out of its parent.
class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  // "&" marks the next letter as the accelerator ("&File"); "&&" is a
  // plain "&".
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);

  int Count() const { return int(FItems.size()); }
  TMenuItem* Items(int index) const { return FItems.at(std::size_t(index)); }
  TMenuItem* Parent() const { return FParent; }
  int IndexOf(const TMenuItem* item) const;
  // Appends `item`, taking it out of its previous parent first.
  void Add(TMenuItem* item);
  void Remove(TMenuItem* item);

  // What choosing the item does: fires OnClick when assigned.
  virtual void Click();
  TNotifyEvent OnClick;

  // Under a TMainMenu it joins the menu bar, under a TMenuItem its submenu.
  void SetParentComponent(TComponent* parent) override;
  bool ReadProperty(const std::string& name, const TValue& value, TReader& reader) override;

  // The toolkit action behind the item; for the platform layer and tests.
  QAction* Action() const { return FAction; }

private:
  friend class TMainMenu;
  // Where the items' actions are shown: the submenu, or the menu bar for
  // a main menu's root item.
  QWidget* Container() const;
  void SetBar(QMenuBar* bar);

  std::string FCaption;
  TMenuItem* FParent = nullptr;
  std::vector<TMenuItem*> FItems;
  QAction* FAction = nullptr;
  std::unique_ptr<QMenu> FSubMenu;
  QPointer<QMenuBar> FBar;
  bool FIsRoot = false;
};

class TMainMenu : public TComponent {
public:
  explicit TMainMenu(TComponent* AOwner);
  ~TMainMenu() override;

  // The menus of the bar, in order ("File" is Items()->Items(0)).
  TMenuItem* Items() const { return FItems.get(); }

  // The bar built from the items, made on first call and kept up to date.
  // A window that is given the bar owns it from then on; once the window
  // has deleted it, the next call makes a new one.
  QMenuBar* MenuBar();

private:
  std::unique_ptr<TMenuItem> FItems;
};
