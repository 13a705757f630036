// The shell link object: shortcut files read and written through IShellLinkW and
// IPersistFile (docs/shell-link.md).
//
// Files are written in the Shell Link Binary File Format (".lnk") so that other programs
// find their targets. Loading also accepts a symbolic link and a freedesktop launcher
// (".desktop"); either gives its target as the link's path.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/shell/ShellApi.h"

// ---------------------------------------------------------------------------------------
// Class identifiers and object creation.

inline constexpr CLSID CLSID_ShellLink{0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

// A new object of a class this platform layer provides, asked for the interface riid.
// REGDB_E_CLASSNOTREG for classes it does not know; no class supports aggregation.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** ppv);

// ---------------------------------------------------------------------------------------
// Persistence.

constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;

struct IPersist : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};
inline constexpr IID IID_IPersist = IPersist::iid;

struct IPersistFile : IPersist {
  using Base = IPersist;
  ORV_DEFINE_IID(0x0000010B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  // S_OK when the object changed since it was last loaded or saved, S_FALSE otherwise.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(LPCWSTR pszFileName, DWORD dwMode) = 0;
  // A nil name saves to the current file. With fRemember the name becomes the current file.
  virtual HRESULT Save(LPCWSTR pszFileName, BOOL fRemember) = 0;
  virtual HRESULT SaveCompleted(LPCWSTR pszFileName) = 0;
  // The current file, task-allocated; S_FALSE with the default name when there is none.
  virtual HRESULT GetCurFile(LPWSTR* ppszFileName) = 0;
};
inline constexpr IID IID_IPersistFile = IPersistFile::iid;

// ---------------------------------------------------------------------------------------
// The shell link.

// GetPath flags.
constexpr DWORD SLGP_SHORTPATH = 0x1;
constexpr DWORD SLGP_UNCPRIORITY = 0x2;
constexpr DWORD SLGP_RAWPATH = 0x4;

// Resolve flags. With SLR_NO_UI the high word is the search's time limit in milliseconds
// (0: the default).
constexpr DWORD SLR_NO_UI = 0x0001;
constexpr DWORD SLR_ANY_MATCH = 0x0002;
constexpr DWORD SLR_UPDATE = 0x0004;
constexpr DWORD SLR_NOUPDATE = 0x0008;
constexpr DWORD SLR_NOSEARCH = 0x0010;
constexpr DWORD SLR_NOTRACK = 0x0020;
constexpr DWORD SLR_NOLINKINFO = 0x0040;

// Modifier flags in the high byte of a hot key word.
constexpr BYTE HOTKEYF_SHIFT = 0x01;
constexpr BYTE HOTKEYF_CONTROL = 0x02;
constexpr BYTE HOTKEYF_ALT = 0x04;
constexpr BYTE HOTKEYF_EXT = 0x08;

struct IShellLinkW : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x000214F9, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  // The target's path into a buffer of cch characters (cut short to fit); pfd, when given,
  // receives the target's find data as recorded in the link. S_FALSE and an empty text for a
  // link without a target path.
  virtual HRESULT GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD fFlags) = 0;
  // A new absolute list of the target; S_FALSE and nil without one.
  virtual HRESULT GetIDList(PItemIDList* ppidl) = 0;
  virtual HRESULT SetIDList(LPCITEMIDLIST pidl) = 0;
  virtual HRESULT GetDescription(LPWSTR pszName, int cch) = 0;
  virtual HRESULT SetDescription(LPCWSTR pszName) = 0;
  virtual HRESULT GetWorkingDirectory(LPWSTR pszDir, int cch) = 0;
  virtual HRESULT SetWorkingDirectory(LPCWSTR pszDir) = 0;
  virtual HRESULT GetArguments(LPWSTR pszArgs, int cch) = 0;
  virtual HRESULT SetArguments(LPCWSTR pszArgs) = 0;
  virtual HRESULT GetHotkey(WORD* pwHotkey) = 0;
  virtual HRESULT SetHotkey(WORD wHotkey) = 0;
  virtual HRESULT GetShowCmd(int* piShowCmd) = 0;
  virtual HRESULT SetShowCmd(int iShowCmd) = 0;
  virtual HRESULT GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) = 0;
  virtual HRESULT SetIconLocation(LPCWSTR pszIconPath, int iIcon) = 0;
  virtual HRESULT SetRelativePath(LPCWSTR pszPathRel, DWORD dwReserved) = 0;
  // Finds a target that is no longer where the link says: within the tree around its old
  // folder, by file identity, then name, size and time. Fails when no candidate turns up.
  virtual HRESULT Resolve(HWND hwnd, DWORD fFlags) = 0;
  virtual HRESULT SetPath(LPCWSTR pszFile) = 0;
};
inline constexpr IID IID_IShellLinkW = IShellLinkW::iid;

// ---------------------------------------------------------------------------------------
// Helpers for the shortcut file format.

// The largest shortcut file read; larger files are refused.
constexpr qsizetype kShellLinkMaxFileSize = 1 << 20;

// What a file is, as the shell link object would load it.
enum TShellLinkFileKind { lfNone, lfBinary, lfDesktopEntry, lfSymbolicLink };
// Looks at the file without following a symbolic link; reads at most the first bytes.
TShellLinkFileKind ShellLinkFileKind(const QString& fileName);

// Resolve's search budget: directory entries looked at, levels below the search root, and
// the default time limit in milliseconds.
constexpr int kResolveEntryBudget = 20000;
constexpr int kResolveDepthLimit = 8;
constexpr int kResolveClimbLimit = 2;
constexpr int kResolveDefaultTimeoutMs = 3000;
