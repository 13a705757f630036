/*
 * Theme and style entry points that answer as if no theming is available. Handles and painters
 * come back null, HRESULT calls return E_NOTIMPL, bool calls return false, sizes and counts are 0,
 * and colours are clNone. TPaintDC keeps its painter in a private TDC, but its handle is null.
 * StyleServices hands out one shared TCustomStyleServices that reports the system style as neither
 * available nor enabled.
 */
#include "platform/Themes.h"

#include <QPainter>

// Holds the painter behind the TPaintDC interface, so the header needs no QPainter definition.
struct TPaintDC::TDC {
  QPainter* Painter;
};
TPaintDC::TPaintDC(QPainter* Painter) : FDC(std::make_unique<TDC>(TDC{Painter})) {}
TPaintDC::~TPaintDC() = default;
// Returns no handle, so PainterOfDC and the theme drawing calls receive null here.
HDC TPaintDC::Handle() const { return nullptr; }
TCanvasDC::TCanvasDC(TCanvas* Canvas) : FCanvas(Canvas) {}
TCanvasDC::~TCanvasDC() = default;
HDC TCanvasDC::Handle() const { return nullptr; }
QPainter* TCanvasDC::Painter() const { return nullptr; }
QPainter* PainterOfDC(HDC) { return nullptr; }
HTHEME OpenThemeData(HWND, LPCWSTR) { return nullptr; }
HRESULT CloseThemeData(HTHEME) { return E_NOTIMPL; }
QString ThemeClassName(HTHEME) { return {}; }
HRESULT DrawThemeBackground(HTHEME, HDC, int, int, const TRect*, const TRect*) { return E_NOTIMPL; }
HRESULT GetThemeBackgroundContentRect(HTHEME, HDC, int, int, const TRect*, TRect*) { return E_NOTIMPL; }
HRESULT GetThemeBackgroundExtent(HTHEME, HDC, int, int, const TRect*, TRect*) { return E_NOTIMPL; }
HRESULT GetThemePartSize(HTHEME, HDC, int, int, const TRect*, THEMESIZE, SIZE*) { return E_NOTIMPL; }
HRESULT GetThemeTextExtent(HTHEME, HDC, int, int, LPCWSTR, int, DWORD, const TRect*, TRect*) { return E_NOTIMPL; }
HRESULT DrawThemeText(HTHEME, HDC, int, int, LPCWSTR, int, DWORD, DWORD, const TRect*) { return E_NOTIMPL; }
HRESULT GetThemeColor(HTHEME, int, int, int, COLORREF*) { return E_NOTIMPL; }
HRESULT GetThemeFont(HTHEME, HDC, int, int, int, LOGFONTW*) { return E_NOTIMPL; }
int GetThemeSysSize(HTHEME, int) { return 0; }
HRESULT DrawThemeParentBackground(HWND, HDC, const TRect*) { return E_NOTIMPL; }
HRESULT DrawThemeEdge(HTHEME, HDC, int, int, const TRect*, UINT, UINT, TRect*) { return E_NOTIMPL; }
int DrawTextW(HDC, LPCWSTR, int, TRect*, DWORD) { return 0; }
BOOL GetTextExtentPoint32W(HDC, LPCWSTR, int, SIZE*) { return FALSE; }

TCustomStyleServices::TCustomStyleServices() = default;
TCustomStyleServices::~TCustomStyleServices() = default;
// Callers that check Available or Enabled first skip the theme paths altogether.
bool TCustomStyleServices::Available() const { return false; }
bool TCustomStyleServices::Enabled() const { return false; }
// Reports the system style even though Style returns no QStyle.
bool TCustomStyleServices::IsSystemStyle() const { return true; }
QStyle* TCustomStyleServices::Style() const { return nullptr; }
HTHEME TCustomStyleServices::Theme(TThemedElement) { return nullptr; }
void TCustomStyleServices::UpdateThemes() {}
// Defines one GetElementDetails overload for each element kind, and each returns
// default-constructed details.
#define DETAILS(F) \
  TThemedElementDetails TCustomStyleServices::GetElementDetails(F) { return {}; }
DETAILS(TThemedButton)
DETAILS(TThemedComboBox)
DETAILS(TThemedEdit)
DETAILS(TThemedExplorerBar)
DETAILS(TThemedProgress)
DETAILS(TThemedScrollBar)
DETAILS(TThemedSpin)
DETAILS(TThemedStatus)
DETAILS(TThemedTab)
DETAILS(TThemedToolBar)
DETAILS(TThemedToolTip)
DETAILS(TThemedTrackBar)
DETAILS(TThemedWindow)
DETAILS(TThemedListView)
DETAILS(TThemedHeader)
DETAILS(TThemedTreeview)
#undef DETAILS
bool TCustomStyleServices::DrawElement(HDC, const TThemedElementDetails&, const TRect&, const TRect*) { return false; }
// Output rectangles, colours and sizes are left as the caller set them, because these return false
// without writing.
bool TCustomStyleServices::GetElementContentRect(HDC, const TThemedElementDetails&, const TRect&, TRect&) { return false; }
bool TCustomStyleServices::GetElementColor(const TThemedElementDetails&, TElementColor, TColor&) { return false; }
bool TCustomStyleServices::GetElementSize(HDC, const TThemedElementDetails&, TElementSize, SIZE&) { return false; }
bool TCustomStyleServices::DrawText(HDC, const TThemedElementDetails&, const QString&, TRect&, DWORD, TColor) { return false; }
bool TCustomStyleServices::GetTextExtent(HDC, const TThemedElementDetails&, const QString&, DWORD, const TRect*, TRect&) { return false; }
// clNone tells callers that no style colour exists, so they fall back to their own.
TColor TCustomStyleServices::GetStyleColor(TStyleColor) const { return clNone; }
TColor TCustomStyleServices::GetSystemColor(TColor) const { return clNone; }
// The single instance is created on the first call and lives until program exit; C++ guarantees
// its initialisation runs once, even across threads.
TCustomStyleServices* StyleServices() {
  static TCustomStyleServices services;
  return &services;
}
namespace TStyleManager {
// Setting any style fails, so no custom style ever becomes active.
bool TrySetStyle(const QString&) { return false; }
bool IsCustomStyleActive() { return false; }
}  // namespace TStyleManager
