/*
 * Routes each theme query or paint call to one of three back ends: the selected native renderer,
 * the toolkit's style services, or nothing. UseTheme makes that choice on every call, so one
 * renderer switch or style change takes effect everywhere. A single lazily made services object
 * holds the list of registered renderers, the current renderer and a hidden window. A watcher
 * turns desktop theme and palette events into one message to that window, whose handler refreshes
 * the styles and tells the application and the OnThemeChange listener. Controllers reach their
 * renderer through virtual hooks whose base versions throw.
 */
#include "themes/ORVThemes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

namespace {

// Holds the one services object. ORVThemeServices fills it on first use and
// FinalizeORVThemeServices empties it, so a later call builds a fresh object.
std::unique_ptr<TORVThemeServices>& ServicesSlot() {
  static std::unique_ptr<TORVThemeServices> services;
  return services;
}

// When set, an active custom style no longer makes UseTheme pick ttmPlatform; only the
// application's own XP-themes flag still does.
bool ForceSystemStyle = false;

// Turns the toolkit's news of a new desktop theme or palette into the platform's theme-change
// message for the services' window. A burst of such events posts one message.
class TThemeChangeWatcher : public QObject {
 public:
  // FApp is null when no application object exists yet, and then no filter is installed. The
  // QPointer lets the destructor skip removal if the application has already gone.
  explicit TThemeChangeWatcher(HWND Target) : FTarget(Target), FApp(QCoreApplication::instance()) {
    if (FApp) FApp->installEventFilter(this);
  }
  ~TThemeChangeWatcher() override {
    if (FApp) FApp->removeEventFilter(this);
  }
  // Called when the posted message arrives, so the next burst of events can post again.
  void Delivered() { FPending = false; }

 protected:
  // Returns false in every case, so the watched objects still receive the event. FPending stays
  // false when posting fails, so the next event tries again. For example, five palette events
  // before the message is handled post only once.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const auto type = Event->type();
    if ((type == QEvent::ThemeChange && Watched->isWindowType()) ||
        (type == QEvent::ApplicationPaletteChange && Watched == FApp)) {
      if (!FPending) FPending = PostMessageW(FTarget, WM_THEMECHANGED, 0, 0) != FALSE;
    }
    return false;
  }

 private:
  HWND FTarget;
  QPointer<QCoreApplication> FApp;
  bool FPending = false;
};

// False before the application object exists, which also keeps WndProc from dereferencing it.
bool AppUsesXPThemes() { return ApplicationObject && ApplicationObject->GetUseXPThemes(); }

