// The tree view control over a QTreeWidget.
#include "platform/controls/TreeView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <vector>

#include "platform/controls/Forms.h"
#include "platform/controls/ImgList.h"

namespace {

// Item data the delegate draws from; changing it repaints the item.
constexpr int StateRole = Qt::UserRole + 1;
// True marks a cut node. The delegate then clears State_Enabled and swaps the icon for its
// disabled pixmap. SetCut writes this role only when the value changes.
constexpr int CutRole = Qt::UserRole + 2;
// Space between the state image and the icon.
constexpr int StateImageGap = 2;

// Runs an owner's handler from a Qt event: an exception it raises is the program's to show
// (the application's exception handling), never Qt's to unwind through.
template <class F>
void Guarded(TCustomTreeView* Owner, F&& Handler) {
  try {
    Handler();
  } catch (...) {
    // The exception stops here. The Qt event or signal that called Guarded then goes on as if the
    // handler had returned: paintEvent still paints, and mouseReleaseEvent still reaches the base
    // class.
    Application()->HandleException(Owner);
  }
}

// Gives each node an id that no other node of any control shares, and ids are never reused.
HTREEITEM NextItemId() {
  static std::atomic<HTREEITEM> next{0};
  // Pre-increment, so the starting zero value is never handed out. That is why zero can mean "no
  // node" in FDropTarget, FChangeTimerNode and TTreeNodes::GetNode.
  return ++next;
}

}  // namespace

// The Qt item of a node, which owns the node: finding a node is one pointer away.
class TTreeItem : public QTreeWidgetItem {
 public:
  // NodeOf compares an item's type with this value before its static_cast, so items of any other
  // type yield no node.
  static constexpr int Type = QTreeWidgetItem::UserType + 0x0E1;
  TTreeItem() : QTreeWidgetItem(Type) {}
  explicit TTreeItem(const QStringList& Texts) : QTreeWidgetItem(Texts, Type) {}
  // The node goes while its item is still whole.
  ~TTreeItem() override { Node.reset(); }
  // Owned by the item. It is reset both here and in FreeNode, so the node never outlives the item
  // it reads.
  std::unique_ptr<TTreeNode> Node;
};

// Draws a node: the state image left of the icon, the dimmed look of cut nodes, the drop
// highlight, a shown selection without focus, and the text colour custom drawing chose.
class TTreeDelegate : public QStyledItemDelegate {
 public:
  explicit TTreeDelegate(TCustomTreeView* Owner) : FOwner(Owner) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Rows with a state image are wider by the image plus the gap. With 16-pixel state images a row
  // grows by 18 pixels.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    if (HasStateImage(index)) s.rwidth() += StateSize().width() + StateImageGap;
    return s;
  }
  // The text's rectangle of a laid-out item, in viewport coordinates.
  QRect LabelRect(QStyleOptionViewItem opt, const QModelIndex& index) const {
    initStyleOption(&opt, index);
    const QRect state = StateRect(opt, index);
    if (state.isValid()) opt.rect.setLeft(state.right() + 1 + StateImageGap);
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
  }

 private:
  // False when the control has no state image list, when the role was never set, or when it holds
  // a negative index. SetStateIndex(-1) therefore hides the image.
  bool HasStateImage(const QModelIndex& index) const {
    if (!FOwner->GetStateImages()) return false;
    const QVariant v = index.data(StateRole);
    return v.isValid() && v.toInt() >= 0;
  }
  QSize StateSize() const {
    TCustomImageList* l = FOwner->GetStateImages();
    return l ? QSize(l->GetWidth(), l->GetHeight()) : QSize();
  }
  // The image sits 1 pixel in from the row's left edge and is centred vertically. For a 20-pixel
  // row and 16-pixel images, its top is 2 pixels below the row's top.
  QRect StateRect(const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    if (!HasStateImage(index)) return {};
    const QSize s = StateSize();
    return QRect(opt.rect.left() + 1, opt.rect.top() + (opt.rect.height() - s.height()) / 2, s.width(), s.height());
  }

  TCustomTreeView* FOwner;
};

// The QTreeWidget the control shows. It forwards edits, drags, clicks, context menus and
// visibility changes to the owning TCustomTreeView, running the owner's handlers through Guarded.
class TTreeViewHost : public QTreeWidget {
 public:
  explicit TTreeViewHost(TCustomTreeView* Owner) : FOwner(Owner) {
    // One text column with no header and single selection. Editing starts on the edit key or on a
    // click on the already selected item.
    setColumnCount(1);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setExpandsOnDoubleClick(true);
    // Every row is one line of text with a small icon: the view need not ask each row.
    setUniformRowHeights(true);
    // A drag that starts on a node goes to the control (BeginDrag); the view itself drags
    // nothing and takes no drops of its own.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
  }

  // Public wrappers for the view's protected item/index lookups, for the delegate and the nodes.
  QTreeWidgetItem* ItemOf(const QModelIndex& Index) const { return itemFromIndex(Index); }
  QModelIndex IndexOf(const QTreeWidgetItem* Item) const { return indexFromItem(Item); }
  // initViewItemOption is protected, so DisplayRect gets the view's base item option through here.
  QStyleOptionViewItem ViewOption() const {
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    return opt;
  }
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // Does nothing unless an editor is open at FEditIndex. Without Cancel the text is committed
  // first, which is what raises OnEdited through ItemEdited.
  void EndEdit(bool Cancel) {
    if (!Editing()) return;
    QWidget* editor = indexWidget(FEditIndex);
    if (!editor) return;
    if (!Cancel) commitData(editor);
    closeEditor(editor, Cancel ? QAbstractItemDelegate::RevertModelCache : QAbstractItemDelegate::NoHint);
  }
  // The nodes on screen learn whether they have children before they are drawn.
  void ResolveVisible() {
    const int h = viewport()->height();
    QTreeWidgetItem* it = itemAt(QPoint(0, 0));
    for (int n = 0; it && n < 1000; ++n) {
      if (visualItemRect(it).top() > h) break;
      if (TTreeNode* node = FOwner->NodeOf(it)) {
        if (node->FProbePending) FOwner->ResolveHasChildren(node);
        if (node->FImagesPending) FOwner->ResolveImages(node);
      }
      it = itemBelow(it);
    }
  }

