/*
 * Binds each control to its Qt widget and keeps the two in step. A process-wide map from widget to
 * control lets FindControl climb from any widget to its control. A TControlEvents filter on each
 * attached widget turns Qt resize, move, show, focus, key and mouse events into the control's
 * virtual event methods, run through RunHandler. FParent and FControls form the tree, and
 * AttachWidget must run once the widget exists to join it to the parent's client widget. Realign
 * lays out children by alignment, then by anchors, and FPlacing and FAligning keep the layout from
 * feeding back into itself.
 */
#include "platform/controls/Controls.h"

#include "platform/controls/Forms.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <unordered_map>

namespace {

// The control of each attached widget, for FindControl and the event filter.
std::unordered_map<const QWidget*, TControl*>& ControlOfWidget() {
  // The map is heap-allocated and never deleted, so no destruction order at exit can leave
  // ReleaseWidget erasing from a destroyed map.
  static auto* map = new std::unordered_map<const QWidget*, TControl*>;  // lives with the process
  return *map;
}

// For example, dragging with the left button while Ctrl is held gives {ssCtrl, ssLeft}. Key events
// pass no buttons and so carry only modifier flags.
TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b = Qt::NoButton) {
  TShiftState s;
  if (m & Qt::ShiftModifier) s.Include(ssShift);
  if (m & Qt::AltModifier) s.Include(ssAlt);
  if (m & Qt::ControlModifier) s.Include(ssCtrl);
  if (b & Qt::LeftButton) s.Include(ssLeft);
  if (b & Qt::RightButton) s.Include(ssRight);
  if (b & Qt::MiddleButton) s.Include(ssMiddle);
  return s;
}

// Every button other than right or middle, including extra buttons, becomes mbLeft.
TMouseButton ButtonOf(Qt::MouseButton b) {
  if (b == Qt::RightButton) return mbRight;
  if (b == Qt::MiddleButton) return mbMiddle;
  return mbLeft;
}

// The platform's virtual key code of a key: letters and digits as their upper-case
// character, the common editing and navigation keys by their codes.
uint16_t VirtualKeyOf(int key) {
  // Qt's codes for A–Z and 0–9 equal their upper-case ASCII codes, so they pass through unchanged:
  // Key_A gives 0x41.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return uint16_t(key);
  // Function keys count up from 0x70: F1 gives 0x70, F5 gives 0x74 and F24 gives 0x87.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return uint16_t(0x70 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    // Return and the keypad's Enter share one code.
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    // Every other key, punctuation included, reaches KeyDown and KeyUp as 0.
    default: return 0;
  }
}

}  // namespace

// Turns the widget's events into the control's. It watches the widget and, for a
// scrolling view, its viewport, where the mouse events arrive.
class TControlEvents : public QObject {
 public:
  // The filter holds the control without owning it. The control owns the filter through FEvents
  // and deletes it in ReleaseWidget.
  explicit TControlEvents(TControl* Control) : FControl(Control) {}

