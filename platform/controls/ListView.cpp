/*
 * A virtual list control: it keeps only a row count and makes TListItem objects on demand
 * (FetchRow creates one and OwnerDataFetch fills it), caching them up to a limit. A host widget
 * stacks a tree view for report style and a list view for the icon and list styles over one table
 * model and one selection model, so switching styles keeps the selection. The model answers both
 * views from fetched rows, delegates draw state and overlay images and vet edits, and the header
 * lets the owner draw its sections. Qt signals and events become the control's events, with
 * handler exceptions going to the application instead of through Qt.
 */
#include "platform/controls/ListView.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <functional>

#include "platform/controls/Forms.h"
#include "platform/controls/ImgList.h"

namespace {

// Custom roles carry per-row data to the delegate beyond Qt's standard roles; each one is answered
// in TListViewModel::data.
constexpr int StateImageRole = Qt::UserRole + 1;
constexpr int CutRole = Qt::UserRole + 2;
constexpr int GrayedRole = Qt::UserRole + 3;
constexpr int OverlayRole = Qt::UserRole + 4;
// Pixels between the state image and the rest of the row, counted both when painting and in the
// size hint.
constexpr int StateImageGap = 2;
// Row objects kept before the oldest are let go; far more than any screen shows.
constexpr size_t RowCacheLimit = 4096;

// Right and centre map to their Qt flags; any other value falls back to left, and every result is
// vertically centred.
Qt::Alignment QtAlignment(TAlignment a) {
  switch (a) {
    case taRightJustify:
      return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// Runs an owner's handler from a Qt event: an exception it raises is the program's to show
// (the application's exception handling), never Qt's to unwind through.
template <class F>
void Guarded(TCustomListView* Owner, F&& Handler) {
  try {
    Handler();
  } catch (...) {
    // The owner is passed so the application knows which control raised it; after handling, the Qt
    // event carries on as if the handler had returned.
    Application()->HandleException(Owner);
  }
}

// The platform's virtual key of a key that is not a typed character; 0 for the others.
uint16_t VirtualKeyOf(int Key) {
  // Qt numbers F1 to F24 consecutively, so each maps by its offset from F1 onto a consecutive
  // code; F3, for example, is F1 plus 2.
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return static_cast<uint16_t>(0x70 + (Key - Qt::Key_F1));
  switch (Key) {
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Backspace: return 0x08;
    default: return 0;
  }
}

}  // namespace

// The model the views read: rows and texts come from the control.
class TListViewModel : public QAbstractTableModel {
 public:
  // The model keeps only counts; each data call fetches the row from the owner, so the owner's
  // cache, not the model, holds the row objects.
  explicit TListViewModel(TCustomListView* Owner) : FOwner(Owner) {}

  // A flat table: only the invisible root has rows or columns.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : FRows; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : FColumns; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Every row can be dragged: the view starts a drag from a pressed row instead of
    // extending the selection, and the control decides what the drag carries.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
    // Only the caption column can be edited, and only when the control is not read-only; CanEdit
    // asks the owner again when an edit starts.
    if (index.column() == 0 && !FOwner->GetReadOnly()) f |= Qt::ItemIsEditable;
    return f;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // A new row count resets the whole model, so the views rebuild from scratch and the owner's
  // modelReset handler marks its selected-row list stale.
  void SetRows(int Rows) {
    beginResetModel();
    FRows = Rows;
    endResetModel();
  }
  void SetColumns(int Columns) {
    // At least one column always exists, so the list styles, which show column 0, still have text
    // with no columns defined: SetColumns(0) keeps 1.
    Columns = std::max(1, Columns);
    if (Columns > FColumns) {
      beginInsertColumns({}, FColumns, Columns - 1);
      FColumns = Columns;
      endInsertColumns();
    } else if (Columns < FColumns) {
      beginRemoveColumns({}, Columns, FColumns - 1);
      FColumns = Columns;
      endRemoveColumns();
    }
    // Captions can change without the count changing, so the header is told to reread every
    // section either way.
    emit headerDataChanged(Qt::Horizontal, 0, FColumns - 1);
  }

 private:
  TCustomListView* FOwner;
  int FRows = 0;
  int FColumns = 1;
};

// Rows and the views' shared behaviour. Base is QTreeView or QListView.
template <class Base>
class TRowsView : public Base {
 public:
  TRowsView(TCustomListView* Owner, TListViewHost* Host) : FOwner(Owner), FHost(Host) {}
  // True while an editor is open in this view.
  bool Editing() const { return this->state() == QAbstractItemView::EditingState; }
  void InitOption(QStyleOptionViewItem* o) const { this->initViewItemOption(o); }
  bool OpenEditor(const QModelIndex& index) {
    // AllEditTriggers marks an edit opened by code: edit() below then skips the trigger check and
    // goes straight to the owner's CanEdit.
    return edit(index, QAbstractItemView::AllEditTriggers, nullptr);
  }

 protected:
  bool edit(const QModelIndex& index, QAbstractItemView::EditTrigger trigger, QEvent* event) override {
    if (!index.isValid() || index.column() != 0) return false;
    // A trigger the view is not set to honour is left to the base class's own handling; only
    // allowed triggers and edits opened by code reach the owner.
    if (trigger != QAbstractItemView::AllEditTriggers && !(this->editTriggers() & trigger)) {
      return Base::edit(index, trigger, event);
    }
    TListItem* item = FOwner->GetItem(index.row());
    if (!item || !FOwner->CanEdit(item)) return false;
    if (!Base::edit(index, QAbstractItemView::AllEditTriggers, event)) return false;
    // The owner decides how much of the text starts selected.
    if (auto* editor = qobject_cast<QLineEdit*>(this->indexWidget(index))) {
      // The item is fetched again after Base::edit rather than reused: opening the editor reads
      // rows through the model, which may empty the cache that held the earlier pointer.
      if (TListItem* row = FOwner->GetItem(index.row())) {
        // The owner's length is clamped to the text, so 12 for an 8-character name gives 8 and a
        // negative value gives 0; the selection always starts at the first character.
        const int32_t length = std::clamp<int32_t>(FOwner->EditSelectionLength(row, editor->text()), 0,
                                                   static_cast<int32_t>(editor->text().size()));
        editor->setSelection(0, length);
      }
    }
    return true;
  }
  void keyPressEvent(QKeyEvent* e) override {
    const QString text = e->text();
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // A printable character typed with no Ctrl, Alt or Meta (Shift is allowed) goes to the
    // control's window as WM_CHAR, which drives the control's incremental search instead of the
    // view's.
    if (plain && text.size() == 1 && text[0].isPrint()) {
      Guarded(FOwner, [&] { SendMessageW(FOwner->GetHandle(), WM_CHAR, text[0].unicode(), 0); });
      e->accept();
      return;
    }
    // Keys that have a virtual code are first shown to the owner's KeyDown, with the Shift and
    // Ctrl state.
    uint16_t key = VirtualKeyOf(e->key());
    if (key != 0) {
      Guarded(FOwner, [&] {
        FOwner->KeyDown(key, e->modifiers().testFlag(Qt::ShiftModifier), e->modifiers().testFlag(Qt::ControlModifier));
      });
      if (key == 0) {
        e->accept();
        return;
      }
    }
    Base::keyPressEvent(e);
  }
  // Left empty so typed characters search only through the control's WM_CHAR path.
  void keyboardSearch(const QString&) override {}
  void mousePressEvent(QMouseEvent* e) override {
    // Kept for startDrag, which Qt calls only after the pointer has moved some distance from the
    // press.
    FPressPoint = e->position().toPoint();
    Base::mousePressEvent(e);
  }
  // The row under the press that began the drag, not the one the pointer has reached.
  void startDrag(Qt::DropActions) override {
    const QModelIndex at = this->indexAt(FPressPoint);
    if (!at.isValid()) return;
    // The view starts no drag of its own: the pressed row goes to BeginDrag, and a press on empty
    // space starts nothing.
    Guarded(FOwner, [&] {
      if (TListItem* item = FOwner->GetItem(at.row())) FOwner->BeginDrag(item);
    });
  }
  // The menu key and the right button both ask the control's window for a context menu,
  // with the screen point of the pointer (or of the focused row, from the keyboard).
  void contextMenuEvent(QContextMenuEvent* e) override {
    QPoint at = e->globalPos();
    if (e->reason() == QContextMenuEvent::Keyboard && this->currentIndex().isValid())
      at = this->viewport()->mapToGlobal(this->visualRect(this->currentIndex()).center());
    e->accept();
    Guarded(FOwner, [&] {
      const HWND wnd = FOwner->GetHandle();
      // The window handle goes in wParam, and the screen point is packed into lParam with x in the
      // low word and y in the high word.
      SendMessageW(wnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd), MAKELPARAM(at.x(), at.y()));
    });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    // Any button other than right or middle, extra buttons included, is reported as left.
    const TMouseButton b = e->button() == Qt::RightButton ? mbRight : e->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    // MouseUp runs before the view handles the release; Click comes after it, so the owner's click
    // handler sees the selection the release produced.
    Guarded(FOwner, [&] { FOwner->MouseUp(b, p.x(), p.y()); });
    Base::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) Guarded(FOwner, [&] { FOwner->Click(); });
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    Base::mouseDoubleClickEvent(e);
    // DblClick fires only after the base has handled the double click.
    if (e->button() == Qt::LeftButton) Guarded(FOwner, [&] { FOwner->DblClick(); });
  }
  void resizeEvent(QResizeEvent* e) override {
    Base::resizeEvent(e);
    // The owner is told after the view has laid itself out at the new size.
    FOwner->Resize();
  }
  // The status text stands in the middle of the rows' area, over an empty list.
  void paintEvent(QPaintEvent* e) override {
    Base::paintEvent(e);
    const QString text = FOwner->GetStatusText();
    // Nothing is drawn when there are rows or no text; the 12-pixel inset keeps the text off the
    // edges, and it wraps at the viewport's width.
    if (text.isEmpty() || FOwner->GetItemsCount() > 0) return;
    QPainter painter(this->viewport());
    painter.setPen(this->palette().color(QPalette::Disabled, QPalette::Text));
    const QRect area = this->viewport()->rect().adjusted(12, 12, -12, -12);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
  }

