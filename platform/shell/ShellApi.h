// The platform shell: item ID lists, shell folders and their flags, and the entry points
// of the shell library.
#pragma once

#include "platform/system/Com.h"
#include "platform/system/Types.h"
#include "platform/system/FileTimes.h"
#include "platform/system/Messages.h"
#include "platform/runtime/Variants.h"
#include "platform/controls/IconHandles.h"

// ---------------------------------------------------------------------------------------
// Item ID lists. Each item ID starts with its 16-bit little-endian byte count `cb` (which
// counts itself); a zero count ends the list. IDs are packed: never read `cb` through a
// typed pointer, use ILReadCb.
#pragma pack(push, 1)
struct SHITEMID {
  USHORT cb;
  BYTE abID[1];
};
struct ITEMIDLIST {
  SHITEMID mkid;
};
#pragma pack(pop)

using PItemIDList = ITEMIDLIST*;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

inline USHORT ILReadCb(const void* id) {
  const auto* b = static_cast<const BYTE*>(id);
  return static_cast<USHORT>(b[0] | (b[1] << 8));
}
inline void ILWriteCb(void* id, USHORT cb) {
  auto* b = static_cast<BYTE*>(id);
  b[0] = static_cast<BYTE>(cb & 0xFF);
  b[1] = static_cast<BYTE>(cb >> 8);
}

// ---------------------------------------------------------------------------------------
// Shell text results.
constexpr UINT STRRET_WSTR = 0;
constexpr UINT STRRET_OFFSET = 1;
constexpr UINT STRRET_CSTR = 2;

struct STRRET {
  UINT uType;
  union {
    LPWSTR pOleStr;  // STRRET_WSTR: task-allocated, freed by the receiver
    UINT uOffset;    // STRRET_OFFSET: bytes into the first item ID
    char cStr[260];  // STRRET_CSTR: inline UTF-8 text
  };
};

// GetDisplayNameOf flags.
constexpr DWORD SHGDN_NORMAL = 0x0000;
constexpr DWORD SHGDN_INFOLDER = 0x0001;
constexpr DWORD SHGDN_FOREDITING = 0x1000;
constexpr DWORD SHGDN_FORADDRESSBAR = 0x4000;
constexpr DWORD SHGDN_FORPARSING = 0x8000;

// EnumObjects flags.
constexpr DWORD SHCONTF_FOLDERS = 0x0020;
constexpr DWORD SHCONTF_NONFOLDERS = 0x0040;
constexpr DWORD SHCONTF_INCLUDEHIDDEN = 0x0080;

// Attributes.
constexpr ULONG SFGAO_CANCOPY = 0x00000001;
constexpr ULONG SFGAO_CANMOVE = 0x00000002;
constexpr ULONG SFGAO_CANLINK = 0x00000004;
constexpr ULONG SFGAO_STORAGE = 0x00000008;
constexpr ULONG SFGAO_CANRENAME = 0x00000010;
constexpr ULONG SFGAO_CANDELETE = 0x00000020;
constexpr ULONG SFGAO_HASPROPSHEET = 0x00000040;
constexpr ULONG SFGAO_DROPTARGET = 0x00000100;
constexpr ULONG SFGAO_CAPABILITYMASK = 0x00000177;
constexpr ULONG SFGAO_ENCRYPTED = 0x00002000;
constexpr ULONG SFGAO_ISSLOW = 0x00004000;
constexpr ULONG SFGAO_GHOSTED = 0x00008000;
constexpr ULONG SFGAO_LINK = 0x00010000;
constexpr ULONG SFGAO_SHARE = 0x00020000;
constexpr ULONG SFGAO_READONLY = 0x00040000;
constexpr ULONG SFGAO_HIDDEN = 0x00080000;
constexpr ULONG SFGAO_DISPLAYATTRMASK = 0x000FC000;
constexpr ULONG SFGAO_NONENUMERATED = 0x00100000;
constexpr ULONG SFGAO_NEWCONTENT = 0x00200000;
constexpr ULONG SFGAO_STREAM = 0x00400000;
constexpr ULONG SFGAO_STORAGEANCESTOR = 0x00800000;
constexpr ULONG SFGAO_VALIDATE = 0x01000000;
constexpr ULONG SFGAO_REMOVABLE = 0x02000000;
constexpr ULONG SFGAO_COMPRESSED = 0x04000000;
constexpr ULONG SFGAO_BROWSABLE = 0x08000000;
constexpr ULONG SFGAO_FILESYSANCESTOR = 0x10000000;
constexpr ULONG SFGAO_FOLDER = 0x20000000;
constexpr ULONG SFGAO_FILESYSTEM = 0x40000000;
constexpr ULONG SFGAO_HASSUBFOLDER = 0x80000000;
constexpr ULONG SFGAO_CONTENTSMASK = 0x80000000;

