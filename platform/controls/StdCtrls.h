// The standard controls of a window: buttons, labels, edit fields, group boxes, panels,
// splitters, page controls with their tab sheets, and a report list of plain rows. Each
// is a control over a Qt widget, with the published properties its stored descriptions use.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/controls/Controls.h"
#include "platform/controls/ListView.h"

class QPushButton;
class QLabel;
class QSizeGrip;
class QToolButton;
class QLineEdit;
class QGroupBox;
class QFrame;
class QTabWidget;
class QTreeWidget;

class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner);
  ~TButton() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;

  bool GetDefault() const { return FDefault; }
  void SetDefault(bool Value);
  // The button Escape presses in its form.
  bool GetCancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  // A click ends the modal run of the button's form with this result (mrNone: it does not).
  int32_t GetModalResult() const { return FModalResult; }
  void SetModalResult(int32_t Value) { FModalResult = Value; }
  // Presses the button as a click would (disabled buttons do nothing).
  void PerformClick();

 protected:
  void ApplyCaption() override;
  bool RaisesOwnClick() const override { return true; }
  void Click() override;

 private:
  QPushButton* FButton;  // owned by the control
  bool FDefault = false;
  bool FCancel = false;
  int32_t FModalResult = 0;
};

// A small flat button with a picture and no caption, as on tool bars.
class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;
  void SetGlyph(const QPixmap& Glyph);
  bool GetFlat() const { return FFlat; }
  void SetFlat(bool Value);
  void PerformClick();

 protected:
  bool RaisesOwnClick() const override { return true; }

 private:
  QToolButton* FButton;  // owned by the control
  bool FFlat = false;
};

// A bar along the bottom of a form: either one simple text, or panels side by side; with
// a size grip in its corner when asked.
class TStatusBar : public TControl {
 public:
  explicit TStatusBar(TComponent* AOwner);
  ~TStatusBar() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;
  bool GetSimplePanel() const { return FSimplePanel; }
  void SetSimplePanel(bool Value);
  QString GetSimpleText() const { return FSimpleText; }
  void SetSimpleText(const QString& Value);
  bool GetSizeGrip() const { return FSizeGrip; }
  void SetSizeGrip(bool Value);
  // The panels: their number, and each one's text and width.
  int32_t GetPanelCount() const { return static_cast<int32_t>(FPanels.size()); }
  void SetPanelCount(int32_t Value);
  QString GetPanelText(int32_t Index) const;
  void SetPanelText(int32_t Index, const QString& Text);
  void SetPanelWidth(int32_t Index, int32_t Width);
  // What the bar shows now: the simple text, or the panels' texts.
  QString VisibleText() const;

 private:
  friend class TStatusBarWidget;
  void Layout();
  QWidget* FBar;  // owned by the control
  QLabel* FSimple;
  QSizeGrip* FGrip;
  std::vector<QLabel*> FPanels;
  bool FSimplePanel = false;
  bool FSizeGrip = true;
  QString FSimpleText;
};

// A button with a picture beside its caption.
class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  TBitmap* GetGlyph() const { return FGlyph.get(); }

 private:
  void GlyphChanged();
  std::unique_ptr<TBitmap> FGlyph;
};

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);
  ~TLabel() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;

  bool GetAutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);

 protected:
  void ApplyCaption() override;

 private:
  QLabel* FLabel;  // owned by the control
  bool FAutoSize = true;
};

class TEdit : public TControl {
 public:
  explicit TEdit(TComponent* AOwner);
  ~TEdit() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;

  QString GetText() const;
  void SetText(const QString& Value);
  bool GetReadOnly() const;
  void SetReadOnly(bool Value);
  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

 protected:
  virtual void Change();

 private:
  QLineEdit* FEdit;  // owned by the control
  TNotifyEvent FOnChange;
};

class TGroupBox : public TControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
  ~TGroupBox() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;

 protected:
  void ApplyCaption() override;

 private:
  QGroupBox* FBox;  // owned by the control
};

enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
template <>
inline const TEnumInfo& EnumInfo<TPanelBevel>() {
  static const TEnumInfo info{"TPanelBevel", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}};
  return info;
}

