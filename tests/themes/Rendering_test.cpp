// Themed parts drawn for real by the application's style on pictures, as a user would see
// them: where they land, how states differ, and what the classic mode leaves alone.
#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "tests/themes/ThemeTestSupport.h"

namespace {

// A picture with a device context on it for the length of one test.
class Canvas {
 public:
  // Members are built in declaration order, so FImage exists before FCanvas takes its address, and
  // the context is created last, on that canvas.
  Canvas(int W, int H) : FImage(WhiteImage(W, H)), FCanvas(&FImage) { FDC = std::make_unique<TCanvasDC>(&FCanvas); }
  // The handle is only good while FDC lives. ThemeHandlesAndContextsAreChecked keeps a handle past
  // Done on purpose, to get a context that has ended.
  HDC DC() const { return FDC->Handle(); }
  // Ends the painting and gives the picture.
  const QImage& Done() {
    // The context is destroyed before the picture is handed out, and the tests read finished
    // pixels from it. DC() dereferences FDC, so any handle must be taken before this call.
    FDC.reset();
    return FImage;
  }
  TImageCanvas& Raw() { return FCanvas; }

 private:
  QImage FImage;
  TImageCanvas FCanvas;
  // Held by pointer so that Done can end the context early, while the canvas and the picture still
  // exist.
  std::unique_ptr<TCanvasDC> FDC;
};

// Turns an edge-based TRect into an origin-and-size QRect. For example, {5, 5, 55, 25} becomes
// QRect(5, 5, 50, 20), the same area that ChangedPixels counts.
QRect Q(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

// Draws one detail on a fresh white W×H picture and returns it once the context has ended, so no
// call sees an earlier drawing. D is any form DrawElement accepts: the tests pass both enumerated
// elements and TThemedElementDetails.
template <class D>
QImage Drawn(TORVThemeMode Mode, D Detail, const TRect& R, int W = 60, int H = 30) {
  Canvas c(W, H);
  ORVThemeServices()->DrawElement(Mode, c.DC(), Detail, R);
  return c.Done();
}

TEST_F(ThemesTest, ThemedButtonLandsInItsRectangleAndClassicDrawsNothing) {
  // The rectangle leaves a 5-pixel margin on each side of the 60×30 picture, so ink that strays
  // out of it lands on pixels that should stay white.
  const TRect r{5, 5, 55, 25};
  const QImage themed = Drawn(ttmPlatform, tbPushButtonNormal, r);
  // More than a quarter of the 50×20 = 1000 pixels, that is over 250, must change, so a thin
  // outline alone would not pass.
  EXPECT_GT(ChangedPixels(themed, Q(r)), r.Width() * r.Height() / 4);
  const QRect outside = Q(r).adjusted(-5, -5, 5, 5);
  // The pixels changed in the whole picture, minus those inside the rectangle, count what landed
  // outside. That number must be zero.
  EXPECT_EQ(ChangedPixels(themed, themed.rect()) - ChangedPixels(themed, Q(r)), 0)
      << "nothing outside " << outside.width();
  // The same button in mode ttmNone must leave the picture entirely white.
  const QImage classic = Drawn(ttmNone, tbPushButtonNormal, r);
  EXPECT_EQ(ChangedPixels(classic, classic.rect()), 0);
}

// Two details that are expected to render differently. Name becomes the generated test's suffix
// through the lambda at the instantiation.
struct TStatePair {
  const char* Name;
  TThemedElementDetails A, B;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const TStatePair& c, std::ostream* os) { *os << c.Name; }

class StatesDiffer : public ThemesTest, public ::testing::WithParamInterface<TStatePair> {};

// Both pictures must contain ink, so that two blank pictures cannot pass as different. After that
// they must differ pixel for pixel.
TEST_P(StatesDiffer, TwoStatesOfAPartLookDifferent) {
  const TRect r{2, 2, 40, 22};
  // The 44×26 picture leaves a 2-pixel margin around the 38×20 rectangle.
  const QImage a = Drawn(ttmPlatform, GetParam().A, r, 44, 26);
  const QImage b = Drawn(ttmPlatform, GetParam().B, r, 44, 26);
  EXPECT_GT(ChangedPixels(a, a.rect()), 0);
  EXPECT_GT(ChangedPixels(b, b.rect()), 0);
  EXPECT_NE(a, b);
}

// Each pair keeps the element and the part and changes only the state, so any difference in the
// pictures comes from the state. The name generator turns each Name into a test suffix, and those
// suffixes must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Themes, StatesDiffer,
    ::testing::Values(
        TStatePair{"PushButtonPressed", {teButton, 1, 1}, {teButton, 1, 3}},
        TStatePair{"CheckBoxChecked", {teButton, 3, 1}, {teButton, 3, 5}},
        TStatePair{"CheckBoxMixed", {teButton, 3, 5}, {teButton, 3, 9}},
        TStatePair{"RadioChecked", {teButton, 2, 1}, {teButton, 2, 5}},
        TStatePair{"SortArrowDirection", {teHeader, 4, 1}, {teHeader, 4, 2}},
        TStatePair{"TreeGlyphOpened", {teTreeview, 2, 1}, {teTreeview, 2, 2}},
        TStatePair{"ListItemSelected", {teListView, 1, 2}, {teListView, 1, 3}},
        TStatePair{"HeaderItemPressed", {teHeader, 1, 1}, {teHeader, 1, 3}}),
    [](const ::testing::TestParamInfo<TStatePair>& info) { return std::string(info.param.Name); });

TEST_F(ThemesTest, SortArrowsPointOppositeWays) {
  const TRect r{0, 0, 16, 16};
  const QImage up = Drawn(ttmPlatform, thHeaderSortArrowSortedUp, r, 16, 16);
  const QImage down = Drawn(ttmPlatform, thHeaderSortArrowSortedDown, r, 16, 16);
  // The ink of an arrow pointing up lies lower (its wide base) than that of one pointing down.
  auto inkCentre = [](const QImage& img) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
          sum += y;
          ++n;
        }
    return n ? sum / n : -1.0;
  };
  // These asserts stop the test on an empty picture (-1). A centre of exactly 0, meaning all ink
  // on the top row, would also stop it.
  ASSERT_GT(inkCentre(up), 0);
  ASSERT_GT(inkCentre(down), 0);
  EXPECT_GT(inkCentre(up), inkCentre(down));
}

