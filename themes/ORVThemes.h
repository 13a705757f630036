// Theme services: how the library's controls paint themed parts. A control names a theme
// mode; the services resolve it against the application object's theme switches and then
// draw nothing, draw with the platform's visual styles, or hand the call to a pluggable
// renderer.
#pragma once

#include <QString>
#include <memory>

#include "foundation/ORVClass.h"
#include "foundation/ORVCustomComponent.h"
#include "platform/runtime/Collections.h"
#include "platform/controls/Graphics.h"
#include "platform/system/Messages.h"
#include "platform/system/Sets.h"
#include "platform/controls/Themes.h"

// Declared ahead because TORVThemeRenderer::Controller returns a pointer to it before its class
// appears.
class TORVThemesControllerBase;
// Only declared here, because FWatcher holds it through std::unique_ptr.
class QObject;

// The "no colour" answer of the colour queries.
constexpr uint32_t ORVThemeNoColor = 0x1FFFFFFF;

// The form parts a form theme provider can cover. The renderer and the controller each keep them
// as a TSet with room for 8 members.
enum TORVFormThemeProviderOption { tpoCaption, tpoBorder, tpoMenu, tpoScrollBars };
using TORVFormThemeProviderOptions = TSet<TORVFormThemeProviderOption, 8>;

// A renderer that paints themed parts in place of the platform's visual styles. The
// operations without a body here are for a concrete renderer to provide.
class TORVThemeRenderer : public TObject {
 public:
  TORVThemeRenderer();
  // Leaves the theme services, which do not own their renderers.
  ~TORVThemeRenderer() override;

  // The one switch the others read: IsEnabled and the default GetCurrentThemeHandle both call it,
  // so a concrete renderer overrides this one, not them.
  virtual bool GetEnabled() const = 0;
  virtual void SetEnabled(bool Value) = 0;
  virtual QString GetActiveThemeName() const = 0;
  virtual QString GetActiveColorSchemeName() const = 0;
  // These default to the empty set and off, and the two setters below drop their value. A renderer
  // that does not override all four therefore reports an empty set and false whatever it is given.
  virtual TORVFormThemeProviderOptions GetFormThemeProviderOptions() const { return {}; }
  virtual bool GetFormThemeProvidersEnabled() const { return false; }
  virtual void SetFormThemeProviderOptions(TORVFormThemeProviderOptions Value) {}
  virtual void SetFormThemeProvidersEnabled(bool Value) {}
  // Raise EORVThemeError: a concrete renderer provides them.
  virtual TORVThemesControllerBase* Controller();
  virtual void Init();
  // An empty name unless a concrete renderer supplies one.
  virtual QString GetThemeRendererName() const { return QString(); }

  virtual bool ActivateColorScheme(const QString& AColorScheme, bool ADoApply) = 0;
  virtual bool ActivateTheme(const QString& AFileName, const QString& AColorScheme) = 0;
  virtual bool ActivateDefaultTheme(const QString& AColorScheme, bool aDoApply) = 0;
  virtual void DeactivateTheme() = 0;

  // Unlike the services' versions, no renderer operation takes a TORVThemeMode, so the renderer
  // never sees which mode was requested.
  virtual TRect ContentRect(HDC DC, const TThemedElementDetails& Details, const TRect& BoundingRect) = 0;
  virtual bool GetThemeBackgroundExtent(HDC DC, TThemedElement Detail, int iPartID, int iStateID,
                                        const TRect& ContentRect, TRect& ExtentRect) = 0;
  // Callers test the answer against ORVThemeNoColor before using it as a colour.
  virtual uint32_t GetThemeColor(TThemedElement Detail, int iPartId, int iStateId, int iPropId) = 0;
  virtual bool GetThemeFont(HDC DC, TThemedElement Detail, int iPartId, int iStateId, int iPropId, LOGFONTW& Font) = 0;
  virtual bool GetThemePartSize(HDC DC, TThemedElement Detail, int iPartId, int iStateId, SIZE& Size) = 0;
  virtual uint32_t GetThemeSysColor(TThemedElement Detail, int ColorID) = 0;
  virtual int32_t GetThemeSysSize(TThemedElement Detail, int iSizeId) = 0;
  virtual bool GetThemeTextExtent(HDC DC, TThemedElement Detail, int iPartId, int iStateId, const QString& Text,
                                  int CharCount, DWORD dwTextFlags, const TRect* BoundingRect, TRect& ExtentRect) = 0;

  // 1 while enabled, else 0.
  virtual uintptr_t GetCurrentThemeHandle() { return GetEnabled() ? 1 : 0; }
  // Registering does nothing unless a renderer overrides both; the base keeps no reference to the
  // provider.
  virtual void RegisterFormThemeProvider(TObject* Value) {}
  virtual void UnregisterFormThemeProvider(TObject* Value) {}

