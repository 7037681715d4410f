/*
 * Keeps a tree of menu items in which each item has its own QAction, and mirrors that tree into Qt
 * menus. Add and Remove change the tree and the visible container together, so the two stay in
 * step. A triggered action comes back through the guard to Click, which fires OnClick. The root
 * item of a main menu shows its children in the menu bar, other items in a submenu.
 */
#include "Menus.h"

#include "Guard.h"
#include "QtWidgets_p.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <stdexcept>

// ---- TMenuItem

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {
  vcl::EnsureToolkit();
  FAction = new QAction();
  QObject::connect(FAction, &QAction::triggered, FAction, [this] { vcl::Guarded([this] { Click(); }); });
}

// Each deleted child takes itself out of FItems through Remove, which is what ends the loop.
TMenuItem::~TMenuItem() {
  while (!FItems.empty()) delete FItems.back();
  if (FParent) FParent->Remove(this);
  delete FAction;  // also takes it off every menu that shows it
}

void TMenuItem::SetCaption(const std::string& caption) {
  FCaption = caption;
  const QString text = QString::fromStdString(caption);
  FAction->setText(text);
  if (FSubMenu) FSubMenu->setTitle(text);
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : int(it - FItems.begin());
}

void TMenuItem::Add(TMenuItem* item) {
  // Walks from this item up to the root before anything is changed: with Open under File, adding
  // File to Open meets File on the second step and throws.
  for (const TMenuItem* p = this; p; p = p->FParent)
    if (p == item) throw std::invalid_argument("A menu item cannot hold itself");
  if (item->FParent) item->FParent->Remove(item);
  if (!FIsRoot && !FSubMenu) {
    FSubMenu = std::make_unique<QMenu>();
    FSubMenu->setTitle(FAction->text());
    FAction->setMenu(FSubMenu.get());
  }
  FItems.push_back(item);
  item->FParent = this;
  // A root has no container until MenuBar is first called; SetBar then adds the items gathered so
  // far.
  if (QWidget* container = Container()) container->addAction(item->FAction);
}

void TMenuItem::Remove(TMenuItem* item) {
  const int index = IndexOf(item);
  if (index < 0) return;
  FItems.erase(FItems.begin() + index);
  item->FParent = nullptr;
  if (QWidget* container = Container()) container->removeAction(item->FAction);
  // With its last item gone the entry is a plain command again.
  if (FItems.empty() && FSubMenu) {
    // The action lets go of the submenu before the submenu is destroyed.
    FAction->setMenu(static_cast<QMenu*>(nullptr));
    FSubMenu.reset();
  }
}

void TMenuItem::Click() {
  CallEvent(OnClick, this);
}

QWidget* TMenuItem::Container() const {
  if (FIsRoot) return FBar.data();
  return FSubMenu.get();
}

void TMenuItem::SetBar(QMenuBar* bar) {
  FBar = bar;
  for (TMenuItem* item : FItems) bar->addAction(item->FAction);
}

void TMenuItem::SetParentComponent(TComponent* parent) {
  if (auto* menu = dynamic_cast<TMainMenu*>(parent))
    menu->Items()->Add(this);
  else if (auto* item = dynamic_cast<TMenuItem*>(parent))
    item->Add(this);
  else
    throw std::invalid_argument("Menu item " + Name() + " is not in a menu");
}

bool TMenuItem::ReadProperty(const std::string& name, const TValue& value, TReader& reader) {
  if (name == "Caption") {
    SetCaption(StringValue(value));
    return true;
  }
  if (name == "OnClick") {
    OnClick = reader.Method<TNotifyEvent>(value);
    return true;
  }
  return TComponent::ReadProperty(name, value, reader);
}

// ---- TMainMenu

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
  FItems->FIsRoot = true;
}

// FBar is null by the time the root destroys its remaining items, so their Remove calls touch no
// bar.
TMainMenu::~TMainMenu() {
  // The bar goes with the menu, also from a window that still shows it.
  delete FItems->FBar.data();
}

QMenuBar* TMainMenu::MenuBar() {
  if (!FItems->FBar) FItems->SetBar(new QMenuBar());
  return FItems->FBar.data();
}
