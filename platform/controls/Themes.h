// Visual styles: the platform's theme API (theme handles, parts and states, themed
// backgrounds, text, sizes and colours) and the control library's style services, drawn by
// the application's QStyle with QPainter.
//
// A device context is a painter at work on some picture: TPaintDC lends an HDC to a
// painter someone else runs (a widget's paint event), TCanvasDC opens one on a canvas.
// Every drawing and measuring call checks its HDC against the live contexts and fails as
// the platform does (E_INVALIDARG, FALSE) for anything else.
#pragma once

#include <QString>
#include <memory>

#include "platform/controls/Graphics.h"
#include "platform/system/Messages.h"
#include "platform/system/Types.h"

class QPainter;
class QStyle;
class QFontMetrics;

using COLORREF = uint32_t;
struct HTHEME__;
using HTHEME = HTHEME__*;

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};

constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
  int32_t lfHeight;
  int32_t lfWidth;
  int32_t lfEscapement;
  int32_t lfOrientation;
  int32_t lfWeight;
  uint8_t lfItalic;
  uint8_t lfUnderline;
  uint8_t lfStrikeOut;
  uint8_t lfCharSet;
  uint8_t lfOutPrecision;
  uint8_t lfClipPrecision;
  uint8_t lfQuality;
  uint8_t lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

// Text format flags.
constexpr DWORD DT_TOP = 0x0000;
constexpr DWORD DT_LEFT = 0x0000;
constexpr DWORD DT_CENTER = 0x0001;
constexpr DWORD DT_RIGHT = 0x0002;
constexpr DWORD DT_VCENTER = 0x0004;
constexpr DWORD DT_BOTTOM = 0x0008;
constexpr DWORD DT_WORDBREAK = 0x0010;
constexpr DWORD DT_SINGLELINE = 0x0020;
constexpr DWORD DT_EXPANDTABS = 0x0040;
constexpr DWORD DT_NOCLIP = 0x0100;
constexpr DWORD DT_CALCRECT = 0x0400;
constexpr DWORD DT_NOPREFIX = 0x0800;
constexpr DWORD DT_PATH_ELLIPSIS = 0x4000;
constexpr DWORD DT_END_ELLIPSIS = 0x8000;
constexpr DWORD DT_RTLREADING = 0x20000;
constexpr DWORD DT_WORD_ELLIPSIS = 0x40000;
// DrawThemeText's second flags: the text is drawn dimmed as for a disabled control.
constexpr DWORD DTT_GRAYED = 0x1;

// Edges of DrawThemeEdge.
constexpr UINT BDR_RAISEDOUTER = 0x1;
constexpr UINT BDR_SUNKENOUTER = 0x2;
constexpr UINT BDR_RAISEDINNER = 0x4;
constexpr UINT BDR_SUNKENINNER = 0x8;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 0x1;
constexpr UINT BF_TOP = 0x2;
constexpr UINT BF_RIGHT = 0x4;
constexpr UINT BF_BOTTOM = 0x8;
constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr UINT BF_MIDDLE = 0x800;
constexpr UINT BF_ADJUST = 0x2000;

enum THEMESIZE { TS_MIN, TS_TRUE, TS_DRAW };

// Results of the theme API beyond the common ones: a theme handle that is not open, and a
// property the part does not have.
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490u);

// Theme property identifiers.
constexpr int TMT_FONT = 210;
constexpr int TMT_BORDERCOLOR = 3801;
constexpr int TMT_FILLCOLOR = 3802;
constexpr int TMT_TEXTCOLOR = 3803;
constexpr int TMT_EDGELIGHTCOLOR = 3804;
constexpr int TMT_EDGEHIGHLIGHTCOLOR = 3805;
constexpr int TMT_EDGESHADOWCOLOR = 3806;
constexpr int TMT_EDGEDKSHADOWCOLOR = 3807;
constexpr int TMT_EDGEFILLCOLOR = 3808;
constexpr int TMT_GLYPHTEXTCOLOR = 3819;
// System sizes of GetThemeSysSize.
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXSMSIZE = 52;
constexpr int SM_CYSMSIZE = 53;
// System colour indexes.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;

