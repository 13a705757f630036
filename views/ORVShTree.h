// The shell tree: the namespace as a hierarchy from the desktop down, bound to a folder
// component. Selecting a node changes the component's folder (after ChangeDelay); a change
// of folder made elsewhere expands the tree down to it and selects it. Nodes are made when
// their parent is expanded and freed when it collapses; changes on disk refresh the
// affected branches after a second of quiet.
//
// A folder that does not answer within the reading budget (see docs/reading.md) does not
// hold up the window: its node opens on one dimmed child, "Reading…", which has no shell
// item, and the children take its place when they come. Collapsing the node or unbinding
// the tree meanwhile abandons them; refreshing the node reads it again. A change of folder whose path goes
// through such a node selects the nearest node and goes on down when the children come.
// Whether a folder has children is asked the same way: a folder that has not answered
// shows an expander until its answer comes.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/controls/ImgList.h"
#include "platform/shell/DragDrop.h"
#include "platform/runtime/Timers.h"
#include "shell/ORVShFolder.h"
#include "shell/ORVShView.h"
#include "views/ORVControl.h"
#include "views/ORVShList.h"

class TORVShellTree;

enum TORVShellTreeOption : uint8_t {
  toShowHidden,
  toShowFolders,
  toShowNonFolders,
  toAllowRename,
  toAllowDrag,
  toAllowDrop,
  toColorCompressed,
  toExpandTopNode,
  toExtendedMenu,
  toShellMenu
};
using TORVShellTreeOptions = TSet<TORVShellTreeOption, 16>;

template <>
inline const TEnumInfo& EnumInfo<TORVShellTreeOption>() {
  static const TEnumInfo info{"TORVShellTreeOption",
                              {"toShowHidden", "toShowFolders", "toShowNonFolders", "toAllowRename", "toAllowDrag",
                               "toAllowDrop", "toColorCompressed", "toExpandTopNode", "toExtendedMenu", "toShellMenu"}};
  return info;
}

// The options of a new tree (the 16-bit value 698).
inline constexpr TORVShellTreeOptions kDefaultShellTreeOptions{toShowFolders, toAllowRename, toAllowDrag,
                                                               toAllowDrop,   toExpandTopNode, toShellMenu};

// Registers the shell tree for stored descriptions.
void ORVShTreeInitialize();

// A node of the shell tree: it owns the shell item it shows.
class TORVShellTreeNode : public TTreeNode {
 public:
  ~TORVShellTreeNode() override;
  TORVCustomShellItem* GetShellItem() const { return FShellItem.get(); }
  // Takes the item over (the previous one is freed) and shows it: text, icons, the dimmed
  // look, the check box and whether it has children.
  void SetShellItem(TORVCustomShellItem* Value);
  // The item's absolute list, or nullptr without an item.
  LPCITEMIDLIST GetAbsoluteID() const { return FShellItem ? FShellItem->GetAbsoluteID() : nullptr; }
  // Whether this is the "Reading…" child of a node whose folder is still being read.
  bool GetIsReadingNode() const { return FReadingNode; }

 private:
  friend class TORVShellTree;
  TORVShellTreeNode(TCustomTreeView* AOwner, QTreeWidgetItem* AItem) : TTreeNode(AOwner, AItem) {}
  TORVShellTree* Tree() const;

  std::unique_ptr<TORVCustomShellItem> FShellItem;
  // The enumeration the has-children mark is asked with, as it was when the node was filled.
  TORVShellEnumOptions FProbeOptions;
  bool FReadingNode = false;
};

