// The platform component model: objects, persistent objects and components with owners.
//
// A component belongs to its owner, which frees it; whoever else refers to a component
// asks for its removal notification (FreeNotification) and forgets the reference when it
// arrives. While a component is read from a stored description it is in its loading state;
// Loaded runs once the whole description has been read and references are resolved.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/Com.h"
#include "platform/Exceptions.h"
#include "platform/Sets.h"

class TObject;
class TPersistent;
class TComponent;
class TFiler;
struct TClassInfo;

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
  // The class's name as the published property tables know it ("TObject" when the class
  // has no table).
  QString ClassName() const;
  // The class's published property table, nullptr for classes without one.
  virtual const TClassInfo* ClassInfo() const { return nullptr; }
};

class TPersistent : public TObject {
 public:
  // Copies from `Source`; a class that cannot takes it to Source->AssignTo, which raises.
  virtual void Assign(TPersistent* Source);

 protected:
  virtual void AssignTo(TPersistent* Dest);
  // Lets a class read and write properties that are not in its table (legacy names among
  // them) through the filer.
  virtual void DefineProperties(TFiler* Filer) {}
  // The object this one belongs to, for naming paths (a component's owner, a collection
  // item's collection).
  virtual TPersistent* GetPersistentOwner() { return nullptr; }
  friend class TFiler;
  friend class TReader;
  friend class TWriter;
};

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateFlag, 16>;

class TComponent : public TPersistent, public IUnknown {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  // IUnknown: reference counting does not govern a component's life.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(-1); }
  ULONG Release() override { return static_cast<ULONG>(-1); }

  TComponent* GetOwner() const { return FOwner; }
  const QString& GetName() const { return FName; }
  // Raises EComponentError for a name that is not an identifier or that another component
  // of the same owner has.
  virtual void SetName(const QString& NewName);
  int GetComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* GetComponent(int Index) const;
  int GetComponentIndex() const;
  TComponent* FindComponent(const QString& AName) const;
  TComponentState GetComponentState() const { return FComponentState; }

  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void DestroyComponents();
  // Frees the component now: the same as deleting it.
  void Free() { delete this; }

  // Asks for AComponent's removal notification (and gives it ours).
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Parent-child relation of stored descriptions (controls inside controls).
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* Value) {}
  // Calls Proc for each child written inside this component's description.
  virtual void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {}

  // Loading state, entered by the reader and left by Loaded.
  void SetLoading(bool Value);
  virtual void Loaded();

 protected:
  // Told when AComponent is inserted into or removed from this component's owner chain, or
  // freed while this component asked for its notification. Descendants override it to
  // forget references; the base forwards removals to every owned component.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  virtual void Destroying();
  // Further interfaces a descendant implements; the pointer must be of the asked type.
  virtual void* GetInterface(REFIID riid);
  TPersistent* GetPersistentOwner() override { return FOwner; }
  void SetComponentStateFlag(TComponentStateFlag Flag, bool Value);

 private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  QString FName;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
};

bool IsValidIdent(const QString& Ident);