// Special folder identifiers (SHGetSpecialFolderLocation).
constexpr int CSIDL_DESKTOP = 0x00;
constexpr int CSIDL_INTERNET = 0x01;
constexpr int CSIDL_PROGRAMS = 0x02;
constexpr int CSIDL_CONTROLS = 0x03;
constexpr int CSIDL_PRINTERS = 0x04;
constexpr int CSIDL_PERSONAL = 0x05;
constexpr int CSIDL_FAVORITES = 0x06;
constexpr int CSIDL_STARTUP = 0x07;
constexpr int CSIDL_RECENT = 0x08;
constexpr int CSIDL_SENDTO = 0x09;
constexpr int CSIDL_BITBUCKET = 0x0A;
constexpr int CSIDL_STARTMENU = 0x0B;
constexpr int CSIDL_MYDOCUMENTS = 0x0C;
constexpr int CSIDL_MYMUSIC = 0x0D;
constexpr int CSIDL_MYVIDEO = 0x0E;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr int CSIDL_DRIVES = 0x11;
constexpr int CSIDL_NETWORK = 0x12;
constexpr int CSIDL_NETHOOD = 0x13;
constexpr int CSIDL_FONTS = 0x14;
constexpr int CSIDL_TEMPLATES = 0x15;
constexpr int CSIDL_COMMON_STARTMENU = 0x16;
constexpr int CSIDL_COMMON_PROGRAMS = 0x17;
constexpr int CSIDL_COMMON_STARTUP = 0x18;
constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x19;
constexpr int CSIDL_APPDATA = 0x1A;
constexpr int CSIDL_PRINTHOOD = 0x1B;
constexpr int CSIDL_LOCAL_APPDATA = 0x1C;
constexpr int CSIDL_ALTSTARTUP = 0x1D;
constexpr int CSIDL_COMMON_ALTSTARTUP = 0x1E;
constexpr int CSIDL_COMMON_FAVORITES = 0x1F;
constexpr int CSIDL_INTERNET_CACHE = 0x20;
constexpr int CSIDL_COOKIES = 0x21;
constexpr int CSIDL_HISTORY = 0x22;
constexpr int CSIDL_COMMON_APPDATA = 0x23;
constexpr int CSIDL_WINDOWS = 0x24;
constexpr int CSIDL_SYSTEM = 0x25;
constexpr int CSIDL_PROGRAM_FILES = 0x26;
constexpr int CSIDL_MYPICTURES = 0x27;
constexpr int CSIDL_PROFILE = 0x28;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x2B;
constexpr int CSIDL_COMMON_TEMPLATES = 0x2D;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x2E;
constexpr int CSIDL_COMMON_ADMINTOOLS = 0x2F;
constexpr int CSIDL_ADMINTOOLS = 0x30;
constexpr int CSIDL_COMMON_MUSIC = 0x35;
constexpr int CSIDL_COMMON_PICTURES = 0x36;
constexpr int CSIDL_COMMON_VIDEO = 0x37;
constexpr int CSIDL_CDBURN_AREA = 0x3B;
constexpr int CSIDL_PROFILES = 0x3E;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// ---------------------------------------------------------------------------------------
// Shell folder interfaces.