class TORVShellTree : public TORVBaseTreeView, public IORVShellView, public IORVShellEdit {
 public:
  explicit TORVShellTree(TComponent* AOwner);
  ~TORVShellTree() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return TORVBaseTreeView::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return TORVBaseTreeView::AddRef(); }
  ULONG Release() override { return TORVBaseTreeView::Release(); }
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
  void DoFileChange(LPCITEMIDLIST aPIDL) override {}
  void DoFileCreate(LPCITEMIDLIST aPIDL) override { ParentChanged(aPIDL); }
  void DoFileDelete(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) override { ParentChanged(aPIDL1); }
  void DoFileRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) override { DoFolderRename(aPIDL1, aPIDL2); }
  void DoFolderChange(LPCITEMIDLIST aPIDL) override;
  void DoFolderCreate(LPCITEMIDLIST aPIDL) override { ParentChanged(aPIDL); }
  void DoFolderDelete(LPCITEMIDLIST aPIDL) override { ParentChanged(aPIDL); }
  void DoFolderRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) override;

  // IORVShellEdit: the commands on the selected node's object.
  bool Editable() override;
  bool CanCut() override;
  bool CanCopy() override;
  bool CanDelete() override;
  bool CanPaste() override;
  bool CanRename() override;
  bool CanAccessItem() override;
  void CopyToClipboard() override;
  void CutToClipboard() override;
  // Pastes into the selected folder.
  void PasteFromClipboard() override;
  void DeleteItems() override;
  void ShowProperties() override;
  void CopyFileNameAsText() override;
  void CopyPathAsText() override;
  // Makes a new folder in the component's folder, selects its node and opens its label.
  bool NewFolder() override;
  void Open() override;
  void OpenWith() override { Open(); }
  bool Rename() override;
  void CopyItems(const QString& Target) override;
  void MoveItems(const QString& Target) override;
  void ExecuteCommand(const QString& Verb, bool& Handled) override;
  // Starts a new message in the user's mail program.
  void MailTo();

  // The tree as a drop target (registered when its window is made, with toAllowDrop): drops
  // go to the folder of the node under the point (screen coordinates).
  HRESULT DropTargetDragEnter(IDataObject* aData, DWORD aKeyState, int32_t aX, int32_t aY, DWORD* aEffect);
  HRESULT DropTargetDragOver(DWORD aKeyState, int32_t aX, int32_t aY, DWORD* aEffect);
  HRESULT DropTargetDragLeave();
  HRESULT DropTargetDrop(IDataObject* aData, DWORD aKeyState, int32_t aX, int32_t aY, DWORD* aEffect);
  // The node dragged out of this tree while its drag runs, and the drag's state.
  TTreeNode* GetDragNode() { return GetItems()->GetNode(FDragNode); }
  bool GetDoingDragDrop() const { return FDoingDragDrop; }
  bool GetDragScroll() const { return FDragScroll; }
  // Where the last left or right button was released (client coordinates).
  QPoint GetClickPoint() const { return FClickPoint; }

  // Clears the tree and makes its one top node, the namespace root, expanded.
  void BuildRoot();
  // The node of PIDL, or the deepest ancestor of it that was found (expanding on the way
  // with CanExpand); nullptr without a folder component, a list or nodes.
  TORVShellTreeNode* FindNode(LPCITEMIDLIST PIDL, bool CanExpand);
  // Reads the given branches again (nullptr stands for the root), keeping what was
  // expanded, the selected node and the top node.
  virtual void RefreshBranches(const std::vector<TTreeNode*>& aNodes);
  void RefreshBranch(TTreeNode* Node) { RefreshBranches({Node}); }
  // Whether Node's children are still being read (it shows "Reading…" meanwhile).
  bool IsReading(TTreeNode* Node) const;
  // Unchecks every checked item.
  void ClearCheckboxes();
  virtual void FilterItem(TORVCustomShellItem* Item, bool& Accept);

  TORVCustomShellItem* GetSelectedItem() const;
  int32_t GetCheckedCount() const { return FCheckedItems.GetCount(); }
  TORVCustomShellItem* GetCheckedItems(int32_t Index) const { return FCheckedItems.GetItem(Index); }
  // Whether the deferred refresh is waiting, and for how many nodes.
  bool RefreshPending() const { return FRefreshTimer && FRefreshTimer->GetEnabled(); }
  int32_t PendingRefreshCount() const { return static_cast<int32_t>(FRefreshList.size()); }

  TORVShellFolder* GetFolder() const { return FShellFolder; }
  void SetFolder(TORVShellFolder* Value);
  TColor GetCompressedColor() const { return FCompressedColor; }
  void SetCompressedColor(TColor Value);
  QString GetFileFilter() const;
  void SetFileFilter(const QString& Value);
  bool GetFiltered() const { return FFiltered; }
  void SetFiltered(bool Value) { FFiltered = Value; }
  TORVShellTreeOptions GetOptions() const { return FOptions; }
  void SetOptions(TORVShellTreeOptions Value);
  bool GetShowCheckBoxes() const { return FShowCheckBoxes; }
  void SetShowCheckBoxes(bool Value);
  bool GetShowNonFolders() const { return FOptions.Contains(toShowNonFolders); }
  void SetShowNonFolders(bool Value);
  void SetReadOnly(bool Value) override;
  TORVShellEnumOptions GetEnumOptions() const { return FEnumOptions; }
  bool GetAutoContextMenus() const { return FAutoContext; }
  void SetAutoContextMenus(bool Value) { FAutoContext = Value; }
  bool GetAutoSortSupport() const { return FAutoSortSupport; }
  void SetAutoSortSupport(bool Value) { FAutoSortSupport = Value; }
  const TORVShellItemFilter& GetOnFilterItem() const { return FOnFilterItem; }
  void SetOnFilterItem(TORVShellItemFilter Value) { FOnFilterItem = std::move(Value); }
  const TORVShellItemEvent& GetOnItemSelected() const { return FOnItemSelected; }
  void SetOnItemSelected(TORVShellItemEvent Value) { FOnItemSelected = std::move(Value); }
  const TORVShellInfoEvent& GetOnSelectionInfo() const { return FSelectionInfoEvent; }
  void SetOnSelectionInfo(TORVShellInfoEvent Value) { FSelectionInfoEvent = std::move(Value); }

 protected:
  void* GetInterface(REFIID riid) override;
  TTreeNode* CreateNode(QTreeWidgetItem* Item) override { return new TORVShellTreeNode(this, Item); }
  void CreateWnd() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Accepts the legacy event entries of older stored forms and drops their values.
  void DefineProperties(TFiler* Filer) override;
  bool CanEdit(TTreeNode* Node) override;
  bool CanExpand(TTreeNode* Node) override;
  void SelectionChanged(TTreeNode* Node) override;
  void Change(TTreeNode* Node) override;
  void Collapse(TTreeNode* Node) override;
  void Edit(TTreeNode* Node, QString& S) override;
  void Delete(TTreeNode* Node) override;
  bool HasChildrenProbe(TTreeNode* Node) override;
  void ImagesProbe(TTreeNode* Node) override;
  void CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage, bool& PaintImages,
                      bool& DefaultDraw) override;
  void Click() override;
  void MouseUp(TMouseButton Button, int32_t X, int32_t Y) override;
  void VisibleChanging() override;
  void DestroyWnd() override;
  void WndProc(TMessage& Message) override;
  void BeginDrag(TTreeNode* Node) override;
  // The text colour of a node about to be drawn: CompressedColor for compressed items.
  virtual void PrepareItemFont(TTreeNode* Node, TCustomDrawState State);

 private:
  friend class TORVShellTreeNode;
  void ParentChanged(LPCITEMIDLIST aPIDL);
  void ScheduleRefresh(TTreeNode* Node);
  void RefreshTimerTick();
  void Populate(TORVShellTreeNode* Node);
  // Expands Node afresh, then the children whose lists are kept, depth first.
  void ReExpand(TORVShellTreeNode* Node, std::vector<PItemIDList>& Kept);
  void ReExpandChildren(TORVShellTreeNode* Node, std::vector<PItemIDList>& Kept);
  // Reading folders: see the top of this file and the source.
  struct TRead;
  struct TFollow;
  TRead* ReadOfNode(HTREEITEM Node) const;
  void ReadArrived(TRead& Read);
  void AddChildNodes(TORVShellTreeNode* Node, TORVShellItemsList& List);
  void Follow();
  bool AskHasChildren(TORVShellTreeNode* Node);
  void CheckItem(TObject* Sender, bool Checked);
  void ItemLeaving(TORVCustomShellItem* Item);
  void RenameLater(HTREEITEM Node, const QString& NewName);
  // The first node, depth first, whose item's list equals aPIDL.
  TORVShellTreeNode* NodeOfPidl(LPCITEMIDLIST aPIDL);
  bool Designing() const { return GetComponentState().Contains(csDesigning); }
  bool Destroying() const { return FDestroying || GetComponentState().Contains(csDestroying); }

  TORVShellFolder* FShellFolder = nullptr;
  TColor FCompressedColor = 0xFF0000;
  QStringList FFileFilter;
  bool FFiltered = false;
  TORVShellTreeOptions FOptions = kDefaultShellTreeOptions;
  bool FShowCheckBoxes = false;
  std::unique_ptr<TImageList> FStateImages;
  // The folders handed over later whose children have not all come, and the one Populate
  // is reading.
  // The children of folders still being read, by node; they go when the tree lets go of
  // the nodes (collapsed, deleted, refreshed).
  TORVShellReads<TRead> FReads;
  // Where a change of folder or a refresh goes on once the folders on the way have been read.
  std::unique_ptr<TFollow> FFollow;
  // The component's folder when it last told the tree of it.
  TPidlOwner FKnownFolder;
  // Has-children answers that come later find the tree only while it lives.
  std::shared_ptr<char> FAlive = std::make_shared<char>();
  TORVShellItemsList FCheckedItems;
  TORVShellEnumOptions FEnumOptions{eoFolders};
  QPoint FClickPoint;
  bool FChangeLocked = false;
  bool FActiveChangeLocked = false;
  bool FAutoContext = false;
  bool FAutoSortSupport = false;
  TORVShellInfoEvent FSelectionInfoEvent;
  std::unique_ptr<TTimer> FRefreshTimer;
  std::vector<HTREEITEM> FRefreshList;
  TORVShellItemFilter FOnFilterItem;
  TORVShellItemEvent FOnItemSelected;
  // Bulk updates begun by the folder component, so that each end matches a beginning.
  int FViewUpdates = 0;
  // While branches are read again, the selection moves without being reported.
  bool FRefreshing = false;
  bool FDestroying = false;
  // Drag and drop: the object dragged (out of or over the tree), the node dragged out,
  // whether a drag is over the tree, and whether an auto-scroll step just moved it.
  ComPtr<IDataObject> FDataObject;
  ComPtr<IDropTarget> FOleDropTarget;
  HTREEITEM FDragNode = 0;
  bool FDoingDragDrop = false;
  bool FDragScroll = false;
};
