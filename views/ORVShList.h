// The shell list: the contents of a folder component's current folder as a virtual list,
// with columns, sorting, filtering, check boxes and settings kept in the registry.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/runtime/Collections.h"
#include "platform/runtime/Timers.h"
#include "platform/shell/DragDrop.h"
#include "shell/ORVShFolder.h"
#include "shell/ORVShView.h"
#include "views/ORVControl.h"

class TORVShellList;

// The list's private messages: refresh the rows, distribute the automatic column widths.
constexpr UINT SLM_REFRESHDATA = 10398;
constexpr UINT SLM_ADJUSTCOLUMNS = 10399;

enum TORVShellSortDirection : uint8_t { sdAscending, sdDescending, sdAsIs };

enum TORVShellListOption : uint8_t {
  loShowHidden,
  loShowFolders,
  loShowNonFolders,
  loAllowRename,
  loAllowDrag,
  loAllowDrop,
  loColorCompressed,
  loExtendedMenu,
  loOpenFoldersInNewWindow,
  loShellMenu,
  loSortTypeByExt,
  loUseSuppressFolderNavigation
};
using TORVShellListOptions = TSet<TORVShellListOption, 16>;

template <>
inline const TEnumInfo& EnumInfo<TORVShellSortDirection>() {
  static const TEnumInfo info{"TORVShellSortDirection", {"sdAscending", "sdDescending", "sdAsIs"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVShellListOption>() {
  static const TEnumInfo info{"TORVShellListOption",
                              {"loShowHidden", "loShowFolders", "loShowNonFolders", "loAllowRename", "loAllowDrag",
                               "loAllowDrop", "loColorCompressed", "loExtendedMenu", "loOpenFoldersInNewWindow",
                               "loShellMenu", "loSortTypeByExt", "loUseSuppressFolderNavigation"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TORVShellItemDetailsColumn>() {
  static const TEnumInfo info{
      "TORVShellItemDetailsColumn",
      {"cdName", "cdTypeName", "cdSize", "cdAttributes", "cdWriteDate", "cdWriteTime", "cdWriteDateTime",
       "cdCreateDate", "cdCreateTime", "cdCreateDateTime", "cdAccessDate", "cdAccessTime", "cdAccessDateTime",
       "cdCustom"}};
  return info;
}

using TORVShellItemEvent = std::function<void(TObject* Sender, TORVCustomShellItem* Item)>;
using TORVShellItemFilter = std::function<void(TObject* Sender, TORVCustomShellItem* ShellItem, bool& Accept)>;

// Registers the shell list and its column classes for stored descriptions.
void ORVShListInitialize();

// The default caption of a detail column ("Name", "Size", ...; empty for cdCustom).
QString ShellDetailsColumnCaption(TORVShellItemDetailsColumn Column);
// The platform's file-mask rule: * and ? wildcards and bracketed sets, without regard to case.
bool MatchesMask(const QString& Name, const QString& Mask);

// The row object of the list: where its shell item stands in the visible items.
class TORVShellListItem : public TListItem {
 public:
  TORVShellListItem(TCustomListView* AOwner, int32_t AIndex) : TListItem(AOwner, AIndex) {}
  TORVCustomShellItem* GetShellItem() const;
  int32_t fIndex = -1;
};

class TORVShellListCustomColumns;

// One column description.
class TORVShellListCustomColumn : public TCollectionItem {
 public:
  explicit TORVShellListCustomColumn(TCollection* Collection) : TCollectionItem(Collection) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  TORVShellItemDetailsColumn GetDataType() const { return FDataType; }
  void SetDataType(TORVShellItemDetailsColumn Value);
  bool GetAutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  int32_t GetTag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  const QString& GetCaption() const { return FCaption; }
  void SetCaption(const QString& Value);
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  int32_t GetMinWidth() const { return FMinWidth; }
  void SetMinWidth(int32_t Value);
  int32_t GetMaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t Value);
  int32_t GetWidth() const { return FWidth; }
  void SetWidth(int32_t Value);
  int32_t GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool Value);
  bool GetDefaultColumn() const { return FDefaultColumn; }
  void SetDefaultColumn(bool Value);
  int32_t GetColID() const { return FColID; }
  void SetColID(int32_t Value) { FColID = Value; }
  // Written by column building: no caption change, no notification.
  void SetDataTypeDirect(TORVShellItemDetailsColumn Value) { FDataType = Value; }
  // Width is stored only when it is fixed and positive.
  bool WidthStored() const { return !FAutoSize && FWidth >= 1; }

  void Assign(TPersistent* Source) override;
  QString GetDisplayName() const override;
  QString GetText(TORVCustomShellItem* aItem) const;
  void SetDefaultWidth() { FWidth = 100; }
  // The six per-column values under "\Software" + Path.
  void WriteToRegistry(const QString& Path) const;
  void ReadFromRegistry(const QString& Path);

 private:
  void ColumnChanged();
  TORVShellItemDetailsColumn FDataType = cdName;
  bool FAutoSize = false;
  int32_t FTag = 0;
  QString FCaption = QStringLiteral("Name");
  TAlignment FAlignment = taLeftJustify;
  int32_t FMinWidth = 0;
  int32_t FMaxWidth = 0;
  int32_t FWidth = -1;
  int32_t FImageIndex = -1;
  bool FVisible = false;
  bool FDefaultColumn = true;
  int32_t FColID = 0;
};

class TORVShellListCustomColumns : public TCollection {
 public:
  explicit TORVShellListCustomColumns(TORVShellList* aOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  void CreateDefaultColumns();
  void BeginUpdates() { ++FLockUpdates; }
  void EndUpdates();
  TORVShellListCustomColumn* GetItems(int32_t Index) const {
    return static_cast<TORVShellListCustomColumn*>(GetItem(Index));
  }
  // Copies Value's settings into the description at Index.
  void SetItems(int32_t Index, TORVShellListCustomColumn* Value) { GetItems(Index)->Assign(Value); }
  TORVShellListCustomColumn* AddColumn() { return static_cast<TORVShellListCustomColumn*>(Add()); }
  TORVShellList* GetList() const { return FList; }
  bool GetColumnChanged() const { return FColumnChanged; }
  void SetColumnChanged(bool Value) { FColumnChanged = Value; }
  // A description changed: remembered inside BeginUpdates, else the columns are rebuilt in
  // custom-columns mode.
  void ColumnChanged();
  // Every description to or from the registry under the list's RegistryPath.
  void StoreAll() const;
  void RestoreAll();

 protected:
  void Update(TCollectionItem* Item) override { ColumnChanged(); }

 private:
  TORVShellList* FList;
  bool FColumnChanged = false;
  int32_t FLockUpdates = 0;
};

class TORVShellList : public TORVBaseListView, public IORVShellView, public IORVShellEdit, public IORVShellReadView {
 public:
  explicit TORVShellList(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  ~TORVShellList() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TORVBaseListView::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TORVBaseListView::AddRef(); }
  ULONG Release() override { return TORVBaseListView::Release(); }
  TORVPackageID getORVPackage() override { return pi_ORV_SHELL; }

  // IORVShellView
  void BeginUpdate() override;
  void EndUpdate() override;
  void BeginEnumeration() override { ClearItems(); }
  void EndEnumeration() override;
  bool TerminateEnumeration() override { return false; }
  void AddItem(TORVCustomShellItem* aItem) override;
  void ActiveFolderChanged() override;
  // IORVShellReadView: a folder that is slow to answer shows "Reading…", then its rows.
  void EnumerationPending() override;
  void EnumerationProgress() override;
  void EnumerationStatus(const QString& aText) override;
  // Whether the list waits for its folder to be read.
  bool GetReadPending() const { return FReadPending; }
  TORVCustomShellController* Controller() override { return FShellFolder; }
  // A changed file changes its row: the folder is read again after the quiet period.
  void DoFileChange(LPCITEMIDLIST aPIDL) override { ParentChanged(aPIDL); }
  void DoFileCreate(LPCITEMIDLIST aPIDL) override { ParentChanged(aPIDL); }
  void DoFileDelete(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) override { ParentChanged(aPIDL1); }
  void DoFileRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) override { ParentsChanged(aPIDL1, aPIDL2); }
  void DoFolderChange(LPCITEMIDLIST aPIDL) override;
  void DoFolderCreate(LPCITEMIDLIST aPIDL) override { ParentChanged(aPIDL); }
  void DoFolderDelete(LPCITEMIDLIST aPIDL) override { ParentChanged(aPIDL); }
  void DoFolderRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) override { ParentsChanged(aPIDL1, aPIDL2); }

  // IORVShellEdit: the commands on the selected rows.
  bool Editable() override;
  bool CanCut() override;
  bool CanCopy() override;
  bool CanDelete() override;
  bool CanPaste() override;
  bool CanRename() override;
  bool CanAccessItem() override;
  void CopyToClipboard() override;
  void CutToClipboard() override;
  void PasteFromClipboard() override;
  void DeleteItems() override;
  void ShowProperties() override;
  void CopyFileNameAsText() override;
  void CopyPathAsText() override;
  bool NewFolder() override;
  void OpenWith() override;
  bool Rename() override;
  void CopyItems(const QString& Target) override;
  void MoveItems(const QString& Target) override;
  void ExecuteCommand(const QString& Verb, bool& Handled) override;
  bool ExecuteCommand(const QString& Verb);
  // Copies of the selected rows' relative lists, top to bottom, after the active folder's
  // absolute list when aWithFolder is set (and a folder component is bound); nullptr when
  // nothing is selected. The caller owns the set.
  std::unique_ptr<TORVShellPIDLS> GetSelectedPIDLs(bool aWithFolder);

  // The list as a drop target (registered while loAllowDrop is set): every drop goes to the
  // shell's drop target of the row's item under the point, else of the active folder.
  // Points are in screen coordinates.
  HRESULT DropTargetDragEnter(IDataObject* aData, DWORD aKeyState, int32_t aX, int32_t aY, DWORD* aEffect);
  HRESULT DropTargetDragOver(DWORD aKeyState, int32_t aX, int32_t aY, DWORD* aEffect);
  HRESULT DropTargetDragLeave();
  // Drags the selected rows out (with loAllowDrag), as when the user starts a drag on Item.
  void BeginDrag(TListItem* Item) override;
  // Shows the shell's context menu of the selected rows (of the shown folder without a
  // selection) at a screen point and runs the chosen command.
  void ShowShellMenu(int32_t aX, int32_t aY);
  HRESULT DropTargetDrop(IDataObject* aData, DWORD aKeyState, int32_t aX, int32_t aY, DWORD* aEffect);

  // Empties the lists and the rows.
  void Clear();
  void ClearItems();
  void RefreshData();
  void CalculateSelectionInfo(int32_t& Count, int64_t& Size);
  void InvertSelection();
  void Open() override;
  void EnumColumns();
  void SortItems();
  void SortColumn(TORVShellItemDetailsColumn aColumn);
  void SortColumn(TORVShellItemDetailsColumn aColumn, TORVShellSortDirection aDirection);
  void SortColumn(int32_t aIndex);
  void SortColumn(int32_t aIndex, TORVShellSortDirection aDirection);
  void Store(const QString& aPath);
  void Restore(const QString& aPath);
  virtual void FilterItem(TORVCustomShellItem* Item, bool& Accept);

  TORVShellFolder* GetFolder() const { return FShellFolder; }
  void SetFolder(TORVShellFolder* Value);
  QString GetFileFilter() const;
  void SetFileFilter(const QString& Value);
  bool GetFiltered() const { return FFiltered; }
  void SetFiltered(bool Value);
  bool GetFilterDirs() const { return FFilterDirs; }
  void SetFilterDirs(bool Value);
  TColor GetCompressedColor() const { return FCompressedColor; }
  void SetCompressedColor(TColor Value);
  TORVShellListOptions GetOptions() const { return FOptions; }
  void SetOptions(TORVShellListOptions Value);
  bool GetShowCheckBoxes() const { return FShowCheckBoxes; }
  void SetShowCheckBoxes(bool Value);
  TORVShellSortDirection GetSortDirection() const { return FSortDirection; }
  void SetSortDirection(TORVShellSortDirection Value);
  void SetViewStyle(TViewStyle Value) override;
  TViewStyle GetViewStyleProp() const { return GetViewStyle(); }
  TORVShellListCustomColumns* GetCustomColumns() const { return FColumns.get(); }
  void SetCustomColumns(TORVShellListCustomColumns*) {}
  bool GetStoreSettings() const { return FStoreSettings; }
  void SetStoreSettings(bool Value) { FStoreSettings = Value; }
  const QString& GetRegistryPath() const { return FRegistryPath; }
  void SetRegistryPath(const QString& Value) { FRegistryPath = Value; }
  bool GetDefaultColumns() const { return FDefaultColumns; }
  void SetDefaultColumns(bool Value);
  bool GetShowOverlayIcon() const { return FShowOverlayIcon; }
  void SetShowOverlayIcon(bool Value);
  bool GetAutoContextMenus() const { return FAutoContext; }
  void SetAutoContextMenus(bool Value) { FAutoContext = Value; }
  bool GetAutoSortSupport() const { return FAutoSortSupport; }
  void SetAutoSortSupport(bool Value) { FAutoSortSupport = Value; }
  bool GetSuppressDefaultAction() const { return FSuppressDefaultAction; }
  void SetSuppressDefaultAction(bool Value) { FSuppressDefaultAction = Value; }
  bool GetSuppressFolderNavigation() const { return FSuppressFolderNavigation; }
  void SetSuppressFolderNavigation(bool Value) { FSuppressFolderNavigation = Value; }
  // The sort column (a platform column index).
  int32_t GetSortColumnIndex() const { return FClickedColumn; }

  const TORVShellInfoEvent& GetOnSelectionInfo() const { return FOnSelectionInfo; }
  void SetOnSelectionInfo(TORVShellInfoEvent Value) { FOnSelectionInfo = std::move(Value); }
  const TORVShellItemFilter& GetOnFilterItem() const { return FOnFilterItem; }
  void SetOnFilterItem(TORVShellItemFilter Value) { FOnFilterItem = std::move(Value); }
  const TORVShellItemEvent& GetOnItemDblClick() const { return FOnItemDblClick; }
  void SetOnItemDblClick(TORVShellItemEvent Value) { FOnItemDblClick = std::move(Value); }
  const TORVShellItemEvent& GetOnItemSelected() const { return FOnItemSelected; }
  void SetOnItemSelected(TORVShellItemEvent Value) { FOnItemSelected = std::move(Value); }

  TORVCustomShellItem* GetSelectedItem();
  TORVCustomShellItem* GetSelectedItems(int32_t Index);
  int32_t GetCheckedCount() const;
  TORVCustomShellItem* GetCheckedItem(int32_t Index) const;
  // The visible items in their sorted order (not the order on screen).
  const TORVShellItemsList& GetItemsCache() const { return FItemsCache; }
  int32_t GetShellItemsCount() const { return FShellItems.GetCount(); }
  // The shell item shown in row Index, or nullptr.
  TORVCustomShellItem* RowShellItem(int32_t Index) const;
  // Whether the deferred refresh is waiting.
  bool RefreshPending() const { return FRefreshTimer->GetEnabled(); }

  void WndProc(TMessage& Message) override;
  // The text flags of the header captions: one line, centred vertically, no clipping, "&"
  // shown as it is, an ellipsis where the text is cut; plus the column's alignment.
  static DWORD HeaderTextFlags(TAlignment Alignment);

 protected:
  void* GetInterface(REFIID riid) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Accepts the legacy event entries of older stored forms and drops their values.
  void DefineProperties(TFiler* Filer) override;
  void CreateWnd() override;
  TListItem* CreateListItem(int32_t Index) override { return new TORVShellListItem(this, Index); }
  bool OwnerDataFetch(TListItem* Item) override;
  int32_t OwnerDataFind(TItemFind Find, const QString& FindString, const void* FindData, int32_t StartIndex) override;
  bool OwnerDataStateChange(int32_t StartIndex, int32_t EndIndex, TItemStates OldState,
                            TItemStates NewState) override;
  void SelectionChanged() override { DoSelectionInfo(); }
  // F5 reads the folder again.
  void KeyDown(uint16_t& Key, bool Shift, bool Ctrl) override;
  // A file's name is offered without its extension.
  int32_t EditSelectionLength(TListItem* Item, const QString& Text) override;
  // Refuses a name that cannot be given: one with "/" or one that another entry has.
  void ValidateEdit(TListItem* Item, const QString& Text) override;
  bool IsCustomDrawn() override { return true; }
  void CustomDrawItem(TListItem* Item, TCustomDrawState& State) override;
  bool CanEdit(TListItem* Item) override;
  void Edit(TListItem* Item, QString& S) override;
  void Click() override;
  void DblClick() override;
  void ColClick(TListColumn* Column) override;
  void MouseUp(TMouseButton Button, int32_t X, int32_t Y) override;
  // Near an edge, scrolls the row beside aRow into view and pauses; whether it scrolled.
  bool AutoScroll(int32_t aRow, const QPoint& aClient);
  void Resize() override;
  bool DrawHeaderItem(QPainter& Painter, int32_t Index, const QRect& Rect, TOwnerDrawState State) override;
  void HeaderWidthChanged(int32_t Index, int32_t Width, bool Tracking) override;
  void HeaderMouseMove(const QPoint& P) override;
  void HeaderMouseLeave() override;
  virtual void DoSelectionInfo();
  virtual void DoItemSelected(TORVCustomShellItem* Item);

 private:
  friend class TORVShellListCustomColumns;
  friend class TORVShellListItem;
  int32_t RowToPos(int32_t Row) const;
  void ParentChanged(LPCITEMIDLIST aPIDL);
  void ParentsChanged(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2);
  void EnumerateFolder();
  struct TRowMemory;
  void RestoreRows(TRowMemory& m);
  void ApplyFilter();
  std::vector<TORVCustomShellItem*> SelectedItemsOnScreen() const;
  // Whether the list is editable and every selected row's item has all of Attributes
  // (false without a selected row).
  bool AllSelectedHave(uint32_t Attributes);
  void SortItemsKeeping(const std::vector<TORVCustomShellItem*>& Selected, TORVCustomShellItem* Focused);
  void RefreshTimerTick();
  // Takes the changes of the folder's listing since the rows were made from it into the
  // rows, in place: rows gone are removed, rows come are put where the order puts them,
  // the rest keep their items, selection and focus. False when they cannot be told one by
  // one; the rows are then made again.
  bool ApplyListingChanges();
  // The order the rows are in, told by pairs; empty when it cannot be.
  TORVShellItemsList::TItemsOrder RowsOrder();
  // Shows the rows of a folder still being read that have come so far, in order.
  void ShowRowsSoFar();
  void SelectRowOfName(const QString& Name);
  void UpdateOverlayIcons();
  void FillSubItems(TListItem* Item, TORVCustomShellItem* ShellItem);
  void AddShellColumn(const SHELLDETAILS& Details, int32_t Index, const SHCOLUMNID& Id);
  void AddFallbackColumns(int32_t Count);
  TORVShellListCustomColumn* ColumnDescription(int32_t Index);
  TORVShellListCustomColumn* DescriptionOfColumn(int32_t PlatformIndex) const;
  void PostAdjustColumns();
  void DrawSortIndicatorClassic(QPainter& P, const QRect& R, int Q) const;
  bool Designing() const { return GetComponentState().Contains(csDesigning); }
  bool Loading() const { return GetComponentState().Contains(csLoading); }

  int32_t FHighlightedHeaderItem = -1;
  TORVShellFolder* FShellFolder = nullptr;
  TORVShellItems FShellItems;
  TORVShellItemsList FItemsCache;
  TColor FCompressedColor = 0xFF0000;
  QStringList FFileFilter;
  bool FFiltered = false;
  bool FFilterDirs = false;
  // The row under a screen point, or -1.
  int32_t RowAtScreen(int32_t aX, int32_t aY);
  ComPtr<IDropTarget> TargetAtScreen(int32_t aX, int32_t aY);
  ComPtr<IDataObject> FDataObject;
  QString FDropTargetItem;
  ComPtr<IDropTarget> FOleDropTarget;
  TORVShellListOptions FOptions{loShowFolders, loShowNonFolders, loAllowRename, loAllowDrag, loAllowDrop, loShellMenu};
  bool FShowCheckBoxes = false;
  TORVShellSortDirection FSortDirection = sdAscending;
  TViewStyle FViewStyle = vsIcon;
  std::unique_ptr<TORVShellListCustomColumns> FColumns;
  bool FStoreSettings = false;
  QString FRegistryPath;
  bool FDefaultColumns = false;
  TORVShellSortDirection FOldSortDirection = sdAscending;
  int32_t FOldColumn = 0;
  int32_t FClickedColumn = 0;
  std::vector<QIcon> FStateImages;
  TORVShellEnumOptions FEnumOptions{eoFolders, eoNonFolders};
  QPoint FClickPoint;
  bool FFileSystemSort = false;
  bool FReadPending = false;
  // While a folder being read is shown as it comes, the rows are shown again at most this
  // often (milliseconds).
  static constexpr int kRowsSoFarEvery = 250;
  // ... and as soon as this many more have come (or an eighth of those shown, so that a
  // large folder is not sorted over and over).
  static constexpr int kRowsSoFarMany = 16384;
  std::unique_ptr<TTimer> FRowsSoFarTimer;
  bool FRefreshFromListing = false;
  // Where the rows stand in the folder's listing (see ApplyListingChanges).
  ShellReader::TMark FListingMark;
  // The rows a refresh finds again once a folder that was slow to answer has been read.
  std::unique_ptr<TRowMemory> FRowMemory;
  bool FAutoContext = false;
  bool FAutoSortSupport = false;
  bool FShowOverlayIcon = true;
  TORVShellInfoEvent FOnSelectionInfo;
  TORVShellItemFilter FOnFilterItem;
  TORVShellItemEvent FOnItemDblClick;
  TORVShellItemEvent FOnItemSelected;
  // The folder the rows belong to, in a copy of the list's own: the controller frees its
  // item of the folder as soon as another becomes active, before the list is told, and a
  // message waiting for the list may come in between.
  TPidlOwner FRootPidl;
  LPCITEMIDLIST RootPid = nullptr;
  void SetRootPid(LPCITEMIDLIST aPIDL);
  bool FSuppressDefaultAction = false;
  bool FSuppressFolderNavigation = false;
  std::unique_ptr<TTimer> FRefreshTimer;
  bool FDestroying = false;
  // Work that runs the event loop (a drag) touches the list afterwards only while it lives.
  std::shared_ptr<char> FAlive = std::make_shared<char>();
  bool FBuildingColumns = false;
  // Above 0 while a refresh or a sort restores the selection: one summary at the end.
  int32_t FSelectionInfoLock = 0;
};
