/*
 * Maps the shell's special-folder numbers to places in the namespace, and turns absolute ID lists
 * into file-system paths, all through one process-wide desktop folder. SHGetSpecialFolderLocation
 * turns a number into one of three things: a root ID, the empty list of the desktop, or a folder
 * path that the desktop parses into a list. SHGetSpecialFolderPathW gets that list, turns it into
 * text through SHGetPathFromIDListW and then frees it. File-name bytes become text through
 * PathBytesToText, so names that are not valid UTF-8 keep their bytes.
 */
#include "platform/shell/ShellNamespace.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/shell/ShellFolders.h"
#include "platform/system/XdgDirs.h"

namespace {

TNsFolder& Desktop() {
  // One desktop for the whole process; it reads the environment on every call, so it
  // never goes stale. It outlives the exit handlers: process-wide holders elsewhere
  // release their reference to it at exit, in whatever order those run.
  static TNsFolder* desktop = NewDesktopFolder().Detach();
  return *desktop;
}

// ---------------------------------------------------------------------------------------
// Special folders (docs/known-folders.md).

enum TSpecialKind { skNone, skDesktop, skRoot, skPath };

// Kind says which field counts: Root holds a ShellIds root kind for skRoot, and Path holds the
// folder's bytes for skPath. skNone marks a number this layer does not know.
struct TSpecial {
  TSpecialKind Kind = skNone;
  BYTE Root = 0;
  QByteArray Path;
};

TSpecial PathFolder(QByteArray path) { return {skPath, 0, std::move(path)}; }

// The COMMON_ numbers give the same per-user folders as their private counterparts, save those
// mapped to a fixed system path.
TSpecial SpecialFolder(int csidl) {
  switch (csidl) {
    case CSIDL_DESKTOP: return {skDesktop, 0, {}};
    case CSIDL_DRIVES: return {skRoot, ShellIds::rkComputer, {}};
    case CSIDL_CONTROLS: return {skRoot, ShellIds::rkControlPanel, {}};
    case CSIDL_BITBUCKET: return {skRoot, ShellIds::rkTrash, {}};
    case CSIDL_PROFILE: return PathFolder(Xdg::Home());
    // The parent of the home folder: "/home/u" has its last slash at 5, giving "/home"; a home of
    // "/x" has its slash at 0, giving "/".
    case CSIDL_PROFILES: {
      QByteArray home = Xdg::Home();
      const qsizetype slash = home.lastIndexOf('/');
      return PathFolder(slash <= 0 ? QByteArray("/") : home.left(slash));
    }
    case CSIDL_PERSONAL:
    case CSIDL_MYDOCUMENTS:
    case CSIDL_COMMON_DOCUMENTS: return PathFolder(Xdg::UserDir("DOCUMENTS", "Documents"));
    case CSIDL_MYMUSIC:
    case CSIDL_COMMON_MUSIC: return PathFolder(Xdg::UserDir("MUSIC", "Music"));
    case CSIDL_MYVIDEO:
    case CSIDL_COMMON_VIDEO: return PathFolder(Xdg::UserDir("VIDEOS", "Videos"));
    case CSIDL_MYPICTURES:
    case CSIDL_COMMON_PICTURES: return PathFolder(Xdg::UserDir("PICTURES", "Pictures"));
    case CSIDL_TEMPLATES:
    case CSIDL_COMMON_TEMPLATES: return PathFolder(Xdg::UserDir("TEMPLATES", "Templates"));
    case CSIDL_DESKTOPDIRECTORY:
    case CSIDL_COMMON_DESKTOPDIRECTORY: return PathFolder(Xdg::DesktopDir());
    case CSIDL_APPDATA:
    case CSIDL_WINDOWS: return PathFolder(Xdg::ConfigHome());
    case CSIDL_LOCAL_APPDATA: return PathFolder(Xdg::DataHome());
    case CSIDL_INTERNET_CACHE: return PathFolder(Xdg::CacheHome());
    case CSIDL_COMMON_APPDATA: return PathFolder("/etc/xdg");
    case CSIDL_SYSTEM: return PathFolder("/usr/lib");
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: return PathFolder(Xdg::DataHome() + "/applications");
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU: return PathFolder("/usr/share/applications");
    case CSIDL_STARTUP: return PathFolder(Xdg::ConfigHome() + "/autostart");
    case CSIDL_COMMON_STARTUP: return PathFolder("/etc/xdg/autostart");
    case CSIDL_FONTS: return PathFolder(Xdg::DataHome() + "/fonts");
    case CSIDL_PROGRAM_FILES: return PathFolder("/usr/bin");
    case CSIDL_PROGRAM_FILES_COMMON: return PathFolder("/usr/share");
    default: return {};
  }
}

bool IsDirectory(const QByteArray& path) {
  struct stat st{};
  return stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For "/a/b" the prefixes tried are "/a" (i = 2) and "/a/b" (i = 4, the full size); i starts at 1,
// so "/" itself is never made. EEXIST lets levels that are already there pass, and the final
// IsDirectory catches a last level that exists but is not a folder.
bool MakeDirectories(const QByteArray& path) {
  // Each missing level is made in turn; private, as the base-directory rules ask.
  for (qsizetype i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const QByteArray prefix = path.left(i);
    if (mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  return IsDirectory(path);
}

}  // namespace

HRESULT SHGetDesktopFolder(IShellFolder** ppshf) {
  if (!ppshf) return E_POINTER;
  TNsFolder& desktop = Desktop();
  desktop.AddRef();
  *ppshf = &desktop;
  return S_OK;
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, PItemIDList* ppidl) {
  if (!ppidl) return E_POINTER;
  *ppidl = nullptr;
  // Only the low byte picks the folder; flag bits such as CSIDL_FLAG_CREATE lie above it and are
  // tested on their own below.
  const TSpecial special = SpecialFolder(csidl & 0xFF);
  switch (special.Kind) {
    case skNone: return E_FAIL;
    case skDesktop: {
      // The desktop's list is only the two-byte terminator. When the allocation fails, *ppidl
      // stays nil and the call ends with E_OUTOFMEMORY.
      auto* empty = static_cast<BYTE*>(CoTaskMemAlloc(2));
      if (empty) empty[0] = empty[1] = 0;
      *ppidl = reinterpret_cast<PItemIDList>(empty);
      break;
    }
    case skRoot: *ppidl = ShellIds::MakeRootId(ShellIds::TRootKind(special.Root)); break;
    case skPath: {
      // A missing folder fails unless the caller asked for it to be made and every level of it
      // could be made.
      if (!IsDirectory(special.Path) && !((csidl & CSIDL_FLAG_CREATE) && MakeDirectories(special.Path)))
        return E_FAIL;
      const QString text = PathBytesToText(special.Path);
      PItemIDList list = nullptr;
      if (FAILED(Desktop().ParseDisplayName(nullptr, nullptr, reinterpret_cast<LPCWSTR>(text.utf16()), nullptr, &list,
                                            nullptr)))
        return E_FAIL;
      *ppidl = list;
      return S_OK;
    }
  }
  return *ppidl ? S_OK : E_OUTOFMEMORY;
}

bool ShellPidlToPathBytes(LPCITEMIDLIST pidl, QByteArray& path) {
  if (!pidl) return false;
  QByteArray p;
  // A path that does not begin with '/' is refused, so objects without a file-system path give
  // false.
  if (FAILED(Desktop().PathOf(pidl, p)) || !p.startsWith('/')) return false;
  path = p;
  return true;
}

BOOL SHGetPathFromIDListEx(LPCITEMIDLIST pidl, LPWSTR path, DWORD cchPath, int) {
  if (!path || cchPath == 0) return FALSE;
  path[0] = 0;
  QByteArray bytes;
  if (!ShellPidlToPathBytes(pidl, bytes)) return FALSE;
  const QString text = PathBytesToText(bytes);
  // The buffer must also hold the terminator: a 5-character path fails with cchPath 5 and fits
  // with 6. On failure the buffer holds an empty text.
  if (DWORD(text.size()) >= cchPath) return FALSE;
  std::memcpy(path, text.utf16(), size_t(text.size()) * sizeof(WCHAR));
  path[text.size()] = 0;
  return TRUE;
}

BOOL SHGetPathFromIDListW(LPCITEMIDLIST pidl, LPWSTR path) { return SHGetPathFromIDListEx(pidl, path, MAX_PATH, 0); }

// The create request travels as CSIDL_FLAG_CREATE in the number, and the list is freed whether or
// not the path fits.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create) {
  if (!path) return FALSE;
  path[0] = 0;
  PItemIDList list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(owner, csidl | (create ? CSIDL_FLAG_CREATE : 0), &list)) || !list) return FALSE;
  const BOOL ok = SHGetPathFromIDListW(list, path);
  CoTaskMemFree(list);
  return ok;
}