  // True only while commitData runs. ItemEdited uses it to tell an editor's text from every other
  // itemChanged the item emits.
  bool Committing = false;

 protected:
  // The label editor opens only when the control allows it for the node.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    // Qt offers every change of the current item as a chance to edit: only the triggers the
    // view edits on ask the control (and raise OnEditing).
    if (trigger != QAbstractItemView::AllEditTriggers && !(editTriggers() & trigger))
      return QTreeWidget::edit(index, trigger, event);
    // AllEditTriggers comes from editItem, which EditText reaches only after its own CanEdit, so
    // the node is asked once. CanEdit also stores the old text that ItemEdited restores.
    if (trigger != QAbstractItemView::AllEditTriggers && trigger != QAbstractItemView::NoEditTriggers) {
      TTreeNode* node = FOwner->NodeOf(itemFromIndex(index));
      if (!node || FOwner->GetReadOnly() || !FOwner->CanEdit(node)) return false;
    }
    // Kept as a persistent index so EndEdit still finds the editor if rows move while it is open.
    const bool opened = QTreeWidget::edit(index, trigger, event);
    if (opened) FEditIndex = index;
    return opened;
  }
  // Only a text the editor hands back is an edit; other changes of an item (icons, flags,
  // the expand button) are not.
  void commitData(QWidget* editor) override {
    Committing = true;
    QTreeWidget::commitData(editor);
    Committing = false;
  }
  // Pending probes are resolved before painting, so the rows drawn already show their real button
  // and icon. A probe that throws is handled and the paint still happens.
  void paintEvent(QPaintEvent* e) override {
    Guarded(FOwner, [&] { ResolveVisible(); });
    QTreeWidget::paintEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Mouse events arrive in viewport coordinates, the same ones itemAt takes in startDrag.
    FPressPoint = e->position().toPoint();
    QTreeWidget::mousePressEvent(e);
  }
  // The node under the press that began the drag, not the one the pointer has reached.
  void startDrag(Qt::DropActions) override {
    // The base startDrag is never called, so Qt itself creates no drag. The node is looked up at
    // the press point; if there is no node there, nothing happens.
    TTreeNode* node = FOwner->NodeOf(itemAt(FPressPoint));
    if (node) Guarded(FOwner, [&] { FOwner->BeginDrag(node); });
  }
  // The menu key and the right button both ask the control's window for a context menu,
  // with the screen point of the pointer (or of the current node, from the keyboard).
  void contextMenuEvent(QContextMenuEvent* e) override {
    // From the keyboard the menu point is the centre of the current row, mapped to screen
    // coordinates. Otherwise it is the pointer's screen position.
    QPoint at = e->globalPos();
    if (e->reason() == QContextMenuEvent::Keyboard && currentItem())
      at = viewport()->mapToGlobal(visualItemRect(currentItem()).center());
    e->accept();
    const HWND wnd = FOwner->GetHandle();
    // Sent synchronously to the control's own handle: wParam is that handle and lParam packs the
    // screen x and y.
    SendMessageW(wnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd), MAKELPARAM(at.x(), at.y()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Converted from viewport to host coordinates, the same frame GetNodeAt expects, so a MouseUp
    // handler can pass X and Y straight to it.
    const QPoint p = viewport()->mapTo(this, e->position().toPoint());
    // Any button other than right or middle is reported as left.
    const TMouseButton b =
        e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    // The MouseUp handler may destroy the control and its host. Once the host is gone, neither the
    // base handling nor Click runs.
    QPointer<TTreeViewHost> alive(this);
    Guarded(FOwner, [&] { FOwner->MouseUp(b, p.x(), p.y()); });
    if (!alive) return;
    QTreeWidget::mouseReleaseEvent(e);
    if (alive && e->button() == Qt::LeftButton) Guarded(FOwner, [&] { FOwner->Click(); });
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QPointer<TTreeViewHost> alive(this);
    QTreeWidget::mouseDoubleClickEvent(e);
    if (alive && e->button() == Qt::LeftButton) Guarded(FOwner, [&] { FOwner->DblClick(); });
  }
  void showEvent(QShowEvent* e) override {
    QTreeWidget::showEvent(e);
    // Raised after the base class has shown or hidden the view, for both directions.
    Guarded(FOwner, [&] { FOwner->VisibleChanging(); });
  }
  void hideEvent(QHideEvent* e) override {
    QTreeWidget::hideEvent(e);
    Guarded(FOwner, [&] { FOwner->VisibleChanging(); });
  }

 private:
  TCustomTreeView* FOwner;
  QPersistentModelIndex FEditIndex;
  QPoint FPressPoint;
};