// ---------------------------------------------------------------------------------------
// Device contexts

// Lends the handle of a device context to a painter that is already active; the handle is
// valid while this object lives.
class TPaintDC {
 public:
  explicit TPaintDC(QPainter* Painter);
  ~TPaintDC();
  TPaintDC(const TPaintDC&) = delete;
  TPaintDC& operator=(const TPaintDC&) = delete;
  HDC Handle() const;
  struct TDC;

 private:
  std::unique_ptr<TDC> FDC;
};

// A device context on a canvas's picture, clipped as the canvas is; the canvas learns of
// the change when this object ends.
class TCanvasDC {
 public:
  explicit TCanvasDC(TCanvas* Canvas);
  ~TCanvasDC();
  TCanvasDC(const TCanvasDC&) = delete;
  TCanvasDC& operator=(const TCanvasDC&) = delete;
  HDC Handle() const;
  QPainter* Painter() const;

 private:
  TCanvas* FCanvas;
  std::unique_ptr<QPainter> FPainter;
  std::unique_ptr<TPaintDC> FDC;
};

// The painter behind a live device context; nullptr for any other handle.
QPainter* PainterOfDC(HDC DC);

// ---------------------------------------------------------------------------------------
// The theme API

// Opens the theme of the window classes named in ClassList (";"-separated, the first known
// one wins: "BUTTON", "HEADER", "LISTVIEW", "TREEVIEW", "TOOLBAR", ...). Null when themes
// are off or no class is known.
HTHEME OpenThemeData(HWND Wnd, LPCWSTR ClassList);
HRESULT CloseThemeData(HTHEME Theme);
// The class name the theme was opened for (empty for an invalid handle).
QString ThemeClassName(HTHEME Theme);

HRESULT DrawThemeBackground(HTHEME Theme, HDC DC, int PartId, int StateId, const TRect* Rect, const TRect* ClipRect);
HRESULT GetThemeBackgroundContentRect(HTHEME Theme, HDC DC, int PartId, int StateId, const TRect* BoundingRect,
                                      TRect* ContentRect);
HRESULT GetThemeBackgroundExtent(HTHEME Theme, HDC DC, int PartId, int StateId, const TRect* ContentRect,
                                 TRect* ExtentRect);
HRESULT GetThemePartSize(HTHEME Theme, HDC DC, int PartId, int StateId, const TRect* Rect, THEMESIZE Size, SIZE* Result);
HRESULT GetThemeTextExtent(HTHEME Theme, HDC DC, int PartId, int StateId, LPCWSTR Text, int CharCount, DWORD TextFlags,
                           const TRect* BoundingRect, TRect* ExtentRect);
HRESULT DrawThemeText(HTHEME Theme, HDC DC, int PartId, int StateId, LPCWSTR Text, int CharCount, DWORD TextFlags,
                      DWORD TextFlags2, const TRect* Rect);
HRESULT GetThemeColor(HTHEME Theme, int PartId, int StateId, int PropId, COLORREF* Color);
HRESULT GetThemeFont(HTHEME Theme, HDC DC, int PartId, int StateId, int PropId, LOGFONTW* Font);
int GetThemeSysSize(HTHEME Theme, int SizeId);
HRESULT DrawThemeParentBackground(HWND Wnd, HDC DC, const TRect* Rect);
HRESULT DrawThemeEdge(HTHEME Theme, HDC DC, int PartId, int StateId, const TRect* DestRect, UINT Edge, UINT Flags,
                      TRect* ContentRect);
