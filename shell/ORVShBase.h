// The bases of the shell components: items, item lists, the shell component and the
// controller with its registry of views.
#pragma once

#include <QCollator>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/ORVCustomComponent.h"
#include "platform/runtime/Collections.h"
#include "platform/controls/Icons.h"
#include "platform/system/Sets.h"
#include "platform/runtime/TypInfo.h"
#include "platform/shell/ShellApi.h"
#include "shell/ORVShPIDL.h"
#include "shell/ORVShView.h"

class TORVCustomShellController;
class TORVShellItem;

enum TORVShellFileAttribute : uint8_t { faReadOnly, faHidden, faSystem, faArchive, faCompressed };
using TORVShellFileAttributes = TSet<TORVShellFileAttribute, 8>;

enum TORVShellFolderProperty : uint8_t {
  fpCut,
  fpIsLink,
  fpShared,
  fpFolder,
  fpHasSubFolder,
  fpCompressed,
  fpRemovable,
  fpFileSystemAncestor,
  fpFileSystem
};
using TORVShellFolderProperties = TSet<TORVShellFolderProperty, 16>;

enum TORVShellFolderCapability : uint8_t {
  fcCanCopy,
  fcCanDelete,
  fcCanLink,
  fcCanMove,
  fcCanRename,
  fcDropTarget,
  fcHasPropSheet
};
using TORVShellFolderCapabilities = TSet<TORVShellFolderCapability, 8>;

// A cached yes or no, computed on first read.
enum TORVShellBoolExt : uint8_t { boolUnknown, boolTrue, boolFalse };

enum TORVShellItemDetailsColumn : uint8_t {
  cdName,
  cdTypeName,
  cdSize,
  cdAttributes,
  cdWriteDate,
  cdWriteTime,
  cdWriteDateTime,
  cdCreateDate,
  cdCreateTime,
  cdCreateDateTime,
  cdAccessDate,
  cdAccessTime,
  cdAccessDateTime,
  cdCustom
};

enum TORVShellEnumOption : uint8_t { eoFolders, eoNonFolders, eoIncludeHidden };
using TORVShellEnumOptions = TSet<TORVShellEnumOption, 8>;
DWORD EnumOptionsToFlags(TORVShellEnumOptions Options);

struct TShellItemDetailsInfo {
  QString Title;
  QString View;
  uint32_t Flags = 0;
};
using TShellItemDetailsInfoArray = std::vector<TShellItemDetailsInfo>;

using TORVCustomShellItemCheckedEvent = std::function<void(TObject* Sender, bool AChecked)>;

// Days since 1899-12-30.
using TDateTime = double;

// The always-empty child list of every item.
class TORVShellDummyItems : public TObject {
 public:
  int32_t GetCount() const { return 0; }
  TORVCustomShellItem* GetItem(int32_t) const { return nullptr; }
};

// One object of the namespace. Values are loaded on first read and cached; an item
// describes its object as it was when each value was first read.
class TORVCustomShellItem : public TObject {
 public:
  explicit TORVCustomShellItem(TORVCustomShellController* aController);
  ~TORVCustomShellItem() override;

  TORVCustomShellController* GetController() const { return FController; }
  LPCITEMIDLIST GetAbsoluteID() const {
    if (PItemIDList id = FAbsoluteID.load(std::memory_order_acquire)) return id;
    return MakeAbsoluteID();
  }
  LPCITEMIDLIST GetRelativeID() const { return FRelativeID; }