struct IEnumIDList : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x000214F2, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  // Up to `celt` new relative lists into `rgelt` (each freed by the receiver); S_FALSE when
  // fewer than asked were left.
  virtual HRESULT Next(ULONG celt, PItemIDList* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumIDList** ppenum) = 0;
};
inline constexpr IID IID_IEnumIDList = IEnumIDList::iid;

struct IShellFolder : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x000214E6, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  virtual HRESULT ParseDisplayName(HWND owner, void* bindCtx, LPCWSTR displayName, ULONG* pchEaten,
                                   PItemIDList* ppidl, ULONG* pdwAttributes) = 0;
  virtual HRESULT EnumObjects(HWND owner, DWORD grfFlags, IEnumIDList** ppenum) = 0;
  virtual HRESULT BindToObject(LPCITEMIDLIST pidl, void* bindCtx, REFIID riid, void** ppv) = 0;
  virtual HRESULT BindToStorage(LPCITEMIDLIST pidl, void* bindCtx, REFIID riid, void** ppv) = 0;
  // Order of two lists relative to this folder by the column in the low 16 bits of lParam:
  // the result's low 16 bits hold a signed short, negative, zero or positive.
  virtual HRESULT CompareIDs(LPARAM lParam, LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2) = 0;
  virtual HRESULT CreateViewObject(HWND owner, REFIID riid, void** ppv) = 0;
  // rgfInOut: in, the attributes asked for; out, those that hold for every one of the lists.
  virtual HRESULT GetAttributesOf(UINT cidl, LPCITEMIDLIST* apidl, ULONG* rgfInOut) = 0;
  virtual HRESULT GetUIObjectOf(HWND owner, UINT cidl, LPCITEMIDLIST* apidl, REFIID riid, UINT* rgfReserved,
                                void** ppv) = 0;
  virtual HRESULT GetDisplayNameOf(LPCITEMIDLIST pidl, DWORD uFlags, STRRET* pName) = 0;
  virtual HRESULT SetNameOf(HWND owner, LPCITEMIDLIST pidl, LPCWSTR name, DWORD uFlags, PItemIDList* ppidlOut) = 0;
};
inline constexpr IID IID_IShellFolder = IShellFolder::iid;

// Column descriptions and detail texts of a folder.
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;

struct SHELLDETAILS {
  int fmt;     // LVCFMT_ alignment
  int cxChar;  // width in average characters
  STRRET str;
};

struct IShellDetails : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x000214EC, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  // With a nil list, the heading of the column; E_FAIL past the last column.
  virtual HRESULT GetDetailsOf(LPCITEMIDLIST pidl, UINT iColumn, SHELLDETAILS* pDetails) = 0;
  virtual HRESULT ColumnClick(UINT iColumn) = 0;
};
inline constexpr IID IID_IShellDetails = IShellDetails::iid;

// A detail column's identity: property set and property number.
struct SHCOLUMNID {
  GUID fmtid;
  DWORD pid;
};
using PROPERTYKEY = SHCOLUMNID;

// The file-system property set; Name 10, Size 12, Type 4, Date modified 14, Attributes 13.
inline constexpr GUID FMTID_Storage{0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};

// Column states.
constexpr DWORD SHCOLSTATE_TYPE_STR = 0x1;
constexpr DWORD SHCOLSTATE_TYPE_INT = 0x2;
constexpr DWORD SHCOLSTATE_TYPE_DATE = 0x3;
constexpr DWORD SHCOLSTATE_TYPEMASK = 0xF;
constexpr DWORD SHCOLSTATE_ONBYDEFAULT = 0x10;
constexpr DWORD SHCOLSTATE_SLOW = 0x20;
constexpr DWORD SHCOLSTATE_EXTENDED = 0x40;
constexpr DWORD SHCOLSTATE_SECONDARYUI = 0x80;
constexpr DWORD SHCOLSTATE_HIDDEN = 0x100;

