// The shell combo box: where the current folder of a folder component lies in the shell
// namespace, in the manner of an address bar. Its entries are the desktop, the desktop's
// folders, the computer folder's drives and the chain of folders down to the current
// folder, each indented by its depth. Choosing an entry, or typing a path and pressing
// Enter, makes that folder current. The folders of a folder that does not answer within
// the reading budget (see docs/reading.md) join the entries when they come.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/intfORVBase.h"
#include "platform/controls/ComboBoxEx.h"
#include "shell/ORVShBase.h"
#include "shell/ORVShFolder.h"
#include "shell/ORVShView.h"

// (Sender, Item): the same event type the shell list raises.
using TORVShellItemEvent = std::function<void(TObject* Sender, TORVCustomShellItem* Item)>;

// Registers the combo box for stored descriptions.
void ORVShComboInitialize();

// What a folder text typed by the user names. A text is trimmed; "~" and "~user" start
// home folders, "file://" addresses (local, percent-encoded) are paths, and a relative text
// is taken in aBaseFolder (when that is a file-system path). When Ok, Text is what the
// desktop parses: an absolute path in normal form, or a virtual folder's parsing name.
// Otherwise Message says, for the user, why the text names no folder that can be opened.
struct TORVTypedFolder {
  bool Ok = false;
  bool Empty = false;
  QString Text;
  QString Message;
};
TORVTypedFolder ORVResolveTypedFolder(const QString& aTyped, const QString& aBaseFolder = QString());

// An entry of the combo box; it owns its shell item.
class TORVShellComboItem : public TComboExItem {
 public:
  explicit TORVShellComboItem(TCollection* Collection) : TComboExItem(Collection) {}
  ~TORVShellComboItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TORVCustomShellItem* GetShellItem() const { return FShellItem; }
  // Takes the item and fills the entry from it: caption, image (also when selected),
  // overlay and the item's level as the indent.
  void SetShellItem(TORVCustomShellItem* Value);

 private:
  TORVCustomShellItem* FShellItem = nullptr;
};

// The combo box's strings: they make TORVShellComboItem entries.
class TORVShellComboStrings : public TComboBoxExStrings {
 public:
  using TComboBoxExStrings::TComboBoxExStrings;
  TComboExItem* CreateItem(TCollection* Collection) override { return new TORVShellComboItem(Collection); }
};

class TORVShellComboBox : public TCustomComboBoxEx, public IORVComponent, public IORVShellView {
 public:
  explicit TORVShellComboBox(TComponent* AOwner);
  ~TORVShellComboBox() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TCustomComboBoxEx::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TCustomComboBoxEx::AddRef(); }
  ULONG Release() override { return TCustomComboBoxEx::Release(); }
  TORVPackageID getORVPackage() override { return pi_ORV_SHELL; }

  // IORVShellView
  void BeginUpdate() override;
  void EndUpdate() override;
  void BeginEnumeration() override;
  void EndEnumeration() override;
  bool TerminateEnumeration() override { return false; }
  void AddItem(TORVCustomShellItem* aItem) override;
  void ActiveFolderChanged() override;
  TORVCustomShellController* Controller() override { return FShellFolder; }
  void DoFileChange(LPCITEMIDLIST) override {}
  void DoFileCreate(LPCITEMIDLIST) override {}
  void DoFileDelete(LPCITEMIDLIST, LPCITEMIDLIST) override {}
  void DoFileRename(LPCITEMIDLIST, LPCITEMIDLIST) override {}
  void DoFolderChange(LPCITEMIDLIST) override {}
  void DoFolderCreate(LPCITEMIDLIST) override {}
  void DoFolderDelete(LPCITEMIDLIST) override {}
  void DoFolderRename(LPCITEMIDLIST, LPCITEMIDLIST) override { ActiveFolderChanged(); }

  TORVShellFolder* GetFolder() const { return FShellFolder; }
  void SetFolder(TORVShellFolder* Value);
  int32_t GetDroppedWidth() const { return FDroppedWidth; }
  // A negative width is taken as 0 (the control's own width).
  void SetDroppedWidth(int32_t Value);
  const TORVShellItemEvent& GetOnItemSelected() const { return FOnItemSelected; }
  void SetOnItemSelected(TORVShellItemEvent Value) { FOnItemSelected = std::move(Value); }
  const TORVAboutVar& GetAbout() const { return FAbout; }
  void SetAbout(const TORVAboutVar&) {}
  // The shell item of an entry, or nullptr.
  TORVCustomShellItem* ShellItemAt(int32_t Index) const;
  // Whether the folders of an entry are still being read (they join the entries when they come).
  bool GetReadPending() const { return !FReads.Empty(); }

  // Goes to the folder a typed text names (see ORVResolveTypedFolder). A text that names
  // no folder that can be opened raises EORVInvalidFolder with the reason and changes
  // nothing; an empty text does nothing.
  void ChangeToTypedPath(const QString& aText);

  void WndProc(TMessage& Message) override;

 protected:
  void* GetInterface(REFIID riid) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void CreateWnd() override;
  void Select() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  virtual void DoItemSelected(TORVCustomShellItem* Item);

 private:
  // Removes every entry (and its shell item) and empties the text field.
  void ClearEntries();
  // Enumerates the folders of FShellItems[Index] into the list right after it; a folder
  // that answers later has its folders merged into the entries (ReadArrived).
  void LoadFolders(int32_t Index);
  struct TRead;
  // Starts reading a folder's folders: the read when it ended at once, else null (it is
  // kept in FReads until the rest comes).
  std::unique_ptr<TRead> StartRead(LPCITEMIDLIST aFolder);
  void ReadArrived(TRead& Read);
  // Puts a folder's folders below its entry, around the entries there already.
  void MergeIntoEntries(LPCITEMIDLIST aFolder, TORVShellItemsList& Items);
  // Forgets the reads of the bound component; it is told unless it is going.
  void DropReads(bool Tell);
  // The desktop, its folders and the computer folder's folders.
  void BuildBaseList();
  void PostImageList();

  TORVAboutVar FAbout;
  TORVShellFolder* FShellFolder = nullptr;
  int32_t FDroppedWidth = 0;
  TORVShellItemEvent FOnItemSelected;
  TORVShellItemsList FShellItems;
  // The folders handed over later whose folders have not all come, and the one StartRead
  // is reading.
  TORVShellReads<TRead> FReads;
  bool FActiveLocked = false;
  bool FChangeLocked = false;
};