TEST_F(ThemesTest, ClipRectKeepsTheDrawingInside) {
  Canvas c(60, 30);
  // The button covers the whole 60×30 picture but the clip covers only the left half, so ink may
  // appear only in columns 0 to 29.
  const TRect r{0, 0, 60, 30}, clip{0, 0, 30, 30};
  ORVThemeServices()->DrawElement(ttmPlatform, c.DC(), tbPushButtonNormal, r, &clip);
  const QImage& img = c.Done();
  EXPECT_GT(ChangedPixels(img, QRect(0, 0, 30, 30)), 0);
  EXPECT_EQ(ChangedPixels(img, QRect(30, 0, 30, 30)), 0);
}

TEST_F(ThemesTest, CanvasClippingIsHonoured) {
  QImage image = WhiteImage(60, 30);
  TImageCanvas canvas(&image);
  // The clip is set on the canvas before the context is made, not passed to DrawElement, and it
  // covers the right half. The context has to carry it into the drawing.
  const TRect clip{30, 0, 60, 30};
  canvas.SelectClipRect(&clip);
  {
    // The inner scope ends the context before the picture is read.
    TCanvasDC dc(&canvas);
    ORVThemeServices()->DrawElement(ttmPlatform, dc.Handle(), tbPushButtonNormal, TRect{0, 0, 60, 30});
  }
  EXPECT_EQ(ChangedPixels(image, QRect(0, 0, 30, 30)), 0);
  EXPECT_GT(ChangedPixels(image, QRect(30, 0, 30, 30)), 0);
}