  // Each of the 16 element types has two pure overloads, with and without a clip rectangle. A
  // concrete renderer must implement all 32, plus the details form below.
  virtual void DrawElement(HDC DC, TThemedButton Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedButton Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedComboBox Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedComboBox Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedEdit Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedEdit Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedExplorerBar Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedExplorerBar Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedProgress Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedProgress Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedScrollBar Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedScrollBar Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedSpin Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedSpin Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedStatus Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedStatus Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedTab Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedTab Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedToolBar Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedToolBar Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedToolTip Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedToolTip Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedTrackBar Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedTrackBar Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedWindow Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedWindow Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedListView Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedListView Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedHeader Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedHeader Detail, const TRect& R, const TRect& ClipRect) = 0;
  virtual void DrawElement(HDC DC, TThemedTreeview Detail, const TRect& R) = 0;
  virtual void DrawElement(HDC DC, TThemedTreeview Detail, const TRect& R, const TRect& ClipRect) = 0;
  // The generic form takes the clip as a pointer itself, matching the services' signature instead
  // of a pair of overloads.
  virtual void DrawElement(HDC DC, const TThemedElementDetails& Details, const TRect& R, const TRect* ClipRect) = 0;

  virtual void DrawThemeParentBackground(HWND Wnd, HDC DC, const TRect* ARect) = 0;
  virtual bool DrawThemeEdge(HDC DC, TThemedElement Detail, int iPartId, int iStateId, const TRect& pDestRect,
                             UINT uEdge, UINT uFlags, TRect* pContentRect) = 0;
  virtual bool DrawThemeText(HDC DC, TThemedElement Detail, int iPartId, int iStateId, const QString& Text,
                             int CharCount, DWORD dwTextFlags, DWORD dwTextFlags2, const TRect& pRect) = 0;

  // Non-virtual, so it cannot disagree with GetEnabled.
  bool IsEnabled() const { return GetEnabled(); }
};

// Links a renderer to a form. Concrete controllers provide the renderer and what
// registering means; this base raises for them.
class TORVThemesControllerBase : public TORVCustomComponent {
 public:
  explicit TORVThemesControllerBase(TComponent* AOwner);
  static const TClassInfo& StaticClassInfo();
  // Every instance reports the same descriptor, built once in StaticClassInfo.
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }

  // FEnabled starts true, so a new controller is enabled until it is switched off.
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  // Forwards to the virtual GetThemeRenderer, so a subclass overrides that one and both names
  // follow it.
  TORVThemeRenderer* GetRenderer() { return GetThemeRenderer(); }

  virtual void RegisterController(TComponent* AComponent);
  virtual void UnregisterController(TComponent* AComponent);
  virtual TORVThemeRenderer* GetThemeRenderer();
  // Unlike the renderer's, these four keep their values in the controller's own fields. They start
  // off and empty, and a subclass may override them.
  virtual bool GetFormThemeProvidersEnabled() const { return FFormThemeProvidersEnabled; }
  virtual void SetFormThemeProvidersEnabled(bool Value) { FFormThemeProvidersEnabled = Value; }
  virtual TORVFormThemeProviderOptions GetFormThemeProviderOptions() const { return FFormThemeProviderOptions; }
  virtual void SetFormThemeProviderOptions(TORVFormThemeProviderOptions Value) { FFormThemeProviderOptions = Value; }

 protected:
  // Called by the component framework when a component linked to this one is inserted or removed.
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool FEnabled = true;
  bool FFormThemeProvidersEnabled = false;
  TORVFormThemeProviderOptions FFormThemeProviderOptions;
};

// What the base renderer and controller raise for operations a concrete class provides.
class EORVThemeError : public Exception { using Exception::Exception; };

// Central dispatcher for themed painting. Every paint or measure call takes the requested mode,
// resolves it and then answers a default, uses visual styles, or forwards to FCurrentRenderer.
// Renderers are listed by name in FAvailableRenderers, and one of them can be selected as current.
// A hidden window (FHWND) and FWatcher hear of platform and toolkit theme changes. It is reached
// through ORVThemeServices().
class TORVThemeServices : public TObject {
 public:
  TORVThemeServices();
  // Defined out of line so that FWatcher's std::unique_ptr<QObject> is destroyed where QObject is
  // a complete type.
  ~TORVThemeServices() override;

  // Has no public setter; only the class itself changes the flag.
  bool GetSystemThemeIsChanging() const { return FSystemThemeIsChanging; }
  const TNotifyEvent& GetOnThemeChange() const { return FOnThemeChange; }
  // Takes the handler by value and moves it in, so a temporary costs no extra copy.
  void SetOnThemeChange(TNotifyEvent Value) { FOnThemeChange = std::move(Value); }
  TORVThemeRenderer* GetCurrentRenderer() const { return FCurrentRenderer; }
  // Renderer names with their (not owned) renderers, in registration order.
  TStringList* GetAvailableRenderers() const { return FAvailableRenderers.get(); }
  bool GetSubstToolBarToButton() const { return FSubstToolBarToButton; }
  void SetSubstToolBarToButton(bool Value);
  // The hidden window that hears of platform theme changes.
  HWND GetHandle() const { return FHWND; }

  // The mode really used for a requested one.
  TORVThemeMode UseTheme(TORVThemeMode Value) const;
  bool ThemesEnabled(TORVThemeMode Value) const;

