/*
 * Maps a Windows-style theme API onto Qt's QStyle, QPalette and application fonts. Callers pass
 * opaque handles. An HDC is the address of a TPaintDC's inner record, which wraps a QPainter; an
 * HTHEME is a heap TThemeData. Both are recorded in registries, so a handle that was never issued
 * or has been released resolves to nothing. Each themed call goes through Resolve to get its
 * theme, painter and style, then dispatches on the element to a Draw* helper. The helper builds a
 * QStyleOption and asks the style to paint it, through an offscreen layer cut to the target
 * rectangle. The active style is a custom one installed by TStyleManager::TrySetStyle, or else the
 * application's; switching it makes the shared TCustomStyleServices close its cached theme
 * handles, which are reopened on next use.
 */
#include "platform/controls/Themes.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>
#include <array>
#include <unordered_set>

// ---------------------------------------------------------------------------------------
// Device contexts

struct TPaintDC::TDC {
  // Painter the DC draws with; when null, Handle returns null and the record is never registered.
  QPainter* Painter;
};

namespace {

// Addresses of the TDC records currently issued as HDCs. PainterOfDC checks membership before it
// dereferences a handle, so a handle from a destroyed TPaintDC, or any other pointer, yields null.
// The set is never deleted, so erasures from TPaintDC destructors that run while statics are being
// torn down at exit still find it.
std::unordered_set<const void*>& LiveDCs() {
  static auto* dcs = new std::unordered_set<const void*>;
  return *dcs;
}

// Converts between edge form and origin-plus-size form. QRect(10, 20, 30, 40) becomes TRect{10,
// 20, 40, 60}: the TRect right and bottom edges lie one past the last pixel, unlike QRect::right()
// and QRect::bottom().
QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }
TRect ToTRect(const QRect& R) { return TRect{R.left(), R.top(), R.left() + R.width(), R.top() + R.height()}; }

}  // namespace

TPaintDC::TPaintDC(QPainter* Painter) : FDC(std::make_unique<TDC>(TDC{Painter})) {
  // Only a DC with a painter is registered, so a TPaintDC built over null cannot be resolved by
  // PainterOfDC.
  if (Painter) LiveDCs().insert(FDC.get());
}

TPaintDC::~TPaintDC() { LiveDCs().erase(FDC.get()); }

// The handle is the address of the inner record, not of the painter; PainterOfDC casts it back
// after checking the registry.
HDC TPaintDC::Handle() const { return FDC->Painter ? reinterpret_cast<HDC>(FDC.get()) : nullptr; }

QPainter* PainterOfDC(HDC DC) {
  // Null and unregistered handles are rejected before any cast, and a painter that is no longer
  // active (for example after end()) is treated like no painter. Callers can therefore read a null
  // result simply as an invalid DC.
  if (!DC || !LiveDCs().count(DC)) return nullptr;
  QPainter* painter = reinterpret_cast<TPaintDC::TDC*>(DC)->Painter;
  return painter && painter->isActive() ? painter : nullptr;
}

// Opens a painter on the canvas's image, applies the canvas clip and the application font, and
// registers the painter through an owned TPaintDC. With a null canvas, a null or empty image, or a
// painter that fails to begin, FPainter and FDC stay empty and Handle returns null.
TCanvasDC::TCanvasDC(TCanvas* Canvas) : FCanvas(Canvas) {
  QImage* image = Canvas ? Canvas->Target() : nullptr;
  if (!image || image->isNull()) return;
  FPainter = std::make_unique<QPainter>(image);
  // A QPainter on an image can fail to begin; it is dropped here so the destructor neither ends it
  // nor reports a change to the canvas.
  if (!FPainter->isActive()) {
    FPainter.reset();
    return;
  }
  if (Canvas->HasClipRect()) FPainter->setClipRect(ToQRect(Canvas->GetClipRect()));
  FPainter->setFont(QApplication::font());
  FDC = std::make_unique<TPaintDC>(FPainter.get());
}

TCanvasDC::~TCanvasDC() {
  // The handle leaves the registry before the painter ends and is freed, so PainterOfDC can never
  // return a dangling painter. end() flushes the drawing into the image before TargetChanged
  // reports it. Both happen only when construction opened a painter.
  FDC.reset();
  if (FPainter) {
    FPainter->end();
    FPainter.reset();
    FCanvas->TargetChanged();
  }
}

HDC TCanvasDC::Handle() const { return FDC ? FDC->Handle() : nullptr; }
QPainter* TCanvasDC::Painter() const { return FPainter.get(); }

// ---------------------------------------------------------------------------------------
// Styles

namespace {

// A QPointer reads null once the style object is deleted, for instance together with its parent
// application. IsSystemStyle and Style then fall back to the application style instead of using a
// freed object.
QPointer<QStyle>& CustomStyle() {
  static QPointer<QStyle> style;
  return style;
}

QStyle* SystemStyle() {
  // Without a QApplication (no instance, or only a core application), there is no widget style.
  // Resolve then fails with E_HANDLE, and Style() and Available() report nothing.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  return QApplication::style();
}

QPalette PaletteOf(QStyle* Style) {
  // A custom style brings its own standard palette; the application style, or no style at all,
  // uses the application palette.
  if (Style && Style == CustomStyle().data()) return Style->standardPalette();
  return QApplication::palette();
}

// The object behind an HTHEME: the element the name matched, and that name upper-cased as
// OpenThemeData compared it.
struct TThemeData {
  TThemedElement Element;
  QString ClassName;
};

// Registry of live theme objects, kept like LiveDCs. CloseThemeData removes an entry before
// freeing it, so a second close or a stray handle finds no entry and is rejected instead of being
// freed twice.
std::unordered_set<const void*>& LiveThemes() {
  static auto* themes = new std::unordered_set<const void*>;
  return *themes;
}

const TThemeData* ThemeOf(HTHEME Theme) {
  if (!Theme || !LiveThemes().count(Theme)) return nullptr;
  return reinterpret_cast<const TThemeData*>(Theme);
}

struct TClassName {
  const char* Name;
  TThemedElement Element;
};
// Class names OpenThemeData accepts. Requested names are upper-cased before comparison, so entries
// here must stay upper-case to be found.
constexpr TClassName kClassNames[] = {
    {"BUTTON", teButton},       {"CLOCK", teClock},         {"COMBOBOX", teComboBox},   {"EDIT", teEdit},
    {"EXPLORERBAR", teExplorerBar}, {"HEADER", teHeader},   {"LISTVIEW", teListView},   {"MENU", teMenu},
    {"PAGE", tePage},           {"PROGRESS", teProgress},   {"REBAR", teRebar},         {"SCROLLBAR", teScrollBar},
    {"SPIN", teSpin},           {"STARTPANEL", teStartPanel}, {"STATUS", teStatus},     {"TAB", teTab},
    {"TASKBAND", teTaskBand},   {"TASKBAR", teTaskBar},     {"TOOLBAR", teToolBar},     {"TOOLTIP", teToolTip},
    {"TRACKBAR", teTrackBar},   {"TRAYNOTIFY", teTrayNotify}, {"TREEVIEW", teTreeview}, {"WINDOW", teWindow},
};

const char* ClassNameOf(TThemedElement Element) {
  // Linear search over the table. An element with no entry gets an empty name, which OpenThemeData
  // cannot match, so Theme() stays null for it.
  for (const auto& c : kClassNames)
    if (c.Element == Element) return c.Name;
  return "";
}

// The common states of most parts: 1 normal, 2 hot, 3 pressed, 4 disabled.
QStyle::State CommonState(int State) {
  // Unknown state numbers, 1 included, give plain enabled. For example, 2 adds hover, and 4 clears
  // enabled without adding anything.
  QStyle::State s = QStyle::State_Enabled;
  switch (State) {
    case 2: s |= QStyle::State_MouseOver; break;
    case 3: s |= QStyle::State_Sunken; break;
    case 4: s &= ~QStyle::State_Enabled; break;
    default: break;
  }
  return s;
}

QColor ShadeOf(QColor Color, int Alpha) {
  // Keeps the RGB and replaces only the alpha, 0 to 255, giving the translucent overlays used for
  // states that styles do not show on their own.
  Color.setAlpha(Alpha);
  return Color;
}

void InitOption(QStyleOption& Option, QStyle* Style, const QRect& R, QStyle::State State) {
  // Fills the fields every option needs: rectangle, state, the palette of the style being drawn,
  // layout direction and application font metrics. Callers change the state or type-specific
  // fields only after this call, because it overwrites the palette and the state.
  Option.rect = R;
  Option.state = State;
  Option.palette = PaletteOf(Style);
  Option.direction = QApplication::layoutDirection();
  Option.fontMetrics = QFontMetrics(QApplication::font());
}

// ---- backgrounds

bool DrawButton(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  // Parts 1 and 5 are push-button bevels. State 5 adds the default-button feature, and State 5
  // reaches CommonState's default branch, so it is drawn as normal. State 3 removes State_Raised
  // so the bevel comes out sunken.
  switch (Part) {
    case 1:
    case 5: {
      QStyleOptionButton o;
      InitOption(o, S, R, CommonState(State) | QStyle::State_Raised);
      if (State == 5) o.features |= QStyleOptionButton::DefaultButton;
      if (State == 3) o.state &= ~QStyle::State_Raised;
      S->drawControl(QStyle::CE_PushButtonBevel, &o, P, nullptr);
      return true;
    }
    case 2:
    case 3: {
      // Radio indicators (part 2) have 8 states and check boxes (part 3) have 12. Each run of four
      // states is one check group: (State - 1) % 4 + 1 gives the common state and (State - 1) / 4
      // picks off, on or mixed. For example, check-box state 7 gives common state 3 (pressed) and
      // group 1 (on). With only 8 states, a radio indicator is never mixed.
      if (State < 1 || State > (Part == 2 ? 8 : 12)) return false;
      // Indicators keep their own size, centred in the rectangle.
      const int w = S->pixelMetric(Part == 2 ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth);
      const int h = S->pixelMetric(Part == 2 ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight);
      // The indicator shrinks when the rectangle is smaller than the style metric. Centring
      // divides by integer: a 20-pixel-wide rectangle and a 13-pixel indicator give a left offset
      // of 3.
      const QSize size = QSize(w, h).boundedTo(R.size());
      const QRect box(R.left() + (R.width() - size.width()) / 2, R.top() + (R.height() - size.height()) / 2,
                      size.width(), size.height());
      QStyleOptionButton o;
      InitOption(o, S, box, CommonState((State - 1) % 4 + 1));
      const int group = (State - 1) / 4;
      o.state |= group == 0 ? QStyle::State_Off : group == 1 ? QStyle::State_On : QStyle::State_NoChange;
      S->drawPrimitive(Part == 2 ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &o, P, nullptr);
      return true;
    }
    case 4: {
      QStyleOptionFrame o;
      // Part 4 is a group-box frame; its state 2 clears State_Enabled, matching IsDisabledState.
      InitOption(o, S, R, State == 2 ? QStyle::State_None : QStyle::State_Enabled);
      o.lineWidth = 1;
      o.frameShape = QFrame::StyledPanel;
      S->drawPrimitive(QStyle::PE_FrameGroupBox, &o, P, nullptr);
      return true;
    }
    default: return false;
  }
}

bool DrawHeader(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  QStyleOptionHeader o;
  // Parts 1 to 3 are header sections: 2 is drawn at the beginning, 3 at the end, and 1 in the
  // middle.
  if (Part >= 1 && Part <= 3) {
    InitOption(o, S, R, CommonState(State) | QStyle::State_Raised | QStyle::State_Horizontal);
    o.orientation = Qt::Horizontal;
    o.position = Part == 2 ? QStyleOptionHeader::Beginning
                 : Part == 3 ? QStyleOptionHeader::End
                             : QStyleOptionHeader::Middle;
    S->drawControl(QStyle::CE_HeaderSection, &o, P, nullptr);
    // Styles show hot and pressed sections only for a live header widget; the shade keeps
    // the three states apart.
    const QPalette pal = PaletteOf(S);
    // adjusted(0, 0, -1, -1) trims one pixel from the right and bottom of the overlay. A wash of
    // the highlight colour marks hot, and a wash of the shadow colour marks pressed.
    if (State == 2) P->fillRect(R.adjusted(0, 0, -1, -1), ShadeOf(pal.color(QPalette::Highlight), 0x28));
    if (State == 3) P->fillRect(R.adjusted(0, 0, -1, -1), ShadeOf(pal.color(QPalette::Shadow), 0x30));
    return true;
  }
  // Part 4 is the sort arrow, drawn only for states 1 and 2; any other state is rejected.
  if (Part == 4 && (State == 1 || State == 2)) {
    InitOption(o, S, R, QStyle::State_Enabled | QStyle::State_Horizontal);
    o.orientation = Qt::Horizontal;
    // Sorted up: the arrow points up.
    o.sortIndicator = State == 1 ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
    S->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &o, P, nullptr);
    return true;
  }
  return false;
}