  TCustomListView* FOwner;
  TListViewHost* FHost;
  QPoint FPressPoint;
};

using TReportView = TRowsView<QTreeView>;
using TIconView = TRowsView<QListView>;

// The header: items drawn by the owner, hot item tracked.
class TListHeader : public QHeaderView {
 public:
  // Mouse tracking feeds the hot section even with no button pressed; clickable sections emit
  // sectionClicked, which the control turns into ColClick.
  explicit TListHeader(TCustomListView* Owner) : QHeaderView(Qt::Horizontal), FOwner(Owner) {
    setMouseTracking(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
  }
  // Pressed and Hot are logical section indexes, -1 for none; paintSection passes them to the
  // owner as the selected and hot-light states.
  int Pressed = -1;
  int Hot = -1;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    if (!rect.isValid()) return;
    TOwnerDrawState s;
    if (logicalIndex == Pressed) s.Include(odSelected);
    if (logicalIndex == Hot) s.Include(odHotLight);
    // Saving and restoring the painter keeps the owner's pen, brush or clip from leaking into the
    // default drawing or the next section.
    painter->save();
    const bool drawn = FOwner->DrawHeaderItem(*painter, logicalIndex, rect, s);
    painter->restore();
    // When the owner draws nothing, the section falls back to Qt's own look.
    if (!drawn) QHeaderView::paintSection(painter, rect, logicalIndex);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // The pressed section is taken before the base handler, which may begin a resize or move, and
    // the update shows the pressed look at once.
    Pressed = logicalIndexAt(e->position().toPoint());
    QHeaderView::mousePressEvent(e);
    viewport()->update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    Pressed = -1;
    QHeaderView::mouseReleaseEvent(e);
    viewport()->update();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    QHeaderView::mouseMoveEvent(e);
    const int at = logicalIndexAt(e->position().toPoint());
    if (at != Hot) {
      Hot = at;
      viewport()->update();
    }
    // The owner is told of every move, even within one section.
    FOwner->HeaderMouseMove(e->position().toPoint());
  }
  void leaveEvent(QEvent* e) override {
    QHeaderView::leaveEvent(e);
    Hot = -1;
    viewport()->update();
    // Leaving clears the hot section so none stays lit.
    FOwner->HeaderMouseLeave();
  }

 private:
  TCustomListView* FOwner;
};