  // A scroll area delivers mouse events to its viewport rather than to itself, so the viewport is
  // watched as well. ReleaseWidget removes both filters.
  void Watch(QWidget* Widget) {
    Widget->installEventFilter(this);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(Widget)) area->viewport()->installEventFilter(this);
  }

  // It always returns false, so Qt still delivers each event to the widget and the control only
  // observes. Events are dropped once the control or its owner is being destroyed, so handlers
  // never run on a half-destroyed tree.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const TComponent* owner = FControl->GetOwner();
    if (FControl->GetComponentState().Contains(csDestroying) ||
        (owner && owner->GetComponentState().Contains(csDestroying)))
      return false;
    // An exception from any handler stops here, with the control as sender, and never unwinds
    // through Qt's event loop.
    RunHandler(FControl, [&] { Dispatch(Watched, Event); });
    return false;
  }

 private:
  void Dispatch(QObject* Watched, QEvent* Event) {
    TControl* c = FControl;
    switch (Event->type()) {
      // A resize of the client widget lays out the children again, and a resize of the outer
      // widget updates FBounds. When the two are the same widget, both happen.
      case QEvent::Resize:
        if (Watched == c->ClientWidget()) c->Realign();
        if (Watched == c->GetWidget()) c->SyncBoundsFromWidget();
        break;
      case QEvent::Move:
        if (Watched == c->GetWidget()) c->SyncBoundsFromWidget();
        break;
      case QEvent::Show:
        // FShown makes WidgetShown run on the widget's first show only, not on later hide and show
        // cycles.
        if (Watched == c->GetWidget() && !FShown) {
          FShown = true;
          c->WidgetShown();
        }
        break;
      case QEvent::FocusIn:
        // Focus changes of a viewport or client widget are ignored. A control that reports focus
        // itself sets oeFocus so that Enter and Exit are not raised twice.
        if (Watched == c->GetWidget() && !c->RaisesOwn(TControl::oeFocus)) c->DoEnter();
        break;
      case QEvent::FocusOut:
        if (Watched == c->GetWidget() && !c->RaisesOwn(TControl::oeFocus)) c->DoExit();
        break;
      case QEvent::KeyPress: {
        if (c->RaisesOwn(TControl::oeKeys)) break;
        auto* k = static_cast<QKeyEvent*>(Event);
        uint16_t key = VirtualKeyOf(k->key());
        c->KeyDown(key, ShiftOf(k->modifiers()));
        // KeyPress follows KeyDown only when the key produced text, and it gets the first
        // character of that text.
        if (!k->text().isEmpty()) {
          QChar ch = k->text().at(0);
          c->KeyPress(ch);
        }
        break;
      }
      case QEvent::KeyRelease: {
        if (c->RaisesOwn(TControl::oeKeys)) break;
        auto* k = static_cast<QKeyEvent*>(Event);
        uint16_t key = VirtualKeyOf(k->key());
        c->KeyUp(key, ShiftOf(k->modifiers()));
        break;
      }
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(Event);
        const QPoint p = m->position().toPoint();
        // FPressed is recorded before the oeMouse check, so a control that raises its own mouse
        // events still gets a Click from the release.
        FPressed = m->button() == Qt::LeftButton;
        if (c->RaisesOwn(TControl::oeMouse)) break;
        c->MouseDown(ButtonOf(m->button()), ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y());
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(Event);
        if (c->RaisesOwn(TControl::oeMouse)) {
          // With oeMouse set, only Click is derived: it needs a left release after a left press,
          // and the release position is not checked.
          if (m->button() == Qt::LeftButton && FPressed && !c->RaisesOwnClick()) c->Click();
          FPressed = false;
          break;
        }
        const QPoint p = m->position().toPoint();
        // A click needs a left press and a left release inside the widget that got the release, so
        // dragging out before releasing cancels it. MouseUp is raised before Click.
        const bool click = FPressed && m->button() == Qt::LeftButton &&
                           static_cast<QWidget*>(Watched)->rect().contains(p);
        FPressed = false;
        c->MouseUp(ButtonOf(m->button()), ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y());
        if (click && !c->RaisesOwnClick()) c->Click();
        break;
      }
      case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(Event);
        // Only a left double-click raises DblClick. The press and release before it were already
        // raised as usual.
        if (m->button() == Qt::LeftButton && !c->RaisesOwn(TControl::oeDblClick)) c->DblClick();
        break;
      }
      case QEvent::MouseMove: {
        if (c->RaisesOwn(TControl::oeMouse)) break;
        auto* m = static_cast<QMouseEvent*>(Event);
        // Coordinates are relative to the watched widget, which is the viewport for a scroll area,
        // and toPoint rounds them to integers.
        const QPoint p = m->position().toPoint();
        c->MouseMove(ShiftOf(m->modifiers(), m->buttons()), p.x(), p.y());
        break;
      }
      default:
        break;
    }
  }

  TControl* FControl;
  bool FPressed = false;
  bool FShown = false;
};

// Any exception type is caught, non-standard ones included, and handed to the application with the
// sender. Nothing is rethrown.
void RunHandler(TObject* Sender, const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    Application()->HandleException(Sender);
  }
}

// Walks up the parent chain, so a widget nested inside a control's widget, such as a viewport,
// resolves to the nearest control that has a mapped widget.
TControl* FindControl(const QWidget* Widget) {
  for (const QWidget* w = Widget; w; w = w->parentWidget()) {
    auto it = ControlOfWidget().find(w);
    if (it != ControlOfWidget().end()) return it->second;
  }
  return nullptr;
}