struct IShellFolder2 : IShellFolder {
  using Base = IShellFolder;
  ORV_DEFINE_IID(0x93F2F68C, 0x1D1B, 0x11D3, 0xA3, 0x0E, 0x00, 0xC0, 0x4F, 0x79, 0xAB, 0xD1)
  virtual HRESULT GetDefaultSearchGUID(GUID* guid) = 0;
  virtual HRESULT EnumSearches(void** ppenum) = 0;
  virtual HRESULT GetDefaultColumn(DWORD reserved, ULONG* sort, ULONG* display) = 0;
  virtual HRESULT GetDefaultColumnState(UINT iColumn, DWORD* pcsFlags) = 0;
  // The typed value of a column for a child; the caller clears the variant.
  virtual HRESULT GetDetailsEx(LPCITEMIDLIST pidl, const SHCOLUMNID* pscid, VARIANT* pv) = 0;
  // With a nil list, the column's heading; E_FAIL past the last column.
  virtual HRESULT GetDetailsOf(LPCITEMIDLIST pidl, UINT iColumn, SHELLDETAILS* psd) = 0;
  virtual HRESULT MapColumnToSCID(UINT iColumn, SHCOLUMNID* pscid) = 0;
};
inline constexpr IID IID_IShellFolder2 = IShellFolder2::iid;

struct IDataObject;

// Drop targets of folders and items (the drag-and-drop protocol arrives with the views).
struct IDropTarget : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x00000122, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, int32_t x, int32_t y, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keyState, int32_t x, int32_t y, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keyState, int32_t x, int32_t y, DWORD* effect) = 0;
};
inline constexpr IID IID_IDropTarget = IDropTarget::iid;

// Builds the order result of CompareIDs from a signed comparison.
inline HRESULT ShellCompareResult(int order) {
  return MAKE_HRESULT(0, 0, static_cast<USHORT>(static_cast<short>(order < 0 ? -1 : order > 0 ? 1 : 0)));
}
inline short ShellCompareOrder(HRESULT hr) { return static_cast<short>(HRESULT_CODE(hr)); }

// ---------------------------------------------------------------------------------------
// File information.

struct SHFILEINFOW {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  WCHAR szDisplayName[260];
  WCHAR szTypeName[80];
};
static_assert(sizeof(SHFILEINFOW) == 692);

constexpr UINT SHGFI_LARGEICON = 0x000000;
constexpr UINT SHGFI_SMALLICON = 0x000001;
constexpr UINT SHGFI_OPENICON = 0x000002;
constexpr UINT SHGFI_SHELLICONSIZE = 0x000004;
constexpr UINT SHGFI_PIDL = 0x000008;
constexpr UINT SHGFI_USEFILEATTRIBUTES = 0x000010;
constexpr UINT SHGFI_ADDOVERLAYS = 0x000020;
constexpr UINT SHGFI_OVERLAYINDEX = 0x000040;
constexpr UINT SHGFI_ICON = 0x000100;
constexpr UINT SHGFI_DISPLAYNAME = 0x000200;
constexpr UINT SHGFI_TYPENAME = 0x000400;
constexpr UINT SHGFI_ATTRIBUTES = 0x000800;
constexpr UINT SHGFI_ICONLOCATION = 0x001000;
constexpr UINT SHGFI_EXETYPE = 0x002000;
constexpr UINT SHGFI_SYSICONINDEX = 0x004000;
constexpr UINT SHGFI_LINKOVERLAY = 0x008000;
constexpr UINT SHGFI_SELECTED = 0x010000;
constexpr UINT SHGFI_ATTR_SPECIFIED = 0x020000;

// With SHGFI_PIDL, `path` is an absolute item ID list. The result depends on the flags:
// the system image list's handle for SHGFI_SYSICONINDEX, else nonzero on success.
uintptr_t SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT cbFileInfo, UINT flags);
// The icons of an icon file by index, `count` of them into each of `large` and `small`
// (either may be null; the caller frees them); the number made. The shell's own icon file
// "SHELL32.DLL" holds its stock icons (below).
UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT count);
// A stock icon of "SHELL32.DLL" by its index there (among them 28, the share overlay, and
// 29, the link overlay), from the icon theme: a new handle, or 0 for an unknown index.
bool IsShellIconFile(LPCWSTR file);
HICON ShellStockIcon(int index);