// Draws state images left of the icon and dims cut or greyed rows.
class TListDelegate : public QStyledItemDelegate {
 public:
  explicit TListDelegate(TCustomListView* Owner) : FOwner(Owner) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // A cut row, or one the owner's custom draw marks greyed, is drawn disabled, with its icon
    // swapped for the disabled pixmap at the decoration size.
    if (index.data(CutRole).toBool() || index.data(GrayedRole).toBool()) {
      opt.state &= ~QStyle::State_Enabled;
      if (!opt.icon.isNull()) opt.icon = QIcon(opt.icon.pixmap(opt.decorationSize, QIcon::Disabled));
    }
    // The drop target row is drawn as selected whether or not it is.
    if (index.row() == FOwner->GetDropTargetIndex()) opt.state |= QStyle::State_Selected;
    // With HideSelection off, State_Active keeps the selection in its focused colours when the
    // view has no focus; with it on, the style's inactive look is used.
    if (!FOwner->GetHideSelection() && (opt.state & QStyle::State_Selected)) opt.state |= QStyle::State_Active;
    const QRect state = StateRect(opt, index);
    if (state.isValid()) {
      const QIcon icon = FOwner->StateImage(index.data(StateImageRole).toInt());
      icon.paint(p, state);
      // In icon style the state image sits over the cell's top-left corner; in the other styles
      // the rest of the item is drawn to its right, after the gap.
      if (FOwner->GetViewStyle() != vsIcon) opt.rect.setLeft(state.right() + 1 + StateImageGap);
    }
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
    // Only the caption column carries an overlay.
    if (index.column() == 0) PaintOverlay(p, opt, index);
  }
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The row is stored on the editor so Accepts can find the item from the editor alone when
    // Enter is pressed.
    if (editor) editor->setProperty("orvRow", index.row());
    return editor;
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Widened so the views lay out room for the state image: 16-pixel state images add 18 pixels.
    if (HasStateImages(index)) s.rwidth() += StateWidth() + StateImageGap;
    return s;
  }
  // The icon rectangle of a laid-out row in viewport coordinates.
  QRect IconRect(QStyleOptionViewItem opt, const QModelIndex& index) const {
    // The same shift past the state image as in paint, so the rectangle matches what was drawn.
    initStyleOption(&opt, index);
    const QRect state = StateRect(opt, index);
    if (state.isValid() && FOwner->GetViewStyle() != vsIcon) opt.rect.setLeft(state.right() + 1 + StateImageGap);
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, w);
  }
  QRect LabelRect(QStyleOptionViewItem opt, const QModelIndex& index) const {
    // The text rectangle, found the same way as IconRect.
    initStyleOption(&opt, index);
    const QRect state = StateRect(opt, index);
    if (state.isValid() && FOwner->GetViewStyle() != vsIcon) opt.rect.setLeft(state.right() + 1 + StateImageGap);
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
  }

 protected:
  // Enter ends an edit only when the owner accepts the text; a refusal is shown and the
  // editor stays open with what was typed. While the message is up the editor keeps its
  // edit, though it loses the focus.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QLineEdit*>(object);
    // While ValidateEdit runs, the error HandleException shows takes the focus; swallowing
    // focus-out and hide stops the base filter from committing and closing the editor.
    if (editor && FValidating && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide)) return true;
    if (editor && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Return or Enter with refused text is eaten; the base filter would otherwise commit the
      // text and close the editor.
      if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !Accepts(editor)) return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  bool Accepts(QLineEdit* editor) {
    const QVariant row = editor->property("orvRow");
    TListItem* item = row.isValid() ? FOwner->GetItem(row.toInt()) : nullptr;
    // An editor whose row no longer maps to an item accepts, so the edit ends normally.
    if (!item) return true;
    bool ok = true;
    // Set before ValidateEdit so eventFilter swallows the focus loss, and cleared afterwards
    // whether or not ValidateEdit threw.
    FValidating = true;
    try {
      FOwner->ValidateEdit(item, editor->text());
    } catch (...) {
      ok = false;
      Application()->HandleException(FOwner);
    }
    FValidating = false;
    // Focus returns to the editor so typing can go on from the refused text.
    if (!ok) editor->setFocus();
    return ok;
  }
  // The row's overlay image over the lower left quarter of its icon.
  void PaintOverlay(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    // A negative index means no overlay; the model reports -1 for every column but the first.
    const int overlay = index.data(OverlayRole).toInt();
    if (overlay < 0) return;
    const QIcon icon = FOwner->OverlayImage(overlay);
    if (icon.isNull()) return;
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    const QRect decoration = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, w);
    if (!decoration.isValid()) return;
    // The overlay is half the icon's height, at least 8 pixels, set on its lower-left corner: a
    // 32-pixel icon gets a 16-pixel overlay.
    const int side = std::max(8, decoration.height() / 2);
    icon.paint(p, QRect(decoration.left(), decoration.bottom() + 1 - side, side, side));
  }
  bool HasStateImages(const QModelIndex& index) const {
    // State images show only in column 0, and only when the owner has state images and the row's
    // state index is not negative.
    return index.column() == 0 && FOwner->HasStateImages() && index.data(StateImageRole).toInt() >= 0;
  }
  int StateWidth() const { return FOwner->StateImageSize().width(); }
  QRect StateRect(const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    if (!HasStateImages(index)) return {};
    const int w = StateWidth();
    const int h = FOwner->StateImageSize().height();
    // Other styles place it 1 pixel in and centre it vertically: a 16-high image in a 20-high row
    // starts 2 pixels down.
    if (FOwner->GetViewStyle() == vsIcon) return QRect(opt.rect.left(), opt.rect.top(), w, h);
    return QRect(opt.rect.left() + 1, opt.rect.top() + (opt.rect.height() - h) / 2, w, h);
  }
  TCustomListView* FOwner;
  bool FValidating = false;
};

// The widget the control shows: it stacks the two views and owns the model, the delegates and the
// header.
class TListViewHost : public QWidget {
 public:
  // Everything below is a Qt child of this widget (the header of the report view), freed
  // with it.
  explicit TListViewHost(TCustomListView* Owner)
      : Model(new TListViewModel(Owner)),
        Delegate(new TListDelegate(Owner)),
        IconDelegate(new TListDelegate(Owner)),
        Report(new TReportView(Owner, this)),
        Icons(new TIconView(Owner, this)),
        Header(new TListHeader(Owner)) {
    // Parenting to the host makes Qt free the model and the delegates with it.
    Model->setParent(this);
    // One delegate per view: a delegate tells every view it serves about each editor.
    Delegate->setParent(this);
    IconDelegate->setParent(this);
    Stack = new QStackedLayout(this);
    Stack->setContentsMargins(0, 0, 0, 0);
    Report->setHeader(Header);
    Report->setModel(Model);
    // The tree view makes its header unclickable when it takes it.
    Header->setSectionsClickable(true);
    Icons->setModel(Model);
    // Both views use the report view's selection model, so a selection made in one style is still
    // there in the other, and Selection() always returns it.
    Icons->setSelectionModel(Report->selectionModel());
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(Report), static_cast<QAbstractItemView*>(Icons)}) {
      v->setItemDelegate(v == Report ? Delegate : IconDelegate);
      // Only the edit key opens an editor from the user; EditRow opens one from code.
      v->setEditTriggers(QAbstractItemView::EditKeyPressed);
      v->setSelectionBehavior(QAbstractItemView::SelectRows);
      // Single selection until SetMultiSelect switches both views to extended selection.
      v->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    Report->setRootIsDecorated(false);
    Report->setItemsExpandable(false);
    // Uniform heights let the tree view size every row from one, which keeps large counts cheap
    // because each row is fetched on demand.
    Report->setUniformRowHeights(true);
    Report->setAllColumnsShowFocus(true);
    Icons->setUniformItemSizes(true);
    // Static stops the user from moving icon items around.
    Icons->setMovement(QListView::Static);
    // A drag that starts on a row goes to the control (BeginDrag); the views drag nothing
    // themselves and take no drops of their own.
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(Report), static_cast<QAbstractItemView*>(Icons)}) {
      v->setDragEnabled(true);
      v->viewport()->setAcceptDrops(false);
    }
    Icons->setResizeMode(QListView::Adjust);
    Icons->setWrapping(true);
    // Index 0 is the icon view and index 1 the report view; UpdateViewMode picks which one shows.
    Stack->addWidget(Icons);
    Stack->addWidget(Report);
  }

  // The view of the current style; geometry, scrolling and repaint calls go through it.
  QAbstractItemView* Active() const {
    return Stack->currentWidget() == Report ? static_cast<QAbstractItemView*>(Report) : Icons;
  }
  QItemSelectionModel* Selection() const { return Report->selectionModel(); }
  bool Editing() const { return Active() == Report ? Report->Editing() : Icons->Editing(); }

  TListViewModel* Model;
  TListDelegate* Delegate;
  TListDelegate* IconDelegate;
  TReportView* Report;
  TIconView* Icons;
  TListHeader* Header;
  QStackedLayout* Stack = nullptr;
  // Set while the control itself resizes header sections, so sectionResized does not store those
  // sizes as user changes.
  bool SyncingHeader = false;
};