// Changing the font marks it as the control's own, so it is stored and no longer follows the
// parent. It is then applied to the widget if one exists.
TControl::TControl(TComponent* AOwner) : TComponent(AOwner), FFont(std::make_unique<TFont>()) {
  FFont->SetOnChange([this](TObject*) {
    FParentFont = false;
    if (QWidget* w = GetWidget()) w->setFont(FFont->ToQFont());
  });
}

// ReleaseWidget runs first, so events raised by the teardown below no longer reach this control.
TControl::~TControl() {
  ReleaseWidget();
  // Children are owned by the window, not by their parent: they only forget this parent,
  // and their widgets leave this one's, which would free them otherwise.
  for (TControl* child : FControls) {
    child->FParent = nullptr;
    // A child's widget leaves this widget here, because when this widget is freed Qt would
    // otherwise delete the child's widget along with it.
    if (child->FAttached) child->FAttached->setParent(nullptr);
  }
  FControls.clear();
  if (FParent) FParent->RemoveControl(this);
  // The owned widget is freed last, after its filters are gone and its children's widgets have
  // left it.
  FOwnedWidget.reset();
}

// Takes ownership of the widget. A widget held before is deleted at once.
void TControl::TakeWidget(QWidget* Widget) { FOwnedWidget.reset(Widget); }

void TControl::ReleaseWidget() {
  // The address is kept apart from FAttached because that QPointer turns null once the widget is
  // deleted, yet the map entry must still be erased by its address.
  if (FAttachedKey) ControlOfWidget().erase(FAttachedKey);
  FAttachedKey = nullptr;
  if (FEvents) {
    // If the widget is already gone, FAttached is null and only the filter object is deleted.
    if (FAttached) {
      FAttached->removeEventFilter(FEvents.get());
      if (auto* area = qobject_cast<QAbstractScrollArea*>(FAttached.data()))
        area->viewport()->removeEventFilter(FEvents.get());
    }
    FEvents.reset();  // its other filters go with it
  }
}

const TClassInfo& TControl::StaticClassInfo() {
  using C = TControl;
  // The last argument of a Property is its default value, and Width and Height have none. Font has
  // no setter and is stored only while ParentFont is false. Color also reads and writes colour
  // names through the Idents pair.
  static const TClassInfo info =
      TClassBuilder<C, TComponent>("TControl")
          .Property("Left", &C::GetLeft, &C::SetLeft, 0)
          .Property("Top", &C::GetTop, &C::SetTop, 0)
          .Property("Width", &C::GetWidth, &C::SetWidth)
          .Property("Height", &C::GetHeight, &C::SetHeight)
          .Property("Align", &C::GetAlign, &C::SetAlign, alNone)
          .Property("Anchors", &C::GetAnchors, &C::SetAnchors, TAnchors{akLeft, akTop})
          .Property("Caption", &C::GetCaption, &C::SetCaption, QString())
          .Property("Enabled", &C::GetEnabled, &C::SetEnabled, true)
          .Property("Visible", &C::GetVisible, &C::SetVisible, true)
          .Property("TabOrder", &C::GetTabOrder, &C::SetTabOrder, -1)
          .Property("TabStop", &C::GetTabStop, &C::SetTabStop, true)
          .Property("Hint", &C::GetHint, &C::SetHint, QString())
          .Property("ShowHint", &C::GetShowHint, &C::SetShowHint, false)
          .Property("Color", &C::GetColor, &C::SetColor, clBtnFace)
          .Idents(ColorToIdentValue, IdentToColorValue)
          .Property("ParentColor", &C::GetParentColor, &C::SetParentColor, true)
          .Property("Font", &C::GetFont, nullptr)
          .Stored(&C::FontStored)
          .Property("ParentFont", &C::GetParentFont, &C::SetParentFont, true)
          .Property("Tag", &C::GetTag, &C::SetTag, 0)
          .Property("OnClick", &C::GetOnClick, &C::SetOnClick)
          .Property("OnDblClick", &C::GetOnDblClick, &C::SetOnDblClick)
          .Property("OnEnter", &C::GetOnEnter, &C::SetOnEnter)
          .Property("OnExit", &C::GetOnExit, &C::SetOnExit)
          .Property("OnKeyDown", &C::GetOnKeyDown, &C::SetOnKeyDown)
          .Property("OnKeyPress", &C::GetOnKeyPress, &C::SetOnKeyPress)
          .Property("OnKeyUp", &C::GetOnKeyUp, &C::SetOnKeyUp)
          .Property("OnMouseDown", &C::GetOnMouseDown, &C::SetOnMouseDown)
          .Property("OnMouseUp", &C::GetOnMouseUp, &C::SetOnMouseUp)
          .Property("OnMouseMove", &C::GetOnMouseMove, &C::SetOnMouseMove);
  return info;
}

