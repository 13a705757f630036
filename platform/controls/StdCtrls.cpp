/*
 * Wraps Qt widgets as component controls. Each constructor that makes its own widget hands it over
 * with TakeWidget, sets default bounds, connects Qt signals so that handlers run through
 * RunHandler, and calls AttachWidget last. Each StaticClassInfo declares the published properties
 * with their defaults, and RegisterStdControls registers every class once. A page control and its
 * tab sheets work together through the sheets' widgets inside the QTabWidget, while a list view
 * mirrors its column collection into a QTreeWidget header.
 */
#include "platform/controls/StdCtrls.h"

#include "platform/controls/Forms.h"

#include <QBitmap>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSizeGrip>
#include <QToolButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>

// ---- buttons

TButton::TButton(TComponent* AOwner) : TControl(AOwner), FButton(new QPushButton()) {
  TakeWidget(FButton);
  SetBounds(0, 0, 75, 25);
  // Qt's auto-default would make any focused button the dialog's default; turning it off leaves
  // that to the Default property.
  FButton->setAutoDefault(false);
  QObject::connect(FButton, &QPushButton::clicked, [this] { RunHandler(this, [this] { Click(); }); });
  AttachWidget();
}

TButton::~TButton() = default;

QWidget* TButton::GetWidget() const { return FButton; }

const TClassInfo& TButton::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TButton, TControl>("TButton")
                                     .Property("Default", &TButton::GetDefault, &TButton::SetDefault, false)
                                     .Property("Cancel", &TButton::GetCancel, &TButton::SetCancel, false)
                                     .Property("ModalResult", &TButton::GetModalResult, &TButton::SetModalResult, 0);
  return info;
}

// After the base click, a nonzero ModalResult goes to the nearest enclosing TForm found by walking
// up the parents; with mrNone, or with no form above, nothing more happens.
void TButton::Click() {
  TControl::Click();
  if (FModalResult == mrNone) return;
  for (TControl* c = GetParent(); c; c = c->GetParent())
    if (auto* form = dynamic_cast<TForm*>(c)) {
      form->SetModalResult(FModalResult);
      return;
    }
}

void TButton::ApplyCaption() { FButton->setText(GetCaption()); }

void TButton::SetDefault(bool Value) {
  FDefault = Value;
  FButton->setDefault(Value);
}

// QAbstractButton::click emits `clicked`, so this reaches Click through the same connection a real
// click uses; a disabled button does nothing.
void TButton::PerformClick() {
  if (FButton->isEnabled()) FButton->click();
}

// Each change to the glyph bitmap rebuilds the button's icon.
TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), FGlyph(std::make_unique<TBitmap>()) {
  FGlyph->SetOnChange([this](TObject*) { GlyphChanged(); });
}

const TClassInfo& TBitBtn::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TBitBtn, TButton>("TBitBtn");
  return info;
}

void TBitBtn::GlyphChanged() {
  auto* b = static_cast<QPushButton*>(GetWidget());
  const QImage& image = FGlyph->Image();
  // As glyphs are drawn: the colour of the bottom left pixel is the see-through one.
  QPixmap picture;
  if (!image.isNull()) {
    picture = QPixmap::fromImage(image);
    // Pixels of that colour become transparent in the mask.
    picture.setMask(picture.createMaskFromColor(QColor(image.pixel(0, image.height() - 1))));
  }
  // An empty bitmap clears the icon; the icon size follows the glyph so that it is not scaled to
  // Qt's default.
  b->setIcon(picture.isNull() ? QIcon() : QIcon(picture));
  if (!image.isNull()) b->setIconSize(image.size());
}

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner), FButton(new QToolButton()) {
  TakeWidget(FButton);
  SetBounds(0, 0, 23, 22);
  FButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Without focus, clicking a speed button leaves focus where it was.
  FButton->setFocusPolicy(Qt::NoFocus);
  QObject::connect(FButton, &QToolButton::clicked, [this] { RunHandler(this, [this] { Click(); }); });
  AttachWidget();
}

TSpeedButton::~TSpeedButton() = default;

QWidget* TSpeedButton::GetWidget() const { return FButton; }

const TClassInfo& TSpeedButton::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TSpeedButton, TControl>("TSpeedButton").Property("Flat", &TSpeedButton::GetFlat, &TSpeedButton::SetFlat, false);
  return info;
}

