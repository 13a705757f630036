#include "views/ORVShTree.h"

#include <QApplication>
#include <QCollator>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include <QThread>

#include "platform/controls/Graphics.h"
#include "platform/runtime/Filer.h"
#include "platform/shell/ContextMenu.h"
#include "platform/shell/ShellClipboard.h"
#include "shell/ORVShController.h"
#include "shell/ORVShPIDL.h"
#include "views/ORVShDragDrop.h"

namespace {

constexpr DWORD kForParsing = 0x8000;  // SHGDN_FORPARSING
constexpr int kRefreshDelay = 1000;
constexpr int kRemovableDrive = 2;

// Restores the cursor however the enumeration ends.
struct TWaitCursor {
  TWaitCursor() {
    if (qApp) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TWaitCursor() {
    if (qApp) QApplication::restoreOverrideCursor();
  }
};

// One bulk update of the nodes, ended however the block is left.
struct TNodesUpdate {
  explicit TNodesUpdate(TTreeNodes* N) : Nodes(N) { Nodes->BeginUpdate(); }
  ~TNodesUpdate() { Nodes->EndUpdate(); }
  TTreeNodes* Nodes;
};

struct TFlag {
  explicit TFlag(bool& F) : Flag(F), Old(F) { Flag = true; }
  ~TFlag() { Flag = Old; }
  bool& Flag;
  bool Old;
};

TORVShellTreeNode* ShellNode(TTreeNode* Node) { return static_cast<TORVShellTreeNode*>(Node); }

}  // namespace

// The tree's registered drop target; it holds no reference on the tree, which revokes it
// before it goes.
class TORVShellTreeDropTarget final : public TComObject<IDropTarget> {
 public:
  explicit TORVShellTreeDropTarget(TORVShellTree* aTree) : FTree(aTree) {}
  HRESULT DragEnter(IDataObject* d, DWORD k, int32_t x, int32_t y, DWORD* e) override {
    return FTree ? FTree->DropTargetDragEnter(d, k, x, y, e) : E_FAIL;
  }
  HRESULT DragOver(DWORD k, int32_t x, int32_t y, DWORD* e) override {
    return FTree ? FTree->DropTargetDragOver(k, x, y, e) : E_FAIL;
  }
  HRESULT DragLeave() override { return FTree ? FTree->DropTargetDragLeave() : S_OK; }
  HRESULT Drop(IDataObject* d, DWORD k, int32_t x, int32_t y, DWORD* e) override {
    return FTree ? FTree->DropTargetDrop(d, k, x, y, e) : E_FAIL;
  }
  TORVShellTree* FTree;
};

namespace {

// The three check-box cells: empty, an unchecked box, a checked box.
QPixmap CheckBoxCell(int Cell) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  if (Cell == 0) return pm;
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRect(3, 3, 10, 10), Qt::white);
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawRect(QRect(2, 2, 10, 10));  // an 11 x 11 frame
  if (Cell == 2) {
    p.setPen(Qt::black);
    for (int d = 0; d < 2; ++d) {
      p.drawLine(QPoint(4, 6 + d), QPoint(6, 8 + d));
      p.drawLine(QPoint(6, 8 + d), QPoint(10, 4 + d));
    }
  }
  return pm;
}