// ---- the tree of controls

void TControl::SetParentComponent(TComponent* Value) {
  // A parent component that is not a control is ignored, and the parent stays as it was.
  if (!Value)
    SetParent(nullptr);
  else if (auto* parent = dynamic_cast<TControl*>(Value))
    SetParent(parent);
}

void TControl::SetParent(TControl* Value) {
  if (Value == FParent) return;
  // Walking up from the new parent rejects cycles: making A the child of its own grandchild throws
  // before anything changes.
  for (TControl* p = Value; p; p = p->FParent)
    if (p == this) throw EInvalidOperation(QStringLiteral("A control cannot be its own parent"));
  // The order is to leave the old parent, join the new one, then attach, so the widget moves into
  // the new parent's client widget.
  if (FParent) FParent->RemoveControl(this);
  FParent = Value;
  if (FParent) FParent->InsertControl(this);
  AttachWidget();
}

void TControl::InsertControl(TControl* Child) {
  // Appending keeps insertion order, which Controls() exposes and Realign's stable sorts keep for
  // controls at equal positions.
  FControls.push_back(Child);
  Realign();
}

void TControl::RemoveControl(TControl* Child) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), Child), FControls.end());
  // When the parent is itself being destroyed, the child's widget is not detached here.
  if (Child->FAttached && !(GetComponentState().Contains(csDestroying))) Child->FAttached->setParent(nullptr);
  Realign();
}

void TControl::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  // Only the root passes its owned components through TComponent, and then only the child controls
  // owned by the root are listed.
  if (Root == this) TComponent::GetChildren(Proc, Root);
  for (TControl* child : FControls)
    if (child->GetOwner() == Root) Proc(child);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // A removed component is cleared from FParent and FControls, so no dangling parent or child
  // pointer remains.
  if (AComponent == FParent) FParent = nullptr;
  auto it = std::find(FControls.begin(), FControls.end(), AComponent);
  if (it != FControls.end()) FControls.erase(it);
}

void TControl::AttachWidget() {
  // Returns while the class has not made its widget yet. The class calls this again once the
  // widget exists.
  QWidget* w = GetWidget();
  if (!w) return;
  // The one-time setup runs only for a new widget. A repeated call skips it and only checks the
  // parenting and bounds again.
  if (FAttached != w) {
    ReleaseWidget();
    FAttached = w;
    FAttachedKey = w;
    ControlOfWidget()[w] = this;
    FEvents = std::make_unique<TControlEvents>(this);
    FEvents->Watch(w);
    // A separate client widget gets the same filter, so its resizes start Realign.
    if (QWidget* client = ClientWidget(); client && client != w) client->installEventFilter(FEvents.get());
    ApplyCaption();
    w->setEnabled(FEnabled);
    if (!FHint.isEmpty()) w->setToolTip(FHint);
    if (!FParentFont) w->setFont(FFont->ToQFont());
  }
  if (FParent) {
    QWidget* host = FParent->ClientWidget();
    // With a normal parent, the widget is moved in only when it is not already in the host. With a
    // parent that places its children, InsertChildWidget runs once per parent, which FInsertedInto
    // tracks.
    if (host && w->parentWidget() != host && !FParent->PlacesChildren()) FParent->InsertChildWidget(this, w);
    else if (FParent->PlacesChildren() && FInsertedInto != FParent) FParent->InsertChildWidget(this, w);
    FInsertedInto = FParent;
    FParent->Realign();
  }
  // Bounds are applied after parenting, because ApplyBounds chooses between window and child
  // geometry by FParent.
  ApplyBounds();
  // Children whose widgets waited for this one.
  for (TControl* child : FControls) child->AttachWidget();
}

