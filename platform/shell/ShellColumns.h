// Detail columns of this system's folders: which columns each kind of folder has, how
// their values read as text for the views, and as typed values for sorting.
//
// Text forms, chosen to read like a file manager's details view under the user's locale:
//   size        whole kilobytes (1024 bytes) rounded up, grouped by the locale: "0 KB",
//               "1 KB" for 1..1024 bytes, "1,536 KB"; folders leave it empty, so a
//               folder is never mistaken for an empty file
//   dates       the locale's short date and short time, in local time
//   attributes  H (name starts with a dot), R (read-only: not writable for the user, no
//               write bit for anybody, or immutable), D (folder), L (symbolic link),
//               C (compressed, where the file system says so), in that order
//   type        the comment of the shared MIME database's type, capitalised
#pragma once

#include <QString>
#include <sys/types.h>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/shell/ShellApi.h"

namespace ShellColumns {

// What a column shows; a folder maps its columns onto these.
enum TColumnKind : uint8_t {
  ckName,
  ckSize,
  ckType,
  ckModified,
  ckAttributes,
  ckCreated,
  ckAccessed,
  ckTotalSize,
  ckFreeSpace,
  ckOriginalLocation,
  ckDeleted,
};

struct TColumn {
  TColumnKind Kind;
  const char* Heading;
  int Format;  // LVCFMT_
  int Width;   // in average characters
  DWORD State;  // SHCOLSTATE_
  SHCOLUMNID Id;
};

// This system's own property set, for the columns of the virtual folders that the storage
// set has no number for.
inline constexpr GUID FMTID_OrvVirtual{0x6A3C21E4, 0x58B0, 0x4C7D, {0x9E, 0x12, 0x3F, 0x84, 0xB6, 0x0D, 0x71, 0xC5}};

// The column sets. File-system folders (and Home, the drives and the desktop) share one.
std::span<const TColumn> FileSystemColumns();
std::span<const TColumn> ComputerColumns();
std::span<const TColumn> TrashColumns();
std::span<const TColumn> ControlPanelColumns();

// One child's value in one column. Empty means the column has nothing to show for this
// child (a folder's size, a vanished file's dates).
struct TColumnValue {
  enum TType : uint8_t { vtNone, vtText, vtSize, vtDate };
  TType Type = vtNone;
  QString Text;
  uint64_t Size = 0;
  int64_t UnixSeconds = 0;  // dates, UTC

  static TColumnValue FromText(QString text) { return {vtText, std::move(text), 0, 0}; }
  static TColumnValue FromSize(uint64_t size) { return {vtSize, {}, size, 0}; }
  static TColumnValue FromDate(int64_t seconds) { return {vtDate, {}, 0, seconds}; }
};

QString SizeText(uint64_t bytes);
QString DateText(int64_t unixSeconds);
// Days since 1899-12-30 in local time, as the platform's dates count.
double VariantDate(int64_t unixSeconds);
QString AttributeText(DWORD fileAttributes);
int64_t FileTimeToUnixSeconds(const FILETIME& ft);

// The type name of a file-system object from the shared MIME database: by name and, where
// the name leaves it open, by content (`nameOnly` looks at the name alone).
QString FileTypeName(const QString& path, bool folder, bool nameOnly = false);
// The same for a file whose name is not its own (an entry of the trash, stored under a
// name made unique): the type goes by `name` and the content at `path`.
QString FileTypeNameAs(const QString& path, const QString& name, bool folder);

// The column's text for the views, and its typed value (VT_BSTR, VT_UI8, VT_DATE).
QString ValueText(const TColumnValue& v);
HRESULT ValueToVariant(const TColumnValue& v, VARIANT* out);

// The values of the file-system columns taken from a find data record.
TColumnValue FindDataValue(TColumnKind kind, const WIN32_FIND_DATAW& fd);

}  // namespace ShellColumns

// The find data record of the object at `path` (relative to `dirfd`, or absolute), whose
// file name is `name`. On failure sets the last error and answers false. Lives with the
// other find data functions.
//
// `access`, when given, describes the folder `dirfd` stands for (see ShellWriteAccessOf): the
// read-only attribute of an entry that lies on the folder's own mount is then decided from
// its mode and owner, as the kernel would, instead of asking the kernel once per entry.
struct TShellWriteAccess;
bool ShellFillFindData(int dirfd, const char* path, std::string_view name, WIN32_FIND_DATAW* fd,
                       const TShellWriteAccess* access = nullptr);

// Who asks for write access to a folder's entries and whether the folder's mount takes
// writes at all, worked out once for a batch of lookups in that folder; only for local file
// systems whose permissions are the mode and POSIX ACLs (ext2-4, xfs, btrfs, tmpfs, f2fs).
struct TShellWriteAccess {
  uid_t User = 0;             // the real user, as access(2) checks
  bool Privileged = false;    // that user is root with the power to override permissions
  bool ReadOnlyMount = false;  // the folder's mount or file system takes no writes
};
// False when the folder cannot be asked (then each entry is asked on its own).
bool ShellWriteAccessOf(int dirfd, TShellWriteAccess& access);