void TSpeedButton::SetGlyph(const QPixmap& Glyph) {
  FButton->setIcon(QIcon(Glyph));
  if (!Glyph.isNull()) FButton->setIconSize(Glyph.size());
}

void TSpeedButton::SetFlat(bool Value) {
  FFlat = Value;
  FButton->setAutoRaise(Value);
}

void TSpeedButton::PerformClick() {
  // Unlike TButton::PerformClick, this also needs the button to be visible.
  if (FButton->isEnabled() && FButton->isVisibleTo(nullptr)) FButton->click();
}

// ---- status bar

// The bar's widget lays its parts out again whenever its size changes.
class TStatusBarWidget : public QWidget {
 public:
  explicit TStatusBarWidget(TStatusBar* Owner) : FOwner(Owner) {}

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    FOwner->Layout();
  }

 private:
  TStatusBar* FOwner;
};

// The simple-text label and the size grip are children of the bar widget, so they move and vanish
// with it.
TStatusBar::TStatusBar(TComponent* AOwner)
    : TControl(AOwner), FBar(new TStatusBarWidget(this)), FSimple(new QLabel(FBar)), FGrip(new QSizeGrip(FBar)) {
  TakeWidget(FBar);
  FSimple->setTextFormat(Qt::PlainText);
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
  // Layout runs before AttachWidget so that the children are placed from the start.
  Layout();
  AttachWidget();
}

TStatusBar::~TStatusBar() = default;

QWidget* TStatusBar::GetWidget() const { return FBar; }

const TClassInfo& TStatusBar::StaticClassInfo() {
  using C = TStatusBar;
  static const TClassInfo info = TClassBuilder<C, TControl>("TStatusBar")
                                     .Property("SimplePanel", &C::GetSimplePanel, &C::SetSimplePanel, false)
                                     .Property("SimpleText", &C::GetSimpleText, &C::SetSimpleText, QString())
                                     .Property("SizeGrip", &C::GetSizeGrip, &C::SetSizeGrip, true);
  return info;
}

void TStatusBar::SetSimplePanel(bool Value) {
  FSimplePanel = Value;
  Layout();
}

void TStatusBar::SetSimpleText(const QString& Value) {
  FSimpleText = Value;
  FSimple->setText(Value);
}

void TStatusBar::SetSizeGrip(bool Value) {
  FSizeGrip = Value;
  Layout();
}

// A negative count removes every panel. New panels start 50 pixels wide; going from 3 to 1 deletes
// the last two.
void TStatusBar::SetPanelCount(int32_t Value) {
  while (GetPanelCount() > std::max(Value, 0)) {
    delete FPanels.back();
    FPanels.pop_back();
  }
  while (GetPanelCount() < Value) {
    auto* panel = new QLabel(FBar);
    panel->setTextFormat(Qt::PlainText);
    panel->resize(50, FBar->height());
    FPanels.push_back(panel);
  }
  Layout();
}

QString TStatusBar::GetPanelText(int32_t Index) const {
  return Index >= 0 && Index < GetPanelCount() ? FPanels[size_t(Index)]->text() : QString();
}

void TStatusBar::SetPanelText(int32_t Index, const QString& Text) {
  if (Index >= 0 && Index < GetPanelCount()) FPanels[size_t(Index)]->setText(Text);
}

void TStatusBar::SetPanelWidth(int32_t Index, int32_t Width) {
  // A negative width becomes 0; Layout runs even when the index is out of range.
  if (Index >= 0 && Index < GetPanelCount()) FPanels[size_t(Index)]->resize(std::max(Width, 0), FBar->height());
  Layout();
}

// In simple mode only the simple text is returned; otherwise the panel texts are joined, so panels
// "A" and "B" give "A|B".
QString TStatusBar::VisibleText() const {
  if (FSimplePanel) return FSimpleText;
  QStringList texts;
  for (const QLabel* p : FPanels) texts << p->text();
  return texts.join(QLatin1Char('|'));
}