// The string list's delimited text: entries separated by commas or blanks; double quotes
// around an entry (a doubled quote inside is one quote).
QStringList SplitDelimited(const QString& Text) {
  QStringList out;
  const qsizetype n = Text.size();
  qsizetype i = 0;
  auto skipBlanks = [&] {
    while (i < n && Text[i] <= QLatin1Char(' ')) ++i;
  };
  skipBlanks();
  while (i < n) {
    QString entry;
    if (Text[i] == QLatin1Char('"')) {
      ++i;
      while (i < n) {
        if (Text[i] == QLatin1Char('"')) {
          if (i + 1 < n && Text[i + 1] == QLatin1Char('"')) {
            entry += QLatin1Char('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        entry += Text[i++];
      }
    } else {
      while (i < n && Text[i] > QLatin1Char(' ') && Text[i] != QLatin1Char(',')) entry += Text[i++];
    }
    out << entry;
    skipBlanks();
    if (i < n && Text[i] == QLatin1Char(',')) {
      ++i;
      if (i == n) out << QString();
      skipBlanks();
    }
  }
  return out;
}

QString JoinDelimited(const QStringList& List) {
  QStringList parts;
  for (const QString& s : List) {
    bool quote = s.isEmpty() && List.size() > 1;
    for (QChar c : s)
      if (c <= QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('"')) quote = true;
    if (!quote) {
      parts << s;
      continue;
    }
    QString q = s;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    parts << QLatin1Char('"') + q + QLatin1Char('"');
  }
  return parts.join(QLatin1Char(','));
}

// The order of the items' relative lists in their folder (the list's SortByRelativeID),
// for the children of one folder: the items are put in order by their names' collation
// keys first, made once per item, and the folder's own comparison then only confirms
// neighbours (and moves the few that the keys placed otherwise). A folder of ten thousand
// children costs ten thousand comparisons instead of a hundred and forty thousand, each of
// which would bind the folder again.
void SortByRelativeID(TORVShellItemsList& List) {
  std::vector<TORVCustomShellItem*>& v = List.GetList();
  if (v.size() < 2) return;
  ComPtr<IShellFolder> folder = v.front()->GetParentShellFolderIntf();
  for (TORVCustomShellItem* item : v) {
    if (!folder || item->GetParentShellFolderIntf().Get() != folder.Get()) {
      List.SortByRelativeID();
      return;
    }
  }
  struct TKeyed {
    TORVCustomShellItem* Item;
    bool Folder;
    QCollatorSortKey Key;
  };
  // Digit runs count by value in the folder's order, and in the keys.
  thread_local QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(true);
    return c;
  }();
  std::vector<TKeyed> keyed;
  keyed.reserve(v.size());
  for (TORVCustomShellItem* item : v)
    keyed.push_back(TKeyed{item, item->GetIsFolder(), collator.sortKey(item->GetDisplayName())});
  std::sort(keyed.begin(), keyed.end(), [](const TKeyed& A, const TKeyed& B) {
    if (A.Folder != B.Folder) return A.Folder;
    return A.Key.compare(B.Key) < 0;
  });
  for (size_t i = 0; i < keyed.size(); ++i) v[i] = keyed[i].Item;
  auto compare = [&](TORVCustomShellItem* A, TORVCustomShellItem* B) {
    const HRESULT hr = folder->CompareIDs(0, A->GetRelativeID(), B->GetRelativeID());
    return FAILED(hr) ? 0 : static_cast<int>(static_cast<int8_t>(static_cast<uint32_t>(hr) & 0xFF));
  };
  // Should the keys disagree with the folder more than a little, the folder's order is
  // made by a full sort instead: never worse than n log n comparisons.
  const size_t budget = 8 * v.size();
  size_t moves = 0;
  for (size_t i = 1; i < v.size() && moves <= budget; ++i)
    for (size_t j = i; j > 0 && compare(v[j - 1], v[j]) > 0; --j, ++moves) std::swap(v[j - 1], v[j]);
  if (moves > budget)
    std::stable_sort(v.begin(), v.end(), [&](TORVCustomShellItem* A, TORVCustomShellItem* B) { return compare(A, B) < 0; });
}

}  // namespace

// The children of one folder being handed over to the tree for one node. They become
// nodes when the last one has come; until then they are the tree's, and go with the read.
struct TORVShellTree::TRead {
  TPidlOwner Folder;
  HTREEITEM Node = 0;
  TORVShellItemsList Items;
  // The hand-over ended (EndEnumeration came).
  bool Ended = false;
  // Nodes below that were open before a refresh, to open again when the children come.
  std::vector<TPidlOwner> Reopen;
  ~TRead() { TORVShellReads<TRead>::FreeItems(*this); }
};

// The folder the tree goes to once the folders on its way have been read, and how the
// node is selected then: as following the folder component's change (reported, no change
// back), quietly (the same object found again after a refresh), or as the user's choice
// (a click still waiting for its delay when its branch was refreshed).
struct TORVShellTree::TFollow {
  enum TMode { fmActive, fmQuiet, fmUser };
  TPidlOwner Target;
  TMode Mode = fmActive;
};

// ---------------------------------------------------------------------------------------
// Nodes

TORVShellTreeNode::~TORVShellTreeNode() = default;

TORVShellTree* TORVShellTreeNode::Tree() const { return static_cast<TORVShellTree*>(GetTreeView()); }

void TORVShellTreeNode::SetShellItem(TORVCustomShellItem* Value) {
  if (Value == FShellItem.get()) return;
  TORVShellTree* tree = Tree();
  if (FShellItem) tree->ItemLeaving(FShellItem.get());
  FShellItem.reset(Value);
  if (!Value) return;
  SetStateIndex(tree->FShowCheckBoxes ? (Value->GetChecked() ? 2 : 1) : -1);
  SetText(Value->GetDisplayName());
  // The icons are looked up when the node is first drawn (or asked for them): the lookup
  // is most of the cost of a node, and most nodes of a large folder are never on screen.
  SetImagesDeferred();
  SetCut(Value->GetIsGhosted());
  // Only folders of the file system that are not on removable media are asked; the rest
  // show a button until their first expansion finds nothing. The question waits until the
  // node is on screen: a folder of ten thousand subfolders is not read ten thousand times.
  if (!Value->GetHasRemovableMedia() && Value->GetIsFileSystem() && Value->GetIsFileSystemAncestor()) {
    FProbeOptions = tree->FEnumOptions;
    SetHasChildrenDeferred();
  } else {
    SetHasChildren(true);
  }
}

// ---------------------------------------------------------------------------------------
// Published properties and registration

const TClassInfo& TORVShellTree::StaticClassInfo() {
  using C = TORVShellTree;
  static const TClassInfo info =
      TClassBuilder<C, TORVBaseTreeView>("TORVShellTree")
          .Property("Folder", &C::GetFolder, &C::SetFolder)
          .Property("CompressedColor", &C::GetCompressedColor, &C::SetCompressedColor, clBlue)
          .Idents(ColorToIdentValue, IdentToColorValue)
          .Property("FileFilter", &C::GetFileFilter, &C::SetFileFilter, QString())
          .Property("Filtered", &C::GetFiltered, &C::SetFiltered, false)
          .Property("Options", &C::GetOptions, &C::SetOptions, kDefaultShellTreeOptions)
          .Property("ShowCheckBoxes", &C::GetShowCheckBoxes, &C::SetShowCheckBoxes, false)
          .Property("ShowNonFolders", &C::GetShowNonFolders, &C::SetShowNonFolders, false)
          .Property("ChangeDelay", &C::GetChangeDelay, &C::SetChangeDelay, 500)
          .Property("ReadOnly", &C::GetReadOnly, &C::SetReadOnly, false)
          .Property("AutoContextMenus", &C::GetAutoContextMenus, &C::SetAutoContextMenus, false)
          .Property("AutoSortSupport", &C::GetAutoSortSupport, &C::SetAutoSortSupport, false)
          .Property("AutoExpand", &C::GetAutoExpand, &C::SetAutoExpand, false)
          .Property("HotTrack", &C::GetHotTrack, &C::SetHotTrack, false)
          .Property("ToolTips", &C::GetToolTips, &C::SetToolTips, true)
          .Property("Enabled", &C::GetEnabled, &C::SetEnabled, true)
          .Property("HideSelection", &C::GetHideSelection, &C::SetHideSelection, true)
          .Property("Indent", &C::GetIndent, &C::SetIndent)
          .Property("ShowButtons", &C::GetShowButtons, &C::SetShowButtons, true)
          .Property("ShowLines", &C::GetShowLines, &C::SetShowLines, true)
          .Property("ShowRoot", &C::GetShowRoot, &C::SetShowRoot, true)
          .Property("OnFilterItem", &C::GetOnFilterItem, &C::SetOnFilterItem)
          .Property("OnItemSelected", &C::GetOnItemSelected, &C::SetOnItemSelected)
          .Property("OnSelectionInfo", &C::GetOnSelectionInfo, &C::SetOnSelectionInfo)
          .Property("OnChange", &C::GetOnChange, &C::SetOnChange)
          .Property("OnChanging", &C::GetOnChanging, &C::SetOnChanging)
          .Property("OnClick", &C::GetOnClick, &C::SetOnClick)
          .Property("OnCollapsed", &C::GetOnCollapsed, &C::SetOnCollapsed)
          .Property("OnCollapsing", &C::GetOnCollapsing, &C::SetOnCollapsing)
          .Property("OnDblClick", &C::GetOnDblClick, &C::SetOnDblClick)
          .Property("OnDeletion", &C::GetOnDeletion, &C::SetOnDeletion)
          .Property("OnEdited", &C::GetOnEdited, &C::SetOnEdited)
          .Property("OnEditing", &C::GetOnEditing, &C::SetOnEditing)
          .Property("OnExpanding", &C::GetOnExpanding, &C::SetOnExpanding)
          .Property("OnExpanded", &C::GetOnExpanded, &C::SetOnExpanded)
          .Property("OnMouseUp", &C::GetOnMouseUp, &C::SetOnMouseUp)
          .Property("OnGetImageIndex", &C::GetOnGetImageIndex, &C::SetOnGetImageIndex)
          .Property("OnGetSelectedIndex", &C::GetOnGetSelectedIndex, &C::SetOnGetSelectedIndex);
  return info;
}

void ORVShTreeInitialize() {
  static const bool done = (RegisterClass<TORVShellTree>(), true);
  (void)done;
}

// ---------------------------------------------------------------------------------------
// Life

TORVShellTree::TORVShellTree(TComponent* AOwner) : TORVBaseTreeView(AOwner) {
  FStateImages = std::make_unique<TImageList>(nullptr);
  FStateImages->SetHandle(ImageList_Create(16, 16, 0, 3, 0));
  for (int cell = 0; cell < 3; ++cell) ImageList_AddQIcon(FStateImages->GetHandle(), QIcon(CheckBoxCell(cell)));
  SetStateImages(FStateImages.get());
  SetChangeDelay(500);
  SetHideSelection(false);
}

TORVShellTree::~TORVShellTree() {
  FDestroying = true;
  FRefreshTimer.reset();
  FAlive.reset();
  if (FShellFolder) {
    // Destroyed while its drag runs: the component names no freed source.
    if (FShellFolder->GetDragSource() == this) FShellFolder->SetDragSource(nullptr);
    FShellFolder->CancelEnumerations(this);
    FShellFolder->UnRegisterView(this);
    FShellFolder->RemoveFreeNotification(this);
    FShellFolder = nullptr;
  }
  // The nodes free their items; the lists of this tree learn of each while it is whole.
  GetItems()->Clear();
  FReads.Clear();
  FFollow.reset();
  FCheckedItems.Clear();
  FRefreshList.clear();
  DestroyHandle();
  SetStateImages(nullptr);
  SetImages(nullptr);
  if (FStateImages) ImageList_Destroy(FStateImages->GetHandle());
}

void* TORVShellTree::GetInterface(REFIID riid) {
  if (riid == IID_IORVShellView) return static_cast<IORVShellView*>(this);
  if (riid == IID_IORVShellEdit) return static_cast<IORVShellEdit*>(this);
  return TORVBaseTreeView::GetInterface(riid);
}

void TORVShellTree::DefineProperties(TFiler* Filer) {
  TORVBaseTreeView::DefineProperties(Filer);
  DefineLegacyViewEvents(Filer);
}

void TORVShellTree::Notification(TComponent* AComponent, TOperation Operation) {
  TORVBaseTreeView::Notification(AComponent, Operation);
  if (Operation != opRemove || AComponent != FShellFolder) return;
  // The component is being destroyed (its own parts are gone already): the tree forgets it
  // without calling it, and the nodes go.
  FShellFolder = nullptr;
  FKnownFolder.Reset();
  {
    TNodesUpdate update(GetItems());
    TFlag quiet(FRefreshing);
    GetItems()->Clear();
  }
  FReads.Clear();
  FFollow.reset();
  FViewUpdates = 0;
  Repaint();
}

void TORVShellTree::SetFolder(TORVShellFolder* Value) {
  if (Value == FShellFolder) return;
  if (FShellFolder) {
    // What the old component would still hand over never comes, should the tree be bound
    // to it again before it would have.
    FShellFolder->CancelEnumerations(this);
    FShellFolder->UnRegisterView(this);
    FShellFolder->RemoveFreeNotification(this);
  }
  {
    TNodesUpdate update(GetItems());
    TFlag quiet(FRefreshing);
    GetItems()->Clear();
  }
  FReads.Clear();
  FFollow.reset();
  FKnownFolder.Reset();
  FShellFolder = Value;
  if (!FShellFolder) {
    Repaint();
    return;
  }
  FShellFolder->FreeNotification(this);
  FShellFolder->RegisterView(this);
  SetImages(FShellFolder->GetSmallFolderImages());
  if (HandleAllocated()) {
    BuildRoot();
    ActiveFolderChanged();
  }
}

void TORVShellTree::CreateWnd() {
  TORVBaseTreeView::CreateWnd();
  // Registered once, with the window; a later change of toAllowDrop does not register or
  // revoke.
  if (!Designing() && FOptions.Contains(toAllowDrop) && !FOleDropTarget) {
    FOleDropTarget = MakeCom<TORVShellTreeDropTarget>(this);
    if (RegisterDragDrop(GetHandle(), FOleDropTarget.Get()) != S_OK) FOleDropTarget = nullptr;
  }
  if (!FShellFolder) return;
  SetImages(FShellFolder->GetSmallFolderImages());
  BuildRoot();
  ActiveFolderChanged();
}

void TORVShellTree::VisibleChanging() {
  TORVBaseTreeView::VisibleChanging();
  if (Destroying() || !GetVisible() || GetItems()->GetFirstNode()) return;
  BuildRoot();
  // A tree bound before it had a window shows its folder component's folder once it is
  // shown, as one bound afterwards does.
  if (FShellFolder) ActiveFolderChanged();
}

void TORVShellTree::BuildRoot() {
  {
    TNodesUpdate update(GetItems());
    TFlag quiet(FRefreshing);
    GetItems()->Clear();
    if (FShellFolder) {
      std::unique_ptr<TORVCustomShellItem> root(FShellFolder->CreateShellItem(FShellFolder->GetNamespaceRootID()));
      ShellNode(GetItems()->AddChild(nullptr, QString()))->SetShellItem(root.release());
    }
  }
  if (TTreeNode* top = GetItems()->GetFirstNode()) top->Expand(false);
}

// ---------------------------------------------------------------------------------------
// Options and properties

void TORVShellTree::SetOptions(TORVShellTreeOptions Value) {
  if (Value == FOptions) return;
  const bool repaint = Value.Contains(toColorCompressed) != FOptions.Contains(toColorCompressed);
  FOptions = Value;
  FEnumOptions = TORVShellEnumOptions{};
  if (FOptions.Contains(toShowHidden)) FEnumOptions.Include(eoIncludeHidden);
  if (FOptions.Contains(toShowFolders)) FEnumOptions.Include(eoFolders);
  if (FOptions.Contains(toShowNonFolders)) FEnumOptions.Include(eoNonFolders);
  if (repaint) Repaint();
}

void TORVShellTree::SetShowNonFolders(bool Value) {
  TORVShellTreeOptions o = FOptions;
  if (Value)
    o.Include(toShowNonFolders);
  else
    o.Exclude(toShowNonFolders);
  SetOptions(o);
}

void TORVShellTree::SetReadOnly(bool Value) {
  TORVBaseTreeView::SetReadOnly(Value);
  if (!Value) return;
  TORVShellTreeOptions o = FOptions;
  o.Exclude(toAllowRename);
  o.Exclude(toAllowDrop);
  SetOptions(o);
}

void TORVShellTree::SetCompressedColor(TColor Value) {
  if (Value == FCompressedColor) return;
  FCompressedColor = Value;
  if (FOptions.Contains(toColorCompressed)) Repaint();
}

QString TORVShellTree::GetFileFilter() const { return JoinDelimited(FFileFilter); }

void TORVShellTree::SetFileFilter(const QString& Value) {
  if (Value == GetFileFilter()) return;
  FFileFilter = SplitDelimited(Value);
}

void TORVShellTree::SetShowCheckBoxes(bool Value) {
  if (Value == FShowCheckBoxes) return;
  FShowCheckBoxes = Value;
  {
    TNodesUpdate update(GetItems());
    std::vector<TTreeNode*> stack;
    for (TTreeNode* n = GetItems()->GetFirstNode(); n; n = n->GetNextSibling()) stack.push_back(n);
    while (!stack.empty()) {
      TTreeNode* n = stack.back();
      stack.pop_back();
      TORVCustomShellItem* item = ShellNode(n)->GetShellItem();
      n->SetStateIndex(!Value || !item ? -1 : (item->GetChecked() ? 2 : 1));
      for (int32_t c = 0; c < n->GetCount(); ++c) stack.push_back(n->GetItem(c));
    }
  }
  Repaint();
}

TORVCustomShellItem* TORVShellTree::GetSelectedItem() const {
  TTreeNode* sel = GetSelected();
  return sel ? ShellNode(sel)->GetShellItem() : nullptr;
}

// ---------------------------------------------------------------------------------------
// The view protocol

void TORVShellTree::BeginUpdate() {
  if (FActiveChangeLocked) return;
  ++FViewUpdates;
  GetItems()->BeginUpdate();
}

void TORVShellTree::EndUpdate() {
  if (FActiveChangeLocked || FViewUpdates == 0) return;
  --FViewUpdates;
  GetItems()->EndUpdate();
}

TORVShellTree::TRead* TORVShellTree::ReadOfNode(HTREEITEM Node) const {
  return FReads.Find([Node](const TRead& read) { return read.Node == Node; });
}

bool TORVShellTree::IsReading(TTreeNode* Node) const { return Node && ReadOfNode(Node->GetItemId()); }

void TORVShellTree::BeginEnumeration() { FReads.Begin(FShellFolder); }

void TORVShellTree::EndEnumeration() {
  if (std::unique_ptr<TRead> read = FReads.End(FShellFolder)) ReadArrived(*read);
}

void TORVShellTree::AddItem(TORVCustomShellItem* aItem) {
  std::unique_ptr<TORVCustomShellItem> item(aItem);
  // Not asked for, or no longer wanted (the node collapsed or went): the item is this
  // view's all the same, and goes.
  if (!aItem || !FReads.OfHandOver(FShellFolder)) return;
  bool accept = true;
  FilterItem(aItem, accept);
  if (accept) FReads.Add(FShellFolder, item.release());
}

void TORVShellTree::FilterItem(TORVCustomShellItem* Item, bool& Accept) {
  if (Designing() || !FFiltered) return;
  if (!FFileFilter.isEmpty()) {
    const QString name = Item->GetDisplayName();
    Accept = std::any_of(FFileFilter.begin(), FFileFilter.end(), [&](const QString& m) { return MatchesMask(name, m); });
  } else if (FOnFilterItem) {
    FOnFilterItem(this, Item, Accept);
  }
}

void TORVShellTree::ParentChanged(LPCITEMIDLIST aPIDL) {
  if (!FShellFolder || !aPIDL) return;
  TPidlOwner parent(FShellFolder->ID_Clone(aPIDL));
  FShellFolder->ID_RemoveLastID(parent.Get());
  DoFolderChange(parent.Get());
}

TORVShellTreeNode* TORVShellTree::NodeOfPidl(LPCITEMIDLIST aPIDL) {
  if (!FShellFolder || !aPIDL) return nullptr;
  std::vector<TTreeNode*> stack;
  for (TTreeNode* n = GetItems()->GetFirstNode(); n; n = n->GetNextSibling()) stack.insert(stack.begin(), n);
  while (!stack.empty()) {
    auto* n = ShellNode(stack.back());
    stack.pop_back();
    if (n->GetAbsoluteID() && FShellFolder->ID_Equal(n->GetAbsoluteID(), aPIDL)) return n;
    for (int32_t c = n->GetCount() - 1; c >= 0; --c) stack.push_back(n->GetItem(c));
  }
  return nullptr;
}

void TORVShellTree::DoFolderChange(LPCITEMIDLIST aPIDL) {
  if (TORVShellTreeNode* node = NodeOfPidl(aPIDL)) ScheduleRefresh(node);
}

void TORVShellTree::DoFolderRename(LPCITEMIDLIST aPIDL1, LPCITEMIDLIST aPIDL2) {
  if (!FShellFolder || !aPIDL1 || !aPIDL2) return;
  TPidlOwner p1(FShellFolder->ID_Clone(aPIDL1));
  TPidlOwner p2(FShellFolder->ID_Clone(aPIDL2));
  FShellFolder->ID_RemoveLastID(p1.Get());
  FShellFolder->ID_RemoveLastID(p2.Get());
  if (!FShellFolder->ID_Equal(p1.Get(), p2.Get())) {
    DoFolderChange(p1.Get());
    DoFolderChange(p2.Get());
    return;
  }
  TORVShellTreeNode* node = NodeOfPidl(aPIDL1);
  if (!node) return;
  std::unique_ptr<TORVCustomShellItem> item(FShellFolder->CreateShellItem(aPIDL2));
  TNodesUpdate update(GetItems());
  TFlag quiet(FRefreshing);
  node->Collapse(false);
  node->DeleteChildren();
  node->SetShellItem(item.release());
  node->FProbeOptions = FEnumOptions;
  node->SetHasChildren(AskHasChildren(node));
}

// ---------------------------------------------------------------------------------------
// Following the current folder and changing it

void TORVShellTree::ActiveFolderChanged() {
  if (!FShellFolder) return;
  TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
  if (!active) return;
  // The component tells its views of its folder read again as of a change of folder: only
  // another folder than the one last heard of is a change.
  const bool moved = !FKnownFolder || !FShellFolder->ID_Equal(FKnownFolder.Get(), active->GetAbsoluteID());
  FKnownFolder.Reset(FShellFolder->ID_Clone(active->GetAbsoluteID()));
  if (FActiveChangeLocked) return;
  // Whatever an earlier change was still going down to is overtaken.
  FFollow.reset();
  // The controller may replace its folder while the tree works: the tree keeps a copy.
  TPidlOwner target(FShellFolder->ID_Clone(active->GetAbsoluteID()));
  // A node chosen here that still waits for its delay wins over what nobody chose: the
  // same folder read again, or the component following its folder on disk (to the nearest
  // ancestor when it went). Only the folder's branch is read again, and the choice goes to
  // the component when its delay ends.
  const bool byNobody = !moved || FShellFolder->IsFollowingDisk();
  if (byNobody && GetChangeTimerEnabled() && GetSelected() && GetChangeTimerNode() == GetSelected() && !FRefreshing) {
    if (TORVShellTreeNode* node = FindNode(target.Get(), false);
        node && node->GetAbsoluteID() && FShellFolder->ID_Equal(node->GetAbsoluteID(), target.Get()))
      RefreshBranch(node);
    return;
  }
  // A change of folder made elsewhere is newer than a node chosen here that still waits
  // for its delay: the choice is dropped, and the tree follows the component.
  SetChangeTimerEnabled(false);
  if (IsEditing()) EndEditing(true);
  TTreeNode* sel = GetSelected();
  const bool differs = !sel || !ShellNode(sel)->GetAbsoluteID() ||
                       !FShellFolder->ID_Equal(ShellNode(sel)->GetAbsoluteID(), target.Get());
  TFlag locked(FChangeLocked);
  TORVShellTreeNode* node = FindNode(target.Get(), true);
  if (!node) return;
  if (IsReading(node) && node->GetAbsoluteID() && !FShellFolder->ID_Equal(node->GetAbsoluteID(), target.Get())) {
    // The way down goes through a folder still being read: the nearest node is shown
    // meanwhile, without being reported, and the tree goes on when the children come.
    {
      TFlag quiet(FRefreshing);
      SetSelected(node);
    }
    node->MakeVisible();
    FFollow = std::make_unique<TFollow>();
    FFollow->Target = std::move(target);
    FFollow->Mode = TFollow::fmActive;
    return;
  }
  const HTREEITEM id = node->GetItemId();
  SetSelected(node);
  node->MakeVisible();
  RefreshBranch(node);
  node = ShellNode(GetItems()->GetNode(id));
  if (!node) node = ShellNode(GetSelected());
  if (differs && node) Change(node);
}

void TORVShellTree::SelectionChanged(TTreeNode* Node) {
  // Selections the tree makes itself while it reads branches again are not the user's.
  if (FRefreshing) return;
  // Following a change made elsewhere, the change is reported at once (ActiveFolderChanged)
  // and a click still waiting for its delay is overtaken.
  if (FChangeLocked) {
    SetChangeTimerEnabled(false);
    return;
  }
  // "Reading…" stands for no folder.
  if (Node && ShellNode(Node)->FReadingNode) return;
  // The user's choice wins over a folder the tree was still going down to.
  FFollow.reset();
  TORVBaseTreeView::SelectionChanged(Node);
}

void TORVShellTree::Change(TTreeNode* Node) {
  if (Node && ShellNode(Node)->FReadingNode) return;
  TORVBaseTreeView::Change(Node);
  if (!Node) return;
  TORVCustomShellItem* item = ShellNode(Node)->GetShellItem();
  if (FOnItemSelected) FOnItemSelected(this, item);
  if (FChangeLocked || !item || !FShellFolder) return;
  TFlag locked(FActiveChangeLocked);
  TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
  if (active && FShellFolder->ID_Equal(item->GetAbsoluteID(), active->GetAbsoluteID())) return;
  // The node and its item may go while the views follow: change by a copy of the list.
  TPidlOwner pidl(FShellFolder->ID_Clone(item->GetAbsoluteID()));
  FShellFolder->ChDir(pidl.Get());
}

TORVShellTreeNode* TORVShellTree::FindNode(LPCITEMIDLIST PIDL, bool CanExpand) {
  if (!FShellFolder || !PIDL) return nullptr;
  auto* current = ShellNode(GetItems()->GetFirstNode());
  if (!current) return nullptr;
  // The chain of ancestors, from the namespace root to PIDL itself.
  std::vector<TPidlOwner> chain;
  chain.emplace_back(FShellFolder->ID_Clone(PIDL));
  for (;;) {
    TPidlOwner shorter(FShellFolder->ID_Clone(chain.front().Get()));
    if (!shorter || !FShellFolder->ID_RemoveLastID(shorter.Get())) break;
    chain.insert(chain.begin(), std::move(shorter));
  }
  const size_t count = chain.size();
  ComPtr<IShellFolder> desktop = FShellFolder->ID_DesktopFolder();
  const QString target = FShellFolder->ID_Name(PIDL, desktop.Get(), kForParsing);
  size_t level = count;
  for (size_t i = 0; i < count; ++i) {
    if (current->GetAbsoluteID() && FShellFolder->ID_Equal(chain[i].Get(), current->GetAbsoluteID())) {
      level = i + 1;
      break;
    }
  }
  bool found = true;
  while (current && level < count && found) {
    if (CanExpand) {
      const HTREEITEM id = current->GetItemId();
      current->Expand(false);
      current = ShellNode(GetItems()->GetNode(id));
      if (!current) break;
    }
    found = false;
    bool byName = false;
    for (int32_t c = 0; c < current->GetCount() && !byName; ++c) {
      auto* child = ShellNode(current->GetItem(c));
      if (child->GetAbsoluteID() && !target.isEmpty() &&
          FShellFolder->ID_Name(child->GetAbsoluteID(), desktop.Get(), kForParsing) == target) {
        current = child;
        byName = true;
      }
    }
    if (byName) break;
    for (int32_t c = 0; c < current->GetCount(); ++c) {
      auto* child = ShellNode(current->GetItem(c));
      if (child->GetAbsoluteID() && FShellFolder->ID_Equal(child->GetAbsoluteID(), chain[level].Get())) {
        current = child;
        ++level;
        found = true;
        break;
      }
    }
  }
  return current;
}

// ---------------------------------------------------------------------------------------
// Expanding and collapsing

bool TORVShellTree::CanExpand(TTreeNode* Node) {
  const bool result = TORVBaseTreeView::CanExpand(Node);
  if (Destroying() || Designing()) return result;
  auto* node = ShellNode(Node);
  const HTREEITEM id = Node->GetItemId();
  if ((node->GetHasChildrenDeferred() || node->GetHasChildren()) && node->GetCount() == 0) Populate(node);
  if (GetItems()->GetNode(id) == Node) Node->SetHasChildren(Node->GetCount() > 0);
  return result;
}

void TORVShellTree::Populate(TORVShellTreeNode* Node) {
  if (!FShellFolder || !Node->GetAbsoluteID()) return;
  TTreeNode* sel = GetSelected();
  const bool remember = sel && GetChangeDelay() > 0 && GetChangeTimerEnabled() && GetChangeTimerNode() == sel;
  auto read = std::make_unique<TRead>();
  read->Folder.Reset(FShellFolder->ID_Clone(Node->GetAbsoluteID()));
  read->Node = Node->GetItemId();
  // Enumerating the folder again ends the controller's earlier hand-over of it to this view,
  // whichever node asked for that one: another node of the same folder closes again.
  auto sameFolder = [&](const TRead& r) { return FShellFolder->ID_Equal(r.Folder.Get(), read->Folder.Get()); };
  std::vector<HTREEITEM> others;
  for (const auto& r : FReads.All())
    if (sameFolder(*r)) others.push_back(r->Node);
  if (!others.empty()) {
    TFlag quiet(FRefreshing);
    for (HTREEITEM other : others)
      if (TTreeNode* n = GetItems()->GetNode(other); n && other != read->Node) n->Collapse(false);
    FReads.Drop(sameFolder);
  }
  {
    TNodesUpdate update(GetItems());
    {
      TWaitCursor cursor;
      TPidlOwner pidl(FShellFolder->ID_Clone(Node->GetAbsoluteID()));
      FReads.Start(read.get(), [&] { FShellFolder->Enumerate(pidl.Get(), this, FEnumOptions); });
    }
    if (read->Ended) {
      SortByRelativeID(read->Items);
      AddChildNodes(Node, read->Items);
    } else {
      // The folder did not answer in time: its children come later (ReadArrived).
      auto* reading = ShellNode(GetItems()->AddChild(Node, QStringLiteral("Reading\u2026")));
      reading->FReadingNode = true;
      reading->SetCut(true);
      reading->SetHasChildren(false);
      FReads.Keep(std::move(read));
    }
  }
  if (remember) SetChangeTimerEnabled(true);
}

void TORVShellTree::AddChildNodes(TORVShellTreeNode* Node, TORVShellItemsList& List) {
  // Whatever is not a node's yet is freed however the filling ends.
  struct TLeftovers {
    TORVShellItemsList& List;
    int32_t Taken = 0;
    ~TLeftovers() {
      for (int32_t i = Taken; i < List.GetCount(); ++i) delete List.GetItem(i);
      List.Clear();
    }
  } leftovers{List};
  GetItems()->AddChildren(Node, List.GetCount(), [&](TTreeNode* child, int32_t i) {
    ShellNode(child)->SetShellItem(List.GetItem(i));
    leftovers.Taken = i + 1;
  });
}

void TORVShellTree::ReadArrived(TRead& Read) {
  // The read goes with this call, and with it every child that does not become a node.
  auto* node = ShellNode(GetItems()->GetNode(Read.Node));
  // A node that was collapsed, refreshed or deleted meanwhile dropped its read; one that
  // took another item (a rename) is not the folder's node any more.
  if (!node || node->GetCount() != 1 || !ShellNode(node->GetItem(0))->FReadingNode || !node->GetAbsoluteID() ||
      !FShellFolder->ID_Equal(node->GetAbsoluteID(), Read.Folder.Get()))
    return;
  SortByRelativeID(Read.Items);
  const HTREEITEM id = node->GetItemId();
  {
    TNodesUpdate update(GetItems());
    {
      // "Reading…" goes without the selection moving anywhere the user did not choose.
      TFlag quiet(FRefreshing);
      if (GetSelected() == node->GetItem(0)) SetSelected(node);
      node->DeleteChildren();
    }
    AddChildNodes(node, Read.Items);
    // A folder that turned out empty (or unreadable) loses its button.
    if (node->GetCount() == 0) node->SetHasChildren(false);
    if (!Read.Reopen.empty()) {
      // The nodes that were open below before the refresh that started this read open again.
      std::vector<PItemIDList> kept;
      struct TFreeKept {
        std::vector<PItemIDList>& Kept;
        ~TFreeKept() {
          for (PItemIDList p : Kept) FreePidl(p);
        }
      } freeKept{kept};
      for (TPidlOwner& p : Read.Reopen) kept.push_back(p.Release());
      Read.Reopen.clear();
      TFlag quiet(FRefreshing);
      ReExpandChildren(node, kept);
    }
  }
  if (FFollow && GetItems()->GetNode(id) && IsPidlOrAncestor(Read.Folder.Get(), FFollow->Target.Get())) Follow();
}

void TORVShellTree::Follow() {
  std::unique_ptr<TFollow> follow = std::move(FFollow);
  TORVShellTreeNode* node = FindNode(follow->Target.Get(), true);
  if (!node) return;
  const bool reached = node->GetAbsoluteID() && FShellFolder->ID_Equal(node->GetAbsoluteID(), follow->Target.Get());
  if (!reached && IsReading(node)) {
    // Another folder on the way has yet to answer.
    FFollow = std::move(follow);
    return;
  }
  // The target, or the nearest node there is to it (a folder not shown, or gone).
  switch (follow->Mode) {
    case TFollow::fmActive: {
      TFlag locked(FChangeLocked);
      SetSelected(node);
      node->MakeVisible();
      Change(node);
      break;
    }
    case TFollow::fmQuiet: {
      TFlag quiet(FRefreshing);
      SetSelected(node);
      break;
    }
    case TFollow::fmUser:
      SetSelected(node);
      break;
  }
}

void TORVShellTree::Collapse(TTreeNode* Node) {
  TORVBaseTreeView::Collapse(Node);
  // Children still being read are not wanted any more; opening the node reads it again.
  const HTREEITEM id = Node->GetItemId();
  FReads.Drop([id](const TRead& r) { return r.Node == id; });
  if (!FRefreshing && FFollow && ShellNode(Node)->GetAbsoluteID() &&
      IsPidlOrAncestor(ShellNode(Node)->GetAbsoluteID(), FFollow->Target.Get()))
    FFollow.reset();
  if (Node->GetCount() > 0) {
    TNodesUpdate update(GetItems());
    Node->DeleteChildren();
    Node->SetHasChildren(true);
  }
  if (FRefreshing || !FShellFolder) return;
  TTreeNode* sel = GetSelected();
  TORVCustomShellItem* active = FShellFolder->GetActiveFolder();
  if (sel && sel == GetChangeTimerNode() && GetChangeDelay() > 0 && !GetChangeTimerEnabled() && active &&
      ShellNode(sel)->GetAbsoluteID() &&
      !FShellFolder->ID_Equal(ShellNode(sel)->GetAbsoluteID(), active->GetAbsoluteID()))
    SetChangeTimerEnabled(true);
}

void TORVShellTree::ImagesProbe(TTreeNode* Node) {
  TORVCustomShellItem* item = ShellNode(Node)->GetShellItem();
  if (!item) return;
  Node->SetImageIndex(item->GetIconIndex());
  Node->SetSelectedIndex(item->GetOpenIconIndex());
  Node->SetOverlayIndex(item->GetOverlayIconIndex());
}

bool TORVShellTree::HasChildrenProbe(TTreeNode* Node) {
  auto* node = ShellNode(Node);
  if (!FShellFolder || !node->GetAbsoluteID()) return true;
  return AskHasChildren(node);
}

bool TORVShellTree::AskHasChildren(TORVShellTreeNode* Node) {
  // A folder that does not answer within the budget may have children: the node shows its
  // button now and loses it if the answer, when it comes, is no.
  std::weak_ptr<char> alive = FAlive;
  std::shared_ptr<ITEMIDLIST> pidl(FShellFolder->ID_Clone(Node->GetAbsoluteID()), FreePidl);
  const HTREEITEM id = Node->GetItemId();
  const TORVShellEnumOptions options = Node->FProbeOptions;
  const TORVShellBoolExt answer =
      FShellFolder->ID_HasChildrenLater(pidl.get(), options, [this, alive, pidl, id, options](bool has) {
        if (alive.expired() || !FShellFolder) return;
        auto* node = ShellNode(GetItems()->GetNode(id));
        if (!node || !node->GetAbsoluteID() || !FShellFolder->ID_Equal(node->GetAbsoluteID(), pidl.get()))
          node = NodeOfPidl(pidl.get());
        // A node opened meanwhile knows its children; one made again asks for itself.
        if (!node || node->GetCount() > 0 || node->GetExpanded() || node->GetHasChildrenDeferred() ||
            node->FProbeOptions != options)
          return;
        node->SetHasChildren(has);
      });
  return answer != boolFalse;
}

void TORVShellTree::Delete(TTreeNode* Node) {
  if (TORVCustomShellItem* item = ShellNode(Node)->GetShellItem()) ItemLeaving(item);
  if (!FReads.Empty()) {
    const HTREEITEM id = Node->GetItemId();
    FReads.Drop([id](const TRead& r) { return r.Node == id; });
  }
  std::erase(FRefreshList, Node->GetItemId());
  TORVBaseTreeView::Delete(Node);
}

void TORVShellTree::ItemLeaving(TORVCustomShellItem* Item) {
  FCheckedItems.Delete(Item);
  Item->SetOnCheckItem(nullptr);
}

// ---------------------------------------------------------------------------------------
// Refreshing branches

void TORVShellTree::RefreshBranches(const std::vector<TTreeNode*>& aNodes) {
  if (!FShellFolder) return;
  if (!GetItems()->GetFirstNode()) BuildRoot();
  TTreeNode* root = GetItems()->GetFirstNode();
  if (!root) return;
  std::vector<HTREEITEM> given;
  for (TTreeNode* n : aNodes) given.push_back((n ? n : root)->GetItemId());
  TTreeNode* selBefore = GetSelected();
  const HTREEITEM selBeforeId = selBefore ? selBefore->GetItemId() : 0;
  // A click still waiting for its delay waits on for the node that takes its place.
  const bool changePending = selBefore && GetChangeTimerEnabled() && GetChangeTimerNode() == selBefore;
  TPidlOwner topId, selId;
  TORVShellTreeNode* newTop = nullptr;
  TORVShellTreeNode* newSel = nullptr;
  {
    TFlag quiet(FRefreshing);
    TNodesUpdate update(GetItems());
    if (auto* top = ShellNode(GetTopItem()); top && top->GetAbsoluteID())
      topId.Reset(FShellFolder->ID_Clone(top->GetAbsoluteID()));
    if (auto* sel = ShellNode(selBefore); sel && sel->GetAbsoluteID())
      selId.Reset(FShellFolder->ID_Clone(sel->GetAbsoluteID()));
    // The expanded nodes of the given branches, each once, parents before children.
    std::vector<HTREEITEM> collected;
    auto collect = [&](auto&& self, TTreeNode* n) -> void {
      if (!n->GetExpanded()) return;
      if (std::find(collected.begin(), collected.end(), n->GetItemId()) == collected.end())
        collected.push_back(n->GetItemId());
      for (int32_t c = 0; c < n->GetCount(); ++c) self(self, n->GetItem(c));
    };
    for (HTREEITEM h : given)
      if (TTreeNode* n = GetItems()->GetNode(h)) collect(collect, n);
    if (!collected.empty()) {
      std::vector<PItemIDList> kept;
      struct TFreeKept {
        std::vector<PItemIDList>& Kept;
        TORVShellFolder* Folder;
        ~TFreeKept() {
          for (PItemIDList p : Kept) Folder->ID_Free(p);
        }
      } freeKept{kept, FShellFolder};
      for (HTREEITEM h : collected)
        if (auto* n = ShellNode(GetItems()->GetNode(h)); n && n->GetAbsoluteID())
          kept.push_back(FShellFolder->ID_Clone(n->GetAbsoluteID()));
      for (auto it = collected.rbegin(); it != collected.rend(); ++it)
        if (TTreeNode* n = GetItems()->GetNode(*it)) n->Collapse(true);
      for (HTREEITEM h : given) {
        auto* n = ShellNode(GetItems()->GetNode(h));
        if (!n) continue;
        if (n->GetAbsoluteID()) {
          for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (FShellFolder->ID_Equal(*it, n->GetAbsoluteID())) {
              FShellFolder->ID_Free(*it);
              kept.erase(it);
              break;
            }
          }
        }
        ReExpand(n, kept);
      }
    }
    if (topId) newTop = FindNode(topId.Get(), true);
    if (selId) newSel = FindNode(selId.Get(), true);
  }
  if (newSel) {
    // The same object selected again is no change; another one (the selected folder went)
    // or a change still waiting is reported as the user's selection.
    const bool sameObject = selId && newSel->GetAbsoluteID() && FShellFolder->ID_Equal(newSel->GetAbsoluteID(), selId.Get());
    if (!sameObject && selId && IsReading(newSel)) {
      // The selected folder lies below one still being read: the nearest node stands in for
      // it, quietly, until the children come.
      {
        TFlag quiet(FRefreshing);
        SetSelected(newSel);
      }
      if (!FFollow) {
        FFollow = std::make_unique<TFollow>();
        FFollow->Target = std::move(selId);
        FFollow->Mode = changePending ? TFollow::fmUser : TFollow::fmQuiet;
      }
    } else if (sameObject && !changePending) {
      TFlag quiet(FRefreshing);
      SetSelected(newSel);
    } else if (GetSelected() == newSel && GetItems()->GetNode(selBeforeId) != newSel) {
      SelectionChanged(newSel);
    } else {
      SetSelected(newSel);
    }
  }
  if (newTop) SetTopItem(newTop);
}