bool DrawItem(QPainter* P, QStyle* S, int State, const QRect& R) {
  // Draws a view item for list view and tree view part 1. States: 1 normal, 2 hot, 3 selected, 4
  // disabled, 5 selected in an inactive view. State 5 drops State_Active, and the palette below is
  // switched to its Inactive group so the selection uses inactive colours.
  QStyleOptionViewItem o;
  QStyle::State st = QStyle::State_Enabled | QStyle::State_Active;
  switch (State) {
    case 2: st |= QStyle::State_MouseOver; break;
    case 3: st |= QStyle::State_Selected; break;
    case 4: st &= ~QStyle::State_Enabled; break;
    case 5: st = (st | QStyle::State_Selected) & ~QStyle::State_Active; break;
    default: break;
  }
  InitOption(o, S, R, st);
  // This must come after InitOption, which replaces the palette and would discard the colour
  // group.
  if (!(st & QStyle::State_Active)) o.palette.setCurrentColorGroup(QPalette::Inactive);
  o.showDecorationSelected = true;
  S->drawPrimitive(QStyle::PE_PanelItemViewItem, &o, P, nullptr);
  // Hover is drawn by styles only for a live view; a light highlight stands for it.
  if (State == 2) P->fillRect(R, ShadeOf(o.palette.color(QPalette::Highlight), 0x40));
  return true;
}

bool DrawTreeview(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  // Part 1 is the item itself. Part 2 is the expander, closed for state 1 and open for state 2.
  // Part 3 is the branch line, drawn with sibling and item flags and no children.
  if (Part == 1) return DrawItem(P, S, State, R);
  QStyleOption o;
  if (Part == 2 && (State == 1 || State == 2)) {
    InitOption(o, S, R, QStyle::State_Enabled | QStyle::State_Children | (State == 2 ? QStyle::State_Open : QStyle::State_None));
    S->drawPrimitive(QStyle::PE_IndicatorBranch, &o, P, nullptr);
    return true;
  }
  if (Part == 3) {
    InitOption(o, S, R, QStyle::State_Enabled | QStyle::State_Sibling | QStyle::State_Item);
    S->drawPrimitive(QStyle::PE_IndicatorBranch, &o, P, nullptr);
    return true;
  }
  return false;
}

void DrawArrow(QPainter* P, QStyle* S, QStyle::PrimitiveElement Arrow, QStyle::State State, const QRect& R) {
  QStyleOption o;
  InitOption(o, S, R, State);
  S->drawPrimitive(Arrow, &o, P, nullptr);
}

// The panel is auto-raised, so normal (1) and disabled (4) states draw nothing and still report
// success. The others are 2 hot, 3 pressed, 5 checked and 6 checked and hot. Window and
// explorer-bar buttons reuse these states.
bool DrawToolButton(QPainter* P, QStyle* S, int State, const QRect& R) {
  QStyleOptionToolButton o;
  QStyle::State st = QStyle::State_Enabled | QStyle::State_AutoRaise;
  switch (State) {
    case 2: st |= QStyle::State_MouseOver | QStyle::State_Raised; break;
    case 3: st |= QStyle::State_Sunken; break;
    case 4: st &= ~QStyle::State_Enabled; break;
    case 5: st |= QStyle::State_On | QStyle::State_Sunken; break;
    case 6: st |= QStyle::State_On | QStyle::State_MouseOver | QStyle::State_Sunken; break;
    default: break;
  }
  InitOption(o, S, R, st);
  if (st & (QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On))
    S->drawPrimitive(QStyle::PE_PanelButtonTool, &o, P, nullptr);
  return true;
}

bool DrawToolBar(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  switch (Part) {
    case 1: return DrawToolButton(P, S, State, R);
    case 2:
    case 3:
    case 4: {
      DrawToolButton(P, S, State, R);
      if (Part != 3) {
        // Parts 2 and 4 add a drop-down arrow in a strip at the right edge. Its width is the
        // indicator metric, capped by the rectangle: a 40-pixel-wide rectangle at x 0 with a
        // 12-pixel metric gives a strip from x 28 to 39. Part 3 is the button without the arrow.
        const int w = qMin(R.width(), S->pixelMetric(QStyle::PM_MenuButtonIndicator));
        DrawArrow(P, S, QStyle::PE_IndicatorArrowDown, CommonState(State), QRect(R.right() - w + 1, R.top(), w, R.height()));
      }
      return true;
    }
    case 5:
    case 6: {
      QStyleOption o;
      // Part 5 is passed as a horizontal separator and part 6 without that flag.
      InitOption(o, S, R, QStyle::State_Enabled | (Part == 5 ? QStyle::State_Horizontal : QStyle::State_None));
      S->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &o, P, nullptr);
      return true;
    }
    default: return false;
  }
}

bool DrawTab(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  if (Part >= 1 && Part <= 8) {
    QStyleOptionTab o;
    // All eight tab parts are drawn as one north-facing middle tab. State 3 becomes selected
    // rather than pressed, and state 5 adds focus. CommonState also leaves state 5 as plain
    // enabled.
    QStyle::State st = CommonState(State == 3 ? 1 : State);
    if (State == 3) st |= QStyle::State_Selected;
    if (State == 5) st |= QStyle::State_HasFocus;
    InitOption(o, S, R, st);
    o.shape = QTabBar::RoundedNorth;
    o.position = QStyleOptionTab::Middle;
    S->drawControl(QStyle::CE_TabBarTabShape, &o, P, nullptr);
    return true;
  }
  // Parts 9 and 10 are the tab pane, drawn as a tab-widget frame using the style's default frame
  // width.
  if (Part == 9 || Part == 10) {
    QStyleOptionTabWidgetFrame o;
    InitOption(o, S, R, QStyle::State_Enabled);
    o.lineWidth = S->pixelMetric(QStyle::PM_DefaultFrameWidth);
    S->drawPrimitive(QStyle::PE_FrameTabWidget, &o, P, nullptr);
    return true;
  }
  return false;
}

bool DrawProgress(QPainter* P, QStyle* S, int Part, const QRect& R) {
  if (Part < 1 || Part > 4) return false;
  QStyleOptionProgressBar o;
  // Odd parts are horizontal and even parts vertical. Parts 1 and 2 draw the groove; parts 3 and 4
  // draw the contents at 100 of 100, so the fill covers the whole rectangle.
  InitOption(o, S, R, QStyle::State_Enabled | (Part % 2 == 1 ? QStyle::State_Horizontal : QStyle::State_None));
  o.minimum = 0;
  o.maximum = 100;
  o.progress = 100;
  S->drawControl(Part <= 2 ? QStyle::CE_ProgressBarGroove : QStyle::CE_ProgressBarContents, &o, P, nullptr);
  return true;
}