// ---- model

QVariant TListViewModel::data(const QModelIndex& index, int role) const {
  // Indexes past the current count give no data.
  if (!index.isValid() || index.row() >= FRows) return {};
  // Each call gets the row through the owner's cache, creating and filling it on a miss; a missing
  // row gives no data.
  TListItem* item = FOwner->FetchRow(index.row());
  if (!item) return {};
  const int col = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (col == 0) return item->GetCaption();
      // Columns after the first show sub items, so column 3 reads sub item 2; a column with no sub
      // item shows nothing.
      if (col - 1 < item->GetSubItems().size()) return item->GetSubItems()[col - 1];
      return {};
    case Qt::DecorationRole: {
      if (col != 0 || item->GetImageIndex() < 0) return {};
      // The image list follows the style: large images in icon style and small ones in the others,
      // each read at its own list's size.
      TCustomImageList* images = FOwner->GetViewStyle() == vsIcon ? FOwner->GetLargeImages() : FOwner->GetSmallImages();
      if (!images) return {};
      return images->GetIcon(item->GetImageIndex());
    }
    case Qt::TextAlignmentRole:
      // The alignment comes from the column definition; columns beyond the defined ones take the
      // view's default.
      if (col < FOwner->GetColumns()->GetCount())
        return QVariant::fromValue(QtAlignment(FOwner->GetColumns()->GetItem(col)->GetAlignment()));
      return {};
    case StateImageRole:
      return item->GetStateIndex();
    case CutRole:
      return item->GetCut();
    case OverlayRole:
      return col == 0 ? item->GetOverlayIndex() : -1;
    case GrayedRole: {
      // Greyed is asked of the owner only when it is custom drawn: CustomDrawItem fills the state,
      // which is then checked for cdsGrayed.
      if (!FOwner->IsCustomDrawn()) return false;
      TCustomDrawState s;
      FOwner->CustomDrawItem(item, s);
      return s.Contains(cdsGrayed);
    }
    default:
      return {};
  }
}

QVariant TListViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section >= FOwner->GetColumns()->GetCount()) return {};
  TListColumn* c = FOwner->GetColumns()->GetItem(section);
  if (role == Qt::DisplayRole) return c->GetCaption();
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(QtAlignment(c->GetAlignment()));
  return {};
}

bool TListViewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only edits of the caption column are taken.
  if (role != Qt::EditRole || !index.isValid() || index.column() != 0) return false;
  // The end of the edit reaches the owner once the editor has closed: what the owner does
  // with the text (a rename refills the rows) must not pull the model from under it.
  const int row = index.row();
  const QString text = value.toString();
  TCustomListView* owner = FOwner;
  QMetaObject::invokeMethod(
      this,
      [owner, row, text] {
        // The row is fetched again by index when the call runs, because the cached item may be
        // gone by then.
        TListItem* item = owner->GetItem(row);
        if (!item) return;
        QString s = text;
        Guarded(owner, [&] { owner->Edit(item, s); });
        // The caption comes from the owner; the next fetch shows what it has made of it.
        owner->Repaint();
      },
      Qt::QueuedConnection);
  // False tells the view that nothing changed now; the queued call applies the edit after the
  // editor has closed.
  return false;
}

// ---- rows

bool TListItem::GetSelected() const { return FOwner->IsRowSelected(FIndex); }
// A TListItem holds only its row index; selection, focus, drop target and geometry are read from
// and written to the control by that index.
void TListItem::SetSelected(bool Value) { FOwner->SetRowSelected(FIndex, Value); }
bool TListItem::GetFocused() const { return FOwner->GetFocusedIndex() == FIndex; }
// Unfocusing clears the current row only when this row is the focused one, so another row's focus
// is left alone.
void TListItem::SetFocused(bool Value) {
  if (Value)
    FOwner->SetFocusedIndex(FIndex);
  else if (GetFocused())
    FOwner->SetFocusedIndex(-1);
}
bool TListItem::GetDropTarget() const { return FOwner->GetDropTargetIndex() == FIndex; }
// The same rule holds for the drop target.
void TListItem::SetDropTarget(bool Value) {
  if (Value)
    FOwner->SetDropTargetIndex(FIndex);
  else if (GetDropTarget())
    FOwner->SetDropTargetIndex(-1);
}
QRect TListItem::DisplayRect(TDisplayCode Code) const { return FOwner->RowDisplayRect(FIndex, Code); }
void TListItem::MakeVisible(bool PartialOK) { FOwner->MakeRowVisible(FIndex, PartialOK); }
bool TListItem::EditCaption() { return FOwner->EditRow(FIndex); }

// ---- columns

int32_t TListColumn::GetIndex() const { return FOwner->IndexOf(this); }
// Every column setter reports a non-structural change, which rereads the header data and pushes
// the widths back to the header.
void TListColumn::SetCaption(const QString& Value) {
  FCaption = Value;
  FOwner->Changed(false);
}
void TListColumn::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  FOwner->Changed(false);
}
void TListColumn::SetAutoSize(bool Value) {
  FAutoSize = Value;
  FOwner->Changed(false);
}
// The maximum is applied before the minimum, so a minimum above the maximum wins, and negatives
// become 0: with min 50 and max 40, a value of 45 gives 40, then 50.
int32_t TListColumn::Clamp(int32_t Value) const {
  if (FMaxWidth > 0 && Value > FMaxWidth) Value = FMaxWidth;
  if (FMinWidth > 0 && Value < FMinWidth) Value = FMinWidth;
  return std::max(0, Value);
}
int32_t TListColumn::GetWidth() const { return FWidth; }
void TListColumn::SetWidth(int32_t Value) {
  FWidth = Clamp(Value);
  FOwner->Changed(false);
}
void TListColumn::SetMinWidth(int32_t Value) {
  FMinWidth = Value;
  // Changing a bound reclamps the current width at once.
  FWidth = Clamp(FWidth);
  FOwner->Changed(false);
}
void TListColumn::SetMaxWidth(int32_t Value) {
  FMaxWidth = Value;
  FWidth = Clamp(FWidth);
  FOwner->Changed(false);
}

TListColumns::~TListColumns() = default;

// Adding or clearing is a structural change, so the model's column count follows it.
TListColumn* TListColumns::Add() {
  FItems.push_back(std::make_unique<TListColumn>(this));
  Changed(true);
  return FItems.back().get();
}

void TListColumns::Clear() {
  // Clearing an empty collection reports no change.
  if (FItems.empty()) return;
  FItems.clear();
  Changed(true);
}

TListColumn* TListColumns::GetItem(int32_t Index) const {
  // An index outside the collection throws instead of returning null.
  if (Index < 0 || Index >= GetCount()) throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
  return FItems[static_cast<size_t>(Index)].get();
}