void TORVShellTree::ReExpand(TORVShellTreeNode* Node, std::vector<PItemIDList>& Kept) {
  const HTREEITEM id = Node->GetItemId();
  // Read again whether or not it had children before: a folder may have gained some.
  Node->SetHasChildren(true);
  Node->Expand(false);
  auto* node = ShellNode(GetItems()->GetNode(id));
  if (!node) return;
  if (node->GetCount() == 0) {
    node->SetHasChildren(false);
    return;
  }
  if (TRead* read = ReadOfNode(id)) {
    // Still being read: what was open below opens when the children come.
    for (auto it = Kept.begin(); it != Kept.end();) {
      if (node->GetAbsoluteID() && IsPidlOrAncestor(node->GetAbsoluteID(), *it)) {
        read->Reopen.emplace_back(*it);
        it = Kept.erase(it);
      } else {
        ++it;
      }
    }
    return;
  }
  ReExpandChildren(node, Kept);
}

void TORVShellTree::ReExpandChildren(TORVShellTreeNode* Node, std::vector<PItemIDList>& Kept) {
  std::vector<HTREEITEM> children;
  for (int32_t c = 0; c < Node->GetCount(); ++c) children.push_back(Node->GetItem(c)->GetItemId());
  for (HTREEITEM h : children) {
    if (Kept.empty()) return;
    auto* child = ShellNode(GetItems()->GetNode(h));
    if (!child || !child->GetAbsoluteID()) continue;
    for (auto it = Kept.begin(); it != Kept.end(); ++it) {
      if (FShellFolder->ID_Equal(*it, child->GetAbsoluteID())) {
        FShellFolder->ID_Free(*it);
        Kept.erase(it);
        ReExpand(child, Kept);
        break;
      }
    }
  }
}