// ---------------------------------------------------------------------------------------
// Clipboard and drag-and-drop formats.

// The item ID array's registered format name, and the private MIME type that carries it.
inline constexpr char CFSTR_SHELLIDLIST[] = "Shell IDList Array";
inline constexpr char ShellIDListMimeType[] = "application/x-orv-shell-idlist-array";

// ---------------------------------------------------------------------------------------
// Find data and file times.

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x0001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x0002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x0004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x0010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x0020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x0080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x0400;
constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x0800;

// The find data record; its layout is the platform's, 592 bytes.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[260];
  WCHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});
// The first entry matching `fileName` (a path; wildcards in its last part); the handle is
// closed with FindClose.
HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* findData);
BOOL FindClose(HANDLE find);

constexpr int SHGDFIL_FINDDATA = 1;
// The find data of a child of the folder, from the file system.
HRESULT SHGetDataFromIDListW(IShellFolder* folder, LPCITEMIDLIST pidl, int format, void* pv, int cb);
// The find data of `count` children of the folder at once: the folder is opened once and each
// child looked up by its name in it, on two threads for a large batch. results[i] tells
// whether fds[i] holds the find data of pidls[i] (S_OK) or why not. Fails as a whole only
// for bad arguments.
HRESULT SHGetDataFromIDListsW(IShellFolder* folder, UINT count, const LPCITEMIDLIST* pidls, WIN32_FIND_DATAW* fds,
                              HRESULT* results);

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;
// The kind of the file system mounted at `rootPath` (a mount point; a path inside one gives
// DRIVE_NO_ROOT_DIR, as for the platform).
UINT GetDriveTypeW(LPCWSTR rootPath);

// ---------------------------------------------------------------------------------------
// Icons and the system image list.

// ---------------------------------------------------------------------------------------
// Entry points of the shell library.

HRESULT SHGetDesktopFolder(IShellFolder** ppshf);
HRESULT SHGetMalloc(IMalloc** ppMalloc);
// A new list for the special folder, or E_FAIL when this system has no such folder.
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, PItemIDList* ppidl);
// The file-system path of the object into `path`, which holds MAX_PATH characters; FALSE
// (and an empty text) when it has none.
BOOL SHGetPathFromIDListW(LPCITEMIDLIST pidl, LPWSTR path);
// The file-system path of a special folder into a buffer of MAX_PATH characters; with
// `create` a missing folder of the user's is made. FALSE for folders without a path.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);
// The same with the buffer's size in characters.
BOOL SHGetPathFromIDListEx(LPCITEMIDLIST pidl, LPWSTR path, DWORD cchPath, int flags);

// The folder that holds the object and the object's last ID (pointing into `pidl`).
HRESULT SHBindToParent(LPCITEMIDLIST pidl, REFIID riid, void** ppv, LPCITEMIDLIST* ppidlLast);

// The item ID list functions; the shell library also exports them by ordinal (in brackets).
PItemIDList ILClone(LPCITEMIDLIST pidl);                           // 18
PItemIDList ILCloneFirst(LPCITEMIDLIST pidl);                      // 19
PItemIDList ILCombine(LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2);   // 25
PItemIDList ILGetNext(LPCITEMIDLIST pidl);                         // 153
PItemIDList ILFindLastID(LPCITEMIDLIST pidl);                      // 16
BOOL ILIsEqual(LPCITEMIDLIST pidl1, LPCITEMIDLIST pidl2);          // 21
BOOL ILRemoveLastID(PItemIDList pidl);                             // 17
UINT ILGetSize(LPCITEMIDLIST pidl);                                // 152
void ILFree(PItemIDList pidl);                                     // 155

// ---------------------------------------------------------------------------------------
// Change notification (platform/shell/ShellNotify.cpp).

