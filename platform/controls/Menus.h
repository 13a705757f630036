// Popup menus by handle: built item by item, shown with TrackPopupMenu as a real QMenu.
#pragma once

#include <QString>
#include <functional>

#include "platform/system/Messages.h"
#include "platform/system/Types.h"

struct HMENU__;
using HMENU = HMENU__*;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_DEFAULT = 0x1000;

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;


HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR text);
// Inserts before the item at `position` (MF_BYPOSITION) or before the item with that command.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR text);
int GetMenuItemCount(HMENU menu);
// The command of the item at a position; UINT(-1) for separators, submenus and bad positions.
UINT GetMenuItemID(HMENU menu, int position);
// The text of an item without its "&" markers' meaning changed; the length copied.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);

// Shows the menu at screen point (x, y) and waits for the choice. With TPM_RETURNCMD the
// chosen command is returned (0 for none); otherwise it is posted to `owner` as WM_COMMAND
// and the result says whether something was chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const void* rect);

// Lets a caller choose in place of the user (tests, automation): while set, TrackPopupMenu
// asks it instead of showing the menu.
using TMenuChooser = std::function<UINT(HMENU)>;
void SetMenuChooser(TMenuChooser chooser);

// Shortcuts: a virtual key code in the low byte with the modifier bits Shift 2000h,
// Ctrl 4000h and Alt 8000h. TextToShortCut reads texts such as "Ctrl+Alt+S" or "F5"
// (modifier names in any case and order) and answers 0 for text it cannot read.
uint16_t TextToShortCut(const QString& Text);
QString ShortCutToText(uint16_t ShortCut);
