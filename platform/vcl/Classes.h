// Objects, components and ownership.
#pragma once

#include <any>
#include <stdexcept>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class TObject {
public:
  virtual ~TObject() = default;
};

// An event: a handler bound to its object; "assigned" means non-empty.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Calls an event when assigned. The call goes to a copy, as a method
// pointer would be copied: the handler may clear or replace its own event
// while it runs without destroying itself, and the next call goes to the
// new one.
template <class Event, class... Args>
void CallEvent(const Event& event, Args&&... args) {
  if (!event) return;
  const Event handler = event;
  handler(std::forward<Args>(args)...);
}

class TComponent;

// ---- Stored layouts
//
// A form's layout is a tree of stored objects, each with its properties in
// stored order, the way a form designer writes it:
//
//   object pnlTools: TPanel          {"pnlTools", "TPanel",
//     Left = 0                         {{"Left", 0},
//     Align = alTop                     {"Align", Ident("alTop")},
//     OnClick = Save1Click              {"OnClick", Ident("Save1Click")}},
//     object SpeedButton1: ...          {children...}}
//
// Reading it makes each object (owned by the root form), places it in its
// parent, binds it to the root's field of the same name and applies its
// properties in order.

// An identifier in a layout: an enumeration value, a colour name, a
// component or a method of the root.
struct TIdent {
  std::string Name;
};
inline TIdent Ident(std::string name) { return TIdent{std::move(name)}; }

using TValue = std::variant<std::int64_t, bool, std::string, TIdent>;

struct TStoredProperty {
  std::string Name;
  TValue Value;
};

struct TStoredObject {
  std::string Name;
  std::string ClassName;
  std::vector<TStoredProperty> Properties = {};
  std::vector<TStoredObject> Children = {};
};

// What a root form publishes to its layout: the fields that receive the
// objects by name, and its event handlers by name (each a std::any holding
// the event type the handler has, e.g. TNotifyEvent).
struct TPublished {
  std::map<std::string, std::function<void(TComponent*)>> Fields;
  std::map<std::string, std::any> Methods;
};

// Binds a typed field: Field(pnlTools) for `TPanel* pnlTools`.
template <class T>
std::function<void(TComponent*)> Field(T*& field) {
  return [&field](TComponent* c) { field = dynamic_cast<T*>(c); };
}

class TReader {
public:
  TReader(TComponent* root, const TPublished& published) : FRoot(root), FPublished(published) {}
  TComponent* Root() const { return FRoot; }
  // The root's handler of that name, as the event type E; throws
  // EReadError-like Exception when missing or of another type.
  template <class E>
  E Method(const TValue& value) const {
    const std::any& m = FindMethod(value);
    if (const E* e = std::any_cast<E>(&m)) return *e;
    throw std::invalid_argument("Handler of the wrong type: " + std::get<TIdent>(value).Name);
  }
  // The component of that name owned by the root.
  TComponent* Reference(const TValue& value) const;

private:
  const std::any& FindMethod(const TValue& value) const;
  TComponent* FRoot;
  const TPublished& FPublished;
};

// The typed parts of a stored value; throw std::invalid_argument on a
// value of another kind.
std::int64_t IntValue(const TValue& value);
bool BoolValue(const TValue& value);
const std::string& StringValue(const TValue& value);
const std::string& IdentValue(const TValue& value);

// A component owns the components created with it as owner and destroys
// them, last made first, when it is destroyed.
class TComponent : public TObject {
public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& name) { FName = name; }
  int ComponentCount() const { return int(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(std::size_t(index)); }
  TComponent* FindComponent(const std::string& name) const;

  // Applies one stored property; returns false when the class has none of
  // that name. Subclasses handle theirs and pass the rest to their base.
  virtual bool ReadProperty(const std::string& name, const TValue& value, TReader& reader);
  // Places the component under its parent in the layout (a control in its
  // parent control, a menu item in its menu).
  virtual void SetParentComponent(TComponent* parent);
  // Called once the whole layout has been read.
  virtual void Loaded() {}

  // True once the component's destruction has begun: from then on the
  // toolkit's events no longer reach its handlers.
  bool Destroying() const { return FDestroying; }

protected:
  void DestroyComponents();
  // Marks this component and everything it owns as being destroyed.
  void BeginDestroy();

private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TComponent*> FComponents;
  bool FDestroying = false;
};

// Classes that layouts can name.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterClass(const std::string& className, TComponentFactory factory);
template <class T>
void RegisterClass(const std::string& className) {
  RegisterClass(className, [](TComponent* owner) -> TComponent* { return new T(owner); });
}

// Builds the layout's objects into `root` (whose own properties are the
// layout's top-level properties), then calls Loaded on each, in order.
// Throws on an unknown class or property, so a layout cannot silently
// drop a setting.
void ReadComponentLayout(TComponent* root, const TStoredObject& layout, const TPublished& published);