class TPanel : public TControl {
 public:
  explicit TPanel(TComponent* AOwner);
  ~TPanel() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;

  TPanelBevel GetBevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TPanelBevel Value);

 protected:
  void ApplyCaption() override;

 private:
  QFrame* FFrame;  // owned by the control
  TPanelBevel FBevelOuter = bvRaised;
};

// A bar between two aligned controls; dragging it resizes the control before it.
class TSplitter : public TControl {
 public:
  explicit TSplitter(TComponent* AOwner);
  ~TSplitter() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;

  int32_t GetMinSize() const { return FMinSize; }
  void SetMinSize(int32_t Value) { FMinSize = Value; }
  // The control the bar resizes: the one aligned the same way that ends where it starts.
  TControl* FindControl() const;
  // Moves the bar by Delta pixels (a drag does this), within the minimum sizes.
  void MoveBy(int32_t Delta);

 private:
  class TBar;
  TBar* FBar;  // owned by the control
  int32_t FMinSize = 30;
};

class TPageControl;

class TTabSheet : public TControl {
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;

  TPageControl* GetPageControl() const;
  int32_t GetPageIndex() const;
  const TNotifyEvent& GetOnShow() const { return FOnShow; }
  void SetOnShow(TNotifyEvent Value) { FOnShow = std::move(Value); }
  virtual void DoShow();

 protected:
  void ApplyCaption() override;

 private:
  QWidget* FPage;  // owned by the control
  TNotifyEvent FOnShow;
};

class TPageControl : public TControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;

  int32_t GetPageCount() const;
  TTabSheet* GetPage(int32_t Index) const;
  TTabSheet* GetActivePage() const;
  void SetActivePage(TTabSheet* Value);
  int32_t GetActivePageIndex() const;
  void SetActivePageIndex(int32_t Value);
  const TNotifyEvent& GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

 protected:
  void InsertChildWidget(TControl* Child, QWidget* Widget) override;
  bool PlacesChildren() const override { return true; }
  void Loaded() override;

 private:
  friend class TTabSheet;
  void PageShown(int Index);
  QTabWidget* FTabs;  // owned by the control
  TTabSheet* FPendingActive = nullptr;
  TNotifyEvent FOnChange;
};

// A report list of plain rows: a caption and sub-item texts per row.
class TListViewRow {
 public:
  const QString& GetCaption() const { return FCaption; }
  const QStringList& GetSubItems() const { return FSubItems; }

 private:
  friend class TListView;
  QString FCaption;
  QStringList FSubItems;
};

class TListViewColumn : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  const QString& GetCaption() const { return FCaption; }
  void SetCaption(const QString& Value);
  int32_t GetWidth() const { return FWidth; }
  void SetWidth(int32_t Value);

 private:
  QString FCaption;
  int32_t FWidth = 50;
};

class TListView : public TControl {
 public:
  explicit TListView(TComponent* AOwner);
  ~TListView() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  QWidget* GetWidget() const override;

  TCollection* GetColumns() const { return FColumns.get(); }
  TViewStyle GetViewStyle() const { return FViewStyle; }
  void SetViewStyle(TViewStyle Value) { FViewStyle = Value; }
  int32_t GetRowCount() const;
  // Appends a row and answers its index.
  int32_t AddRow(const QString& Caption, const QStringList& SubItems);
  void DeleteRow(int32_t Index);
  TListViewRow GetRow(int32_t Index) const;
  void Clear();
  // Scrolls the row into view (a partly visible row is enough when PartialOK).
  void MakeVisible(int32_t Index, bool PartialOK);
  // The first and last rows whose area is on screen, -1 when none.
  int32_t TopRow() const;

 private:
  friend class TListViewColumn;
  void ColumnsChanged();
  QTreeWidget* FTree;  // owned by the control
  std::unique_ptr<TCollection> FColumns;
  TViewStyle FViewStyle = vsIcon;
};

// Registers the classes above (and TForm) so that stored descriptions can name them.
void RegisterStdControls();
