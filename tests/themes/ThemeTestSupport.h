// A renderer that records what the theme services hand it, and a fixture that leaves the
// services and the application object's switches as it found them.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <vector>

#include "themes/ORVThemes.h"

// Stands in for a real renderer: each drawing or measuring override appends a TCall to Calls and
// hands back fixed values, so a test can check what the theme services forwarded and what they did
// with the answer.
class TSpyRenderer : public TORVThemeRenderer {
 public:
  explicit TSpyRenderer(QString Name, bool Enabled = true) : FName(std::move(Name)), FEnabled(Enabled) {}

  // One recorded call: Op names the override, Details holds the element, part and state it got,
  // Clipped tells whether a clip rectangle came with it, and Text holds the string for the text
  // calls.
  struct TCall {
    QString Op;
    TThemedElementDetails Details;
    bool Clipped = false;
    QString Text;
  };
  std::vector<TCall> Calls;
  // ActivateDefaultTheme appends its scheme and apply flag here, in call order.
  std::vector<std::pair<QString, bool>> DefaultThemes;
  // ActivateColorScheme and ActivateTheme return this; set it to false to make activation fail.
  bool SchemeResult = true;
  bool SchemeApply = false;
  // Also reported as the active color scheme name, so what a test activates can be read back
  // through the services.
  QString LastScheme;
  int Deactivated = 0;
  // Returned by both GetThemeColor and GetThemeSysColor.
  uint32_t Color = 0x00123456;

  bool GetEnabled() const override { return FEnabled; }
  void SetEnabled(bool Value) override { FEnabled = Value; }
  QString GetActiveThemeName() const override { return QStringLiteral("spy theme"); }
  QString GetActiveColorSchemeName() const override { return LastScheme; }
  QString GetThemeRendererName() const override { return FName; }

  bool ActivateColorScheme(const QString& AColorScheme, bool ADoApply) override {
    LastScheme = AColorScheme;
    SchemeApply = ADoApply;
    return SchemeResult;
  }
  bool ActivateTheme(const QString& AFileName, const QString& AColorScheme) override {
    // Joins file and scheme, so "a.theme" with "dark" gives "a.theme|dark", and a test can tell
    // which activation ran last.
    LastScheme = AFileName + QLatin1Char('|') + AColorScheme;
    return SchemeResult;
  }
  bool ActivateDefaultTheme(const QString& AColorScheme, bool aDoApply) override {
    DefaultThemes.emplace_back(AColorScheme, aDoApply);
    return true;
  }
  void DeactivateTheme() override { ++Deactivated; }