// Maps the item's Qt state to a custom-draw state, lets the owner's handler adjust or replace the
// drawing, then paints the state image and the styled row.
void TTreeDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  // The delegate is installed only on this control's host, so the widget is a TTreeViewHost.
  auto* host = static_cast<TTreeViewHost*>(FOwner->GetWidget());
  TTreeNode* node = FOwner->NodeOf(host->ItemOf(index));
  const bool cut = index.data(CutRole).toBool();
  TCustomDrawState state;
  if (opt.state & QStyle::State_Selected) state.Include(cdsSelected);
  if (opt.state & QStyle::State_HasFocus) state.Include(cdsFocused);
  if (opt.state & QStyle::State_MouseOver) state.Include(cdsHot);
  if (!(opt.state & QStyle::State_Enabled)) state.Include(cdsDisabled);
  // A cut node is reported to custom drawing as grayed as well as being drawn disabled below.
  if (cut) state.Include(cdsGrayed);
  if (node) {
    bool paintImages = true, defaultDraw = true;
    // Reset before each item, so a colour the handler chose for one item does not carry over to
    // the next.
    FOwner->FCanvasFont.SetColor(clDefault);
    FOwner->CustomDrawItem(node, state, cdPrePaint, paintImages, defaultDraw);
    // When the handler takes over drawing, the delegate draws nothing at all, not even the state
    // image.
    if (!defaultDraw) return;
    const TColor color = FOwner->FCanvasFont.GetColor();
    if (color != clDefault) {
      const QColor c = ColorToQColor(color);
      opt.palette.setColor(QPalette::Text, c);
      opt.palette.setColor(QPalette::WindowText, c);
    }
    // With paintImages cleared, only the icon is dropped; the state image is still drawn.
    if (!paintImages) opt.icon = QIcon();
  }
  if (cut) {
    opt.state &= ~QStyle::State_Enabled;
    if (!opt.icon.isNull()) opt.icon = QIcon(opt.icon.pixmap(opt.decorationSize, QIcon::Disabled));
  }
  // The drop target is drawn with the selection look, whether or not it is selected.
  if (node && FOwner->FDropTarget == node->GetItemId()) opt.state |= QStyle::State_Selected;
  // Marking the row active makes the style use the active highlight even when the view has no
  // focus. SetHideSelection sets the palette to match.
  if (!FOwner->GetHideSelection() && (opt.state & QStyle::State_Selected)) opt.state |= QStyle::State_Active;
  const QRect stateRect = StateRect(opt, index);
  if (stateRect.isValid()) {
    FOwner->StateImageOf(index.data(StateRole).toInt()).paint(p, stateRect);
    opt.rect.setLeft(stateRect.right() + 1 + StateImageGap);
  }
  const QWidget* w = opt.widget;
  QStyle* style = w ? w->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
}

// ---------------------------------------------------------------------------------------
// TTreeNode

TTreeNode::TTreeNode(TCustomTreeView* AOwner, QTreeWidgetItem* AItem)
    : FOwner(AOwner), FItem(AItem), FItemId(NextItemId()) {}

QString TTreeNode::GetText() const { return FItem->text(0); }

// setText emits itemChanged synchronously; FSettingText makes ItemEdited ignore it.
void TTreeNode::SetText(const QString& Value) {
  FOwner->FSettingText = true;
  FItem->setText(0, Value);
  FOwner->FSettingText = false;
}

int32_t TTreeNode::GetImageIndex() const {
  // A node with deferred images asks for them the first time any image index is read, which may
  // run OnGetImageIndex and OnGetSelectedIndex.
  if (FImagesPending) FOwner->ResolveImages(const_cast<TTreeNode*>(this));
  return FImageIndex;
}

int32_t TTreeNode::GetSelectedIndex() const {
  if (FImagesPending) FOwner->ResolveImages(const_cast<TTreeNode*>(this));
  return FSelectedIndex;
}

int32_t TTreeNode::GetOverlayIndex() const {
  if (FImagesPending) FOwner->ResolveImages(const_cast<TTreeNode*>(this));
  return FOverlayIndex;
}

void TTreeNode::SetImageIndex(int32_t Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  UpdateIcon();
}

void TTreeNode::SetSelectedIndex(int32_t Value) {
  if (Value == FSelectedIndex) return;
  FSelectedIndex = Value;
  // The selected index shows only on the current node, so no other node needs a new icon.
  if (GetSelected()) UpdateIcon();
}

void TTreeNode::SetStateIndex(int32_t Value) {
  if (Value == FStateIndex) return;
  FStateIndex = Value;
  // setData emits itemChanged and repaints the row. ItemEdited ignores it because no commit is
  // running.
  FItem->setData(0, StateRole, Value);
}

void TTreeNode::SetCut(bool Value) {
  if (Value == FCut) return;
  FCut = Value;
  FItem->setData(0, CutRole, Value);
}

// Compared by id, so a freed node's id, cleared in FreeNode, never matches.
bool TTreeNode::GetDropTarget() const { return FOwner->FDropTarget == FItemId; }

void TTreeNode::SetDropTarget(bool Value) {
  // Clearing only undoes the drop target when this node holds it; another node's target is left
  // alone.
  if (Value)
    FOwner->SetDropTarget(this);
  else if (GetDropTarget())
    FOwner->SetDropTarget(nullptr);
}

void TTreeNode::UpdateIcon() {
  // Setters may run before the images are resolved. ResolveImages calls UpdateIcon again
  // afterwards.
  if (FImagesPending) return;  // drawn once it is asked for
  // Worked example: image index 3 and selected index 5 show 5 on the current node and 3 elsewhere.
  // A selected index of -1 falls back to 3. ImageOf gives an empty icon for a negative index.
  const int32_t index = GetSelected() && FSelectedIndex >= 0 ? FSelectedIndex : FImageIndex;
  FItem->setIcon(0, FOwner->ImageOf(index));
}

void TTreeNode::Repaint() {
  // Repaints the whole viewport, and only while the item is in a tree.
  if (FItem->treeWidget()) FOwner->Invalidate();
}

