// Find data, file times and drive types from the file system.
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>

#include "platform/ShellApi.h"
#include "platform/ShellColumns.h"
#include "platform/ShellFolders.h"
#include "platform/ShellText.h"
#include "platform/ShellMounts.h"
#include "platform/ShellNamespace.h"

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

// Converts Unix seconds plus nanoseconds into a count of 100-ns ticks since 1601, split into low
// and high 32-bit halves. Example: sec 1, nsec 500 gives 10,000,000 + 5 + kUnixEpochInFileTime;
// sec 0, nsec 0 gives exactly kUnixEpochInFileTime.
FILETIME ToFileTime(int64_t sec, uint32_t nsec) {
  const uint64_t t = static_cast<uint64_t>(sec * 10000000LL + nsec / 100 + kUnixEpochInFileTime);
  return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

// Joins the two halves back into one tick count; a high half with its top bit set comes out
// negative, which FileTimeToSystemTime rejects.
int64_t FromFileTime(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// A null wide string becomes a null QString, which then converts to an empty path.
QString Utf16(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }

// Looks the entry up relative to the current directory; on failure ShellFillFindData has already
// set the last error.
bool FillFindData(const QByteArray& path, const QByteArray& name, WIN32_FIND_DATAW* fd) {
  return ShellFillFindData(AT_FDCWD, path.constData(), std::string_view(name.constData(), size_t(name.size())), fd);
}

// State behind one find handle: Dir is prefixed to each matched name, Pattern is the glob, and
// Handle stays null when the search was for a plain name. The destructor closes the directory
// stream, so deleting a TFind is all FindClose has to do.
struct TFind {
  QByteArray Dir;
  QByteArray Pattern;
  DIR* Handle = nullptr;
  ~TFind() {
    if (Handle) closedir(Handle);
  }
  // The next entry matching the pattern.
  bool Next(WIN32_FIND_DATAW* fd) {
    // readdir returns null at the end of the stream, and that ends the loop.
    while (dirent* e = readdir(Handle)) {
      const QByteArray name(e->d_name);
      // FNM_PERIOD keeps wildcards from matching a leading dot, so "*" skips hidden entries unless
      // the pattern itself starts with ".".
      if (fnmatch(Pattern.constData(), e->d_name, FNM_PERIOD) != 0) continue;
      // An entry that fails statx, for example one removed after readdir listed it, is skipped
      // rather than ending the search.
      if (FillFindData(Dir + '/' + name, name, fd)) return true;
    }
    SetLastError(18);  // ERROR_NO_MORE_FILES
    return false;
  }
};

}  // namespace

// Builds find data from one statx call, with path taken relative to dirfd; name is used only for
// the hidden flag and for cFileName.
bool ShellFillFindData(int dirfd, const char* path, std::string_view name, WIN32_FIND_DATAW* fd) {
  struct statx sx {};
  // STATX_BTIME is only requested: stx_mask tells later whether the file system supplied it.
  if (statx(dirfd, path, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  // Zeroing first leaves cFileName terminated, because at most kMaxChars units are copied in
  // below.
  std::memset(fd, 0, sizeof(*fd));
  DWORD attrs = 0;
  if (S_ISDIR(sx.stx_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  // Dot-files count as hidden; "." and ".." do not.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
  // Read-only means no write access for this process; a path that vanished since the statx call
  // (ENOENT) is not marked.
  if (faccessat(dirfd, path, W_OK, 0) != 0 && errno != ENOENT) attrs |= FILE_ATTRIBUTE_READONLY;
  if (sx.stx_attributes_mask & STATX_ATTR_COMPRESSED && sx.stx_attributes & STATX_ATTR_COMPRESSED)
    attrs |= FILE_ATTRIBUTE_COMPRESSED;
  // FILE_ATTRIBUTE_NORMAL is set only when no other attribute applies.
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  fd->dwFileAttributes = attrs;
  fd->ftLastWriteTime = ToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  fd->ftLastAccessTime = ToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  // The birth time where the file system keeps one; else the last change of the inode,
  // the nearest to a creation time that every file system has.
  fd->ftCreationTime = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                   : ToFileTime(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
  // Directories report size 0 whatever the file system says.
  const uint64_t size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
  fd->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  fd->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  // Names are decoded as parsing names are, so that a name that is not UTF-8 survives.
  constexpr size_t kMaxChars = std::size(WIN32_FIND_DATAW{}.cFileName) - 1;
  // Names up to NAME_MAX decode into the stack buffer; longer ones use the heap string, sized at
  // one unit per input byte.
  char16_t small[NAME_MAX + 1];
  std::u16string large;
  char16_t* text = small;
  if (name.size() > NAME_MAX) {
    large.resize(name.size());
    text = large.data();
  }
  // The decoded length is clipped so a terminator still fits in cFileName.
  const size_t n = std::min(ShellText::DecodeName(name, text, ShellText::ibEscape), kMaxChars);
  std::memcpy(fd->cFileName, text, n * sizeof(WCHAR));
  return true;
}

// Shifts by the UTC offset that localtime_r reports for that instant, so daylight saving follows
// the date being converted. Example: an offset of +3600 s adds 36,000,000,000 ticks.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
  if (!fileTime || !localFileTime) return FALSE;
  const int64_t t = FromFileTime(*fileTime);
  // Whole seconds since 1970; the fraction is dropped here but kept in the shifted result, since
  // the offset is added to the full tick count.
  const time_t unix = static_cast<time_t>((t - kUnixEpochInFileTime) / 10000000LL);
  struct tm local {};
  if (!localtime_r(&unix, &local)) return FALSE;
  const uint64_t shifted = static_cast<uint64_t>(t + static_cast<int64_t>(local.tm_gmtoff) * 10000000LL);
  localFileTime->dwLowDateTime = static_cast<DWORD>(shifted & 0xFFFFFFFFu);
  localFileTime->dwHighDateTime = static_cast<DWORD>(shifted >> 32);
  return TRUE;
}

// Breaks a tick count into calendar fields in UTC.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (!fileTime || !systemTime) return FALSE;
  const int64_t t = FromFileTime(*fileTime);
  // A negative tick count comes from a high half with its top bit set.
  if (t < 0) return FALSE;  // beyond what the platform accepts
  const int64_t unixTicks = t - kUnixEpochInFileTime;
  // Floor division, so times before 1970 get the right second. Example: unixTicks -1 gives sec -1
  // and rem 9,999,999, which is 23:59:59.999 on the last day of 1969.
  int64_t sec = unixTicks / 10000000LL;
  int64_t rem = unixTicks % 10000000LL;
  if (rem < 0) {
    rem += 10000000LL;
    --sec;
  }
  const time_t s = static_cast<time_t>(sec);
  struct tm u {};
  if (!gmtime_r(&s, &u)) return FALSE;
  // 30827 is the largest year these fields accept here.
  if (u.tm_year + 1900 > 30827) return FALSE;
  systemTime->wYear = static_cast<WORD>(u.tm_year + 1900);
  systemTime->wMonth = static_cast<WORD>(u.tm_mon + 1);
  systemTime->wDayOfWeek = static_cast<WORD>(u.tm_wday);
  systemTime->wDay = static_cast<WORD>(u.tm_mday);
  systemTime->wHour = static_cast<WORD>(u.tm_hour);
  systemTime->wMinute = static_cast<WORD>(u.tm_min);
  systemTime->wSecond = static_cast<WORD>(u.tm_sec);
  // 10,000 ticks make one millisecond.
  systemTime->wMilliseconds = static_cast<WORD>(rem / 10000);
  return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR fileName, WIN32_FIND_DATAW* findData) {
  if (!fileName || !findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const QByteArray path = TextToPathBytes(Utf16(fileName));
  const int slash = path.lastIndexOf('/');
  QByteArray dir = slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
  QByteArray last = path.mid(slash + 1);
  if (last.isEmpty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_unique<TFind>();
  // An empty Dir for the root makes Dir + '/' + name come out as "/name" instead of "//name".
  find->Dir = dir == "/" ? QByteArray() : dir;
  find->Pattern = last;
  // Only '*', '?' and '[' make the component a pattern.
  if (!last.contains('*') && !last.contains('?') && !last.contains('[')) {
    // A plain name: one lookup, no directory walk.
    if (!FillFindData(path, last, findData)) return INVALID_HANDLE_VALUE;
    // The handle carries no directory stream, so the first FindNextFileW reports no more files.
    return reinterpret_cast<HANDLE>(find.release());
  }
  // On any early return the unique_ptr deletes the TFind, and its destructor closes the stream.
  find->Handle = opendir(dir.constData());
  if (!find->Handle) {
    SetLastError(Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // A pattern that matches nothing fails here with ERROR_NO_MORE_FILES.
  if (!find->Next(findData)) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(find.release());
}

// The handle is the TFind released by FindFirstFileW.
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* findData) {
  if (!find || find == INVALID_HANDLE_VALUE || !findData) return FALSE;
  auto* f = reinterpret_cast<TFind*>(find);
  // A plain-name search has already returned its single entry.
  if (!f->Handle) {
    SetLastError(18);
    return FALSE;
  }
  return f->Next(findData) ? TRUE : FALSE;
}

// Deletes the TFind allocated by FindFirstFileW; each handle must be closed exactly once.
BOOL FindClose(HANDLE find) {
  if (!find || find == INVALID_HANDLE_VALUE) return FALSE;
  delete reinterpret_cast<TFind*>(find);
  return TRUE;
}

// Supports only SHGDFIL_FINDDATA, and the buffer must hold a whole WIN32_FIND_DATAW.
HRESULT SHGetDataFromIDListW(IShellFolder* folder, LPCITEMIDLIST pidl, int format, void* pv, int cb) {
  if (!folder || !pidl || !pv) return E_INVALIDARG;
  if (format != SHGDFIL_FINDDATA || cb < static_cast<int>(sizeof(WIN32_FIND_DATAW))) return E_INVALIDARG;
  // This system's folders know their children's paths as bytes: no detour through text.
  if (auto* own = dynamic_cast<TNsFolder*>(folder)) return own->FindDataOf(pidl, static_cast<WIN32_FIND_DATAW*>(pv));
  STRRET sr{};
  // Any other folder is asked for its parsing name; a string in any form other than STRRET_WSTR is
  // refused.
  if (FAILED(folder->GetDisplayNameOf(pidl, SHGDN_FORPARSING, &sr)) || sr.uType != STRRET_WSTR || !sr.pOleStr) {
    if (sr.uType == STRRET_WSTR) CoTaskMemFree(sr.pOleStr);
    return E_INVALIDARG;
  }
  const QString path = QString::fromUtf16(sr.pOleStr);
  CoTaskMemFree(sr.pOleStr);
  // Only absolute file-system paths reach the file-system lookup.
  if (!path.startsWith(QLatin1Char('/'))) return E_INVALIDARG;  // virtual objects have no find data
  const QByteArray bytes = TextToPathBytes(path);
  // For "/" the last component is empty, so the whole path serves as the name.
  const QByteArray name = bytes.mid(bytes.lastIndexOf('/') + 1);
  if (!FillFindData(bytes, name.isEmpty() ? bytes : name, static_cast<WIN32_FIND_DATAW*>(pv)))
    return HRESULT_FROM_WIN32(GetLastError());
  return S_OK;
}

// Classifies the mount that holds the path. Trailing slashes are trimmed, but "/" is kept as it
// is.
UINT GetDriveTypeW(LPCWSTR rootPath) {
  QByteArray path = TextToPathBytes(Utf16(rootPath));
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  if (path.isEmpty() || !path.startsWith('/')) return DRIVE_NO_ROOT_DIR;
  TMountEntry m;
  if (!ShellMounts::FindMount(path, m)) return DRIVE_NO_ROOT_DIR;
  const QByteArray fs = m.FsType;
  // Checks run in this order: memory file systems, optical media (by file system or a /dev/sr
  // source), the network list, then removable devices; anything left is fixed.
  if (fs == "tmpfs" || fs == "ramfs") return DRIVE_RAMDISK;
  if (fs == "iso9660" || fs == "udf" || m.Source.startsWith("/dev/sr")) return DRIVE_CDROM;
  static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs",
                                       "fuse.sshfs", "sshfs", "fuse.rclone", "davfs", "fuse.davfs2"};
  for (const char* r : remote)
    if (fs == r) return DRIVE_REMOTE;
  // Removability is decided from the device numbers of the mount's source.
  if (ShellMounts::IsRemovableDevice(m.Major, m.Minor)) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}