int32_t TListColumns::IndexOf(const TListColumn* Column) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Column) return static_cast<int32_t>(i);
  return -1;
}

// Updates nest by count; changes made in between are merged into a single ColumnsChanged when the
// last EndUpdate runs.
void TListColumns::BeginUpdate() { ++FUpdateCount; }

void TListColumns::EndUpdate() {
  // An unmatched EndUpdate is ignored.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0 && (FChanged || FStructureChanged)) {
    // The flags are cleared before the owner is called, so changes made from ColumnsChanged start
    // afresh.
    const bool structure = FStructureChanged;
    FChanged = FStructureChanged = false;
    FOwner->ColumnsChanged(structure);
  }
}

void TListColumns::Changed(bool Structure) {
  if (FUpdateCount > 0) {
    FChanged = true;
    // A structural change anywhere in the batch makes the single notification structural.
    FStructureChanged = FStructureChanged || Structure;
    return;
  }
  FOwner->ColumnsChanged(Structure);
}

// ---- the control

const TClassInfo& TCustomListView::StaticClassInfo() {
  using C = TCustomListView;
  // Registers the four event properties by name for the class system, on top of TControl's.
  static const TClassInfo info = TClassBuilder<C, TControl>("TCustomListView")
                                     .Property("OnChange", &C::GetOnChange, &C::SetOnChange)
                                     .Property("OnChanging", &C::GetOnChanging, &C::SetOnChanging)
                                     .Property("OnDeletion", &C::GetOnDeletion, &C::SetOnDeletion)
                                     .Property("OnInsert", &C::GetOnInsert, &C::SetOnInsert);
  return info;
}

void TCustomListView::RaiseStateChange() {
  // No row is fetched when no handler listens.
  if (!FOnChange && !FOnChanging) return;
  const int32_t focused = GetFocusedIndex();
  Guarded(this, [&] {
    // Both handlers get the focused row, or null; the allow value OnChanging sets is not read back
    // here, since the selection has already changed.
    TListItem* item = focused >= 0 ? GetItem(focused) : nullptr;
    bool allow = true;
    if (FOnChanging) FOnChanging(this, item, ctState, allow);
    if (FOnChange) FOnChange(this, item, ctState);
  });
}

TCustomListView::TCustomListView(TComponent* AOwner)
    : TControl(AOwner), FHost(new TListViewHost(this)), FColumns(std::make_unique<TListColumns>(this)) {
  // The list raises its clicks and double clicks itself.
  SetOwnEvents(oeClick | oeDblClick);
  // Each selection change marks the selected-row list stale, reports every selected and deselected
  // range to the owner's state-change hook, then calls SelectionChanged and raises the change
  // events, in that order.
  QItemSelectionModel* sel = FHost->Selection();
  QObject::connect(sel, &QItemSelectionModel::selectionChanged,
                   [this](const QItemSelection& selected, const QItemSelection& deselected) {
                     SelectionOutdated();
                     for (const QItemSelectionRange& r : selected)
                       OwnerDataStateChange(r.top(), r.bottom(), TItemStates{}, TItemStates{isSelected});
                     for (const QItemSelectionRange& r : deselected)
                       OwnerDataStateChange(r.top(), r.bottom(), TItemStates{isSelected}, TItemStates{});
                     SelectionChanged();
                     RaiseStateChange();
                   });
  // The selection model follows changes of the rows without telling of them.
  QAbstractItemModel* model = FHost->Model;
  QObject::connect(model, &QAbstractItemModel::modelReset, [this] { SelectionOutdated(); });
  QObject::connect(model, &QAbstractItemModel::layoutChanged, [this] { SelectionOutdated(); });
  QObject::connect(model, &QAbstractItemModel::rowsInserted, [this] { SelectionOutdated(); });
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this] { SelectionOutdated(); });
  QObject::connect(model, &QAbstractItemModel::rowsMoved, [this] { SelectionOutdated(); });
  QObject::connect(FHost->Header, &QHeaderView::sectionClicked, [this](int logical) {
    // Clicks on sections beyond the defined columns are ignored.
    if (logical >= 0 && logical < FColumns->GetCount()) Guarded(this, [&] { ColClick(FColumns->GetItem(logical)); });
  });
  QObject::connect(FHost->Header, &QHeaderView::sectionResized, [this](int logical, int, int newSize) {
    // Resizes the control makes itself are not stored back; a user's drag writes FWidth directly,
    // without Clamp or Changed, and then tells HeaderWidthChanged.
    if (FHost->SyncingHeader || logical >= FColumns->GetCount()) return;
    FColumns->GetItem(logical)->FWidth = newSize;
    HeaderWidthChanged(logical, newSize, false);
  });
  // UpdateViewMode picks the starting view before the widget is attached.
  UpdateViewMode();
  AttachWidget();
}

TCustomListView::~TCustomListView() {
  // The widget is detached and the window handle freed before the rows are dropped, and the host
  // goes last, taking its views, model and header with it.
  ReleaseWidget();
  DestroyHandle();
  // The row objects may call back into a descendant; drop them while the control is whole.
  FRows.clear();
  delete FHost.data();
}

QWidget* TCustomListView::GetWidget() const { return FHost.data(); }

void TCustomListView::SetParentWidget(QWidget* Parent) {
  FHost->setParent(Parent);
  // Reparenting also creates the window handle if there is none yet.
  HandleNeeded();
}

HWND TCustomListView::GetHandle() {
  if (!FHandle) {
    // The handle is made on first request, with its messages routed to WndProc; CreateWnd runs
    // once the handle exists.
    FHandle = AllocateWidgetHWnd(FHost.data(), [this](TMessage& m) { WndProc(m); });
    CreateWnd();
  }
  return FHandle;
}

void TCustomListView::DestroyHandle() {
  if (!FHandle) return;
  DestroyWnd();
  // The handle is set to null before it is deallocated, so nothing reads a freed handle.
  DeallocateHWnd(std::exchange(FHandle, nullptr));
}

void TCustomListView::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETREDRAW:
      // WM_SETREDRAW with 0 stops the host from painting, and any other value restarts it.
      FHost->setUpdatesEnabled(Message.WParam != 0);
      Message.Result = 0;
      break;
    case WM_WINDOWPOSCHANGED:
      // A change of position or size refits the auto-size columns to the new width.
      AdjustAutoSizeColumns();
      Message.Result = 0;
      break;
    case WM_CHAR:
      // The character arrives in wParam, as keyPressEvent sends it.
      IncrementalSearch(QChar(static_cast<char16_t>(Message.WParam)));
      Message.Result = 0;
      break;
    default:
      // Every message is answered with 0.
      Message.Result = 0;
      break;
  }
}

void TCustomListView::ClearRowCache() { FRows.clear(); }

