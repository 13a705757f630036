// The control library's extended combo box over Qt Widgets: entries with an image, a
// selected image, an overlay image and an indent, an editable text field (or a fixed list),
// bulk updates, and a window handle that answers the combo box messages.
//
// The entries are a collection (TComboExItems) held by the strings object
// (TComboBoxExStrings), which decides the class of the entries it makes. Each entry is one
// row of the Qt combo box; a change of an entry reaches its row at once, or once for the
// whole collection when a bulk update of the entries ends.
//
// Images come from an image list handle given with CBEM_SETIMAGELIST. The control does not
// own the list: its owner keeps it alive while it is set, and sets 0 before freeing it.
//
// User actions reach the control's virtual operations (Select, Change, KeyDown ...). An
// exception that leaves one of them goes to the application's exception handling, never
// through Qt's event dispatch.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "platform/controls/Controls.h"
#include "platform/controls/IconHandles.h"
#include "platform/runtime/Classes.h"
#include "platform/runtime/Collections.h"
#include "platform/runtime/TypInfo.h"
#include "platform/system/Messages.h"
#include "platform/system/Sets.h"

class QIcon;
class QWidget;
class TComboBoxExHost;
class TComboBoxExStrings;
class TComboExItems;
class TCustomComboBoxEx;

// Combo box messages.
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETDROPPEDWIDTH = 0x015F;
constexpr UINT CB_SETDROPPEDWIDTH = 0x0160;
constexpr UINT CBEM_SETIMAGELIST = WM_USER + 2;
constexpr UINT CBEM_GETIMAGELIST = WM_USER + 3;
constexpr LRESULT CB_ERR = -1;

// Virtual key codes the control reports for the keys Qt names differently.
constexpr uint16_t VK_BACK = 8;
constexpr uint16_t VK_TAB = 9;
constexpr uint16_t VK_RETURN = 13;
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_PRIOR = 33;
constexpr uint16_t VK_NEXT = 34;
constexpr uint16_t VK_END = 35;
constexpr uint16_t VK_HOME = 36;
constexpr uint16_t VK_LEFT = 37;
constexpr uint16_t VK_UP = 38;
constexpr uint16_t VK_RIGHT = 39;
constexpr uint16_t VK_DOWN = 40;
constexpr uint16_t VK_DELETE = 46;
constexpr uint16_t VK_F2 = 113;
constexpr uint16_t VK_F4 = 115;

enum TComboBoxExStyle : uint8_t { csExDropDown, csExSimple, csExDropDownList };
enum TComboBoxExStyleEx : uint8_t {
  csExCaseSensitive,
  csExNoEditImage,
  csExNoEditImageIndent,
  csExNoSizeLimit,
  csExPathWordBreak
};
using TComboBoxExStyles = TSet<TComboBoxExStyleEx, 8>;

template <>
inline const TEnumInfo& EnumInfo<TComboBoxExStyle>() {
  static const TEnumInfo info{"TComboBoxExStyle", {"csExDropDown", "csExSimple", "csExDropDownList"}};
  return info;
}
template <>
inline const TEnumInfo& EnumInfo<TComboBoxExStyleEx>() {
  static const TEnumInfo info{"TComboBoxExStyleEx", {"csExCaseSensitive", "csExNoEditImage", "csExNoEditImageIndent",
                                                     "csExNoSizeLimit", "csExPathWordBreak"}};
  return info;
}

// Pixels per step of an entry's indent.
constexpr int kComboExIndentWidth = 10;

// One entry: caption, image, selected image (shown while the entry is the highlighted or
// current one), overlay image (1 and up; 0 and -1 are none) and indent in steps.
class TComboExItem : public TCollectionItem {
 public:
  explicit TComboExItem(TCollection* Collection) : TCollectionItem(Collection) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  const QString& GetCaption() const { return FCaption; }
  void SetCaption(const QString& Value);
  int32_t GetImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Value);
  int32_t GetSelectedImageIndex() const { return FSelectedImageIndex; }
  void SetSelectedImageIndex(int32_t Value);
  int32_t GetOverlayImageIndex() const { return FOverlayImageIndex; }
  void SetOverlayImageIndex(int32_t Value);
  int32_t GetIndent() const { return FIndent; }
  void SetIndent(int32_t Value);
  void* GetData() const { return FData; }
  void SetData(void* Value) { FData = Value; }
  QString GetDisplayName() const override { return FCaption; }

 private:
  QString FCaption;
  int32_t FImageIndex = -1;
  int32_t FSelectedImageIndex = -1;
  int32_t FOverlayImageIndex = -1;
  int32_t FIndent = 0;
  void* FData = nullptr;
};