// Text with the painter's font and the format flags, in the given colour (0x00BBGGRR).
// With DT_CALCRECT only Rect is set, to the text's extent.
int DrawTextW(HDC DC, LPCWSTR Text, int CharCount, TRect* Rect, DWORD Format);
BOOL GetTextExtentPoint32W(HDC DC, LPCWSTR Text, int CharCount, SIZE* Size);

// ---------------------------------------------------------------------------------------
// Elements, parts and states of the style services

enum TThemedElement {
  teButton,
  teClock,
  teComboBox,
  teEdit,
  teExplorerBar,
  teHeader,
  teListView,
  teMenu,
  tePage,
  teProgress,
  teRebar,
  teScrollBar,
  teSpin,
  teStartPanel,
  teStatus,
  teTab,
  teTaskBand,
  teTaskBar,
  teToolBar,
  teToolTip,
  teTrackBar,
  teTrayNotify,
  teTreeview,
  teWindow
};

struct TThemedElementDetails {
  TThemedElement Element = teButton;
  int Part = 0;
  int State = 0;
  friend bool operator==(const TThemedElementDetails&, const TThemedElementDetails&) = default;
};

enum TThemedButton {
  tbButtonDontCare, tbButtonRoot,
  tbPushButtonNormal, tbPushButtonHot, tbPushButtonPressed, tbPushButtonDisabled, tbPushButtonDefaulted,
  tbRadioButtonUncheckedNormal, tbRadioButtonUncheckedHot, tbRadioButtonUncheckedPressed, tbRadioButtonUncheckedDisabled,
  tbRadioButtonCheckedNormal, tbRadioButtonCheckedHot, tbRadioButtonCheckedPressed, tbRadioButtonCheckedDisabled,
  tbCheckBoxUncheckedNormal, tbCheckBoxUncheckedHot, tbCheckBoxUncheckedPressed, tbCheckBoxUncheckedDisabled,
  tbCheckBoxCheckedNormal, tbCheckBoxCheckedHot, tbCheckBoxCheckedPressed, tbCheckBoxCheckedDisabled,
  tbCheckBoxMixedNormal, tbCheckBoxMixedHot, tbCheckBoxMixedPressed, tbCheckBoxMixedDisabled,
  tbGroupBoxNormal, tbGroupBoxDisabled,
  tbUserButton
};
enum TThemedComboBox {
  tcComboBoxDontCare, tcComboBoxRoot,
  tcDropDownButtonNormal, tcDropDownButtonHot, tcDropDownButtonPressed, tcDropDownButtonDisabled
};
enum TThemedEdit {
  teEditDontCare, teEditRoot,
  teEditTextNormal, teEditTextHot, teEditTextSelected, teEditTextDisabled, teEditTextFocused, teEditTextReadOnly,
  teEditTextAssist,
  teEditCaret
};
enum TThemedExplorerBar {
  tebExplorerBarDontCare, tebExplorerBarRoot,
  tebHeaderBackgroundNormal, tebHeaderCloseNormal, tebHeaderCloseHot, tebHeaderClosePressed,
  tebHeaderPinNormal, tebHeaderPinHot, tebHeaderPinPressed,
  tebNormalGroupBackground,
  tebNormalGroupCollapseNormal, tebNormalGroupCollapseHot, tebNormalGroupCollapsePressed,
  tebNormalGroupExpandNormal, tebNormalGroupExpandHot, tebNormalGroupExpandPressed,
  tebNormalGroupHead
};
enum TThemedProgress {
  tpProgressDontCare, tpProgressRoot,
  tpBar, tpBarVert, tpChunk, tpChunkVert
};
enum TThemedScrollBar {
  tsScrollBarDontCare, tsScrollBarRoot,
  tsArrowBtnUpNormal, tsArrowBtnUpHot, tsArrowBtnUpPressed, tsArrowBtnUpDisabled,
  tsArrowBtnDownNormal, tsArrowBtnDownHot, tsArrowBtnDownPressed, tsArrowBtnDownDisabled,
  tsArrowBtnLeftNormal, tsArrowBtnLeftHot, tsArrowBtnLeftPressed, tsArrowBtnLeftDisabled,
  tsArrowBtnRightNormal, tsArrowBtnRightHot, tsArrowBtnRightPressed, tsArrowBtnRightDisabled,
  tsThumbBtnHorzNormal, tsThumbBtnHorzHot, tsThumbBtnHorzPressed, tsThumbBtnHorzDisabled,
  tsThumbBtnVertNormal, tsThumbBtnVertHot, tsThumbBtnVertPressed, tsThumbBtnVertDisabled,
  tsLowerTrackHorzNormal, tsUpperTrackHorzNormal, tsLowerTrackVertNormal, tsUpperTrackVertNormal,
  tsGripperHorzNormal, tsGripperVertNormal,
  tsSizeBoxRightAlign, tsSizeBoxLeftAlign
};
enum TThemedSpin {
  tsSpinDontCare, tsSpinRoot,
  tsUpNormal, tsUpHot, tsUpPressed, tsUpDisabled,
  tsDownNormal, tsDownHot, tsDownPressed, tsDownDisabled,
  tsUpHorzNormal, tsUpHorzHot, tsUpHorzPressed, tsUpHorzDisabled,
  tsDownHorzNormal, tsDownHorzHot, tsDownHorzPressed, tsDownHorzDisabled
};
enum TThemedStatus {
  tsStatusDontCare, tsStatusRoot,
  tsPane, tsGripperPane, tsGripper
};
enum TThemedTab {
  ttTabDontCare, ttTabRoot,
  ttTabItemNormal, ttTabItemHot, ttTabItemSelected, ttTabItemDisabled, ttTabItemFocused,
  ttTopTabItemNormal, ttTopTabItemHot, ttTopTabItemSelected, ttTopTabItemDisabled, ttTopTabItemFocused,
  ttPane, ttBody
};
enum TThemedToolBar {
  ttbToolBarDontCare, ttbToolBarRoot,
  ttbButtonNormal, ttbButtonHot, ttbButtonPressed, ttbButtonDisabled, ttbButtonChecked, ttbButtonCheckedHot,
  ttbDropDownButtonNormal, ttbDropDownButtonHot, ttbDropDownButtonPressed, ttbDropDownButtonDisabled,
  ttbDropDownButtonChecked, ttbDropDownButtonCheckedHot,
  ttbSplitButtonNormal, ttbSplitButtonHot, ttbSplitButtonPressed, ttbSplitButtonDisabled,
  ttbSplitButtonChecked, ttbSplitButtonCheckedHot,
  ttbSplitButtonDropDownNormal, ttbSplitButtonDropDownHot, ttbSplitButtonDropDownPressed,
  ttbSplitButtonDropDownDisabled, ttbSplitButtonDropDownChecked, ttbSplitButtonDropDownCheckedHot,
  ttbSeparatorNormal, ttbSeparatorVertNormal
};
enum TThemedToolTip {
  tttToolTipDontCare, tttToolTipRoot,
  tttStandardNormal, tttStandardLink, tttStandardTitleNormal, tttStandardTitleLink,
  tttBaloonNormal, tttBaloonLink, tttBaloonTitleNormal,
  tttCloseNormal, tttCloseHot, tttClosePressed
};
enum TThemedTrackBar {
  ttbTrackBarDontCare, ttbTrackBarRoot,
  ttbTrack, ttbTrackVert,
  ttbThumbNormal, ttbThumbHot, ttbThumbPressed, ttbThumbFocused, ttbThumbDisabled,
  ttbThumbVertNormal, ttbThumbVertHot, ttbThumbVertPressed, ttbThumbVertFocused, ttbThumbVertDisabled,
  ttbTics, ttbTicsVert
};
enum TThemedWindow {
  twWindowDontCare, twWindowRoot,
  twCaptionActive, twCaptionInactive, twCaptionDisabled,
  twSmallCaptionActive, twSmallCaptionInactive, twSmallCaptionDisabled,
  twFrameLeftActive, twFrameLeftInactive, twFrameRightActive, twFrameRightInactive,
  twFrameBottomActive, twFrameBottomInactive,
  twSysButtonNormal, twSysButtonHot, twSysButtonPushed, twSysButtonDisabled,
  twMinButtonNormal, twMinButtonHot, twMinButtonPushed, twMinButtonDisabled,
  twMaxButtonNormal, twMaxButtonHot, twMaxButtonPushed, twMaxButtonDisabled,
  twCloseButtonNormal, twCloseButtonHot, twCloseButtonPushed, twCloseButtonDisabled,
  twSmallCloseButtonNormal, twSmallCloseButtonHot, twSmallCloseButtonPushed, twSmallCloseButtonDisabled,
  twRestoreButtonNormal, twRestoreButtonHot, twRestoreButtonPushed, twRestoreButtonDisabled,
  twHelpButtonNormal, twHelpButtonHot, twHelpButtonPushed, twHelpButtonDisabled
};
enum TThemedListView {
  tlListviewDontCare, tlListviewRoot,
  tlListItemNormal, tlListItemHot, tlListItemSelected, tlListItemDisabled, tlListItemSelectedNotFocus,
  tlListGroup, tlListDetail, tlListSortDetail, tlEmptyText
};
enum TThemedHeader {
  thHeaderDontCare, thHeaderRoot,
  thHeaderItemNormal, thHeaderItemHot, thHeaderItemPressed,
  thHeaderItemLeftNormal, thHeaderItemLeftHot, thHeaderItemLeftPressed,
  thHeaderItemRightNormal, thHeaderItemRightHot, thHeaderItemRightPressed,
  thHeaderSortArrowSortedUp, thHeaderSortArrowSortedDown
};
enum TThemedTreeview {
  ttTreeviewDontCare, ttTreeviewRoot,
  ttItemNormal, ttItemHot, ttItemSelected, ttItemDisabled, ttItemSelectedNotFocus,
  ttGlyphClosed, ttGlyphOpened,
  ttBranch
};