  virtual QString GetDisplayName() = 0;
  virtual QString GetExtDisplayName() = 0;
  virtual QString GetShortFileName() = 0;
  virtual QString GetPath() = 0;
  virtual QString GetTypeName() = 0;
  virtual QString GetExtension() = 0;
  virtual uint32_t GetDWFileAttributes() = 0;
  virtual TORVShellFileAttributes GetFileAttributes() = 0;
  virtual QString GetFileAttributesStr() = 0;
  virtual TORVShellFolderProperties GetFileProperties() = 0;
  virtual TORVShellFolderCapabilities GetFileCapabilities() = 0;
  virtual int64_t GetFileSize() = 0;
  virtual TDateTime GetModifiedDate() = 0;
  virtual TDateTime GetAccessDate() = 0;
  virtual TDateTime GetCreationDate() = 0;
  virtual int32_t GetIconIndex() = 0;
  virtual int32_t GetOpenIconIndex() = 0;
  virtual int32_t GetOverlayIconIndex() = 0;
  virtual TIcon* GetLargeIcon() = 0;
  virtual TIcon* GetLargeOpenIcon() = 0;
  virtual TIcon* GetSmallIcon() = 0;
  virtual TIcon* GetSmallOpenIcon() = 0;
  virtual int32_t GetDriveType() = 0;
  virtual bool GetIsNamespaceRoot() = 0;
  virtual bool GetIsFile() = 0;
  virtual bool GetIsFileFolder() = 0;
  virtual bool GetIsFileSystem() = 0;
  virtual bool GetIsLink() = 0;
  virtual bool GetIsShared() = 0;
  virtual bool GetCanCopy() = 0;
  virtual bool GetCanPaste() = 0;
  virtual bool GetCanLink() = 0;
  virtual bool GetCanRename() = 0;
  virtual bool GetHasPropSheet() = 0;
  virtual bool GetHasRemovableMedia() = 0;
  virtual bool GetHasSubFolder() = 0;
  virtual bool GetIsCompressed() = 0;
  virtual bool GetIsDropTarget() = 0;
  virtual bool GetIsFileSystemAncestor() = 0;
  virtual bool GetIsFolder() = 0;
  virtual bool GetIsGhosted() = 0;
  virtual bool GetIsHidden() = 0;
  virtual bool GetIsReadOnly() = 0;
  virtual TStringList* GetDetails() = 0;
  virtual ComPtr<IShellFolder> GetParentShellFolderIntf() = 0;
  virtual ComPtr<IDropTarget> GetDropTargetIntf() = 0;
  // One shell column's text by the shell's column index.
  virtual bool QueryDetailEx(int32_t ColID, QString& Text);
  virtual void SetChecked(bool Value);
  virtual void Delete();
  virtual void Refresh() {}
  virtual void Assign(TORVCustomShellItem* aSource);
  virtual void LoadDetailsEx(const std::vector<int32_t>& ColIDs) {}

  QString GetPathName() { return GetPath(); }
  TORVShellFolderCapabilities GetCapabilities() { return GetFileCapabilities(); }
  QString GetDetailsEx(int32_t ColID);
  QString GetDetailItem(TORVShellItemDetailsColumn ItemType);
  TORVShellDummyItems* GetItems() const;

  bool GetChecked() const { return FChecked; }
  uint32_t GetData() const { return FData; }
  void SetData(uint32_t Value) { FData = Value; }
  int32_t GetLevel() const { return FLevel; }
  void SetLevel(int32_t Value) { FLevel = Value; }
  TObject* GetCustomData() const { return FCold ? FCold->FCustomData : nullptr; }
  void SetCustomData(TObject* Value) {
    if (Value || FCold) Cold().FCustomData = Value;
  }
  bool GetOwnedCustomData() const { return FCold && FCold->FOwnedCustomData; }
  void SetOwnedCustomData(bool Value) {
    if (Value || FCold) Cold().FOwnedCustomData = Value;
  }
  const TORVCustomShellItemCheckedEvent& GetOnCheckItem() const;
  void SetOnCheckItem(TORVCustomShellItemCheckedEvent Value) {
    if (Value || FCold) Cold().FOnCheckItem = std::move(Value);
  }

