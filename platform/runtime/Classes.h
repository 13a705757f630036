// The platform component model: objects, persistent objects and components with owners.
//
// A component belongs to its owner, which frees it; whoever else refers to a component
// asks for its removal notification (FreeNotification) and forgets the reference when it
// arrives. While a component is read from a stored description it is in its loading state;
// Loaded runs once the whole description has been read and references are resolved.
//
// Every class with published properties declares its table (platform/runtime/TypInfo.h) next to
// the class:
//
//   class TMyComp : public TComponent {
//    public:
//     static const TClassInfo& StaticClassInfo();
//     const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
//     ...
//   };
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/system/Com.h"
#include "platform/system/Exceptions.h"
#include "platform/system/Sets.h"

class TObject;
class TPersistent;
class TComponent;
class TFiler;
class TReader;
class TWriter;
struct TClassInfo;

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const TClassInfo& StaticClassInfo();
  // The class's published property table; a class without a table of its own answers its
  // nearest ancestor's, so the result is never null.
  virtual const TClassInfo* ClassInfo() const { return &StaticClassInfo(); }
  QString ClassName() const;
  bool InheritsFrom(const TClassInfo* AClass) const;
};

class TPersistent : public TObject {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // Copies from `Source`; a class that cannot takes it to Source->AssignTo, which raises
  // EConvertError.
  virtual void Assign(TPersistent* Source);
  // Whoever this object belongs to, for names in messages ("Form1.List1.Font"); not the
  // component owner relation, which TComponent::GetOwner gives.
  virtual TPersistent* GetPersistentOwner() const { return nullptr; }
  // Dotted path of the object for messages.
  virtual QString GetNamePath() const { return ClassName(); }

 protected:
  virtual void AssignTo(TPersistent* Dest);
  // Lets a class read and write properties that are not in its table (legacy names among
  // them) through the filer; see TFiler::DefineProperty.
  virtual void DefineProperties(TFiler* Filer) {}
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

  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // IUnknown: reference counting does not govern a component's life.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(-1); }
  ULONG Release() override { return static_cast<ULONG>(-1); }

  TComponent* GetOwner() const { return FOwner; }
  TPersistent* GetPersistentOwner() const override { return FOwner; }
  QString GetNamePath() const override;
  const QString& GetName() const { return FName; }
  // Raises EComponentError for a name that is not an identifier or that another component
  // of the same owner has (compared without regard to case).
  virtual void SetName(const QString& NewName);
  int GetComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* GetComponent(int Index) const;
  int GetComponentIndex() const;
  TComponent* FindComponent(const QString& AName) const;
  TComponentState GetComponentState() const { return FComponentState; }

  // Takes AComponent from its current owner; raises EComponentError, leaving it where it
  // was, when its name is already taken here.
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Frees the owned components, last first. Each one's removal is announced to the
  // components still alive, so none of them keeps a reference to a freed sibling.
  void DestroyComponents();
  // Frees the component now. Unlike a plain delete, its own destructor already sees
  // csDestroying (as it does when its owner frees it).
  void Free() {
    Destroying();
    delete this;
  }

  // Asks for AComponent's removal notification (and gives it ours). Components of the
  // same owner need not ask: the owner tells all its components of every removal.
  // A class with a reference to a component of another owner calls this in the setter and
  // forgets the reference in Notification(opRemove); the stored-description reader and
  // SetPropValue call it for published reference properties themselves.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Parent-child relation of stored descriptions (controls inside controls).
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* Value) {}
  // Calls Proc for each component whose description is written inside this component's.
  // The base, when this component is the root being written, lists the owned components
  // that are not inside a parent; a control lists its child controls owned by Root (and a
  // control that is also a root calls the base first).
  virtual void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root);

  // Loading state, entered by the reader and left by Loaded. An override of Loaded calls
  // the base first.
  void SetLoading(bool Value);
  virtual void Loaded();
  void SetComponentStateFlag(TComponentStateFlag Flag, bool Value);

 protected:
  // Told when AComponent is inserted into or removed from this component's owner, or freed
  // while this component asked for its notification. Descendants override it to forget
  // references and call the base, which forwards the news to every owned component.
  // A component can be told during its owner's destruction: compare pointers, never call
  // into AComponent.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  virtual void Destroying();
  // Further interfaces a descendant implements; the pointer must be of the asked type.
  virtual void* GetInterface(REFIID riid);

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