TListItem* TCustomListView::FetchRow(int32_t Index) {
  // Rows outside the count are never created.
  if (Index < 0 || Index >= FCount) return nullptr;
  auto it = FRows.find(Index);
  if (it != FRows.end()) return it->second.get();
  // At the limit the whole cache is emptied before the new row is made, so every pointer from an
  // earlier fetch is gone after this call.
  if (FRows.size() >= RowCacheLimit) FRows.clear();
  std::unique_ptr<TListItem> item(CreateListItem(Index));
  TListItem* raw = item.get();
  // The row is stored before OwnerDataFetch, so a fetch of the same index from inside it finds
  // this object instead of making another.
  FRows.emplace(Index, std::move(item));
  OwnerDataFetch(raw);
  return raw;
}

void TCustomListView::SetItemsCount(int32_t Value) {
  // A negative count becomes 0; the row cache and drop target are dropped because their indexes
  // may not match the new rows.
  Value = std::max(0, Value);
  ClearRowCache();
  FDropTarget = -1;
  FCount = Value;
  // The model reset makes the views forget their rows and read the new count.
  FHost->Model->SetRows(Value);
  SelectionOutdated();
}

TListItem* TCustomListView::GetItem(int32_t Index) { return FetchRow(Index); }

void TCustomListView::BeginItemsUpdate() {
  // Only the outermost Begin stops painting and only the matching last End restarts it; an extra
  // End is ignored.
  if (FItemsUpdate++ == 0) FHost->setUpdatesEnabled(false);
}

void TCustomListView::EndItemsUpdate() {
  if (FItemsUpdate == 0) return;
  if (--FItemsUpdate == 0) FHost->setUpdatesEnabled(true);
}

void TCustomListView::UpdateViewMode() {
  TIconView* icons = FHost->Icons;
  // Report style shows the tree view; the other three reshape the one list view: icon style lays
  // 32-pixel icons on a 96 by 72 grid with wrapped text, while small icon and list both use
  // 16-pixel icons flowing across or down.
  switch (FViewStyle) {
    case vsReport:
      FHost->Stack->setCurrentWidget(FHost->Report);
      break;
    case vsIcon:
      icons->setViewMode(QListView::IconMode);
      icons->setIconSize(QSize(32, 32));
      icons->setFlow(QListView::LeftToRight);
      icons->setWrapping(true);
      icons->setWordWrap(true);
      icons->setGridSize(QSize(96, 72));
      FHost->Stack->setCurrentWidget(icons);
      break;
    case vsSmallIcon:
    case vsList:
      icons->setViewMode(QListView::ListMode);
      icons->setIconSize(QSize(16, 16));
      icons->setGridSize(QSize());
      icons->setWordWrap(false);
      icons->setFlow(FViewStyle == vsSmallIcon ? QListView::LeftToRight : QListView::TopToBottom);
      icons->setWrapping(true);
      FHost->Stack->setCurrentWidget(icons);
      break;
  }
  // Repaint empties the row cache, so rows are fetched again and read their images from the new
  // style's list.
  Repaint();
}

void TCustomListView::SetViewStyle(TViewStyle Value) {
  if (Value == FViewStyle) return;
  FViewStyle = Value;
  UpdateViewMode();
}

void TCustomListView::SetMultiSelect(bool Value) {
  // Both views get the same mode, as they share one selection model.
  FMultiSelect = Value;
  const auto mode = Value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
  FHost->Report->setSelectionMode(mode);
  FHost->Icons->setSelectionMode(mode);
}

void TCustomListView::SetShowColumnHeaders(bool Value) {
  FShowColumnHeaders = Value;
  FHost->Report->setHeaderHidden(!Value);
}

void TCustomListView::SetSmallImages(TCustomImageList* Value) {
  FSmallImages = Value;
  Repaint();
}
void TCustomListView::SetLargeImages(TCustomImageList* Value) {
  FLargeImages = Value;
  Repaint();
}
void TCustomListView::SetStateImages(TCustomImageList* Value) {
  FStateImages = Value;
  // Row sizes depend on the state images.
  FHost->Report->doItemsLayout();
  FHost->Icons->doItemsLayout();
  Repaint();
}

void TCustomListView::SetStateIcons(std::vector<QIcon> Icons, QSize Size) {
  // These icons are used only when no state image list is set; Size is the size they are drawn at.
  FStateIcons = std::move(Icons);
  FStateIconSize = Size;
  FHost->Report->doItemsLayout();
  FHost->Icons->doItemsLayout();
  Repaint();
}

void TCustomListView::SetOverlayIcons(std::vector<QIcon> Icons) {
  FOverlayIcons = std::move(Icons);
  Repaint();
}

QIcon TCustomListView::OverlayImage(int32_t Index) const {
  // An out-of-range index gives a null icon, which PaintOverlay skips.
  if (Index < 0 || Index >= static_cast<int32_t>(FOverlayIcons.size())) return {};
  return FOverlayIcons[static_cast<size_t>(Index)];
}

QIcon TCustomListView::StateImage(int32_t Index) const {
  // A state image list, when set, takes precedence over the icon vector, and its GetIcon handles
  // bad indexes.
  if (FStateImages) return FStateImages->GetIcon(Index);
  if (Index < 0 || Index >= static_cast<int32_t>(FStateIcons.size())) return {};
  return FStateIcons[static_cast<size_t>(Index)];
}

QSize TCustomListView::StateImageSize() const {
  QSize s = FStateImages ? QSize(FStateImages->GetWidth(), FStateImages->GetHeight()) : FStateIconSize;
  // A zero or negative size from either source becomes 16.
  if (s.width() <= 0) s.setWidth(16);
  if (s.height() <= 0) s.setHeight(16);
  return s;
}

const std::vector<int32_t>& TCustomListView::SelectedRows() const {
  // The list stays cached until it is marked unknown; it is then rebuilt from the selection
  // ranges, one entry per row.
  if (FSelectedRowsKnown) return FSelectedRows;
  FSelectedRows.clear();
  for (const QItemSelectionRange& r : FHost->Selection()->selection())
    for (int i = r.top(); i <= r.bottom(); ++i) FSelectedRows.push_back(i);
  // The ranges usually come in order and apart: then nothing is sorted.
  if (std::adjacent_find(FSelectedRows.begin(), FSelectedRows.end(), std::greater_equal<int32_t>()) !=
      FSelectedRows.end()) {
    // greater_equal finds the first neighbouring pair that is not strictly rising: 2,3,7 has none,
    // while 7,2 or 4,4 leads to the sort and dedupe.
    std::sort(FSelectedRows.begin(), FSelectedRows.end());
    FSelectedRows.erase(std::unique(FSelectedRows.begin(), FSelectedRows.end()), FSelectedRows.end());
  }
  FSelectedRowsKnown = true;
  return FSelectedRows;
}

// Returns a copy of the cached list.
std::vector<int32_t> TCustomListView::SelectedIndices() const { return SelectedRows(); }

int32_t TCustomListView::SelectedIndex(int32_t Index) const {
  const std::vector<int32_t>& rows = SelectedRows();
  // Index counts among the selected rows in ascending order, and out of range gives -1: with rows
  // 4 and 9 selected, index 1 gives 9.
  return Index >= 0 && Index < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(Index)] : -1;
}

int32_t TCustomListView::GetSelCount() const { return static_cast<int32_t>(SelectedRows().size()); }