bool TTreeNode::GetHasChildren() const {
  if (FProbePending) FOwner->ResolveHasChildren(const_cast<TTreeNode*>(this));
  // True for real children or for a forced expand button, as set by SetHasChildren(true) or a
  // deferred probe.
  return FItem->childCount() > 0 || FItem->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void TTreeNode::SetHasChildren(bool Value) {
  FProbePending = false;
  // With false, the button still follows real children; it only stops being forced.
  FItem->setChildIndicatorPolicy(Value ? QTreeWidgetItem::ShowIndicator
                                       : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// The button shows at once. The probe runs when the node is drawn (ResolveVisible) or when
// GetHasChildren is read.
void TTreeNode::SetHasChildrenDeferred() {
  FItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  FProbePending = true;
}

TTreeNode* TTreeNode::GetParent() const { return FOwner->NodeOf(FItem->parent()); }
int32_t TTreeNode::GetCount() const { return FItem->childCount(); }
TTreeNode* TTreeNode::GetItem(int32_t Index) const { return FOwner->NodeOf(FItem->child(Index)); }

TTreeNode* TTreeNode::GetNextSibling() const {
  // child() and topLevelItem() return null past the end, so the last sibling gets nullptr.
  if (QTreeWidgetItem* p = FItem->parent()) return FOwner->NodeOf(p->child(p->indexOfChild(FItem) + 1));
  QTreeWidget* w = FItem->treeWidget();
  return w ? FOwner->NodeOf(w->topLevelItem(w->indexOfTopLevelItem(FItem) + 1)) : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  const int32_t i = GetIndex();
  // Covers both the first child (0) and a detached item (-1).
  if (i <= 0) return nullptr;
  if (QTreeWidgetItem* p = FItem->parent()) return FOwner->NodeOf(p->child(i - 1));
  QTreeWidget* w = FItem->treeWidget();
  return w ? FOwner->NodeOf(w->topLevelItem(i - 1)) : nullptr;
}

TTreeNode* TTreeNode::GetPrevVisible() const {
  // Visual order, so expanded branches count: the next visible node after an open node is its
  // first shown child.
  return FItem->treeWidget() ? FOwner->NodeOf(FOwner->FHost->itemAbove(FItem)) : nullptr;
}

TTreeNode* TTreeNode::GetNextVisible() const {
  return FItem->treeWidget() ? FOwner->NodeOf(FOwner->FHost->itemBelow(FItem)) : nullptr;
}

int32_t TTreeNode::GetIndex() const {
  if (QTreeWidgetItem* p = FItem->parent()) return p->indexOfChild(FItem);
  // -1 when the item belongs to no tree.
  return FItem->treeWidget() ? FItem->treeWidget()->indexOfTopLevelItem(FItem) : -1;
}

int32_t TTreeNode::GetLevel() const {
  int32_t level = 0;
  for (QTreeWidgetItem* p = FItem->parent(); p; p = p->parent()) ++level;
  return level;
}

bool TTreeNode::GetExpanded() const { return FItem->isExpanded(); }
void TTreeNode::SetExpanded(bool Value) { FItem->setExpanded(Value); }

void TTreeNode::Expand(bool Recurse) {
  // The id and owner are kept in locals because SetExpanded raises the expand handlers, which may
  // free this node.
  const HTREEITEM id = FItemId;
  TCustomTreeView* owner = FOwner;
  SetExpanded(true);
  // Expanding may rebuild the node's branch; go on only with a node that is still there.
  if (!Recurse || owner->FItems.GetNode(id) != this) return;
  // Ids are collected first because expanding one child may add or remove its siblings. After this
  // point the loop uses only the saved owner and ids.
  std::vector<HTREEITEM> children;
  for (int32_t i = 0; i < GetCount(); ++i) children.push_back(GetItem(i)->FItemId);
  for (HTREEITEM c : children)
    if (TTreeNode* child = owner->FItems.GetNode(c)) child->Expand(true);
}

void TTreeNode::Collapse(bool Recurse) {
  // Children close before the node itself, last child first, deepest first. A child freed by an
  // earlier handler is skipped because its id no longer resolves.
  if (Recurse) {
    std::vector<HTREEITEM> children;
    for (int32_t i = 0; i < GetCount(); ++i) children.push_back(GetItem(i)->FItemId);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (TTreeNode* child = FOwner->FItems.GetNode(*it)) child->Collapse(true);
  }
  SetExpanded(false);
}

// "Selected" means being the view's current item, not Qt's per-item selection flag.
bool TTreeNode::GetSelected() const { return FItem->treeWidget() && FOwner->FHost->currentItem() == FItem; }

// Setting goes through the control, so the item becomes current and selected. Clearing only drops
// this item's selection flag.
void TTreeNode::SetSelected(bool Value) {
  if (Value)
    FOwner->SetSelected(this);
  else
    FItem->setSelected(false);
}

bool TTreeNode::GetFocused() const { return GetSelected() && FOwner->FHost->hasFocus(); }

void TTreeNode::MakeVisible() {
  if (FItem->treeWidget()) FOwner->FHost->scrollToItem(FItem, QAbstractItemView::EnsureVisible);
}

QRect TTreeNode::DisplayRect(bool TextOnly) const {
  TTreeViewHost* host = FOwner->FHost.data();
  // Empty for a detached node or one inside a collapsed branch, which has no visual rectangle.
  if (!FItem->treeWidget() || !host) return {};
  QRect r = host->visualItemRect(FItem);
  if (r.isEmpty()) return {};
  if (TextOnly) {
    QStyleOptionViewItem opt = host->ViewOption();
    opt.rect = r;
    r = FOwner->FDelegate->LabelRect(opt, host->IndexOf(FItem));
    // The text itself, not the rest of the row.
    r.setWidth(std::min(r.width(), host->fontMetrics().horizontalAdvance(GetText()) + 6));
  }
  // Shifted from viewport to host coordinates, the frame GetNodeAt and MouseUp use.
  return r.translated(host->viewport()->pos());
}

// Frees this node, its descendants and their items; the node must not be used afterwards.
void TTreeNode::Delete() { FOwner->FreeNode(FItem); }

void TTreeNode::DeleteChildren() {
  while (FItem->childCount() > 0) FOwner->FreeNode(FItem->child(FItem->childCount() - 1));
}

bool TTreeNode::EditText() {
  if (FOwner->GetReadOnly() || !FOwner->CanEdit(this) || !FItem->treeWidget()) return false;
  // Making the node current runs the usual change path (OnChanging, then Change) before the editor
  // opens.
  FOwner->FHost->setCurrentItem(FItem);
  FOwner->FHost->editItem(FItem, 0);
  // Reports whether an editor actually opened.
  return FOwner->IsEditing();
}

void TTreeNode::EndEdit(bool Cancel) {
  if (FOwner->IsEditing()) FOwner->FHost->EndEdit(Cancel);
}

// ---------------------------------------------------------------------------------------
// TTreeNodes

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const QString& S) {
  // Adds after the sibling's last sibling, at the end of its parent. With no sibling, or a
  // top-level one, the node goes to the end of the top level.
  return AddChild(Sibling ? Sibling->GetParent() : nullptr, S);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const QString& S) {
  // The node is created and registered before its item joins the tree.
  auto* item = new TTreeItem(QStringList{S});
  TTreeNode* node = FOwner->MakeNode(item);
  if (Parent)
    Parent->FItem->addChild(item);
  else
    FOwner->FHost->addTopLevelItem(item);
  return node;
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, const QString& S) {
  auto* item = new TTreeItem(QStringList{S});
  TTreeNode* node = FOwner->MakeNode(item);
  if (Parent)
    Parent->FItem->insertChild(0, item);
  else
    FOwner->FHost->insertTopLevelItem(0, item);
  return node;
}

// Builds Count detached nodes, calls Fill with each node and its index 0..Count-1, then inserts
// all of them at once. A Count of zero or less returns an empty list without calling Fill.
std::vector<TTreeNode*> TTreeNodes::AddChildren(TTreeNode* Parent, int32_t Count,
                                                const std::function<void(TTreeNode*, int32_t)>& Fill) {
  std::vector<TTreeNode*> nodes;
  if (Count <= 0) return nodes;
  nodes.reserve(static_cast<size_t>(Count));
  QList<QTreeWidgetItem*> items;
  items.reserve(Count);
  // Until they join, the items belong to no tree: a failing Fill frees what was made.
  try {
    for (int32_t i = 0; i < Count; ++i) {
      auto* item = new TTreeItem;
      items.append(item);
      nodes.push_back(FOwner->MakeNode(item));
      if (Fill) Fill(nodes.back(), i);
    }
  } catch (...) {
    // Worked example: with Count 3 and Fill throwing at index 1, items 0 and 1 already exist. Both
    // raise OnDeletion, leave the id map and are deleted before the exception goes on.
    for (QTreeWidgetItem* item : items) {
      if (TTreeNode* node = FOwner->NodeOf(item)) {
        FOwner->Delete(node);
        FOwner->FNodeIds.erase(node->FItemId);
      }
      delete item;
    }
    throw;
  }
  if (Parent)
    Parent->FItem->addChildren(items);
  else
    FOwner->FHost->addTopLevelItems(items);
  return nodes;
}

void TTreeNodes::Clear() {
  // Top-level items are freed last first; each FreeNode frees its whole branch.
  while (FOwner->FHost->topLevelItemCount() > 0)
    FOwner->FreeNode(FOwner->FHost->topLevelItem(FOwner->FHost->topLevelItemCount() - 1));
}

// Counts every registered node at all depths, not just the top level.
int32_t TTreeNodes::GetCount() const { return static_cast<int32_t>(FOwner->FNodeIds.size()); }

// Depth-first pre-order index. For A with children B and C, followed by D, the indices are A 0, B
// 1, C 2, D 3. Negative or too-large indices give nullptr. The cost grows with the index.
TTreeNode* TTreeNodes::GetItem(int32_t Index) const {
  if (Index < 0) return nullptr;
  int32_t n = 0;
  std::function<TTreeNode*(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) -> TTreeNode* {
    if (n++ == Index) return FOwner->NodeOf(item);
    for (int i = 0; i < item->childCount(); ++i)
      if (TTreeNode* found = walk(item->child(i))) return found;
    return nullptr;
  };
  for (int i = 0; i < FOwner->FHost->topLevelItemCount(); ++i)
    if (TTreeNode* found = walk(FOwner->FHost->topLevelItem(i))) return found;
  return nullptr;
}

TTreeNode* TTreeNodes::GetFirstNode() const {
  return FOwner->FHost->topLevelItemCount() > 0 ? FOwner->NodeOf(FOwner->FHost->topLevelItem(0)) : nullptr;
}

TTreeNode* TTreeNodes::GetNode(HTREEITEM ItemId) const {
  // Zero is never a node id. Freed nodes leave the map, so a stale id also gives nullptr, which
  // Expand and ItemExpanded use to detect deletion.
  if (!ItemId) return nullptr;
  auto it = FOwner->FNodeIds.find(ItemId);
  return it == FOwner->FNodeIds.end() ? nullptr : it->second;
}

// Nested calls count. Only the outermost pair turns painting off and on, and an unmatched
// EndUpdate is ignored.
void TTreeNodes::BeginUpdate() {
  if (FUpdateCount++ == 0) FOwner->FHost->setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) FOwner->FHost->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------------------
// TCustomTreeView

TCustomTreeView::TCustomTreeView(TComponent* AOwner)
    : TControl(AOwner), FHost(new TTreeViewHost(this)), FChangeTimer(std::make_unique<QTimer>()) {
  // The tree raises its clicks and double clicks itself.
  SetOwnEvents(oeClick | oeDblClick);
  // Parented to the host, so Qt deletes the delegate together with the host.
  FDelegate = new TTreeDelegate(this);
  FDelegate->setParent(FHost);
  FHost->setItemDelegate(FDelegate);
  FChangeTimer->setSingleShot(true);
  // Expanding, collapsing and selecting may come from the program (which sees what its
  // handlers raise) or from the user (whose exceptions go to the application's handling).
  QObject::connect(FChangeTimer.get(), &QTimer::timeout, [this] { Guarded(this, [&] { ChangeTimerFired(); }); });
  QObject::connect(FHost, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* i) { Guarded(this, [&] { ItemExpanded(i); }); });
  QObject::connect(FHost, &QTreeWidget::itemCollapsed,
                   [this](QTreeWidgetItem* i) { Guarded(this, [&] { ItemCollapsed(i); }); });
  // itemChanged fires for every data change of an item; ItemEdited keeps only the editor's
  // commits.
  QObject::connect(FHost, &QTreeWidget::itemChanged, [this](QTreeWidgetItem* i, int) { Guarded(this, [&] { ItemEdited(i); }); });
  QObject::connect(FHost, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
    Guarded(this, [&] { CurrentChanged(now, before); });
  });
  AttachWidget();
}