// Clears a flag however the scope is left.
struct TFlagScope {
  explicit TFlagScope(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  bool& FFlag;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// TORVThemeRenderer

TORVThemeRenderer::TORVThemeRenderer() = default;

// The slot is checked directly rather than through ORVThemeServices. This keeps a renderer
// destroyed after FinalizeORVThemeServices from creating a new services object.
TORVThemeRenderer::~TORVThemeRenderer() {
  // The services keep no ownership; a renderer that goes must not stay behind in them.
  if (auto& services = ServicesSlot()) services->UnregisterThemeRenderer(this);
}

// The base version throws EORVThemeError, so any caller needs a renderer type that provides its
// own.
TORVThemesControllerBase* TORVThemeRenderer::Controller() {
  throw EORVThemeError(QStringLiteral("TORVThemesRenderer.Controller method is not implemented!"));
}

void TORVThemeRenderer::Init() {
  throw EORVThemeError(QStringLiteral("TORVThemesRenderer.Init method is not implemented!"));
}

// ---------------------------------------------------------------------------------------
// TORVThemesControllerBase

TORVThemesControllerBase::TORVThemesControllerBase(TComponent* AOwner) : TORVCustomComponent(AOwner) {}

// About is exposed but marked not stored, so it is never written out. Enabled is given the default
// true.
const TClassInfo& TORVThemesControllerBase::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TORVThemesControllerBase, TORVCustomComponent>("TORVThemesControllerBase")
          .Property("About", &TORVThemesControllerBase::GetAbout, &TORVThemesControllerBase::SetAbout)
          .Stored(false)
          .Property("Enabled", &TORVThemesControllerBase::GetEnabled, &TORVThemesControllerBase::SetEnabled, true);
  return info;
}

// The flag is stored before the renderer is looked up, so it holds even when there is no renderer.
// Enabling outside design time also makes this renderer current by its name. An unknown name is
// ignored by SelectThemeRenderer.
void TORVThemesControllerBase::SetEnabled(bool Value) {
  FEnabled = Value;
  TORVThemeRenderer* renderer = GetThemeRenderer();
  if (!renderer) return;
  renderer->SetEnabled(Value);
  if (Value && !GetComponentState().Contains(csDesigning))
    ORVThemeServices()->SelectThemeRenderer(renderer->GetThemeRendererName());
}

void TORVThemesControllerBase::RegisterController(TComponent*) {
  throw EORVThemeError(ClassName() + QStringLiteral(".RegisterController method undefined!"));
}

void TORVThemesControllerBase::UnregisterController(TComponent*) {
  throw EORVThemeError(ClassName() + QStringLiteral(".UnregisterController method undefined!"));
}

TORVThemeRenderer* TORVThemesControllerBase::GetThemeRenderer() {
  throw EORVThemeError(QStringLiteral("TORVThemesControllerBase.GetThemeRenderer method is not implemented!"));
}

// The base class runs first. Every inserted component is passed to RegisterController, but removal
// is passed on only when the component removed is this controller itself. The base hooks throw, so
// a controller type receiving these notifications needs its own.
void TORVThemesControllerBase::Notification(TComponent* AComponent, TOperation Operation) {
  TORVCustomComponent::Notification(AComponent, Operation);
  if (Operation == opInsert)
    RegisterController(AComponent);
  else if (Operation == opRemove && AComponent == this)
    UnregisterController(AComponent);
}

// ---------------------------------------------------------------------------------------
// TORVThemeServices

TORVThemeServices::TORVThemeServices() : FAvailableRenderers(std::make_unique<TStringList>()) {
  // The hidden window is the target of the watcher's posted message. It must exist before the
  // watcher is made, because the watcher keeps the handle.
  FHWND = AllocateHWnd([this](TMessage& m) { WndProc(m); });
  FUseThemes = StyleServices()->Enabled();
  FWatcher = std::make_unique<TThemeChangeWatcher>(FHWND);
}

TORVThemeServices::~TORVThemeServices() {
  // The watcher goes first, so no event can post to the window after it is deallocated.
  FWatcher.reset();
  if (FHWND) DeallocateHWnd(FHWND);
}

// Delivered is called before the XP-themes check, so pending is cleared even when the message is
// otherwise ignored. TFlagScope keeps FSystemThemeIsChanging true only during the style update and
// the notifications, and clears it even if one of them throws.
void TORVThemeServices::WndProc(TMessage& Msg) {
  Msg.Result = 0;
  if (Msg.Msg != WM_THEMECHANGED) return;
  static_cast<TThemeChangeWatcher*>(FWatcher.get())->Delivered();
  if (!AppUsesXPThemes()) return;
  TFlagScope changing(FSystemThemeIsChanging);
  StyleServices()->UpdateThemes();
  ApplicationObject->DoThemeChange();
  if (FOnThemeChange) FOnThemeChange(this);
}

// Setting the same value does nothing. A real change notifies listeners so that disabled toolbar
// text is drawn again with the new substitution.
void TORVThemeServices::SetSubstToolBarToButton(bool Value) {
  if (Value == FSubstToolBarToButton) return;
  FSubstToolBarToButton = Value;
  ApplyThemeChange();
}

// A worked case: when ttmNative is asked for and the current renderer is enabled, the result is
// ttmNative. When ttmNative is asked for with no renderer, it falls through like ttmPlatform. It
// becomes ttmPlatform if the application uses XP themes, or if a custom style is active and
// ForceSystemStyle is off, and ttmNone otherwise. A request for ttmNone always yields ttmNone.
TORVThemeMode TORVThemeServices::UseTheme(TORVThemeMode Value) const {
  if (Value >= ttmNative && FCurrentRenderer && FCurrentRenderer->GetEnabled()) return Value;
  if (Value == ttmNone) return ttmNone;
  if (AppUsesXPThemes() || (!ForceSystemStyle && TStyleManager::IsCustomStyleActive())) return ttmPlatform;
  return ttmNone;
}

// Unlike UseTheme, this reads the stored mode directly. ttmPlatform uses FUseThemes, which the
// constructor captures from the style services.
bool TORVThemeServices::ThemesEnabled(TORVThemeMode Value) const {
  switch (Value) {
    case ttmNone: return true;
    case ttmPlatform: return FUseThemes;
    case ttmNative: return FCurrentRenderer && FCurrentRenderer->GetEnabled();
  }
  return false;
}

// ---- renderers

void TORVThemeServices::RegisterThemeRenderer(TORVThemeRenderer* aThemeRenderer) {
  // Null and already listed renderers are ignored. The first renderer registered while none is
  // current is selected at once, which also notifies listeners.
  if (!aThemeRenderer || FAvailableRenderers->IndexOfObject(aThemeRenderer) >= 0) return;
  const QString name = aThemeRenderer->GetThemeRendererName();
  FAvailableRenderers->AddObject(name, aThemeRenderer);
  if (!FCurrentRenderer) SelectThemeRenderer(name);
}

// Walks backwards so that deleting an entry does not shift the entries still to be checked.
// Clearing the current renderer makes UseTheme fall back from ttmNative on later calls. No other
// renderer is selected in its place.
void TORVThemeServices::UnregisterThemeRenderer(TORVThemeRenderer* aThemeRenderer) {
  for (int i = FAvailableRenderers->GetCount() - 1; i >= 0; --i)
    if (FAvailableRenderers->GetObject(i) == aThemeRenderer) FAvailableRenderers->Delete(i);
  if (FCurrentRenderer == aThemeRenderer) FCurrentRenderer = nullptr;
}

// An unknown name leaves the current renderer unchanged.
void TORVThemeServices::SelectThemeRenderer(const QString& aRendererName) {
  const int index = FAvailableRenderers->IndexOf(aRendererName);
  if (index >= 0) SelectThemeRenderer(index);
}

// An out-of-range index or an entry without an object is ignored. Otherwise the renderer becomes
// current, activates its default theme with an empty name, and listeners are told.
void TORVThemeServices::SelectThemeRenderer(int aRendererIndex) {
  if (aRendererIndex < 0 || aRendererIndex >= FAvailableRenderers->GetCount()) return;
  auto* renderer = static_cast<TORVThemeRenderer*>(FAvailableRenderers->GetObject(aRendererIndex));
  if (!renderer) return;
  FCurrentRenderer = renderer;
  renderer->ActivateDefaultTheme(QString(), true);
  ApplyThemeChange();
}

// Without a current renderer, both activation calls report false and do not notify listeners.
bool TORVThemeServices::ActivateColorScheme(const QString& AColorScheme) {
  return FCurrentRenderer ? FCurrentRenderer->ActivateColorScheme(AColorScheme, true) : false;
}

bool TORVThemeServices::ActivateTheme(const QString& AFileName, const QString& AColorScheme) {
  return FCurrentRenderer ? FCurrentRenderer->ActivateTheme(AFileName, AColorScheme) : false;
}

void TORVThemeServices::DeactivateTheme() {
  if (!FCurrentRenderer) return;
  FCurrentRenderer->DeactivateTheme();
  ApplyThemeChange();
}

// Only notifies the application and the listener. Unlike WndProc, it does not refresh the style
// services' theme data.
void TORVThemeServices::ApplyThemeChange() {
  if (ApplicationObject) ApplicationObject->DoThemeChange();
  if (FOnThemeChange) FOnThemeChange(this);
}

// ---- painting and measuring

template <class D>
void TORVThemeServices::DrawDetail(TORVThemeMode Theme, HDC DC, D Detail, const TRect& R, const TRect* ClipRect) {
  // Shared by the DrawElement overloads. The native path passes the clip rectangle only when one
  // is given. The platform path first converts the detail to element details.
  switch (UseTheme(Theme)) {
    case ttmNative:
      if (ClipRect)
        FCurrentRenderer->DrawElement(DC, Detail, R, *ClipRect);
      else
        FCurrentRenderer->DrawElement(DC, Detail, R);
      break;
    case ttmPlatform:
      StyleServices()->DrawElement(DC, TCustomStyleServices::GetElementDetails(Detail), R, ClipRect);
      break;
    case ttmNone: break;
  }
}

// Gives each themed-detail family its own DrawElement overload, all forwarding to DrawDetail.
#define ORV_DRAW_DETAIL(Family)                                                                           \
  void TORVThemeServices::DrawElement(TORVThemeMode Theme, HDC DC, Family Detail, const TRect& R,         \
                                      const TRect* ClipRect) {                                            \
    DrawDetail(Theme, DC, Detail, R, ClipRect);                                                           \
  }
ORV_DRAW_DETAIL(TThemedButton)
ORV_DRAW_DETAIL(TThemedComboBox)
ORV_DRAW_DETAIL(TThemedEdit)
ORV_DRAW_DETAIL(TThemedExplorerBar)
ORV_DRAW_DETAIL(TThemedProgress)
ORV_DRAW_DETAIL(TThemedScrollBar)
ORV_DRAW_DETAIL(TThemedSpin)
ORV_DRAW_DETAIL(TThemedStatus)
ORV_DRAW_DETAIL(TThemedTab)
ORV_DRAW_DETAIL(TThemedToolBar)
ORV_DRAW_DETAIL(TThemedToolTip)
ORV_DRAW_DETAIL(TThemedTrackBar)
ORV_DRAW_DETAIL(TThemedWindow)
ORV_DRAW_DETAIL(TThemedListView)
ORV_DRAW_DETAIL(TThemedHeader)
ORV_DRAW_DETAIL(TThemedTreeview)
#undef ORV_DRAW_DETAIL

void TORVThemeServices::DrawElement(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details, const TRect& R,
                                    const TRect* ClipRect) {
  switch (UseTheme(Theme)) {
    case ttmNative: FCurrentRenderer->DrawElement(DC, Details, R, ClipRect); break;
    case ttmPlatform: StyleServices()->DrawElement(DC, Details, R, ClipRect); break;
    case ttmNone: break;
  }
}

// Both the failed platform query and ttmNone fall back to the bounding rectangle, so callers
// always get a usable rectangle.
TRect TORVThemeServices::ContentRect(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details,
                                     const TRect& BoundingRect) {
  switch (UseTheme(Theme)) {
    case ttmNative: return FCurrentRenderer->ContentRect(DC, Details, BoundingRect);
    case ttmPlatform: {
      TRect content;
      if (StyleServices()->GetElementContentRect(DC, Details, BoundingRect, content)) return content;
      return BoundingRect;
    }
    case ttmNone: break;
  }
  return BoundingRect;
}

uint32_t TORVThemeServices::GetThemeColor(TORVThemeMode Theme, TThemedElement Detail, int iPartId, int iStateId,
                                          int iPropId) {
  switch (UseTheme(Theme)) {
    case ttmNative: return FCurrentRenderer->GetThemeColor(Detail, iPartId, iStateId, iPropId);
    case ttmPlatform: {
      // Colour properties are numbered from the border colour; the element colours follow
      // the same order.
      const auto index = static_cast<uint8_t>(iPropId - TMT_BORDERCOLOR);
      if (index > ecAccentColorHint) return ORVThemeNoColor;
      TColor color = clNone;
      if (!StyleServices()->GetElementColor({Detail, iPartId, iStateId}, static_cast<TElementColor>(index), color))
        return ORVThemeNoColor;
      return static_cast<uint32_t>(color);
    }
    case ttmNone: break;
  }
  return ORVThemeNoColor;
}

uint32_t TORVThemeServices::GetThemeColor(TORVThemeMode Theme, const TThemedElementDetails& Details, int iPropId) {
  return GetThemeColor(Theme, Details.Element, Details.Part, Details.State, iPropId);
}

uint32_t TORVThemeServices::GetThemeSysColor(TORVThemeMode Theme, TThemedElement Detail, int ColorID) {
  switch (UseTheme(Theme)) {
    case ttmNative: return FCurrentRenderer->GetThemeSysColor(Detail, ColorID);
    case ttmPlatform:
      // The window colour is taken from the style's edit colour. Any other id is turned into a
      // system TColor by setting the high byte, so COLOR_BTNFACE, which is 15, becomes 0xFF00000F.
      if (ColorID == COLOR_WINDOW) return static_cast<uint32_t>(StyleServices()->GetStyleColor(scEdit));
      return static_cast<uint32_t>(
          StyleServices()->GetSystemColor(static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(ColorID))));
    case ttmNone: break;
  }
  return ORVThemeNoColor;
}