bool DrawScrollBar(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  switch (Part) {
    case 1: {
      // Arrow buttons have 16 states: four directions of four common states each, in the order up,
      // down, left, right. State 10, for example, gives direction (10 - 1) / 4 = 2 (left) and
      // common state (9 % 4) + 1 = 2 (hot).
      if (State < 1 || State > 16) return false;
      const int dir = (State - 1) / 4;
      const QStyle::State st = CommonState((State - 1) % 4 + 1);
      QStyleOptionButton b;
      InitOption(b, S, R, st | QStyle::State_Raised);
      S->drawPrimitive(QStyle::PE_PanelButtonBevel, &b, P, nullptr);
      static constexpr QStyle::PrimitiveElement arrows[] = {QStyle::PE_IndicatorArrowUp, QStyle::PE_IndicatorArrowDown,
                                                            QStyle::PE_IndicatorArrowLeft, QStyle::PE_IndicatorArrowRight};
      DrawArrow(P, S, arrows[dir], st, R);
      return true;
    }
    case 2:
    case 3: {
      // Styles draw the thumb only as part of a whole scroll bar; a raised bevel is the thumb.
      QStyleOptionButton b;
      // Parts 2 and 3, the thumbs, take the common states.
      InitOption(b, S, R, CommonState(State) | QStyle::State_Raised);
      S->drawPrimitive(QStyle::PE_PanelButtonBevel, &b, P, nullptr);
      return true;
    }
    case 4:
    case 5:
    case 6:
    // Parts 4 to 7, the track areas, are the window colour with its value divided by 1.08.
    case 7: P->fillRect(R, PaletteOf(S).color(QPalette::Window).darker(108)); return true;
    case 8:
    // Parts 8 and 9 draw nothing but still count as drawn.
    case 9: return true;
    case 10: {
      QStyleOptionSizeGrip g;
      InitOption(g, S, R, QStyle::State_Enabled);
      // Part 10 is the size box; state 2 turns its grip to the bottom-left corner.
      g.corner = State == 2 ? Qt::BottomLeftCorner : Qt::BottomRightCorner;
      S->drawControl(QStyle::CE_SizeGrip, &g, P, nullptr);
      return true;
    }
    default: return false;
  }
}

bool DrawSpin(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  // The four parts share one bevel-plus-arrow drawing. The table is indexed by part - 1 and gives
  // up, down, right, left, so the first two parts are vertical buttons, consistent with the flat
  // sizes PartSize gives them.
  if (Part < 1 || Part > 4) return false;
  const QStyle::State st = CommonState(State);
  QStyleOptionButton b;
  InitOption(b, S, R, st | QStyle::State_Raised);
  S->drawPrimitive(QStyle::PE_PanelButtonBevel, &b, P, nullptr);
  static constexpr QStyle::PrimitiveElement arrows[] = {QStyle::PE_IndicatorArrowUp, QStyle::PE_IndicatorArrowDown,
                                                        QStyle::PE_IndicatorArrowRight, QStyle::PE_IndicatorArrowLeft};
  DrawArrow(P, S, arrows[Part - 1], st, R);
  return true;
}

bool DrawStatus(QPainter* P, QStyle* S, int Part, const QRect& R) {
  // Parts 1 and 2 are pane frames and part 3 is the gripper.
  if (Part == 1 || Part == 2) {
    QStyleOption o;
    InitOption(o, S, R, QStyle::State_Enabled);
    S->drawPrimitive(QStyle::PE_FrameStatusBarItem, &o, P, nullptr);
    return true;
  }
  if (Part == 3) {
    QStyleOptionSizeGrip g;
    InitOption(g, S, R, QStyle::State_Enabled);
    g.corner = Qt::BottomRightCorner;
    S->drawControl(QStyle::CE_SizeGrip, &g, P, nullptr);
    return true;
  }
  return false;
}

bool DrawToolTip(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  // Parts 1 to 4 all draw the tip panel regardless of state. Part 5, the close button, maps state
  // 2 to the active icon mode and state 3 to the selected one.
  if (Part >= 1 && Part <= 4) {
    QStyleOptionFrame o;
    InitOption(o, S, R, QStyle::State_Enabled);
    S->drawPrimitive(QStyle::PE_PanelTipLabel, &o, P, nullptr);
    return true;
  }
  if (Part == 5) {
    const QIcon icon = S->standardIcon(QStyle::SP_TitleBarCloseButton);
    icon.paint(P, R, Qt::AlignCenter, State == 3 ? QIcon::Selected : State == 2 ? QIcon::Active : QIcon::Normal);
    return true;
  }
  return false;
}

bool DrawTrackBar(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  QStyleOptionSlider o;
  // Parts 2, 6, 7, 8 and 10 are vertical. Only the thumb parts 3 to 8 read the state, and they
  // number it differently from CommonState: 4 is focus and 5 is disabled.
  const bool vertical = Part == 2 || Part == 6 || Part == 7 || Part == 8 || Part == 10;
  QStyle::State st = QStyle::State_Enabled | (vertical ? QStyle::State_None : QStyle::State_Horizontal);
  if (Part >= 3 && Part <= 8) {
    // Thumb states: 1 normal, 2 hot, 3 pressed, 4 focused, 5 disabled.
    if (State == 2) st |= QStyle::State_MouseOver;
    if (State == 3) st |= QStyle::State_Sunken;
    if (State == 4) st |= QStyle::State_HasFocus;
    if (State == 5) st &= ~QStyle::State_Enabled;
  }
  InitOption(o, S, R, st);
  o.orientation = vertical ? Qt::Vertical : Qt::Horizontal;
  o.minimum = 0;
  o.maximum = 0;
  switch (Part) {
    case 1:
    case 2: o.subControls = QStyle::SC_SliderGroove; break;
    // The tick parts use a 0 to 10 range with interval 1, so the style draws 11 evenly spaced
    // marks across the rectangle.
    case 9:
    case 10:
      o.subControls = QStyle::SC_SliderTickmarks;
      o.tickPosition = QSlider::TicksBelow;
      o.maximum = 10;
      o.tickInterval = 1;
      break;
    default:
      // Reached for parts outside every case; rejecting the part here is the only range check,
      // because the option was already filled above.
      if (Part < 3 || Part > 8) return false;
      o.subControls = QStyle::SC_SliderHandle;
      break;
  }
  S->drawComplexControl(QStyle::CC_Slider, &o, P, nullptr);
  return true;
}

QStyle::StandardPixmap WindowButtonPixmap(int Part) {
  // Title-bar button parts map to standard icons. SP_CustomBase marks a part with no button, and
  // DrawWindow rejects it.
  switch (Part) {
    case 13:
    case 14: return QStyle::SP_TitleBarMenuButton;
    case 15:
    case 16: return QStyle::SP_TitleBarMinButton;
    case 17: return QStyle::SP_TitleBarMaxButton;
    case 18:
    case 19:
    case 20: return QStyle::SP_TitleBarCloseButton;
    case 21:
    case 22: return QStyle::SP_TitleBarNormalButton;
    case 23: return QStyle::SP_TitleBarContextHelpButton;
    default: return QStyle::SP_CustomBase;
  }
}

bool DrawWindow(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  const QPalette pal = PaletteOf(S);
  // Parts 1 to 6 are captions: state 1 fills with the active highlight, and any other state fills
  // with the inactive dark colour.
  if (Part >= 1 && Part <= 6) {
    // Captions: active, inactive, disabled.
    P->fillRect(R, State == 1 ? pal.color(QPalette::Active, QPalette::Highlight) : pal.color(QPalette::Inactive, QPalette::Dark));
    return true;
  }
  // Parts 7 to 12 are frame sides, filled the same way with dark and mid colours.
  if (Part >= 7 && Part <= 12) {
    P->fillRect(R, State == 1 ? pal.color(QPalette::Active, QPalette::Dark) : pal.color(QPalette::Inactive, QPalette::Mid));
    return true;
  }
  const QStyle::StandardPixmap pixmap = WindowButtonPixmap(Part);
  if (pixmap == QStyle::SP_CustomBase) return false;
  DrawToolButton(P, S, State, R);
  // Window buttons draw a tool-button panel, then an icon three quarters of the shorter side. For
  // a 20 by 16 rectangle the icon is 12, and the paint rectangle starts 4 in and 2 down, then is
  // clipped to R. State 4 paints the icon in disabled mode.
  const int icon = qMin(R.width(), R.height()) * 3 / 4;
  S->standardIcon(pixmap).paint(P, R.adjusted((R.width() - icon) / 2, (R.height() - icon) / 2, 0, 0).intersected(R),
                                Qt::AlignCenter, State == 4 ? QIcon::Disabled : QIcon::Normal);
  return true;
}

bool DrawEdit(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  const QPalette pal = PaletteOf(S);
  if (Part == 1) {
    QStyleOptionFrame o;
    // Part 1 is the text box: 2 hot, 4 disabled, 5 focused and 6 read-only. Part 2 is the caret, a
    // solid block in the text colour.
    QStyle::State st = QStyle::State_Enabled | QStyle::State_Sunken;
    if (State == 2) st |= QStyle::State_MouseOver;
    if (State == 4) st &= ~QStyle::State_Enabled;
    if (State == 5) st |= QStyle::State_HasFocus;
    if (State == 6) st |= QStyle::State_ReadOnly;
    InitOption(o, S, R, st);
    o.lineWidth = S->pixelMetric(QStyle::PM_DefaultFrameWidth);
    o.midLineWidth = 0;
    S->drawPrimitive(QStyle::PE_PanelLineEdit, &o, P, nullptr);
    return true;
  }
  if (Part == 2) {
    P->fillRect(R, pal.color(QPalette::Text));
    return true;
  }
  return false;
}

bool DrawComboBox(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  // Only part 1, the drop-down button, is drawn: a bevel over the whole rectangle with a down
  // arrow centred in it.
  if (Part != 1) return false;
  QStyleOptionButton b;
  InitOption(b, S, R, CommonState(State) | QStyle::State_Raised);
  S->drawPrimitive(QStyle::PE_PanelButtonBevel, &b, P, nullptr);
  DrawArrow(P, S, QStyle::PE_IndicatorArrowDown, CommonState(State), R);
  return true;
}