void TControl::InsertChildWidget(TControl* Child, QWidget* Widget) {
  // Showing is explicit because Qt leaves a reparented widget hidden until it is shown.
  Widget->setParent(ClientWidget());
  if (Child->FVisible) Widget->show();
}

void TControl::Loaded() {
  TComponent::Loaded();
  // Attachment and layout wait until every stored property has been read, because Realign does
  // nothing while csLoading is set.
  AttachWidget();
  Realign();
  // Keyboard focus moves between siblings in their tab order.
  std::vector<TControl*> order;
  for (TControl* c : FControls)
    if (c->GetWidget() && c->FTabOrder >= 0) order.push_back(c);
  // Ties keep insertion order, and controls with a negative TabOrder or no widget are left out.
  // Orders 2, 0, 1 chain as 0→1→2.
  std::stable_sort(order.begin(), order.end(), [](TControl* a, TControl* b) { return a->FTabOrder < b->FTabOrder; });
  for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1]->GetWidget(), order[i]->GetWidget());
}

// ---- geometry

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // Negative sizes become zero: a width of -5 is stored as 0.
  const QRect r(ALeft, ATop, std::max(AWidth, 0), std::max(AHeight, 0));
  // Returns only when both the stored bounds and the widget's geometry already match, so a widget
  // that is out of step is still corrected.
  if (r == FBounds && (!GetWidget() || GetWidget()->geometry() == r)) return;
  FBounds = r;
  ApplyBounds();
  // While the parent's Realign is placing this control, the gaps are not recorded again and no
  // nested Realign starts.
  if (!FPlacing) {
    RememberAnchors();
    // An aligned control's new size changes where its siblings go.
    if (FParent && FAlign != alNone) FParent->Realign();
  }
}

void TControl::ApplyBounds() {
  QWidget* w = GetWidget();
  if (!w) return;
  if (!FParent) {
    // A window: its place on the screen and its size.
    if (w->isWindow() && !FBounds.isEmpty()) {
      w->move(FBounds.topLeft());
      w->resize(FBounds.size());
    }
    return;
  }
  // A parent that places its children decides their geometry, so the bounds are only stored.
  if (FParent->PlacesChildren()) return;
  if (w->geometry() != FBounds) w->setGeometry(FBounds);
}

void TControl::SyncBoundsFromWidget() {
  QWidget* w = GetWidget();
  // During placement FBounds already holds the value being applied, so the widget's Move and
  // Resize events that echo it are ignored.
  if (!w || FPlacing) return;
  // A window moved or sized by the user or the window system, or a control its parent's
  // layout placed: the bounds follow.
  FBounds = QRect(w->pos(), w->size());
}

int32_t TControl::GetClientWidth() const {
  const QWidget* c = ClientWidget();
  return c ? c->width() : FBounds.width();
}

void TControl::SetClientWidth(int32_t Value) {
  QWidget* c = ClientWidget();
  QWidget* w = GetWidget();
  // The frame between the outer and client widget is added: with a 320-wide widget and a 300-wide
  // client, the extra is 20, and SetClientWidth(400) sets the width to 420.
  const int32_t extra = (c && w && c != w) ? w->width() - c->width() : 0;
  SetWidth(Value + extra);
}

int32_t TControl::GetClientHeight() const {
  const QWidget* c = ClientWidget();
  return c ? c->height() : FBounds.height();
}

void TControl::SetClientHeight(int32_t Value) {
  QWidget* c = ClientWidget();
  QWidget* w = GetWidget();
  // The same frame arithmetic as for the width, applied to heights.
  const int32_t extra = (c && w && c != w) ? w->height() - c->height() : 0;
  SetHeight(Value + extra);
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  FAlign = Value;
  if (FParent) FParent->Realign();
}

void TControl::SetAnchors(TAnchors Value) {
  // Setting anchors records the gaps again from the current bounds, so the control keeps its
  // present distances to the edges.
  FAnchors = Value;
  RememberAnchors();
}