void TORVShellTree::ScheduleRefresh(TTreeNode* Node) {
  if (!FRefreshTimer) {
    FRefreshTimer = std::make_unique<TTimer>(nullptr);
    FRefreshTimer->SetEnabled(false);
    FRefreshTimer->SetInterval(kRefreshDelay);
    FRefreshTimer->SetOnTimer([this](TObject*) { RefreshTimerTick(); });
  }
  const HTREEITEM id = Node->GetItemId();
  if (std::find(FRefreshList.begin(), FRefreshList.end(), id) != FRefreshList.end()) return;
  FRefreshTimer->SetEnabled(false);
  FRefreshList.push_back(id);
  FRefreshTimer->SetEnabled(true);
}

void TORVShellTree::RefreshTimerTick() {
  FRefreshTimer->SetEnabled(false);
  if (FRefreshList.empty()) return;
  // A refresh would close the editor under the user's hands: it waits another interval.
  if (IsEditing()) {
    FRefreshTimer->SetEnabled(true);
    return;
  }
  std::vector<TTreeNode*> nodes;
  for (HTREEITEM h : FRefreshList)
    if (TTreeNode* n = GetItems()->GetNode(h)) nodes.push_back(n);
  FRefreshList.clear();
  if (!nodes.empty()) RefreshBranches(nodes);
}