// The simple label leaves 20 pixels on the right for the grip. Panels run left to right with
// 2-pixel gaps. Example: a bar 200 wide with two panels of 50 puts the first at x 2, width 50; the
// last then starts at 54 and gets max(200 − 54 − 18, 50) = 128.
void TStatusBar::Layout() {
  FSimple->setVisible(FSimplePanel);
  FSimple->setGeometry(2, 0, std::max(FBar->width() - 20, 0), FBar->height());
  int x = 2;
  for (size_t i = 0; i < FPanels.size(); ++i) {
    // The last panel takes the rest of the bar.
    const int w = i + 1 == FPanels.size() ? std::max(FBar->width() - x - 18, FPanels[i]->width()) : FPanels[i]->width();
    FPanels[i]->setGeometry(x, 0, w, FBar->height());
    FPanels[i]->setVisible(!FSimplePanel);
    x += w + 2;
  }
  FGrip->setVisible(FSizeGrip);
  // The grip is a 16×16 square in the bottom-right corner.
  FGrip->setGeometry(FBar->width() - 16, FBar->height() - 16, 16, 16);
}

// ---- labels and edit fields

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner), FLabel(new QLabel()) {
  TakeWidget(FLabel);
  FLabel->setTextFormat(Qt::PlainText);
  SetBounds(0, 0, 65, 13);
  AttachWidget();
}

TLabel::~TLabel() = default;

QWidget* TLabel::GetWidget() const { return FLabel; }

const TClassInfo& TLabel::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TLabel, TControl>("TLabel").Property("AutoSize", &TLabel::GetAutoSize, &TLabel::SetAutoSize, true);
  return info;
}

void TLabel::ApplyCaption() {
  // "&&" shows one ampersand; a single "&" marks the mnemonic, which a label does not show.
  QString text = GetCaption();
  // Example: "Save && E&xit" becomes "Save \x01 E&xit", then "Save \x01 Exit", then "Save & Exit".
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  FLabel->setText(text);
  if (FAutoSize) {
    const QSize size = FLabel->sizeHint();
    // AutoSize keeps the position and takes Qt's preferred size for the text.
    SetBounds(GetLeft(), GetTop(), size.width(), size.height());
  }
}

// Turning AutoSize off keeps the current size; turning it on resizes at once.
void TLabel::SetAutoSize(bool Value) {
  FAutoSize = Value;
  if (Value) ApplyCaption();
}

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner), FEdit(new QLineEdit()) {
  TakeWidget(FEdit);
  SetBounds(0, 0, 121, 21);
  // textChanged also fires for SetText, so Change and OnChange run for changes made in code as
  // well as for typing.
  QObject::connect(FEdit, &QLineEdit::textChanged, [this] { RunHandler(this, [this] { Change(); }); });
  AttachWidget();
}

TEdit::~TEdit() = default;

QWidget* TEdit::GetWidget() const { return FEdit; }

const TClassInfo& TEdit::StaticClassInfo() {
  using C = TEdit;
  static const TClassInfo info = TClassBuilder<C, TControl>("TEdit")
                                     .Property("Text", &C::GetText, &C::SetText, QString())
                                     .Property("ReadOnly", &C::GetReadOnly, &C::SetReadOnly, false)
                                     .Property("OnChange", &C::GetOnChange, &C::SetOnChange);
  return info;
}

QString TEdit::GetText() const { return FEdit->text(); }
void TEdit::SetText(const QString& Value) { FEdit->setText(Value); }
bool TEdit::GetReadOnly() const { return FEdit->isReadOnly(); }
void TEdit::SetReadOnly(bool Value) { FEdit->setReadOnly(Value); }

void TEdit::Change() {
  if (FOnChange) FOnChange(this);
}

// ---- group boxes and panels

TGroupBox::TGroupBox(TComponent* AOwner) : TControl(AOwner), FBox(new QGroupBox()) {
  TakeWidget(FBox);
  SetBounds(0, 0, 185, 105);
  AttachWidget();
}

TGroupBox::~TGroupBox() = default;

QWidget* TGroupBox::GetWidget() const { return FBox; }

const TClassInfo& TGroupBox::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TGroupBox, TControl>("TGroupBox");
  return info;
}

void TGroupBox::ApplyCaption() { FBox->setTitle(GetCaption()); }

namespace {

// A panel's frame, with its caption in the middle.
class TPanelFrame : public QFrame {
 public:
  QString Caption;

 protected:
  // The caption is drawn centred inside the frame's contents, after the frame itself.
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    if (Caption.isEmpty()) return;
    QPainter p(this);
    p.drawText(contentsRect(), Qt::AlignCenter, Caption);
  }
};

}  // namespace

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner), FFrame(new TPanelFrame()) {
  TakeWidget(FFrame);
  SetBounds(0, 0, 185, 41);
  // Applied in the constructor so that the frame matches the property's default, bvRaised.
  SetBevelOuter(bvRaised);
  AttachWidget();
}