// Part numbers of the parts the library draws by number.
constexpr int BP_PUSHBUTTON = 1;
constexpr int BP_RADIOBUTTON = 2;
constexpr int BP_CHECKBOX = 3;
constexpr int BP_GROUPBOX = 4;
constexpr int HP_HEADERITEM = 1;
constexpr int HP_HEADERSORTARROW = 4;
constexpr int TP_BUTTON = 1;
constexpr int TS_DISABLED = 4;
constexpr int TVP_GLYPH = 2;
constexpr int LVP_LISTITEM = 1;

// Colours an element gives by number, counted from the border colour (TMT_BORDERCOLOR).
enum TElementColor {
  ecBorderColor, ecFillColor, ecTextColor, ecEdgeLightColor, ecEdgeHighLightColor, ecEdgeShadowColor,
  ecEdgeDkShadowColor, ecEdgeFillColor, ecTransparentColor, ecGradientColor1, ecGradientColor2, ecGradientColor3,
  ecGradientColor4, ecGradientColor5, ecShadowColor, ecGlowColor, ecTextBorderColor, ecTextShadowColor,
  ecGlyphTextColor, ecGlyphTransparentColor, ecFillColorHint, ecBorderColorHint, ecAccentColorHint
};
enum TElementSize { esMinimum, esActual, esStretch };
enum TStyleColor {
  scBorder, scButtonDisabled, scButtonFocused, scButtonHot, scButtonNormal, scButtonPressed, scCategoryButtons,
  scCategoryButtonsGradientBase, scCategoryButtonsGradientEnd, scCategoryPanelGroup, scComboBox, scComboBoxDisabled,
  scEdit, scEditDisabled, scGrid, scGenericBackground, scGenericGradientBase, scGenericGradientEnd, scHintGradientBase,
  scHintGradientEnd, scListBox, scListBoxDisabled, scListView, scPanel, scPanelDisabled, scSplitter, scToolBarGradientBase,
  scToolBarGradientEnd, scTreeView, scWindow
};