// Events.
constexpr LONG SHCNE_RENAMEITEM = 0x00000001;
constexpr LONG SHCNE_CREATE = 0x00000002;
constexpr LONG SHCNE_DELETE = 0x00000004;
constexpr LONG SHCNE_MKDIR = 0x00000008;
constexpr LONG SHCNE_RMDIR = 0x00000010;
constexpr LONG SHCNE_MEDIAINSERTED = 0x00000020;
constexpr LONG SHCNE_MEDIAREMOVED = 0x00000040;
constexpr LONG SHCNE_DRIVEREMOVED = 0x00000080;
constexpr LONG SHCNE_DRIVEADD = 0x00000100;
constexpr LONG SHCNE_NETSHARE = 0x00000200;
constexpr LONG SHCNE_NETUNSHARE = 0x00000400;
constexpr LONG SHCNE_ATTRIBUTES = 0x00000800;
constexpr LONG SHCNE_UPDATEDIR = 0x00001000;
constexpr LONG SHCNE_UPDATEITEM = 0x00002000;
constexpr LONG SHCNE_SERVERDISCONNECT = 0x00004000;
constexpr LONG SHCNE_UPDATEIMAGE = 0x00008000;
constexpr LONG SHCNE_DRIVEADDGUI = 0x00010000;
constexpr LONG SHCNE_RENAMEFOLDER = 0x00020000;
constexpr LONG SHCNE_FREESPACE = 0x00040000;
constexpr LONG SHCNE_ASSOCCHANGED = 0x08000000;
constexpr LONG SHCNE_ALLEVENTS = 0x7FFFFFFF;
constexpr LONG SHCNE_INTERRUPT = static_cast<LONG>(0x80000000u);

// What SHChangeNotify's items are.
constexpr UINT SHCNF_IDLIST = 0x0000;
constexpr UINT SHCNF_PATHA = 0x0001;
constexpr UINT SHCNF_DWORD = 0x0003;
constexpr UINT SHCNF_PATHW = 0x0005;
constexpr UINT SHCNF_TYPE = 0x00FF;
constexpr UINT SHCNF_FLUSH = 0x1000;
constexpr UINT SHCNF_FLUSHNOWAIT = 0x3000;

// Sources a registration accepts and how it is told.
constexpr int SHCNRF_InterruptLevel = 0x0001;  // changes the file system reports
constexpr int SHCNRF_ShellLevel = 0x0002;      // changes announced with SHChangeNotify
constexpr int SHCNRF_RecursiveInterrupt = 0x1000;
constexpr int SHCNRF_NewDelivery = 0x8000;     // wParam/lParam name a change to lock

struct SHChangeNotifyEntry {
  LPCITEMIDLIST pidl;  // nil: the desktop, i.e. the whole namespace
  BOOL fRecursive;
};

// Posts `wMsg` to `hwnd` for every change under the entries that matches `fEvents`. With
// SHCNRF_NewDelivery, wParam is a change handle and lParam the process id, both for
// SHChangeNotification_Lock; otherwise wParam points at the two lists and lParam is the
// event. Returns the registration's id, 0 on failure, at once: the folders are looked up
// and watched on worker threads (ShellNotify::WaitForWatches waits for them).
ULONG SHChangeNotifyRegister(HWND hwnd, int fSources, LONG fEvents, UINT wMsg, int cEntries,
                             const SHChangeNotifyEntry* pshcne);                        // 2
BOOL SHChangeNotifyDeregister(ULONG ulID);                                              // 4
// The change behind a delivered message: its two lists (either may be nil; valid until
// the unlock) and its event. nullptr when the change is unknown or already gone.
HANDLE SHChangeNotification_Lock(HANDLE hChange, DWORD dwProcId, PItemIDList** pppidl, LONG* plEvent);  // 644
BOOL SHChangeNotification_Unlock(HANDLE hLock);                                         // 645
// Announces a change to the registrations of this process. Its items are looked up on a
// worker thread; delivery keeps the order of announcements and of the file system's changes.
void SHChangeNotify(LONG wEventId, UINT uFlags, const void* dwItem1, const void* dwItem2);
