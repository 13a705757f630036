// Change links and the controller that tells them: a component keeps a list of links, and
// every change of the component reaches each link in the order they were registered.
#pragma once

#include <vector>

#include "foundation/ORVCustomComponent.h"
#include "platform/runtime/TypInfo.h"

class TORVBaseController;

// One client's subscription to a controller's changes. A link is registered with at most
// one controller at a time; freeing it takes it out of that controller's list.
class TORVChangeLink : public TObject {
 public:
  TORVChangeLink() = default;
  ~TORVChangeLink() override;

  TORVBaseController* GetSender() const { return FSender; }
  void SetSender(TORVBaseController* Value) { FSender = Value; }
  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
  // Calls OnChange with the controller as sender.
  virtual void Change();

 private:
  TORVBaseController* FSender = nullptr;
  TNotifyEvent FOnChange;
};

class TORVBaseController : public TORVCustomComponent {
 public:
  explicit TORVBaseController(TComponent* AOwner);
  ~TORVBaseController() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // A link registered twice is told twice; each UnRegisterChanges removes one registration.
  void RegisterChanges(TORVChangeLink* aValue);
  void UnRegisterChanges(TORVChangeLink* aValue);
  int GetClientCount() const { return static_cast<int>(FClients.size()); }

  // Outside an update bracket and outside loading: OnChange, then every link.
  void Changed() override;

 private:
  std::vector<TORVChangeLink*> FClients;
};
