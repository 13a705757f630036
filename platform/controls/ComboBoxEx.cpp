// The extended combo box over a QComboBox.
#include "platform/controls/ComboBoxEx.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/controls/Forms.h"

namespace {

// Turns a Qt key into the virtual key code the key handlers receive. Keys with different Qt names
// go through the switch. Letters and digits pass through unchanged. F-keys are counted from 112,
// so F2 gives 113, matching VK_F2.
uint16_t VirtualKeyOf(const QKeyEvent* E) {
  switch (E->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_F2: return VK_F2;
    case Qt::Key_F4: return VK_F4;
    default: break;
  }
  // Qt::Key_F2 and Qt::Key_F4 were already taken by the switch; the range test below covers the
  // other F-keys.
  const int k = E->key();
  // Letters and digits have the codes of their upper-case characters.
  if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)) return static_cast<uint16_t>(k);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint16_t>(112 + (k - Qt::Key_F1));
  // Any other key keeps only the low 16 bits of its Qt code, so two Qt keys can end up with the
  // same code.
  return static_cast<uint16_t>(k & 0xFFFF);
}

// Only Shift, Alt and Ctrl are carried over; any other modifier is dropped.
TShiftState ShiftOf(Qt::KeyboardModifiers M) {
  TShiftState s;
  if (M & Qt::ShiftModifier) s.Include(ssShift);
  if (M & Qt::AltModifier) s.Include(ssAlt);
  if (M & Qt::ControlModifier) s.Include(ssCtrl);
  return s;
}

// The emblem of overlay images: the link arrow of the icon theme, or one drawn here.
QPixmap OverlayPixmap(int Size) {
  const QIcon themed = QIcon::fromTheme(QStringLiteral("emblem-symbolic-link"));
  if (!themed.isNull()) {
    const QPixmap pm = themed.pixmap(Size, Size);
    if (!pm.isNull()) return pm;
  }
  // There is no themed emblem, so one is drawn: a white square with a one-pixel black frame and a
  // blue arrow pointing up and to the right.
  QPixmap pm(Size, Size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  // The half-pixel offset puts the frame on pixel centres, so the antialiased one-pixel line stays
  // sharp.
  p.drawRect(QRectF(0.5, 0.5, Size - 1, Size - 1));
  // The arrow's pen grows with the emblem but is never thinner than one pixel. For Size 8 the pen
  // is 8/6 ≈ 1.33.
  QPen arrow(QColor(0x20, 0x40, 0xC0), std::max(1.0, Size / 6.0));
  p.setPen(arrow);
  // For Size 8, m is 2 and e is 6. The shaft runs from (2,6) to (6,2), and the two head strokes
  // end at (3.6,2) and (6,4.4).
  const double m = Size * 0.25, e = Size * 0.75;
  p.drawLine(QPointF(m, e), QPointF(e, m));
  p.drawLine(QPointF(e, m), QPointF(e - Size * 0.3, m));
  p.drawLine(QPointF(e, m), QPointF(e, m + Size * 0.3));
  return pm;
}

}  // namespace

// Every reaction to a Qt signal or event runs through this. Any exception, of any type, stops here
// and goes to the application's handler, so it never unwinds through Qt's event dispatch.
template <class F>
void TCustomComboBoxEx::Guarded(F&& Action) {
  try {
    Action();
  } catch (...) {
    Application()->HandleException(this);
  }
}

// ---------------------------------------------------------------------------------------
// The widgets

class TComboBoxExDelegate : public QStyledItemDelegate {
 public:
  TComboBoxExDelegate(TCustomComboBoxEx* Owner, QObject* Parent) : QStyledItemDelegate(Parent), FOwner(Owner) {}

