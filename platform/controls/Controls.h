// Controls: components with a widget that sit in a window's tree of controls. A control
// has a parent control (set by the stored description that nests it), a place given by
// its bounds or its alignment and anchors, a caption, and the events every control
// raises (clicks, keys, the mouse, focus, dragging). A control whose class makes its
// widget late (the list, tree and combo box controls) is attached to the tree once the
// widget exists; everything set before is applied then.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/controls/ControlTypes.h"
#include "platform/controls/Graphics.h"
#include "platform/runtime/TypInfo.h"
#include "platform/system/Sets.h"

class QWidget;
class QEvent;
class TControl;
class TControlEvents;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // The control's own widget; null until the class has made it.
  virtual QWidget* GetWidget() const { return nullptr; }
  // Where child controls go (a group box's or a tab page's inside); the widget by default.
  virtual QWidget* ClientWidget() const { return GetWidget(); }

  TControl* GetParent() const { return FParent; }
  void SetParent(TControl* Value);
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override { return FParent; }
  void SetParentComponent(TComponent* Value) override;
  // Child controls in the order they were given this parent.
  const std::vector<TControl*>& Controls() const { return FControls; }
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

  int32_t GetLeft() const { return FBounds.x(); }
  void SetLeft(int32_t Value) { SetBounds(Value, FBounds.y(), FBounds.width(), FBounds.height()); }
  int32_t GetTop() const { return FBounds.y(); }
  void SetTop(int32_t Value) { SetBounds(FBounds.x(), Value, FBounds.width(), FBounds.height()); }
  int32_t GetWidth() const { return FBounds.width(); }
  void SetWidth(int32_t Value) { SetBounds(FBounds.x(), FBounds.y(), Value, FBounds.height()); }
  int32_t GetHeight() const { return FBounds.height(); }
  void SetHeight(int32_t Value) { SetBounds(FBounds.x(), FBounds.y(), FBounds.width(), Value); }
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  QRect BoundsRect() const { return FBounds; }
  // The size of the client area (the window's inside for a form).
  int32_t GetClientWidth() const;
  void SetClientWidth(int32_t Value);
  int32_t GetClientHeight() const;
  void SetClientHeight(int32_t Value);

  TAlign GetAlign() const { return FAlign; }
  void SetAlign(TAlign Value);
  TAnchors GetAnchors() const { return FAnchors; }
  void SetAnchors(TAnchors Value);
  const QString& GetCaption() const { return FCaption; }
  void SetCaption(const QString& Value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool Value);
  int32_t GetTabOrder() const { return FTabOrder; }
  void SetTabOrder(int32_t Value);
  bool GetTabStop() const { return FTabStop; }
  void SetTabStop(bool Value) { FTabStop = Value; }
  const QString& GetHint() const { return FHint; }
  void SetHint(const QString& Value);
  bool GetShowHint() const { return FShowHint; }
  void SetShowHint(bool Value) { FShowHint = Value; }
  TColor GetColor() const { return FColor; }
  void SetColor(TColor Value);
  bool GetParentColor() const { return FParentColor; }
  void SetParentColor(bool Value) { FParentColor = Value; }
  TFont* GetFont() const { return FFont.get(); }
  bool GetParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);
  int32_t GetTag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }

  bool Focused() const;
  void SetFocus();
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  void Invalidate();
  // Places the child controls again (alignment first, then anchors).
  void Realign();

  const TNotifyEvent& GetOnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
  const TNotifyEvent& GetOnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(TNotifyEvent Value) { FOnDblClick = std::move(Value); }
  const TNotifyEvent& GetOnEnter() const { return FOnEnter; }
  void SetOnEnter(TNotifyEvent Value) { FOnEnter = std::move(Value); }
  const TNotifyEvent& GetOnExit() const { return FOnExit; }
  void SetOnExit(TNotifyEvent Value) { FOnExit = std::move(Value); }
  const TKeyEvent& GetOnKeyDown() const { return FOnKeyDown; }
  void SetOnKeyDown(TKeyEvent Value) { FOnKeyDown = std::move(Value); }
  const TKeyPressEvent& GetOnKeyPress() const { return FOnKeyPress; }
  void SetOnKeyPress(TKeyPressEvent Value) { FOnKeyPress = std::move(Value); }
  const TKeyEvent& GetOnKeyUp() const { return FOnKeyUp; }
  void SetOnKeyUp(TKeyEvent Value) { FOnKeyUp = std::move(Value); }
  const TMouseEvent& GetOnMouseDown() const { return FOnMouseDown; }
  void SetOnMouseDown(TMouseEvent Value) { FOnMouseDown = std::move(Value); }
  const TMouseEvent& GetOnMouseUp() const { return FOnMouseUp; }
  void SetOnMouseUp(TMouseEvent Value) { FOnMouseUp = std::move(Value); }
  const TMouseMoveEvent& GetOnMouseMove() const { return FOnMouseMove; }
  void SetOnMouseMove(TMouseMoveEvent Value) { FOnMouseMove = std::move(Value); }
  // The drag events are published by the classes that raise them (a view of the shell
  // reads the stored names of its own drag events as legacy entries).
  const TDragOverEvent& GetOnDragOver() const { return FOnDragOver; }
  void SetOnDragOver(TDragOverEvent Value) { FOnDragOver = std::move(Value); }
  const TDragDropEvent& GetOnDragDrop() const { return FOnDragDrop; }
  void SetOnDragDrop(TDragDropEvent Value) { FOnDragDrop = std::move(Value); }
  const TStartDragEvent& GetOnStartDrag() const { return FOnStartDrag; }
  void SetOnStartDrag(TStartDragEvent Value) { FOnStartDrag = std::move(Value); }
  const TEndDragEvent& GetOnEndDrag() const { return FOnEndDrag; }
  void SetOnEndDrag(TEndDragEvent Value) { FOnEndDrag = std::move(Value); }

  // Fire the events; a control class calls them from its widget's signals.
  virtual void Click();
  virtual void DblClick();
  virtual void DoEnter();
  virtual void DoExit();
  virtual void KeyDown(uint16_t& Key, TShiftState Shift);
  virtual void KeyPress(QChar& Key);
  virtual void KeyUp(uint16_t& Key, TShiftState Shift);
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void DragOver(TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept);
  virtual void DragDrop(TObject* Source, int32_t X, int32_t Y);
  virtual void DoStartDrag(TObject*& DragObject);
  virtual void DoEndDrag(TObject* Target, int32_t X, int32_t Y);

  void Loaded() override;

 protected:
  // A class whose widget the control owns hands it over here; the control frees it last,
  // after its events are no longer watched.
  void TakeWidget(QWidget* Widget);
  // A class that frees its widget itself calls this first in its destructor, so that the
  // widget's last events do not reach a control that is half destroyed.
  void ReleaseWidget();
  // A class calls this once its widget exists (and again is harmless): the widget joins
  // the parent's widget and takes the bounds, caption, state and events set so far.
  void AttachWidget();
  // The widget is shown for the first time: a control that makes its window handle only
  // when asked makes it here, as a window's controls get theirs when the window shows.
  virtual void WidgetShown() {}
  // Writes the caption into the widget (a button's text, a form's title, a tab's label).
  virtual void ApplyCaption();
  // Puts a child's widget into this control; a control that places its children itself
  // (a page control's tabs) answers true from PlacesChildren and is not laid out.
  virtual void InsertChildWidget(TControl* Child, QWidget* Widget);
  virtual bool PlacesChildren() const { return false; }
  // True for a click that a control raises itself from its widget (buttons).
  virtual bool RaisesOwnClick() const { return RaisesOwn(oeClick); }
  // Events a control class raises itself from its widget; the generic ones are then not
  // raised a second time.
  enum TOwnEvent : uint8_t { oeClick = 1, oeDblClick = 2, oeKeys = 4, oeFocus = 8, oeMouse = 16 };
  void SetOwnEvents(uint8_t Events) { FOwnEvents = Events; }
  bool RaisesOwn(TOwnEvent Event) const { return (FOwnEvents & Event) != 0; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TControlEvents;
  bool FontStored() const { return !FParentFont; }
  void SyncBoundsFromWidget();
  void InsertControl(TControl* Child);
  void RemoveControl(TControl* Child);
  void ApplyBounds();
  void ParentResized();
  void RememberAnchors();

  TControl* FParent = nullptr;
  std::vector<TControl*> FControls;
  QRect FBounds;
  // The distances of anchored right and bottom edges to the parent's, kept from the last
  // placement so that a resized parent moves or stretches the control.
  int32_t FRightGap = -1;
  int32_t FBottomGap = -1;
  TAlign FAlign = alNone;
  TAnchors FAnchors = TAnchors{akLeft, akTop};
  QString FCaption;
  bool FEnabled = true;
  bool FVisible = true;
  int32_t FTabOrder = -1;
  bool FTabStop = true;
  QString FHint;
  bool FShowHint = false;
  TColor FColor = clBtnFace;
  bool FParentColor = true;
  std::unique_ptr<TFont> FFont;
  bool FParentFont = true;
  int32_t FTag = 0;
  bool FAligning = false;
  QPointer<QWidget> FAttached;
  const QWidget* FAttachedKey = nullptr;
  std::unique_ptr<QWidget> FOwnedWidget;
  bool FPlacing = false;
  uint8_t FOwnEvents = 0;
  TControl* FInsertedInto = nullptr;
  std::unique_ptr<TControlEvents> FEvents;

  TNotifyEvent FOnClick, FOnDblClick, FOnEnter, FOnExit;
  TKeyEvent FOnKeyDown, FOnKeyUp;
  TKeyPressEvent FOnKeyPress;
  TMouseEvent FOnMouseDown, FOnMouseUp;
  TMouseMoveEvent FOnMouseMove;
  TDragOverEvent FOnDragOver;
  TDragDropEvent FOnDragDrop;
  TStartDragEvent FOnStartDrag;
  TEndDragEvent FOnEndDrag;
};

using TWinControl = TControl;

// Runs an event handler from the event loop: an exception it raises goes to the
// application's exception handler (which shows its message) instead of through Qt.
void RunHandler(TObject* Sender, const std::function<void()>& Handler);

// The control whose widget is the given one or holds it; null for none.
TControl* FindControl(const QWidget* Widget);
