// The tree view control over a QTreeWidget.
#include "platform/controls/TreeView.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "platform/controls/ImgList.h"

class TTreeViewHost : public QTreeWidget {
 public:
  explicit TTreeViewHost(TCustomTreeView* Owner) : FOwner(Owner) {
    setColumnCount(1);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setExpandsOnDoubleClick(true);
  }

 protected:
  // The label editor opens only when the control allows it for the node.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    if (trigger != QAbstractItemView::AllEditTriggers && trigger != QAbstractItemView::NoEditTriggers) {
      TTreeNode* node = FOwner->NodeOf(itemFromIndex(index));
      if (!node || FOwner->GetReadOnly() || !FOwner->CanEdit(node)) return false;
    }
    return QTreeWidget::edit(index, trigger, event);
  }
  // Only a text the editor hands back is an edit; other changes of an item (icons, flags,
  // the expand button) are not.
  void commitData(QWidget* editor) override {
    Committing = true;
    QTreeWidget::commitData(editor);
    Committing = false;
  }

 public:
  bool Committing = false;
  bool Editing() const { return state() == QAbstractItemView::EditingState; }

 private:
  TCustomTreeView* FOwner;
};

// ---------------------------------------------------------------------------------------
// TTreeNode

QString TTreeNode::GetText() const { return FItem->text(0); }

void TTreeNode::SetText(const QString& Value) {
  FOwner->FSettingText = true;
  FItem->setText(0, Value);
  FOwner->FSettingText = false;
}

void TTreeNode::SetImageIndex(int32_t Value) {
  FImageIndex = Value;
  UpdateIcon();
}

void TTreeNode::SetSelectedIndex(int32_t Value) {
  FSelectedIndex = Value;
  UpdateIcon();
}

void TTreeNode::UpdateIcon() {
  TCustomImageList* images = FOwner->GetImages();
  const int32_t index = GetSelected() && FSelectedIndex >= 0 ? FSelectedIndex : FImageIndex;
  FItem->setIcon(0, images && index >= 0 ? images->GetIcon(index) : QIcon());
}

bool TTreeNode::GetHasChildren() const {
  return FItem->childCount() > 0 || FItem->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void TTreeNode::SetHasChildren(bool Value) {
  FItem->setChildIndicatorPolicy(Value ? QTreeWidgetItem::ShowIndicator
                                       : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

TTreeNode* TTreeNode::GetParent() const { return FOwner->NodeOf(FItem->parent()); }
int32_t TTreeNode::GetCount() const { return FItem->childCount(); }
TTreeNode* TTreeNode::GetItem(int32_t Index) const { return FOwner->NodeOf(FItem->child(Index)); }

int32_t TTreeNode::GetIndex() const {
  if (QTreeWidgetItem* p = FItem->parent()) return p->indexOfChild(FItem);
  return FItem->treeWidget() ? FItem->treeWidget()->indexOfTopLevelItem(FItem) : -1;
}

int32_t TTreeNode::GetLevel() const {
  int32_t level = 0;
  for (QTreeWidgetItem* p = FItem->parent(); p; p = p->parent()) ++level;
  return level;
}

bool TTreeNode::GetExpanded() const { return FItem->isExpanded(); }
void TTreeNode::SetExpanded(bool Value) { FItem->setExpanded(Value); }
bool TTreeNode::GetSelected() const { return FItem->isSelected(); }

void TTreeNode::SetSelected(bool Value) {
  if (Value) FOwner->SetSelected(this);
  else FItem->setSelected(false);
}

void TTreeNode::Delete() { FOwner->FreeNode(FItem); }

void TTreeNode::DeleteChildren() {
  while (FItem->childCount() > 0) FOwner->FreeNode(FItem->child(FItem->childCount() - 1));
}

bool TTreeNode::EditText() {
  if (FOwner->GetReadOnly() || !FOwner->CanEdit(this)) return false;
  FOwner->FHost->setCurrentItem(FItem);
  FOwner->FHost->editItem(FItem, 0);
  return true;
}

// ---------------------------------------------------------------------------------------
// TTreeNodes

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const QString& S) {
  return AddChild(Sibling ? Sibling->GetParent() : nullptr, S);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const QString& S) {
  auto* item = new QTreeWidgetItem(QStringList{S});
  TTreeNode* node = FOwner->MakeNode(item);
  if (Parent) Parent->FItem->addChild(item);
  else FOwner->FHost->addTopLevelItem(item);
  return node;
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, const QString& S) {
  auto* item = new QTreeWidgetItem(QStringList{S});
  TTreeNode* node = FOwner->MakeNode(item);
  if (Parent) Parent->FItem->insertChild(0, item);
  else FOwner->FHost->insertTopLevelItem(0, item);
  return node;
}

void TTreeNodes::Clear() {
  while (FOwner->FHost->topLevelItemCount() > 0)
    FOwner->FreeNode(FOwner->FHost->topLevelItem(FOwner->FHost->topLevelItemCount() - 1));
}

int32_t TTreeNodes::GetCount() const { return static_cast<int32_t>(FOwner->FNodes.size()); }

TTreeNode* TTreeNodes::GetFirstNode() const {
  return FOwner->FHost->topLevelItemCount() > 0 ? FOwner->NodeOf(FOwner->FHost->topLevelItem(0)) : nullptr;
}

void TTreeNodes::BeginUpdate() {
  if (FUpdateCount++ == 0) FOwner->FHost->setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) FOwner->FHost->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------------------
// TCustomTreeView

TCustomTreeView::TCustomTreeView(TComponent* AOwner) : TComponent(AOwner), FHost(new TTreeViewHost(this)) {
  QObject::connect(FHost, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* i) { ItemExpanded(i); });
  QObject::connect(FHost, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* i) { ItemCollapsed(i); });
  QObject::connect(FHost, &QTreeWidget::itemChanged, [this](QTreeWidgetItem* i, int) { ItemEdited(i); });
  QObject::connect(FHost, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
    if (TTreeNode* b = NodeOf(before)) b->UpdateIcon();
    if (TTreeNode* n = NodeOf(now)) n->UpdateIcon();
    Change(NodeOf(now));
  });
}

