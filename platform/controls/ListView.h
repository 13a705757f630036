// The control library's list view over Qt Widgets, in owner-data mode: the control holds
// only a row count and asks its owner (the virtual operations below) for the texts, icons
// and states of the rows being shown. Report style shows a tree view with a header, the
// other three styles a list view; both share one model and one selection.
//
// Row objects handed to the fetch callback are made by CreateListItem and kept for the rows
// seen recently; they are filled again after Repaint, a change of the row count or of the
// columns, so a row object is valid until the next of those.
//
// The control's window handle (GetHandle) receives the window messages of the control:
// WM_SETREDRAW, WM_WINDOWPOSCHANGED (automatic column widths are distributed again),
// WM_CHAR for a typed character, and every private message a descendant handles in WndProc.
#pragma once

#include <QPixmap>
#include <QPoint>

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/runtime/Classes.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Graphics.h"
#include "platform/system/Messages.h"
#include "platform/system/Sets.h"

class QWidget;
class QPainter;
class TCustomListView;
class TCustomImageList;
class TListViewHost;

constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_MOUSELEAVE = 0x02A3;

enum TViewStyle : uint8_t { vsIcon, vsSmallIcon, vsList, vsReport };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
template <>
inline const TEnumInfo& EnumInfo<TViewStyle>() {
  static const TEnumInfo info{"TViewStyle", {"vsIcon", "vsSmallIcon", "vsList", "vsReport"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TAlignment>() {
  static const TEnumInfo info{"TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"}};
  return info;
}
enum TDisplayCode : uint8_t { drBounds, drIcon, drLabel, drSelectBounds };
enum TItemFind : uint8_t { ifData, ifPartialString, ifExactString, ifNearest };
enum TItemState : uint8_t { isNone, isCut, isDropHilited, isFocused, isSelected, isActivating };
using TItemStates = TSet<TItemState, 8>;
// Owner-draw states of a header item.
enum TOwnerDrawStateFlag : uint8_t { odSelected, odHotLight };
using TOwnerDrawState = TSet<TOwnerDrawStateFlag, 8>;
// Custom-draw states of a row.
enum TCustomDrawStateFlag : uint8_t { cdsSelected, cdsGrayed, cdsDisabled, cdsFocused, cdsHot };
using TCustomDrawState = TSet<TCustomDrawStateFlag, 8>;

// One row as the fetch callback fills it.
class TListItem : public TPersistent {
 public:
  TListItem(TCustomListView* AOwner, int32_t AIndex) : FOwner(AOwner), FIndex(AIndex) {}

  TCustomListView* GetListView() const { return FOwner; }
  int32_t GetIndex() const { return FIndex; }
  const QString& GetCaption() const { return FCaption; }
  void SetCaption(const QString& Value) { FCaption = Value; }
  int32_t GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value) { FImageIndex = Value; }
  int32_t GetOverlayIndex() const { return FOverlayIndex; }
  void SetOverlayIndex(int32_t Value) { FOverlayIndex = Value; }
  int32_t GetStateIndex() const { return FStateIndex; }
  void SetStateIndex(int32_t Value) { FStateIndex = Value; }
  bool GetCut() const { return FCut; }
  void SetCut(bool Value) { FCut = Value; }
  QStringList& GetSubItems() { return FSubItems; }

  // States kept by the control, not by the row object.
  bool GetSelected() const;
  void SetSelected(bool Value);
  bool GetFocused() const;
  void SetFocused(bool Value);
  bool GetDropTarget() const;
  void SetDropTarget(bool Value);
  // Client rectangle of a part of the row; empty while the row is not laid out.
  QRect DisplayRect(TDisplayCode Code) const;
  void MakeVisible(bool PartialOK);
  // Opens the in-place editor (when the edit query allows it).
  bool EditCaption();

 private:
  friend class TCustomListView;
  TCustomListView* FOwner;
  int32_t FIndex;
  QString FCaption;
  int32_t FImageIndex = -1;
  int32_t FOverlayIndex = -1;
  int32_t FStateIndex = -1;
  bool FCut = false;
  QStringList FSubItems;
};

class TListColumns;

class TListColumn : public TPersistent {
 public:
  explicit TListColumn(TListColumns* AOwner) : FOwner(AOwner) {}

  int32_t GetIndex() const;
  const QString& GetCaption() const { return FCaption; }
  void SetCaption(const QString& Value);
  int32_t GetTag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool GetAutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // The width shown on screen.
  int32_t GetWidth() const;
  void SetWidth(int32_t Value);
  int32_t GetMinWidth() const { return FMinWidth; }
  void SetMinWidth(int32_t Value);
  int32_t GetMaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t Value);
  int32_t GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value) { FImageIndex = Value; }

 private:
  friend class TListColumns;
  friend class TCustomListView;
  int32_t Clamp(int32_t Value) const;
  TListColumns* FOwner;
  QString FCaption;
  int32_t FTag = 0;
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = false;
  int32_t FWidth = 50;
  int32_t FMinWidth = 0;
  int32_t FMaxWidth = 0;
  int32_t FImageIndex = -1;
};

