// Mode resolution, the renderer registry, hand-over to a renderer, the defaults when themes
// are off, and the base renderer and controller.
#include <QApplication>
#include <QPainter>
#include <QPalette>

#include "tests/themes/ThemeTestSupport.h"

namespace {

// Whether a spy renderer is registered for a case and, if so, whether it is built enabled.
enum TRendererCase { rcNone, rcEnabled, rcDisabled };

// The inputs to mode resolution: the requested mode, the application's theme flag, a custom style,
// the force-system switch and the renderer. Expected is what UseTheme must return.
struct TModeCase {
  const char* Name;
  TORVThemeMode Requested;
  bool XPThemes;
  bool CustomStyle;
  bool ForceSystem;
  TRendererCase Renderer;
  TORVThemeMode Expected;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const TModeCase& c, std::ostream* os) { *os << c.Name; }

class ModeResolution : public ThemesTest, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(ModeResolution, ResolvesTheRequestedMode) {
  const TModeCase& c = GetParam();
  // The spy is enabled only for rcEnabled. For rcNone it is made but never registered.
  TSpyRenderer renderer(QStringLiteral("spy"), c.Renderer == rcEnabled);
  if (c.Renderer != rcNone) S()->RegisterThemeRenderer(&renderer);
  // Every setting is applied before UseTheme, so the resolution sees all of them together.
  ApplicationObject->SetUseXPThemes(c.XPThemes);
  if (c.CustomStyle) {
    ASSERT_TRUE(TStyleManager::TrySetStyle(QStringLiteral("Windows")));
  }
  SetORVThemesForceSystemStyle(c.ForceSystem);
  EXPECT_EQ(S()->UseTheme(c.Requested), c.Expected);
}

// In this table, ttmNone stays none. ttmPlatform needs the theme flag, or a custom style that the
// force switch does not override. ttmNative follows the platform rule unless an enabled renderer
// is registered, and then stays native even with themes off.
INSTANTIATE_TEST_SUITE_P(
    Themes, ModeResolution,
    ::testing::Values(
        TModeCase{"NoneWithEverythingOn", ttmNone, true, true, false, rcEnabled, ttmNone},
        TModeCase{"PlatformWithThemes", ttmPlatform, true, false, false, rcNone, ttmPlatform},
        TModeCase{"PlatformWithoutThemes", ttmPlatform, false, false, false, rcNone, ttmNone},
        TModeCase{"PlatformByCustomStyle", ttmPlatform, false, true, false, rcNone, ttmPlatform},
        TModeCase{"CustomStyleIgnoredWhenForced", ttmPlatform, false, true, true, rcNone, ttmNone},
        TModeCase{"PlatformDespiteRenderer", ttmPlatform, true, false, false, rcEnabled, ttmPlatform},
        TModeCase{"NativeWithoutRendererIsPlatform", ttmNative, true, false, false, rcNone, ttmPlatform},
        TModeCase{"NativeWithoutRendererOrThemes", ttmNative, false, false, false, rcNone, ttmNone},
        TModeCase{"NativeWithDisabledRenderer", ttmNative, true, false, false, rcDisabled, ttmPlatform},
        TModeCase{"NativeWithRenderer", ttmNative, false, false, false, rcEnabled, ttmNative}),
    [](const ::testing::TestParamInfo<TModeCase>& info) { return std::string(info.param.Name); });

TEST_F(ThemesTest, ThemesEnabledPerMode) {
  // Mode none reports enabled.
  EXPECT_TRUE(S()->ThemesEnabled(ttmNone));
  // Captured when the services were made, with a widget application and a style.
  EXPECT_TRUE(S()->ThemesEnabled(ttmPlatform));
  ApplicationObject->SetUseXPThemes(false);
  EXPECT_TRUE(S()->ThemesEnabled(ttmPlatform)) << "not updated after creation";
  // Native mode needs a registered renderer that is enabled, and it follows that renderer's
  // SetEnabled at once.
  EXPECT_FALSE(S()->ThemesEnabled(ttmNative));
  TSpyRenderer renderer(QStringLiteral("spy"));
  S()->RegisterThemeRenderer(&renderer);
  EXPECT_TRUE(S()->ThemesEnabled(ttmNative));
  renderer.SetEnabled(false);
  EXPECT_FALSE(S()->ThemesEnabled(ttmNative));
}

TEST_F(ThemesTest, OneInstanceUntilFinalized) {
  // Repeated calls give the same object. A fresh instance starts with tool bar substitution on, no
  // renderer, an empty renderer list and no system change in progress, and it owns a window.
  TORVThemeServices* first = ORVThemeServices();
  EXPECT_EQ(ORVThemeServices(), first);
  EXPECT_TRUE(first->GetSubstToolBarToButton());
  EXPECT_EQ(first->GetCurrentRenderer(), nullptr);
  EXPECT_EQ(first->GetAvailableRenderers()->GetCount(), 0);
  EXPECT_FALSE(first->GetSystemThemeIsChanging());
  EXPECT_TRUE(IsWindow(first->GetHandle()));
  const HWND wnd = first->GetHandle();
  // Finalizing destroys that window, so the handle stops naming one.
  FinalizeORVThemeServices();
  EXPECT_FALSE(IsWindow(wnd));
}

// ---------------------------------------------------------------------------------------
// Renderer registry

TEST_F(ThemesTest, FirstRegisteredRendererIsSelectedAndActivated) {
  int changes = 0;
  // The handler counts theme changes, so the test can tell which operations fire one.
  S()->SetOnThemeChange([&](TObject*) { ++changes; });
  TSpyRenderer a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
  // The first registration makes the renderer current, asks it once for its default theme with an
  // empty name and true, and fires one change.
  S()->RegisterThemeRenderer(&a);
  EXPECT_EQ(S()->GetCurrentRenderer(), &a);
  ASSERT_EQ(a.DefaultThemes.size(), 1u);
  EXPECT_EQ(a.DefaultThemes[0], std::make_pair(QString(), true));
  EXPECT_EQ(changes, 1);

  // Later registrations are only appended. The list keeps registration order, with the name as the
  // string and the renderer as the object, and registering the same renderer again adds nothing.
  S()->RegisterThemeRenderer(&b);
  EXPECT_EQ(S()->GetCurrentRenderer(), &a) << "a later renderer is only listed";
  EXPECT_TRUE(b.DefaultThemes.empty());
  ASSERT_EQ(S()->GetAvailableRenderers()->GetCount(), 2);
  EXPECT_EQ(S()->GetAvailableRenderers()->Get(1), QStringLiteral("Beta"));
  EXPECT_EQ(S()->GetAvailableRenderers()->GetObject(1), &b);

  S()->RegisterThemeRenderer(&b);
  EXPECT_EQ(S()->GetAvailableRenderers()->GetCount(), 2) << "the same renderer is listed once";
}

TEST_F(ThemesTest, SelectByNameOrIndexIgnoresWhatIsNotThere) {
  TSpyRenderer a(QStringLiteral("Alpha")), b(QStringLiteral("Beta"));
  S()->RegisterThemeRenderer(&a);
  S()->RegisterThemeRenderer(&b);
  int changes = 0;
  S()->SetOnThemeChange([&](TObject*) { ++changes; });

  // Name lookup ignores case, so "beta" finds Beta. Each selection makes the renderer current,
  // asks it for its default theme and fires one change.
  S()->SelectThemeRenderer(QStringLiteral("beta"));
  EXPECT_EQ(S()->GetCurrentRenderer(), &b);
  EXPECT_EQ(b.DefaultThemes.size(), 1u);
  S()->SelectThemeRenderer(0);
  EXPECT_EQ(S()->GetCurrentRenderer(), &a);
  EXPECT_EQ(changes, 2);

  // An unknown name, an index past the end, a negative index, and a list entry added directly with
  // a null renderer are all skipped: Alpha stays current and nothing fires.
  S()->SelectThemeRenderer(QStringLiteral("Gamma"));
  S()->SelectThemeRenderer(2);
  S()->SelectThemeRenderer(-1);
  S()->GetAvailableRenderers()->AddObject(QStringLiteral("Empty"), nullptr);
  S()->SelectThemeRenderer(QStringLiteral("Empty"));
  EXPECT_EQ(S()->GetCurrentRenderer(), &a);
  EXPECT_EQ(changes, 2) << "an ignored selection applies nothing";
}

TEST_F(ThemesTest, SchemeThemeAndDeactivationGoToTheCurrentRenderer) {
  // With no renderer, activation returns false and deactivation does nothing.
  EXPECT_FALSE(S()->ActivateColorScheme(QStringLiteral("Blue")));
  EXPECT_FALSE(S()->ActivateTheme(QStringLiteral("t.theme"), QStringLiteral("Blue")));
  S()->DeactivateTheme();

  TSpyRenderer a(QStringLiteral("Alpha"));
  S()->RegisterThemeRenderer(&a);
  int changes = 0;
  S()->SetOnThemeChange([&](TObject*) { ++changes; });
  // The result of activation is the renderer's result, so setting SchemeResult to false makes
  // ActivateTheme return false. ActivateTheme records the file and the scheme joined by "|".
  // Neither activation fires a change, not even the one that succeeded.
  EXPECT_TRUE(S()->ActivateColorScheme(QStringLiteral("Blue")));
  EXPECT_EQ(a.LastScheme, QStringLiteral("Blue"));
  EXPECT_TRUE(a.SchemeApply);
  a.SchemeResult = false;
  EXPECT_FALSE(S()->ActivateTheme(QStringLiteral("t.theme"), QStringLiteral("Red")));
  EXPECT_EQ(a.LastScheme, QStringLiteral("t.theme|Red"));
  EXPECT_EQ(changes, 0);
  // Deactivation reaches the renderer once and fires one change.
  S()->DeactivateTheme();
  EXPECT_EQ(a.Deactivated, 1);
  EXPECT_EQ(changes, 1);
}

TEST_F(ThemesTest, ARendererThatGoesLeavesTheServices) {
  auto a = std::make_unique<TSpyRenderer>(QStringLiteral("Alpha"));
  TSpyRenderer b(QStringLiteral("Beta"));
  S()->RegisterThemeRenderer(a.get());
  S()->RegisterThemeRenderer(&b);
  // Destroying a registered renderer removes it from the list. Because it was current, the current
  // renderer becomes null rather than moving on to Beta, and native mode then resolves to
  // platform.
  a.reset();
  EXPECT_EQ(S()->GetCurrentRenderer(), nullptr);
  ASSERT_EQ(S()->GetAvailableRenderers()->GetCount(), 1);
  EXPECT_EQ(S()->GetAvailableRenderers()->GetObject(0), &b);
  EXPECT_EQ(S()->UseTheme(ttmNative), ttmPlatform);
}

// ---------------------------------------------------------------------------------------
// Hand-over to the renderer

TEST_F(ThemesTest, NativeModeHandsEveryOperationToTheRenderer) {
  TSpyRenderer r(QStringLiteral("spy"));
  S()->RegisterThemeRenderer(&r);
  const TRect rect{0, 0, 10, 10};
  TRect out;
  SIZE size;
  LOGFONTW font{};

  // A named element reaches the renderer as its details, and whether a clip was passed is recorded
  // as Clipped.
  S()->DrawElement(ttmNative, nullptr, thHeaderItemHot, rect);
  EXPECT_EQ(r.Last().Op, QStringLiteral("DrawElement"));
  EXPECT_EQ(r.Last().Details, (TThemedElementDetails{teHeader, 1, 2}));
  EXPECT_FALSE(r.Last().Clipped);
  S()->DrawElement(ttmNative, nullptr, ttGlyphOpened, rect, &rect);
  EXPECT_EQ(r.Last().Details, (TThemedElementDetails{teTreeview, 2, 2}));
  EXPECT_TRUE(r.Last().Clipped);
  // Details given directly go to a separate renderer operation, DrawElementDetails.
  S()->DrawElement(ttmNative, nullptr, TThemedElementDetails{teTab, 1, 3}, rect);
  EXPECT_EQ(r.Last().Op, QStringLiteral("DrawElementDetails"));

  // Results that could not come from the inputs, such as {1, 2, 3, 4} for a 10×10 rectangle, show
  // that the renderer's answers are returned as they are.
  EXPECT_EQ(S()->ContentRect(ttmNative, nullptr, {teButton, 1, 1}, rect), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(S()->GetThemeColor(ttmNative, teEdit, 1, 1, TMT_TEXTCOLOR), r.Color);
  EXPECT_EQ(S()->GetThemeColor(ttmNative, TThemedElementDetails{teEdit, 1, 5}, TMT_TEXTCOLOR), r.Color);
  EXPECT_EQ(r.Last().Details, (TThemedElementDetails{teEdit, 1, 5}));
  EXPECT_EQ(S()->GetThemeSysColor(ttmNative, teEdit, COLOR_WINDOW), r.Color);
  EXPECT_TRUE(S()->GetThemeFont(ttmNative, nullptr, teHeader, 1, 1, TMT_FONT, font));
  EXPECT_TRUE(S()->GetThemePartSize(ttmNative, nullptr, TThemedElementDetails{teHeader, 4, 1}, size));
  EXPECT_EQ(size, (SIZE{7, 9}));
  EXPECT_TRUE(S()->GetThemePartSizeNew(ttmNative, nullptr, teHeader, 4, 2, size));
  EXPECT_EQ(S()->GetThemeSysSize(ttmNative, teScrollBar, SM_CXVSCROLL), 11);
  EXPECT_TRUE(S()->GetThemeBackgroundExtent(ttmNative, nullptr, teButton, 1, 1, rect, out));
  EXPECT_TRUE(S()->GetThemeTextExtent(ttmNative, nullptr, teHeader, 1, 1, QStringLiteral("abc"), -1, 0, nullptr, out));
  EXPECT_EQ(r.Last().Text, QStringLiteral("abc"));
  EXPECT_TRUE(S()->DrawThemeEdge(ttmNative, nullptr, teButton, 1, 1, rect, EDGE_RAISED, BF_RECT, nullptr));
  S()->DrawThemeParentBackground(ttmNative, nullptr, nullptr, &rect);
  EXPECT_EQ(r.Last().Op, QStringLiteral("DrawThemeParentBackground"));
  S()->DrawThemeText(ttmNative, nullptr, {teHeader, 1, 1}, QStringLiteral("Name"), -1, DT_LEFT, 0, rect);
  EXPECT_EQ(r.Last().Op, QStringLiteral("DrawThemeText"));
  EXPECT_EQ(r.Last().Text, QStringLiteral("Name"));

  // Takes the call count as a baseline: the platform and none modes must add no calls to it.
  const size_t calls = r.Calls.size();
  S()->DrawElement(ttmPlatform, nullptr, thHeaderItemHot, rect);
  S()->DrawElement(ttmNone, nullptr, thHeaderItemHot, rect);
  EXPECT_EQ(r.Calls.size(), calls) << "only the native mode reaches the renderer";
}

// One substitution case: the switch, the details given, and the element the renderer must receive.
struct TSubstCase {
  const char* Name;
  bool Subst;
  TThemedElementDetails Given;
  TThemedElement Expected;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const TSubstCase& c, std::ostream* os) { *os << c.Name; }

class ToolBarText : public ThemesTest, public ::testing::WithParamInterface<TSubstCase> {};

TEST_P(ToolBarText, DisabledToolBarButtonTextDrawsAsButtonOnlyWhenAsked) {
  const TSubstCase& c = GetParam();
  TSpyRenderer r(QStringLiteral("spy"));
  S()->RegisterThemeRenderer(&r);
  S()->SetSubstToolBarToButton(c.Subst);
  // Only the element may be replaced; the part and the state must reach the renderer unchanged.
  S()->DrawThemeText(ttmNative, nullptr, c.Given, QStringLiteral("Cut"), -1, 0, 0, TRect{0, 0, 40, 20});
  ASSERT_FALSE(r.Calls.empty());
  EXPECT_EQ(r.Last().Details.Element, c.Expected);
  EXPECT_EQ(r.Last().Details.Part, c.Given.Part);
  EXPECT_EQ(r.Last().Details.State, c.Given.State);
}

// Only the tool bar detail {teToolBar, 1, 4}, and only with the switch on, becomes a button. The
// other states, parts and elements pass unchanged.
INSTANTIATE_TEST_SUITE_P(Themes, ToolBarText,
                         ::testing::Values(TSubstCase{"DisabledButtonSubstituted", true, {teToolBar, 1, 4}, teButton},
                                           TSubstCase{"SubstitutionOff", false, {teToolBar, 1, 4}, teToolBar},
                                           TSubstCase{"NormalStateKept", true, {teToolBar, 1, 1}, teToolBar},
                                           TSubstCase{"OtherPartKept", true, {teToolBar, 2, 4}, teToolBar},
                                           TSubstCase{"HeaderKept", true, {teHeader, 1, 4}, teHeader}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ThemesTest, ChangingTheToolBarSubstitutionAppliesAThemeChange) {
  int changes = 0;
  S()->SetOnThemeChange([&](TObject*) { ++changes; });
  // The switch starts on, as OneInstanceUntilFinalized shows, so setting true again fires nothing.
  S()->SetSubstToolBarToButton(true);
  EXPECT_EQ(changes, 0) << "unchanged";
  S()->SetSubstToolBarToButton(false);
  EXPECT_EQ(changes, 1);
}

// ---------------------------------------------------------------------------------------
// Defaults when themes are off

TEST_F(ThemesTest, EveryOperationAnswersItsDefaultWhenThemesAreOff) {
  // With themes off, platform resolves to none, and native has no renderer, so all three modes
  // take the defaults.
  ApplicationObject->SetUseXPThemes(false);
  ASSERT_EQ(S()->UseTheme(ttmPlatform), ttmNone);
  QImage image = WhiteImage(120, 40);
  QPainter painter(&image);
  // A live, painter-backed context, so any drawing the calls did would show on the picture.
  TPaintDC dc(&painter);
  const TRect rect{4, 4, 100, 30};
  // The outputs are preset to marked values so the final checks show that failing calls leave them
  // untouched.
  TRect out{9, 9, 9, 9};
  SIZE size{3, 3};
  LOGFONTW font{};

  for (TORVThemeMode mode : {ttmNone, ttmPlatform, ttmNative}) {
    SCOPED_TRACE(static_cast<int>(mode));
    S()->DrawElement(mode, dc.Handle(), tbPushButtonNormal, rect);
    S()->DrawElement(mode, dc.Handle(), TThemedElementDetails{teHeader, 1, 1}, rect, &rect);
    S()->DrawThemeText(mode, dc.Handle(), {teButton, 1, 1}, QStringLiteral("Text"), -1, 0, 0, rect);
    S()->DrawThemeParentBackground(mode, nullptr, dc.Handle(), &rect);
    EXPECT_FALSE(S()->DrawThemeEdge(mode, dc.Handle(), teButton, 1, 1, rect, EDGE_SUNKEN, BF_RECT, &out));
    EXPECT_EQ(S()->ContentRect(mode, dc.Handle(), {teButton, 1, 1}, rect), rect);
    EXPECT_EQ(S()->GetThemeColor(mode, teButton, 1, 1, TMT_TEXTCOLOR), ORVThemeNoColor);
    EXPECT_EQ(S()->GetThemeSysColor(mode, teButton, COLOR_WINDOW), ORVThemeNoColor);
    EXPECT_FALSE(S()->GetThemeFont(mode, dc.Handle(), teHeader, 1, 1, TMT_FONT, font));
    EXPECT_FALSE(S()->GetThemePartSize(mode, dc.Handle(), teButton, BP_CHECKBOX, 1, size));
    EXPECT_FALSE(S()->GetThemePartSizeNew(mode, dc.Handle(), TThemedElementDetails{teButton, 3, 1}, size));
    EXPECT_EQ(S()->GetThemeSysSize(mode, teScrollBar, SM_CXVSCROLL), 0);
    EXPECT_FALSE(S()->GetThemeBackgroundExtent(mode, dc.Handle(), teButton, 1, 1, rect, out));
    EXPECT_FALSE(S()->GetThemeTextExtent(mode, dc.Handle(), teHeader, 1, 1, QStringLiteral("x"), -1, 0, nullptr, out));
  }
  // Ends painting before the pixels are read.
  painter.end();
  EXPECT_EQ(ChangedPixels(image, image.rect()), 0) << "nothing drawn";
  EXPECT_EQ(out, (TRect{9, 9, 9, 9}));
  EXPECT_EQ(size, (SIZE{3, 3}));
}

// ---------------------------------------------------------------------------------------
// Colours

TEST_F(ThemesTest, PlatformColoursComeFromTheStyle) {
  const QPalette pal = QApplication::palette();
  EXPECT_EQ(S()->GetThemeColor(ttmNone, teButton, 1, 1, TMT_TEXTCOLOR), 0x1FFFFFFFu);
  EXPECT_EQ(S()->GetThemeColor(ttmPlatform, teButton, 1, 1, TMT_TEXTCOLOR),
            static_cast<uint32_t>(QColorToColor(pal.color(QPalette::ButtonText))));
  // List view details with state 3 take the active highlight as their fill. The button detail with
  // state 4 is expected to give the disabled group's text colour.
  EXPECT_EQ(S()->GetThemeColor(ttmPlatform, TThemedElementDetails{teListView, 1, 3}, TMT_FILLCOLOR),
            static_cast<uint32_t>(QColorToColor(pal.color(QPalette::Active, QPalette::Highlight))));
  EXPECT_EQ(S()->GetThemeColor(ttmPlatform, teButton, 1, 4, TMT_TEXTCOLOR),
            static_cast<uint32_t>(QColorToColor(pal.color(QPalette::Disabled, QPalette::ButtonText))));
  // The property is counted from the border colour and taken modulo 256.
  EXPECT_EQ(S()->GetThemeColor(ttmPlatform, teButton, 1, 1, TMT_BORDERCOLOR + 256),
            S()->GetThemeColor(ttmPlatform, teButton, 1, 1, TMT_BORDERCOLOR));
  // An offset of 100 from the border colour, and a property that is not a colour, both give
  // ORVThemeNoColor.
  EXPECT_EQ(S()->GetThemeColor(ttmPlatform, teButton, 1, 1, TMT_BORDERCOLOR + 100), ORVThemeNoColor);
  EXPECT_EQ(S()->GetThemeColor(ttmPlatform, teButton, 1, 1, TMT_FONT), ORVThemeNoColor);

  // System colours: the edit window colour comes from the style services, while highlight and
  // button text come from the palette.
  EXPECT_EQ(S()->GetThemeSysColor(ttmPlatform, teEdit, COLOR_WINDOW),
            static_cast<uint32_t>(StyleServices()->GetStyleColor(scEdit)));
  EXPECT_EQ(S()->GetThemeSysColor(ttmPlatform, teEdit, COLOR_HIGHLIGHT),
            static_cast<uint32_t>(QColorToColor(pal.color(QPalette::Highlight))));
  EXPECT_EQ(S()->GetThemeSysColor(ttmPlatform, teEdit, COLOR_BTNTEXT),
            static_cast<uint32_t>(QColorToColor(pal.color(QPalette::ButtonText))));
}

// ---------------------------------------------------------------------------------------
// Platform theme changes

TEST_F(ThemesTest, PlatformThemeChangeIsPassedOnOnlyWithThemesOn) {
  bool changingDuringEvent = false;
  int changes = 0;
  // The flag is read inside the handler to show it is set during the event, and it must be cleared
  // afterwards.
  S()->SetOnThemeChange([&](TObject*) {
    ++changes;
    changingDuringEvent = S()->GetSystemThemeIsChanging();
  });
  SendMessageW(S()->GetHandle(), WM_THEMECHANGED, 0, 0);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(changingDuringEvent);
  EXPECT_FALSE(S()->GetSystemThemeIsChanging());

  // With themes off, the same message fires nothing and the count stays at 1.
  ApplicationObject->SetUseXPThemes(false);
  SendMessageW(S()->GetHandle(), WM_THEMECHANGED, 0, 0);
  EXPECT_EQ(changes, 1);
}

TEST_F(ThemesTest, ANewApplicationPaletteReachesTheServicesAsOneThemeChange) {
  int changes = 0;
  S()->SetOnThemeChange([&](TObject*) { ++changes; });
  const QPalette saved = QApplication::palette();
  QPalette p = saved;
  p.setColor(QPalette::Button, Qt::red);
  // Two palette changes before messages are processed are expected to arrive as one change.
  // Restoring the saved palette may add one more, hence the range 1 to 2, and it also keeps the
  // palette from leaking into later tests.
  QApplication::setPalette(p);
  p.setColor(QPalette::Button, Qt::green);
  QApplication::setPalette(p);
  ProcessPendingMessages();
  QApplication::setPalette(saved);
  ProcessPendingMessages();
  EXPECT_GE(changes, 1);
  EXPECT_LE(changes, 2);
}

// ---------------------------------------------------------------------------------------
// Base renderer and controller

class TBareRenderer : public TSpyRenderer {
 public:
  // Built with an empty name. The using declarations make the protected base members callable from
  // the test.
  TBareRenderer() : TSpyRenderer(QString()) {}
  using TORVThemeRenderer::Controller;
  using TORVThemeRenderer::GetThemeRendererName;
  using TORVThemeRenderer::Init;
};

// Runs the call and returns the message of the EORVThemeError it throws, or a marker text if it
// returns normally. Other exception types propagate.
template <class F>
QString RaisedMessage(F&& Call) {
  try {
    Call();
  } catch (const EORVThemeError& e) {
    return e.Message();
  }
  return QStringLiteral("<nothing raised>");
}

TEST_F(ThemesTest, BaseRendererRaisesForWhatAConcreteRendererProvides) {
  TBareRenderer r;
  TORVThemeRenderer& base = r;
  // The qualified calls reach the base versions even where the spy overrides them.
  EXPECT_EQ(RaisedMessage([&] { base.TORVThemeRenderer::Controller(); }),
            QStringLiteral("TORVThemesRenderer.Controller method is not implemented!"));
  EXPECT_EQ(RaisedMessage([&] { base.TORVThemeRenderer::Init(); }),
            QStringLiteral("TORVThemesRenderer.Init method is not implemented!"));
  EXPECT_TRUE(base.TORVThemeRenderer::GetThemeRendererName().isEmpty());
  EXPECT_FALSE(base.TORVThemeRenderer::GetFormThemeProvidersEnabled());
  EXPECT_TRUE(base.TORVThemeRenderer::GetFormThemeProviderOptions().Empty());
  // The handle is 1 while the renderer is enabled and 0 once it is disabled.
  EXPECT_EQ(base.GetCurrentThemeHandle(), 1u);
  r.SetEnabled(false);
  EXPECT_EQ(base.GetCurrentThemeHandle(), 0u);
}

TEST_F(ThemesTest, BaseControllerRaisesForWhatAConcreteControllerProvides) {
  TComponent owner(nullptr);
  // Made without an owner and held by guard. owner serves only as the argument to the register
  // calls.
  auto* c = new TORVThemesControllerBase(nullptr);
  std::unique_ptr<TORVThemesControllerBase> guard(c);
  // A fresh controller is enabled, its register calls throw, and the form provider flag and
  // options it is given are stored and read back.
  EXPECT_TRUE(c->GetEnabled());
  EXPECT_EQ(RaisedMessage([&] { c->GetThemeRenderer(); }),
            QStringLiteral("TORVThemesControllerBase.GetThemeRenderer method is not implemented!"));
  EXPECT_EQ(RaisedMessage([&] { c->RegisterController(&owner); }),
            QStringLiteral("TORVThemesControllerBase.RegisterController method undefined!"));
  EXPECT_EQ(RaisedMessage([&] { c->UnregisterController(&owner); }),
            QStringLiteral("TORVThemesControllerBase.UnregisterController method undefined!"));
  EXPECT_FALSE(c->GetFormThemeProvidersEnabled());
  c->SetFormThemeProvidersEnabled(true);
  EXPECT_TRUE(c->GetFormThemeProvidersEnabled());
  c->SetFormThemeProviderOptions(TORVFormThemeProviderOptions{tpoCaption});
  EXPECT_TRUE(c->GetFormThemeProviderOptions().Contains(tpoCaption));
}

// A controller that records every register and unregister call and returns the renderer given at
// construction.
class TTestController : public TORVThemesControllerBase {
 public:
  TTestController(TComponent* AOwner, TORVThemeRenderer* Renderer)
      : TORVThemesControllerBase(AOwner), FRenderer(Renderer) {}
  // Gives the type its own class record, built on the base controller's record.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info = TClassBuilder<TTestController, TORVThemesControllerBase>("TTestController");
    return info;
  }
  const TClassInfo* ClassInfo() const override { return &StaticClassInfo(); }
  void RegisterController(TComponent* AComponent) override { Registered.push_back(AComponent); }
  void UnregisterController(TComponent* AComponent) override { Unregistered.push_back(AComponent); }
  TORVThemeRenderer* GetThemeRenderer() override { return FRenderer; }
  // Components passed to RegisterController and UnregisterController, in call order.
  std::vector<TComponent*> Registered, Unregistered;

 private:
  TORVThemeRenderer* FRenderer;
};

TEST_F(ThemesTest, ControllerEnablesItsRendererAndSelectsIt) {
  TSpyRenderer first(QStringLiteral("First")), mine(QStringLiteral("Mine"));
  S()->RegisterThemeRenderer(&first);
  S()->RegisterThemeRenderer(&mine);
  TComponent owner(nullptr);
  auto* c = new TTestController(&owner, &mine);

  // Disabling the controller disables its renderer and leaves First current. Enabling it turns the
  // renderer back on and makes it current.
  c->SetEnabled(false);
  EXPECT_FALSE(c->GetEnabled());
  EXPECT_FALSE(mine.GetEnabled());
  EXPECT_EQ(S()->GetCurrentRenderer(), &first);
  c->SetEnabled(true);
  EXPECT_TRUE(mine.GetEnabled());
  EXPECT_EQ(S()->GetCurrentRenderer(), &mine);

  // Adding another component to the same owner registers it with the controller, and nothing is
  // unregistered.
  auto* other = new TComponent(&owner);
  ASSERT_FALSE(c->Registered.empty());
  EXPECT_EQ(c->Registered.back(), other);
  EXPECT_TRUE(c->Unregistered.empty());
}

TEST_F(ThemesTest, ControllerWithoutRendererOnlyStoresEnabled) {
  // With no renderer, SetEnabled only changes the stored flag, and no renderer becomes current.
  TTestController c(nullptr, nullptr);
  c.SetEnabled(false);
  EXPECT_FALSE(c.GetEnabled());
  EXPECT_EQ(S()->GetCurrentRenderer(), nullptr);
}

}  // namespace
