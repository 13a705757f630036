// The shell's dialogs: about, browse for folder with its callback, run with its validation
// notification, restart, pick icon, find files, object properties and format.
//
// Each is a Qt dialog of this layer reached through the entry point the shell library
// exports for it (by name or by ordinal, see Shell32.cpp), with the inputs, messages and
// results those entry points have. Nothing here logs off, restarts (unless the user
// answered Yes and the session manager accepts) or formats anything.
#pragma once

#include <QString>
#include <functional>

#include "platform/controls/IconHandles.h"
#include "platform/shell/ShellApi.h"
#include "platform/system/Messages.h"

class QDialog;

// ---------------------------------------------------------------------------------------
// Browse for folder

using BFFCALLBACK = int (*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

struct BROWSEINFOW {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;  // nullptr: the desktop
  LPWSTR pszDisplayName;   // receives the chosen object's display name (MAX_PATH characters)
  LPCWSTR lpszTitle;       // the instruction above the tree
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;              // receives the chosen object's system image index
};

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_VALIDATE = 0x0020;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BIF_NONEWFOLDERBUTTON = 0x0200;
constexpr UINT BIF_BROWSEFORCOMPUTER = 0x1000;
constexpr UINT BIF_BROWSEFORPRINTER = 0x2000;
constexpr UINT BIF_BROWSEINCLUDEFILES = 0x4000;

// Messages to the callback.
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;       // lParam: the new selection's absolute list
constexpr UINT BFFM_VALIDATEFAILEDW = 4;  // lParam: the typed text; nonzero keeps the dialog open
// Messages to the dialog.
constexpr UINT BFFM_SETSTATUSTEXTW = WM_USER + 104;  // lParam: text
constexpr UINT BFFM_ENABLEOK = WM_USER + 101;        // lParam: nonzero enables
constexpr UINT BFFM_SETSELECTIONW = WM_USER + 103;   // wParam 1: lParam is a path text, else a list

// The chosen object's absolute list (freed by the caller), nullptr when cancelled.
PItemIDList SHBrowseForFolderW(BROWSEINFOW* bi);

// ---------------------------------------------------------------------------------------
// About, format

// Title and first line come from `app`, split at "#"; TRUE once shown and closed.
int ShellAboutW(HWND hWnd, LPCWSTR app, LPCWSTR otherStuff, HICON icon);

constexpr UINT SHFMT_ID_DEFAULT = 0xFFFF;
constexpr UINT SHFMT_OPT_FULL = 0x0001;
constexpr UINT SHFMT_OPT_SYSONLY = 0x0002;
constexpr DWORD SHFMT_ERROR = 0xFFFFFFFF;
constexpr DWORD SHFMT_CANCEL = 0xFFFFFFFE;
constexpr DWORD SHFMT_NOFORMAT = 0xFFFFFFFD;
// Drive 0 is the first drive of Computer. Shows the drive and answers SHFMT_CANCEL when
// closed; SHFMT_NOFORMAT for a drive that does not exist. Never formats.
DWORD SHFormatDrive(HWND hwnd, UINT drive, UINT fmtID, UINT options);

// ---------------------------------------------------------------------------------------
// The dialogs exported by ordinal only

// 62: chooses an icon of an icon file or, for an empty name, of the icon theme. TRUE with
// the file (or theme icon name) and the index written back when the user chose one.
BOOL PickIconDlg(HWND hwnd, LPWSTR iconPath, UINT cchIconPath, int* iconIndex);

// 61: the run dialog. With `hwnd` a window, it receives WM_NOTIFY with RFN_VALIDATE
// before anything starts and its answer (RF_OK, RF_CANCEL, RF_RETRY) decides.
constexpr UINT RFF_NOBROWSE = 0x0001;
constexpr UINT RFF_NODEFAULT = 0x0002;
constexpr UINT RFF_CALCDIRECTORY = 0x0004;
constexpr UINT RFF_NOLABEL = 0x0008;
constexpr UINT RFF_NOSEPARATEMEM = 0x0020;
constexpr int RFN_VALIDATE = -510;
constexpr LRESULT RF_OK = 0;
constexpr LRESULT RF_CANCEL = 1;
constexpr LRESULT RF_RETRY = 2;

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

struct NMRUNFILEDLGW {
  NMHDR hdr;
  LPCWSTR lpFile;
  LPCWSTR lpDirectory;
  int nShow;
};
void RunFileDlg(HWND hwnd, HICON icon, LPCWSTR workingDirectory, LPCWSTR title, LPCWSTR description, UINT flags);

// 59: asks whether to end the session as `flags` says (EWX_LOGOFF, EWX_SHUTDOWN,
// EWX_REBOOT, or 0x42 restart the session, 0x43 reboot, 0x44 end the session to run a
// program). Only after Yes is anything asked of the system; IDYES (6) only when the request
// was accepted, else IDNO (7), with a message saying why when it was not allowed or refused.
// No is the default answer.
constexpr int IDYES = 6;
constexpr int IDNO = 7;
int RestartDialog(HWND hwnd, LPCWSTR reason, DWORD flags);

// 178: the properties of a file-system object (SHOP_FILEPATH), named by its whole path
// (FALSE for an empty or relative name), or a printer (none here).
constexpr DWORD SHOP_PRINTERNAME = 1;
constexpr DWORD SHOP_FILEPATH = 2;
BOOL SHObjectProperties(HWND hwnd, DWORD type, LPCWSTR objectName, LPCWSTR propertyPage);

// 90: opens a find window searching under `root` (nullptr: the home folder) for the name
// of `savedSearch`'s last ID (nullptr: nothing typed yet). TRUE once the window shows.
BOOL SHFindFiles(LPCITEMIDLIST root, LPCITEMIDLIST savedSearch);
// The automation object's FindFiles: the same window, empty.
HRESULT ShellDispatchFindFiles();

// ---------------------------------------------------------------------------------------
// What the dialogs' callers need around them

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
// The process's error mode; the previous one is returned.
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
// Counted per thread: S_OK the first time, S_FALSE when already initialised.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// The version of the common controls (major in the high word): 6.0 here.
DWORD CommonControlsVersion();

// Sets the title of the window a handle names (a dialog's or a control's).
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);

// Icons of a file: icon files (.ico with every image, .png, .svg, .xpm), desktop entries
// (their Icon key) and, for a name without "/", the icon theme's icon of that name. With
// index -1 and no output the number of icons is returned; otherwise the number extracted.
UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT icons);

// Test hook: while set, it is called with every shell dialog right after it is shown
// (from the dialog's own event loop for modal ones), so that a test can answer it.
using TShellDialogHook = std::function<void(QDialog* dialog)>;
void SetShellDialogHook(TShellDialogHook hook);