  // Paints a row with its entry's own picture. The selected image is used while the row is
  // highlighted. The row is shifted right by the indent: an indent of 2 moves it 20 pixels. A
  // negative indent counts as 0.
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const TComboExItem* item = ItemOf(Index);
    QStyleOptionViewItem opt(Option);
    initStyleOption(&opt, Index);
    if (item) {
      const bool selected = opt.state & QStyle::State_Selected;
      opt.icon = FOwner->EntryIcon(item, selected);
      if (!opt.icon.isNull()) opt.features |= QStyleOptionViewItem::HasDecoration;
      opt.rect.setLeft(opt.rect.left() + std::max(0, item->GetIndent()) * kComboExIndentWidth);
    }
    const QWidget* w = opt.widget;
    // The style of the widget being painted is used when there is one, so a styled popup draws its
    // rows consistently.
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, w);
  }

  // Widens the row by the same indent shift that paint uses. A positive ItemHeight replaces the
  // natural height; 0 keeps it.
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QSize s = QStyledItemDelegate::sizeHint(Option, Index);
    if (const TComboExItem* item = ItemOf(Index)) s.rwidth() += std::max(0, item->GetIndent()) * kComboExIndentWidth;
    if (FOwner->GetItemHeight() > 0) s.setHeight(FOwner->GetItemHeight());
    return s;
  }

 private:
  // Maps a row to its entry through the control's current collection. It gives null for an invalid
  // index or a row past the last entry, and the row is then painted as a plain item.
  const TComboExItem* ItemOf(const QModelIndex& Index) const {
    TComboExItems* items = FOwner->GetItemsEx();
    if (!Index.isValid() || !items || Index.row() >= items->GetCount()) return nullptr;
    return items->GetItems(Index.row());
  }
  TCustomComboBoxEx* FOwner;
};

// The Qt combo box behind the control. It turns Qt signals and events into calls on the owner.
class TComboBoxExHost : public QComboBox {
 public:
  explicit TComboBoxExHost(TCustomComboBoxEx* Owner) : FOwner(Owner) {
    setItemDelegate(new TComboBoxExDelegate(Owner, this));
    // NoInsert keeps Enter from adding the typed text as a new row; rows come only from entries.
    setInsertPolicy(QComboBox::NoInsert);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    installEventFilter(this);
    // Choosing an entry from the list, with the mouse or the keyboard, reaches the owner as
    // Select.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) { FOwner->Guarded([&] { FOwner->Select(); }); });
  }

  // The text field comes and goes with the style; its signals and keys are followed anew.
  void FollowLineEdit() {
    QLineEdit* edit = lineEdit();
    // A text field already followed is skipped, so its signals are never connected twice.
    if (!edit || edit == FEdit) return;
    FEdit = edit;
    // Completing a typed path from the captions of the entries would change what the user typed.
    setCompleter(nullptr);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this](const QString&) { FOwner->Guarded([&] { FOwner->Change(); }); });
    connect(edit, &QLineEdit::editingFinished, this, [this] { FOwner->Guarded([&] { FOwner->EndEdit(); }); });
  }

  // DropDown runs before the list opens, so a handler can still fill or change the entries. The
  // dropped width is applied before Qt sizes the list.
  void showPopup() override {
    FOwner->Guarded([&] { FOwner->DropDown(); });
    FOwner->ApplyDroppedWidth();
    QComboBox::showPopup();
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::KeyPress: {
        // The resent event was already seen by the handlers, so it goes straight to Qt.
        if (FResending) break;
        auto* e = static_cast<QKeyEvent*>(Event);
        uint16_t key = VirtualKeyOf(e);
        // Whether this is Enter is decided before KeyDown runs. A handler that changes Key to
        // another nonzero code still keeps Enter away from the combo box.
        const bool enter = key == VK_RETURN;
        FOwner->Guarded([&] { FOwner->KeyDown(key, ShiftOf(e->modifiers())); });
        // KeyDown took Key by reference; a handler that set it to 0 swallows the key.
        if (key == 0) return true;
        QString text = e->text();
        // KeyPress is raised only for printable text, and only for its first character.
        if (!text.isEmpty() && text.at(0).isPrint()) {
          QChar c = text.at(0);
          FOwner->Guarded([&] { FOwner->KeyPress(c); });
          // A handler that set the character to null swallows the key.
          if (c.isNull()) return true;
          if (c != text.at(0)) {
            // A handler replaced the character: the replacement is what gets typed.
            QKeyEvent replaced(QEvent::KeyPress, e->key(), e->modifiers(), QString(c));
            // The flag makes the replacement go past the handlers, so they are not raised a second
            // time for one key.
            FResending = true;
            QCoreApplication::sendEvent(Watched, &replaced);
            FResending = false;
            return true;
          }
        }
        // Enter in the text field is the owner's: the combo box itself would pick an entry
        // whose caption matches the text.
        return enter && lineEdit() != nullptr;
      }
      case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(Event);
        uint16_t key = VirtualKeyOf(e);
        FOwner->Guarded([&] { FOwner->KeyUp(key, ShiftOf(e->modifiers())); });
        // A key release is swallowed when KeyUp set its code to 0.
        return key == 0;
      }
      case QEvent::FocusIn:
        // The text field passes its focus on to the combo box: one entry for both.
        if (!FFocused) {
          FFocused = true;
          FOwner->Guarded([&] { FOwner->DoEnter(); });
          if (lineEdit()) FOwner->Guarded([&] { FOwner->BeginEdit(); });
        }
        break;
      case QEvent::FocusOut:
        // Exit is reported only once neither the combo box nor its text field has the focus.
        if (FFocused && !hasFocus() && !(FEdit && FEdit->hasFocus())) {
          FFocused = false;
          FOwner->Guarded([&] { FOwner->DoExit(); });
        }
        break;
      case QEvent::MouseButtonRelease:
        FOwner->Guarded([&] { FOwner->Click(); });
        break;
      case QEvent::MouseButtonDblClick:
        FOwner->Guarded([&] { FOwner->DblClick(); });
        break;
      default: break;
    }
    // Whatever the handlers did not swallow goes on to Qt's normal handling.
    return QComboBox::eventFilter(Watched, Event);
  }

 private:
  TCustomComboBoxEx* FOwner;
  QLineEdit* FEdit = nullptr;
  bool FFocused = false;
  bool FResending = false;
};

