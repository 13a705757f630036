// The bases of the library's list and tree controls: the platform controls joined to the
// library's component identity and, for the list, to its theme selection.
#pragma once

#include "foundation/ORVClass.h"
#include "foundation/intfORVBase.h"
#include "platform/controls/ListView.h"
#include "platform/controls/TreeView.h"
#include "platform/runtime/TypInfo.h"

class TFiler;
// Reads and drops the event names that stored descriptions of the shell views may still
// hold (OnDragDrop, OnDragOver, OnEndDrag, OnCompare, OnStartDrag); they are never written.
void DefineLegacyViewEvents(TFiler* Filer);

// The mode really usable on this system for a requested one.
TORVThemeMode ORVUseTheme(TORVThemeMode Mode);

class TORVBaseListView : public TCustomListView, public IORVComponent {
 public:
  explicit TORVBaseListView(TComponent* AOwner) : TCustomListView(AOwner) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TCustomListView::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TCustomListView::AddRef(); }
  ULONG Release() override { return TCustomListView::Release(); }

  // Whether the effective theme mode is not ttmNone.
  bool IsThemed() const;
  // The requested mode after the parent's and the application's say, as really usable.
  TORVThemeMode EffectiveThemeMode() const;

  const TORVAboutVar& GetAbout() const { return FAbout; }
  void SetAbout(const TORVAboutVar&) {}
  bool GetThemeGlobalMode() const { return FThemeGlobalMode; }
  void SetThemeGlobalMode(bool Value);
  TORVThemeMode GetThemeMode() const { return FThemeMode; }
  void SetThemeMode(TORVThemeMode Value);
  bool GetParentThemeMode() const { return FParentThemeMode; }
  void SetParentThemeMode(bool Value);
  // A ParentThemeMode control follows the published "ThemeMode" of its parent control.

  virtual void ThemeModeChanged();
  TORVPackageID getORVPackage() override { return pi_ORV_TOOLS; }

 protected:
  void* GetInterface(REFIID riid) override;

 private:
  TORVAboutVar FAbout;
  bool FThemeGlobalMode = false;
  // A new control is not themed; stored forms name the mode whenever it is not ttmPlatform.
  TORVThemeMode FThemeMode = ttmNone;
  bool FParentThemeMode = false;
};

// The tree control's base: the platform tree view with the library's identity.
class TORVBaseTreeView : public TCustomTreeView, public IORVComponent {
 public:
  explicit TORVBaseTreeView(TComponent* AOwner) : TCustomTreeView(AOwner) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TComponent::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TComponent::AddRef(); }
  ULONG Release() override { return TComponent::Release(); }
  const TORVAboutVar& GetAbout() const { return FAbout; }
  void SetAbout(const TORVAboutVar&) {}
  TORVPackageID getORVPackage() override { return pi_ORV_TOOLS; }

 protected:
  void* GetInterface(REFIID riid) override;

 private:
  TORVAboutVar FAbout;
};