TEST_F(ThemesTest, TextIsDrawnWhereAskedAndMeasuredToMatch) {
  Canvas c(200, 40);
  // The rectangle starts at x = 100, so the left half of the 200-pixel picture must stay white.
  // Any ink there would mean the text was not placed at r.Left.
  const TRect r{100, 5, 195, 35};
  const QString text = QStringLiteral("WWWW");
  // A count of -1 draws the whole string, as CountedTextDrawsOnlyTheCountedCharacters also relies
  // on.
  ORVThemeServices()->DrawThemeText(ttmPlatform, c.DC(), {teHeader, 1, 1}, text, -1,
                                    DT_LEFT | DT_VCENTER | DT_SINGLELINE, 0, r);
  TRect extent;
  // Measured inside r, the extent is expected to start at r's top-left corner and to match the
  // application font's advance and line height for the same text.
  ASSERT_TRUE(ORVThemeServices()->GetThemeTextExtent(ttmPlatform, c.DC(), teHeader, 1, 1, text, -1, DT_SINGLELINE,
                                                     &r, extent));
  const QImage& img = c.Done();
  EXPECT_EQ(ChangedPixels(img, QRect(0, 0, 100, 40)), 0);
  const int inside = ChangedPixels(img, Q(r));
  // More than 20 changed pixels rules out a stray dot being taken for text.
  EXPECT_GT(inside, 20);
  EXPECT_EQ(extent.Left, r.Left);
  EXPECT_EQ(extent.Top, r.Top);
  const QFontMetrics fm(QApplication::font());
  EXPECT_EQ(extent.Width(), fm.horizontalAdvance(text));
  EXPECT_EQ(extent.Height(), fm.height());
  // All ink lies within the measured width from the left edge.
  EXPECT_EQ(ChangedPixels(img, QRect(r.Left + extent.Width() + 1, 0, 200, 40)), 0);
  // Text colour: the header's text colour, not the default black of the picture.
  bool sawText = false;
  // The match must be exact, so at least one text pixel has to carry the palette colour unblended.
  // Both loops stop at the first match, and the Right and Bottom edges are left out.
  const QColor want = QApplication::palette().color(QPalette::ButtonText);
  for (int y = r.Top; y < r.Bottom && !sawText; ++y)
    for (int x = r.Left; x < r.Right && !sawText; ++x)
      sawText = img.pixel(x, y) == want.rgb();
  EXPECT_TRUE(sawText);
}

TEST_F(ThemesTest, CountedTextDrawsOnlyTheCountedCharacters) {
  // Two separate pictures, so that one string can be compared with a longer one cut down by its
  // count.
  Canvas whole(200, 30), part(200, 30);
  const TRect r{0, 0, 200, 30};
  ORVThemeServices()->DrawThemeText(ttmPlatform, whole.DC(), {teButton, 1, 1}, QStringLiteral("MM"), -1, DT_SINGLELINE,
                                    0, r);
  // Drawing only the first 2 of 8 characters must give exactly the picture of the 2-character
  // string. This shows the count cuts the string before layout, not just the ink.
  ORVThemeServices()->DrawThemeText(ttmPlatform, part.DC(), {teButton, 1, 1}, QStringLiteral("MMMMMMMM"), 2,
                                    DT_SINGLELINE, 0, r);
  EXPECT_EQ(whole.Done(), part.Done());
}

TEST_F(ThemesTest, EllipsisKeepsTextInsideANarrowRectangle) {
  Canvas c(200, 30);
  const TRect r{0, 0, 60, 30};
  ORVThemeServices()->DrawThemeText(ttmPlatform, c.DC(), {teHeader, 1, 1},
                                    QStringLiteral("A rather long column title"), -1,
                                    DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP, 0, r);
  const QImage& img = c.Done();
  EXPECT_GT(ChangedPixels(img, QRect(0, 0, 60, 30)), 0);
  // Columns 60 to 199 must stay white, while something must still be drawn inside.
  EXPECT_EQ(ChangedPixels(img, QRect(60, 0, 140, 30)), 0);
}

