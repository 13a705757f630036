// Find data, file times and drive types from the file system.
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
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

#include "platform/shell/ShellApi.h"
#include "platform/system/FileTimes.h"
#include "platform/shell/ShellColumns.h"
#include "platform/shell/ShellFolders.h"
#include "platform/shell/ShellText.h"
#include "platform/shell/ShellMounts.h"
#include "platform/shell/ShellNamespace.h"

namespace {

QString Utf16(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }

bool FillFindData(const QByteArray& path, const QByteArray& name, WIN32_FIND_DATAW* fd) {
  return ShellFillFindData(AT_FDCWD, path.constData(), std::string_view(name.constData(), size_t(name.size())), fd);
}

struct TFind {
  QByteArray Dir;
  QByteArray Pattern;
  DIR* Handle = nullptr;
  ~TFind() {
    if (Handle) closedir(Handle);
  }
  // The next entry matching the pattern.
  bool Next(WIN32_FIND_DATAW* fd) {
    while (dirent* e = readdir(Handle)) {
      const QByteArray name(e->d_name);
      if (fnmatch(Pattern.constData(), e->d_name, FNM_PERIOD) != 0) continue;
      if (FillFindData(Dir + '/' + name, name, fd)) return true;
    }
    SetLastError(18);  // ERROR_NO_MORE_FILES
    return false;
  }
};

// Whether the real user may write the entry, as access(2) with W_OK answers (an entry
// gone meanwhile counts as writable). With `access` and for an entry on the folder's own
// mount (not a link, not a mount of its own), the answer follows from the mode: root with
// the override writes everything; the owner by the owner's write bit, which an access
// control list cannot change. Anybody else may be granted or denied by such a list, so the
// kernel is asked.
bool Writable(int dirfd, const char* path, const struct statx& sx, bool link, const TShellWriteAccess* access) {
  const bool ownMount = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && !(sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  if (access && !link && ownMount && (sx.stx_mask & (STATX_UID | STATX_MODE)) == (STATX_UID | STATX_MODE)) {
    if (access->ReadOnlyMount) return false;
    if (access->Privileged) return true;
    if (sx.stx_uid == access->User) return (sx.stx_mode & S_IWUSR) != 0;
  }
  return faccessat(dirfd, path, W_OK, 0) == 0 || errno == ENOENT;
}

}  // namespace

bool ShellWriteAccessOf(int dirfd, TShellWriteAccess& access) {
  // Only local file systems whose permissions are the mode and POSIX ACLs: a network file
  // system's server (root squashed, its own ACLs) or a FUSE daemon may answer otherwise.
  struct statfs type {};
  if (dirfd < 0 || fstatfs(dirfd, &type) != 0) return false;
  switch (static_cast<unsigned long>(type.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      break;
    default: return false;
  }
  struct statvfs fs {};
  if (fstatvfs(dirfd, &fs) != 0) return false;
  access.ReadOnlyMount = (fs.f_flag & ST_RDONLY) != 0;
  access.User = getuid();
  access.Privileged = false;
  if (access.User == 0) {
    // access(2) lets a real root user write whatever the mode says only while it holds
    // the override in its permitted set (a container may have dropped it).
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    access.Privileged = (data[CAP_DAC_OVERRIDE / 32].permitted & (1u << (CAP_DAC_OVERRIDE % 32))) != 0;
    if (!access.Privileged) return false;
  }
  return true;
}

bool ShellFillFindData(int dirfd, const char* path, std::string_view name, WIN32_FIND_DATAW* fd,
                       const TShellWriteAccess* access) {
  struct statx sx {};
  // The entry itself first: a symbolic link is marked as one and described by its target,
  // or by itself when the target is gone.
  if (statx(dirfd, path, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  const bool link = S_ISLNK(sx.stx_mode);
  if (link) {
    struct statx target {};
    if (statx(dirfd, path, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &target) == 0) sx = target;
  }
  std::memset(fd, 0, sizeof(*fd));
  DWORD attrs = 0;
  if (S_ISDIR(sx.stx_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  if (link) attrs |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
  // Read-only: not writable for this user, or marked so for everybody (no write bit, or
  // immutable), which root's power to write anyway does not change.
  const bool noWriteBit = !S_ISLNK(sx.stx_mode) && (sx.stx_mode & 0222) == 0;
  const bool immutable = (sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (sx.stx_attributes & STATX_ATTR_IMMUTABLE);
  if (noWriteBit || immutable || !Writable(dirfd, path, sx, link, access)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (sx.stx_attributes_mask & STATX_ATTR_COMPRESSED && sx.stx_attributes & STATX_ATTR_COMPRESSED)
    attrs |= FILE_ATTRIBUTE_COMPRESSED;
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  fd->dwFileAttributes = attrs;
  fd->ftLastWriteTime = UnixTimeToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  fd->ftLastAccessTime = UnixTimeToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  // The birth time where the file system keeps one; else the last change of the inode,
  // the nearest to a creation time that every file system has.
  fd->ftCreationTime = (sx.stx_mask & STATX_BTIME) ? UnixTimeToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                   : UnixTimeToFileTime(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
  const uint64_t size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
  fd->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  fd->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  // Names are decoded as parsing names are, so that a name that is not UTF-8 survives.
  constexpr size_t kMaxChars = std::size(WIN32_FIND_DATAW{}.cFileName) - 1;
  char16_t small[NAME_MAX + 1];
  std::u16string large;
  char16_t* text = small;
  if (name.size() > NAME_MAX) {
    large.resize(name.size());
    text = large.data();
  }
  const size_t n = std::min(ShellText::DecodeName(name, text, ShellText::ibEscape), kMaxChars);
  std::memcpy(fd->cFileName, text, n * sizeof(WCHAR));
  return true;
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
  find->Dir = dir == "/" ? QByteArray() : dir;
  find->Pattern = last;
  if (!last.contains('*') && !last.contains('?') && !last.contains('[')) {
    // A plain name: one lookup, no directory walk.
    if (!FillFindData(path, last, findData)) return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(find.release());
  }
  find->Handle = opendir(dir.constData());
  if (!find->Handle) {
    SetLastError(Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  if (!find->Next(findData)) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(find.release());
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* findData) {
  if (!find || find == INVALID_HANDLE_VALUE || !findData) return FALSE;
  auto* f = reinterpret_cast<TFind*>(find);
  if (!f->Handle) {
    SetLastError(18);
    return FALSE;
  }
  return f->Next(findData) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE find) {
  if (!find || find == INVALID_HANDLE_VALUE) return FALSE;
  delete reinterpret_cast<TFind*>(find);
  return TRUE;
}

HRESULT SHGetDataFromIDListW(IShellFolder* folder, LPCITEMIDLIST pidl, int format, void* pv, int cb) {
  if (!folder || !pidl || !pv) return E_INVALIDARG;
  if (format != SHGDFIL_FINDDATA || cb < static_cast<int>(sizeof(WIN32_FIND_DATAW))) return E_INVALIDARG;
  // This system's folders know their children's paths as bytes: no detour through text.
  if (auto* own = dynamic_cast<TNsFolder*>(folder)) return own->FindDataOf(pidl, static_cast<WIN32_FIND_DATAW*>(pv));
  STRRET sr{};
  if (FAILED(folder->GetDisplayNameOf(pidl, SHGDN_FORPARSING, &sr)) || sr.uType != STRRET_WSTR || !sr.pOleStr) {
    if (sr.uType == STRRET_WSTR) CoTaskMemFree(sr.pOleStr);
    return E_INVALIDARG;
  }
  const QString path = QString::fromUtf16(sr.pOleStr);
  CoTaskMemFree(sr.pOleStr);
  if (!path.startsWith(QLatin1Char('/'))) return E_INVALIDARG;  // virtual objects have no find data
  const QByteArray bytes = TextToPathBytes(path);
  const QByteArray name = bytes.mid(bytes.lastIndexOf('/') + 1);
  if (!FillFindData(bytes, name.isEmpty() ? bytes : name, static_cast<WIN32_FIND_DATAW*>(pv)))
    return HRESULT_FROM_WIN32(GetLastError());
  return S_OK;
}

HRESULT SHGetDataFromIDListsW(IShellFolder* folder, UINT count, const LPCITEMIDLIST* pidls, WIN32_FIND_DATAW* fds,
                              HRESULT* results) {
  if (!folder || (count > 0 && (!pidls || !fds || !results))) return E_INVALIDARG;
  if (auto* own = dynamic_cast<TNsFolder*>(folder)) return own->FindDataOfChildren(count, pidls, fds, results);
  for (UINT i = 0; i < count; ++i)
    results[i] = SHGetDataFromIDListW(folder, pidls[i], SHGDFIL_FINDDATA, &fds[i], sizeof(WIN32_FIND_DATAW));
  return S_OK;
}

UINT GetDriveTypeW(LPCWSTR rootPath) {
  QByteArray path = TextToPathBytes(Utf16(rootPath));
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  if (path.isEmpty() || !path.startsWith('/')) return DRIVE_NO_ROOT_DIR;
  TMountEntry m;
  if (!ShellMounts::FindMount(path, m)) return DRIVE_NO_ROOT_DIR;
  const QByteArray fs = m.FsType;
  if (fs == "tmpfs" || fs == "ramfs") return DRIVE_RAMDISK;
  if (fs == "iso9660" || fs == "udf" || m.Source.startsWith("/dev/sr")) return DRIVE_CDROM;
  static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs",
                                       "fuse.sshfs", "sshfs", "fuse.rclone", "davfs", "fuse.davfs2"};
  for (const char* r : remote)
    if (fs == r) return DRIVE_REMOTE;
  if (ShellMounts::IsRemovableDevice(m.Major, m.Minor)) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}