bool TCustomListView::IsRowSelected(int32_t Index) const {
  if (Index < 0 || Index >= FCount) return false;
  return FHost->Selection()->isSelected(FHost->Model->index(Index, 0));
}

void TCustomListView::SetRowSelected(int32_t Index, bool Value) {
  if (Index < 0 || Index >= FCount) return;
  const auto flags = (Value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows;
  // In single select, selecting a row first clears the others; deselecting never touches them.
  if (Value && !FMultiSelect) FHost->Selection()->clearSelection();
  FHost->Selection()->select(FHost->Model->index(Index, 0), flags);
}

void TCustomListView::SetSelectedRows(const std::vector<int32_t>& Rows) {
  std::vector<int32_t> rows;
  rows.reserve(Rows.size());
  // Out-of-range rows are dropped, and in single select only the lowest remains.
  for (int32_t r : Rows)
    if (r >= 0 && r < FCount) rows.push_back(r);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (!FMultiSelect && rows.size() > 1) rows.resize(1);
  // Runs of neighbouring rows become one range each: the selection model merges and
  // compares ranges, so a row at a time would cost the square of their number.
  QItemSelection selection;
  const int lastColumn = std::max(0, FHost->Model->columnCount({}) - 1);
  // Rows 3,4,5 and 9 make the ranges 3 to 5 and 9 to 9, each spanning every column.
  for (size_t i = 0; i < rows.size();) {
    size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    selection.append(QItemSelectionRange(FHost->Model->index(rows[i], 0), FHost->Model->index(rows[j], lastColumn)));
    i = j + 1;
  }
  // ClearAndSelect replaces the whole selection in one call, so the selection signal fires once.
  FHost->Selection()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TCustomListView::SelectAll() {
  // Works only in multi select, and only with rows.
  if (FCount == 0 || !FMultiSelect) return;
  const int lastColumn = std::max(0, FHost->Model->columnCount({}) - 1);
  FHost->Selection()->select(QItemSelection(FHost->Model->index(0, 0), FHost->Model->index(FCount - 1, lastColumn)),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TCustomListView::IncrementalSearch(QChar C) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // A pause longer than the platform's keyboard input interval starts a new search.
  if (now - FSearchTime > QApplication::keyboardInputInterval()) FSearchText.clear();
  FSearchTime = now;
  FSearchText += C;
  // The typed character is kept even with no rows.
  if (FCount == 0) return;
  // The same character again and again steps through the rows that begin with it.
  bool repeated = true;
  // Repeated means every typed character equals the first, ignoring case: "aaa" steps through the
  // rows beginning with a, while "ab" searches for that prefix.
  for (QChar c : FSearchText)
    if (c.toCaseFolded() != FSearchText[0].toCaseFolded()) repeated = false;
  const QString text = repeated ? QString(C) : FSearchText;
  // The search starts from the focused row, else the first selected row, else -1 when there is
  // neither.
  const int32_t current = GetFocusedIndex() >= 0 ? GetFocusedIndex() : (GetSelected() ? GetSelected()->GetIndex() : -1);
  // A repeat starts after the current row to step to the next match, while a longer prefix starts
  // at it so it can stay put: with current row 5, "b" again starts at 6 and "br" at 5.
  int32_t start = repeated ? current + 1 : std::max(0, current);
  if (start >= FCount) start = 0;
  int32_t found = OwnerDataFind(ifPartialString, text, nullptr, start);
  // With no match from the start point, the search wraps once to the top.
  if (found < 0 && start > 0) found = OwnerDataFind(ifPartialString, text, nullptr, 0);
  if (found < 0 || found >= FCount) return;
  // The match becomes the only selection and the focused row, and is scrolled into view.
  SetSelectedRows({found});
  SetFocusedIndex(found);
  MakeRowVisible(found, false);
}

// The first selected row in row order, not the focused one.
TListItem* TCustomListView::GetSelected() {
  const std::vector<int32_t>& rows = SelectedRows();
  return rows.empty() ? nullptr : GetItem(rows.front());
}

void TCustomListView::SetSelected(TListItem* Item) {
  // The selection is cleared even for a null Item, which leaves nothing selected.
  FHost->Selection()->clearSelection();
  if (Item) SetRowSelected(Item->GetIndex(), true);
}

int32_t TCustomListView::GetFocusedIndex() const {
  const QModelIndex cur = FHost->Selection()->currentIndex();
  return cur.isValid() ? cur.row() : -1;
}

void TCustomListView::SetFocusedIndex(int32_t Index) {
  // NoUpdate moves the current row without changing the selection; an index outside the rows
  // clears the current row.
  if (Index < 0 || Index >= FCount)
    FHost->Selection()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  else
    FHost->Selection()->setCurrentIndex(FHost->Model->index(Index, 0), QItemSelectionModel::NoUpdate);
}

TListItem* TCustomListView::GetItemFocused() {
  const int32_t i = GetFocusedIndex();
  return i < 0 ? nullptr : GetItem(i);
}

void TCustomListView::SetItemFocused(TListItem* Item) { SetFocusedIndex(Item ? Item->GetIndex() : -1); }

void TCustomListView::SetDropTargetIndex(int32_t Index) {
  // Repaints only on change and only in the active view; the delegate draws this row as selected.
  if (Index == FDropTarget) return;
  FDropTarget = Index;
  FHost->Active()->viewport()->update();
}

TListItem* TCustomListView::GetItemAt(int32_t X, int32_t Y) {
  // X and Y are in the active view's viewport coordinates.
  const QModelIndex at = FHost->Active()->indexAt(QPoint(X, Y));
  return at.isValid() ? GetItem(at.row()) : nullptr;
}

QRect TCustomListView::RowDisplayRect(int32_t Index, TDisplayCode Code) const {
  if (Index < 0 || Index >= FCount) return {};
  QAbstractItemView* view = FHost->Active();
  const QModelIndex index = FHost->Model->index(Index, 0);
  // The style option is set up as the view does for painting, so the delegate computes the same
  // rectangles it drew.
  QStyleOptionViewItem opt;
  if (view == FHost->Report)
    FHost->Report->InitOption(&opt);
  else
    FHost->Icons->InitOption(&opt);
  opt.rect = view->visualRect(index);
  // A row with no laid-out rectangle gives an empty one.
  if (!opt.rect.isValid()) return {};
  TListDelegate* delegate = view == FHost->Report ? FHost->Delegate : FHost->IconDelegate;
  switch (Code) {
    case drIcon:
      return delegate->IconRect(opt, index);
    case drLabel:
      return delegate->LabelRect(opt, index);
    case drSelectBounds:
      return opt.rect;
    default:
      // In report style the default bounds span the whole viewport width from x 0, across every
      // column, while the select bounds are only the first cell's.
      if (view == FHost->Report) return QRect(0, opt.rect.top(), view->viewport()->width(), opt.rect.height());
      return opt.rect;
  }
}

int32_t TCustomListView::GetTopIndex() const {
  if (FCount == 0) return -1;
  QAbstractItemView* view = FHost->Active();
  // The row under the viewport's top-left corner, one pixel in.
  const QModelIndex at = view->indexAt(QPoint(1, 1));
  return at.isValid() ? at.row() : -1;
}

void TCustomListView::SetTopIndex(int32_t Index) {
  if (Index < 0 || Index >= FCount) return;
  FHost->Active()->scrollTo(FHost->Model->index(Index, 0), QAbstractItemView::PositionAtTop);
}

QPoint TCustomListView::ScreenToClient(const QPoint& P) const { return FHost->Active()->viewport()->mapFromGlobal(P); }
QPoint TCustomListView::ClientToScreen(const QPoint& P) const { return FHost->Active()->viewport()->mapToGlobal(P); }

QPixmap TCustomListView::CreateDragImage(int32_t Index) {
  const QRect r = RowDisplayRect(Index, drSelectBounds);
  // The image is the row's select bounds grabbed from the screen, clipped to the viewport.
  if (r.isEmpty()) return QPixmap();
  return FHost->Active()->viewport()->grab(r.intersected(FHost->Active()->viewport()->rect()));
}

int32_t TCustomListView::RowInDirection(int32_t Index, int Dx, int Dy) const {
  if (Index < 0 || Index >= FCount || (Dx == 0 && Dy == 0)) return -1;
  QAbstractItemView* view = FHost->Active();
  if (view == FHost->Report) {
    // In report style only vertical steps move, one row at a time; any horizontal step gives -1,
    // as does stepping past either end.
    const int32_t row = Dx != 0 ? -1 : Index + (Dy < 0 ? -1 : 1);
    return row >= 0 && row < FCount ? row : -1;
  }
  const QRect r = view->visualRect(FHost->Model->index(Index, 0));
  if (!r.isValid()) return -1;
  // Other styles probe one cell's width or height from the row's centre: with 96-wide cells, Dx 1
  // looks 96 pixels to the right. An empty spot or the same row gives -1.
  const QModelIndex at = view->indexAt(r.center() + QPoint(Dx * r.width(), Dy * r.height()));
  return at.isValid() && at.row() != Index ? at.row() : -1;
}

void TCustomListView::MakeRowVisible(int32_t Index, bool PartialOK) {
  if (Index < 0 || Index >= FCount) return;
  // EnsureVisible scrolls only when the row is not already in view.
  FHost->Active()->scrollTo(FHost->Model->index(Index, 0), QAbstractItemView::EnsureVisible);
}

bool TCustomListView::EditRow(int32_t Index) {
  if (Index < 0 || Index >= FCount) return false;
  const QModelIndex index = FHost->Model->index(Index, 0);
  // Opens through the active view, whose edit() asks CanEdit and sets the starting selection.
  if (FHost->Active() == FHost->Report) return FHost->Report->OpenEditor(index);
  return FHost->Icons->OpenEditor(index);
}

bool TCustomListView::IsEditing() const { return FHost->Editing(); }

QRect TCustomListView::GetClientRect() const { return FHost->Active()->viewport()->rect(); }

int32_t TCustomListView::TextWidth(const QString& Text) const {
  // Measured with the host's font.
  return QFontMetrics(FHost->font()).horizontalAdvance(Text);
}

void TCustomListView::Repaint() {
  // Each repaint also drops the row cache, so every visible row is fetched and filled again by the
  // owner.
  ClearRowCache();
  FHost->Active()->viewport()->update();
}

void TCustomListView::SetStatusText(const QString& Value) {
  if (Value == FStatusText) return;
  FStatusText = Value;
  if (FHost) FHost->Active()->viewport()->update();
}

void TCustomListView::InvalidateHeader() { FHost->Header->viewport()->update(); }

QWidget* TCustomListView::GetHeaderWidget() const { return FHost->Header; }

QRect TCustomListView::HeaderItemRect(int32_t Index) const {
  QHeaderView* h = FHost->Header;
  if (Index < 0 || Index >= h->count()) return {};
  // x is the section's position in the header viewport, so it moves with horizontal scrolling.
  return QRect(h->sectionViewportPosition(Index), 0, h->sectionSize(Index), h->height());
}

// -1 when P is over no section.
int32_t TCustomListView::HeaderItemAt(const QPoint& P) const { return FHost->Header->logicalIndexAt(P); }

bool TCustomListView::CanEdit(TListItem* Item) {
  // Read-only refuses without asking OnEditing; otherwise the handler may clear allow to refuse.
  if (FReadOnly) return false;
  bool allow = true;
  if (FOnEditing) FOnEditing(this, Item, allow);
  return allow;
}

void TCustomListView::Edit(TListItem* Item, QString& S) {
  // OnEdited may change S; the queued call in setData repaints afterwards, so the shown text comes
  // from the owner.
  if (FOnEdited) FOnEdited(this, Item, S);
}

void TCustomListView::Click() {
  if (FOnClick) FOnClick(this);
}

void TCustomListView::DblClick() {
  if (FOnDblClick) FOnDblClick(this);
}

void TCustomListView::ColClick(TListColumn* Column) {
  if (FOnColumnClick) FOnColumnClick(this, Column);
}

void TCustomListView::ColumnsChanged(bool Structure) {
  // Column changes clear the row cache so texts and alignments are fetched again.
  ClearRowCache();
  // A structural change resizes the model's columns; any other change only asks the header to
  // reread its sections.
  if (Structure) FHost->Model->SetColumns(FColumns->GetCount());
  else emit FHost->Model->headerDataChanged(Qt::Horizontal, 0, std::max(0, FColumns->GetCount() - 1));
  QHeaderView* h = FHost->Header;
  // Each column's width is pushed to the header with SyncingHeader set, so the sectionResized
  // handler does not take these as user resizes.
  FHost->SyncingHeader = true;
  for (int32_t i = 0; i < FColumns->GetCount() && i < h->count(); ++i)
    h->resizeSection(i, FColumns->GetItem(i)->GetWidth());
  FHost->SyncingHeader = false;
  AdjustAutoSizeColumns();
  FHost->Active()->viewport()->update();
}

void TCustomListView::AdjustAutoSizeColumns() {
  // Auto-size columns apply only in report style.
  if (FViewStyle != vsReport) return;
  int32_t fixed = 0;
  std::vector<TListColumn*> autos;
  for (int32_t i = 0; i < FColumns->GetCount(); ++i) {
    TListColumn* c = FColumns->GetItem(i);
    if (c->GetAutoSize())
      autos.push_back(c);
    else
      fixed += c->GetWidth();
  }
  if (autos.empty()) return;
  // The client width left after the fixed columns is split evenly, then clamped per column: 500
  // wide with 200 fixed and two auto columns gives 150 each; an uneven split leaves the remainder
  // unused.
  const int32_t each = std::max(0, ClientWidth() - fixed) / static_cast<int32_t>(autos.size());
  QHeaderView* h = FHost->Header;
  FHost->SyncingHeader = true;
  for (TListColumn* c : autos) {
    // Written straight to FWidth, so no Changed fires and no further ColumnsChanged follows from
    // here.
    c->FWidth = c->Clamp(each);
    const int32_t i = FColumns->IndexOf(c);
    // Checked against the header's count, which can lag behind the collection until the model's
    // columns are updated.
    if (i < h->count()) h->resizeSection(i, c->FWidth);
  }
  FHost->SyncingHeader = false;
}