TEST_F(ThemesTest, SizesAndContentRectanglesOfTheStyle) {
  QStyle* style = QApplication::style();
  Canvas c(10, 10);
  SIZE size;
  // The check box part's size must equal the style's indicator width and height.
  ASSERT_TRUE(ORVThemeServices()->GetThemePartSize(ttmPlatform, c.DC(), teButton, BP_CHECKBOX, 1, size));
  EXPECT_EQ(size, (SIZE{style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight)}));
  SIZE again;
  // The same size must come back when the part is given as details fetched from the style services
  // rather than as element, part and state.
  ASSERT_TRUE(ORVThemeServices()->GetThemePartSizeNew(ttmPlatform, c.DC(),
                                                      StyleServices()->GetElementDetails(tbCheckBoxCheckedNormal), again));
  EXPECT_EQ(again, size);
  // A null context is accepted for part sizes, and the sort arrow gets a positive size.
  ASSERT_TRUE(ORVThemeServices()->GetThemePartSize(ttmPlatform, nullptr,
                                                   StyleServices()->GetElementDetails(thHeaderSortArrowSortedUp), size));
  EXPECT_GT(size.cx, 0);
  EXPECT_GT(size.cy, 0);
  // An unknown part number makes the call return false.
  EXPECT_FALSE(ORVThemeServices()->GetThemePartSize(ttmPlatform, nullptr, teHeader, 99, 1, size)) << "no such part";
  EXPECT_EQ(ORVThemeServices()->GetThemeSysSize(ttmPlatform, teScrollBar, SM_CXVSCROLL),
            style->pixelMetric(QStyle::PM_ScrollBarExtent));

  const TRect bounds{0, 0, 80, 24};
  // The content rectangle of a button lies strictly inside its 80-pixel bounds horizontally.
  const TRect content = ORVThemeServices()->ContentRect(ttmPlatform, c.DC(), {teButton, 1, 1}, bounds);
  EXPECT_GT(content.Left, bounds.Left);
  EXPECT_LT(content.Right, bounds.Right);
  TRect extent;
  // Growing the content rectangle back by the background's margins must give exactly the original
  // bounds.
  ASSERT_TRUE(ORVThemeServices()->GetThemeBackgroundExtent(ttmPlatform, c.DC(), teButton, 1, 1, content, extent));
  EXPECT_EQ(extent, bounds) << "the extent of the content is the background again";

  LOGFONTW font{};
  // A negative lfHeight and a non-empty face name show that a font was filled in.
  ASSERT_TRUE(ORVThemeServices()->GetThemeFont(ttmPlatform, c.DC(), teHeader, 1, 1, TMT_FONT, font));
  EXPECT_LT(font.lfHeight, 0);
  EXPECT_NE(font.lfFaceName[0], 0);
  // Asking for a colour property instead of TMT_FONT fails.
  EXPECT_FALSE(ORVThemeServices()->GetThemeFont(ttmPlatform, c.DC(), teHeader, 1, 1, TMT_TEXTCOLOR, font));
}

TEST_F(ThemesTest, SunkenEdgeShrinksTheContentAndShadesTheTopLeft) {
  Canvas c(20, 20);
  TRect content;
  // A sunken edge on all four sides of a 20×20 box takes two pixels per side, so the content left
  // is {2, 2, 18, 18}.
  ASSERT_TRUE(ORVThemeServices()->DrawThemeEdge(ttmPlatform, c.DC(), teButton, 1, 1, TRect{0, 0, 20, 20}, EDGE_SUNKEN,
                                                BF_RECT, &content));
  EXPECT_EQ(content, (TRect{2, 2, 18, 18}));
  const QImage& img = c.Done();
  const QPalette pal = QApplication::palette();
  // (5, 0) lies on the outer top line and must be dark. (19, 5) lies on the outer right line and
  // must be light.
  EXPECT_EQ(img.pixel(5, 0), pal.color(QPalette::Dark).rgb());
  EXPECT_EQ(img.pixel(19, 5), pal.color(QPalette::Light).rgb());
  EXPECT_EQ(img.pixel(10, 10), QColor(Qt::white).rgb()) << "no middle without BF_MIDDLE";
}

