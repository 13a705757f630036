// A view for benchmarks that keeps what the controller hands it and does nothing else:
// the floor under every real view.
#pragma once

#include "shell/ORVShBase.h"
#include "shell/ORVShView.h"

class TKeepingView : public TComponent, public IORVShellView {
 public:
  TKeepingView() : TComponent(nullptr) {}
  // Empties Items when the view is destroyed, so the items collected through AddItem do not stay
  // in the list past the view.
  ~TKeepingView() override { Items.Clear(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TComponent::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TComponent::AddRef(); }
  ULONG Release() override { return TComponent::Release(); }
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void BeginEnumeration() override {}
  void EndEnumeration() override {}
  bool TerminateEnumeration() override { return false; }
  // Each item the controller hands over is appended to Items as it comes, unsorted; the benchmarks
  // sort Items afterwards.
  void AddItem(TORVCustomShellItem* aItem) override { Items.Add(aItem); }
  void ActiveFolderChanged() override {}
  // The view has no controller of its own to report.
  TORVCustomShellController* Controller() override { return nullptr; }
  void DoFileChange(LPCITEMIDLIST) override {}
  void DoFileCreate(LPCITEMIDLIST) override {}
  void DoFileDelete(LPCITEMIDLIST, LPCITEMIDLIST) override {}
  void DoFileRename(LPCITEMIDLIST, LPCITEMIDLIST) override {}
  void DoFolderChange(LPCITEMIDLIST) override {}
  void DoFolderCreate(LPCITEMIDLIST) override {}
  void DoFolderDelete(LPCITEMIDLIST) override {}
  void DoFolderRename(LPCITEMIDLIST, LPCITEMIDLIST) override {}
  // Public, so the benchmarks count, read and sort the collected items directly.
  TORVShellItems Items;

 protected:
  void* GetInterface(REFIID riid) override {
    // Only IID_IORVShellView is answered here, as this view; every other interface id is left to
    // TComponent.
    if (riid == IID_IORVShellView) return static_cast<IORVShellView*>(this);
    return TComponent::GetInterface(riid);
  }
};