 protected:
  // What most items never need: a folder of a hundred thousand entries shows a few dozen
  // rows, and only those are asked for their type, icons or details. Made on first use.
  struct TColdData {
    TObject* FCustomData = nullptr;
    bool FOwnedCustomData = false;
    int32_t FDriveType = -1;
    QString FShortFileName;
    QString FTypeName;
    QString FExtension;
    QString FFileAttributesStr;
    std::unique_ptr<TIcon> FLargeIcon;
    std::unique_ptr<TIcon> FLargeOpenIcon;
    std::unique_ptr<TIcon> FSmallIcon;
    std::unique_ptr<TIcon> FSmallOpenIcon;
    std::unique_ptr<TStringList> FDetails;
    // Column texts by shell column index.
    std::unique_ptr<std::vector<std::pair<int32_t, QString>>> FDetailsEx;
    TORVCustomShellItemCheckedEvent FOnCheckItem;
  };
  TColdData& Cold() {
    if (!FCold) FCold = std::make_unique<TColdData>();
    return *FCold;
  }

  // Joins the parent's ID and the relative one, on first ask (from any thread).
  LPCITEMIDLIST MakeAbsoluteID() const;
  // Sets the absolute ID now, freeing one there was.
  void SetAbsoluteID(PItemIDList aID);

  TORVCustomShellController* FController;
  // An item of a folder's listing keeps its folder's ID, shared with the other items of the
  // listing, and makes its own absolute ID only when it is asked for: a folder of a million
  // entries shows a few dozen rows.
  TSharedPidl FParentID;
  mutable std::atomic<PItemIDList> FAbsoluteID{nullptr};
  PItemIDList FRelativeID = nullptr;
  // The name to show and the name in the folder share their characters when they are equal.
  QString FDisplayName;
  QString FExtDisplayName;
  // The parsing name, read when first asked (most items are never asked).
  QString FPath;
  int64_t FFileSize = -1;
  TDateTime FModifiedDate = -1.0;
  TDateTime FAccessDate = -1.0;
  TDateTime FCreationDate = -1.0;
  std::unique_ptr<TColdData> FCold;
  uint32_t FDWFileAttributes = 0;
  int32_t FIconIndex = -1;
  int32_t FOpenIconIndex = -1;
  int32_t FOverlayIconIndex = -1;
  uint32_t FData = 0;
  int32_t FLevel = 0;
  TORVShellFileAttributes FFileAttributes;
  TORVShellFolderProperties FFileProperties;
  TORVShellFolderCapabilities FFileCapabilities;
  TORVShellBoolExt FIsNamespaceRoot = boolUnknown;
  TORVShellBoolExt FIsFile = boolUnknown;
  TORVShellBoolExt FIsFileFolder = boolUnknown;
  TORVShellBoolExt FIsFileSystem = boolUnknown;
  TORVShellBoolExt FIsLink = boolUnknown;
  TORVShellBoolExt FIsFolder = boolUnknown;
  bool FChecked = false;
};

// The collation key of an item's name and whether the item is a folder, as a sort by name
// keeps them.
template <class TKey>
struct TORVNameKey {
  bool Folder;
  TKey Key;
};

// A list of items in order; it does not own them.
class TORVShellItemsList : public TObject {
 public:
  TORVShellItemsList() = default;

  int32_t GetCount() const { return static_cast<int32_t>(FList.size()); }
  // Raises EListError outside 0 .. Count-1.
  TORVCustomShellItem* GetItem(int32_t Index) const;
  TORVCustomShellItem* Add(TORVCustomShellItem* aItem);
  void Insert(int32_t aIndex, TORVCustomShellItem* aItem);
  virtual void Clear();
  virtual void Delete(int32_t aIndex);
  void Delete(TORVCustomShellItem* AItem);
  // The items themselves, for code that walks or reorders the list.
  std::vector<TORVCustomShellItem*>& GetList() { return FList; }

  void SortByAbsoluteID();
  void SortByRelativeID();
  void SortByName();
  void SortByDetails(TORVShellItemDetailsColumn aColumn);
  void SortByDetails(int32_t Index);
  void SortByDetailsEx(TORVShellItemDetailsColumn aColumn);
  void SortByExtension();
  void SortByTypeName();
  void SortByAttributes();
  void SortByFileSize();
  void SortByModifiedDate();
  void SortByAccessDate();
  void SortByCreationDate();