void TControl::RememberAnchors() {
  if (!FParent) return;
  // Against the parent's bounds as they stand (as a stored description gives them while
  // the window is read), else against its widget's size.
  const QWidget* host = FParent->ClientWidget();
  // The parent's stored bounds are used only when it has no separate client widget. Otherwise the
  // host's real size is used, or 0 without a host.
  const bool bounds = !FParent->FBounds.isEmpty() && (!host || host == FParent->GetWidget());
  const int32_t pw = bounds ? FParent->FBounds.width() : (host ? host->width() : 0);
  const int32_t ph = bounds ? FParent->FBounds.height() : (host ? host->height() : 0);
  // QRect's right() is left + width - 1, hence the -1. A parent 400 wide with a control at 10 and
  // 100 wide (right 109) gives a gap of 290.
  FRightGap = pw - FBounds.right() - 1;
  FBottomGap = ph - FBounds.bottom() - 1;
}

void TControl::Realign() {
  QWidget* host = ClientWidget();
  // While the window is read, the bounds are the stored ones; the layout waits for Loaded.
  if (!host || FAligning || PlacesChildren() || GetComponentState().Contains(csLoading)) return;
  FAligning = true;
  // TDone clears FAligning on every exit, including an exception thrown during placement.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FAligning};
  // The room shrinks as each aligned control takes an edge, and alClient controls all get what is
  // left.
  QRect room(0, 0, host->width(), host->height());
  // Controls of one alignment are placed in the order of their position.
  auto place = [&](TAlign align) {
    std::vector<TControl*> group;
    for (TControl* c : FControls)
      if (c->FAlign == align && c->FVisible) group.push_back(c);
    // alTop sorts by top ascending, and alBottom by bottom descending, so the lowest control sits
    // against the bottom edge. Ties keep insertion order.
    std::stable_sort(group.begin(), group.end(), [align](TControl* a, TControl* b) {
      switch (align) {
        case alTop: return a->FBounds.top() < b->FBounds.top();
        case alBottom: return a->FBounds.bottom() > b->FBounds.bottom();
        case alLeft: return a->FBounds.left() < b->FBounds.left();
        case alRight: return a->FBounds.right() > b->FBounds.right();
        default: return false;
      }
    });
    for (TControl* c : group) {
      QRect r = c->FBounds;
      switch (align) {
        case alTop:
          // A top control spans the room's width and keeps its height. In a 400-high room, a
          // 30-high panel goes at top 0 and the room then starts at 30.
          r = QRect(room.left(), room.top(), room.width(), r.height());
          room.setTop(room.top() + r.height());
          break;
        case alBottom:
          // bottom() is inclusive, hence the +1: with the room's bottom at 399 and a height of 20,
          // the control's top is 380.
          r = QRect(room.left(), room.bottom() + 1 - r.height(), room.width(), r.height());
          room.setBottom(room.bottom() - r.height());
          break;
        case alLeft:
          r = QRect(room.left(), room.top(), r.width(), room.height());
          room.setLeft(room.left() + r.width());
          break;
        case alRight:
          r = QRect(room.right() + 1 - r.width(), room.top(), r.width(), room.height());
          room.setRight(room.right() - r.width());
          break;
        case alClient:
          r = room;
          break;
        default:
          break;
      }
      c->FPlacing = true;
      // Sizes clamp at zero when the room is smaller than the controls it must hold.
      c->FBounds = QRect(r.topLeft(), QSize(std::max(r.width(), 0), std::max(r.height(), 0)));
      c->ApplyBounds();
      c->FPlacing = false;
    }
  };
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) place(a);
  // Anchored controls keep their distances to the edges they are anchored to.
  for (TControl* c : FControls) {
    // A negative right gap skips anchoring. That is its initial -1, or a control that reaches past
    // the parent's right edge.
    if (c->FAlign != alNone || c->FRightGap < 0) continue;
    QRect r = c->FBounds;
    const bool left = c->FAnchors.Contains(akLeft), right = c->FAnchors.Contains(akRight);
    const bool top = c->FAnchors.Contains(akTop), bottom = c->FAnchors.Contains(akBottom);
    const int32_t newRight = host->width() - 1 - c->FRightGap;
    const int32_t newBottom = host->height() - 1 - c->FBottomGap;
    // Anchoring both sides stretches the control, never below zero width, while right alone moves
    // it. With a gap of 290, a host grown from 400 to 500 gives a new right of 209, so a 100-wide
    // right-only control moves to left 110.
    if (right && left) r.setRight(std::max(newRight, r.left()));
    else if (right) r.moveRight(newRight);
    if (bottom && top) r.setBottom(std::max(newBottom, r.top()));
    else if (bottom) r.moveBottom(newBottom);
    c->FPlacing = true;
    c->FBounds = r;
    c->ApplyBounds();
    c->FPlacing = false;
  }
}

