// The control library's tree view over Qt Widgets: nodes with text, images and data,
// children made on demand (a node may say it has children before it has any; expanding
// asks the control, which fills them), selection with an optional change delay, label
// editing, state images, the dimmed and drop-highlight looks, custom drawing of a node's
// text colour and a window handle for the control's messages.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/controls/Graphics.h"
#include "platform/controls/ListView.h"
#include "platform/runtime/Classes.h"
#include "platform/system/Messages.h"

class QWidget;
class QTimer;
class QTreeWidgetItem;
class TCustomTreeView;
class TCustomImageList;
class TTreeViewHost;
class TTreeDelegate;

// A node's identity in its control, never reused while the process runs: a remembered
// handle finds its node again, or nothing once the node is gone.
using HTREEITEM = uint64_t;

class TTreeNode : public TPersistent {
 public:
  ~TTreeNode() override = default;

  TCustomTreeView* GetTreeView() const { return FOwner; }
  HTREEITEM GetItemId() const { return FItemId; }
  QString GetText() const;
  void SetText(const QString& Value);
  int32_t GetImageIndex() const;
  void SetImageIndex(int32_t Value);
  int32_t GetSelectedIndex() const;
  void SetSelectedIndex(int32_t Value);
  // The images (normal, selected, overlay) are asked of the control (ImagesProbe) when
  // they are first needed: when the node is drawn or one of them is read.
  void SetImagesDeferred() { FImagesPending = true; }
  // The state image (-1 none); drawn from the control's state images left of the icon.
  int32_t GetStateIndex() const { return FStateIndex; }
  void SetStateIndex(int32_t Value);
  // Kept for the owner; the control draws no overlay of its own.
  int32_t GetOverlayIndex() const;
  void SetOverlayIndex(int32_t Value) { FOverlayIndex = Value; }
  // The dimmed look of a node that is cut or hidden.
  bool GetCut() const { return FCut; }
  void SetCut(bool Value);
  // Drawn as the target of a drop.
  bool GetDropTarget() const;
  void SetDropTarget(bool Value);
  void* GetData() const { return FData; }
  void SetData(void* Value) { FData = Value; }
  // Shows an expand button before the children exist.
  bool GetHasChildren() const;
  void SetHasChildren(bool Value);
  // The mark is asked of the control (HasChildrenProbe) when it is first needed: when the
  // node is drawn or the mark is read. Until then the node shows an expand button.
  void SetHasChildrenDeferred();
  bool GetHasChildrenDeferred() const { return FProbePending; }
  TTreeNode* GetParent() const;
  int32_t GetCount() const;
  TTreeNode* GetItem(int32_t Index) const;
  TTreeNode* GetFirstChild() const { return GetCount() > 0 ? GetItem(0) : nullptr; }
  TTreeNode* GetNextSibling() const;
  TTreeNode* GetPrevSibling() const;
  // The nodes above and below on screen (inside expanded parents), or nullptr.
  TTreeNode* GetPrevVisible() const;
  TTreeNode* GetNextVisible() const;
  int32_t GetIndex() const;
  int32_t GetLevel() const;
  bool GetExpanded() const;
  void SetExpanded(bool Value);
  // Expands the node, and with Recurse every child it then has, and theirs.
  void Expand(bool Recurse);
  // Collapses the node; with Recurse its children first, deepest first.
  void Collapse(bool Recurse);
  bool GetSelected() const;
  void SetSelected(bool Value);
  bool GetFocused() const;
  // Scrolls the node into view, expanding its parents.
  void MakeVisible();
  // The node's rectangle in the control's client coordinates (its text alone with
  // TextOnly); empty when it is not laid out (inside a collapsed parent).
  QRect DisplayRect(bool TextOnly) const;
  // Frees the node and its children (the control is told of each).
  void Delete();
  void DeleteChildren();
  // Opens the label editor on the node; false when editing is not allowed.
  bool EditText();
  // Ends the node's label editing: the typed text is committed, or dropped with Cancel.
  void EndEdit(bool Cancel);

 protected:
  TTreeNode(TCustomTreeView* AOwner, QTreeWidgetItem* AItem);

 private:
  friend class TCustomTreeView;
  friend class TTreeNodes;
  friend class TTreeDelegate;
  friend class TTreeViewHost;
  void UpdateIcon();
  void Repaint();