  // The order a sort of the list leaves, told for one pair at a time (true when A comes
  // before B), for placing new items among sorted ones: by name (cdName), type, attributes,
  // size or a date, as the SortBy functions of those columns order. Empty for the orders
  // that are not told by pairs (the details columns).
  using TItemsOrder = std::function<bool(TORVCustomShellItem*, TORVCustomShellItem*)>;
  static TItemsOrder OrderOf(TORVShellItemDetailsColumn aColumn);
  // The order SortByRelativeID leaves.
  static TItemsOrder RelativeIDOrder();
  // The items were added or removed in place, keeping the order: what the last sort
  // remembered of them is forgotten.
  void ItemsMoved();
  // While kept, SortByName keeps the collation keys of the names it sorted, so that the
  // next SortByName of the same items with more added at the end sorts only those and
  // merges them in: a folder shown while it is read is sorted as it comes at the cost of
  // what came. Taking the keeping away frees the keys.
  void KeepNameKeys(bool Value);

  const TORVCustomShellItemCheckedEvent& GetOnCheckItem() const { return FOnCheckItem; }
  void SetOnCheckItem(TORVCustomShellItemCheckedEvent Value) { FOnCheckItem = std::move(Value); }

 protected:
  // Sorts in place with the list's quicksort; Compare < 0 puts its first item first.
  void QuickSort(const std::function<int(TORVCustomShellItem*, TORVCustomShellItem*)>& Compare);

  TORVShellItemDetailsColumn FDetailsColumn = cdName;
  std::vector<TORVCustomShellItem*> FList;
  TORVCustomShellItemCheckedEvent FOnCheckItem;
  // The order SortByName left, with each item's name as it was then. While the list holds
  // the same items in that order with those very names, it is the order of their names:
  // a sort by size or date breaks its ties by it instead of keying the names again.
  std::vector<std::pair<TORVCustomShellItem*, QString>> FNameOrder;
  // With KeepNameKeys: the key and folder flag of each item of FNameOrder. The key is the
  // collator's, or with the C locale the case-folded name itself (which mostly shares the
  // name's characters, and compares as AnsiCompareText does there).
  std::vector<TORVNameKey<QCollatorSortKey>> FNameKeys;
  std::vector<TORVNameKey<QString>> FPlainNameKeys;
  bool FKeepNameKeys = false;
};

// The same list, owning its items: Clear and Delete(index) free them. Destroying the list
// does not; its owner calls Clear first.
class TORVShellItems : public TORVShellItemsList {
 public:
  void Clear() override;
  void Delete(int32_t aIndex) override;
  using TORVShellItemsList::Delete;
};

// Compares two texts as the user's locale orders them, without regard to case.
int AnsiCompareText(const QString& S1, const QString& S2);
// The key that orders like AnsiCompareText, for sorting many texts.
QCollatorSortKey AnsiSortKey(const QString& S);

// The lists' quicksort: pivot in the middle, not stable. Compare(a, b) < 0 puts a first.
template <class T, class C>
void QuickSortVector(std::vector<T>& List, const C& Compare) {
  if (List.size() < 2) return;
  struct TSorter {
    std::vector<T>& V;
    const C& Cmp;
    void Sort(int L, int R) {
      while (L < R) {
        int I = L, J = R, P = (L + R) / 2;
        do {
          while (Cmp(V[static_cast<size_t>(I)], V[static_cast<size_t>(P)]) < 0) ++I;
          while (Cmp(V[static_cast<size_t>(J)], V[static_cast<size_t>(P)]) > 0) --J;
          if (I <= J) {
            if (I != J) std::swap(V[static_cast<size_t>(I)], V[static_cast<size_t>(J)]);
            // The pivot moves with the exchange.
            if (P == I)
              P = J;
            else if (P == J)
              P = I;
            ++I;
            --J;
          }
        } while (I <= J);
        if (L < J) Sort(L, J);
        L = I;
      }
    }
  };
  TSorter{List, Compare}.Sort(0, static_cast<int>(List.size()) - 1);
}