// ---------------------------------------------------------------------------------------
// Entries

const TClassInfo& TComboExItem::StaticClassInfo() {
  using C = TComboExItem;
  // Built once on first use. The last argument of each property is its default: -1 for the image
  // indexes, 0 for the indent.
  static const TClassInfo info = TClassBuilder<C, TCollectionItem>("TComboExItem")
                                     .Property("Caption", &C::GetCaption, &C::SetCaption, QString())
                                     .Property("ImageIndex", &C::GetImageIndex, &C::SetImageIndex, -1)
                                     .Property("SelectedImageIndex", &C::GetSelectedImageIndex,
                                               &C::SetSelectedImageIndex, -1)
                                     .Property("OverlayImageIndex", &C::GetOverlayImageIndex,
                                               &C::SetOverlayImageIndex, -1)
                                     .Property("Indent", &C::GetIndent, &C::SetIndent, 0);
  return info;
}

void TComboExItem::SetCaption(const QString& Value) {
  // Setting the same value again does nothing, so Changed is not raised and no row is refreshed.
  if (Value == FCaption) return;
  FCaption = Value;
  Changed(false);
}

void TComboExItem::SetImageIndex(int32_t Value) {
  if (Value == FImageIndex) return;
  FImageIndex = Value;
  Changed(false);
}

void TComboExItem::SetSelectedImageIndex(int32_t Value) {
  if (Value == FSelectedImageIndex) return;
  FSelectedImageIndex = Value;
  Changed(false);
}

void TComboExItem::SetOverlayImageIndex(int32_t Value) {
  if (Value == FOverlayImageIndex) return;
  FOverlayImageIndex = Value;
  Changed(false);
}

void TComboExItem::SetIndent(int32_t Value) {
  if (Value == FIndent) return;
  FIndent = Value;
  Changed(false);
}

// The collection makes its entries through the control. The strings object's CreateItem picks the
// entry class, and the control marks the entry as half made while it is built.
TComboExItems::TComboExItems(TCustomComboBoxEx* AOwner, TComboBoxExStrings* AStrings)
    : TCollection([AOwner, AStrings](TCollection* C) -> TCollectionItem* { return AOwner->MakeEntry(AStrings, C); },
                  AOwner),
      FCombo(AOwner) {}