// The control library's style services: one style for the whole program, drawing elements
// by their details. The active style is the application's QStyle (the system style) unless
// a custom style was activated through TStyleManager.
class TCustomStyleServices {
 public:
  TCustomStyleServices();
  ~TCustomStyleServices();
  TCustomStyleServices(const TCustomStyleServices&) = delete;
  TCustomStyleServices& operator=(const TCustomStyleServices&) = delete;

  // Themes can be drawn (a widget application with a style exists).
  bool Available() const;
  // Available and the application draws with themes.
  bool Enabled() const;
  bool IsSystemStyle() const;
  // The style elements are drawn with.
  QStyle* Style() const;
  // The theme handle of the element's window class, opened on first use.
  HTHEME Theme(TThemedElement Element);
  // Drops the theme handles so that they are opened anew for the current style.
  void UpdateThemes();

  static TThemedElementDetails GetElementDetails(TThemedButton Detail);
  static TThemedElementDetails GetElementDetails(TThemedComboBox Detail);
  static TThemedElementDetails GetElementDetails(TThemedEdit Detail);
  static TThemedElementDetails GetElementDetails(TThemedExplorerBar Detail);
  static TThemedElementDetails GetElementDetails(TThemedProgress Detail);
  static TThemedElementDetails GetElementDetails(TThemedScrollBar Detail);
  static TThemedElementDetails GetElementDetails(TThemedSpin Detail);
  static TThemedElementDetails GetElementDetails(TThemedStatus Detail);
  static TThemedElementDetails GetElementDetails(TThemedTab Detail);
  static TThemedElementDetails GetElementDetails(TThemedToolBar Detail);
  static TThemedElementDetails GetElementDetails(TThemedToolTip Detail);
  static TThemedElementDetails GetElementDetails(TThemedTrackBar Detail);
  static TThemedElementDetails GetElementDetails(TThemedWindow Detail);
  static TThemedElementDetails GetElementDetails(TThemedListView Detail);
  static TThemedElementDetails GetElementDetails(TThemedHeader Detail);
  static TThemedElementDetails GetElementDetails(TThemedTreeview Detail);

