#include "views/ORVControl.h"

#include <QWidget>

#include "platform/Forms.h"
#include "platform/TypInfo.h"

#if __has_include("themes/ORVThemes.h")
#include "themes/ORVThemes.h"
#define ORV_HAVE_THEME_SERVICES 1
#endif

TORVThemeMode ORVUseTheme(TORVThemeMode Mode) {
#ifdef ORV_HAVE_THEME_SERVICES
  return ORVThemeServices()->UseTheme(Mode);
#else
  if (Mode == ttmNone) return ttmNone;
  if (ApplicationObject && !ApplicationObject->GetThemeSupported(Mode)) return ttmNone;
  return Mode == ttmNative ? ttmNone : Mode;
#endif
}

TORVThemeMode TORVBaseListView::EffectiveThemeMode() const {
  TORVThemeMode mode = FThemeMode;
  if (FParentThemeMode && FParentControl && GetPropInfo(FParentControl, QStringLiteral("ThemeMode"))) {
    mode = EnumValue<TORVThemeMode>(GetPropText(FParentControl, QStringLiteral("ThemeMode")));
  } else if (FThemeGlobalMode && ApplicationObject) {
    mode = ApplicationObject->GetThemeGlobalMode();
  }
  return ORVUseTheme(mode);
}

bool TORVBaseListView::IsThemed() const { return EffectiveThemeMode() != ttmNone; }

void TORVBaseListView::SetThemeGlobalMode(bool Value) {
  if (Value == FThemeGlobalMode) return;
  FThemeGlobalMode = Value;
  ThemeModeChanged();
}

void TORVBaseListView::SetThemeMode(TORVThemeMode Value) {
  if (Value == FThemeMode) return;
  FThemeMode = Value;
  if (!FThemeGlobalMode) ThemeModeChanged();
}

void TORVBaseListView::SetParentThemeMode(bool Value) {
  if (Value == FParentThemeMode) return;
  FParentThemeMode = Value;
  ThemeModeChanged();
}

void TORVBaseListView::ThemeModeChanged() {
  if (GetComponentState().Contains(csDesigning)) return;
  Repaint();
  InvalidateHeader();
  if (!HandleAllocated()) return;
  for (HWND child : Screen::ChildControls(GetHandle())) SendMessageW(child, CM_ORVTHEMECHANGED, 0, 0);
}

void* TORVBaseListView::GetInterface(REFIID riid) {
  if (riid == IID_IORVComponent) return static_cast<IORVComponent*>(this);
  return TCustomListView::GetInterface(riid);
}

void* TORVBaseTreeView::GetInterface(REFIID riid) {
  if (riid == IID_IORVComponent) return static_cast<IORVComponent*>(this);
  return TComponent::GetInterface(riid);
}