// The entries of one control, in row order.
class TComboExItems : public TCollection {
 public:
  TComboExItems(TCustomComboBoxEx* AOwner, TComboBoxExStrings* AStrings);
  ~TComboExItems() override;
  TCustomComboBoxEx* GetComboBox() const { return FCombo; }
  TComboExItem* GetItems(int32_t Index) const { return static_cast<TComboExItem*>(GetItem(Index)); }
  TComboExItem* AddItem(const QString& Caption, int32_t ImageIndex = -1, int32_t SelectedImageIndex = -1,
                        int32_t OverlayImageIndex = -1, int32_t Indent = 0, void* Data = nullptr);

 protected:
  void Update(TCollectionItem* Item) override;
  void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

 private:
  friend class TCustomComboBoxEx;
  bool IsShown() const;
  TCustomComboBoxEx* FCombo;
};

// The control's strings: the captions of the entries, and the maker of the entries. A
// descendant that makes entries of its own class overrides CreateItem.
class TComboBoxExStrings {
 public:
  explicit TComboBoxExStrings(TCustomComboBoxEx* AOwner);
  virtual ~TComboBoxExStrings();
  TComboBoxExStrings(const TComboBoxExStrings&) = delete;
  TComboBoxExStrings& operator=(const TComboBoxExStrings&) = delete;

  virtual TComboExItem* CreateItem(TCollection* Collection) { return new TComboExItem(Collection); }

  TComboExItems* GetItemsEx() const { return FItems.get(); }
  int32_t GetCount() const { return FItems->GetCount(); }
  QString Get(int32_t Index) const { return FItems->GetItems(Index)->GetCaption(); }
  int32_t Add(const QString& S);
  void Delete(int32_t Index) { FItems->Delete(Index); }
  void Clear() { FItems->Clear(); }
  int32_t IndexOf(const QString& S) const;
  // Bulk update of the strings: the control is not repainted until the last one ends.
  void BeginUpdate();
  void EndUpdate();
  int32_t GetUpdateCount() const { return FUpdateCount; }

 private:
  TCustomComboBoxEx* FCombo;
  std::unique_ptr<TComboExItems> FItems;
  int32_t FUpdateCount = 0;
};

class TCustomComboBoxEx : public TControl {
 public:
  explicit TCustomComboBoxEx(TComponent* AOwner);
  ~TCustomComboBoxEx() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // The control's widget, to be placed into a window's layout.
  QWidget* GetWidget() const override;
  // Shows the control inside Parent (or as its own window with nullptr).
  void SetParentWidget(QWidget* Parent);
  // The window handle; made on first request (CreateWnd runs then).
  HWND GetHandle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded() { GetHandle(); }
  void WidgetShown() override { HandleNeeded(); }
  // Frees the window handle (DestroyWnd runs first).
  void DestroyHandle();

  TComboBoxExStrings* GetItems() const { return FStrings.get(); }
  TComboExItems* GetItemsEx() const { return FStrings->GetItemsEx(); }
  int32_t GetItemIndex() const;
  // -1 selects nothing and empties the text field.
  void SetItemIndex(int32_t Value);
  QString GetText() const;
  void SetText(const QString& Value);
  bool GetDroppedDown() const;
  void SetDroppedDown(bool Value);