bool DrawExplorerBar(QPainter* P, QStyle* S, int Part, int State, const QRect& R) {
  const QPalette pal = PaletteOf(S);
  // Part 1 is a highlight fill, and parts 2 and 3 are buttons with close and shade icons. Parts 5
  // and 9 are base fills, and parts 8 and 12 are button-colour fills. In parts 6, 7, 10 and 11,
  // even parts get an up arrow and odd parts a down arrow. Part 4 is rejected.
  switch (Part) {
    case 1: P->fillRect(R, pal.color(QPalette::Highlight)); return true;
    case 2:
    case 3:
      DrawToolButton(P, S, State, R);
      S->standardIcon(Part == 2 ? QStyle::SP_TitleBarCloseButton : QStyle::SP_TitleBarShadeButton)
          .paint(P, R, Qt::AlignCenter);
      return true;
    case 5:
    case 9: P->fillRect(R, pal.color(QPalette::Base)); return true;
    case 6:
    case 7:
    case 10:
    case 11:
      DrawToolButton(P, S, State, R);
      DrawArrow(P, S, Part % 2 == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, CommonState(State), R);
      return true;
    case 8:
    case 12: P->fillRect(R, pal.color(QPalette::Button)); return true;
    default: return false;
  }
}

bool DrawBackground(QPainter* P, QStyle* S, TThemedElement E, int Part, int State, const QRect& R) {
  // Routes each element to its helper. Elements without a case, and parts a helper rejects, return
  // false, which DrawThemeBackground reports as E_INVALIDARG. List views accept only part 1.
  switch (E) {
    case teButton: return DrawButton(P, S, Part, State, R);
    case teComboBox: return DrawComboBox(P, S, Part, State, R);
    case teEdit: return DrawEdit(P, S, Part, State, R);
    case teExplorerBar: return DrawExplorerBar(P, S, Part, State, R);
    case teHeader: return DrawHeader(P, S, Part, State, R);
    case teListView: return Part == 1 ? DrawItem(P, S, State, R) : false;
    case teProgress: return DrawProgress(P, S, Part, R);
    case teScrollBar: return DrawScrollBar(P, S, Part, State, R);
    case teSpin: return DrawSpin(P, S, Part, State, R);
    case teStatus: return DrawStatus(P, S, Part, R);
    case teTab: return DrawTab(P, S, Part, State, R);
    case teToolBar: return DrawToolBar(P, S, Part, State, R);
    case teToolTip: return DrawToolTip(P, S, Part, State, R);
    case teTrackBar: return DrawTrackBar(P, S, Part, State, R);
    case teTreeview: return DrawTreeview(P, S, Part, State, R);
    case teWindow: return DrawWindow(P, S, Part, State, R);
    case tePage: P->fillRect(R, PaletteOf(S).color(QPalette::Window)); return true;
    case teMenu: {
      QStyleOption o;
      InitOption(o, S, R, QStyle::State_Enabled);
      S->drawPrimitive(QStyle::PE_PanelMenu, &o, P, nullptr);
      return true;
    }
    case teRebar: {
      QStyleOptionToolBar o;
      InitOption(o, S, R, QStyle::State_Enabled | QStyle::State_Horizontal);
      S->drawControl(QStyle::CE_ToolBar, &o, P, nullptr);
      return true;
    }
    default: return false;
  }
}

// Draws the part on a layer of the rectangle's size first: some styles set their own clip
// (selected tabs reach beyond theirs), and a part must not draw outside its rectangle.
bool DrawBackgroundInside(QPainter* P, QStyle* S, TThemedElement E, int Part, int State, const QRect& R) {
  // An empty rectangle needs no layer, and a zero-sized image could not hold anything anyway.
  if (R.isEmpty()) return DrawBackground(P, S, E, Part, State, R);
  const qreal dpr = P->device() ? P->device()->devicePixelRatioF() : 1.0;
  // The layer is sized in device pixels and tagged with the same ratio, so drawing stays in
  // logical coordinates: a 100 by 20 rectangle at ratio 2 gets a 200 by 40 image. Translating by
  // -R.topLeft() lets the helper draw at R's own coordinates.
  QImage layer(R.size() * dpr, QImage::Format_ARGB32_Premultiplied);
  if (layer.isNull()) return false;
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  QPainter lp(&layer);
  lp.translate(-R.topLeft());
  // A new painter starts with the default font, so the caller's font is copied over to keep
  // text-bearing parts consistent with it.
  lp.setFont(P->font());
  const bool done = DrawBackground(&lp, S, E, Part, State, R);
  lp.end();
  // The layer reaches the target only when the part was drawn, so a rejected part leaves the
  // target untouched. The caller's clip still applies to drawImage.
  if (done) P->drawImage(R.topLeft(), layer);
  return done;
}

// ---- sizes, margins and colours

bool PartSize(QStyle* S, TThemedElement E, int Part, int State, QSize& Size) {
  // Sizes come from style metrics with no widget. A header sort arrow of mark size 8 gives 8 by 5.
  // Spin buttons with extent 16 give 16 by 9 for parts 1 and 2 and 9 by 16 for parts 3 and 4. Spin
  // writes Size before its range check, so callers must ignore Size whenever the result is false.
  // Any window part from 13 up gets a square of title-bar height.
  const auto pm = [S](QStyle::PixelMetric m) { return S->pixelMetric(m, nullptr, nullptr); };
  switch (E) {
    case teButton:
      if (Part == 2) Size = QSize(pm(QStyle::PM_ExclusiveIndicatorWidth), pm(QStyle::PM_ExclusiveIndicatorHeight));
      else if (Part == 3) Size = QSize(pm(QStyle::PM_IndicatorWidth), pm(QStyle::PM_IndicatorHeight));
      else if (Part == 1) {
        QStyleOptionButton o;
        InitOption(o, S, QRect(), QStyle::State_Enabled);
        Size = S->sizeFromContents(QStyle::CT_PushButton, &o, QSize(0, 0), nullptr);
      } else
        return false;
      return true;
    case teHeader:
      if (Part == 4) {
        const int m = pm(QStyle::PM_HeaderMarkSize);
        Size = QSize(m, m / 2 + 1);
        return true;
      }
      if (Part >= 1 && Part <= 3) {
        QStyleOptionHeader o;
        InitOption(o, S, QRect(), QStyle::State_Enabled);
        Size = S->sizeFromContents(QStyle::CT_HeaderSection, &o, QSize(0, 0), nullptr);
        return true;
      }
      return false;
    case teTreeview:
      if (Part == 2) {
        const int m = qMin(pm(QStyle::PM_IndicatorWidth), pm(QStyle::PM_TreeViewIndentation));
        Size = QSize(m, m);
        return true;
      }
      return false;
    case teScrollBar: {
      const int ext = pm(QStyle::PM_ScrollBarExtent);
      if (Part == 1 || Part == 10) Size = QSize(ext, ext);
      else if (Part == 2 || Part == 8) Size = QSize(pm(QStyle::PM_ScrollBarSliderMin), ext);
      else if (Part == 3 || Part == 9) Size = QSize(ext, pm(QStyle::PM_ScrollBarSliderMin));
      else
        return false;
      return true;
    }
    case teSpin: {
      const int ext = pm(QStyle::PM_ScrollBarExtent);
      Size = Part <= 2 ? QSize(ext, ext / 2 + 1) : QSize(ext / 2 + 1, ext);
      return Part >= 1 && Part <= 4;
    }
    case teTrackBar:
      if (Part >= 3 && Part <= 8) {
        const int len = pm(QStyle::PM_SliderLength), thick = pm(QStyle::PM_SliderThickness);
        Size = Part <= 5 ? QSize(len, thick) : QSize(thick, len);
        return true;
      }
      return false;
    case teToolBar:
      if (Part == 5 || Part == 6) {
        const int ext = pm(QStyle::PM_ToolBarSeparatorExtent);
        Size = QSize(ext, ext);
        return true;
      }
      if (Part == 4 || Part == 2) {
        Size = QSize(pm(QStyle::PM_MenuButtonIndicator), pm(QStyle::PM_MenuButtonIndicator));
        return true;
      }
      return false;
    case teComboBox:
      if (Part == 1) {
        const int ext = pm(QStyle::PM_ScrollBarExtent);
        Size = QSize(ext, ext);
        return true;
      }
      return false;
    case teStatus:
      if (Part == 3) {
        const int ext = pm(QStyle::PM_ScrollBarExtent);
        Size = QSize(ext, ext);
        return true;
      }
      return false;
    case teWindow:
      if (Part >= 13) {
        const int h = pm(QStyle::PM_TitleBarHeight);
        Size = QSize(h, h);
        return true;
      }
      return false;
    default: return false;
  }
}

// How far the content lies inside the background on each side.
QMargins ContentMargins(QStyle* S, TThemedElement E, int Part) {
  // Content margins are applied both ways: GetThemeBackgroundContentRect removes them and
  // GetThemeBackgroundExtent adds them back, so one undoes the other. A push button with frame
  // width 2 and button margin 6 gets (5, 2, 5, 2). Elements without a case get the frame width on
  // every side, whatever the part.
  const auto pm = [S](QStyle::PixelMetric m) { return S->pixelMetric(m, nullptr, nullptr); };
  const int frame = pm(QStyle::PM_DefaultFrameWidth);
  switch (E) {
    case teButton:
      if (Part == 1) {
        const int m = frame + pm(QStyle::PM_ButtonMargin) / 2;
        return QMargins(m, frame, m, frame);
      }
      return QMargins();
    case teHeader: {
      const int m = pm(QStyle::PM_HeaderMargin);
      return Part <= 3 ? QMargins(m, m / 2, m, m / 2) : QMargins();
    }
    case teListView:
    case teTreeview: return QMargins();
    case teTab: {
      const int h = pm(QStyle::PM_TabBarTabHSpace) / 2, v = pm(QStyle::PM_TabBarTabVSpace) / 2;
      return QMargins(h, v, h, v);
    }
    case teToolTip: return QMargins(frame + 2, frame + 1, frame + 2, frame + 1);
    default: return QMargins(frame, frame, frame, frame);
  }
}

bool IsDisabledState(TThemedElement E, int Part, int State) {
  // Mirrors how the draw helpers disable parts. Radio and check states 4, 8 and 12 pass (State -
  // 1) % 4 == 3; the group box uses 2, the track-bar thumb 5, window captions 3 and window buttons
  // 4. Window frame parts 7 to 12 are never disabled.
  switch (E) {
    case teButton:
      if (Part == 2 || Part == 3) return (State - 1) % 4 == 3;
      if (Part == 4) return State == 2;
      return State == 4;
    case teTrackBar: return State == 5;
    case teWindow: return (Part <= 6 && State == 3) || (Part > 12 && State == 4);
    default: return State == 4;
  }
}