class TListColumns : public TPersistent {
 public:
  explicit TListColumns(TCustomListView* AOwner) : FOwner(AOwner) {}
  ~TListColumns() override;

  TCustomListView* GetOwner() const { return FOwner; }
  TListColumn* Add();
  void Clear();
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  TListColumn* GetItem(int32_t Index) const;
  int32_t IndexOf(const TListColumn* Column) const;
  // Changes inside the bracket reach the screen once, when it closes.
  void BeginUpdate();
  void EndUpdate();
  int32_t GetUpdateCount() const { return FUpdateCount; }

 private:
  friend class TListColumn;
  void Changed(bool Structure);
  TCustomListView* FOwner;
  std::vector<std::unique_ptr<TListColumn>> FItems;
  int32_t FUpdateCount = 0;
  bool FStructureChanged = false;
  bool FChanged = false;
};

using TLVColumnClickEvent = std::function<void(TObject* Sender, TListColumn* Column)>;
enum TItemChange : uint8_t { ctText, ctImage, ctState };
// A row's state changes (selection, focus): OnChanging, then OnChange, once per change of
// the selection, with the focused row (or nullptr). OnChanging cannot hold the change back:
// the list has already changed when the view reports it. Rows of an owner-data list are not
// inserted or deleted one by one, so OnInsert and OnDeletion are raised only by descendants
// that keep rows of their own.
using TLVChangeEvent = std::function<void(TObject* Sender, TListItem* Item, TItemChange Change)>;
using TLVChangingEvent = std::function<void(TObject* Sender, TListItem* Item, TItemChange Change, bool& AllowChange)>;
using TLVDeletedEvent = std::function<void(TObject* Sender, TListItem* Item)>;
using TLVEditingEvent = std::function<void(TObject* Sender, TListItem* Item, bool& AllowEdit)>;
using TLVEditedEvent = std::function<void(TObject* Sender, TListItem* Item, QString& S)>;

class TCustomListView : public TControl {
 public:
  explicit TCustomListView(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  ~TCustomListView() override;

  // The control's widget, to be placed into a window's layout.
  QWidget* GetWidget() const override;

  const TLVChangeEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TLVChangeEvent Value) { FOnChange = std::move(Value); }
  const TLVChangingEvent& GetOnChanging() const { return FOnChanging; }
  void SetOnChanging(TLVChangingEvent Value) { FOnChanging = std::move(Value); }
  const TLVDeletedEvent& GetOnDeletion() const { return FOnDeletion; }
  void SetOnDeletion(TLVDeletedEvent Value) { FOnDeletion = std::move(Value); }
  const TLVDeletedEvent& GetOnInsert() const { return FOnInsert; }
  void SetOnInsert(TLVDeletedEvent Value) { FOnInsert = std::move(Value); }
  // Shows the control inside Parent (or as its own window with nullptr).
  void SetParentWidget(QWidget* Parent);
  // The window handle; made on first request (CreateWnd runs then).
  HWND GetHandle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded() { GetHandle(); }
  void WidgetShown() override { HandleNeeded(); }
  // Frees the window handle (DestroyWnd runs first).
  void DestroyHandle();

