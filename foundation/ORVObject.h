// Base of the library's small persistent helper objects. Unlike components, helper objects
// do not count nested update brackets: the first EndUpdate ends the bracket.
#pragma once

#include "platform/runtime/Classes.h"

class TORVObject : public TPersistent {
 public:
  explicit TORVObject(TPersistent* Owner);

  TPersistent* GetOwner() const { return FOwner; }
  TPersistent* GetPersistentOwner() const override { return FOwner; }
  void BeginUpdate() { FUpdate = 1; }
  void EndUpdate(bool aValue);
  bool IsUpdating() const { return FUpdate != 0; }
  virtual void Changed();
  virtual void ChangeHandler(TObject* Sender);
  QString GetSetStr() const { return QString(); }

  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

 private:
  TPersistent* FOwner;
  TNotifyEvent FOnChange;
  uint8_t FUpdate = 0;
};