  TCustomTreeView* FOwner;
  QTreeWidgetItem* FItem;
  HTREEITEM FItemId;
  int32_t FImageIndex = -1;
  int32_t FSelectedIndex = -1;
  int32_t FStateIndex = -1;
  int32_t FOverlayIndex = -1;
  void* FData = nullptr;
  bool FCut = false;
  bool FProbePending = false;
  bool FImagesPending = false;
};

class TTreeNodes {
 public:
  explicit TTreeNodes(TCustomTreeView* AOwner) : FOwner(AOwner) {}
  // A node after the last sibling of Sibling (at the top level for nullptr).
  TTreeNode* Add(TTreeNode* Sibling, const QString& S);
  // A node after the last child of Parent (at the top level for nullptr).
  TTreeNode* AddChild(TTreeNode* Parent, const QString& S);
  TTreeNode* AddChildFirst(TTreeNode* Parent, const QString& S);
  // Count nodes after the last child of Parent, made at once: Fill prepares each new node
  // (by its position) before the nodes join the tree, so that a large folder is one
  // change of the control rather than one per node. Inside Fill a node has no parent yet.
  std::vector<TTreeNode*> AddChildren(TTreeNode* Parent, int32_t Count,
                                      const std::function<void(TTreeNode* Node, int32_t Index)>& Fill);
  void Clear();
  // All nodes, at every level.
  int32_t GetCount() const;
  // The node at Index in depth-first order (parents before children), or nullptr.
  TTreeNode* GetItem(int32_t Index) const;
  TTreeNode* GetFirstNode() const;
  // The node with this handle, or nullptr once it is gone.
  TTreeNode* GetNode(HTREEITEM ItemId) const;
  // Bulk updates: the control is not redrawn until the outermost EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  bool GetUpdating() const { return FUpdateCount > 0; }

 private:
  TCustomTreeView* FOwner;
  int FUpdateCount = 0;
};

enum TCustomDrawStage : uint8_t { cdPrePaint, cdPostPaint, cdPreErase, cdPostErase };

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVChangingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVExpandingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVCollapsingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowCollapse)>;
using TTVExpandedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVEditingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;
using TTVEditedEvent = std::function<void(TObject* Sender, TTreeNode* Node, QString& S)>;
// Raised for each node drawn; the handler may change the canvas font (its colour is what
// the node's text is drawn in). DefaultDraw false skips the node's own drawing.
using TTVAdvancedCustomDrawItemEvent =
    std::function<void(TCustomTreeView* Sender, TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage,
                       bool& PaintImages, bool& DefaultDraw)>;
using TTVMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, int32_t X, int32_t Y)>;

class TCustomTreeView : public TControl {
 public:
  explicit TCustomTreeView(TComponent* AOwner);
  ~TCustomTreeView() override;

  QWidget* GetWidget() const override;
  // Shows the control inside Parent (or as its own window with nullptr).
  void SetParentWidget(QWidget* Parent);
  HWND GetHandle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded() { GetHandle(); }
  // Marks the client area for painting; Repaint paints it at once.
  void Invalidate();
  void Repaint();

  TTreeNodes* GetItems() { return &FItems; }
  TTreeNode* GetSelected() const;
  void SetSelected(TTreeNode* Value);
  // The first node shown at the top of the client area, or nullptr; setting scrolls it there.
  TTreeNode* GetTopItem() const;
  void SetTopItem(TTreeNode* Value);
  TTreeNode* GetDropTarget() const { return FItems.GetNode(FDropTarget); }
  void SetDropTarget(TTreeNode* Value);
  // The node at a client point (the control's own coordinates), or nullptr.
  TTreeNode* GetNodeAt(int X, int Y) const;
  // Client points (the control's own coordinates) and screen points.
  QPoint ClientToScreen(const QPoint& P) const;
  QPoint ScreenToClient(const QPoint& P) const;
  int32_t GetClientHeight() const;
  // Scrolls the view to its left edge.
  void ScrollToLeftEdge();
  // A picture of the node's row as it is drawn, for the image a drag shows; empty when the
  // node is not in view.
  QPixmap CreateDragImage(TTreeNode* Node);
  bool IsEditing() const;
  // Ends the label editing in progress, if any (see TTreeNode::EndEdit).
  void EndEditing(bool Cancel);
  void FullExpand();
  void FullCollapse();