TPanel::~TPanel() = default;

QWidget* TPanel::GetWidget() const { return FFrame; }

const TClassInfo& TPanel::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TPanel, TControl>("TPanel").Property("BevelOuter", &TPanel::GetBevelOuter, &TPanel::SetBevelOuter, bvRaised);
  return info;
}

void TPanel::SetBevelOuter(TPanelBevel Value) {
  FBevelOuter = Value;
  switch (Value) {
    case bvNone:
    // bvNone and bvSpace both draw no frame.
    case bvSpace:
      FFrame->setFrameStyle(QFrame::NoFrame);
      break;
    case bvLowered:
      FFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
    case bvRaised:
      FFrame->setFrameStyle(QFrame::Panel | QFrame::Raised);
      break;
  }
}

void TPanel::ApplyCaption() {
  // FFrame is created as a TPanelFrame in the constructor; update() repaints it with the new
  // caption.
  static_cast<TPanelFrame*>(FFrame)->Caption = GetCaption();
  FFrame->update();
}

// ---- splitters

class TSplitter::TBar : public QWidget {
 public:
  explicit TBar(TSplitter* Owner) : FOwner(Owner) { setCursor(Qt::SplitHCursor); }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Dragging starts only with the left button, from its position on screen.
    if (e->button() == Qt::LeftButton) FLast = e->globalPosition().toPoint();
    FDragging = e->button() == Qt::LeftButton;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!FDragging) return;
    // Global positions are used because the bar itself moves as the control beside it resizes, so
    // local coordinates would drift during the drag.
    const QPoint p = e->globalPosition().toPoint();
    const bool horizontal = FOwner->GetAlign() == alTop || FOwner->GetAlign() == alBottom;
    // A top or bottom splitter tracks vertical movement, the others horizontal. FLast advances on
    // each move, so each MoveBy gets only the step since the last event.
    const int delta = horizontal ? p.y() - FLast.y() : p.x() - FLast.x();
    RunHandler(FOwner, [&] { FOwner->MoveBy(delta); });
    FLast = p;
  }
  void mouseReleaseEvent(QMouseEvent*) override { FDragging = false; }

 private:
  TSplitter* FOwner;
  QPoint FLast;
  bool FDragging = false;
};

TSplitter::TSplitter(TComponent* AOwner) : TControl(AOwner), FBar(new TBar(this)) {
  TakeWidget(FBar);
  SetBounds(0, 0, 3, 100);
  SetAlign(alLeft);
  AttachWidget();
}

TSplitter::~TSplitter() = default;

QWidget* TSplitter::GetWidget() const { return FBar; }

const TClassInfo& TSplitter::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TSplitter, TControl>("TSplitter")
                                     .Redeclare("Align", alLeft)
                                     .Property("MinSize", &TSplitter::GetMinSize, &TSplitter::SetMinSize, 30);
  return info;
}

// The control it resizes is a visible sibling with the same alignment whose edge touches the
// splitter. QRect::right() is the last pixel, so a left control at x 0 with width 100 has right()
// 99 and matches a splitter whose left is 100.
TControl* TSplitter::FindControl() const {
  TControl* parent = GetParent();
  if (!parent) return nullptr;
  const QRect me = BoundsRect();
  for (TControl* c : parent->Controls()) {
    if (c == this || c->GetAlign() != GetAlign() || !c->GetVisible()) continue;
    const QRect r = c->BoundsRect();
    switch (GetAlign()) {
      case alLeft:
        if (r.right() + 1 == me.left()) return c;
        break;
      case alRight:
        if (r.left() == me.right() + 1) return c;
        break;
      case alTop:
        if (r.bottom() + 1 == me.top()) return c;
        break;
      case alBottom:
        if (r.top() == me.bottom() + 1) return c;
        break;
      default:
        break;
    }
  }
  return nullptr;
}