TEST_F(ThemesTest, ParentBackgroundFillsWithTheWindowColour) {
  Canvas c(20, 20);
  const TRect r{0, 0, 10, 10};
  // Only the 10×10 rectangle may be filled: (5, 5) inside it gets the window colour, and (15, 15)
  // outside it stays white.
  ORVThemeServices()->DrawThemeParentBackground(ttmPlatform, nullptr, c.DC(), &r);
  const QImage& img = c.Done();
  EXPECT_EQ(img.pixel(5, 5), QApplication::palette().color(QPalette::Window).rgb());
  EXPECT_EQ(img.pixel(15, 15), QColor(Qt::white).rgb());
}

TEST_F(ThemesTest, ACustomStyleDrawsInsteadOfTheSystemStyle) {
  const TRect r{2, 2, 58, 28};
  const QImage system = Drawn(ttmPlatform, tbPushButtonNormal, r);
  // TrySetStyle returns true for a style that exists. After it, the style services no longer
  // report the system style.
  ASSERT_TRUE(TStyleManager::TrySetStyle(QStringLiteral("Windows")));
  EXPECT_FALSE(StyleServices()->IsSystemStyle());
  const QImage custom = Drawn(ttmPlatform, tbPushButtonNormal, r);
  // The button drawn with the custom style must differ from the one drawn with the system style.
  EXPECT_NE(system, custom);
  // The style services measure text now; the result is the same measure.
  Canvas c(10, 10);
  TRect extent;
  EXPECT_TRUE(ORVThemeServices()->GetThemeTextExtent(ttmPlatform, c.DC(), teHeader, 1, 1, QStringLiteral("abc"), -1,
                                                     DT_SINGLELINE, nullptr, extent));
  EXPECT_EQ(extent.Width(), QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("abc")));
  // An unknown style name returns false, and the Windows style set above stays active.
  EXPECT_FALSE(TStyleManager::TrySetStyle(QStringLiteral("NoSuchStyle")));
  EXPECT_TRUE(TStyleManager::IsCustomStyleActive()) << "a failed change keeps the active style";
}

// ---------------------------------------------------------------------------------------
// The theme API itself

TEST_F(ThemesTest, ThemeHandlesAndContextsAreChecked) {
  // The class list is searched in order, and the first known name names the theme, reported in
  // upper case. A list with no known name, or no list at all, gives null.
  HTHEME theme = OpenThemeData(nullptr, u"NoSuchClass; header");
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(ThemeClassName(theme), QStringLiteral("HEADER"));
  EXPECT_EQ(OpenThemeData(nullptr, u"NoSuchClass"), nullptr);
  EXPECT_EQ(OpenThemeData(nullptr, nullptr), nullptr);

  TRect r{0, 0, 10, 10};
  // A null context, or a pointer that never was a context, is rejected with E_INVALIDARG, and
  // measuring text on such a pointer fails as well.
  EXPECT_EQ(DrawThemeBackground(theme, nullptr, 1, 1, &r, nullptr), E_INVALIDARG);
  HDC forged = reinterpret_cast<HDC>(&r);
  EXPECT_EQ(DrawThemeBackground(theme, forged, 1, 1, &r, nullptr), E_INVALIDARG);
  SIZE size;
  EXPECT_FALSE(GetTextExtentPoint32W(forged, u"x", 1, &size));
  Canvas c(10, 10);
  EXPECT_EQ(DrawThemeBackground(theme, c.DC(), 1, 1, &r, nullptr), S_OK);
  // A live context with a null rectangle gives E_POINTER instead.
  EXPECT_EQ(DrawThemeBackground(theme, c.DC(), 1, 1, nullptr, nullptr), E_POINTER);
  // The handle is kept past Done, so it names a context that has ended.
  const HDC gone = c.DC();
  c.Done();
  EXPECT_EQ(DrawThemeBackground(theme, gone, 1, 1, &r, nullptr), E_INVALIDARG) << "a context that ended is invalid";

  // Closing the same handle twice is reported on the second call. A closed handle then gives
  // E_HANDLE even with a live context, and 0 for system sizes.
  EXPECT_EQ(CloseThemeData(theme), S_OK);
  EXPECT_EQ(CloseThemeData(theme), E_INVALIDARG);
  Canvas d(10, 10);
  EXPECT_EQ(DrawThemeBackground(theme, d.DC(), 1, 1, &r, nullptr), E_HANDLE);
  EXPECT_EQ(GetThemeSysSize(theme, SM_CXVSCROLL), 0);
}