  TCustomImageList* GetImages() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  // Drawn left of each node's icon, by the node's state index.
  TCustomImageList* GetStateImages() const { return FStateImages; }
  void SetStateImages(TCustomImageList* Value);
  bool GetReadOnly() const { return FReadOnly; }
  virtual void SetReadOnly(bool Value);
  bool GetHideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value);
  int32_t GetIndent() const;
  void SetIndent(int32_t Value);
  bool GetShowButtons() const;
  void SetShowButtons(bool Value);
  bool GetShowRoot() const;
  void SetShowRoot(bool Value);
  bool GetShowLines() const { return FShowLines; }
  void SetShowLines(bool Value) { FShowLines = Value; }
  bool GetAutoExpand() const { return FAutoExpand; }
  void SetAutoExpand(bool Value);
  bool GetHotTrack() const { return FHotTrack; }
  void SetHotTrack(bool Value);
  bool GetToolTips() const { return FToolTips; }
  void SetToolTips(bool Value) { FToolTips = Value; }
  bool GetEnabled() const;
  void SetEnabled(bool Value);
  bool GetVisible() const;
  void SetVisible(bool Value);

  // Milliseconds between a change of the selection and the Change call (0: at once).
  int32_t GetChangeDelay() const { return FChangeDelay; }
  void SetChangeDelay(int32_t Value);
  // The change timer: whether it runs, and the node whose change it holds (kept after it
  // stopped, until another selection or the node's end). Enabling starts a fresh delay.
  bool GetChangeTimerEnabled() const;
  void SetChangeTimerEnabled(bool Value);
  TTreeNode* GetChangeTimerNode() const { return FItems.GetNode(FChangeTimerNode); }

  // The font of the node being drawn, for the custom-draw handler.
  TFont* GetCanvasFont() { return &FCanvasFont; }

  const TTVChangedEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TTVChangedEvent Value) { FOnChange = std::move(Value); }
  const TTVChangingEvent& GetOnChanging() const { return FOnChanging; }
  void SetOnChanging(TTVChangingEvent Value) { FOnChanging = std::move(Value); }
  const TTVExpandingEvent& GetOnExpanding() const { return FOnExpanding; }
  void SetOnExpanding(TTVExpandingEvent Value) { FOnExpanding = std::move(Value); }
  const TTVExpandedEvent& GetOnExpanded() const { return FOnExpanded; }
  void SetOnExpanded(TTVExpandedEvent Value) { FOnExpanded = std::move(Value); }
  const TTVCollapsingEvent& GetOnCollapsing() const { return FOnCollapsing; }
  void SetOnCollapsing(TTVCollapsingEvent Value) { FOnCollapsing = std::move(Value); }
  const TTVExpandedEvent& GetOnCollapsed() const { return FOnCollapsed; }
  void SetOnCollapsed(TTVExpandedEvent Value) { FOnCollapsed = std::move(Value); }
  const TTVEditingEvent& GetOnEditing() const { return FOnEditing; }
  void SetOnEditing(TTVEditingEvent Value) { FOnEditing = std::move(Value); }
  const TTVEditedEvent& GetOnEdited() const { return FOnEdited; }
  void SetOnEdited(TTVEditedEvent Value) { FOnEdited = std::move(Value); }
  // A node's image indexes are asked for (when it is first drawn or read).
  const TTVExpandedEvent& GetOnGetImageIndex() const { return FOnGetImageIndex; }
  void SetOnGetImageIndex(TTVExpandedEvent Value) { FOnGetImageIndex = std::move(Value); }
  const TTVExpandedEvent& GetOnGetSelectedIndex() const { return FOnGetSelectedIndex; }
  void SetOnGetSelectedIndex(TTVExpandedEvent Value) { FOnGetSelectedIndex = std::move(Value); }
  const TTVExpandedEvent& GetOnDeletion() const { return FOnDeletion; }
  void SetOnDeletion(TTVExpandedEvent Value) { FOnDeletion = std::move(Value); }
  const TNotifyEvent& GetOnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
  const TNotifyEvent& GetOnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(TNotifyEvent Value) { FOnDblClick = std::move(Value); }
  const TTVMouseEvent& GetOnMouseUp() const { return FOnMouseUp; }
  void SetOnMouseUp(TTVMouseEvent Value) { FOnMouseUp = std::move(Value); }
  const TTVAdvancedCustomDrawItemEvent& GetOnAdvancedCustomDrawItem() const { return FOnAdvancedCustomDrawItem; }
  void SetOnAdvancedCustomDrawItem(TTVAdvancedCustomDrawItemEvent Value) {
    FOnAdvancedCustomDrawItem = std::move(Value);
  }

  // The node of a Qt item of this control.
  TTreeNode* NodeOf(const QTreeWidgetItem* Item) const;

 protected:
  // Makes the node object for a new item; descendants make their own kind.
  virtual TTreeNode* CreateNode(QTreeWidgetItem* Item);
  // Asked before a node opens; a node that says it has children fills them here.
  virtual bool CanExpand(TTreeNode* Node);
  virtual void Expand(TTreeNode* Node);
  virtual bool CanCollapse(TTreeNode* Node);
  virtual void Collapse(TTreeNode* Node);
  // The selection moved: Change at once, or after ChangeDelay.
  virtual void SelectionChanged(TTreeNode* Node);
  virtual bool CanChange(TTreeNode* Node);
  virtual void Change(TTreeNode* Node);
  virtual bool CanEdit(TTreeNode* Node);
  // The edited text; an empty result keeps the old text. Must not free nodes: work that
  // rebuilds the tree belongs after the call (posted).
  virtual void Edit(TTreeNode* Node, QString& S);
  // The node is about to be freed.
  virtual void Delete(TTreeNode* Node);
  // Whether a node with a deferred mark has children (see SetHasChildrenDeferred).
  virtual bool HasChildrenProbe(TTreeNode* Node) { return true; }
  // Gives a node with deferred images its image indexes (see SetImagesDeferred).
  virtual void ImagesProbe(TTreeNode* Node) {}
  // Each node drawn: raises OnAdvancedCustomDrawItem; the canvas font says the colour.
  virtual void CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage, bool& PaintImages,
                              bool& DefaultDraw);
  virtual void Click();
  virtual void DblClick();
  // A button released at a client point (the control's own coordinates).
  virtual void MouseUp(TMouseButton Button, int32_t X, int32_t Y);
  // The control was shown or hidden.
  virtual void VisibleChanging() {}
  // The user began to drag Node with the mouse.
  virtual void BeginDrag(TTreeNode* Node) {}
  virtual void WndProc(TMessage& Message);
  virtual void CreateWnd() {}
  virtual void DestroyWnd() {}
  void DestroyHandle();

 private:
  friend class TTreeNode;
  friend class TTreeNodes;
  friend class TTreeViewHost;
  friend class TTreeDelegate;
  TTreeNode* MakeNode(QTreeWidgetItem* Item);
  void FreeNode(QTreeWidgetItem* Item);
  void ItemExpanded(QTreeWidgetItem* Item);
  void ItemCollapsed(QTreeWidgetItem* Item);
  void ItemEdited(QTreeWidgetItem* Item);
  void CurrentChanged(QTreeWidgetItem* Now, QTreeWidgetItem* Before);
  void ChangeTimerFired();
  void ResolveHasChildren(TTreeNode* Node);
  void ResolveImages(TTreeNode* Node);
  QIcon ImageOf(int32_t Index) const;
  QIcon StateImageOf(int32_t Index) const;

  QPointer<TTreeViewHost> FHost;
  TTreeDelegate* FDelegate = nullptr;
  HWND FHandle = nullptr;
  TTreeNodes FItems{this};
  // Every node by its handle; the Qt items hold their nodes themselves.
  std::unordered_map<HTREEITEM, TTreeNode*> FNodeIds;
  // Images by index, made once per image list: most nodes share a few icons.
  mutable std::unordered_map<int32_t, QIcon> FIconCache;
  TCustomImageList* FImages = nullptr;
  TCustomImageList* FStateImages = nullptr;
  std::unique_ptr<QTimer> FChangeTimer;
  HTREEITEM FChangeTimerNode = 0;
  HTREEITEM FDropTarget = 0;
  int32_t FChangeDelay = 0;
  TFont FCanvasFont;
  bool FReadOnly = false;
  bool FHideSelection = true;
  bool FShowLines = true;
  bool FAutoExpand = false;
  bool FHotTrack = false;
  bool FToolTips = true;
  bool FSettingText = false;
  bool FExpanding = false;
  bool FRevertingSelection = false;
  TTVChangedEvent FOnChange;
  TTVChangingEvent FOnChanging;
  TTVExpandingEvent FOnExpanding;
  TTVExpandedEvent FOnExpanded;
  TTVCollapsingEvent FOnCollapsing;
  TTVExpandedEvent FOnCollapsed;
  TTVEditingEvent FOnEditing;
  TTVEditedEvent FOnEdited;
  TTVExpandedEvent FOnDeletion;
  TTVExpandedEvent FOnGetImageIndex, FOnGetSelectedIndex;
  TNotifyEvent FOnClick;
  TNotifyEvent FOnDblClick;
  TTVMouseEvent FOnMouseUp;
  TTVAdvancedCustomDrawItemEvent FOnAdvancedCustomDrawItem;
};