bool TORVThemeServices::GetThemeFont(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartId, int iStateId,
                                     int iPropId, LOGFONTW& Font) {
  switch (UseTheme(Theme)) {
    case ttmNative: return FCurrentRenderer->GetThemeFont(DC, Detail, iPartId, iStateId, iPropId, Font);
    case ttmPlatform:
      return SUCCEEDED(::GetThemeFont(StyleServices()->Theme(Detail), DC, iPartId, iStateId, iPropId, &Font));
    case ttmNone: break;
  }
  return false;
}

bool TORVThemeServices::GetThemePartSize(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartId,
                                         int iStateId, SIZE& Size) {
  switch (UseTheme(Theme)) {
    case ttmNative: return FCurrentRenderer->GetThemePartSize(DC, Detail, iPartId, iStateId, Size);
    case ttmPlatform:
      return SUCCEEDED(
          ::GetThemePartSize(StyleServices()->Theme(Detail), DC, iPartId, iStateId, nullptr, TS_TRUE, &Size));
    case ttmNone: break;
  }
  return false;
}

bool TORVThemeServices::GetThemePartSize(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details,
                                         SIZE& Size) {
  return GetThemePartSize(Theme, DC, Details.Element, Details.Part, Details.State, Size);
}

bool TORVThemeServices::GetThemePartSizeNew(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartId,
                                            int iStateId, SIZE& Size) {
  switch (UseTheme(Theme)) {
    case ttmNative: return FCurrentRenderer->GetThemePartSize(DC, Detail, iPartId, iStateId, Size);
    case ttmPlatform: return StyleServices()->GetElementSize(DC, {Detail, iPartId, iStateId}, esActual, Size);
    case ttmNone: break;
  }
  return false;
}