  // Renderers
  void RegisterThemeRenderer(TORVThemeRenderer* aThemeRenderer);
  // Forgets a renderer that is going away; the current one is deselected.
  void UnregisterThemeRenderer(TORVThemeRenderer* aThemeRenderer);
  // Two ways to choose the current renderer: by the name it is listed under in
  // FAvailableRenderers, or by its position in that list.
  void SelectThemeRenderer(const QString& aRendererName);
  void SelectThemeRenderer(int aRendererIndex);
  bool ActivateColorScheme(const QString& AColorScheme);
  bool ActivateTheme(const QString& AFileName, const QString& AColorScheme);
  void DeactivateTheme();
  void ApplyThemeChange();

  // Painting and measuring. Each takes the requested mode first; with ttmNone (or when the
  // mode resolves to it) each answers its default and draws nothing.
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedButton Detail, const TRect& R, const TRect* ClipRect = nullptr);
  // Same shape as the button overload: one per element type, with the clip optional and null by
  // default.
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedComboBox Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedEdit Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedExplorerBar Detail, const TRect& R,
                   const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedProgress Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedScrollBar Detail, const TRect& R,
                   const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedSpin Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedStatus Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedTab Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedToolBar Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedToolTip Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedTrackBar Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedWindow Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedListView Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedHeader Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, TThemedTreeview Detail, const TRect& R, const TRect* ClipRect = nullptr);
  void DrawElement(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details, const TRect& R,
                   const TRect* ClipRect = nullptr);

  TRect ContentRect(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details, const TRect& BoundingRect);
  // This overload and the other TThemedElementDetails ones (part size, background extent, text
  // extent) take the element, part and state from one details value instead of three arguments.
  uint32_t GetThemeColor(TORVThemeMode Theme, TThemedElement Detail, int iPartId, int iStateId, int iPropId);
  uint32_t GetThemeColor(TORVThemeMode Theme, const TThemedElementDetails& Details, int iPropId);
  uint32_t GetThemeSysColor(TORVThemeMode Theme, TThemedElement Detail, int ColorID);
  bool GetThemeFont(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartId, int iStateId, int iPropId,
                    LOGFONTW& Font);
  bool GetThemePartSize(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartId, int iStateId, SIZE& Size);
  bool GetThemePartSize(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details, SIZE& Size);
  bool GetThemePartSizeNew(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartId, int iStateId, SIZE& Size);
  bool GetThemePartSizeNew(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details, SIZE& Size);
  int32_t GetThemeSysSize(TORVThemeMode Theme, TThemedElement Detail, int iSizeId);
  bool GetThemeBackgroundExtent(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartID, int iStateID,
                                const TRect& ContentRect, TRect& ExtentRect);
  bool GetThemeBackgroundExtent(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details,
                                const TRect& ContentRect, TRect& ExtentRect);
  bool GetThemeTextExtent(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartId, int iStateId,
                          const QString& Text, int CharCount, DWORD dwTextFlags, const TRect* BoundingRect,
                          TRect& ExtentRect);
  bool GetThemeTextExtent(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details, const QString& Text,
                          int CharCount, DWORD dwTextFlags, const TRect* BoundingRect, TRect& ExtentRect);
  void DrawThemeParentBackground(TORVThemeMode Theme, HWND Wnd, HDC DC, const TRect* ARect);
  bool DrawThemeEdge(TORVThemeMode Theme, HDC DC, TThemedElement Detail, int iPartId, int iStateId,
                     const TRect& pDestRect, UINT uEdge, UINT uFlags, TRect* pContentRect);
  // CharCount -1: the whole text.
  void DrawThemeText(TORVThemeMode Theme, HDC DC, const TThemedElementDetails& Details, const QString& Text,
                     int CharCount, DWORD Flags, DWORD Flags2, const TRect& R);

 private:
  void WndProc(TMessage& Msg);
  // A template over the element type D with the same parameters as the typed DrawElement
  // overloads, so their common work can be written once.
  template <class D>
  void DrawDetail(TORVThemeMode Theme, HDC DC, D Detail, const TRect& R, const TRect* ClipRect);

  // Null until the hidden window exists.
  HWND FHWND = nullptr;
  bool FSystemThemeIsChanging = false;
  // Starts false.
  bool FUseThemes = false;
  TNotifyEvent FOnThemeChange;
  // Null while no renderer is selected.
  TORVThemeRenderer* FCurrentRenderer = nullptr;
  // Owns the list itself, not the renderers it names.
  std::unique_ptr<TStringList> FAvailableRenderers;
  // Starts true, so the substitution is on until it is switched off.
  bool FSubstToolBarToButton = true;
  // Hears of the toolkit's theme and palette changes.
  std::unique_ptr<QObject> FWatcher;
};

// The single theme services object, made on first call.
TORVThemeServices* ORVThemeServices();
// Frees it (program end); the next ORVThemeServices() makes a new one.
void FinalizeORVThemeServices();

// Forces the platform's system style in the mode resolution even while a custom style is
// active. Off unless set.
bool GetORVThemesForceSystemStyle();
void SetORVThemesForceSystemStyle(bool Value);