  TRect ContentRect(HDC, const TThemedElementDetails& Details, const TRect&) override {
    Record("ContentRect", Details);
    return TRect{1, 2, 3, 4};
  }
  bool GetThemeBackgroundExtent(HDC, TThemedElement D, int P, int S, const TRect&, TRect&) override {
    // Calls that take no details record the element, part and state built into details by braces.
    Record("GetThemeBackgroundExtent", {D, P, S});
    return true;
  }
  uint32_t GetThemeColor(TThemedElement D, int P, int S, int) override {
    Record("GetThemeColor", {D, P, S});
    return Color;
  }
  bool GetThemeFont(HDC, TThemedElement D, int P, int S, int, LOGFONTW&) override {
    Record("GetThemeFont", {D, P, S});
    return true;
  }
  bool GetThemePartSize(HDC, TThemedElement D, int P, int S, SIZE& Size) override {
    Record("GetThemePartSize", {D, P, S});
    Size = SIZE{7, 9};
    return true;
  }
  uint32_t GetThemeSysColor(TThemedElement D, int) override {
    // The system calls have no part or state, so 0 is recorded for both.
    Record("GetThemeSysColor", {D, 0, 0});
    return Color;
  }
  int32_t GetThemeSysSize(TThemedElement D, int) override {
    Record("GetThemeSysSize", {D, 0, 0});
    return 11;
  }
  bool GetThemeTextExtent(HDC, TThemedElement D, int P, int S, const QString& Text, int, DWORD, const TRect*,
                          TRect& Extent) override {
    Record("GetThemeTextExtent", {D, P, S}, false, Text);
    Extent = TRect{0, 0, 5, 5};
    return true;
  }

// Gives each element family two overrides, without and with a clip rectangle; both turn the family
// value into details through GetElementDetails and record "DrawElement", and only the second marks
// the call as clipped.
#define SPY_DRAW(Family, Element)                                                          \
  void DrawElement(HDC, Family Detail, const TRect&) override {                            \
    Record("DrawElement", TCustomStyleServices::GetElementDetails(Detail));                \
  }                                                                                        \
  void DrawElement(HDC, Family Detail, const TRect&, const TRect&) override {              \
    Record("DrawElement", TCustomStyleServices::GetElementDetails(Detail), true);          \
  }
  SPY_DRAW(TThemedButton, teButton)
  SPY_DRAW(TThemedComboBox, teComboBox)
  SPY_DRAW(TThemedEdit, teEdit)
  SPY_DRAW(TThemedExplorerBar, teExplorerBar)
  SPY_DRAW(TThemedProgress, teProgress)
  SPY_DRAW(TThemedScrollBar, teScrollBar)
  SPY_DRAW(TThemedSpin, teSpin)
  SPY_DRAW(TThemedStatus, teStatus)
  SPY_DRAW(TThemedTab, teTab)
  SPY_DRAW(TThemedToolBar, teToolBar)
  SPY_DRAW(TThemedToolTip, teToolTip)
  SPY_DRAW(TThemedTrackBar, teTrackBar)
  SPY_DRAW(TThemedWindow, teWindow)
  SPY_DRAW(TThemedListView, teListView)
  SPY_DRAW(TThemedHeader, teHeader)
  SPY_DRAW(TThemedTreeview, teTreeview)
#undef SPY_DRAW
  void DrawElement(HDC, const TThemedElementDetails& Details, const TRect&, const TRect* ClipRect) override {
    // Kept under its own name so a test can tell this overload from the family ones; Clipped is
    // true only for a non-null ClipRect.
    Record("DrawElementDetails", Details, ClipRect != nullptr);
  }
  // No element is given here, so empty details are recorded.
  void DrawThemeParentBackground(HWND, HDC, const TRect*) override { Record("DrawThemeParentBackground", {}); }
  bool DrawThemeEdge(HDC, TThemedElement D, int P, int S, const TRect&, UINT, UINT, TRect*) override {
    Record("DrawThemeEdge", {D, P, S});
    return true;
  }
  bool DrawThemeText(HDC, TThemedElement D, int P, int S, const QString& Text, int, DWORD, DWORD,
                     const TRect&) override {
    Record("DrawThemeText", {D, P, S}, false, Text);
    return true;
  }

  // Calls must not be empty when this is called.
  const TCall& Last() const { return Calls.back(); }

 private:
  void Record(const char* Op, TThemedElementDetails Details, bool Clipped = false, QString Text = QString()) {
    Calls.push_back({QString::fromLatin1(Op), Details, Clipped, std::move(Text)});
  }
  QString FName;
  bool FEnabled;
};

// Each test starts with fresh theme services, the application object's themes on, the
// system style and no renderer, and ends the same way.
class ThemesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // True only when no application object existed yet, so TearDown finalizes only the object that
    // this fixture made.
    FOwnApp = ApplicationObject == nullptr;
    InitializeApplicationObject();
    // Services left by an earlier test go before the switches are reset, so this test's first S()
    // call starts from fresh services.
    FinalizeORVThemeServices();
    Reset();
  }
  void TearDown() override {
    FinalizeORVThemeServices();
    Reset();
    if (FOwnApp) FinalizeApplicationObject();
  }
  // Restores the switches that tests change: themes on the application object, the style, and the
  // forced system style.
  static void Reset() {
    ApplicationObject->SetUseXPThemes(true);
    TStyleManager::TrySetStyle(QString());
    SetORVThemesForceSystemStyle(false);
  }
  static TORVThemeServices* S() { return ORVThemeServices(); }

 private:
  bool FOwnApp = false;
};

// A white picture to draw on, with the count of pixels that are no longer white.
inline QImage WhiteImage(int W, int H) {
  // RGB32 has no alpha, so the fill sets every pixel to the same value.
  QImage image(W, H, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// Counts the pixels in Area that differ from Background, with Area first cut to the image, so Area
// (-5,-5,10,10) on a 4x4 image checks at most 16 pixels.
inline int ChangedPixels(const QImage& Image, const QRect& Area, QRgb Background = qRgb(255, 255, 255)) {
  int n = 0;
  const QRect r = Area.intersected(Image.rect());
  // The loops run through bottom() and right() inclusive, because QRect's bottom() and right() are
  // the last row and column.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((Image.pixel(x, y) & 0xFFFFFF) != (Background & 0xFFFFFF)) ++n;
  return n;
}