bool TORVThemeServices::GetThemePartSizeNew(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details,
                                            SIZE& Size) {
  return GetThemePartSizeNew(Theme, DC, Details.Element, Details.Part, Details.State, Size);
}

int32_t TORVThemeServices::GetThemeSysSize(TORVThemeMode Theme, TThemedElement Detail, int iSizeId) {
  switch (UseTheme(Theme)) {
    case ttmNative: return FCurrentRenderer->GetThemeSysSize(Detail, iSizeId);
    case ttmPlatform: return ::GetThemeSysSize(StyleServices()->Theme(Detail), iSizeId);
    case ttmNone: break;
  }
  return 0;
}

bool TORVThemeServices::GetThemeBackgroundExtent(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartID,
                                                 int iStateID, const TRect& ContentRect, TRect& ExtentRect) {
  switch (UseTheme(Theme)) {
    case ttmNative:
      return FCurrentRenderer->GetThemeBackgroundExtent(DC, Detail, iPartID, iStateID, ContentRect, ExtentRect);
    case ttmPlatform:
      return SUCCEEDED(::GetThemeBackgroundExtent(StyleServices()->Theme(Detail), DC, iPartID, iStateID, &ContentRect,
                                                  &ExtentRect));
    case ttmNone: break;
  }
  return false;
}