  bool GetOwnerData() const { return FOwnerData; }
  void SetOwnerData(bool Value) { FOwnerData = Value; }
  int32_t GetItemsCount() const { return FCount; }
  // The row count of the owner-data list; rows are asked for again.
  void SetItemsCount(int32_t Value);
  // The row object of row Index, filled by the fetch callback; nullptr outside the rows.
  TListItem* GetItem(int32_t Index);
  // Row bracket: painting waits until the last one ends.
  void BeginItemsUpdate();
  void EndItemsUpdate();
  TListColumns* GetColumns() const { return FColumns.get(); }

  TViewStyle GetViewStyle() const { return FViewStyle; }
  virtual void SetViewStyle(TViewStyle Value);
  bool GetMultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value);
  bool GetHideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value) { FHideSelection = Value; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool GetRowSelect() const { return FRowSelect; }
  void SetRowSelect(bool Value) { FRowSelect = Value; }
  bool GetShowColumnHeaders() const { return FShowColumnHeaders; }
  void SetShowColumnHeaders(bool Value);
  TCustomImageList* GetSmallImages() const { return FSmallImages; }
  void SetSmallImages(TCustomImageList* Value);
  TCustomImageList* GetLargeImages() const { return FLargeImages; }
  void SetLargeImages(TCustomImageList* Value);
  TCustomImageList* GetStateImages() const { return FStateImages; }
  void SetStateImages(TCustomImageList* Value);
  // Overlay images: a row whose overlay index is i (0 or more) has image i drawn over the
  // lower left corner of its icon. An empty vector takes them away.
  void SetOverlayIcons(std::vector<QIcon> Icons);
  QIcon OverlayImage(int32_t Index) const;
  // State images drawn by the program itself, used when no state image list is set; an
  // empty vector takes them away.
  void SetStateIcons(std::vector<QIcon> Icons, QSize Size);
  bool HasStateImages() const { return FStateImages || !FStateIcons.empty(); }
  QIcon StateImage(int32_t Index) const;
  QSize StateImageSize() const;

  // The first selected row (lowest index), or nullptr; setting nullptr deselects every row,
  // setting a row makes it the only selected one.
  TListItem* GetSelected();
  void SetSelected(TListItem* Item);
  TListItem* GetItemFocused();
  void SetItemFocused(TListItem* Item);
  int32_t GetSelCount() const;
  // Selected rows in ascending order.
  std::vector<int32_t> SelectedIndices() const;
  // The selected row at Index in ascending order, or -1. The selection is put in order once
  // after each change of it, so asking for every selected row in turn is one pass.
  int32_t SelectedIndex(int32_t Index) const;
  bool IsRowSelected(int32_t Index) const;
  void SetRowSelected(int32_t Index, bool Value);
  // Makes Rows (any order, repeats allowed) the whole selection in one step: one change of
  // the selection, whatever their number.
  void SetSelectedRows(const std::vector<int32_t>& Rows);
  // Every row selected, in one step.
  void SelectAll();
  int32_t GetFocusedIndex() const;
  void SetFocusedIndex(int32_t Index);
  int32_t GetDropTargetIndex() const { return FDropTarget; }
  void SetDropTargetIndex(int32_t Index);
  // The row at a client point, or nullptr.
  TListItem* GetItemAt(int32_t X, int32_t Y);
  QRect RowDisplayRect(int32_t Index, TDisplayCode Code) const;
  void MakeRowVisible(int32_t Index, bool PartialOK);
  bool EditRow(int32_t Index);
  bool IsEditing() const;
  // The first row shown at the top of the client area (-1 without rows); setting scrolls
  // that row to the top as far as the view allows.
  int32_t GetTopIndex() const;
  void SetTopIndex(int32_t Index);
  // Client points (the rows' viewport) and screen points.
  QPoint ScreenToClient(const QPoint& P) const;
  QPoint ClientToScreen(const QPoint& P) const;
  // A picture of the row as it is drawn, for the image a drag shows.
  QPixmap CreateDragImage(int32_t Index);
  // The nearest row beside Index on screen in a direction (Dx, Dy each -1, 0 or 1); -1
  // when none is there.
  int32_t RowInDirection(int32_t Index, int Dx, int Dy) const;
  // The client area: the rows' viewport.
  QRect GetClientRect() const;
  int32_t ClientWidth() const { return GetClientRect().width(); }
  // The pixel width of Text in the control's font.
  int32_t TextWidth(const QString& Text) const;

  // Drops the row objects and paints again, so every shown row is fetched anew.
  void Repaint();
  void Invalidate() { Repaint(); }
  // Paints the header again.
  void InvalidateHeader();
  // A line shown in the middle of the rows' area while the list has no rows ("Reading…",
  // why a folder cannot be shown); empty shows nothing.
  const QString& GetStatusText() const { return FStatusText; }
  void SetStatusText(const QString& Value);
  // The header's widget, or nullptr outside report style's lifetime.
  QWidget* GetHeaderWidget() const;
  // The rectangle of header item Index in header coordinates.
  QRect HeaderItemRect(int32_t Index) const;
  int32_t HeaderItemAt(const QPoint& P) const;

  const TNotifyEvent& GetOnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
  const TNotifyEvent& GetOnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(TNotifyEvent Value) { FOnDblClick = std::move(Value); }
  const TLVColumnClickEvent& GetOnColumnClick() const { return FOnColumnClick; }
  void SetOnColumnClick(TLVColumnClickEvent Value) { FOnColumnClick = std::move(Value); }
  const TLVEditingEvent& GetOnEditing() const { return FOnEditing; }
  void SetOnEditing(TLVEditingEvent Value) { FOnEditing = std::move(Value); }
  const TLVEditedEvent& GetOnEdited() const { return FOnEdited; }
  void SetOnEdited(TLVEditedEvent Value) { FOnEdited = std::move(Value); }

  // Window procedure of the control; descendants handle their messages and call the base.
  // The base answers WM_CHAR with the incremental search below.
  virtual void WndProc(TMessage& Message);
  // Type-ahead: the characters typed within the keyboard interval form a prefix that is
  // looked for from the focused row on (the row after it when a single character is typed
  // again), through OwnerDataFind with ifPartialString, wrapping to the top; the row found
  // becomes the only selected one, focused and scrolled into view. No match changes nothing.
  void IncrementalSearch(QChar C);

 protected:
  friend class TListViewHost;
  friend class TListViewModel;
  friend class TListHeader;
  friend class TListDelegate;
  template <class> friend class TRowsView;
  friend class TListItem;
  friend class TListColumns;
  virtual void CreateWnd() {}
  virtual void DestroyWnd() {}
  virtual TListItem* CreateListItem(int32_t Index) { return new TListItem(this, Index); }
  // Owner-data callbacks: fill the row; find a row (-1 for none); rows From..To changed state.
  virtual bool OwnerDataFetch(TListItem* Item) { return true; }
  virtual int32_t OwnerDataFind(TItemFind Find, const QString& FindString, const void* FindData, int32_t StartIndex) {
    return -1;
  }
  virtual bool OwnerDataStateChange(int32_t StartIndex, int32_t EndIndex, TItemStates OldState,
                                    TItemStates NewState) {
    return false;
  }
  // A row's selected state changed (one call per change of the selection).
  virtual void SelectionChanged() {}
  // A key pressed in the rows that is not a typed character (F-keys, arrows, ...); Key is
  // the platform's virtual key code, set to 0 when handled.
  virtual void KeyDown(uint16_t& Key, bool Shift, bool Ctrl) {}
  // The in-place editor has opened on Text: how many characters from the start are selected
  // (all of them by default).
  virtual int32_t EditSelectionLength(TListItem* Item, const QString& Text) { return static_cast<int32_t>(Text.size()); }
  // The user asks to end the edit with Text; an exception refuses it: its message is shown
  // and the editor stays open with the text typed.
  virtual void ValidateEdit(TListItem* Item, const QString& Text) {}
  virtual bool IsCustomDrawn() { return false; }
  // Lets the owner change the drawing state of row Item before it is drawn.
  virtual void CustomDrawItem(TListItem* Item, TCustomDrawState& State) {}
  virtual bool CanEdit(TListItem* Item);
  virtual void Edit(TListItem* Item, QString& S);
  virtual void Click();
  virtual void DblClick();
  virtual void ColClick(TListColumn* Column);
  virtual void MouseUp(TMouseButton Button, int32_t X, int32_t Y) {}
  // The user began to drag Item (and the other selected rows) with the mouse.
  virtual void BeginDrag(TListItem* Item) {}
  // The control's size changed (new client size).
  virtual void Resize() {}
  // Header items: drawn by the owner when this answers true.
  virtual bool DrawHeaderItem(QPainter& Painter, int32_t Index, const QRect& Rect, TOwnerDrawState State) {
    return false;
  }
  // The user changed a column's width, Tracking while the divider is dragged.
  virtual void HeaderWidthChanged(int32_t Index, int32_t Width, bool Tracking) {}
  virtual void HeaderMouseMove(const QPoint& P) {}
  virtual void HeaderMouseLeave() {}
  // Spreads the client width over the AutoSize columns.
  void AdjustAutoSizeColumns();

 private:
  friend class TListColumn;
  void ColumnsChanged(bool Structure);
  void UpdateViewMode();
  void ClearRowCache();
  TListItem* FetchRow(int32_t Index);
  // The selected rows in ascending order, each once; made again only after the selection
  // or the rows changed.
  const std::vector<int32_t>& SelectedRows() const;
  void SelectionOutdated() { FSelectedRowsKnown = false; }

  // The widget; a window it was put into may free it first.
  QPointer<TListViewHost> FHost;
  std::unique_ptr<TListColumns> FColumns;
  std::unordered_map<int32_t, std::unique_ptr<TListItem>> FRows;
  HWND FHandle = nullptr;
  bool FOwnerData = false;
  TLVChangeEvent FOnChange;
  TLVChangingEvent FOnChanging;
  TLVDeletedEvent FOnDeletion, FOnInsert;
  void RaiseStateChange();
  int32_t FCount = 0;
  int32_t FItemsUpdate = 0;
  int32_t FDropTarget = -1;
  TViewStyle FViewStyle = vsIcon;
  bool FMultiSelect = false;
  mutable std::vector<int32_t> FSelectedRows;
  mutable bool FSelectedRowsKnown = false;
  bool FHideSelection = true;
  bool FReadOnly = false;
  bool FRowSelect = false;
  bool FShowColumnHeaders = true;
  TCustomImageList* FSmallImages = nullptr;
  TCustomImageList* FLargeImages = nullptr;
  TCustomImageList* FStateImages = nullptr;
  std::vector<QIcon> FStateIcons;
  QSize FStateIconSize;
  std::vector<QIcon> FOverlayIcons;
  QString FSearchText;
  QString FStatusText;
  qint64 FSearchTime = 0;
  TNotifyEvent FOnClick;
  TNotifyEvent FOnDblClick;
  TLVColumnClickEvent FOnColumnClick;
  TLVEditingEvent FOnEditing;
  TLVEditedEvent FOnEdited;
};