TEST_F(ThemesTest, ServicesIgnoreAForgedContext) {
  TRect r{0, 0, 10, 10};
  HDC forged = reinterpret_cast<HDC>(&r);
  TRect extent{};
  // The drawing calls return nothing, so the test only requires them to return. Measuring must
  // report failure, both with the system style and after switching to a custom style.
  ORVThemeServices()->DrawElement(ttmPlatform, forged, tbPushButtonNormal, r);
  ORVThemeServices()->DrawThemeText(ttmPlatform, forged, {teButton, 1, 1}, QStringLiteral("x"), -1, 0, 0, r);
  EXPECT_FALSE(
      ORVThemeServices()->GetThemeTextExtent(ttmPlatform, forged, teButton, 1, 1, QStringLiteral("x"), -1, 0, &r, extent));
  ASSERT_TRUE(TStyleManager::TrySetStyle(QStringLiteral("Windows")));
  EXPECT_FALSE(
      ORVThemeServices()->GetThemeTextExtent(ttmPlatform, forged, teButton, 1, 1, QStringLiteral("x"), -1, 0, &r, extent))
      << "the plain measure fails too rather than inventing an extent";
}

TEST_F(ThemesTest, DrawTextCalcRectMeasuresWithoutDrawing) {
  Canvas c(100, 30);
  TRect r{10, 5, 90, 25};
  // With DT_CALCRECT, r is rewritten to the size of the text with its left edge kept at 10, the
  // result must be positive, and the picture must stay white.
  EXPECT_GT(DrawTextW(c.DC(), u"Hello", -1, &r, DT_CALCRECT | DT_SINGLELINE), 0);
  EXPECT_EQ(r.Left, 10);
  EXPECT_EQ(r.Width(), QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Hello")));
  const QImage& img = c.Done();
  EXPECT_EQ(ChangedPixels(img, img.rect()), 0);
}

// Every detail of every family draws without complaint and within its rectangle; the
// picture of them all is kept when ORV_THEME_SHOT names a file.
TEST_F(ThemesTest, EveryFamilyDrawsInsideItsRectangle) {
  const std::vector<TThemedElementDetails> parts = {
      StyleServices()->GetElementDetails(tbPushButtonNormal), StyleServices()->GetElementDetails(tbPushButtonHot),
      StyleServices()->GetElementDetails(tbPushButtonPressed), StyleServices()->GetElementDetails(tbPushButtonDisabled),
      StyleServices()->GetElementDetails(tbCheckBoxUncheckedNormal), StyleServices()->GetElementDetails(tbCheckBoxCheckedNormal),
      StyleServices()->GetElementDetails(tbCheckBoxMixedNormal), StyleServices()->GetElementDetails(tbRadioButtonCheckedNormal),
      StyleServices()->GetElementDetails(thHeaderItemNormal), StyleServices()->GetElementDetails(thHeaderItemHot),
      StyleServices()->GetElementDetails(thHeaderItemPressed), StyleServices()->GetElementDetails(thHeaderSortArrowSortedUp),
      StyleServices()->GetElementDetails(thHeaderSortArrowSortedDown), StyleServices()->GetElementDetails(ttGlyphClosed),
      StyleServices()->GetElementDetails(ttGlyphOpened), StyleServices()->GetElementDetails(tlListItemHot),
      StyleServices()->GetElementDetails(tlListItemSelected), StyleServices()->GetElementDetails(tlListItemSelectedNotFocus),
      StyleServices()->GetElementDetails(ttbButtonHot), StyleServices()->GetElementDetails(ttbButtonChecked),
      StyleServices()->GetElementDetails(ttbDropDownButtonHot), StyleServices()->GetElementDetails(ttTabItemNormal),
      StyleServices()->GetElementDetails(ttTabItemSelected), StyleServices()->GetElementDetails(tpBar),
      StyleServices()->GetElementDetails(tpChunk), StyleServices()->GetElementDetails(tsArrowBtnUpNormal),
      StyleServices()->GetElementDetails(tsThumbBtnHorzNormal), StyleServices()->GetElementDetails(tsUpNormal),
      StyleServices()->GetElementDetails(tsGripper), StyleServices()->GetElementDetails(tttStandardNormal),
      StyleServices()->GetElementDetails(ttbThumbNormal), StyleServices()->GetElementDetails(ttbTrack),
      StyleServices()->GetElementDetails(twCloseButtonNormal), StyleServices()->GetElementDetails(twCaptionActive),
      StyleServices()->GetElementDetails(teEditTextNormal), StyleServices()->GetElementDetails(teEditTextFocused),
      StyleServices()->GetElementDetails(tcDropDownButtonNormal), StyleServices()->GetElementDetails(tebNormalGroupExpandNormal),
  };
  // Cells are 64×28 with 8-pixel gaps and an 8-pixel outer margin, 8 to a row. The rounded-up
  // division gives the rows: the 36 details make 5 rows, the last holding 4, on a 584×188 picture.
  const int cw = 64, ch = 28, cols = 8;
  const int rows = static_cast<int>((parts.size() + cols - 1) / cols);
  Canvas c(cols * (cw + 8) + 8, rows * (ch + 8) + 8);
  std::vector<QRect> cells;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Cell i sits at column i % 8 and row i / 8. For example, i = 9 gives x = 8 + 72 = 80 and y =
    // 8 + 36 = 44.
    const int x = 8 + static_cast<int>(i % cols) * (cw + 8), y = 8 + static_cast<int>(i / cols) * (ch + 8);
    const TRect r{x, y, x + cw, y + ch};
    cells.push_back(Q(r));
    ORVThemeServices()->DrawElement(ttmPlatform, c.DC(), parts[i], r);
    // Header details with part 1 also get a caption, so text drawing is held to the same
    // stay-in-the-cell check.
    if (parts[i].Element == teHeader && parts[i].Part == 1)
      ORVThemeServices()->DrawThemeText(ttmPlatform, c.DC(), parts[i], QStringLiteral("Name"), -1,
                                        DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0, r);
  }
  const QImage& img = c.Done();
  int inside = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    // Labels any failure with the index of the cell.
    SCOPED_TRACE(i);
    const int n = ChangedPixels(img, cells[i]);
    EXPECT_GT(n, 0);
    inside += n;
  }
  // Cells do not overlap, so the count for the whole picture equals the sum over the cells only
  // when nothing lies between them.
  EXPECT_EQ(ChangedPixels(img, img.rect()), inside) << "nothing between the cells";
  // Saved at twice the size for viewing. The result of the save is not checked.
  if (const char* shot = getenv("ORV_THEME_SHOT")) img.scaled(img.size() * 2).save(QString::fromLocal8Bit(shot));
}

}  // namespace