TCustomTreeView::~TCustomTreeView() {
  // The timer goes first so it cannot fire a Change during teardown; FreeNode checks for it being
  // gone.
  ReleaseWidget();
  FChangeTimer.reset();
  DestroyHandle();
  // The nodes may call back into a descendant; free them while the control is whole.
  if (FHost) {
    // With the signals cut, freeing the nodes raises OnDeletion but no expand or selection
    // handlers. FHost is null if its parent widget has already deleted it.
    QObject::disconnect(FHost, nullptr, nullptr, nullptr);
    FRevertingSelection = true;
    FItems.Clear();
  }
  FNodeIds.clear();
  // Deleting the host also deletes the delegate.
  delete FHost.data();
}

QWidget* TCustomTreeView::GetWidget() const { return FHost.data(); }

void TCustomTreeView::SetParentWidget(QWidget* Parent) {
  FHost->setParent(Parent);
  // After reparenting, HandleNeeded makes sure the control's handle exists.
  HandleNeeded();
}

HWND TCustomTreeView::GetHandle() {
  if (!FHandle) {
    // FHandle is set before CreateWnd, so a GetHandle call made during CreateWnd returns it
    // instead of allocating again.
    FHandle = AllocateWidgetHWnd(FHost.data(), [this](TMessage& m) { WndProc(m); });
    CreateWnd();
  }
  return FHandle;
}