TCustomTreeView::~TCustomTreeView() {
  DestroyHandle();
  // The nodes may call back into a descendant; free them while the control is whole.
  if (FHost) {
    QObject::disconnect(FHost, nullptr, nullptr, nullptr);
    FItems.Clear();
  }
  FNodes.clear();
  delete FHost.data();
}

QWidget* TCustomTreeView::GetWidget() const { return FHost.data(); }

void TCustomTreeView::SetParentWidget(QWidget* Parent) {
  FHost->setParent(Parent);
  HandleNeeded();
}

HWND TCustomTreeView::GetHandle() {
  if (!FHandle) {
    FHandle = AllocateWidgetHWnd(FHost.data(), [this](TMessage& m) { WndProc(m); });
    CreateWnd();
  }
  return FHandle;
}

void TCustomTreeView::DestroyHandle() {
  if (!FHandle) return;
  DestroyWnd();
  DeallocateHWnd(std::exchange(FHandle, nullptr));
}

void TCustomTreeView::WndProc(TMessage& Message) { Message.Result = 0; }

TTreeNode* TCustomTreeView::NodeOf(const QTreeWidgetItem* Item) const {
  if (!Item) return nullptr;
  auto it = FNodes.find(Item);
  return it == FNodes.end() ? nullptr : it->second.get();
}

TTreeNode* TCustomTreeView::MakeNode(QTreeWidgetItem* Item) {
  if (!FReadOnly) Item->setFlags(Item->flags() | Qt::ItemIsEditable);
  auto node = std::unique_ptr<TTreeNode>(new TTreeNode(this, Item));
  TTreeNode* raw = node.get();
  FNodes.emplace(Item, std::move(node));
  return raw;
}

void TCustomTreeView::FreeNode(QTreeWidgetItem* Item) {
  // Children first, each told before it goes.
  while (Item->childCount() > 0) FreeNode(Item->child(Item->childCount() - 1));
  if (TTreeNode* node = NodeOf(Item)) Delete(node);
  FNodes.erase(Item);
  delete Item;
}

TTreeNode* TCustomTreeView::GetSelected() const { return NodeOf(FHost->currentItem()); }

void TCustomTreeView::SetSelected(TTreeNode* Value) {
  if (!Value) {
    FHost->setCurrentItem(nullptr);
    FHost->clearSelection();
    return;
  }
  FHost->setCurrentItem(Value->FItem);
  Value->FItem->setSelected(true);
}

TTreeNode* TCustomTreeView::GetNodeAt(int X, int Y) const {
  return NodeOf(FHost->itemAt(FHost->viewport()->mapFrom(FHost.data(), QPoint(X, Y))));
}

bool TCustomTreeView::IsEditing() const { return FHost->Editing(); }

void TCustomTreeView::FullExpand() { FHost->expandAll(); }
void TCustomTreeView::FullCollapse() { FHost->collapseAll(); }