  bool DrawElement(HDC DC, const TThemedElementDetails& Details, const TRect& R, const TRect* ClipRect = nullptr);
  bool GetElementContentRect(HDC DC, const TThemedElementDetails& Details, const TRect& BoundingRect,
                             TRect& ContentRect);
  bool GetElementColor(const TThemedElementDetails& Details, TElementColor ElementColor, TColor& Color);
  bool GetElementSize(HDC DC, const TThemedElementDetails& Details, TElementSize ElementSize, SIZE& Size);
  bool DrawText(HDC DC, const TThemedElementDetails& Details, const QString& S, TRect& R, DWORD Flags,
                TColor Color = clNone);
  bool GetTextExtent(HDC DC, const TThemedElementDetails& Details, const QString& Text, DWORD Flags,
                     const TRect* BoundingRect, TRect& ExtentRect);
  TColor GetStyleColor(TStyleColor Color) const;
  // A system colour (FF000000h or its index) in the style's palette, as RGB.
  TColor GetSystemColor(TColor Color) const;

 private:
  std::unique_ptr<HTHEME[]> FThemes;
};

TCustomStyleServices* StyleServices();

// The style manager: at most one custom style next to the system style.
namespace TStyleManager {
// Activates the style of that name (a QStyle key such as "Windows" or "Fusion") as the
// custom style; false when there is no such style. An empty name returns to the system style.
bool TrySetStyle(const QString& Name);
bool IsCustomStyleActive();
}  // namespace TStyleManager