void TCustomTreeView::DestroyHandle() {
  if (!FHandle) return;
  DestroyWnd();
  // FHandle is cleared before the handle is released.
  DeallocateHWnd(std::exchange(FHandle, nullptr));
}

// Every message sent to the handle is answered with 0.
void TCustomTreeView::WndProc(TMessage& Message) { Message.Result = 0; }

void TCustomTreeView::Invalidate() {
  // update() schedules a paint; Repaint below paints immediately.
  if (FHost) FHost->viewport()->update();
}

void TCustomTreeView::Repaint() {
  if (FHost) FHost->viewport()->repaint();
}

TTreeNode* TCustomTreeView::NodeOf(const QTreeWidgetItem* Item) const {
  // Null or non-TTreeItem items give nullptr, which lets callers pass itemAt, child or parent
  // results unchecked.
  if (!Item || Item->type() != TTreeItem::Type) return nullptr;
  return static_cast<const TTreeItem*>(Item)->Node.get();
}

TTreeNode* TCustomTreeView::CreateNode(QTreeWidgetItem* Item) { return new TTreeNode(this, Item); }

TTreeNode* TCustomTreeView::MakeNode(QTreeWidgetItem* Item) {
  // New items are editable unless the control is read-only; SetReadOnly updates existing items.
  if (!FReadOnly) Item->setFlags(Item->flags() | Qt::ItemIsEditable);
  // Callers always pass a TTreeItem, created in TTreeNodes.
  auto* item = static_cast<TTreeItem*>(Item);
  item->Node.reset(CreateNode(Item));
  TTreeNode* raw = item->Node.get();
  // Registration is what GetNode, TTreeNodes::GetCount, SetImages and SetReadOnly iterate.
  FNodeIds.emplace(raw->FItemId, raw);
  return raw;
}

void TCustomTreeView::FreeNode(QTreeWidgetItem* Item) {
  // Children first, each told before it goes.
  while (Item->childCount() > 0) FreeNode(Item->child(Item->childCount() - 1));
  // The selection leaves a node that goes to its parent, without a change being reported:
  // the owner freeing nodes decides what is selected afterwards.
  if (FHost && Item->treeWidget() && FHost->currentItem() == Item) {
    // The move to the parent runs with FRevertingSelection set, so CurrentChanged refreshes icons
    // but raises neither OnChanging nor a change. The previous flag value is restored afterwards.
    const bool quiet = std::exchange(FRevertingSelection, true);
    FHost->setCurrentItem(Item->parent());
    if (!Item->parent()) FHost->clearSelection();
    FRevertingSelection = quiet;
  }
  if (TTreeNode* node = NodeOf(Item)) {
    // OnDeletion runs while the node and its item are still whole and in the tree.
    Delete(node);
    // A delayed change pending for this node is cancelled along with it.
    if (node->FItemId == FChangeTimerNode) {
      if (FChangeTimer) FChangeTimer->stop();
      FChangeTimerNode = 0;
    }
    if (node->FItemId == FDropTarget) FDropTarget = 0;
    FNodeIds.erase(node->FItemId);
  }
  // The node object goes before its item: a descendant's node may still read the item.
  if (Item->type() == TTreeItem::Type) static_cast<TTreeItem*>(Item)->Node.reset();
  delete Item;
}

TTreeNode* TCustomTreeView::GetSelected() const { return FHost ? NodeOf(FHost->currentItem()) : nullptr; }

void TCustomTreeView::SetSelected(TTreeNode* Value) {
  // Null leaves the view with no current item and nothing selected.
  if (!Value) {
    FHost->setCurrentItem(nullptr);
    FHost->clearSelection();
    return;
  }
  // Making the item current runs CurrentChanged, which may refuse and move back.
  FHost->setCurrentItem(Value->FItem);
  Value->FItem->setSelected(true);
}

// The node whose row is at the viewport's top edge.
TTreeNode* TCustomTreeView::GetTopItem() const { return FHost ? NodeOf(FHost->itemAt(QPoint(0, 0))) : nullptr; }

void TCustomTreeView::SetTopItem(TTreeNode* Value) {
  if (Value && Value->FItem->treeWidget()) FHost->scrollToItem(Value->FItem, QAbstractItemView::PositionAtTop);
}