bool IsSelectedState(TThemedElement E, int Part, int State) {
  // Only view items are ever selected: state 3 (selected) and state 5 (selected in an inactive
  // view).
  return (E == teListView || E == teTreeview) && Part == 1 && (State == 3 || State == 5);
}

bool ElementColor(QStyle* S, TThemedElement E, int Part, int State, TElementColor Which, QColor& Color) {
  const QPalette pal = PaletteOf(S);
  // The colour group is Disabled or Active from IsDisabledState. Selected items skip it and take
  // highlight colours from the Inactive group for state 5 and the Active group otherwise.
  const QPalette::ColorGroup group = IsDisabledState(E, Part, State) ? QPalette::Disabled : QPalette::Active;
  const bool selected = IsSelectedState(E, Part, State);
  const bool view = E == teListView || E == teTreeview || E == teEdit;
  switch (Which) {
    // Text colour checks are tried in order, and the first match wins: selection, tool tip, window
    // caption, view, tool bar, then button text.
    case ecTextColor:
      if (selected) Color = pal.color(State == 5 ? QPalette::Inactive : QPalette::Active, QPalette::HighlightedText);
      else if (E == teToolTip) Color = pal.color(group, QPalette::ToolTipText);
      else if (E == teWindow && Part <= 6) Color = pal.color(group, QPalette::HighlightedText);
      else if (view) Color = pal.color(group, QPalette::Text);
      else if (E == teToolBar) Color = pal.color(group, QPalette::WindowText);
      else Color = pal.color(group, QPalette::ButtonText);
      return true;
    case ecFillColor:
      if (selected) Color = pal.color(State == 5 ? QPalette::Inactive : QPalette::Active, QPalette::Highlight);
      else if (E == teToolTip) Color = pal.color(group, QPalette::ToolTipBase);
      else if (view) Color = pal.color(group, QPalette::Base);
      else if (E == teProgress && Part >= 3) Color = pal.color(group, QPalette::Highlight);
      else if (E == teWindow || E == tePage || E == teToolBar) Color = pal.color(group, QPalette::Window);
      else Color = pal.color(group, QPalette::Button);
      return true;
    case ecBorderColor: Color = pal.color(group, QPalette::Mid); return true;
    case ecEdgeLightColor: Color = pal.color(group, QPalette::Midlight); return true;
    case ecEdgeHighLightColor: Color = pal.color(group, QPalette::Light); return true;
    case ecEdgeShadowColor: Color = pal.color(group, QPalette::Dark); return true;
    case ecEdgeDkShadowColor: Color = pal.color(group, QPalette::Shadow); return true;
    case ecEdgeFillColor: Color = pal.color(group, QPalette::Button); return true;
    // The five gradient stops run from the button colour lightened by factor 1.10, through the
    // plain colour, to darkened by 1.10.
    case ecGradientColor1: Color = pal.color(group, QPalette::Button).lighter(110); return true;
    case ecGradientColor2: Color = pal.color(group, QPalette::Button).lighter(105); return true;
    case ecGradientColor3: Color = pal.color(group, QPalette::Button); return true;
    case ecGradientColor4: Color = pal.color(group, QPalette::Button).darker(105); return true;
    case ecGradientColor5: Color = pal.color(group, QPalette::Button).darker(110); return true;
    case ecShadowColor: Color = pal.color(group, QPalette::Shadow); return true;
    case ecGlyphTextColor: Color = pal.color(group, QPalette::ButtonText); return true;
    default: return false;
  }
}

// ---- text