void TSplitter::MoveBy(int32_t Delta) {
  TControl* c = FindControl();
  TControl* parent = GetParent();
  if (!c || !parent || Delta == 0) return;
  const bool horizontal = GetAlign() == alTop || GetAlign() == alBottom;
  // For a right or bottom splitter, moving towards the control's far edge shrinks it, so the delta
  // is negated.
  const bool grows = GetAlign() == alLeft || GetAlign() == alTop;
  const int32_t size = horizontal ? c->GetHeight() : c->GetWidth();
  // The room the other controls leave: the client control keeps at least MinSize too.
  const int32_t total = horizontal ? parent->GetClientHeight() : parent->GetClientWidth();
  int32_t others = 0;
  // `others` sums the sizes of the visible aligned siblings along the same axis, the splitter
  // included, and leaves out c itself and client and unaligned controls.
  for (TControl* o : parent->Controls())
    if (o != c && o->GetVisible() && o->GetAlign() != alClient && o->GetAlign() != alNone)
      others += horizontal ? ((o->GetAlign() == alTop || o->GetAlign() == alBottom) ? o->GetHeight() : 0)
                           : ((o->GetAlign() == alLeft || o->GetAlign() == alRight) ? o->GetWidth() : 0);
  // Example: a client width of 500, the splitter's 3 as `others` and MinSize 30 give max 467; a
  // drag of +400 on a control 150 wide is clamped from 550 to 467. The max never falls below
  // MinSize.
  const int32_t maxSize = std::max(FMinSize, total - others - FMinSize);
  const int32_t wanted = std::clamp(size + (grows ? Delta : -Delta), FMinSize, maxSize);
  if (wanted == size) return;
  if (horizontal)
    c->SetHeight(wanted);
  else
    c->SetWidth(wanted);
  // Realign lays out the parent's aligned controls again around the new size.
  parent->Realign();
}

// ---- page controls

TTabSheet::TTabSheet(TComponent* AOwner) : TControl(AOwner), FPage(new QWidget()) {
  TakeWidget(FPage);
  AttachWidget();
}

TTabSheet::~TTabSheet() = default;

QWidget* TTabSheet::GetWidget() const { return FPage; }

const TClassInfo& TTabSheet::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TTabSheet, TControl>("TTabSheet").Property("OnShow", &TTabSheet::GetOnShow, &TTabSheet::SetOnShow);
  return info;
}

// A sheet belongs to a page control only while that control is its parent.
TPageControl* TTabSheet::GetPageControl() const { return dynamic_cast<TPageControl*>(GetParent()); }

int32_t TTabSheet::GetPageIndex() const {
  const TPageControl* pc = GetPageControl();
  // -1 when the sheet has no page control or its widget is not among the tabs.
  return pc ? pc->FTabs->indexOf(FPage) : -1;
}

void TTabSheet::ApplyCaption() {
  if (TPageControl* pc = GetPageControl()) {
    const int i = pc->FTabs->indexOf(FPage);
    // Before its widget is a tab, the caption is only stored; InsertChildWidget uses it when the
    // tab is added.
    if (i >= 0) pc->FTabs->setTabText(i, GetCaption());
  }
}

void TTabSheet::DoShow() {
  if (FOnShow) FOnShow(this);
}

TPageControl::TPageControl(TComponent* AOwner) : TControl(AOwner), FTabs(new QTabWidget()) {
  TakeWidget(FTabs);
  SetBounds(0, 0, 289, 193);
  // Every change of current tab, whether made by the user or by code, goes through PageShown.
  QObject::connect(FTabs, &QTabWidget::currentChanged, [this](int index) { RunHandler(this, [this, index] { PageShown(index); }); });
  AttachWidget();
}

TPageControl::~TPageControl() {
  // The pages' widgets belong to their sheets, which the window frees: take them out
  // first so that the tab widget does not free them too.
  while (FTabs->count() > 0) {
    QWidget* page = FTabs->widget(0);
    FTabs->removeTab(0);
    // removeTab does not delete the page but leaves it inside the tab widget's children; clearing
    // its parent keeps the tab widget from deleting it.
    page->setParent(nullptr);
  }
}

QWidget* TPageControl::GetWidget() const { return FTabs; }

const TClassInfo& TPageControl::StaticClassInfo() {
  using C = TPageControl;
  static const TClassInfo info = TClassBuilder<C, TControl>("TPageControl")
                                     .Property("ActivePage", &C::GetActivePage, &C::SetActivePage)
                                     .Property("OnChange", &C::GetOnChange, &C::SetOnChange);
  return info;
}