QPixmap TCustomTreeView::CreateDragImage(TTreeNode* Node) {
  if (!FHost || !Node || !Node->FItem->treeWidget()) return QPixmap();
  const QRect r = FHost->visualItemRect(Node->FItem);
  // Nodes with no visual row, such as those inside collapsed branches, give an empty pixmap.
  if (r.isEmpty()) return QPixmap();
  return FHost->viewport()->grab(r);
}

// Without a host the point is returned unchanged.
QPoint TCustomTreeView::ClientToScreen(const QPoint& P) const { return FHost ? FHost->mapToGlobal(P) : P; }
QPoint TCustomTreeView::ScreenToClient(const QPoint& P) const { return FHost ? FHost->mapFromGlobal(P) : P; }
int32_t TCustomTreeView::GetClientHeight() const { return FHost ? FHost->height() : 0; }
void TCustomTreeView::ScrollToLeftEdge() {
  if (FHost) FHost->horizontalScrollBar()->setValue(FHost->horizontalScrollBar()->minimum());
}

void TCustomTreeView::SetDropTarget(TTreeNode* Value) {
  const HTREEITEM id = Value ? Value->FItemId : 0;
  if (id == FDropTarget) return;
  FDropTarget = id;
  // The whole viewport repaints, because the delegate draws the drop target with the selection
  // look.
  Invalidate();
}

TTreeNode* TCustomTreeView::GetNodeAt(int X, int Y) const {
  // X and Y are host coordinates and are mapped into the viewport before the lookup.
  return NodeOf(FHost->itemAt(FHost->viewport()->mapFrom(FHost.data(), QPoint(X, Y))));
}

bool TCustomTreeView::IsEditing() const { return FHost && FHost->Editing(); }

void TCustomTreeView::EndEditing(bool Cancel) {
  if (FHost) FHost->EndEdit(Cancel);
}

void TCustomTreeView::FullExpand() { FHost->expandAll(); }
void TCustomTreeView::FullCollapse() { FHost->collapseAll(); }

QIcon TCustomTreeView::ImageOf(int32_t Index) const {
  // Icons are cached per index until SetImages clears the cache. The first ImageOf(4) asks the
  // list, and later calls reuse the result.
  if (!FImages || Index < 0) return QIcon();
  auto it = FIconCache.find(Index);
  if (it == FIconCache.end()) it = FIconCache.emplace(Index, FImages->GetIcon(Index)).first;
  return it->second;
}

QIcon TCustomTreeView::StateImageOf(int32_t Index) const {
  return FStateImages && Index >= 0 ? FStateImages->GetIcon(Index) : QIcon();
}

void TCustomTreeView::SetImages(TCustomImageList* Value) {
  FImages = Value;
  FIconCache.clear();
  // Nodes with deferred images skip this and build their icon when resolved.
  for (auto& [id, node] : FNodeIds) node->UpdateIcon();
}

void TCustomTreeView::SetStateImages(TCustomImageList* Value) {
  if (Value == FStateImages) return;
  FStateImages = Value;
  // The rows' widths change with the state images.
  FHost->doItemsLayout();
  Invalidate();
}

void TCustomTreeView::SetReadOnly(bool Value) {
  FReadOnly = Value;
  // Only registered nodes are updated; MakeNode applies the flag to new ones.
  for (auto& [id, node] : FNodeIds) {
    QTreeWidgetItem* i = node->FItem;
    i->setFlags(Value ? i->flags() & ~Qt::ItemIsEditable : i->flags() | Qt::ItemIsEditable);
  }
}