// ---- state

void TControl::SetCaption(const QString& Value) {
  // An unchanged caption does not rewrite the widget.
  if (Value == FCaption) return;
  FCaption = Value;
  ApplyCaption();
}

// Empty here; a class whose widget shows text overrides it.
void TControl::ApplyCaption() {}

void TControl::SetEnabled(bool Value) {
  FEnabled = Value;
  if (QWidget* w = GetWidget()) w->setEnabled(Value);
}

void TControl::SetVisible(bool Value) {
  const bool changed = Value != FVisible;
  FVisible = Value;
  // A window without a parent is not shown or hidden while it is being read. Child widgets follow
  // the flag at once.
  if (QWidget* w = GetWidget(); w && (FParent || !GetComponentState().Contains(csLoading))) w->setVisible(Value);
  // Invisible controls are left out of the alignment, so a change of visibility lays out the
  // siblings again.
  if (changed && FParent) FParent->Realign();
}

// Only stored; Loaded builds the focus chain from it.
void TControl::SetTabOrder(int32_t Value) { FTabOrder = Value; }

void TControl::SetHint(const QString& Value) {
  FHint = Value;
  if (QWidget* w = GetWidget()) w->setToolTip(Value);
}

// Setting a colour makes it the control's own, so it stops following the parent. The widget is not
// repainted here.
void TControl::SetColor(TColor Value) {
  FColor = Value;
  FParentColor = false;
}

void TControl::SetParentFont(bool Value) {
  FParentFont = Value;
  // Turning ParentFont on gives the widget a default QFont. Turning it off leaves the widget's
  // font unchanged until the font changes.
  if (QWidget* w = GetWidget(); w && Value) w->setFont(QFont());
}

bool TControl::Focused() const {
  const QWidget* w = GetWidget();
  return w && w->hasFocus();
}

void TControl::SetFocus() {
  if (QWidget* w = GetWidget()) w->setFocus(Qt::OtherFocusReason);
}

void TControl::Invalidate() {
  if (QWidget* w = GetWidget()) w->update();
}

// ---- events

void TControl::Click() {
  // Each event method calls its handler only when one is set. An overriding class can add its own
  // behaviour around the call.
  if (FOnClick) FOnClick(this);
}
void TControl::DblClick() {
  if (FOnDblClick) FOnDblClick(this);
}
void TControl::DoEnter() {
  if (FOnEnter) FOnEnter(this);
}
void TControl::DoExit() {
  if (FOnExit) FOnExit(this);
}
// Key is a reference, so the handler may replace it and the caller reads the new value.
void TControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (FOnKeyDown) FOnKeyDown(this, Key, Shift);
}
void TControl::KeyPress(QChar& Key) {
  if (FOnKeyPress) FOnKeyPress(this, Key);
}
void TControl::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (FOnKeyUp) FOnKeyUp(this, Key, Shift);
}
void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FOnMouseDown) FOnMouseDown(this, Button, Shift, X, Y);
}
void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FOnMouseUp) FOnMouseUp(this, Button, Shift, X, Y);
}
void TControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (FOnMouseMove) FOnMouseMove(this, Shift, X, Y);
}
// Without a handler, Accept keeps whatever value the caller gave it.
void TControl::DragOver(TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept) {
  if (FOnDragOver) FOnDragOver(this, Source, X, Y, State, Accept);
}
void TControl::DragDrop(TObject* Source, int32_t X, int32_t Y) {
  if (FOnDragDrop) FOnDragDrop(this, Source, X, Y);
}
void TControl::DoStartDrag(TObject*& DragObject) {
  if (FOnStartDrag) FOnStartDrag(this, DragObject);
}
void TControl::DoEndDrag(TObject* Target, int32_t X, int32_t Y) {
  if (FOnEndDrag) FOnEndDrag(this, Target, X, Y);
}
