/*
 * Implements objects, persistent objects and owned components. Each class's table is built once,
 * on first request. Assign hands off to the source's AssignTo. A component keeps three things in
 * step: its owner pointer, its list of owned components and its list of free-notification
 * partners. The owner's Notification announces insertions and removals, and the base forwards them
 * down the owned tree. Freeing a component marks the whole tree as destroying, tells its partners,
 * frees its owned components and finally leaves its own owner.
 */
#include "platform/runtime/Classes.h"

#include <algorithm>

#include "platform/runtime/TypInfo.h"

const TClassInfo& TObject::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TObject>("TObject");
  return info;
}

QString TObject::ClassName() const { return ClassInfo()->Name; }

bool TObject::InheritsFrom(const TClassInfo* AClass) const { return ClassInfo()->InheritsFrom(AClass); }

const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TPersistent, TObject>("TPersistent");
  return info;
}

// Source->AssignTo(this) reports "Cannot assign a <source class> to a <this class>". With no
// source, this object's own AssignTo reports "Cannot assign a nil to a <this class>".
void TPersistent::Assign(TPersistent* Source) {
  if (Source)
    Source->AssignTo(this);
  else
    AssignTo(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) {
  throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                          .arg(Dest ? ClassName() : QStringLiteral("nil"),
                               Dest ? Dest->ClassName() : ClassName()));
}

// The first character must be an underscore or an ASCII letter, and the rest underscores, ASCII
// letters or digits. "_a1" passes, while "1a", "näme" and the empty string fail.
bool IsValidIdent(const QString& Ident) {
  if (Ident.isEmpty()) return false;
  const QChar first = Ident.at(0);
  if (!(first == QLatin1Char('_') || (first.unicode() < 128 && first.isLetter()))) return false;
  for (QChar c : Ident)
    if (!(c == QLatin1Char('_') || (c.unicode() < 128 && c.isLetterOrNumber()))) return false;
  return true;
}

// The name is written in the object's header, never as a property; the table entry lets
// SetPropValue and a description's "Name = ..." line reach it.
const TClassInfo& TComponent::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TComponent, TPersistent>("TComponent")
                                     .Property("Name", &TComponent::GetName, &TComponent::SetName)
                                     .Stored(false);
  return info;
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

// csDestroying is set on the whole tree before anything else, so every later destructor and
// Notification can see it. Partners hear first, then owned components go, and the owner hears last
// while FOwner is still set.
TComponent::~TComponent() {
  Destroying();
  // Whoever refers to us forgets it now.
  while (!FFreeNotifies.empty()) {
    // Popping before the calls leaves nothing for c's Notification to remove here again, and it
    // keeps the loop from meeting c twice.
    TComponent* c = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    c->RemoveNotification(this);
    c->Notification(this, opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

// Only IUnknown is answered here. Every other interface comes from GetInterface, and the base
// gives none, so the result is E_NOINTERFACE.
HRESULT TComponent::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : GetInterface(riid);
  return *ppv ? S_OK : E_NOINTERFACE;
}

void* TComponent::GetInterface(REFIID) { return nullptr; }

QString TComponent::GetNamePath() const {
  return FName.isEmpty() ? ClassName() : FName;
}

// An empty name skips both checks, so any number of unnamed components can share an owner. The
// clash check ignores case but accepts a match with this component, so renaming "button1" to
// "Button1" passes.
void TComponent::SetName(const QString& NewName) {
  if (FName == NewName) return;
  if (!NewName.isEmpty() && !IsValidIdent(NewName))
    throw EComponentError(QStringLiteral("\"%1\" is not a valid component name").arg(NewName));
  if (!NewName.isEmpty() && FOwner) {
    TComponent* other = FOwner->FindComponent(NewName);
    if (other && other != this)
      throw EComponentError(QStringLiteral("A component named %1 already exists").arg(NewName));
  }
  FName = NewName;
}

TComponent* TComponent::GetComponent(int Index) const {
  if (Index < 0 || Index >= GetComponentCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  return FComponents[static_cast<size_t>(Index)];
}

int TComponent::GetComponentIndex() const {
  if (!FOwner) return -1;
  const auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// This is a linear, case-insensitive search. An empty name matches nothing, so unnamed components
// are never found.
TComponent* TComponent::FindComponent(const QString& AName) const {
  if (AName.isEmpty()) return nullptr;
  for (TComponent* c : FComponents)
    if (c->FName.compare(AName, Qt::CaseInsensitive) == 0) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  // Checked before the component leaves its old owner, so a clash changes nothing.
  if (!AComponent->FName.isEmpty() && FindComponent(AComponent->FName))
    throw EComponentError(QStringLiteral("A component named %1 already exists").arg(AComponent->FName));
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  Notification(AComponent, opInsert);
}

// Notification runs before Remove, so the component itself and its siblings are all still listed
// and hear of the removal.
void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  Notification(AComponent, opRemove);
  Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it != FComponents.end()) FComponents.erase(it);
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  // Last first, as they were created. The siblings still alive hear of each removal
  // before the component goes, so a later destructor never meets a stale reference.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    // Removing first takes c out of the list, so the Notification below reaches its surviving
    // siblings but not c. c's destructor then finds FOwner null and does not call back here.
    Remove(c);
    Notification(c, opRemove);
    delete c;
  }
}

void TComponent::Destroying() {
  if (FComponentState.Contains(csDestroying)) return;
  FComponentState.Include(csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

// On opRemove the free-notification pair with AComponent is dropped on both sides before anyone is
// told. The news then goes to owned components, last first.
void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Copy: a receiver may free components while being told.
  const std::vector<TComponent*> owned = FComponents;
  for (auto it = owned.rbegin(); it != owned.rend(); ++it)
    if (std::find(FComponents.begin(), FComponents.end(), *it) != FComponents.end())
      (*it)->Notification(AComponent, Operation);
}

// Registration is mutual. A.FreeNotification(B) lists B in A, then B.FreeNotification(A) lists A
// in B, and B's call back to A finds B already listed and stops. The flag is set even when the
// pair already existed.
void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (FOwner && AComponent->FOwner == FOwner) return;  // the owner tells both already
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
    AComponent->FreeNotification(this);
  }
  FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
  if (FFreeNotifies.empty()) FComponentState.Exclude(csFreeNotification);
}

// Asked for any other root, this lists nothing. An owned component is listed when it takes no
// parent or has none set.
void TComponent::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  if (Root != this) return;
  for (TComponent* c : FComponents)
    if (!c->HasParent() || !c->GetParentComponent()) Proc(c);
}

void TComponent::SetLoading(bool Value) { SetComponentStateFlag(csLoading, Value); }

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

void TComponent::SetComponentStateFlag(TComponentStateFlag Flag, bool Value) {
  if (Value)
    FComponentState.Include(Flag);
  else
    FComponentState.Exclude(Flag);
}
