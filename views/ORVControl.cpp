/*
 * Implements the theme-mode side of the library's list view base and the interface lookup of the
 * list and tree bases. EffectiveThemeMode takes the requested mode from the parent's published
 * ThemeMode, the application's global mode or the control's own field, then passes it through
 * ORVUseTheme to the theme services. The theme setters store a changed value and call
 * ThemeModeChanged, which repaints and notifies child windows. DefineLegacyViewEvents lets a
 * stored form be read past event properties that are no longer published.
 */
#include "views/ORVControl.h"

#include "platform/runtime/Filer.h"

#include <QWidget>

#include "platform/controls/Forms.h"
#include "platform/runtime/TypInfo.h"
#include "themes/ORVThemes.h"

// Each call goes through ORVThemeServices(), so the first call also creates the services object.
TORVThemeMode ORVUseTheme(TORVThemeMode Mode) { return ORVThemeServices()->UseTheme(Mode); }

const TClassInfo& TORVBaseListView::StaticClassInfo() {
  using C = TORVBaseListView;
  static const TClassInfo info = TClassBuilder<C, TCustomListView>("TORVBaseListView")
                                     .Property("About", &C::GetAbout, &C::SetAbout)
                                     .Stored(false)
                                     .Property("ThemeGlobalMode", &C::GetThemeGlobalMode, &C::SetThemeGlobalMode, false)
                                     .Property("ThemeMode", &C::GetThemeMode, &C::SetThemeMode, ttmPlatform)
                                     .Property("ParentThemeMode", &C::GetParentThemeMode, &C::SetParentThemeMode)
                                     .Property("MultiSelect", &C::GetMultiSelect, &C::SetMultiSelect, false)
                                     .Property("ReadOnly", &C::GetReadOnly, &C::SetReadOnly, false)
                                     .Property("HideSelection", &C::GetHideSelection, &C::SetHideSelection, true)
                                     .Property("RowSelect", &C::GetRowSelect, &C::SetRowSelect, false)
                                     .Property("ShowColumnHeaders", &C::GetShowColumnHeaders,
                                               &C::SetShowColumnHeaders, true)
                                     .Property("OnClick", &C::GetOnClick, &C::SetOnClick)
                                     .Property("OnDblClick", &C::GetOnDblClick, &C::SetOnDblClick)
                                     .Property("OnEditing", &C::GetOnEditing, &C::SetOnEditing)
                                     .Property("OnEdited", &C::GetOnEdited, &C::SetOnEdited)
                                     .Property("OnColumnClick", &C::GetOnColumnClick, &C::SetOnColumnClick);
  return info;
}

// Parent first, then global, then own. For example, with ParentThemeMode and ThemeGlobalMode both
// on and a parent that has no ThemeMode property, the application's mode is used; with
// ApplicationObject null, FThemeMode is used.
TORVThemeMode TORVBaseListView::EffectiveThemeMode() const {
  TORVThemeMode mode = FThemeMode;
  TComponent* parent = GetParentComponent();
  // The parent's value is read as text and mapped by name, so the parent needs only a published
  // property called ThemeMode with the same enum names, not a shared base class.
  if (FParentThemeMode && parent && GetPropInfo(parent, QStringLiteral("ThemeMode"))) {
    mode = EnumValue<TORVThemeMode>(GetPropText(parent, QStringLiteral("ThemeMode")));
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
  // While ThemeGlobalMode is on, the new mode is only stored and nothing repaints.
  if (!FThemeGlobalMode) ThemeModeChanged();
}

void TORVBaseListView::SetParentThemeMode(bool Value) {
  if (Value == FParentThemeMode) return;
  FParentThemeMode = Value;
  ThemeModeChanged();
}

void TORVBaseListView::ThemeModeChanged() {
  // At design time nothing is repainted or told.
  if (GetComponentState().Contains(csDesigning)) return;
  Repaint();
  InvalidateHeader();
  // Without a window handle there are no child windows to notify; the repaint and header
  // invalidation have already been requested.
  if (!HandleAllocated()) return;
  // SendMessageW is synchronous, so each child has handled the notice before this returns.
  for (HWND child : Screen::ChildControls(GetHandle())) SendMessageW(child, CM_ORVTHEMECHANGED, 0, 0);
}

void* TORVBaseListView::GetInterface(REFIID riid) {
  // The cast adjusts the pointer to this object's IORVComponent base.
  if (riid == IID_IORVComponent) return static_cast<IORVComponent*>(this);
  return TCustomListView::GetInterface(riid);
}

void* TORVBaseTreeView::GetInterface(REFIID riid) {
  if (riid == IID_IORVComponent) return static_cast<IORVComponent*>(this);
  return TCustomTreeView::GetInterface(riid);
}

const TClassInfo& TORVBaseTreeView::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TORVBaseTreeView, TCustomTreeView>("TORVBaseTreeView")
                                     .Property("About", &TORVBaseTreeView::GetAbout, &TORVBaseTreeView::SetAbout)
                                     .Stored(false);
  return info;
}

void DefineLegacyViewEvents(TFiler* Filer) {
  for (const char* name : {"OnDragDrop", "OnDragOver", "OnEndDrag", "OnCompare", "OnStartDrag"}) {
    Filer->DefineProperty(
        QString::fromLatin1(name),
        [](TReader& Reader) {
          // NextValue only peeks at the next value's type. A string is consumed with ReadString,
          // anything else as an identifier. Either way the value is dropped and reading goes on
          // with the next property.
          if (Reader.NextValue() == vaString)
            Reader.ReadString();
          else
            Reader.ReadIdent();
        },
        nullptr, false);
  }
}