void TPageControl::InsertChildWidget(TControl* Child, QWidget* Widget) {
  // A widget that is already a tab is not added twice.
  if (FTabs->indexOf(Widget) >= 0) return;
  // Adding the first tab makes it current, which would otherwise emit currentChanged and show the
  // page.
  const QSignalBlocker quiet(FTabs);  // a page shows when the control is loaded
  FTabs->addTab(Widget, Child->GetCaption());
}

int32_t TPageControl::GetPageCount() const { return FTabs->count(); }

TTabSheet* TPageControl::GetPage(int32_t Index) const {
  if (Index < 0 || Index >= FTabs->count()) return nullptr;
  // The tab's widget is mapped back to its control; a widget that is not a TTabSheet gives null.
  return dynamic_cast<TTabSheet*>(::FindControl(FTabs->widget(Index)));
}

TTabSheet* TPageControl::GetActivePage() const {
  // While loading, the page named in the description is reported even though it is not current
  // yet.
  if (FPendingActive) return FPendingActive;
  return GetPage(FTabs->currentIndex());
}

void TPageControl::SetActivePage(TTabSheet* Value) {
  if (GetComponentState().Contains(csLoading)) {
    FPendingActive = Value;  // the sheet may not be a page yet
    return;
  }
  // A null sheet or one that belongs to another control is ignored.
  if (!Value || Value->GetPageControl() != this) return;
  SetActivePageIndex(Value->GetPageIndex());
}

int32_t TPageControl::GetActivePageIndex() const { return FTabs->currentIndex(); }

void TPageControl::SetActivePageIndex(int32_t Value) {
  if (Value < 0 || Value >= FTabs->count()) return;
  // setCurrentIndex signals only when the index changes, so choosing the current page again does
  // not run PageShown.
  FTabs->setCurrentIndex(Value);
}

void TPageControl::Loaded() {
  TControl::Loaded();
  // The pending page is cleared first so that GetActivePage reports the real current tab from here
  // on.
  TTabSheet* pending = std::exchange(FPendingActive, nullptr);
  // The page the description names is current from the start: no page "shows" yet.
  const QSignalBlocker quiet(FTabs);
  if (pending) SetActivePage(pending);
}

void TPageControl::PageShown(int Index) {
  // Pages leaving while the window is freed are not shown.
  if (GetComponentState().Contains(csDestroying) || (GetOwner() && GetOwner()->GetComponentState().Contains(csDestroying)))
    return;
  // The sheet's OnShow runs before the control's OnChange.
  if (TTabSheet* sheet = GetPage(Index)) sheet->DoShow();
  if (FOnChange) FOnChange(this);
}

// ---- plain report lists

namespace {

class TListViewColumns : public TCollection {
 public:
  TListViewColumns(TListView* Owner, std::function<void()> OnUpdate)
      : TCollection(TCollection::FactoryOf<TListViewColumn>(), Owner), FOnUpdate(std::move(OnUpdate)) {}

 protected:
  // Every change the collection reports, for any item, rebuilds the whole header.
  void Update(TCollectionItem*) override { FOnUpdate(); }

 private:
  std::function<void()> FOnUpdate;
};

}  // namespace

const TClassInfo& TListViewColumn::StaticClassInfo() {
  using C = TListViewColumn;
  static const TClassInfo info = TClassBuilder<C, TCollectionItem>("TListViewColumn")
                                     .Property("Caption", &C::GetCaption, &C::SetCaption, QString())
                                     .Property("Width", &C::GetWidth, &C::SetWidth, 50);
  return info;
}

void TListViewColumn::SetCaption(const QString& Value) {
  FCaption = Value;
  // Changed reports to the owning collection, which rebuilds the list view's header.
  Changed(false);
}

void TListViewColumn::SetWidth(int32_t Value) {
  // A negative width becomes 0.
  FWidth = std::max(Value, 0);
  Changed(false);
}

TListView::TListView(TComponent* AOwner)
    : TControl(AOwner),
      FTree(new QTreeWidget()),
      FColumns(std::make_unique<TListViewColumns>(this, [this] { ColumnsChanged(); })) {
  TakeWidget(FTree);
  // No root decoration and uniform row heights give a flat report list; no section stretches, so
  // columns keep the widths set on them.
  FTree->setRootIsDecorated(false);
  FTree->setUniformRowHeights(true);
  FTree->setSelectionMode(QAbstractItemView::SingleSelection);
  FTree->header()->setStretchLastSection(false);
  // The list starts with no columns until the Columns collection is filled.
  FTree->setColumnCount(0);
  SetBounds(0, 0, 250, 150);
  AttachWidget();
}

