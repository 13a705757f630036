// Base of every non-visual component of the library: an update bracket that holds back
// change notifications, one OnChange notification, and the package identity.
#pragma once

#include "foundation/intfORVBase.h"
#include "platform/runtime/Classes.h"

class TORVCustomComponent : public TComponent, public IORVComponent {
 public:
  explicit TORVCustomComponent(TComponent* AOwner);

  // Both bases are IUnknown; a component's reference count does not govern its life.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TComponent::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TComponent::AddRef(); }
  ULONG Release() override { return TComponent::Release(); }

  TORVPackageID getORVPackage() override;

  void BeginUpdate();
  // Closes one bracket; when the last one closes and aValue is true, notifies.
  void EndUpdate(bool aValue);
  bool IsUpdating() const { return FUpdateCount > 0; }
  virtual void Changed();
  // Assignable to a sub-object's OnChange to forward its changes as our own.
  virtual void ChangeHandler(TObject* Sender);

  const TORVAboutVar& GetAbout() const { return FAbout; }
  void SetAbout(const TORVAboutVar& Value) {}
  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

 protected:
  void* GetInterface(REFIID riid) override;

 private:
  TORVAboutVar FAbout;
  TNotifyEvent FOnChange;
  uint16_t FUpdateCount = 0;
};