// ---------------------------------------------------------------------------------------
// Check boxes, renaming, drawing

void TORVShellTree::MouseUp(TMouseButton Button, int32_t X, int32_t Y) {
  if (Button == mbLeft || Button == mbRight) FClickPoint = QPoint(X, Y);
  TORVBaseTreeView::MouseUp(Button, X, Y);
}

void TORVShellTree::Click() {
  TORVBaseTreeView::Click();
  if (!FShowCheckBoxes) return;
  auto* node = ShellNode(GetNodeAt(FClickPoint.x(), FClickPoint.y()));
  if (!node || !node->GetShellItem()) return;
  const int left = node->DisplayRect(true).left();
  if (FClickPoint.x() > left - 32 && FClickPoint.x() < left) {
    TORVCustomShellItem* item = node->GetShellItem();
    item->SetOnCheckItem([this](TObject* Sender, bool Checked) { CheckItem(Sender, Checked); });
    item->SetChecked(!item->GetChecked());
  }
}

void TORVShellTree::CheckItem(TObject* Sender, bool Checked) {
  auto* item = dynamic_cast<TORVCustomShellItem*>(Sender);
  if (!item) return;
  TTreeNode* shown = nullptr;
  std::vector<TTreeNode*> stack;
  for (TTreeNode* n = GetItems()->GetFirstNode(); n; n = n->GetNextSibling()) stack.push_back(n);
  while (!stack.empty() && !shown) {
    TTreeNode* n = stack.back();
    stack.pop_back();
    if (ShellNode(n)->GetShellItem() == item) shown = n;
    for (int32_t c = 0; c < n->GetCount(); ++c) stack.push_back(n->GetItem(c));
  }
  if (!shown) return;
  FCheckedItems.Delete(item);
  if (Checked) FCheckedItems.Add(item);
  item->SetChecked(Checked);
  TNodesUpdate update(GetItems());
  shown->SetStateIndex(Checked ? 2 : 1);
}

