// Context menus of namespace objects: IContextMenu and IContextMenu2, obtained from a
// folder's GetUIObjectOf for some of its children.
//
// Command offsets from the first command number, fixed so that callers may rely on them:
//   0 open, 1 openas, 16 cut, 17 copy, 18 rename, 20 paste, 21 delete, 22 newfolder,
//   23 properties, 30 copyaspath (extended verb, with CMF_EXTENDEDVERBS only).
#pragma once

#include "platform/system/Com.h"
#include "platform/controls/Menus.h"
#include "platform/shell/ShellApi.h"

constexpr UINT CMF_NORMAL = 0x0000;
constexpr UINT CMF_DEFAULTONLY = 0x0001;
constexpr UINT CMF_VERBSONLY = 0x0002;
constexpr UINT CMF_EXPLORE = 0x0004;
constexpr UINT CMF_NOVERBS = 0x0008;
constexpr UINT CMF_CANRENAME = 0x0010;
constexpr UINT CMF_NODEFAULT = 0x0020;
constexpr UINT CMF_EXTENDEDVERBS = 0x0080;

constexpr DWORD CMIC_MASK_HOTKEY = 0x00000020;
constexpr DWORD CMIC_MASK_ICON = 0x00000010;
constexpr DWORD CMIC_MASK_FLAG_NO_UI = 0x00000400;
constexpr DWORD CMIC_MASK_NO_CONSOLE = 0x00008000;
constexpr DWORD CMIC_MASK_ASYNCOK = 0x00100000;
constexpr DWORD CMIC_MASK_SHIFT_DOWN = 0x10000000;

constexpr UINT GCS_VERBA = 0x0000;
constexpr UINT GCS_HELPTEXTA = 0x0001;
constexpr UINT GCS_VALIDATEA = 0x0002;
constexpr UINT GCS_VERBW = 0x0004;
constexpr UINT GCS_HELPTEXTW = 0x0005;
constexpr UINT GCS_VALIDATEW = 0x0006;

// The command offsets above, by name.
enum : UINT {
  kCmdOpen = 0,
  kCmdOpenAs = 1,
  kCmdCut = 16,
  kCmdCopy = 17,
  kCmdRename = 18,
  kCmdPaste = 20,
  kCmdDelete = 21,
  kCmdNewFolder = 22,
  kCmdProperties = 23,
  kCmdCopyAsPath = 30,
  kCmdLast = 30
};

struct CMINVOKECOMMANDINFO {
  DWORD cbSize;
  DWORD fMask;
  HWND hwnd;
  LPCSTR lpVerb;  // a verb, or a command offset in its low word (MAKEINTRESOURCEA)
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  DWORD dwHotKey;
  HANDLE hIcon;
};

struct IContextMenu : IUnknown {
  ORV_DEFINE_IID(0x000214E4, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  using Base = IUnknown;
  // Adds the commands at `indexMenu`, numbered from idCmdFirst up to idCmdLast; the result's
  // code is the largest offset used plus one.
  virtual HRESULT QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT uFlags) = 0;
  virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO* pici) = 0;
  virtual HRESULT GetCommandString(UINT_PTR idCmd, UINT uType, UINT* pReserved, LPSTR pszName, UINT cchMax) = 0;
};
inline constexpr IID IID_IContextMenu = IContextMenu::iid;

struct IContextMenu2 : IContextMenu {
  ORV_DEFINE_IID(0x000214F4, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  using Base = IContextMenu;
  virtual HRESULT HandleMenuMsg(UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
};
inline constexpr IID IID_IContextMenu2 = IContextMenu2::iid;

class TNsFolder;

// The menu object for `count` children of `folder` (relative lists), or E_INVALIDARG.
HRESULT CreateShellContextMenu(TNsFolder* folder, UINT count, LPCITEMIDLIST* children, REFIID riid, void** ppv);
