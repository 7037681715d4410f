/*
 * Keeps the ownership tree of components and builds such a tree from a stored layout.
 * ReadComponentLayout walks the stored objects, makes each through the class registry with the
 * root as owner, and hands the values to ReadProperty, where a TReader looks up handlers and
 * references by name. Classes must be registered before a layout names them. Bad input throws, and
 * the objects made so far stay owned by the root.
 */
#include "Classes.h"

#include <algorithm>
#include <stdexcept>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) FOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  // The whole tree is marked before anything is deleted, so a component still alive during
  // teardown already reports Destroying.
  BeginDestroy();
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
  // The child is unlinked on both sides before deletion, so its destructor does not call back into
  // this list. Reading the back afresh each time also copes with a child that deletes a sibling.
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    last->FOwner = nullptr;
    delete last;
  }
}

void TComponent::BeginDestroy() {
  FDestroying = true;
  for (TComponent* c : FComponents) c->BeginDestroy();
}

// Searches directly owned components only. Unnamed ones never match, and among duplicates the
// earliest made wins.
TComponent* TComponent::FindComponent(const std::string& name) const {
  for (TComponent* c : FComponents)
    if (!name.empty() && c->FName == name) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) { FComponents.push_back(component); }

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(FComponents.begin(), FComponents.end(), component);
  if (it != FComponents.end()) FComponents.erase(it);
}

// ---- Stored layouts

std::int64_t IntValue(const TValue& value) {
  // Kinds are not converted: a stored bool is refused here, even though it could pass as 0 or 1.
  if (const auto* v = std::get_if<std::int64_t>(&value)) return *v;
  throw std::invalid_argument("Integer expected");
}

bool BoolValue(const TValue& value) {
  if (const auto* v = std::get_if<bool>(&value)) return *v;
  throw std::invalid_argument("Boolean expected");
}

const std::string& StringValue(const TValue& value) {
  if (const auto* v = std::get_if<std::string>(&value)) return *v;
  throw std::invalid_argument("String expected");
}

const std::string& IdentValue(const TValue& value) {
  if (const auto* v = std::get_if<TIdent>(&value)) return v->Name;
  throw std::invalid_argument("Identifier expected");
}

const std::any& TReader::FindMethod(const TValue& value) const {
  const std::string& name = IdentValue(value);
  auto it = FPublished.Methods.find(name);
  if (it == FPublished.Methods.end()) throw std::invalid_argument("Invalid property value: " + name);
  return it->second;
}

// Finds only objects already made and named, so a child's property cannot refer to one further
// down the layout.
TComponent* TReader::Reference(const TValue& value) const {
  const std::string& name = IdentValue(value);
  if (TComponent* c = FRoot->FindComponent(name)) return c;
  throw std::invalid_argument("Invalid property value: " + name);
}

bool TComponent::ReadProperty(const std::string& name, const TValue& value, TReader&) {
  if (name == "Name") {
    SetName(StringValue(value));
    return true;
  }
  return false;
}

void TComponent::SetParentComponent(TComponent*) {}

namespace {

// A static inside the function exists by its first use, so classes can register during static
// initialisation.
std::map<std::string, TComponentFactory>& Registry() {
  static std::map<std::string, TComponentFactory> registry;
  return registry;
}

void ReadProperties(TComponent* c, const TStoredObject& stored, TReader& reader) {
  for (const TStoredProperty& p : stored.Properties)
    if (!c->ReadProperty(p.Name, p.Value, reader))
      throw std::invalid_argument("Property " + stored.ClassName + "." + p.Name + " does not exist");
}

void ReadChildren(TComponent* parent, const TStoredObject& stored, TReader& reader, const TPublished& published,
                  std::vector<TComponent*>& made) {
  for (const TStoredObject& child : stored.Children) {
    auto it = Registry().find(child.ClassName);
    if (it == Registry().end()) throw std::invalid_argument("Class " + child.ClassName + " not found");
    // The root owns every object at any depth; nesting in the layout sets only the parent.
    TComponent* c = it->second(reader.Root());
    made.push_back(c);
    c->SetName(child.Name);
    auto field = published.Fields.find(child.Name);
    if (field != published.Fields.end()) field->second(c);
    // The parent is set before the properties, so they are applied to a component already in
    // place, and its children come after them.
    c->SetParentComponent(parent);
    ReadProperties(c, child, reader);
    ReadChildren(c, child, reader, published, made);
  }
}

}  // namespace

void RegisterClass(const std::string& className, TComponentFactory factory) {
  // Registering a name again replaces its factory.
  Registry()[className] = std::move(factory);
}

void ReadComponentLayout(TComponent* root, const TStoredObject& layout, const TPublished& published) {
  TReader reader(root, published);
  root->SetName(layout.Name);
  std::vector<TComponent*> made;
  // References such as a form's Menu name objects further down, so the
  // objects come first and the root's own properties after them.
  ReadChildren(root, layout, reader, published, made);
  ReadProperties(root, layout, reader);
  // Runs in creation order, parents before their children, with the root last.
  for (TComponent* c : made) c->Loaded();
  root->Loaded();
}