// The base of every non-visual shell component.
class TORVShellComponent : public TORVCustomComponent {
 public:
  explicit TORVShellComponent(TComponent* AOwner) : TORVCustomComponent(AOwner) {}
  TORVPackageID getORVPackage() override { return pi_ORV_SHELL; }
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
};

enum TORVShellParentHandle : uint8_t { pwNone, pwApplication, pwOwnerForm };
template <>
inline const TEnumInfo& EnumInfo<TORVShellParentHandle>() {
  static const TEnumInfo info{"TORVShellParentHandle", {"pwNone", "pwApplication", "pwOwnerForm"}};
  return info;
}

// The base of the dialog components.
class TORVShellBaseDialog : public TORVShellComponent {
 public:
  explicit TORVShellBaseDialog(TComponent* AOwner) : TORVShellComponent(AOwner) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  virtual bool Execute(HWND aHWND) = 0;
  TORVShellParentHandle GetOwnerHandle() const { return FOwnerHandle; }
  void SetOwnerHandle(TORVShellParentHandle Value) { FOwnerHandle = Value; }

 private:
  TORVShellParentHandle FOwnerHandle = pwNone;
};

// The window a dialog's Execute gives its dialog as owner: aHWND when given (or at design
// time); otherwise by the dialog's OwnerHandle.
HWND DialogOwnerWindow(const TORVShellBaseDialog* aDialog, HWND aHWND);

// The interface I of an object, when it has it: through QueryInterface for components,
// else through the object's class.
template <class I>
I* Supports(TObject* Obj) {
  if (!Obj) return nullptr;
  if (auto* c = dynamic_cast<TComponent*>(Obj)) {
    void* p = nullptr;
    if (SUCCEEDED(c->QueryInterface(I::iid, &p)) && p) return static_cast<I*>(p);
  }
  return dynamic_cast<I*>(Obj);
}

enum TORVShGetIconOption : uint8_t { iSmall, iOpen };
using TORVShGetIconOptions = TSet<TORVShGetIconOption, 8>;

// The hub between the namespace and the views: the active folder, the registry of views,
// item ID list operations, item creation and navigation.
class TORVCustomShellController : public TORVShellComponent {
 public:
  explicit TORVCustomShellController(TComponent* AOwner);
  ~TORVCustomShellController() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // Views: kept in registration order, never owned.
  void RegisterView(TObject* aView);
  void UnRegisterView(TObject* aView);
  int32_t GetViewCount() const { return static_cast<int32_t>(FViews.size()); }
  TObject* GetView(int32_t Index) const;

  TORVCustomShellItem* GetActiveFolder() const { return FActiveFolder.get(); }
  void SetActiveFolder(TORVCustomShellItem* Value);
  LPCITEMIDLIST GetNamespaceRootIDProp() { return GetNamespaceRootID(); }
  TObject* GetDragSource() const { return FDragSource; }
  void SetDragSource(TObject* Value) { FDragSource = Value; }