TComboExItems::~TComboExItems() {
  // Each entry takes its row along while this collection can still hear of it.
  while (GetCount() > 0) Delete(GetCount() - 1);
}

TComboExItem* TComboExItems::AddItem(const QString& Caption, int32_t ImageIndex, int32_t SelectedImageIndex,
                                     int32_t OverlayImageIndex, int32_t Indent, void* Data) {
  // All the setters run inside one bulk update of the collection.
  BeginUpdate();
  auto* item = static_cast<TComboExItem*>(Add());
  item->SetCaption(Caption);
  item->SetImageIndex(ImageIndex);
  item->SetSelectedImageIndex(SelectedImageIndex);
  item->SetOverlayImageIndex(OverlayImageIndex);
  item->SetIndent(Indent);
  item->SetData(Data);
  EndUpdate();
  return item;
}

bool TComboExItems::IsShown() const {
  // After SetStrings swaps the strings object, the old collection is no longer shown, so its later
  // changes leave the rows alone.
  return FCombo->FStrings && FCombo->FStrings->GetItemsEx() == this;
}

void TComboExItems::Update(TCollectionItem* Item) {
  // Only the control's own entries have rows, and a half made one has none yet.
  if (FCombo->FMaking > 0 || !IsShown()) return;
  // With no item, the change covers the whole collection, and every row is rebuilt from the
  // entries.
  if (Item)
    FCombo->RowChanged(static_cast<TComboExItem*>(Item));
  else
    FCombo->SyncRows();
}

void TComboExItems::Notify(TCollectionItem* Item, TCollectionNotification Action) {
  // The row is removed while the entry still has its index, before it leaves the collection.
  if (Action == cnExtracting && IsShown()) FCombo->RemoveRow(IndexOf(Item));
}

// ---------------------------------------------------------------------------------------
// Strings

TComboBoxExStrings::TComboBoxExStrings(TCustomComboBoxEx* AOwner)
    : FCombo(AOwner), FItems(std::make_unique<TComboExItems>(AOwner, this)) {}

TComboBoxExStrings::~TComboBoxExStrings() = default;

// Returns the position of the new entry, which is its row.
int32_t TComboBoxExStrings::Add(const QString& S) { return FItems->AddItem(S)->GetIndex(); }