void TORVShellTree::ClearCheckboxes() {
  TNodesUpdate update(GetItems());
  while (FCheckedItems.GetCount() > 0) {
    TORVCustomShellItem* item = FCheckedItems.GetItem(0);
    item->SetChecked(false);
    // An item that no longer reports to this tree leaves the list all the same.
    if (FCheckedItems.GetCount() > 0 && FCheckedItems.GetItem(0) == item) FCheckedItems.Delete(0);
  }
}

bool TORVShellTree::CanEdit(TTreeNode* Node) {
  if (!TORVBaseTreeView::CanEdit(Node)) return false;
  TORVCustomShellItem* item = Node ? ShellNode(Node)->GetShellItem() : nullptr;
  return item && item->GetCanRename() && FOptions.Contains(toAllowRename);
}

void TORVShellTree::Edit(TTreeNode* Node, QString& S) {
  TORVCustomShellItem* item = Node ? ShellNode(Node)->GetShellItem() : nullptr;
  if (!item || !FShellFolder || S.isEmpty() || S == item->GetDisplayName()) {
    // Nothing renamed: the node keeps the item's name.
    S = QString();
    return;
  }
  TORVBaseTreeView::Edit(Node, S);
  if (S.isEmpty() || S == item->GetDisplayName()) return;
  // The rename makes every view read its folder again, which may rebuild this very node:
  // it runs once the editor has let go of the node.
  RenameLater(Node->GetItemId(), S);
}