  // Tells every view that the active folder changed, then DoChange.
  void NotifyActiveFolderChanged();
  void BroadcastFileChange(LPCITEMIDLIST aPIDL);
  void BroadcastFileCreate(LPCITEMIDLIST aPIDL);
  void BroadcastFileDelete(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2);
  void BroadcastFileRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2);
  void BroadcastFolderChange(LPCITEMIDLIST aPIDL);
  void BroadcastFolderCreate(LPCITEMIDLIST aPIDL);
  void BroadcastFolderDelete(LPCITEMIDLIST aPIDL);
  void BroadcastFolderRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2);
  void BroadcastParentChange(LPCITEMIDLIST aPIDL);

  virtual void DoChange() {}
  virtual TORVCustomShellItem* CreateShellItem(LPCITEMIDLIST aPIDL) = 0;
  virtual TORVCustomShellItem* CreateShellItem(const QString& aPath) = 0;
  virtual void Enumerate(LPCITEMIDLIST aPIDL, TObject* aView, TORVShellEnumOptions aEnumOptions) = 0;
  virtual LPCITEMIDLIST GetNamespaceRootID() = 0;
  virtual LPCITEMIDLIST GetComboExtID() = 0;
  virtual bool ID_HasChildren(LPCITEMIDLIST aPIDL, TORVShellEnumOptions aEnumOptions) = 0;
  virtual PItemIDList ID_Clone(LPCITEMIDLIST aPIDL) = 0;
  virtual LPCITEMIDLIST ID_FindLast(LPCITEMIDLIST aPIDL) = 0;
  virtual PItemIDList ID_CloneFirst(LPCITEMIDLIST aPIDL) = 0;
  virtual PItemIDList ID_Combine(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) = 0;
  virtual LPCITEMIDLIST ID_Next(LPCITEMIDLIST aPIDL) = 0;
  virtual bool ID_RemoveLastID(PItemIDList aPIDL) = 0;
  virtual uint16_t ID_Size(LPCITEMIDLIST aPIDL) = 0;
  virtual int32_t ID_Compare(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2, LPCITEMIDLIST aAbsoluteID) = 0;
  virtual void ID_Free(PItemIDList aPIDL) = 0;
  virtual void ChDir(LPCITEMIDLIST aPIDL);
  virtual void ChDir(const QString& aPath);
  virtual void LevelUp() = 0;
  virtual void GoBack(int32_t Index) = 0;
  virtual void GoForward(int32_t Index) = 0;
  virtual bool ExecuteDefault(TORVCustomShellItem* aItem) = 0;
  virtual bool ShowPropertySheet(TORVCustomShellItem* aItem) = 0;
  virtual bool CopyToClipboard(TORVCustomShellItem* aItem) = 0;
  virtual bool CutToClipboard(TORVCustomShellItem* aItem) = 0;
  virtual bool PasteFromClipboard(TORVCustomShellItem* aItem) = 0;
  virtual bool RenameItem(TORVCustomShellItem* aItem, const QString& aNewName) = 0;
  virtual bool DeleteItem(TORVCustomShellItem* aItem) = 0;
  virtual QString NewFolder() = 0;

  // The namespace questions items ask (implemented on the platform's shell).
  virtual bool ID_Equal(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) = 0;
  virtual PItemIDList ID_PathToPIDL(const QString& aPath, IShellFolder* aParentFolder) = 0;
  virtual ComPtr<IShellFolder> ID_ParentFolder(LPCITEMIDLIST aPIDL) = 0;
  virtual QString ID_Name(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, DWORD aFlags) = 0;
  virtual bool ID_HasAttribute(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, ULONG aFlags) = 0;
  virtual ULONG ID_Attributes(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, ULONG aFlags) = 0;
  virtual bool ID_Data(LPCITEMIDLIST aPIDL, IShellFolder* aParentFolder, WIN32_FIND_DATAW& aData) = 0;
  // Reads the find data of many items at once, as a sort by size or date is about to ask
  // each of them; items that have it already, or are not this controller's, are left alone.
  virtual void ID_LoadFileData(const std::vector<TORVCustomShellItem*>& Items) {}
  virtual bool ID_Info(LPCITEMIDLIST aPIDL, UINT aFlags, SHFILEINFOW& aInfo, DWORD aAttr = 0) = 0;
  virtual TIcon* ID_Icon(LPCITEMIDLIST aPIDL, TORVShGetIconOptions aOptions) = 0;
  virtual LPCITEMIDLIST ID_DesktopID() = 0;

 protected:
  std::vector<TObject*> FViews;
  TObject* FDragSource = nullptr;
  std::unique_ptr<TORVCustomShellItem> FActiveFolder;

 private:
  template <class F>
  void ForEachView(F f);
};