TListView::~TListView() = default;

QWidget* TListView::GetWidget() const { return FTree; }

const TClassInfo& TListView::StaticClassInfo() {
  using C = TListView;
  static const TClassInfo info = TClassBuilder<C, TControl>("TListView")
                                     .Property("Columns", &C::GetColumns, nullptr)
                                     .Property("ViewStyle", &C::GetViewStyle, &C::SetViewStyle, vsIcon);
  return info;
}

void TListView::ColumnsChanged() {
  const int n = FColumns->GetCount();
  FTree->setColumnCount(n);
  // An item still being made is not a column yet (its own setters report it again).
  QStringList captions;
  for (int i = 0; i < n; ++i) {
    const auto* c = dynamic_cast<const TListViewColumn*>(FColumns->GetItem(i));
    captions << (c ? c->GetCaption() : QString());
  }
  FTree->setHeaderLabels(captions);
  // Widths are set after the labels, because setHeaderLabels can change the column count.
  for (int i = 0; i < n; ++i)
    if (const auto* c = dynamic_cast<const TListViewColumn*>(FColumns->GetItem(i))) FTree->setColumnWidth(i, c->GetWidth());
}

int32_t TListView::GetRowCount() const { return FTree->topLevelItemCount(); }

// The caption fills column 0 and the sub-items fill columns 1 onwards. The new row is last, so its
// index is count − 1.
int32_t TListView::AddRow(const QString& Caption, const QStringList& SubItems) {
  auto* item = new QTreeWidgetItem(FTree);
  item->setText(0, Caption);
  for (int i = 0; i < SubItems.size(); ++i) item->setText(i + 1, SubItems.at(i));
  return FTree->topLevelItemCount() - 1;
}

void TListView::DeleteRow(int32_t Index) {
  if (Index < 0 || Index >= FTree->topLevelItemCount()) return;
  // takeTopLevelItem detaches the row and the delete frees it; an out-of-range index changes
  // nothing.
  delete FTree->takeTopLevelItem(Index);
}

TListViewRow TListView::GetRow(int32_t Index) const {
  TListViewRow row;
  const QTreeWidgetItem* item = (Index >= 0 && Index < FTree->topLevelItemCount()) ? FTree->topLevelItem(Index) : nullptr;
  if (!item) return row;
  row.FCaption = item->text(0);
  // The row holds one sub-item for each column after the first, so its count follows the columns
  // and not what AddRow was given.
  for (int c = 1; c < FTree->columnCount(); ++c) row.FSubItems << item->text(c);
  return row;
}

void TListView::Clear() { FTree->clear(); }

void TListView::MakeVisible(int32_t Index, bool PartialOK) {
  QTreeWidgetItem* item = (Index >= 0 && Index < FTree->topLevelItemCount()) ? FTree->topLevelItem(Index) : nullptr;
  if (!item) return;
  const QRect r = FTree->visualItemRect(item);
  // With PartialOK, a row that overlaps the viewport at all is left where it is; otherwise it is
  // scrolled fully into view.
  if (PartialOK && r.isValid() && FTree->viewport()->rect().intersects(r)) return;
  FTree->scrollToItem(item, QAbstractItemView::EnsureVisible);
}

int32_t TListView::TopRow() const {
  // The row at the viewport's top-left corner; -1 when none is there, such as for an empty list.
  const QTreeWidgetItem* item = FTree->itemAt(0, 0);
  return item ? FTree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
}

void RegisterStdControls() {
  // The static's initializer runs once, even when called from several threads. It installs the
  // handler that sends exceptions from message handling to the application, then registers each
  // class.
  static const bool done = (SetMessageExceptionHandler([] { Application()->HandleException(nullptr); }),RegisterClass<TButton>(), RegisterClass<TBitBtn>(), RegisterClass<TLabel>(),
                            RegisterClass<TEdit>(), RegisterClass<TGroupBox>(), RegisterClass<TPanel>(),
                            RegisterClass<TSplitter>(), RegisterClass<TTabSheet>(), RegisterClass<TPageControl>(),
                            RegisterClass<TListView>(), RegisterClass<TSpeedButton>(),
                            RegisterClass<TStatusBar>(), true);
  (void)done;
}