int32_t TComboBoxExStrings::IndexOf(const QString& S) const {
  // Case-insensitive and first match wins: with captions "Dir" and "dir", looking up "DIR" gives
  // 0.
  for (int32_t i = 0; i < GetCount(); ++i)
    if (Get(i).compare(S, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TComboBoxExStrings::BeginUpdate() {
  // Updates nest. Only the first Begin and the matching last End reach the control, so three
  // Begins need three Ends before painting comes back.
  if (FUpdateCount++ == 0) FCombo->StringsUpdate(true);
}

void TComboBoxExStrings::EndUpdate() {
  // An End with no matching Begin leaves the count at 0 and calls nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0) FCombo->StringsUpdate(false);
}

// ---------------------------------------------------------------------------------------
// The control

const TClassInfo& TCustomComboBoxEx::StaticClassInfo() {
  using C = TCustomComboBoxEx;
  static const TClassInfo info = TClassBuilder<C, TControl>("TCustomComboBoxEx")
                                     .Property("OnDragOver", &C::GetOnDragOver, &C::SetOnDragOver)
                                     .Property("OnDragDrop", &C::GetOnDragDrop, &C::SetOnDragDrop)
                                     .Property("OnStartDrag", &C::GetOnStartDrag, &C::SetOnStartDrag)
                                     .Property("OnEndDrag", &C::GetOnEndDrag, &C::SetOnEndDrag);
  return info;
}

TCustomComboBoxEx::TCustomComboBoxEx(TComponent* AOwner)
    : TControl(AOwner), FHost(new TComboBoxExHost(this)), FStrings(std::make_unique<TComboBoxExStrings>(this)) {
  // Making the combo box editable creates its text field, and that field has to be followed at
  // once.
  FHost->setEditable(true);
  FHost->FollowLineEdit();
  FHost->setMaxVisibleItems(FDropDownCount);
  // The combo box raises its clicks, keys and focus changes itself.
  SetOwnEvents(oeClick | oeDblClick | oeKeys | oeFocus);
  // The default size is 145 by 22 pixels.
  SetBounds(0, 0, 145, 22);
  AttachWidget();
}

TCustomComboBoxEx::~TCustomComboBoxEx() {
  ReleaseWidget();
  DestroyHandle();
  // Host signals are cut before the entries go, so no Change or Select reaches a control that is
  // being destroyed.
  if (FHost) QObject::disconnect(FHost, nullptr, nullptr, nullptr);
  // The entries go with their rows while the control is whole.
  FStrings->Clear();
  FStrings.reset();
  // FHost is a QPointer and is null if the widget was already destroyed elsewhere, and deleting
  // null does nothing.
  delete FHost.data();
}

QWidget* TCustomComboBoxEx::GetWidget() const { return FHost.data(); }

void TCustomComboBoxEx::SetParentWidget(QWidget* Parent) {
  FHost->setParent(Parent);
  HandleNeeded();
}

HWND TCustomComboBoxEx::GetHandle() {
  // The handle is made lazily; CreateWnd runs only once the handle exists, and every message to it
  // is sent to WndProc.
  if (!FHandle) {
    FHandle = AllocateWidgetHWnd(FHost.data(), [this](TMessage& m) { WndProc(m); });
    CreateWnd();
  }
  return FHandle;
}

void TCustomComboBoxEx::DestroyHandle() {
  if (!FHandle) return;
  DestroyWnd();
  // FHandle is cleared before the handle is freed, so HandleAllocated is false from then on.
  DeallocateHWnd(std::exchange(FHandle, nullptr));
}

void TCustomComboBoxEx::SetStrings(std::unique_ptr<TComboBoxExStrings> Value) {
  // A null strings object is ignored. The old entries are cleared while still shown, so their rows
  // go with them. SyncRows then builds rows for the new entries.
  if (!Value) return;
  FStrings->Clear();
  std::swap(FStrings, Value);
  Value.reset();
  SyncRows();
}

TComboExItem* TCustomComboBoxEx::MakeEntry(TComboBoxExStrings* Strings, TCollection* Collection) {
  // The entry is half made while its class's constructor runs: no row reads it until then.
  TComboExItem* item = nullptr;
  {
    // The guard lowers the count again even if CreateItem throws, so Update is never left ignoring
    // changes.
    struct TMaking {
      int32_t& Count;
      ~TMaking() { --Count; }
    } making{FMaking};
    ++FMaking;
    item = Strings->CreateItem(Collection);
  }
  MakeRow(item);
  return item;
}

void TCustomComboBoxEx::MakeRow(TComboExItem* Item) {
  if (!FHost) return;
  // Uses the new entry's index as the row and clamps it into 0..count, so the insert position is
  // always valid.
  const int row = Item->GetIndex();
  const int before = FHost->currentIndex();
  const QString text = GetText();
  FHost->insertItem(std::clamp(row, 0, FHost->count()), EntryIcon(Item, true), Item->GetCaption());
  // A new first entry is not chosen by being added; the text field keeps what it shows.
  if (before == -1 && FHost->currentIndex() != -1) {
    FHost->setCurrentIndex(-1);
    if (FHost->lineEdit()) FHost->lineEdit()->setText(text);
  }
}

void TCustomComboBoxEx::RowChanged(TComboExItem* Item) {
  if (!FHost) return;
  const int row = Item->GetIndex();
  // A row that does not exist yet, or any more, is left alone.
  if (row < 0 || row >= FHost->count()) return;
  FHost->setItemText(row, Item->GetCaption());
  FHost->setItemIcon(row, EntryIcon(Item, true));
}

void TCustomComboBoxEx::RemoveRow(int32_t Index) {
  if (!FHost || Index < 0 || Index >= FHost->count()) return;
  if (Index == FHost->currentIndex()) {
    // The text field keeps its text when the chosen entry goes; nothing is chosen then.
    const QString text = GetText();
    FHost->setCurrentIndex(-1);
    if (FHost->lineEdit()) FHost->lineEdit()->setText(text);
  }
  FHost->removeItem(Index);
}

void TCustomComboBoxEx::SyncRows() {
  if (!FHost) return;
  TComboExItems* items = GetItemsEx();
  // Rows are matched to entries in three steps: extra rows are removed from the end, empty rows
  // are appended, then every row is refreshed. With 3 rows and 5 entries, 2 rows are added and all
  // 5 get their caption and icon.
  const int n = items->GetCount();
  while (FHost->count() > n) RemoveRow(FHost->count() - 1);
  while (FHost->count() < n) {
    const int before = FHost->currentIndex();
    const QString text = GetText();
    FHost->addItem(QString());
    // Adding the first row must not select it or change the text; see MakeRow.
    if (before == -1 && FHost->currentIndex() != -1) {
      FHost->setCurrentIndex(-1);
      if (FHost->lineEdit()) FHost->lineEdit()->setText(text);
    }
  }
  for (int i = 0; i < n; ++i) RowChanged(items->GetItems(i));
}

void TCustomComboBoxEx::StringsUpdate(bool Begin) {
  // Painting stops for the whole of a bulk update.
  if (FHost) FHost->setUpdatesEnabled(!Begin);
}

int32_t TCustomComboBoxEx::GetItemIndex() const { return FHost ? FHost->currentIndex() : -1; }

void TCustomComboBoxEx::SetItemIndex(int32_t Value) {
  if (!FHost) return;
  // An index out of range becomes -1. With 5 rows, 7 selects nothing and empties the text field.
  if (Value < -1 || Value >= FHost->count()) Value = -1;
  FHost->setCurrentIndex(Value);
  if (Value == -1 && FHost->lineEdit()) FHost->lineEdit()->clear();
}

QString TCustomComboBoxEx::GetText() const {
  if (!FHost) return QString();
  // In an editable box this is the text field's text, otherwise the caption of the current row.
  return FHost->lineEdit() ? FHost->lineEdit()->text() : FHost->currentText();
}

void TCustomComboBoxEx::SetText(const QString& Value) {
  if (!FHost) return;
  if (FHost->lineEdit()) {
    FHost->lineEdit()->setText(Value);
    return;
  }
  // A fixed list has no free text: the first entry whose caption matches, ignoring case, becomes
  // current, or none when nothing matches.
  FHost->setCurrentIndex(FStrings->IndexOf(Value));
}

bool TCustomComboBoxEx::GetDroppedDown() const { return FHost && FHost->view()->isVisible(); }

void TCustomComboBoxEx::SetDroppedDown(bool Value) {
  if (!FHost || Value == GetDroppedDown()) return;
  if (Value)
    FHost->showPopup();
  else
    FHost->hidePopup();
}

void TCustomComboBoxEx::SetStyle(TComboBoxExStyle Value) {
  // The style is kept even without a widget. Only csExDropDownList is not editable; csExDropDown
  // and csExSimple both get a text field.
  FStyle = Value;
  if (!FHost) return;
  const bool editable = Value != csExDropDownList;
  if (editable == FHost->isEditable()) return;
  FHost->setEditable(editable);
  FHost->FollowLineEdit();
  // A new text field starts with Qt's limit, so the set maximum length is applied again.
  if (FHost->lineEdit() && FMaxLength > 0) FHost->lineEdit()->setMaxLength(FMaxLength);
}

void TCustomComboBoxEx::SetItemHeight(int32_t Value) {
  FItemHeight = std::max(0, Value);
  // Relayout makes the view ask the delegate for row sizes again, which picks up the new height.
  if (FHost) FHost->view()->doItemsLayout();
}

void TCustomComboBoxEx::SetMaxLength(int32_t Value) {
  FMaxLength = std::max(0, Value);
  // A maximum length of 0 means no set limit and gives Qt's usual 32767.
  if (FHost && FHost->lineEdit()) FHost->lineEdit()->setMaxLength(FMaxLength > 0 ? FMaxLength : 32767);
}

void TCustomComboBoxEx::SetDropDownCount(int32_t Value) {
  // The list always shows at least one row.
  FDropDownCount = std::max(1, Value);
  if (FHost) FHost->setMaxVisibleItems(FDropDownCount);
}

bool TCustomComboBoxEx::GetEnabled() const { return FHost && FHost->isEnabled(); }
void TCustomComboBoxEx::SetEnabled(bool Value) {
  if (FHost) FHost->setEnabled(Value);
}
void TCustomComboBoxEx::SetVisible(bool Value) {
  FVisible = Value;
  if (!FHost) return;
  // A control without a parent window is not shown as a window of its own by this flag.
  if (FHost->parentWidget() || !Value) FHost->setVisible(Value);
}
QString TCustomComboBoxEx::GetHint() const { return FHint; }
void TCustomComboBoxEx::SetHint(const QString& Value) {
  FHint = Value;
  // The tooltip shows the hint only while ShowHint is on; otherwise it is empty and the hint is
  // kept.
  if (FHost) FHost->setToolTip(FShowHint ? FHint : QString());
}
void TCustomComboBoxEx::SetShowHint(bool Value) {
  FShowHint = Value;
  SetHint(FHint);
}
// StrongFocus includes tab focus; ClickFocus, used when TabStop is off, does not.
bool TCustomComboBoxEx::GetTabStop() const { return FHost && (FHost->focusPolicy() & Qt::TabFocus); }
void TCustomComboBoxEx::SetTabStop(bool Value) {
  if (FHost) FHost->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
}

void TCustomComboBoxEx::Invalidate() {
  if (FHost) FHost->update();
}

void TCustomComboBoxEx::Repaint() {
  if (FHost) FHost->repaint();
}

void TCustomComboBoxEx::ApplyDroppedWidth() {
  if (!FHost) return;
  // The list is at least as wide as the control; a set width widens it further.
  FHost->view()->setMinimumWidth(FDroppedWidth > 0 ? FDroppedWidth : 0);
}

QIcon TCustomComboBoxEx::ImageIcon(int32_t Index) const {
  // With no image list, or a negative index, there is no image.
  if (!FImages || Index < 0) return QIcon();
  const HICON h = ImageList_GetIcon(FImages, Index, 0);
  QIcon icon = QIconFromHICON(h);
  // The icon handle taken from the list is destroyed once it has been converted.
  if (h) DestroyIcon(h);
  return icon;
}

QIcon TCustomComboBoxEx::EntryIcon(const TComboExItem* Item, bool Selected) const {
  if (!Item) return QIcon();
  // The selected image is used only when one is set (0 or more); otherwise the normal image is
  // used.
  const int32_t index =
      Selected && Item->GetSelectedImageIndex() >= 0 ? Item->GetSelectedImageIndex() : Item->GetImageIndex();
  QIcon base = ImageIcon(index);
  // An overlay of 0 or -1 means none. An entry with no base image gets no overlay either.
  if (Item->GetOverlayImageIndex() <= 0 || base.isNull()) return base;
  int cx = 16, cy = 16;
  if (FImages) ImageList_GetIconSize(FImages, &cx, &cy);
  QPixmap pm = base.pixmap(cx, cy);
  if (pm.isNull()) return base;
  {
    QPainter p(&pm);
    // The emblem is half the icon size, at least 6 pixels, drawn at the bottom-left corner. A
    // 16-pixel icon gets an 8-pixel emblem at (0,8).
    const int s = std::max(6, cx / 2);
    p.drawPixmap(0, cy - s, OverlayPixmap(s));
  }
  return QIcon(pm);
}

void TCustomComboBoxEx::WndProc(TMessage& Message) {
  // A message this code does not handle leaves a result of 0.
  Message.Result = 0;
  switch (Message.Msg) {
    case CB_DELETESTRING: {
      const auto index = static_cast<int64_t>(Message.WParam);
      // An index out of range answers CB_ERR and deletes nothing. Otherwise the answer is the
      // number of entries left: deleting one of 3 gives 2.
      if (index < 0 || index >= FStrings->GetCount()) {
        Message.Result = CB_ERR;
        return;
      }
      FStrings->Delete(static_cast<int32_t>(index));
      Message.Result = FStrings->GetCount();
      return;
    }
    case CB_GETCOUNT: Message.Result = FStrings->GetCount(); return;
    case CB_GETCURSEL: Message.Result = GetItemIndex(); return;
    case CB_SETCURSEL: {
      const auto index = static_cast<int32_t>(static_cast<int64_t>(Message.WParam));
      SetItemIndex(index);
      // The answer is the index when it names an entry; otherwise CB_ERR, and nothing is selected.
      Message.Result = index >= 0 && index < FStrings->GetCount() ? index : CB_ERR;
      return;
    }
    case CB_RESETCONTENT: FStrings->Clear(); return;
    case CB_SHOWDROPDOWN: SetDroppedDown(Message.WParam != 0); return;
    case CB_SETDROPPEDWIDTH: {
      const auto width = static_cast<int64_t>(Message.WParam);
      if (width < 0) {
        Message.Result = CB_ERR;
        return;
      }
      FDroppedWidth = static_cast<int32_t>(width);
      ApplyDroppedWidth();
      // The answer is the width actually used: the larger of the set width and the control's
      // width. Setting 80 on a 145-pixel control gives 145.
      Message.Result = std::max<int64_t>(width, FHost ? FHost->width() : 0);
      return;
    }
    case CB_GETDROPPEDWIDTH: Message.Result = std::max(FDroppedWidth, FHost ? FHost->width() : 0); return;
    case CBEM_SETIMAGELIST: {
      // The answer is the previous list. The new one sets the icon size (16 by 16 when its size
      // cannot be read), and SyncRows redraws every row's icon from it.
      Message.Result = reinterpret_cast<LRESULT>(FImages);
      FImages = reinterpret_cast<HIMAGELIST>(Message.LParam);
      int cx = 16, cy = 16;
      if (FImages && FHost && ImageList_GetIconSize(FImages, &cx, &cy)) FHost->setIconSize(QSize(cx, cy));
      SyncRows();
      return;
    }
    case CBEM_GETIMAGELIST: Message.Result = reinterpret_cast<LRESULT>(FImages); return;
    default: return;
  }
}

void TCustomComboBoxEx::Select() {
  // With no OnSelect handler, a choice from the list is reported as a change.
  if (FOnSelect)
    FOnSelect(this);
  else
    Change();
}

void TCustomComboBoxEx::Change() {
  if (FOnChange) FOnChange(this);
}

void TCustomComboBoxEx::Click() {
  if (FOnClick) FOnClick(this);
}

void TCustomComboBoxEx::DblClick() {
  if (FOnDblClick) FOnDblClick(this);
}

void TCustomComboBoxEx::DropDown() {
  if (FOnDropDown) FOnDropDown(this);
}

void TCustomComboBoxEx::DoEnter() {
  if (FOnEnter) FOnEnter(this);
}

void TCustomComboBoxEx::DoExit() {
  if (FOnExit) FOnExit(this);
}

void TCustomComboBoxEx::BeginEdit() {
  if (FOnBeginEdit) FOnBeginEdit(this);
}

void TCustomComboBoxEx::EndEdit() {
  if (FOnEndEdit) FOnEndEdit(this);
}

// Key is passed by reference; what the handler leaves in it decides whether the host swallows the
// key.
void TCustomComboBoxEx::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (FOnKeyDown) FOnKeyDown(this, Key, Shift);
}

void TCustomComboBoxEx::KeyUp(uint16_t& Key, TShiftState Shift) {
  if (FOnKeyUp) FOnKeyUp(this, Key, Shift);
}

// A handler may replace the character or set it to null; the host then types the replacement or
// swallows the key.
void TCustomComboBoxEx::KeyPress(QChar& Key) {
  if (FOnKeyPress) FOnKeyPress(this, Key);
}