bool TORVThemeServices::GetThemeBackgroundExtent(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details,
                                                 const TRect& ContentRect, TRect& ExtentRect) {
  return GetThemeBackgroundExtent(Theme, DC, Details.Element, Details.Part, Details.State, ContentRect, ExtentRect);
}

namespace {

// A negative count means the whole text. For example, "Hello" with a count of 3 gives "Hel", and a
// count above the length gives the whole text.
QString CountedText(const QString& Text, int CharCount) { return CharCount < 0 ? Text : Text.left(CharCount); }

}  // namespace

bool TORVThemeServices::GetThemeTextExtent(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartId,
                                           int iStateId, const QString& Text, int CharCount, DWORD dwTextFlags,
                                           const TRect* BoundingRect, TRect& ExtentRect) {
  switch (UseTheme(Theme)) {
    case ttmNative:
      return FCurrentRenderer->GetThemeTextExtent(DC, Detail, iPartId, iStateId, Text, CharCount, dwTextFlags,
                                                  BoundingRect, ExtentRect);
    case ttmPlatform: {
      TCustomStyleServices* style = StyleServices();
      const QString text = CountedText(Text, CharCount);
      // With no style available, or with the system style, the platform's own theme measure is
      // used on the counted text.
      if (!style->Available() || style->IsSystemStyle()) {
        return SUCCEEDED(::GetThemeTextExtent(style->Theme(Detail), DC, iPartId, iStateId,
                                              reinterpret_cast<LPCWSTR>(text.utf16()), static_cast<int>(text.size()),
                                              dwTextFlags, BoundingRect, &ExtentRect));
      }
      if (style->GetTextExtent(DC, {Detail, iPartId, iStateId}, text, dwTextFlags, BoundingRect, ExtentRect))
        return true;
      // The plain measure with the context's font. A context that cannot measure either
      // reports the failure rather than an extent nobody computed.
      SIZE size;
      if (!GetTextExtentPoint32W(DC, reinterpret_cast<LPCWSTR>(text.utf16()), static_cast<int>(text.size()), &size))
        return false;
      // A worked case: a measured size of 40 by 12 inside a bounding rectangle of (10, 20, 30,
      // 100) is moved to (10, 20, 50, 32). Its right edge is then clipped to 30.
      ExtentRect = TRect{0, 0, size.cx, size.cy};
      if (BoundingRect) {
        ExtentRect.Left += BoundingRect->Left;
        ExtentRect.Right += BoundingRect->Left;
        ExtentRect.Top += BoundingRect->Top;
        ExtentRect.Bottom += BoundingRect->Top;
        if (ExtentRect.Right > BoundingRect->Right) ExtentRect.Right = BoundingRect->Right;
        if (ExtentRect.Bottom > BoundingRect->Bottom) ExtentRect.Bottom = BoundingRect->Bottom;
      }
      return true;
    }
    case ttmNone: break;
  }
  return false;
}