int AlignmentOf(DWORD Flags) {
  // Centre wins over right, and left is the default. Vertical alignment is read only for
  // single-line text; multi-line text is always top-aligned. Mnemonics are shown unless
  // DT_NOPREFIX is given. For example, DT_CENTER | DT_VCENTER | DT_SINGLELINE gives AlignHCenter |
  // AlignVCenter | TextShowMnemonic | TextSingleLine.
  int a = 0;
  a |= (Flags & DT_CENTER) ? Qt::AlignHCenter : (Flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  if (Flags & DT_SINGLELINE)
    a |= (Flags & DT_VCENTER) ? Qt::AlignVCenter : (Flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  else
    a |= Qt::AlignTop;
  if ((Flags & DT_WORDBREAK) && !(Flags & DT_SINGLELINE)) a |= Qt::TextWordWrap;
  if (Flags & DT_EXPANDTABS) a |= Qt::TextExpandTabs;
  a |= (Flags & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic;
  if (Flags & DT_SINGLELINE) a |= Qt::TextSingleLine;
  return a;
}

QString ShownText(const QString& Text, DWORD Flags, const QFontMetrics& Metrics, int Width) {
  QString t = Text;
  // Trace: "Save && E&xit&" becomes "Save & Exit". The pair yields one ampersand, "&x" yields "x",
  // and the final ampersand has no follower and is dropped.
  if (!(Flags & DT_NOPREFIX)) {
    // Mnemonic marks are measured as the text shown: "&&" is one ampersand, a lone "&" nothing.
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
      if (t[i] == u'&' && i + 1 < t.size()) {
        out += t[++i];
        continue;
      }
      if (t[i] != u'&') out += t[i];
    }
    t = out;
  }
  if (Flags & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
    // Path ellipsis cuts from the middle; end and word ellipsis both cut from the right, to the
    // width in pixels.
    const Qt::TextElideMode mode = (Flags & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
    t = Metrics.elidedText(t, mode, Width);
  }
  return t;
}

QRect MeasureText(QPainter* P, const QString& Text, DWORD Flags, const QRect& Bounds) {
  const QFontMetrics metrics(P->font());
  // Empty text still measures one line high and zero wide, at the bounds' top-left.
  if (Text.isEmpty()) return QRect(Bounds.topLeft(), QSize(0, metrics.height()));
  // The mnemonic flag is removed because ShownText has already resolved the prefixes; leaving it
  // on would let Qt halve "&&" a second time.
  int align = AlignmentOf(Flags) & ~Qt::TextShowMnemonic;
  const QString shown = ShownText(Text, Flags, metrics, Bounds.width());
  QRect r;
  // Wrapping is used only with a positive width, measured against a very tall box so height never
  // limits it. Otherwise the width is the advance of the whole shown string and the height is one
  // line per line break: "a\nb" gives two line heights. The result is anchored at the bounds'
  // top-left whatever the alignment.
  if ((align & Qt::TextWordWrap) && Bounds.width() > 0)
    r = metrics.boundingRect(QRect(0, 0, Bounds.width(), INT_MAX / 4), align, shown);
  else
    r = QRect(0, 0, metrics.horizontalAdvance(shown), metrics.height() * int(shown.count(u'\n') + 1));
  return QRect(Bounds.topLeft(), r.size());
}

void PaintText(QPainter* P, const QString& Text, DWORD Flags, const QRect& R, const QColor& Color) {
  const QFontMetrics metrics(P->font());
  int align = AlignmentOf(Flags);
  QString shown = Text;
  // Elided text comes back with its prefixes already resolved, so the mnemonic flag is turned off
  // for it. Unelided text keeps the flag and Qt handles the ampersands while drawing.
  if (Flags & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
    shown = ShownText(Text, Flags, metrics, R.width());
    align &= ~Qt::TextShowMnemonic;
  }
  // save and restore keep the caller's clip and pen. The clip is intersected with R unless
  // DT_NOCLIP is set.
  P->save();
  if (!(Flags & DT_NOCLIP)) P->setClipRect(R, Qt::IntersectClip);
  P->setPen(Color);
  P->drawText(R, align, shown);
  P->restore();
}

QString TextOf(LPCWSTR Text, int CharCount) {
  if (!Text) return QString();
  // A negative count means the text ends at its first null character.
  if (CharCount < 0) return QString::fromUtf16(Text);
  return QString::fromUtf16(Text, CharCount);
}

void NewTheme(TThemedElement E, QString Name, HTHEME& Out) {
  // Each call allocates a new object and registers it before the handle is returned, so every
  // handle issued can be closed exactly once.
  auto* data = new TThemeData{E, std::move(Name)};
  LiveThemes().insert(data);
  Out = reinterpret_cast<HTHEME>(data);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The theme API

HTHEME OpenThemeData(HWND, LPCWSTR ClassList) {
  // The window argument is ignored. The list is split at semicolons, each name is trimmed and
  // upper-cased, and the first name found in the table wins: "  tab ;BUTTON" opens a tab theme.
  // Every call returns a new handle, even for a name already open, and each must go to
  // CloseThemeData. Failures return null and set the last error: invalid parameter, or file not
  // found when no name matches.
  if (!SystemStyle() || !ClassList) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  for (const QString& part : QString::fromUtf16(ClassList).split(u';', Qt::SkipEmptyParts)) {
    const QString name = part.trimmed().toUpper();
    for (const auto& c : kClassNames) {
      if (name == QLatin1String(c.Name)) {
        HTHEME theme = nullptr;
        NewTheme(c.Element, name, theme);
        return theme;
      }
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HRESULT CloseThemeData(HTHEME Theme) {
  // An unknown or already closed handle returns E_INVALIDARG and frees nothing.
  const TThemeData* data = ThemeOf(Theme);
  if (!data) return E_INVALIDARG;
  LiveThemes().erase(data);
  delete data;
  return S_OK;
}

QString ThemeClassName(HTHEME Theme) {
  // Returns the upper-cased name that matched, or an empty string for an unknown handle.
  const TThemeData* data = ThemeOf(Theme);
  return data ? data->ClassName : QString();
}

namespace {

// The theme, the painter and the style of a themed call, or an error.
struct TCall {
  // Painter stays null when a null DC was accepted, so calls that do not need a DC must not touch
  // it.
  const TThemeData* Theme = nullptr;
  QPainter* Painter = nullptr;
  QStyle* Style = nullptr;
};

HRESULT Resolve(HTHEME Theme, HDC DC, bool NeedDC, TCall& Call) {
  // An unknown theme, or no QApplication, gives E_HANDLE. A non-null DC that is not a live, active
  // painter gives E_INVALIDARG. A null DC gives E_INVALIDARG only when NeedDC is set. The handles
  // are checked before the callers check their pointer arguments, so a bad handle is reported
  // before E_POINTER.
  Call.Theme = ThemeOf(Theme);
  Call.Style = SystemStyle();
  if (!Call.Theme || !Call.Style) return E_HANDLE;
  if (DC) {
    Call.Painter = PainterOfDC(DC);
    if (!Call.Painter) return E_INVALIDARG;
  } else if (NeedDC)
    return E_INVALIDARG;
  return S_OK;
}

}  // namespace

HRESULT DrawThemeBackground(HTHEME Theme, HDC DC, int PartId, int StateId, const TRect* Rect, const TRect* ClipRect) {
  TCall c;
  if (HRESULT hr = Resolve(Theme, DC, true, c); FAILED(hr)) return hr;
  if (!Rect) return E_POINTER;
  // The optional clip is intersected with the caller's, and save and restore put the caller's clip
  // back afterwards. A part the element does not know returns E_INVALIDARG.
  c.Painter->save();
  if (ClipRect) c.Painter->setClipRect(ToQRect(*ClipRect), Qt::IntersectClip);
  const bool done = DrawBackgroundInside(c.Painter, c.Style, c.Theme->Element, PartId, StateId, ToQRect(*Rect));
  c.Painter->restore();
  return done ? S_OK : E_INVALIDARG;
}

HRESULT GetThemeBackgroundContentRect(HTHEME Theme, HDC DC, int PartId, int StateId, const TRect* BoundingRect,
                                      TRect* ContentRect) {
  // The DC is optional and the state is ignored; only element and part choose the margins.
  TCall c;
  if (HRESULT hr = Resolve(Theme, DC, false, c); FAILED(hr)) return hr;
  if (!BoundingRect || !ContentRect) return E_POINTER;
  *ContentRect = ToTRect(ToQRect(*BoundingRect).marginsRemoved(ContentMargins(c.Style, c.Theme->Element, PartId)));
  return S_OK;
}

HRESULT GetThemeBackgroundExtent(HTHEME Theme, HDC DC, int PartId, int StateId, const TRect* ContentRect,
                                 TRect* ExtentRect) {
  // The inverse of the content rectangle: the same margins are added back around the content.
  TCall c;
  if (HRESULT hr = Resolve(Theme, DC, false, c); FAILED(hr)) return hr;
  if (!ContentRect || !ExtentRect) return E_POINTER;
  *ExtentRect = ToTRect(ToQRect(*ContentRect).marginsAdded(ContentMargins(c.Style, c.Theme->Element, PartId)));
  return S_OK;
}

HRESULT GetThemePartSize(HTHEME Theme, HDC DC, int PartId, int StateId, const TRect* Rect, THEMESIZE Size,
                         SIZE* Result) {
  // Only TS_DRAW with a rectangle caps the size at that rectangle; other size kinds return the
  // style size unchanged.
  TCall c;
  if (HRESULT hr = Resolve(Theme, DC, false, c); FAILED(hr)) return hr;
  if (!Result) return E_POINTER;
  QSize size;
  if (!PartSize(c.Style, c.Theme->Element, PartId, StateId, size)) return E_INVALIDARG;
  if (Size == TS_DRAW && Rect) size = size.boundedTo(ToQRect(*Rect).size());
  *Result = SIZE{size.width(), size.height()};
  return S_OK;
}

HRESULT GetThemeTextExtent(HTHEME Theme, HDC DC, int PartId, int StateId, LPCWSTR Text, int CharCount, DWORD TextFlags,
                           const TRect* BoundingRect, TRect* ExtentRect) {
  // A DC is required because measurement uses its painter's font. Part and state are ignored.
  // Without bounds the width is 0, so no wrapping happens.
  TCall c;
  if (HRESULT hr = Resolve(Theme, DC, true, c); FAILED(hr)) return hr;
  if (!ExtentRect) return E_POINTER;
  const QRect bounds = BoundingRect ? ToQRect(*BoundingRect) : QRect();
  *ExtentRect = ToTRect(MeasureText(c.Painter, TextOf(Text, CharCount), TextFlags, bounds));
  return S_OK;
}

HRESULT DrawThemeText(HTHEME Theme, HDC DC, int PartId, int StateId, LPCWSTR Text, int CharCount, DWORD TextFlags,
                      DWORD TextFlags2, const TRect* Rect) {
  TCall c;
  if (HRESULT hr = Resolve(Theme, DC, true, c); FAILED(hr)) return hr;
  if (!Rect) return E_POINTER;
  QColor color;
  // DTT_GRAYED forces the disabled window-text colour. Otherwise the element's text colour is
  // used, and a colour query the element does not answer fails the call with E_INVALIDARG. Other
  // TextFlags2 bits are ignored.
  if (TextFlags2 & DTT_GRAYED)
    color = PaletteOf(c.Style).color(QPalette::Disabled, QPalette::WindowText);
  else if (!ElementColor(c.Style, c.Theme->Element, PartId, StateId, ecTextColor, color))
    return E_INVALIDARG;
  PaintText(c.Painter, TextOf(Text, CharCount), TextFlags, ToQRect(*Rect), color);
  return S_OK;
}

HRESULT GetThemeColor(HTHEME Theme, int PartId, int StateId, int PropId, COLORREF* Color) {
  TCall c;
  if (HRESULT hr = Resolve(Theme, nullptr, false, c); FAILED(hr)) return hr;
  if (!Color) return E_POINTER;
  // A property id maps to TElementColor by its offset from TMT_BORDERCOLOR, so the two
  // enumerations must list colours in the same order. Offsets below zero, above ecAccentColorHint,
  // or not handled by ElementColor return E_PROP_ID_UNSUPPORTED.
  const int index = PropId - TMT_BORDERCOLOR;
  QColor color;
  if (index < 0 || index > ecAccentColorHint ||
      !ElementColor(c.Style, c.Theme->Element, PartId, StateId, static_cast<TElementColor>(index), color))
    return E_PROP_ID_UNSUPPORTED;
  *Color = static_cast<COLORREF>(QColorToColor(color));
  return S_OK;
}

HRESULT GetThemeFont(HTHEME Theme, HDC DC, int PartId, int StateId, int PropId, LOGFONTW* Font) {
  TCall c;
  if (HRESULT hr = Resolve(Theme, DC, false, c); FAILED(hr)) return hr;
  if (!Font) return E_POINTER;
  if (PropId != TMT_FONT) return E_PROP_ID_UNSUPPORTED;
  // Headers, tool tips and views use the application font registered for their widget class; other
  // elements use the general application font.
  const char* widgetClass = c.Theme->Element == teHeader     ? "QHeaderView"
                            : c.Theme->Element == teToolTip  ? "QTipLabel"
                            : c.Theme->Element == teListView ? "QAbstractItemView"
                            : c.Theme->Element == teTreeview ? "QAbstractItemView"
                                                             : nullptr;
  const QFont font = widgetClass ? QApplication::font(widgetClass) : QApplication::font();
  const QFontInfo info(font);
  *Font = LOGFONTW{};
  // Zeroing the whole struct first leaves the face name terminated, since at most LF_FACESIZE - 1
  // characters are copied. The height is negated so it is read as a character height in pixels.
  // The weight is copied as Qt's weight value.
  Font->lfHeight = -info.pixelSize();
  Font->lfWeight = font.weight();
  Font->lfItalic = info.italic() ? 1 : 0;
  Font->lfUnderline = font.underline() ? 1 : 0;
  Font->lfStrikeOut = font.strikeOut() ? 1 : 0;
  const QString family = info.family().left(LF_FACESIZE - 1);
  std::memcpy(Font->lfFaceName, family.utf16(), static_cast<size_t>(family.size()) * sizeof(WCHAR));
  return S_OK;
}

int GetThemeSysSize(HTHEME Theme, int SizeId) {
  TCall c;
  // An unresolvable theme returns 0 without setting the last error. An unknown size id returns 0
  // and sets ERROR_INVALID_PARAMETER. Border sizes are always 1.
  if (FAILED(Resolve(Theme, nullptr, false, c))) return 0;
  switch (SizeId) {
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return c.Style->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SM_CXSIZE:
    case SM_CYSIZE: return c.Style->pixelMetric(QStyle::PM_TitleBarHeight);
    case SM_CXSMSIZE:
    case SM_CYSMSIZE: return c.Style->pixelMetric(QStyle::PM_SmallIconSize);
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

HRESULT DrawThemeParentBackground(HWND Wnd, HDC DC, const TRect* Rect) {
  // Fills with the parent widget's background-role colour, or with the application's window colour
  // when there is no widget or no parent. Without a rectangle, it fills the widget's own
  // rectangle, else the whole paint device. Failing both, an empty rectangle is filled, which
  // paints nothing.
  QPainter* painter = PainterOfDC(DC);
  if (!painter) return E_INVALIDARG;
  QWidget* widget = WidgetOfHWnd(Wnd);
  QWidget* parent = widget ? widget->parentWidget() : nullptr;
  const QColor color = parent ? parent->palette().color(parent->backgroundRole())
                              : QApplication::palette().color(QPalette::Window);
  QRect r = Rect ? ToQRect(*Rect) : QRect();
  if (!Rect) {
    if (widget)
      r = widget->rect();
    else if (painter->device())
      r = QRect(0, 0, painter->device()->width(), painter->device()->height());
  }
  painter->fillRect(r, color);
  return S_OK;
}

HRESULT DrawThemeEdge(HTHEME Theme, HDC DC, int PartId, int StateId, const TRect* DestRect, UINT Edge, UINT Flags,
                      TRect* ContentRect) {
  TCall c;
  if (HRESULT hr = Resolve(Theme, DC, true, c); FAILED(hr)) return hr;
  if (!DestRect) return E_POINTER;
  const QPalette pal = PaletteOf(c.Style);
  QRect r = ToQRect(*DestRect);
  QPainter* p = c.Painter;
  // One ring per edge kind, outer first: (top-left colour, bottom-right colour).
  struct TRing {
    // Each ring has one edge bit for raised and one for sunken. When both bits are set, raised
    // wins.
    UINT Raised, Sunken;
    QPalette::ColorRole RaisedTL, RaisedBR, SunkenTL, SunkenBR;
  };
  static constexpr TRing rings[] = {
      {BDR_RAISEDOUTER, BDR_SUNKENOUTER, QPalette::Midlight, QPalette::Shadow, QPalette::Dark, QPalette::Light},
      {BDR_RAISEDINNER, BDR_SUNKENINNER, QPalette::Light, QPalette::Dark, QPalette::Shadow, QPalette::Midlight},
  };
  // Rings are one pixel wide, drawn outer first, and each one shrinks r only on the sides named in
  // Flags. For example, raised-outer plus sunken-inner on all four sides of a 10 by 10 rectangle
  // at the origin leaves {2, 2, 8, 8} as the content rectangle. Right and bottom are painted last,
  // so the top-right and bottom-left corner pixels take the bottom-right colour. Part and state do
  // not affect the result.
  for (const TRing& ring : rings) {
    if (r.isEmpty()) break;
    const bool raised = Edge & ring.Raised, sunken = Edge & ring.Sunken;
    if (!raised && !sunken) continue;
    const QColor tl = pal.color(raised ? ring.RaisedTL : ring.SunkenTL);
    const QColor br = pal.color(raised ? ring.RaisedBR : ring.SunkenBR);
    if (Flags & BF_LEFT) p->fillRect(QRect(r.left(), r.top(), 1, r.height()), tl);
    if (Flags & BF_TOP) p->fillRect(QRect(r.left(), r.top(), r.width(), 1), tl);
    if (Flags & BF_RIGHT) p->fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
    if (Flags & BF_BOTTOM) p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
    r = r.adjusted((Flags & BF_LEFT) ? 1 : 0, (Flags & BF_TOP) ? 1 : 0, (Flags & BF_RIGHT) ? -1 : 0,
                   (Flags & BF_BOTTOM) ? -1 : 0);
  }
  if ((Flags & BF_MIDDLE) && !r.isEmpty()) p->fillRect(r, pal.color(QPalette::Button));
  if (ContentRect) *ContentRect = ToTRect(r);
  return S_OK;
}

int DrawTextW(HDC DC, LPCWSTR Text, int CharCount, TRect* Rect, DWORD Format) {
  // Returns 0 on failure. With DT_CALCRECT it writes the measured rectangle back into Rect, draws
  // nothing, and returns its height. Otherwise it paints in the painter's current pen colour and
  // returns the height the text measures.
  QPainter* painter = PainterOfDC(DC);
  if (!painter || !Rect) return 0;
  const QString text = TextOf(Text, CharCount);
  const QRect bounds = ToQRect(*Rect);
  if (Format & DT_CALCRECT) {
    const QRect r = MeasureText(painter, text, Format, bounds);
    *Rect = ToTRect(r);
    return r.height();
  }
  PaintText(painter, text, Format, bounds, painter->pen().color());
  return MeasureText(painter, text, Format, bounds).height();
}

BOOL GetTextExtentPoint32W(HDC DC, LPCWSTR Text, int CharCount, SIZE* Size) {
  QPainter* painter = PainterOfDC(DC);
  // Unlike DrawTextW, a negative count is rejected here rather than read as null-terminated. The
  // text is measured raw, on one line, with no prefix handling.
  if (!painter || !Size || CharCount < 0) return FALSE;
  const QFontMetrics metrics(painter->font());
  *Size = SIZE{metrics.horizontalAdvance(TextOf(Text, CharCount)), metrics.height()};
  return TRUE;
}

// ---------------------------------------------------------------------------------------
// Style services

namespace {

// FThemes has one slot per element, indexed by element value, so every element must be below this
// bound, with teWindow the last.
constexpr int kElements = teWindow + 1;

// (part, state) for each member of a detail family, in the family's order.
struct TPS {
  // Part and state numbers as the draw helpers and PartSize read them.
  int Part, State;
};

// The ordinal is the detail enumerator's value, used as the row index. An out-of-range value gives
// part 0, state 0. For example, kButton row 9 is {2, 3}: a radio indicator, pressed and unchecked.
template <size_t N>
TThemedElementDetails Lookup(TThemedElement Element, const TPS (&Table)[N], int Ordinal) {
  if (Ordinal < 0 || static_cast<size_t>(Ordinal) >= N) return {Element, 0, 0};
  return {Element, Table[Ordinal].Part, Table[Ordinal].State};
}

// Parts whose states run 1..Count in the family, after "don't care" and "root".
#define PS4(p) {p, 1}, {p, 2}, {p, 3}, {p, 4}

// One row per detail enumerator, in enumeration order. A change to a detail enumeration must move
// these rows with it, or details will name the wrong part.
constexpr TPS kButton[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5},
                           {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8},
                           {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {3, 8}, {3, 9}, {3, 10}, {3, 11}, {3, 12},
                           {4, 1}, {4, 2}, {5, 0}};
constexpr TPS kComboBox[] = {{0, 0}, {0, 0}, PS4(1)};
constexpr TPS kEdit[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {2, 0}};
constexpr TPS kExplorerBar[] = {{0, 0}, {0, 0}, {1, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3},
                                {5, 0}, {6, 1}, {6, 2}, {6, 3}, {7, 1}, {7, 2}, {7, 3}, {8, 0}};
constexpr TPS kProgress[] = {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
constexpr TPS kScrollBar[] = {{0, 0}, {0, 0},
                              {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8},
                              {1, 9}, {1, 10}, {1, 11}, {1, 12}, {1, 13}, {1, 14}, {1, 15}, {1, 16},
                              PS4(2), PS4(3),
                              {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {10, 2}};
constexpr TPS kSpin[] = {{0, 0}, {0, 0}, PS4(1), PS4(2), PS4(3), PS4(4)};
constexpr TPS kStatus[] = {{0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}};
constexpr TPS kTab[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5},
                        {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {9, 0}, {10, 0}};
constexpr TPS kToolBar[] = {{0, 0}, {0, 0},
                            {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6},
                            {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6},
                            {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6},
                            {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6},
                            {5, 1}, {6, 1}};
constexpr TPS kToolTip[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 0},
                            {5, 1}, {5, 2}, {5, 3}};
constexpr TPS kTrackBar[] = {{0, 0}, {0, 0}, {1, 1}, {2, 1},
                             {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5},
                             {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5},
                             {9, 1}, {10, 1}};
constexpr TPS kWindow[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3},
                           {7, 1}, {7, 2}, {8, 1}, {8, 2}, {9, 1}, {9, 2},
                           PS4(13), PS4(15), PS4(17), PS4(18), PS4(19), PS4(21), PS4(23)};
constexpr TPS kListView[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
constexpr TPS kHeader[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3},
                           {3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}};
constexpr TPS kTreeview[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 1}, {2, 2}, {3, 0}};
#undef PS4

// Each table must have exactly one row per enumerator up to the last, so adding an enumerator
// without a row fails to compile.
static_assert(std::size(kButton) == tbUserButton + 1);
static_assert(std::size(kComboBox) == tcDropDownButtonDisabled + 1);
static_assert(std::size(kEdit) == teEditCaret + 1);
static_assert(std::size(kExplorerBar) == tebNormalGroupHead + 1);
static_assert(std::size(kProgress) == tpChunkVert + 1);
static_assert(std::size(kScrollBar) == tsSizeBoxLeftAlign + 1);
static_assert(std::size(kSpin) == tsDownHorzDisabled + 1);
static_assert(std::size(kStatus) == tsGripper + 1);
static_assert(std::size(kTab) == ttBody + 1);
static_assert(std::size(kToolBar) == ttbSeparatorVertNormal + 1);
static_assert(std::size(kToolTip) == tttClosePressed + 1);
static_assert(std::size(kTrackBar) == ttbTicsVert + 1);
static_assert(std::size(kWindow) == twHelpButtonDisabled + 1);
static_assert(std::size(kListView) == tlEmptyText + 1);
static_assert(std::size(kHeader) == thHeaderSortArrowSortedDown + 1);
static_assert(std::size(kTreeview) == ttBranch + 1);

QColor SystemColorOf(const QPalette& Pal, int Index, bool& Known) {
  // Maps a system colour index to a palette colour. Indices with no case return an invalid colour
  // and set Known to false, and the caller then falls back.
  Known = true;
  switch (Index) {
    case 0: return Pal.color(QPalette::Button);
    case 1: return Pal.color(QPalette::Dark);
    case 2: return Pal.color(QPalette::Active, QPalette::Highlight);
    case 3: return Pal.color(QPalette::Inactive, QPalette::Dark);
    case 4: return Pal.color(QPalette::Window);
    case COLOR_WINDOW: return Pal.color(QPalette::Base);
    case 6: return Pal.color(QPalette::Shadow);
    case 7: return Pal.color(QPalette::WindowText);
    case COLOR_WINDOWTEXT: return Pal.color(QPalette::Text);
    case 9: return Pal.color(QPalette::HighlightedText);
    case 10:
    case 11: return Pal.color(QPalette::Mid);
    case 12: return Pal.color(QPalette::Dark);
    case COLOR_HIGHLIGHT: return Pal.color(QPalette::Highlight);
    case COLOR_HIGHLIGHTTEXT: return Pal.color(QPalette::HighlightedText);
    case COLOR_BTNFACE: return Pal.color(QPalette::Button);
    case 16: return Pal.color(QPalette::Dark);
    case COLOR_GRAYTEXT: return Pal.color(QPalette::Disabled, QPalette::Text);
    case COLOR_BTNTEXT: return Pal.color(QPalette::ButtonText);
    case 19: return Pal.color(QPalette::Inactive, QPalette::HighlightedText);
    case 20: return Pal.color(QPalette::Light);
    case 21: return Pal.color(QPalette::Shadow);
    case 22: return Pal.color(QPalette::Midlight);
    case 23: return Pal.color(QPalette::ToolTipText);
    case 24: return Pal.color(QPalette::ToolTipBase);
    case 26: return Pal.color(QPalette::Link);
    case 27:
    case 28: return Pal.color(QPalette::Highlight).lighter(130);
    case 29: return Pal.color(QPalette::Highlight);
    case 30: return Pal.color(QPalette::Window);
    default: Known = false; return QColor();
  }
}

}  // namespace

// make_unique of an array value-initialises it, so every cached handle starts null.
TCustomStyleServices::TCustomStyleServices() : FThemes(std::make_unique<HTHEME[]>(kElements)) {}

// Closes whatever handles are still cached.
TCustomStyleServices::~TCustomStyleServices() { UpdateThemes(); }

bool TCustomStyleServices::Available() const { return Style() != nullptr; }
bool TCustomStyleServices::Enabled() const { return Available(); }
// True whenever no custom style is installed, even without a QApplication.
bool TCustomStyleServices::IsSystemStyle() const { return CustomStyle().isNull(); }

QStyle* TCustomStyleServices::Style() const {
  // The custom style takes precedence, but only while a QApplication exists; without one, nothing
  // is available.
  if (!SystemStyle()) return nullptr;
  if (QStyle* custom = CustomStyle().data()) return custom;
  return SystemStyle();
}

HTHEME TCustomStyleServices::Theme(TThemedElement Element) {
  // Handles are opened lazily and cached per element until UpdateThemes. A failed open is not
  // cached, so the next call tries again. QString::utf16 is null-terminated, which OpenThemeData
  // needs.
  if (Element < 0 || Element >= kElements) return nullptr;
  HTHEME& theme = FThemes[Element];
  if (!theme && Available()) {
    const QString name = QLatin1String(ClassNameOf(Element));
    theme = OpenThemeData(nullptr, reinterpret_cast<LPCWSTR>(name.utf16()));
  }
  return theme;
}

void TCustomStyleServices::UpdateThemes() {
  // Every cached handle is closed and its slot cleared, so the next Theme() call opens a fresh
  // one.
  for (int i = 0; i < kElements; ++i) {
    if (FThemes[i]) CloseThemeData(FThemes[i]);
    FThemes[i] = nullptr;
  }
}

// Each overload maps its enumerator through the matching table from the element's family.
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedButton D) { return Lookup(teButton, kButton, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedComboBox D) { return Lookup(teComboBox, kComboBox, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedEdit D) { return Lookup(teEdit, kEdit, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedExplorerBar D) {
  return Lookup(teExplorerBar, kExplorerBar, D);
}
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedProgress D) { return Lookup(teProgress, kProgress, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedScrollBar D) {
  return Lookup(teScrollBar, kScrollBar, D);
}
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedSpin D) { return Lookup(teSpin, kSpin, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedStatus D) { return Lookup(teStatus, kStatus, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedTab D) { return Lookup(teTab, kTab, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedToolBar D) { return Lookup(teToolBar, kToolBar, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedToolTip D) { return Lookup(teToolTip, kToolTip, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedTrackBar D) {
  return Lookup(teTrackBar, kTrackBar, D);
}
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedWindow D) { return Lookup(teWindow, kWindow, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedListView D) {
  return Lookup(teListView, kListView, D);
}
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedHeader D) { return Lookup(teHeader, kHeader, D); }
TThemedElementDetails TCustomStyleServices::GetElementDetails(TThemedTreeview D) {
  return Lookup(teTreeview, kTreeview, D);
}

bool TCustomStyleServices::DrawElement(HDC DC, const TThemedElementDetails& Details, const TRect& R,
                                       const TRect* ClipRect) {
  // Works like DrawThemeBackground from details rather than a theme handle. It returns false for a
  // dead DC, for no style, or for a part the element rejects.
  QPainter* painter = PainterOfDC(DC);
  QStyle* style = Style();
  if (!painter || !style) return false;
  painter->save();
  if (ClipRect) painter->setClipRect(ToQRect(*ClipRect), Qt::IntersectClip);
  const bool done = DrawBackgroundInside(painter, style, Details.Element, Details.Part, Details.State, ToQRect(R));
  painter->restore();
  return done;
}

bool TCustomStyleServices::GetElementContentRect(HDC, const TThemedElementDetails& Details, const TRect& BoundingRect,
                                                 TRect& ContentRect) {
  // The DC is ignored; only element and part matter.
  QStyle* style = Style();
  if (!style) return false;
  ContentRect = ToTRect(ToQRect(BoundingRect).marginsRemoved(ContentMargins(style, Details.Element, Details.Part)));
  return true;
}

bool TCustomStyleServices::GetElementColor(const TThemedElementDetails& Details, TElementColor ElementColor,
                                           TColor& Color) {
  QStyle* style = Style();
  QColor color;
  if (!style || !::ElementColor(style, Details.Element, Details.Part, Details.State, ElementColor, color)) return false;
  Color = QColorToColor(color);
  return true;
}

bool TCustomStyleServices::GetElementSize(HDC DC, const TThemedElementDetails& Details, TElementSize, SIZE& Size) {
  QStyle* style = Style();
  // The DC is optional, but a non-null one must be live. The size kind is ignored, so no bounding
  // rectangle applies.
  if (!style || (DC && !PainterOfDC(DC))) return false;
  QSize size;
  if (!PartSize(style, Details.Element, Details.Part, Details.State, size)) return false;
  Size = SIZE{size.width(), size.height()};
  return true;
}

bool TCustomStyleServices::DrawText(HDC DC, const TThemedElementDetails& Details, const QString& S, TRect& R,
                                    DWORD Flags, TColor Color) {
  QPainter* painter = PainterOfDC(DC);
  QStyle* style = Style();
  if (!painter || !style) return false;
  // With DT_CALCRECT the measured rectangle is written back into R and nothing is drawn.
  if (Flags & DT_CALCRECT) {
    R = ToTRect(MeasureText(painter, S, Flags, ToQRect(R)));
    return true;
  }
  QColor color;
  // An explicit colour goes through ColorToRGB before conversion. clNone means the element's text
  // colour, and failure to get that colour fails the call.
  if (Color != clNone)
    color = ColorToQColor(ColorToRGB(Color));
  else if (!::ElementColor(style, Details.Element, Details.Part, Details.State, ecTextColor, color))
    return false;
  PaintText(painter, S, Flags, ToQRect(R), color);
  return true;
}

bool TCustomStyleServices::GetTextExtent(HDC DC, const TThemedElementDetails&, const QString& Text, DWORD Flags,
                                         const TRect* BoundingRect, TRect& ExtentRect) {
  // The details are ignored. Without bounds the width is 0, so the text is not wrapped.
  QPainter* painter = PainterOfDC(DC);
  if (!painter || !Style()) return false;
  ExtentRect = ToTRect(MeasureText(painter, Text, Flags, BoundingRect ? ToQRect(*BoundingRect) : QRect()));
  return true;
}

TColor TCustomStyleServices::GetStyleColor(TStyleColor Color) const {
  QStyle* style = Style();
  // Without a style, colours come from a default-constructed palette. The hot button is lightened
  // by factor 1.08 and the pressed one darkened by 1.10. Unlisted style colours fall back to the
  // window colour.
  const QPalette pal = style ? PaletteOf(style) : QPalette();
  QColor c;
  switch (Color) {
    case scEdit:
    case scListBox:
    case scListView:
    case scTreeView:
    case scComboBox: c = pal.color(QPalette::Base); break;
    case scEditDisabled:
    case scListBoxDisabled:
    case scComboBoxDisabled: c = pal.color(QPalette::Disabled, QPalette::Base); break;
    case scButtonDisabled:
    case scPanelDisabled: c = pal.color(QPalette::Disabled, QPalette::Button); break;
    case scButtonNormal:
    case scButtonFocused:
    case scCategoryButtons: c = pal.color(QPalette::Button); break;
    case scButtonHot: c = pal.color(QPalette::Button).lighter(108); break;
    case scButtonPressed: c = pal.color(QPalette::Button).darker(110); break;
    case scBorder: c = pal.color(QPalette::Mid); break;
    case scGrid:
    case scSplitter: c = pal.color(QPalette::Midlight); break;
    case scHintGradientBase:
    case scHintGradientEnd: c = pal.color(QPalette::ToolTipBase); break;
    default: c = pal.color(QPalette::Window); break;
  }
  return QColorToColor(c);
}

TColor TCustomStyleServices::GetSystemColor(TColor Color) const {
  const uint32_t c = static_cast<uint32_t>(Color);
  // Only values whose top byte is 0xFF are system-colour references, and their low byte is the
  // index: 0xFF000005 looks up index 5. All other values are returned unchanged. Unknown indices
  // go to ColorToRGB.
  if ((c >> 24) != 0xFF) return Color;
  QStyle* style = Style();
  const QPalette pal = style ? PaletteOf(style) : QApplication::palette();
  bool known = false;
  const QColor q = SystemColorOf(pal, static_cast<int>(c & 0xFF), known);
  return known ? QColorToColor(q) : ColorToRGB(Color);
}

TCustomStyleServices* StyleServices() {
  // Created once and never deleted, so its destructor does not run at exit.
  static auto* services = new TCustomStyleServices;
  return services;
}

namespace TStyleManager {

bool TrySetStyle(const QString& Name) {
  QPointer<QStyle>& custom = CustomStyle();
  // An empty name removes the custom style, and the application style takes over again.
  if (Name.isEmpty()) {
    delete custom.data();
    custom = nullptr;
    StyleServices()->UpdateThemes();
    return true;
  }
  auto* app = QCoreApplication::instance();
  // An unknown name, or no QApplication, returns false and leaves the current style in place. The
  // previous custom style is deleted only after its replacement exists.
  if (!qobject_cast<QApplication*>(app)) return false;
  QStyle* style = QStyleFactory::create(Name);
  if (!style) return false;
  // Owned by the application so that it goes with it.
  style->setParent(app);
  delete custom.data();
  custom = style;
  // Cached theme handles are closed and reopen on their next use.
  StyleServices()->UpdateThemes();
  return true;
}

// Requires a QApplication as well, matching Style(), which ignores the custom style without one.
bool IsCustomStyleActive() { return !CustomStyle().isNull() && SystemStyle() != nullptr; }

}  // namespace TStyleManager
