// Copying, moving, renaming and deleting files and folders for the shell, with the
// confirmations, progress and error display of a desktop file manager
// (docs/file-operations.md).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <string>

#include "platform/system/Types.h"

// Operations.
constexpr UINT FO_MOVE = 0x0001;
constexpr UINT FO_COPY = 0x0002;
constexpr UINT FO_DELETE = 0x0003;
constexpr UINT FO_RENAME = 0x0004;

// Operation flags.
using FILEOP_FLAGS = WORD;
constexpr FILEOP_FLAGS FOF_MULTIDESTFILES = 0x0001;     // pTo holds one target per source
constexpr FILEOP_FLAGS FOF_CONFIRMMOUSE = 0x0002;       // accepted, without effect
constexpr FILEOP_FLAGS FOF_SILENT = 0x0004;             // no progress dialog
constexpr FILEOP_FLAGS FOF_RENAMEONCOLLISION = 0x0008;  // a taken target name gets "name (2).ext"
constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x0010;     // answer every question with "yes to all"
constexpr FILEOP_FLAGS FOF_WANTMAPPINGHANDLE = 0x0020;  // accepted; no mappings are returned
constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x0040;          // delete moves to the Trash
constexpr FILEOP_FLAGS FOF_FILESONLY = 0x0080;          // a wildcard source matches files only
constexpr FILEOP_FLAGS FOF_SIMPLEPROGRESS = 0x0100;     // progress without file names
constexpr FILEOP_FLAGS FOF_NOCONFIRMMKDIR = 0x0200;     // create a missing target folder unasked
constexpr FILEOP_FLAGS FOF_NOERRORUI = 0x0400;          // errors are returned, never shown
constexpr FILEOP_FLAGS FOF_NOCOPYSECURITYATTRIBS = 0x0800;  // accepted; owners are never copied
constexpr FILEOP_FLAGS FOF_NORECURSION = 0x1000;        // a wildcard matches in its folder only
constexpr FILEOP_FLAGS FOF_NO_CONNECTED_ELEMENTS = 0x2000;
constexpr FILEOP_FLAGS FOF_WANTNUKEWARNING = 0x4000;
constexpr FILEOP_FLAGS FOF_NORECURSEREPARSE = 0x8000;

// Result codes of SHFileOperationW besides 0 and the common error codes (ERROR_* of
// platform/system/Types.h).
constexpr int DE_SAMEFILE = 0x71;         // a file moved or renamed onto itself
constexpr int DE_DIFFDIR = 0x73;          // a rename that names another folder
constexpr int DE_DESTSUBTREE = 0x76;      // a folder copied or moved into itself
constexpr int DE_INVALIDFILES = 0x7C;     // an empty, ".", ".." or "/" source
constexpr int DE_FILEDESTISFLD = 0x80;    // a file would replace a folder
constexpr int DE_FOLDERDESTISFILE = 0x81; // a folder would replace a file
constexpr int DE_ERROR_DISK_FULL = 112;   // the target file system is full (ERROR_DISK_FULL)

// pFrom and pTo are lists of paths, each ended by a zero character, the list ended by an
// empty path (a second zero). Paths are UTF-16; code units U+DC80..U+DCFF stand for file-name
// bytes that are not UTF-8 (PathBytesToText). Relative paths are taken from the current
// directory.
struct SHFILEOPSTRUCTW {
  HWND hwnd;                   // owner of the dialogs (unused: dialogs are application modal)
  UINT wFunc;                  // FO_*
  LPCWSTR pFrom;
  LPCWSTR pTo;                 // unused by FO_DELETE
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;  // set when the user cancelled or skipped anything
  LPVOID hNameMappings;        // always nullptr on return
  LPCWSTR lpszProgressTitle;   // with FOF_SIMPLEPROGRESS: the progress dialog's title
};

// Runs the operation. 0 when everything asked for was done or deliberately skipped by the
// user (then fAnyOperationsAborted is TRUE); ERROR_CANCELLED when the user cancelled;
// otherwise the error that stopped it (shown to the user unless FOF_NOERRORUI). The
// operation stops at its first error; what was finished before stays finished, and the
// item that failed is left as it was.
int SHFileOperationW(SHFILEOPSTRUCTW* op);

namespace FileOperations {

// The text of a path list for pFrom/pTo: each path followed by a zero, then one more zero.
std::u16string MakePathList(const QList<QByteArray>& paths);

// The name a copy takes when `name` is taken in its folder: "name (n).ext" for files
// ("report (2).txt", ".bashrc (2)", "archive.tar (2).gz" keeps only the last extension),
// "name (n)" for folders.
QByteArray CollisionName(const QByteArray& name, int n, bool isFolder);

// The Trash folder (holding files/ and info/) that takes `path`, which must exist:
// $XDG_DATA_HOME/Trash for the home's file system, otherwise $topdir/.Trash/$uid (when
// $topdir/.Trash is a sticky folder and no link) or $topdir/.Trash-$uid. Created as
// needed; empty with errno set when none can be had.
QByteArray TrashFolderFor(const QByteArray& path);

// Moves `path` to the Trash: its .trashinfo is written first (created exclusively), then
// the object is renamed into files/ under the same free name. False with errno set.
bool MoveToTrash(const QByteArray& path, QByteArray* trashedAs = nullptr);

// Test hook: called before each block of file data is copied with the target file's
// descriptor and the bytes copied so far; returning false fails the copy with ENOSPC.
void SetCopyFaultHook(std::function<bool(int fd, long long copied)> hook);

// Test hook: called at the points where a killed process must leave nothing half done:
// stPlaced once an item stands complete under its target name (a moved item's source is
// still there when it was copied), stTrashInfoWritten once the .trashinfo of an item is on
// disk (the item not yet moved), stTrashed once the item is in the Trash.
enum TStep { stPlaced, stTrashInfoWritten, stTrashed };
void SetStepHook(std::function<void(TStep step, const QByteArray& path)> hook);

}  // namespace FileOperations
