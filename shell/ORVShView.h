// The protocols between the controller and its views.
#pragma once

#include <QString>

#include "platform/system/Com.h"
#include "platform/shell/ShellApi.h"

class TORVCustomShellItem;
class TORVCustomShellController;

// What the controller tells a view. Every list passed is absolute, belongs to the caller
// and is valid only during the call.
struct IORVShellView : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x3E2D823C, 0x8076, 0x4FB1, 0x86, 0x76, 0xCE, 0x94, 0xE5, 0x6E, 0xD3, 0x4F)
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void BeginEnumeration() = 0;
  virtual void EndEnumeration() = 0;
  // Asked before each item of an enumeration; true stops it.
  virtual bool TerminateEnumeration() = 0;
  // A new item; the view owns it from now on.
  virtual void AddItem(TORVCustomShellItem* aItem) = 0;
  virtual void ActiveFolderChanged() = 0;
  virtual TORVCustomShellController* Controller() = 0;
  virtual void DoFileChange(LPCITEMIDLIST aPIDL) = 0;
  virtual void DoFileCreate(LPCITEMIDLIST aPIDL) = 0;
  virtual void DoFileDelete(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) = 0;
  virtual void DoFileRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) = 0;
  virtual void DoFolderChange(LPCITEMIDLIST aPIDL) = 0;
  virtual void DoFolderCreate(LPCITEMIDLIST aPIDL) = 0;
  virtual void DoFolderDelete(LPCITEMIDLIST aPIDL) = 0;
  virtual void DoFolderRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) = 0;
};
inline constexpr IID IID_IORVShellView = IORVShellView::iid;

// What a view that shows how its folders are read is told besides. A folder that does not
// answer within the reading budget is handed over later (see
// TORVShellController::Enumerate): the view hears that its enumeration goes on, after
// each batch of AddItem calls that came later, and how the read stands.
struct IORVShellReadView : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x7B1C2E55, 0x3D0A, 0x4C61, 0x9E, 0x12, 0x5A, 0x44, 0x0B, 0x8F, 0x21, 0x6D)
  // Enumerate returns before the folder was read: AddItem calls and EndEnumeration follow.
  virtual void EnumerationPending() = 0;
  // A batch of AddItem calls of a pending enumeration has been handed over.
  virtual void EnumerationProgress() = 0;
  // How the read of the pending folder stands, in words for the user: it has not
  // answered for a while ("... is not answering"), or it failed ("Cannot open ...");
  // the view shows it until its next enumeration.
  virtual void EnumerationStatus(const QString& aText) = 0;
};
inline constexpr IID IID_IORVShellReadView = IORVShellReadView::iid;

// The edit commands of the list and tree views.
struct IORVShellEdit : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0xCF5219D0, 0xA7F6, 0x494D, 0x93, 0x29, 0xD3, 0x8F, 0x24, 0x21, 0x7E, 0xEC)
  virtual bool Editable() = 0;
  virtual bool CanCut() = 0;
  virtual bool CanCopy() = 0;
  virtual bool CanDelete() = 0;
  virtual bool CanPaste() = 0;
  virtual bool CanRename() = 0;
  virtual bool CanAccessItem() = 0;
  virtual void CopyToClipboard() = 0;
  virtual void CutToClipboard() = 0;
  virtual void PasteFromClipboard() = 0;
  virtual void DeleteItems() = 0;
  virtual void ShowProperties() = 0;
  virtual void CopyFileNameAsText() = 0;
  virtual void CopyPathAsText() = 0;
  virtual bool NewFolder() = 0;
  virtual void Open() = 0;
  virtual void OpenWith() = 0;
  virtual bool Rename() = 0;
  virtual void CopyItems(const QString& Target) = 0;
  virtual void MoveItems(const QString& Target) = 0;
  virtual void ExecuteCommand(const QString& Verb, bool& Handled) = 0;
};
inline constexpr IID IID_IORVShellEdit = IORVShellEdit::iid;