void TCustomTreeView::SetImages(TCustomImageList* Value) {
  FImages = Value;
  for (auto& [item, node] : FNodes) node->UpdateIcon();
}

void TCustomTreeView::SetReadOnly(bool Value) {
  FReadOnly = Value;
  for (auto& [item, node] : FNodes) {
    auto* i = const_cast<QTreeWidgetItem*>(item);
    i->setFlags(Value ? i->flags() & ~Qt::ItemIsEditable : i->flags() | Qt::ItemIsEditable);
  }
}

void TCustomTreeView::SetHideSelection(bool Value) {
  FHideSelection = Value;
  // Qt draws the selection of an inactive view in the palette's inactive colours; keeping
  // it shown means giving the inactive group the active highlight.
  QPalette p = FHost->palette();
  const QPalette base = FHost->style()->standardPalette();
  p.setColor(QPalette::Inactive, QPalette::Highlight,
             Value ? base.color(QPalette::Inactive, QPalette::Highlight) : p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText,
             Value ? base.color(QPalette::Inactive, QPalette::HighlightedText)
                   : p.color(QPalette::Active, QPalette::HighlightedText));
  FHost->setPalette(p);
}

int32_t TCustomTreeView::GetIndent() const { return FHost->indentation(); }
void TCustomTreeView::SetIndent(int32_t Value) { FHost->setIndentation(Value); }
bool TCustomTreeView::GetShowButtons() const { return FHost->itemsExpandable(); }
void TCustomTreeView::SetShowButtons(bool Value) { FHost->setItemsExpandable(Value); }
bool TCustomTreeView::GetShowRoot() const { return FHost->rootIsDecorated(); }
void TCustomTreeView::SetShowRoot(bool Value) { FHost->setRootIsDecorated(Value); }

void TCustomTreeView::ItemExpanded(QTreeWidgetItem* Item) {
  TTreeNode* node = NodeOf(Item);
  if (!node || FExpanding) return;
  // The view opened the node already; a refusal closes it again.
  if (!CanExpand(node)) {
    FExpanding = true;
    Item->setExpanded(false);
    FExpanding = false;
    return;
  }
  // A node that said it had children and has none after all loses its button.
  if (Item->childCount() == 0) node->SetHasChildren(false);
  Expand(node);
}

void TCustomTreeView::ItemCollapsed(QTreeWidgetItem* Item) {
  TTreeNode* node = NodeOf(Item);
  if (!node || FExpanding) return;
  if (!CanCollapse(node)) {
    FExpanding = true;
    Item->setExpanded(true);
    FExpanding = false;
    return;
  }
  Collapse(node);
}

void TCustomTreeView::ItemEdited(QTreeWidgetItem* Item) {
  TTreeNode* node = NodeOf(Item);
  if (!node || FSettingText || !FHost->Committing) return;
  // The editor wrote the new text into the item; the control decides what stays.
  QString text = Item->text(0);
  const QString old = Item->data(0, Qt::UserRole).toString();
  Edit(node, text);
  FSettingText = true;
  Item->setText(0, text.isEmpty() ? old : text);
  Item->setData(0, Qt::UserRole, Item->text(0));
  FSettingText = false;
}

bool TCustomTreeView::CanExpand(TTreeNode* Node) {
  bool allow = true;
  if (FOnExpanding) FOnExpanding(this, Node, allow);
  return allow;
}

void TCustomTreeView::Expand(TTreeNode* Node) {
  if (FOnExpanded) FOnExpanded(this, Node);
}

bool TCustomTreeView::CanCollapse(TTreeNode* Node) {
  bool allow = true;
  if (FOnCollapsing) FOnCollapsing(this, Node, allow);
  return allow;
}

void TCustomTreeView::Collapse(TTreeNode* Node) {
  if (FOnCollapsed) FOnCollapsed(this, Node);
}

void TCustomTreeView::Change(TTreeNode* Node) {
  if (FOnChange) FOnChange(this, Node);
}

bool TCustomTreeView::CanEdit(TTreeNode* Node) {
  bool allow = true;
  if (FOnEditing) FOnEditing(this, Node, allow);
  if (allow && Node) Node->FItem->setData(0, Qt::UserRole, Node->GetText());
  return allow;
}

void TCustomTreeView::Edit(TTreeNode* Node, QString& S) {
  if (FOnEdited) FOnEdited(this, Node, S);
}

void TCustomTreeView::Delete(TTreeNode* Node) {
  if (FOnDeletion) FOnDeletion(this, Node);
}