bool TORVThemeServices::GetThemeTextExtent(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details,
                                           const QString& Text, int CharCount, DWORD dwTextFlags,
                                           const TRect* BoundingRect, TRect& ExtentRect) {
  return GetThemeTextExtent(Theme, DC, Details.Element, Details.Part, Details.State, Text, CharCount, dwTextFlags,
                            BoundingRect, ExtentRect);
}

void TORVThemeServices::DrawThemeParentBackground(TORVThemeMode Theme, HWND Wnd, HDC DC, const TRect* ARect) {
  switch (UseTheme(Theme)) {
    case ttmNative: FCurrentRenderer->DrawThemeParentBackground(Wnd, DC, ARect); break;
    case ttmPlatform: ::DrawThemeParentBackground(Wnd, DC, ARect); break;
    case ttmNone: break;
  }
}

bool TORVThemeServices::DrawThemeEdge(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartId, int iStateId,
                                      const TRect& pDestRect, UINT uEdge, UINT uFlags, TRect* pContentRect) {
  switch (UseTheme(Theme)) {
    case ttmNative:
      return FCurrentRenderer->DrawThemeEdge(DC, Detail, iPartId, iStateId, pDestRect, uEdge, uFlags, pContentRect);
    case ttmPlatform:
      return SUCCEEDED(::DrawThemeEdge(StyleServices()->Theme(Detail), DC, iPartId, iStateId, &pDestRect, uEdge,
                                       uFlags, pContentRect));
    case ttmNone: break;
  }
  return false;
}

void TORVThemeServices::DrawThemeText(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details,
                                      const QString& Text, int CharCount, DWORD Flags, DWORD Flags2, const TRect& R) {
  // The details are copied so the substitution never changes the caller's value. Only the disabled
  // toolbar button is swapped, and only while FSubstToolBarToButton is set.
  TThemedElementDetails details = Details;
  // The toolbar's disabled text is barely legible in many styles; the disabled button's is.
  if (FSubstToolBarToButton && details.Element == teToolBar && details.Part == TP_BUTTON &&
      details.State == TS_DISABLED)
    details.Element = teButton;
  switch (UseTheme(Theme)) {
    case ttmNative:
      FCurrentRenderer->DrawThemeText(DC, details.Element, details.Part, details.State, Text, CharCount, Flags, Flags2,
                                      R);
      break;
    case ttmPlatform: {
      TCustomStyleServices* style = StyleServices();
      const QString text = CountedText(Text, CharCount);
      if (style->Available() && !style->IsSystemStyle()) {
        // A copy is drawn into because the style's DrawText takes a rectangle it may change, while
        // R is const.
        TRect r = R;
        style->DrawText(DC, details, text, r, Flags, clNone);
      } else {
        ::DrawThemeText(style->Theme(details.Element), DC, details.Part, details.State,
                        reinterpret_cast<LPCWSTR>(text.utf16()), static_cast<int>(text.size()), Flags, Flags2, &R);
      }
      break;
    }
    case ttmNone: break;
  }
}

// ---------------------------------------------------------------------------------------

TORVThemeServices* ORVThemeServices() {
  // Created on first call, so the hidden window and the watcher exist only once something asks for
  // theming.
  auto& services = ServicesSlot();
  if (!services) services = std::make_unique<TORVThemeServices>();
  return services.get();
}

void FinalizeORVThemeServices() { ServicesSlot().reset(); }

bool GetORVThemesForceSystemStyle() { return ForceSystemStyle; }
void SetORVThemesForceSystemStyle(bool Value) { ForceSystemStyle = Value; }