void TCustomTreeView::SetHideSelection(bool Value) {
  FHideSelection = Value;
  // Qt draws the selection of an inactive view in the palette's inactive colours; keeping
  // it shown means giving the inactive group the active highlight.
  QPalette p = FHost->palette();
  const QPalette base = FHost->style()->standardPalette();
  // True puts back the style's inactive colours; false copies the active highlight into the
  // inactive group.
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
void TCustomTreeView::SetAutoExpand(bool Value) { FAutoExpand = Value; }

void TCustomTreeView::SetHotTrack(bool Value) {
  FHotTrack = Value;
  // Mouse tracking lets hover reach the delegate as cdsHot.
  FHost->setMouseTracking(Value);
}

bool TCustomTreeView::GetEnabled() const { return FHost->isEnabled(); }
void TCustomTreeView::SetEnabled(bool Value) { FHost->setEnabled(Value); }
bool TCustomTreeView::GetVisible() const { return FHost->isVisible(); }
void TCustomTreeView::SetVisible(bool Value) { FHost->setVisible(Value); }

// Negative delays become 0, which raises Change at once instead of through the timer.
void TCustomTreeView::SetChangeDelay(int32_t Value) { FChangeDelay = std::max(0, Value); }

bool TCustomTreeView::GetChangeTimerEnabled() const { return FChangeTimer && FChangeTimer->isActive(); }

void TCustomTreeView::SetChangeTimerEnabled(bool Value) {
  if (!FChangeTimer) return;
  if (!Value)
    FChangeTimer->stop();
  else if (FChangeDelay > 0)
    FChangeTimer->start(FChangeDelay);
}

void TCustomTreeView::ChangeTimerFired() {
  FChangeTimer->stop();
  TTreeNode* node = FItems.GetNode(FChangeTimerNode);
  // The node the change was for is gone: its change went with it.
  if (FChangeTimerNode && !node) return;
  Change(node);
}

void TCustomTreeView::CurrentChanged(QTreeWidgetItem* Now, QTreeWidgetItem* Before) {
  // Icons follow the current node even on quiet moves, before the reverting check.
  if (TTreeNode* b = NodeOf(Before)) b->UpdateIcon();
  if (TTreeNode* n = NodeOf(Now)) n->UpdateIcon();
  if (FRevertingSelection) return;
  TTreeNode* node = NodeOf(Now);
  // A refusal puts the previous item back. The CurrentChanged that this raises only updates icons,
  // because the flag is set.
  if (!CanChange(node)) {
    FRevertingSelection = true;
    FHost->setCurrentItem(Before);
    FRevertingSelection = false;
    return;
  }
  SelectionChanged(node);
}

void TCustomTreeView::SelectionChanged(TTreeNode* Node) {
  // Each change restarts the timer, so only the last node of a quick run gets a Change. With a 500
  // ms delay, moving through three nodes within 500 ms raises one Change, for the third.
  if (FChangeDelay > 0) {
    FChangeTimer->stop();
    FChangeTimerNode = Node ? Node->FItemId : 0;
    FChangeTimer->start(FChangeDelay);
    return;
  }
  FChangeTimerNode = Node ? Node->FItemId : 0;
  Change(Node);
}

void TCustomTreeView::ResolveImages(TTreeNode* Node) {
  if (!Node->FImagesPending) return;
  // Cleared before the handlers run, so their own reads of the image indices do not come back
  // here.
  Node->FImagesPending = false;
  ImagesProbe(Node);
  if (FOnGetImageIndex) FOnGetImageIndex(this, Node);
  if (FOnGetSelectedIndex) FOnGetSelectedIndex(this, Node);
  Node->UpdateIcon();
}

void TCustomTreeView::ResolveHasChildren(TTreeNode* Node) {
  if (!Node->FProbePending) return;
  // Cleared first for the same reason; SetHasChildren also clears it.
  Node->FProbePending = false;
  Node->SetHasChildren(HasChildrenProbe(Node));
}

void TCustomTreeView::ItemExpanded(QTreeWidgetItem* Item) {
  TTreeNode* node = NodeOf(Item);
  // FExpanding marks this control's own reversal; without it, closing the item again would be
  // handled as a user collapse.
  if (!node || FExpanding) return;
  const HTREEITEM id = node->FItemId;
  // The view opened the node already; a refusal closes it again.
  if (!CanExpand(node)) {
    // The handler may have freed the node; then there is nothing to close.
    if (FItems.GetNode(id) != node) return;
    FExpanding = true;
    Item->setExpanded(false);
    FExpanding = false;
    return;
  }
  // An allowed expand is checked again, since OnExpanding may have freed the node.
  if (FItems.GetNode(id) != node) return;
  // A node that said it had children and has none after all loses its button.
  if (Item->childCount() == 0) node->SetHasChildren(false);
  Expand(node);
}

void TCustomTreeView::ItemCollapsed(QTreeWidgetItem* Item) {
  TTreeNode* node = NodeOf(Item);
  if (!node || FExpanding) return;
  // A refused collapse reopens the node, guarded the same way as a refused expand.
  if (!CanCollapse(node)) {
    FExpanding = true;
    Item->setExpanded(true);
    FExpanding = false;
    return;
  }
  // The selection does not stay hidden inside a closed node: it moves to the node.
  for (QTreeWidgetItem* p = FHost->currentItem() ? FHost->currentItem()->parent() : nullptr; p; p = p->parent()) {
    if (p == Item) {
      SetSelected(node);
      break;
    }
  }
  Collapse(node);
}

void TCustomTreeView::ItemEdited(QTreeWidgetItem* Item) {
  TTreeNode* node = NodeOf(Item);
  // Ignores text the program sets (FSettingText) and any itemChanged outside an editor commit.
  if (!node || FSettingText || !FHost->Committing) return;
  // The editor wrote the new text into the item; the control decides what stays.
  QString text = Item->text(0);
  // The old text was stored in Qt::UserRole by CanEdit when editing was allowed.
  const QString old = Item->data(0, Qt::UserRole).toString();
  Edit(node, text);
  // FSettingText keeps the writes below from running this method again, since Committing is still
  // true.
  FSettingText = true;
  // An empty result keeps the old text. If the old text was "Docs" and the handler leaves the edit
  // empty, the item shows "Docs" again.
  Item->setText(0, text.isEmpty() ? old : text);
  Item->setData(0, Qt::UserRole, Item->text(0));
  FSettingText = false;
}

bool TCustomTreeView::CanExpand(TTreeNode* Node) {
  // Without a handler, every request is allowed. The same holds for collapsing, changing and
  // editing below.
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

bool TCustomTreeView::CanChange(TTreeNode* Node) {
  bool allow = true;
  if (FOnChanging) FOnChanging(this, Node, allow);
  return allow;
}

void TCustomTreeView::Change(TTreeNode* Node) {
  if (FOnChange) FOnChange(this, Node);
}

bool TCustomTreeView::CanEdit(TTreeNode* Node) {
  bool allow = true;
  if (FOnEditing) FOnEditing(this, Node, allow);
  // The text before editing is saved for ItemEdited, which restores it when the edit ends empty.
  if (allow && Node) Node->FItem->setData(0, Qt::UserRole, Node->GetText());
  return allow;
}

void TCustomTreeView::Edit(TTreeNode* Node, QString& S) {
  if (FOnEdited) FOnEdited(this, Node, S);
}

void TCustomTreeView::Delete(TTreeNode* Node) {
  if (FOnDeletion) FOnDeletion(this, Node);
}

void TCustomTreeView::CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage,
                                     bool& PaintImages, bool& DefaultDraw) {
  // Called once per item paint with cdPrePaint. PaintImages and DefaultDraw arrive true and the
  // delegate acts on what the handler leaves in them.
  if (FOnAdvancedCustomDrawItem) FOnAdvancedCustomDrawItem(this, Node, State, Stage, PaintImages, DefaultDraw);
}

void TCustomTreeView::Click() {
  if (FOnClick) FOnClick(this);
}

void TCustomTreeView::DblClick() {
  if (FOnDblClick) FOnDblClick(this);
}

void TCustomTreeView::MouseUp(TMouseButton Button, int32_t X, int32_t Y) {
  // X and Y are in host coordinates, as mapped in mouseReleaseEvent.
  if (FOnMouseUp) FOnMouseUp(this, Button, X, Y);
}