  TComboBoxExStyle GetStyle() const { return FStyle; }
  void SetStyle(TComboBoxExStyle Value);
  TComboBoxExStyles GetStyleEx() const { return FStyleEx; }
  void SetStyleEx(TComboBoxExStyles Value) { FStyleEx = Value; }
  int32_t GetItemHeight() const { return FItemHeight; }
  void SetItemHeight(int32_t Value);
  int32_t GetMaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t Value);
  int32_t GetDropDownCount() const { return FDropDownCount; }
  void SetDropDownCount(int32_t Value);
  bool GetEnabled() const;
  void SetEnabled(bool Value);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool Value);
  QString GetHint() const;
  void SetHint(const QString& Value);
  bool GetShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);
  bool GetTabStop() const;
  void SetTabStop(bool Value);
  // The image list handle set with CBEM_SETIMAGELIST (not owned).
  HIMAGELIST GetImageList() const { return FImages; }

  // Repaints later / now.
  void Invalidate();
  void Repaint();

  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
  const TNotifyEvent& GetOnSelect() const { return FOnSelect; }
  void SetOnSelect(TNotifyEvent Value) { FOnSelect = std::move(Value); }
  const TNotifyEvent& GetOnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
  const TNotifyEvent& GetOnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(TNotifyEvent Value) { FOnDblClick = std::move(Value); }
  const TNotifyEvent& GetOnDropDown() const { return FOnDropDown; }
  void SetOnDropDown(TNotifyEvent Value) { FOnDropDown = std::move(Value); }
  const TNotifyEvent& GetOnEnter() const { return FOnEnter; }
  void SetOnEnter(TNotifyEvent Value) { FOnEnter = std::move(Value); }
  const TNotifyEvent& GetOnExit() const { return FOnExit; }
  void SetOnExit(TNotifyEvent Value) { FOnExit = std::move(Value); }
  const TNotifyEvent& GetOnBeginEdit() const { return FOnBeginEdit; }
  void SetOnBeginEdit(TNotifyEvent Value) { FOnBeginEdit = std::move(Value); }
  const TNotifyEvent& GetOnEndEdit() const { return FOnEndEdit; }
  void SetOnEndEdit(TNotifyEvent Value) { FOnEndEdit = std::move(Value); }
  const TKeyEvent& GetOnKeyDown() const { return FOnKeyDown; }
  void SetOnKeyDown(TKeyEvent Value) { FOnKeyDown = std::move(Value); }
  const TKeyEvent& GetOnKeyUp() const { return FOnKeyUp; }
  void SetOnKeyUp(TKeyEvent Value) { FOnKeyUp = std::move(Value); }
  const TKeyPressEvent& GetOnKeyPress() const { return FOnKeyPress; }
  void SetOnKeyPress(TKeyPressEvent Value) { FOnKeyPress = std::move(Value); }

  virtual void WndProc(TMessage& Message);

  // The image of an index of the image list, or a null icon.
  QIcon ImageIcon(int32_t Index) const;
  // The picture of an entry: its image (or selected image) with its overlay drawn over it.
  QIcon EntryIcon(const TComboExItem* Item, bool Selected) const;

 protected:
  // Replaces the strings object (and with it every entry).
  void SetStrings(std::unique_ptr<TComboBoxExStrings> Value);
  virtual void CreateWnd() {}
  virtual void DestroyWnd() {}
  // The user chose an entry: OnSelect, or OnChange when no OnSelect is assigned.
  virtual void Select();
  // The user changed the text.
  virtual void Change();
  virtual void Click();
  virtual void DblClick();
  virtual void DropDown();
  virtual void DoEnter();
  virtual void DoExit();
  virtual void BeginEdit();
  virtual void EndEdit();
  // A key went down; setting Key to 0 swallows it.
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(QChar& Key);

 private:
  friend class TComboBoxExHost;
  friend class TComboBoxExStrings;
  friend class TComboExItems;
  // Runs a reaction to the user; an exception goes to the application's handler.
  template <class F>
  void Guarded(F&& Action);
  TComboExItem* MakeEntry(TComboBoxExStrings* Strings, TCollection* Collection);
  void MakeRow(TComboExItem* Item);
  void RowChanged(TComboExItem* Item);
  void RemoveRow(int32_t Index);
  void SyncRows();
  void ApplyDroppedWidth();
  void StringsUpdate(bool Begin);

  QPointer<TComboBoxExHost> FHost;
  HWND FHandle = nullptr;
  std::unique_ptr<TComboBoxExStrings> FStrings;
  HIMAGELIST FImages = nullptr;
  TComboBoxExStyle FStyle = csExDropDown;
  TComboBoxExStyles FStyleEx;
  int32_t FItemHeight = 0;
  int32_t FMaxLength = 0;
  int32_t FDropDownCount = 8;
  int32_t FDroppedWidth = 0;
  bool FShowHint = false;
  bool FVisible = true;
  QString FHint;
  int32_t FMaking = 0;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnSelect;
  TNotifyEvent FOnClick;
  TNotifyEvent FOnDblClick;
  TNotifyEvent FOnDropDown;
  TNotifyEvent FOnEnter;
  TNotifyEvent FOnExit;
  TNotifyEvent FOnBeginEdit;
  TNotifyEvent FOnEndEdit;
  TKeyEvent FOnKeyDown;
  TKeyEvent FOnKeyUp;
  TKeyPressEvent FOnKeyPress;
};