void TORVShellTree::RenameLater(HTREEITEM Node, const QString& NewName) {
  QPointer<QWidget> widget(GetWidget());
  QTimer::singleShot(0, widget, [this, Node, NewName] {
    auto* node = ShellNode(GetItems()->GetNode(Node));
    if (!node || !node->GetShellItem() || !FShellFolder) return;
    if (FShellFolder->RenameItem(node->GetShellItem(), NewName)) return;
    // Refused: the node shows the item's name again.
    if (auto* still = ShellNode(GetItems()->GetNode(Node)); still && still->GetShellItem())
      still->SetText(still->GetShellItem()->GetDisplayName());
  });
}

void TORVShellTree::CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage,
                                   bool& PaintImages, bool& DefaultDraw) {
  if (Stage == cdPrePaint) PrepareItemFont(Node, State);
  TORVBaseTreeView::CustomDrawItem(Node, State, Stage, PaintImages, DefaultDraw);
}

void TORVShellTree::PrepareItemFont(TTreeNode* Node, TCustomDrawState State) {
  if (State != TCustomDrawState{} || Designing() || !FOptions.Contains(toColorCompressed)) return;
  TORVCustomShellItem* item = Node ? ShellNode(Node)->GetShellItem() : nullptr;
  if (item && item->GetDriveType() != kRemovableDrive && item->GetIsCompressed())
    GetCanvasFont()->SetColor(FCompressedColor);
}

// ---------------------------------------------------------------------------------------
// Commands on the selected node

// platform/shell/ShellExecute.h names its own registry key type, which clashes with the
// registry classes of the views; the one entry point is declared here.
void* ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                    int showCommand);

