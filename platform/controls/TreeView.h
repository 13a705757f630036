// The control library's tree view over Qt Widgets: nodes with text, images and data,
// children made on demand (a node may say it has children before it has any; expanding
// asks the control, which fills them), selection, label editing and a window handle for
// the control's messages.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/runtime/Classes.h"
#include "platform/system/Messages.h"

class QWidget;
class QTreeWidgetItem;
class TCustomTreeView;
class TCustomImageList;
class TTreeViewHost;

class TTreeNode : public TPersistent {
 public:
  TCustomTreeView* GetTreeView() const { return FOwner; }
  QString GetText() const;
  void SetText(const QString& Value);
  int32_t GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  int32_t GetSelectedIndex() const { return FSelectedIndex; }
  void SetSelectedIndex(int32_t Value);
  void* GetData() const { return FData; }
  void SetData(void* Value) { FData = Value; }
  // Shows an expand button before the children exist.
  bool GetHasChildren() const;
  void SetHasChildren(bool Value);
  TTreeNode* GetParent() const;
  int32_t GetCount() const;
  TTreeNode* GetItem(int32_t Index) const;
  int32_t GetIndex() const;
  int32_t GetLevel() const;
  bool GetExpanded() const;
  void SetExpanded(bool Value);
  bool GetSelected() const;
  void SetSelected(bool Value);
  // Frees the node and its children (the control is told of each).
  void Delete();
  void DeleteChildren();
  // Opens the label editor on the node; false when editing is not allowed.
  bool EditText();

 private:
  friend class TCustomTreeView;
  friend class TTreeNodes;
  TTreeNode(TCustomTreeView* AOwner, QTreeWidgetItem* AItem) : FOwner(AOwner), FItem(AItem) {}
  void UpdateIcon();

  TCustomTreeView* FOwner;
  QTreeWidgetItem* FItem;
  int32_t FImageIndex = -1;
  int32_t FSelectedIndex = -1;
  void* FData = nullptr;
};

class TTreeNodes {
 public:
  explicit TTreeNodes(TCustomTreeView* AOwner) : FOwner(AOwner) {}
  // A node after the last sibling of Sibling (at the top level for nullptr).
  TTreeNode* Add(TTreeNode* Sibling, const QString& S);
  // A node after the last child of Parent (at the top level for nullptr).
  TTreeNode* AddChild(TTreeNode* Parent, const QString& S);
  TTreeNode* AddChildFirst(TTreeNode* Parent, const QString& S);
  void Clear();
  // All nodes, at every level.
  int32_t GetCount() const;
  TTreeNode* GetFirstNode() const;
  void BeginUpdate();
  void EndUpdate();

 private:
  TCustomTreeView* FOwner;
  int FUpdateCount = 0;
};

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVExpandingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVCollapsingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowCollapse)>;
using TTVExpandedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;
using TTVEditingEvent = std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;
using TTVEditedEvent = std::function<void(TObject* Sender, TTreeNode* Node, QString& S)>;

class TCustomTreeView : public TComponent {
 public:
  explicit TCustomTreeView(TComponent* AOwner);
  ~TCustomTreeView() override;

  QWidget* GetWidget() const;
  // Shows the control inside Parent (or as its own window with nullptr).
  void SetParentWidget(QWidget* Parent);
  HWND GetHandle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded() { GetHandle(); }

  TTreeNodes* GetItems() { return &FItems; }
  TTreeNode* GetSelected() const;
  void SetSelected(TTreeNode* Value);
  TTreeNode* GetNodeAt(int X, int Y) const;
  bool IsEditing() const;
  void FullExpand();
  void FullCollapse();

  TCustomImageList* GetImages() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool GetHideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value);
  int32_t GetIndent() const;
  void SetIndent(int32_t Value);
  bool GetShowButtons() const;
  void SetShowButtons(bool Value);
  bool GetShowRoot() const;
  void SetShowRoot(bool Value);

  void SetOnChange(TTVChangedEvent Value) { FOnChange = std::move(Value); }
  void SetOnExpanding(TTVExpandingEvent Value) { FOnExpanding = std::move(Value); }
  void SetOnExpanded(TTVExpandedEvent Value) { FOnExpanded = std::move(Value); }
  void SetOnCollapsing(TTVCollapsingEvent Value) { FOnCollapsing = std::move(Value); }
  void SetOnCollapsed(TTVExpandedEvent Value) { FOnCollapsed = std::move(Value); }
  void SetOnEditing(TTVEditingEvent Value) { FOnEditing = std::move(Value); }
  void SetOnEdited(TTVEditedEvent Value) { FOnEdited = std::move(Value); }
  void SetOnDeletion(TTVExpandedEvent Value) { FOnDeletion = std::move(Value); }

  // The node of a Qt item of this control.
  TTreeNode* NodeOf(const QTreeWidgetItem* Item) const;

 protected:
  // Asked before a node opens; a node that says it has children fills them here.
  virtual bool CanExpand(TTreeNode* Node);
  virtual void Expand(TTreeNode* Node);
  virtual bool CanCollapse(TTreeNode* Node);
  virtual void Collapse(TTreeNode* Node);
  virtual void Change(TTreeNode* Node);
  virtual bool CanEdit(TTreeNode* Node);
  // The edited text; an empty result keeps the old text.
  virtual void Edit(TTreeNode* Node, QString& S);
  // The node is about to be freed.
  virtual void Delete(TTreeNode* Node);
  virtual void WndProc(TMessage& Message);
  virtual void CreateWnd() {}
  virtual void DestroyWnd() {}
  void DestroyHandle();

 private:
  friend class TTreeNode;
  friend class TTreeNodes;
  friend class TTreeViewHost;
  TTreeNode* MakeNode(QTreeWidgetItem* Item);
  void FreeNode(QTreeWidgetItem* Item);
  void ItemExpanded(QTreeWidgetItem* Item);
  void ItemCollapsed(QTreeWidgetItem* Item);
  void ItemEdited(QTreeWidgetItem* Item);

  QPointer<TTreeViewHost> FHost;
  HWND FHandle = nullptr;
  TTreeNodes FItems{this};
  std::unordered_map<const QTreeWidgetItem*, std::unique_ptr<TTreeNode>> FNodes;
  TCustomImageList* FImages = nullptr;
  bool FReadOnly = false;
  bool FHideSelection = true;
  bool FSettingText = false;
  bool FExpanding = false;
  TTVChangedEvent FOnChange;
  TTVExpandingEvent FOnExpanding;
  TTVExpandedEvent FOnExpanded;
  TTVCollapsingEvent FOnCollapsing;
  TTVExpandedEvent FOnCollapsed;
  TTVEditingEvent FOnEditing;
  TTVEditedEvent FOnEdited;
  TTVExpandedEvent FOnDeletion;
};