namespace {

// The shell's command number of Rename in a context menu (its offset plus one).
constexpr int32_t kRenameCommand = static_cast<int32_t>(kCmdRename) + 1;

// The last part of a path: after the last slash. A colon is an ordinary character of a
// name here.
QString LastPathPart(const QString& Path) { return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace

bool TORVShellTree::Editable() { return GetEnabled() && Focused() && FShellFolder; }

bool TORVShellTree::CanCut() {
  TORVCustomShellItem* item = GetSelectedItem();
  return Editable() && item && item->GetCapabilities().Contains(fcCanMove);
}

bool TORVShellTree::CanCopy() {
  TORVCustomShellItem* item = GetSelectedItem();
  return Editable() && item && item->GetCanCopy();
}

bool TORVShellTree::CanDelete() {
  TORVCustomShellItem* item = GetSelectedItem();
  return Editable() && item && item->GetCapabilities().Contains(fcCanDelete);
}

// Files on the clipboard, from here or from another program; the selection is not looked at.
bool TORVShellTree::CanPaste() { return Editable() && ShellClipboard::HasFiles(); }

bool TORVShellTree::CanRename() {
  TTreeNode* node = GetSelected();
  return node && !IsEditing() && Editable() && !GetReadOnly() && CanEdit(node);
}

bool TORVShellTree::CanAccessItem() { return Editable() && GetSelected(); }

void TORVShellTree::ExecuteCommand(const QString& Verb, bool& Handled) {
  TORVCustomShellItem* item = GetSelectedItem();
  if (!item) return;
  InvokeShellVerb(GetHandle(), item->GetParentShellFolderIntf().Get(), item->GetRelativeID(), Verb);
}

void TORVShellTree::CopyToClipboard() {
  TORVCustomShellItem* item = GetSelectedItem();
  bool handled = false;
  if (item && item->GetCanCopy()) ExecuteCommand(QStringLiteral("copy"), handled);
}

void TORVShellTree::CutToClipboard() {
  TORVCustomShellItem* item = GetSelectedItem();
  bool handled = false;
  if (item && item->GetCanCopy()) ExecuteCommand(QStringLiteral("cut"), handled);
}

void TORVShellTree::PasteFromClipboard() {
  if (!FShellFolder || !FShellFolder->GetActiveFolder()) return;
  TORVCustomShellItem* item = GetSelectedItem();
  bool handled = false;
  if (item && item->GetCanPaste()) ExecuteCommand(QStringLiteral("paste"), handled);
}

void TORVShellTree::DeleteItems() {
  bool handled = false;
  ExecuteCommand(QStringLiteral("delete"), handled);
}

void TORVShellTree::ShowProperties() {
  if (!FShellFolder) return;
  if (TORVCustomShellItem* item = GetSelectedItem()) FShellFolder->ShowPropertySheet(item);
}

void TORVShellTree::CopyFileNameAsText() {
  if (TORVCustomShellItem* item = GetSelectedItem()) ShellClipboard::SetText(LastPathPart(item->GetPath()));
}

void TORVShellTree::CopyPathAsText() {
  if (TORVCustomShellItem* item = GetSelectedItem()) ShellClipboard::SetText(item->GetPath());
}

bool TORVShellTree::NewFolder() {
  TTreeNode* selected = GetSelected();
  if (!FShellFolder || !selected || IsEditing()) return false;
  const QString path = FShellFolder->NewFolder();
  if (path.isEmpty()) return false;
  const HTREEITEM id = selected->GetItemId();
  selected->SetHasChildren(true);
  selected->Expand(false);
  if (TTreeNode* again = GetItems()->GetNode(id)) RefreshBranch(again);
  // The first node in node order whose path is exactly the new folder's: a folder whose
  // name differs only in case is another one.
  auto find = [&](auto&& self, TTreeNode* n) -> TTreeNode* {
    for (; n; n = n->GetNextSibling()) {
      TORVCustomShellItem* item = ShellNode(n)->GetShellItem();
      if (item && item->GetPath() == path) return n;
      if (TTreeNode* below = self(self, n->GetFirstChild())) return below;
    }
    return nullptr;
  };
  if (TTreeNode* n = find(find, GetItems()->GetFirstNode())) {
    n->MakeVisible();
    SetSelected(n);
    n->EditText();
  }
  return true;
}

void TORVShellTree::Open() {
  TORVCustomShellItem* item = GetSelectedItem();
  if (!item || !FShellFolder) return;
  if (item->GetIsFolder()) {
    TPidlOwner pidl(ClonePidlOrNil(item->GetAbsoluteID()));
    FShellFolder->ChDir(pidl.Get());
  } else {
    FShellFolder->ExecuteDefault(item);
  }
}

bool TORVShellTree::Rename() {
  const bool can = CanRename();
  if (can) GetSelected()->EditText();
  return can;
}

void TORVShellTree::CopyItems(const QString& Target) {
  TORVCustomShellItem* item = GetSelectedItem();
  if (FShellFolder && item) FShellFolder->CopyFiles(item->GetPath(), Target + QChar(0));
}

void TORVShellTree::MoveItems(const QString& Target) {
  TORVCustomShellItem* item = GetSelectedItem();
  if (FShellFolder && item) FShellFolder->MoveFiles(item->GetPath(), Target + QChar(0));
}

void TORVShellTree::MailTo() {
  if (!GetSelected()) return;
  ShellExecuteW(GetHandle(), u"open", u"rundll32.exe", u"mailnews.dll,Mail_RunDLL MailTo:", u"", SW_HIDE);
}

// ---------------------------------------------------------------------------------------
// Window messages: the shell's context menu, its drawing messages, the click position

void TORVShellTree::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_CONTEXTMENU: {
      TORVCustomShellItem* item = GetSelectedItem();
      if (!FOptions.Contains(toShellMenu) || !item) break;
      const UINT flags = ShellMenuFlags(FOptions.Contains(toAllowRename), FOptions.Contains(toExtendedMenu));
      // The menu is for the selected node, wherever the pointer is.
      const HTREEITEM id = GetSelected()->GetItemId();
      const int32_t chosen =
          ShellContextMenu(item->GetParentShellFolderIntf().Get(), item->GetRelativeID(), false, flags, GetHandle(),
                           GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
      // The command may have changed the tree (a delete, a refresh): the node is found again.
      if (chosen == kRenameCommand)
        if (TTreeNode* node = GetItems()->GetNode(id); node && node == GetSelected() && CanEdit(node)) node->EditText();
      Message.Result = 0;
      return;
    }
    default:
      PassMenuMessage(Message);
      break;
  }
  TORVBaseTreeView::WndProc(Message);
}

// ---------------------------------------------------------------------------------------
// Dragging a node out

void TORVShellTree::BeginDrag(TTreeNode* Node) {
  TORVBaseTreeView::BeginDrag(Node);
  auto* node = ShellNode(Node);
  TORVCustomShellItem* item = node ? node->GetShellItem() : nullptr;
  if (!FOptions.Contains(toAllowDrag) || !item || !FShellFolder || FDragNode) return;
  // The item may go while the drag runs (a move by the drop): what the drag needs is copied.
  const DWORD allowed = item->GetDWFileAttributes() & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
  TORVShellPIDLS pidls;
  {
    TPidlOwner parent(FShellFolder->ID_Clone(item->GetAbsoluteID()));
    FShellFolder->ID_RemoveLastID(parent.Get());
    pidls.Add(parent.Get());
  }
  pidls.Add(item->GetRelativeID());
  FDragNode = node->GetItemId();
  FShellFolder->SetDragSource(this);
  FDataObject = MakeCom<TORVShellDataObject>(&pidls);
  ComPtr<IDropSource> source = MakeCom<TORVShellDropSource>();
  SetDragImage(CreateDragImage(node), 0, 0);
  // The drag's loop runs the event loop, where the tree may be destroyed (its form closed):
  // after it, the tree is touched only while it lives.
  const std::weak_ptr<char> alive = FAlive;
  struct TDragEnd {
    TORVShellTree* Tree;
    const std::weak_ptr<char>& Alive;
    ~TDragEnd() {
      SetDragImage(QPixmap(), 0, 0);
      if (Alive.expired()) return;
      if (Tree->FShellFolder) Tree->FShellFolder->SetDragSource(nullptr);
      Tree->FDataObject = nullptr;
    }
  };
  DWORD effect = DROPEFFECT_NONE;
  {
    TDragEnd end{this, alive};
    ComPtr<IDataObject> data = FDataObject;
    DoDragDropFrom(GetWidget(), data.Get(), source.Get(), allowed, &effect);
  }
  if (alive.expired() || Destroying()) return;
  // Dropped elsewhere (another view or program): the folder it left is read again now.
  if (TTreeNode* dragged = GetItems()->GetNode(std::exchange(FDragNode, 0))) RefreshBranch(dragged->GetParent());
}

// ---------------------------------------------------------------------------------------
// Dropping onto the tree

HRESULT TORVShellTree::DropTargetDragEnter(IDataObject* aData, DWORD, int32_t aX, int32_t aY, DWORD* aEffect) {
  if (!aEffect) return E_INVALIDARG;
  FDataObject = nullptr;
  const FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  if (!aData || aData->QueryGetData(&files) != S_OK) *aEffect = DROPEFFECT_NONE;
  else FDataObject = ComPtr<IDataObject>(aData);
  FDragScroll = false;
  return S_OK;
}

HRESULT TORVShellTree::DropTargetDragOver(DWORD aKeyState, int32_t aX, int32_t aY, DWORD* aEffect) {
  if (!aEffect) return E_INVALIDARG;
  if (!FDataObject) {
    *aEffect = DROPEFFECT_NONE;
    return S_OK;
  }
  FDoingDragDrop = true;
  const QPoint client = ScreenToClient(QPoint(aX, aY));
  auto* node = ShellNode(GetNodeAt(client.x(), client.y()));
  if (!node) {
    *aEffect = DROPEFFECT_NONE;
    return S_OK;
  }
  // Near the top or bottom edge the tree scrolls one node per step, with a short pause.
  if (client.y() < 10 && node != GetItems()->GetFirstNode()) {
    QThread::msleep(30);
    if (TTreeNode* prev = node->GetPrevVisible()) SetTopItem(prev);
    ScrollToLeftEdge();
    FDragScroll = true;
  }
  if (client.y() > GetClientHeight() - 30 && node->GetNextVisible()) {
    QThread::msleep(30);
    if (TTreeNode* top = GetTopItem())
      if (TTreeNode* next = top->GetNextVisible()) SetTopItem(next);
    ScrollToLeftEdge();
    FDragScroll = true;
  }
  HRESULT answer = S_OK;
  TORVCustomShellItem* item = node->GetShellItem();
  if (ComPtr<IDropTarget> target = item ? item->GetDropTargetIntf() : nullptr) {
    target->DragEnter(FDataObject.Get(), aKeyState, aX, aY, aEffect);
    answer = target->DragOver(aKeyState, aX, aY, aEffect);
    target->DragLeave();
  } else {
    *aEffect = DROPEFFECT_NONE;  // what takes nothing shows no effect
  }
  if (node != GetDropTarget()) {
    SetDropTarget(node);
    if (std::exchange(FDragScroll, false)) Invalidate();
  }
  return answer;
}

HRESULT TORVShellTree::DropTargetDragLeave() {
  FDataObject = nullptr;
  FDoingDragDrop = false;
  SetDropTarget(nullptr);
  return S_OK;
}

HRESULT TORVShellTree::DropTargetDrop(IDataObject* aData, DWORD aKeyState, int32_t aX, int32_t aY, DWORD* aEffect) {
  if (!aEffect) return E_INVALIDARG;
  if (!FDataObject) return E_FAIL;
  DropTargetDragLeave();
  const QPoint client = ScreenToClient(QPoint(aX, aY));
  auto* node = ShellNode(GetNodeAt(client.x(), client.y()));
  if (!node) {
    *aEffect = DROPEFFECT_NONE;
    return S_OK;
  }
  aKeyState |= MK_LBUTTON;
  HRESULT answer = S_OK;
  TORVCustomShellItem* item = node->GetShellItem();
  // A question the drop asks runs the event loop, where a refresh may free the node: it is
  // found again by its handle afterwards.
  const HTREEITEM targetId = node->GetItemId();
  // The target stays while its drop runs, whatever the drop does to the nodes.
  if (ComPtr<IDropTarget> target = item ? item->GetDropTargetIntf() : nullptr) {
    target->DragEnter(aData, aKeyState, aX, aY, aEffect);
    answer = target->Drop(aData, aKeyState, aX, aY, aEffect);
    target->DragLeave();
  } else {
    *aEffect = DROPEFFECT_NONE;  // nothing was done: a moving source must keep its files
  }
  SetDropTarget(nullptr);
  // Both folders read again in one pass: the one the node left (when it came from this
  // tree) and the one it went to.
  std::vector<TTreeNode*> branches;
  if (TTreeNode* target = GetItems()->GetNode(targetId)) branches.push_back(target->GetParent());
  if (TTreeNode* dragged = GetItems()->GetNode(std::exchange(FDragNode, 0))) {
    TTreeNode* parent = dragged->GetParent();
    if (std::find(branches.begin(), branches.end(), parent) == branches.end()) branches.insert(branches.begin(), parent);
  }
  if (!branches.empty()) RefreshBranches(branches);
  FDoingDragDrop = false;
  return answer;
}

void TORVShellTree::DestroyWnd() {
  if (FOleDropTarget) {
    RevokeDragDrop(GetHandle());
    static_cast<TORVShellTreeDropTarget*>(FOleDropTarget.Get())->FTree = nullptr;
    FOleDropTarget = nullptr;
  }
  TORVBaseTreeView::DestroyWnd();
}
